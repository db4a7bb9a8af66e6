// The orders-log pane offscreen over a document whose cache file the test
// wrote (no connection: a user without firms): the owner-data rows and the
// range reads while scrolling, the cell texts, the triads shared by the
// class's property set, the export refused before the log is online, and
// the columns handed to the document when the pane goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/orderslog/orders_log_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_progress_ctrl.h"
#include "base/app_globals.h"
#include "gui/orders_log_format.h"
#include "gui/orders_log_view.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orderslog::OrdersLogRecord;

// A record of the "FutTradeOrders" layout: revision, order id, action,
// instrument, direction, amount.
OrdersLogRecord Record(int64_t rev, int8_t action, int8_t dir, int32_t amount) {
    OrdersLogRecord r{};
    std::memcpy(r.data() + 8, &rev, 8);
    const int64_t id = 1000 + rev;
    std::memcpy(r.data() + 24, &id, 8);
    std::memcpy(r.data() + 32, "AB12345", 7);
    r[56] = static_cast<unsigned char>(action);
    const int32_t isin = 5;
    std::memcpy(r.data() + 60, &isin, 4);
    r[64] = static_cast<unsigned char>(dir);
    std::memcpy(r.data() + 76, &amount, 4);
    return r;
}

class Words final : public orderslog::IExportFormat {
  public:
    std::string InstrumentName(int32_t isin) override { return "I" + std::to_string(isin); }
    std::string OrderPriceFormat(int32_t) override { return "%.2f"; }
    double ContractValue(int32_t, double, double) override { return 0; }
    std::string FirmCode() override { return "AB01"; }
    int ProfitDigits() override { return 2; }
    std::string SellWord() override { return LoadResString(1434); }
    std::string ActionWord(int action) override { return LoadResString(1660 + action); }
};

class Boxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

class OrdersLogViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetProtocolBoxUi(&boxes);
        QorControls::SetPropertiesContainer(
            std::make_unique<QorControls::CQorPropertiesContainerBase>("", nullptr));
    }
    void TearDown() override {
        view.reset();
        doc.reset();
        QorControls::SetPropertiesContainer(nullptr);
        SetProtocolBoxUi(nullptr);
    }
    // The day's cache file with `count` records, then the document over it.
    void MakeDocument(int count) {
        fs::create_directories(folder);
        std::ofstream out(CacheFile(), std::ios::binary);
        for (int i = 0; i < count; ++i) {
            const OrdersLogRecord r = Record(i + 1, static_cast<int8_t>(i % 4),
                                             static_cast<int8_t>(1 + i % 2), i);
            out.write(reinterpret_cast<const char*>(r.data()), r.size());
        }
        out.close();
        OpenDocument();
    }
    // The same, the file written by the independent python3 tool.
    void MakeDocumentByTool(int count) {
        fs::create_directories(folder);
        ASSERT_EQ(zvtest::RunProgram({ZV_PYTHON3, ZV_ORDERS_LOG_PY, "many", CacheFile(),
                                      std::to_string(count)}),
                  0);
        OpenDocument();
    }
    std::string CacheFile() const { return folder + "fut_N1_7001_2_(1).dat"; }
    void OpenDocument() {
        app.node_name = "N1";
        app.fut_sess_id = 7001;
        CFutOrdersLogDoc::Settings s;
        s.app = &app;
        s.cache_folder = folder;
        doc = std::make_unique<CFutOrdersLogDoc>(s);
        ASSERT_TRUE(doc->OnNewDocument());
    }
    void MakeView() {
        CFutOrdersLogView::Options o;
        o.format = &words;
        o.ask_export_path = [this] { return export_path; };
        view = std::make_unique<CFutOrdersLogView>(doc.get(), o);
        view->SetSettingsKey(CFutOrdersLogDoc::PaneKey(CFutOrdersLogView::GetViewKey(), 0));
        view->resize(800, 400);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
    }

    zvtest::ScratchDir scratch;
    std::string folder = scratch.Path("log/orders") + "/";
    CTradeAppSettings app;
    Words words;
    Boxes boxes;
    std::string export_path;
    std::unique_ptr<CFutOrdersLogDoc> doc;
    std::unique_ptr<CFutOrdersLogView> view;
};

TEST_F(OrdersLogViewTest, ScrollingReadsEachPageOnce) {
    MakeDocumentByTool(100000);
    ASSERT_FALSE(HasFatalFailure());
    MakeView();
    auto* list = view->List();
    ASSERT_EQ(list->GetItemCount(), 100000);
    EXPECT_EQ(view->Progress()->value(), 0);
    QScrollBar* bar = list->verticalScrollBar();
    for (int step = 0; step < 20; ++step) {
        const int before = view->RangeReads();
        bar->setValue(step * 4999);
        list->viewport()->repaint();
        // One read for the whole page (a row off the page may add one).
        EXPECT_LE(view->RangeReads() - before, 1) << step;
        EXPECT_LE(view->CachedRows(), 201u) << step;
        const int top = list->GetTopIndex();
        EXPECT_EQ(view->CellText(top, 2), std::to_string(top)) << step;
        EXPECT_EQ(view->CellText(top, 8), std::to_string(1001 + top)) << step;
    }
    // A repaint of a cached page reads nothing.
    const int reads = view->RangeReads();
    list->viewport()->repaint();
    EXPECT_EQ(view->RangeReads(), reads);
}

TEST_F(OrdersLogViewTest, CellTextsTriadsAndExport) {
    MakeDocument(8);
    MakeView();
    struct Case {
        int row, column;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{0, 0, "I5"},
                                           {0, 6, LoadResString(1660)},
                                           {1, 6, LoadResString(1661)},
                                           {2, 6, LoadResString(1662)},
                                           {3, 6, ""},  // action 3
                                           {1, 5, LoadResString(1434)},
                                           {0, 5, ""},  // dir 1
                                           {0, 7, ""},  // moment of 1970
                                           {5, 8, "1006"},
                                           {0, 15, ""}})
        EXPECT_EQ(view->CellText(c.row, c.column), c.text) << c.row << "," << c.column;

    // Triads: this pane, the class's set, and the next pane.
    EXPECT_FALSE(view->DividesOnTriads());
    view->OnCommand(CFutOrdersLogView::ID_TRIADS);
    EXPECT_TRUE(view->DividesOnTriads());
    auto* container = QorControls::PropertiesContainer();
    ASSERT_NE(container, nullptr);
    ASSERT_NE(container->Lookup("CFutOrdersLogView"), nullptr);
    EXPECT_EQ(container->Lookup("CFutOrdersLogView")->divideOnTriads, 1);
    view.reset();
    MakeView();
    EXPECT_TRUE(view->DividesOnTriads());
    view->OnCommand(CFutOrdersLogView::ID_TRIADS);

    // Not online: the export is refused and writes nothing.
    export_path = scratch.Path("log.tsv");
    view->OnCommand(CFutOrdersLogView::ID_EXPORT);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], LoadResString(CFutOrdersLogView::IDS_NOT_ONLINE));
    EXPECT_FALSE(fs::exists(export_path));

    QMenu menu;
    SetResourceModule(&ZezizeRussianTable);
    view->FillContextMenu(menu);
    SetResourceModule(nullptr);
    EXPECT_EQ(menu.actions().size(), 9);
    // Only the options item has a picture.
    for (QAction* action : menu.actions())
        EXPECT_EQ(!action->icon().isNull(), action->data().toInt() == CFutOrdersLogView::ID_SETTINGS)
            << action->data().toInt();
}

TEST_F(OrdersLogViewTest, ColumnsGoToTheDocumentAndComeBack) {
    MakeDocument(3);
    MakeView();
    view->List()->setColumnWidth(3, 123);
    view.reset();  // the pane closes
    const CColumnLayout* stored = doc->ViewColumns("FutOrdersLogViewKey#0");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->items[3].width, 123);
    // The next pane starts with them.
    CFutOrdersLogView::Options o;
    view = std::make_unique<CFutOrdersLogView>(doc.get(), o);
    view->SetColumns(*stored);
    view->OnInitialUpdate();
    EXPECT_EQ(view->List()->columnWidth(3), 123);
}

// The terminal's own texts for the pane and the export: the words of the
// resources by action (none outside 0-2), the settings' decimals, the
// user's firm; without an instruments store no name and no money value.
TEST(OrdersLogFormatTest, TheTerminalsTextsForThePaneAndTheExport) {
    SetResourceModule(&ZezizeRussianTable);
    CTradeAppSettings settings;
    settings.nProfitDigit = 4;
    const std::string firm = g_szFirmCode.Get();
    g_szFirmCode.Set("FZ00");
    COrdersLogFormat format({}, &settings);
    for (const auto& [action, word] : std::vector<std::pair<int, std::string>>{
             {-1, ""}, {0, LoadResString(1660)}, {1, LoadResString(1661)},
             {2, LoadResString(1662)}, {3, ""}})
        EXPECT_EQ(format.ActionWord(action), word) << action;
    EXPECT_FALSE(LoadResString(1661).empty());
    EXPECT_EQ(format.SellWord(), LoadResString(1434));
    EXPECT_EQ(format.ProfitDigits(), 4);
    EXPECT_EQ(format.FirmCode(), "FZ00");
    EXPECT_EQ(format.InstrumentName(5), "");
    EXPECT_EQ(format.ContractValue(5, 100.0, 30.0), 0.0);
    EXPECT_EQ(COrdersLogFormat({}, nullptr).ProfitDigits(), 3);
    g_szFirmCode.Set(firm);
    SetResourceModule(nullptr);
}

}  // namespace
