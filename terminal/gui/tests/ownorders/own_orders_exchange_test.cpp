// The own orders pane on the stand-in exchange (TerminalOnExchange): opened
// by class name through the orders-log document's panes, it lists an order
// another terminal of the firm adds, its client filter keeps only that
// client's orders, and its delete sends the exchange's delete transaction.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_combo_box_data_bind.h"
#include "gui/orders_log_panes.h"
#include "gui/own_orders_view.h"
#include "recording_pane_frame.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class CCodesSource : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 3; }
    std::string GetText(int index) const override {
        static const std::string texts[] = {LoadResString(1432), "001", "999"};
        return index >= 0 && index < 3 ? texts[index] : std::string();
    }
};

// The panes' registry outlives every test: one context, pointed at each
// test's document.
COwnOrdersContext& Context() {
    static COwnOrdersContext context;
    static const bool registered = RegisterOwnOrdersViews(&context);
    (void)registered;
    return context;
}

class OwnOrdersOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void TearDown() override {
        m_view.clear();
        Context() = COwnOrdersContext{};
        m_doc.reset();
        TerminalOnExchange::TearDown();
    }

    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    CCodesSource m_codes;
    CComboSelections m_selections{m_info};
    std::unique_ptr<CFutOrdersLogDoc> m_doc;
    QPointer<Docking::CDockView> m_view;
};

TEST_F(OwnOrdersOnExchange, ListsFiltersAndDeletesTheFirmsOrders) {
    StartTerminalExchange({"--clock", "virtual"});
    ASSERT_FALSE(HasFatalFailure());
    SetResourceModule(&ZezizeRussianTable);
    // The filtered lists keep the user's firm's orders.
    const std::string firm = g_szFirmCode.Get();
    g_szFirmCode.Set("FZ00");
    CFutOrdersLogDoc::Settings s;
    s.app = &settings;
    s.make_stores = [] { return MakeOwnOrderStores({}); };
    m_doc = std::make_unique<CFutOrdersLogDoc>(s);
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_doc->Stores()->IsSwitched(); }));

    std::vector<std::string> deletes;
    COwnOrdersContext& context = Context();
    context.document = m_doc.get();
    context.settings = &settings;
    context.selections = &m_selections;
    context.own_codes = &m_codes;
    context.firm = [] { return std::string("FZ00"); };
    context.delete_order = [&](int64_t id, int32_t&) {
        const TxRun run = Tx("FutDelOrder", {{3, std::to_string(id)}});
        deletes.push_back(run.output);
        return run.output.find("field 1 0\n") != std::string::npos;
    };
    context.message_box = [](int, const std::string&, uint32_t) { return IDOK; };

    COrdersLogPanes panes(m_doc.get(), {});
    RecordingPaneFrame frame;
    m_view = panes.NewOrdersView(frame);
    auto* view = dynamic_cast<CFutOrdersView*>(m_view.data());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(frame.docked.size(), 1u);
    EXPECT_EQ(frame.docked[0].key, "FutOrdersViewKey#0");
    EXPECT_EQ(frame.docked[0].caption, LoadResString(1800));
    EXPECT_EQ(panes.NewOrdersView(frame), view);

    const auto row_of = [&](const std::string& comment) {
        view->OnUpdate();
        for (int row = 0; row < view->ItemCount(); ++row)
            if (view->CellText(row, 6) == comment) return row;
        return -1;
    };
    const TxRun run = Tx("FutAddOrder", {{8, Codes().future_resting_bid}, {9, "own pane"}});
    ASSERT_NE(run.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << run.output;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return row_of("own pane") >= 0; }))
        << run.output << view->ItemCount() << " rows of "
        << m_doc->GetOrderBookReader()->GetAllOrders().size();
    const int row = row_of("own pane");
    EXPECT_EQ(view->CellText(row, 2), "2");
    EXPECT_EQ(view->CellText(row, 3), "001");
    EXPECT_EQ(view->CellText(row, 4), "");

    // Client 999: none of the firm's orders of client 001.
    view->ClientCombo()->SelectSourceItem(2);
    EXPECT_EQ(row_of("own pane"), -1);
    view->ClientCombo()->SelectSourceItem(1);
    ASSERT_GE(row_of("own pane"), 0);

    // Delete: the exchange's delete of that order, and the row goes.
    view->List()->selectionModel()->select(
        view->List()->model()->index(row_of("own pane"), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->OnCommand(COwnOrdersViewBase::ID_DELETE);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].find("field 1 0\n"), std::string::npos) << deletes[0];
    EXPECT_TRUE(zvtest::WaitUntil([&] { return row_of("own pane") < 0; }));
    SetResourceModule(nullptr);
    g_szFirmCode.Set(firm);
}

}  // namespace
