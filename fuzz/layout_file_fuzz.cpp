// Any bytes as a whole layout file: loaded (the code page decided by the
// bytes), its variables, trees and desks read and resolved, every view
// opened, the docks laid out, everything saved; the saved file loaded and
// saved again the same way gives the same bytes. No fault, no leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docking/core/dock_trees.h"
#include "docking/core/headless.h"
#include "docking/core/layout_document.h"
#include "docking/core/layout_sections.h"

namespace {

using namespace Docking;

void Ignore(const std::string&) {}

// One load-lay-out-save pass; the bytes of the file written.
std::string Pass(std::string_view bytes) {
    CLayoutDocument doc("unused", &Ignore);
    doc.LoadBytes(bytes);
    CHeadlessFrame frame;
    CDockTrees& trees = frame.DockTrees();
    trees.LoadVariables(doc);
    trees.LoadLayout(doc);
    VirtDeskList desks;
    LoadVirtDesks(doc, "Main tab", desks, &Ignore);
    frame.OpenAllViews();
    frame.LayOutInPlace();
    std::vector<std::string> keys;
    trees.CollectVisibleKeys(keys);
    CDockTrees::RemoveOpenPanes(doc);
    CDockTrees::SaveGridsNode(doc, [](tinyxml2::XMLElement*) {});
    // Panes written last: a save replaces it at the end of the root, so the
    // first save of a file without the other sections would move it.
    SaveVirtDesks(doc, desks, {}, &Ignore);
    trees.SaveVariables(doc);
    trees.SavePanes(doc);
    return doc.FileBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string first = Pass({reinterpret_cast<const char*>(data), size});
    const std::string second = Pass(first);
    if (first != second) {
        std::fprintf(stderr, "FIRST\n%s\nSECOND\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
