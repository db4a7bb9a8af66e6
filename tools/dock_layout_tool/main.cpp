// dock_layout_tool: the docking trees of a layout file run outside the
// terminal, on headless windows (no display).
//
//   dock_layout_tool layout <file> <width> <height>
//       reads the file's first VirtualPane tree, opens every view, lays the
//       tree out in (0, 0, width, height) and prints every node: kind, pane
//       id, rectangle (left top right bottom), depth-first, indented.
//   dock_layout_tool roundtrip <in> <out>
//       reads, resolves and writes the tree back in place in the document;
//       <out> is written owner-only and replaced whole.
//
// The tree is the document's root element when that is a VirtualPane, else
// the root element's first VirtualPane child.
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "docking/core/headless.h"
#include "docking/core/tree_dump.h"
#include "docking/core/virtual_pane.h"
#include "plat/file.h"

namespace {

using namespace Docking;

int Usage() {
    std::fprintf(stderr,
                 "usage: dock_layout_tool layout <file> <width> <height>\n"
                 "       dock_layout_tool roundtrip <in> <out>\n");
    return 2;
}

tinyxml2::XMLElement* FindTree(tinyxml2::XMLDocument& doc) {
    tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return nullptr;
    if (std::string(root->Name()) == "VirtualPane") return root;
    return root->FirstChildElement("VirtualPane");
}

bool Load(const std::string& path, tinyxml2::XMLDocument& doc) {
    std::string text;
    std::error_code ec;
    if (!plat::ReadWholeFile(path, text, nullptr, ec)) {
        std::fprintf(stderr, "dock_layout_tool: %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        std::fprintf(stderr, "dock_layout_tool: %s: %s\n", path.c_str(), doc.ErrorStr());
        return false;
    }
    return true;
}

// The tree of the document read into `root` and resolved.
bool ReadTree(tinyxml2::XMLDocument& doc, CVirtualPane& root, const std::string& path) {
    const tinyxml2::XMLElement* e = FindTree(doc);
    if (!e) {
        std::fprintf(stderr, "dock_layout_tool: %s: no VirtualPane tree\n", path.c_str());
        return false;
    }
    if (!ReadDockTree(root, e)) {
        std::fprintf(stderr, "dock_layout_tool: %s: the tree nests deeper than %d levels\n",
                     path.c_str(), kMaxTreeDepth);
        return false;
    }
    ResolveLoadedTrees({&root});
    return true;
}

void ForEachPane(CVirtualPane* node, const std::function<void(CHeadlessPane*)>& f) {
    for (CDockWndBase* child : std::vector<CDockWndBase*>(node->Children())) {
        if (auto* pane = dynamic_cast<CHeadlessPane*>(child))
            f(pane);
        else if (auto* sub = dynamic_cast<CVirtualPane*>(child))
            ForEachPane(sub, f);
    }
}

bool ParseExtent(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < 0 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

int Layout(const std::string& path, const char* width_text, const char* height_text) {
    int width = 0, height = 0;
    if (!ParseExtent(width_text, width) || !ParseExtent(height_text, height)) return Usage();
    tinyxml2::XMLDocument doc;
    if (!Load(path, doc)) return 1;
    CHeadlessFrame frame;
    CVirtualPane root(&frame, nullptr, frame.GetHost(), 0, false);
    int rc = 1;
    if (ReadTree(doc, root, path)) {
        // Every view opens, as when the terminal opens the desk's views.
        std::vector<CHeadlessPane*> panes;
        ForEachPane(&root, [&](CHeadlessPane* pane) { panes.push_back(pane); });
        for (CHeadlessPane* pane : panes) {
            for (const CHeadlessPane::Tab& tab : std::vector<CHeadlessPane::Tab>(pane->Tabs()))
                pane->OpenTab(tab.key);
        }
        root.SetVisible(true);
        root.MoveTo({0, 0, width, height}, true);
        std::fputs(DumpTree(&root).c_str(), stdout);
        rc = 0;
    }
    root.DestroyChildren();
    return rc;
}

int Roundtrip(const std::string& in, const std::string& out) {
    tinyxml2::XMLDocument doc;
    if (!Load(in, doc)) return 1;
    CHeadlessFrame frame;
    CVirtualPane root(&frame, nullptr, frame.GetHost(), 0, false);
    int rc = 1;
    if (ReadTree(doc, root, in)) {
        // The tree written again in the place of the one read.
        tinyxml2::XMLDocument scratch;
        tinyxml2::XMLElement* holder = scratch.NewElement("Holder");
        scratch.InsertEndChild(holder);
        root.WriteXml(holder);
        tinyxml2::XMLElement* old = FindTree(doc);
        tinyxml2::XMLNode* written = holder->FirstChildElement()->DeepClone(&doc);
        old->Parent()->InsertAfterChild(old, written);
        doc.DeleteNode(old);
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        std::error_code ec;
        if (plat::ReplaceFile(out, std::string_view(printer.CStr(), printer.CStrSize() - 1), 0600,
                              ec)) {
            rc = 0;
        } else {
            std::fprintf(stderr, "dock_layout_tool: %s: %s\n", out.c_str(), ec.message().c_str());
        }
    }
    root.DestroyChildren();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "layout" && argc == 5) return Layout(argv[2], argv[3], argv[4]);
    if (command == "roundtrip" && argc == 4) return Roundtrip(argv[2], argv[3]);
    return Usage();
}
