// The options orders-log pane offscreen over the options document (a login
// without own-trading rights) and a cache file the test wrote: its window
// numbers, its column titles, its menu and commands, the progress bar and
// the export refused with 8073 before the log is online; the options texts
// of its rows and export (codes, premium decimals, dollar values).
#include "vireza/opt_orders_log_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_progress_ctrl.h"
#include "vireza/opt_orders_log_doc.h"
#include "vireza/opt_orders_log_format.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orderslog::OrdersLogRecord;

OrdersLogRecord Record(int64_t rev) {
    OrdersLogRecord r{};
    std::memcpy(r.data() + 8, &rev, 8);
    const int64_t id = 1000 + rev;
    std::memcpy(r.data() + 24, &id, 8);
    r[56] = 1;
    r[64] = 2;
    return r;
}

class Boxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

class OptOrdersLogViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetProtocolBoxUi(&boxes);
        QorControls::SetPropertiesContainer(
            std::make_unique<QorControls::CQorPropertiesContainerBase>("", nullptr));
        fs::create_directories(folder);
        std::ofstream out(folder + "opt_N1_7101_2_(1).dat", std::ios::binary);
        for (int i = 1; i <= 30; ++i) {
            const OrdersLogRecord r = Record(i);
            out.write(reinterpret_cast<const char*>(r.data()), r.size());
        }
        out.close();
        app.node_name = "N1";
        app.fut_sess_id = 5000;
        app.terminal = ext::terminal_kind::options;
        CFutOrdersLogDoc::Settings s;
        s.app = &app;
        s.cache_folder = folder;
        doc = std::make_unique<COptOrdersLogDoc>(s, 7101);
        ASSERT_TRUE(doc->OnNewDocument());
        CFutOrdersLogView::Options o;
        o.ask_export_path = [this] {
            ++asked;
            return std::string();
        };
        view = std::make_unique<COptOrdersLogView>(doc.get(), o);
        view->SetSettingsKey(CFutOrdersLogDoc::PaneKey(COptOrdersLogView::GetViewKey(), 0));
        view->resize(800, 400);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        doc.reset();
        QorControls::SetPropertiesContainer(nullptr);
        SetProtocolBoxUi(nullptr);
    }

    zvtest::ScratchDir scratch;
    std::string folder = scratch.Path("log/orders") + "/";
    CTradeAppSettings app;
    Boxes boxes;
    int asked = 0;
    std::unique_ptr<COptOrdersLogDoc> doc;
    std::unique_ptr<COptOrdersLogView> view;
};

TEST_F(OptOrdersLogViewTest, OptionsNumbersTitlesAndMenu) {
    EXPECT_STREQ(view->ClassName(), "COptOrdersLogView");
    EXPECT_EQ(view->objectName(), "OptOrdersLogViewKey");
    ASSERT_NE(view->List(), nullptr);
    EXPECT_EQ(view->List()->objectName(), "8061");
    EXPECT_EQ(view->Progress()->objectName(), "8062");
    EXPECT_EQ(view->Progress()->minimum(), 0);
    EXPECT_EQ(view->Progress()->maximum(), 100);
    EXPECT_EQ(view->Progress()->value(), doc->GetProgress());
    EXPECT_EQ(view->ItemCount(), 30);
    EXPECT_EQ(view->List()->GetColumnCount(), 15);
    const auto title = [&](int c) {
        return view->List()->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    };
    EXPECT_EQ(title(1), LoadResString(2811));
    EXPECT_EQ(title(13), LoadResString(2825));
    EXPECT_EQ(view->CellText(0, 8), "1001");

    QMenu menu;
    view->FillContextMenu(menu);
    EXPECT_EQ(menu.objectName(), "8050");
    std::vector<int> ids;
    for (QAction* a : menu.actions())
        if (!a->isSeparator()) ids.push_back(a->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{8052, 8053, 8054, 8055, 8056, 8057, 8058, 8051}));
    for (QAction* a : menu.actions()) {
        if (a->data().toInt() != 8058) continue;
        EXPECT_EQ(a->text().toStdString(), LoadResMenuText(8050, 8058));
    }

    // 8052 turns on the horizontal grid, 8057 the triads.
    const int style = view->List()->GetGridStyle();
    view->OnCommand(COptOrdersLogView::ID_HORZ_GRID);
    EXPECT_NE(view->List()->GetGridStyle(), style);
    const bool triads = view->DividesOnTriads();
    view->OnCommand(COptOrdersLogView::ID_TRIADS);
    EXPECT_NE(view->DividesOnTriads(), triads);
    // A futures number does nothing here.
    view->OnCommand(CFutOrdersLogView::ID_EXPORT);
    EXPECT_TRUE(boxes.shown.empty());
}

// Records but no own-orders store at its online revision: the figure is 0,
// and the export says 8073 without asking for a file.
TEST_F(OptOrdersLogViewTest, ExportBeforeTheLogIsOnline) {
    ASSERT_NE(doc->GetProgress(), 100);
    view->OnCommand(COptOrdersLogView::ID_EXPORT);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], LoadResString(COptOrdersLogView::IDS_NOT_ONLINE));
    EXPECT_EQ(asked, 0);
}

// An option's code by the code switch, its premium's decimals held to 0..10,
// and the dollar value: premium over the minimum step times the step's
// price, to cents, over the rate; 0 when any of the three is 0.
TEST(OptOrdersLogFormat, CodesDecimalsAndDollarValues) {
    OptSessContentsRecord option(nullptr);
    option.short_isin = "RI100BL7";
    option.isin = "RTS-12.27M151227CA100000";
    EXPECT_EQ(vireza::OptOrderCode(option, false), "RI100BL7");
    EXPECT_EQ(vireza::OptOrderCode(option, true), "RTS-12.27M151227CA100000");
    for (const auto& [roundto, format] : std::vector<std::pair<int32_t, std::string>>{
             {0, "%.0f"}, {2, "%.2f"}, {-3, "%.0f"}, {15, "%.10f"}}) {
        option.roundto = roundto;
        EXPECT_EQ(vireza::OptOrderPriceFormat(option), format) << roundto;
    }
    struct Case {
        double min_step, step_price, price, rate, value;
    };
    // 101 steps of 13.3333: 1346.6633, to cents 1346.66, over 2.
    for (const Case c : {Case{10, 13.3333, 1010, 2, 673.33}, Case{0.5, 1, 3, 1, 6},
                         Case{0, 1, 3, 1, 0}, Case{1, 0, 3, 1, 0}, Case{1, 1, 3, 0, 0}}) {
        option.min_step = c.min_step;
        option.step_price = c.step_price;
        EXPECT_DOUBLE_EQ(vireza::OptOrderUsdValue(option, c.price, c.rate), c.value)
            << c.min_step << " " << c.step_price << " " << c.rate;
    }
    // Without a store: no code, no value, the resources' words.
    SetResourceModule(&ZezizeRussianTable);
    COptOrdersLogFormat format(nullptr, nullptr);
    EXPECT_EQ(format.InstrumentName(5), "");
    EXPECT_EQ(format.ContractValue(5, 10, 1), 0);
    EXPECT_EQ(format.ProfitDigits(), 3);
    EXPECT_EQ(format.SellWord(), "Прод");
    EXPECT_EQ(format.ActionWord(1), "Добавлена");
    EXPECT_EQ(format.ActionWord(3), "");
    SetResourceModule(nullptr);
}

}  // namespace
