// Any XML text as the docking trees of a layout file: its first element's
// VirtualPane children read into the four base docks (and further ones as
// floating trees), resolved, every view opened, laid out in a rectangle
// drawn from the input, every slider dragged, every view closed again and
// everything destroyed, without a fault or a leak.
#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dock_testing.h"
#include "docking/core/dock_slider.h"

namespace {

using namespace Docking;

template <class F>
void ForEachNode(CVirtualPane* node, F&& f) {
    for (CDockWndBase* child : std::vector<CDockWndBase*>(node->Children())) {
        f(child);
        if (auto* sub = dynamic_cast<CVirtualPane*>(child)) ForEachNode(sub, f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return 0;
    uint32_t h = 2166136261u;
    for (uint8_t b : text) h = (h ^ b) * 16777619u;
    const Rect area{0, 0, static_cast<int>(h % 2500), static_cast<int>((h >> 12) % 1800)};

    CHeadlessFrame frame;
    frame.SetCenterRect({area.Width() / 4, area.Height() / 4, area.Width() / 2, area.Height() / 2});
    Docking::test::LoadTrees(frame, doc.RootElement());

    std::vector<CHeadlessPane*> panes;
    for (CVirtualPane* tree : frame.Trees())
        ForEachNode(tree, [&](CDockWndBase* n) {
            if (auto* pane = dynamic_cast<CHeadlessPane*>(n)) panes.push_back(pane);
        });
    // Panes live until the frame goes: every step below may reshape the trees
    // but deletes no pane.
    for (CHeadlessPane* pane : panes)
        for (const auto& tab : std::vector<CHeadlessPane::Tab>(pane->Tabs()))
            pane->OpenTab(tab.key);

    auto lay_out = [&] {
        for (int i = 0; i < 4; ++i) {
            frame.BaseDock(i)->GetMinSize();
            frame.BaseDock(i)->MoveTo(area, true);
        }
        for (CVirtualPane* tree : frame.FloatingTrees()) tree->RelayoutFloatingNodes();
    };
    lay_out();
    int step = static_cast<int>(h % 41) - 20;
    for (CVirtualPane* tree : frame.Trees()) {
        std::vector<CDockSlider*> sliders;
        ForEachNode(tree, [&](CDockWndBase* n) {
            if (auto* s = dynamic_cast<CDockSlider*>(n)) sliders.push_back(s);
        });
        for (CDockSlider* s : sliders) {
            s->BeginDrag(1);
            s->DragTo(1 + step);
            s->EndDrag();
            step = -step / 2 + 3;
        }
    }
    lay_out();
    if (h & 1) frame.BaseDock(h % 4)->SplitTabGroups(nullptr);
    for (CHeadlessPane* pane : panes)
        for (const auto& tab : std::vector<CHeadlessPane::Tab>(pane->Tabs()))
            pane->CloseTab(tab.key);
    lay_out();
    return 0;
}
