// The layout file at start-up and at every configuration save: a layout of
// 200 panes (160 in the four base docks, in splits of four, and 10 floating
// trees of four), 60 Grids column sets of 15 columns and 5 virtual desks of
// 40 keys, as bytes of a file:
//   LayoutFile     loaded (parsed, code page checked), variables, trees and
//                  desks read, the links resolved, every view opened, the
//                  docks laid out, then desks, variables and trees saved and
//                  the document printed to the file's bytes;
//   TinyXml2Floor  tinyxml2 alone parsing and printing the same bytes (the
//                  floor: no layout file can be read and written faster);
//                  /1 parses as the layout document does (white space in
//                  text collapsed), /0 with tinyxml2's default.
// Aim: LayoutFile at most 2 times TinyXml2Floor/1.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>

#include "base/column_layout.h"
#include "base/trade/grid_columns.h"
#include "docking/core/dock_trees.h"
#include "docking/core/headless.h"
#include "docking/core/layout_document.h"
#include "docking/core/layout_sections.h"

namespace {

using namespace Docking;

void Ignore(const std::string&) {}

CHeadlessPane* NewPane(CHeadlessFrame& frame, int n) {
    auto* pane = new CHeadlessPane(&frame);
    pane->AddTab("View#" + std::to_string(n), "Caption " + std::to_string(n),
                 {10 * n, 10 * n, 10 * n + 300, 10 * n + 200});
    pane->CreateWindow(frame.GetHost());
    return pane;
}

CVirtualPane* NewLeaf(CHeadlessFrame& frame, int n) {
    return new CVirtualPane(&frame, nullptr, frame.GetHost(), NewPane(frame, n), 0);
}

// Three more leaves docked around the pane of `first`: right, below, right.
void SplitFour(CHeadlessFrame& frame, CVirtualPane* first, int& n) {
    CTabPaneNode* target = first->GetLeafPane();
    const int sides[3] = {kSideRight, kSideBottom, kSideRight};
    for (int side : sides) {
        auto* leaf = dynamic_cast<CVirtualPane*>(target->GetParentNode());
        CVirtualPane* node = NewLeaf(frame, n++);
        leaf->DockAtTarget(node, target, side, {80, 60});
        target = node->GetLeafPane();
    }
}

std::string MakeLayout() {
    CHeadlessFrame frame;
    frame.SetCenterRect({300, 200, 1300, 800});
    int n = 0;
    for (int d = 0; d < 4; ++d) {
        CVirtualPane* dock = frame.BaseDock(d);
        for (int k = 0; k < 10; ++k) {
            CVirtualPane* leaf = NewLeaf(frame, n++);
            dock->InsertAtInnerEdge(leaf, {0, 0, 120, 120}, false);
            SplitFour(frame, leaf, n);
        }
    }
    for (int f = 0; f < 10; ++f) {
        CVirtualPane* root = NewLeaf(frame, n++);
        frame.AddFloatingTree(root);
        root->Float({50 * f, 40 * f, 50 * f + 400, 40 * f + 300});
        SplitFour(frame, root, n);
    }
    CLayoutDocument doc("unused", &Ignore);
    frame.DockTrees().SetLayoutSaved(true);
    frame.DockTrees().SaveVariables(doc);
    CDockTrees::SaveGridsNode(doc, [](tinyxml2::XMLElement* grids) {
        CColumnLayout columns(15);
        for (int i = 0; i < 15; ++i) columns.items[i].width = 40 + i;
        for (int v = 0; v < 40; ++v)
            SaveGridColumns(grids, ("Grid" + std::to_string(v)).c_str(), columns);
        for (int v = 0; v < 20; ++v)
            SaveGridColumns(GetKeyedElement(grids, "FutCommonColumns", "View#" + std::to_string(v)),
                            "FutCommonViewKey", columns);
    });
    VirtDeskList desks;
    for (int d = 0; d < 5; ++d) {
        VirtDesk desk{"Desk " + std::to_string(d), d, {}};
        for (int k = 0; k < 40; ++k) desk.keys.push_back("View#" + std::to_string(d * 40 + k));
        desks.desks.push_back(desk);
    }
    SaveVirtDesks(doc, desks, {}, &Ignore);
    frame.DockTrees().SavePanes(doc);
    return doc.FileBytes();
}

const std::string& Layout() {
    static const std::string text = MakeLayout();
    return text;
}

void BM_LayoutFile(benchmark::State& state) {
    const std::string& text = Layout();
    size_t out = 0;
    for (auto _ : state) {
        CLayoutDocument doc("unused", &Ignore);
        doc.LoadBytes(text);
        CHeadlessFrame frame;
        CDockTrees& trees = frame.DockTrees();
        trees.LoadVariables(doc);
        trees.LoadLayout(doc);
        VirtDeskList desks;
        LoadVirtDesks(doc, "Main tab", desks, &Ignore);
        frame.OpenAllViews();
        frame.LayOutInPlace();
        SaveVirtDesks(doc, desks, {}, &Ignore);
        trees.SaveVariables(doc);
        trees.SavePanes(doc);
        const std::string bytes = doc.FileBytes();
        out = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.counters["written_bytes"] = static_cast<double>(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LayoutFile)->Unit(benchmark::kMillisecond);

// state.range(0): 1 parses as the layout document does (white space in text
// collapsed), 0 with tinyxml2's default.
void BM_TinyXml2Floor(benchmark::State& state) {
    const std::string& text = Layout();
    const auto mode =
        state.range(0) ? tinyxml2::COLLAPSE_WHITESPACE : tinyxml2::PRESERVE_WHITESPACE;
    for (auto _ : state) {
        tinyxml2::XMLDocument doc(true, mode);
        doc.Parse(text.data(), text.size());
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TinyXml2Floor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
