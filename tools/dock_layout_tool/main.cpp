// dock_layout_tool: the docking trees of a layout file run outside the
// terminal, on headless windows (no display).
//
//   dock_layout_tool [--cp1251] layout <file> <width> <height>
//       reads the file; for a whole layout file (with a Panes section) every
//       tree is read and resolved, every view opens, the base docks are laid
//       out around a centre in (0, 0, width, height) at their recorded
//       depths and the floating trees in their windows; each tree is printed
//       ("dock <num>" or "floating <n>", then every node: kind, pane id,
//       rectangle (left top right bottom), depth-first, indented). A file
//       that is a single tree (a VirtualPane root, or one below the root)
//       prints that tree laid out in the whole rectangle.
//   dock_layout_tool [--cp1251] roundtrip <in> <out>
//       reads the file and writes it again to <out> as the terminal does: a
//       whole layout file loads (variables, trees, desks), opens every view,
//       lays each tree out in its last rectangle and saves variables, trees
//       and desks; a single tree is written back in place. <out> is written
//       owner-only and replaced whole.
//
// --cp1251: the files are read and written in code page 1251 (the "ANSI
// code page" setting of the terminal); UTF-8 otherwise.
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "docking/core/dock_trees.h"
#include "docking/core/headless.h"
#include "docking/core/layout_document.h"
#include "docking/core/layout_sections.h"
#include "docking/core/tree_dump.h"
#include "docking/core/virtual_pane.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

using namespace Docking;

int Usage() {
    std::fprintf(stderr,
                 "usage: dock_layout_tool [--cp1251] layout <file> <width> <height>\n"
                 "       dock_layout_tool [--cp1251] roundtrip <in> <out>\n");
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

// --- Whole layout files -------------------------------------------------------

void Protocol(const std::string& line) {
    std::fprintf(stderr, "dock_layout_tool: %s\n", line.c_str());
}

bool LoadWhole(const std::string& path, CLayoutDocument& doc) {
    if (!plat::Exists(path)) {
        std::fprintf(stderr, "dock_layout_tool: %s: no such file\n", path.c_str());
        return false;
    }
    if (!doc.Load()) {
        std::fprintf(stderr, "dock_layout_tool: %s: not a layout file\n", path.c_str());
        return false;
    }
    return true;
}

int LayoutWhole(CLayoutDocument& doc, int width, int height) {
    CHeadlessFrame frame;
    CDockTrees& trees = frame.DockTrees();
    trees.LoadVariables(doc);
    trees.LoadLayout(doc);
    frame.OpenAllViews();
    // The docks around the centre: top and bottom across the whole width,
    // left and right between them, each at its recorded depth.
    auto depth = [&](int i, bool across) {
        const Rect& r = trees.BaseDock(i)->GetRect();
        const int d = across ? r.Height() : r.Width();
        return trees.BaseDock(i)->CountShownContent() ? std::clamp(d, 0, 100000) : 0;
    };
    const int top = std::min(depth(0, true), height);
    const int bottom = std::min(depth(1, true), height - top);
    const int left = std::min(depth(2, false), width);
    const int right = std::min(depth(3, false), width - left);
    const Rect rects[4] = {{0, 0, width, top},
                           {0, height - bottom, width, height},
                           {0, top, left, height - bottom},
                           {width - right, top, width, height - bottom}};
    for (int i = 0; i < 4; ++i) {
        CVirtualPane* dock = trees.BaseDock(i);
        if (dock->CountShownContent()) {
            dock->SetVisible(true);
            dock->MoveTo(rects[i], true);
        }
        std::printf("dock %d\n%s", i, DumpTree(dock).c_str());
    }
    int n = 0;
    for (CVirtualPane* tree : trees.FloatingTrees())
        std::printf("floating %d\n%s", n++, DumpTree(tree).c_str());
    return 0;
}

int RoundtripWhole(CLayoutDocument& doc, const std::string& out) {
    CHeadlessFrame frame;
    CDockTrees& trees = frame.DockTrees();
    trees.LoadVariables(doc);
    trees.LoadLayout(doc);
    VirtDeskList desks;
    const bool has_desks = doc.FindSection("VirtDesks") || doc.FindSection("OpenPanes");
    if (has_desks) LoadVirtDesks(doc, "Main tab", desks, &Protocol);
    frame.OpenAllViews();
    frame.LayOutInPlace();
    CDockTrees::RemoveOpenPanes(doc);
    trees.SavePanes(doc);
    if (has_desks) SaveVirtDesks(doc, desks, {}, &Protocol);
    trees.SaveVariables(doc);
    CLayoutDocument target(out, &Protocol);
    target.Doc().Clear();
    doc.Doc().DeepCopy(&target.Doc());
    return target.Save() ? 0 : 1;
}

bool IsWholeLayout(const std::string& path, CLayoutDocument& doc) {
    return LoadWhole(path, doc) && doc.FindSection("Panes");
}

int Layout(const std::string& path, const char* width_text, const char* height_text) {
    int width = 0, height = 0;
    if (!ParseExtent(width_text, width) || !ParseExtent(height_text, height)) return Usage();
    CLayoutDocument whole(path, &Protocol);
    if (IsWholeLayout(path, whole)) return LayoutWhole(whole, width, height);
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
    CLayoutDocument whole(in, &Protocol);
    if (IsWholeLayout(in, whole)) return RoundtripWhole(whole, out);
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
    if (argc > 1 && std::string(argv[1]) == "--cp1251") {
        plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
        --argc;
        ++argv;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "layout" && argc == 5) return Layout(argv[2], argv[3], argv[4]);
    if (command == "roundtrip" && argc == 4) return Roundtrip(argv[2], argv[3]);
    return Usage();
}
