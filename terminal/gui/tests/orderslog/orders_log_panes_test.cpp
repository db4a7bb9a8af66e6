// The orders-log document's panes offscreen, in a frame that records what
// it is asked (a user without firms: no connection): one pane of each class
// keyed by the current desk, later openings only activating it, the saved
// layout and the initial update before docking, a class not registered
// opening nothing, the calls that reach every pane (properties, header
// tips, column widths), and a moved column kept in the layout file for the
// next run.
#include "gui/orders_log_panes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/orderslog/orders_log_doc.h"
#include "controls/core/qor_properties.h"
#include "controls/flat_header_ctrl.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "docking/core/layout_document.h"
#include "recording_pane_frame.h"
#include "zvtest/scratch_dir.h"

namespace {

// The own-orders pane until its window exists: what it was given.
class StandInOrdersView : public Docking::CDockView, public IOrdersDocPane {
  public:
    explicit StandInOrdersView(QWidget* parent) : CDockView(parent) { SetCaption("Own orders"); }
    const char* ClassName() const override { return "CFutOrdersView"; }
    void SetSettingsKey(std::string key) override { this->key = std::move(key); }
    std::string GetSettingsKey() const override { return key; }
    void SetColumns(const CColumnLayout& layout) override { columns.push_back(layout.count); }
    void ApplyProperties() override { ++applied; }
    void StoreColumnWidths() override { ++stored; }
    void GetInitialRect(Docking::Rect& rect) const override { rect = {5, 6, 205, 106}; }

    std::string key;
    std::vector<int> columns;  // the layouts' sizes, in order given
    int initial_updates = 0, applied = 0, stored = 0;

  protected:
    bool event(QEvent* e) override {
        if (auto* m = QorControls::CMessageEvent::From(e); m && m->Message() == 0x0364) {
            // The key and the layout come before the initial update.
            EXPECT_FALSE(key.empty());
            ++initial_updates;
            return true;
        }
        return CDockView::event(e);
    }
};

class OrdersLogPanesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Docking::RegisterDockViewClass(
            "CFutOrdersView", [](QWidget* parent) { return new StandInOrdersView(parent); });
    }
    void SetUp() override {
        QorControls::SetPropertiesContainer(
            std::make_unique<QorControls::CQorPropertiesContainerBase>("", nullptr));
        app.node_name = "N1";
        app.fut_sess_id = 7001;
        StartRun();
    }
    void TearDown() override {
        EndRun();
        QorControls::SetPropertiesContainer(nullptr);
        QorControls::CFlatHeaderCtrl::EnableToolTips(true);
    }

    // A run of the terminal: the document (over the settings' layout
    // document), its panes and the frame on desk 3; the run ends in reverse.
    void StartRun() {
        CFutOrdersLogDoc::Settings s;
        s.app = &app;
        s.cache_folder = scratch.Path("log/orders") + "/";
        doc = std::make_unique<CFutOrdersLogDoc>(s);
        ASSERT_TRUE(doc->OnNewDocument());
        panes = std::make_unique<COrdersLogPanes>(doc.get(), CFutOrdersLogView::Options{});
        frame = std::make_unique<RecordingPaneFrame>();
        frame->desk = 3;
    }
    void EndRun() {
        frame.reset();
        panes.reset();
        doc.reset();
    }

    zvtest::ScratchDir scratch;
    CTradeAppSettings app;
    std::unique_ptr<CFutOrdersLogDoc> doc;
    std::unique_ptr<COrdersLogPanes> panes;
    std::unique_ptr<RecordingPaneFrame> frame;
};

TEST_F(OrdersLogPanesTest, OnePaneOfEachClassKeyedByTheCurrentDesk) {
    CColumnLayout saved(9);
    saved.items[2].width = 77;
    doc->SetViewColumns("FutOrdersViewKey#3", saved);

    auto* own = dynamic_cast<StandInOrdersView*>(panes->NewOrdersView(*frame));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->key, "FutOrdersViewKey#3");
    EXPECT_EQ(own->columns, std::vector<int>{9});
    EXPECT_EQ(own->initial_updates, 1);
    EXPECT_EQ(own->property("windowId").toInt(), 59649);
    ASSERT_EQ(frame->docked.size(), 1u);
    EXPECT_EQ(frame->docked[0].key, "FutOrdersViewKey#3");
    EXPECT_EQ(frame->docked[0].caption, "Own orders");
    EXPECT_EQ(frame->docked[0].rect, (Docking::Rect{5, 6, 205, 106}));

    // Again, on another desk: the pane is only activated, under the key of
    // the current desk, which it joins.
    frame->desk = 4;
    EXPECT_EQ(panes->NewOrdersView(*frame), own);
    EXPECT_EQ(frame->docked.size(), 1u);
    EXPECT_EQ(frame->activated, std::vector<std::string>{"FutOrdersViewKey#4"});
    EXPECT_EQ(frame->on_desk,
              (std::vector<std::string>{"FutOrdersViewKey#3", "FutOrdersViewKey#4"}));

    // The orders log is made by the document itself; its initial update
    // comes by the message and the never saved key gets no layout.
    auto* log = dynamic_cast<CFutOrdersLogView*>(panes->NewOrdersLogView(*frame));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(panes->OrdersLogView(), log);
    EXPECT_EQ(log->GetSettingsKey(), "FutOrdersLogViewKey#4");
    EXPECT_NE(log->List(), nullptr);
    EXPECT_EQ(frame->docked.back().key, "FutOrdersLogViewKey#4");
    EXPECT_EQ(doc->ViewColumns("FutOrdersLogViewKey#4"), nullptr);

    // A class nobody registered opens nothing and puts nothing on a desk.
    const size_t desk_keys = frame->on_desk.size();
    EXPECT_EQ(panes->NewMultilegOrdersView(*frame), nullptr);
    EXPECT_EQ(frame->docked.size(), 2u);
    EXPECT_EQ(frame->on_desk.size(), desk_keys);

    // A closed pane is made again by the next opening.
    delete own;
    EXPECT_EQ(panes->View(COrdersLogPanes::own_orders), nullptr);
    auto* again = dynamic_cast<StandInOrdersView*>(panes->NewOrdersView(*frame));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->key, "FutOrdersViewKey#4");
    EXPECT_TRUE(again->columns.empty());
}

TEST_F(OrdersLogPanesTest, PropertiesTipsAndWidthsReachEveryPane) {
    // Without a pane the header tips stay as they are.
    QorControls::CFlatHeaderCtrl::EnableToolTips(true);
    panes->SetViewsToolTips(false);
    EXPECT_TRUE(QorControls::CFlatHeaderCtrl::ToolTipsEnabled());

    auto* own = dynamic_cast<StandInOrdersView*>(panes->NewOrdersView(*frame));
    auto* log = dynamic_cast<CFutOrdersLogView*>(panes->NewOrdersLogView(*frame));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(log, nullptr);
    panes->SetViewsToolTips(false);
    EXPECT_FALSE(QorControls::CFlatHeaderCtrl::ToolTipsEnabled());

    // The class's set asks for triads now: the pane follows once told.
    QorControls::CQorProperties set;
    set.windowName = "CFutOrdersLogView";
    set.divideOnTriads = 1;
    QorControls::PropertiesContainer()->Add(&set);
    EXPECT_FALSE(log->DividesOnTriads());
    const int applied = own->applied;
    panes->ApplyPropertiesToViews();
    EXPECT_TRUE(log->DividesOnTriads());
    EXPECT_EQ(own->applied, applied + 1);

    log->List()->setColumnWidth(4, 91);
    panes->StoreViewsColumns();
    EXPECT_EQ(own->stored, 1);
    const CColumnLayout* stored = doc->ViewColumns("FutOrdersLogViewKey#3");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->items[4].width, 91);
}

// The column chooser moved a column: the document saves the pane's layout
// into the layout file, and in the next run the document made over that
// file hands it to the new pane, which shows the column moved.
TEST_F(OrdersLogPanesTest, AMovedColumnComesBackFromTheLayoutFileInTheNextRun) {
    auto* log = dynamic_cast<CFutOrdersLogView*>(panes->NewOrdersLogView(*frame));
    ASSERT_NE(log, nullptr);
    QorControls::CListViewCtrl* list = log->List();
    list->Header()->moveSection(0, 5);
    ASSERT_TRUE(list->GetColumnState(log->Layout()));
    doc->SetViewColumns(log->GetSettingsKey(), log->Layout());
    panes->StoreViewsColumns();
    const std::string path = scratch.Path("Zezize.ap");
    {
        Docking::CLayoutDocument file(path);
        doc->SaveColumns(file.GetSettingsNode("Grids"));
        ASSERT_TRUE(file.Save());
    }
    EndRun();

    Docking::CLayoutDocument file(path);
    ASSERT_TRUE(file.Load());
    app.layout_document = &file.Doc();
    StartRun();
    ASSERT_FALSE(HasFatalFailure());
    log = dynamic_cast<CFutOrdersLogView*>(panes->NewOrdersLogView(*frame));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->List()->Header()->visualIndex(0), 5);
    EXPECT_EQ(log->List()->Header()->logicalIndex(0), 1);
    EndRun();
    app.layout_document = nullptr;
}

// At the program's end the document goes before the frame that holds its
// pane: the pane, let go of first, asks nothing of the document any more
// (neither its widths nor the stream's stop at its own end).
TEST_F(OrdersLogPanesTest, ThePaneLetGoOfOutlivesTheDocument) {
    auto* log = dynamic_cast<CFutOrdersLogView*>(panes->NewOrdersLogView(*frame));
    ASSERT_NE(log, nullptr);
    QPointer<CFutOrdersLogView> alive(log);
    panes.reset();
    doc.reset();
    log->StoreColumnWidths();
    log->OnUpdate();
    frame.reset();
    EXPECT_TRUE(alive.isNull());
}

}  // namespace
