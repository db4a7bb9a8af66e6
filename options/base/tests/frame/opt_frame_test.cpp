// The options main frame's rules without a display: the tool bar for the
// user, the menu's rules, the windows by key, and the delete-all and
// re-query commands with scripted boxes and a stand-in sender.
#include "vireza/opt_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "ext/errors.h"
#include "zezize_ru.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

using namespace vireza::frame;

namespace {

bool Has(const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Boxes answered from a script (IDOK when it runs out), each shown text
// and type kept.
class ScriptedBoxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t type) override {
        shown.push_back({text, type});
        if (answers.empty()) return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    struct Box {
        std::string text;
        uint32_t type;
    };
    std::vector<Box> shown;
    std::deque<int> answers;
};

class FrameCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        m_protocol = g_strProtocolFile;
        SetProtocolFile(dir.Path("Vireza.log"));
        SetProtocolBoxUi(&boxes);
        SetResourceModule(&ZezizeRussianTable);
        settings.terminal = ext::terminal_kind::options;
        settings.OptionAllCode = 0;  // the options section's default
        context.settings = &settings;
        context.firm_code = "FZ00";
        context.login_code = "FZ00101";
        context.wait = [this] { ++pumps; };
        context.wait_cursor = [this](bool on) { cursor += on ? 1 : -1; };
        context.send = [this](const DelAllRequest& request, DelAllReply& reply,
                              const ext::WaitCallback& wait) {
            requests.push_back(request);
            if (wait) wait();
            if (error != 0) throw ext::ZvTransactionError(error, "refused");
            reply = next_reply;
        };
    }
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        SetProtocolFile(m_protocol);
    }
    std::string Protocol() const {
        return std::filesystem::exists(dir.Path("Vireza.log"))
                   ? zvtest::ReadFile(dir.Path("Vireza.log"))
                   : std::string();
    }

    zvtest::ScratchDir dir;
    ScriptedBoxes boxes;
    CTradeAppSettings settings;
    DelAllContext context;
    std::vector<DelAllRequest> requests;
    DelAllReply next_reply;
    int32_t error = 0;
    int pumps = 0;
    int cursor = 0;

  private:
    std::string m_protocol;
};

}  // namespace

// A market maker's tool bar has 21 entries ending in its window; anyone else
// 19, without it. The hidden positions are separators of the table.
TEST(OptFrame, ToolBarForTheUser) {
    const auto all = ToolBarButtons(kMarketMakerFlags);
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all.back(), 340u);
    for (uint32_t flags : {0u, 1u, 3u}) {
        const auto plain = ToolBarButtons(flags);
        ASSERT_EQ(plain.size(), 19u) << flags;
        EXPECT_EQ(std::count(plain.begin(), plain.end(), 340u), 0) << flags;
        EXPECT_EQ(plain.back(), 1710u);
    }
    for (int at : HiddenSeparators()) EXPECT_EQ(all[size_t(at)], 0u) << at;
}

// The menu's rules: the market maker's items, a client login's items, the
// firms' choice or rights, and a user without accounts left with nothing of
// trading.
TEST(OptFrame, MenuRulesForTheUser) {
    MenuUser trader;
    trader.firm_count = 2;
    trader.user_text = "Firm";
    trader.dealer_rows = 1;
    MenuPlan plan = ResetMenuPlan(trader);
    EXPECT_TRUE(Has(plan.removed, 340) && Has(plan.removed, 341));
    EXPECT_TRUE(Has(plan.removed, 324));
    EXPECT_FALSE(Has(plan.removed, 325) || Has(plan.removed, 342) || Has(plan.removed, 335));
    EXPECT_FALSE(plan.remove_order_popup_separators);
    EXPECT_TRUE(plan.hidden_buttons.empty());

    MenuUser maker = trader;
    maker.user_flags = kMarketMakerFlags;
    maker.rf_rows = 1;
    plan = ResetMenuPlan(maker);
    EXPECT_FALSE(Has(plan.removed, 340) || Has(plan.removed, 341) || Has(plan.removed, 324));
    EXPECT_TRUE(Has(plan.removed, 325));

    MenuUser client = trader;
    client.client_login = true;
    client.firm_count = 1;
    plan = ResetMenuPlan(client);
    for (int id : {343, 342, 353, 354, 346, 325, 324, 335})
        EXPECT_TRUE(Has(plan.removed, id)) << id;

    MenuUser nameless = trader;
    nameless.user_text.clear();
    plan = ResetMenuPlan(nameless);
    EXPECT_TRUE(Has(plan.removed, 343) && Has(plan.removed, 342));
    EXPECT_FALSE(Has(plan.removed, 353));

    MenuUser no_accounts = trader;
    no_accounts.firm_count = 0;
    plan = ResetMenuPlan(no_accounts);
    for (int id : {301, 300, 304, 303, 302, 305, 314,  315, 316, 328, 345,
                   337, 344, 386, 307, 335, 385, 1716, 343, 346, 353, 354})
        EXPECT_TRUE(Has(plan.removed, id)) << id;
    EXPECT_TRUE(plan.remove_order_popup_separators);
    EXPECT_EQ(plan.hidden_buttons, (std::vector<int>{307, 301, 300, 304, 303, 307, 337}));
    EXPECT_EQ(plan.hidden_positions, (std::vector<int>{1, 3, 5, 7, 11, 15}));
}

TEST(OptFrame, ViewsByKey) {
    const struct {
        const char* key;
        View view;
        const char* instrument;
    } cases[] = {
        {"OwnDealsViewKey", View::own_deals, ""},
        {"DealFormViewKey", View::deals, ""},
        {"MoneyViewKey", View::money, ""},
        {"PosViewKey", View::positions, ""},
        {"UpdateViewKey", View::update, ""},
        {"PosViewKey#1", View::none, ""},
        {"OptCommonViewKey#2", View::traded_contracts, ""},
        {"OptPaneViewKey", View::option_board, ""},
        {"OptMMViewKey#3", View::market_maker, ""},
        {"OptOrdersLogViewKey", View::orders_log, ""},
        {"OptOrdersViewKey#1", View::own_orders, ""},
        {"MyFormViewKey#RTS-6.25M150625CA100000#4", View::order_book, "RTS-6.25M150625CA100000"},
        {"MyFormViewKey#Si#", View::order_book, "Si"},
        {"MyFormViewKey#Si", View::none, ""},
        {"MyFormViewKey##1", View::none, ""},
        {"FutCommonViewKey", View::none, ""},
        {"", View::none, ""},
    };
    for (const auto& c : cases) {
        const ViewOfKey found = ViewByKey(c.key);
        EXPECT_EQ(found.view, c.view) << c.key;
        EXPECT_EQ(found.instrument, c.instrument) << c.key;
    }
    EXPECT_EQ(MarketMakerPaneKey(3), "OptMMViewKey#3");
    EXPECT_EQ(FirstStartViews().front(), View::own_deals);
    EXPECT_EQ(FirstStartViews().back(), View::update);
}

// Cancel sends nothing and shows nothing more.
TEST_F(FrameCommands, DeleteAllCancelledSendsNothing) {
    boxes.answers = {IDCANCEL};
    EXPECT_FALSE(DeleteAllActiveOrders(kDelAll, context));
    EXPECT_TRUE(requests.empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LoadResString(2844));
    EXPECT_EQ(boxes.shown[0].type, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}

// Each command's question and direction; the scope of OptionAllCode, the
// client code of a client login; the count shown, and the reply's text
// when the exchange deleted only part.
TEST_F(FrameCommands, DeleteAllSendsAndShowsTheCount) {
    const struct {
        int command;
        uint32_t question;
        int32_t direction;
    } commands[] = {{kDelSell, 2842, 2}, {kDelBuy, 2843, 1}, {kDelAll, 2844, 3}};
    for (const auto& c : commands) {
        boxes.shown.clear();
        requests.clear();
        next_reply = {0, "", 3};
        EXPECT_TRUE(DeleteAllActiveOrders(c.command, context)) << c.command;
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].direction, c.direction);
        EXPECT_EQ(requests[0].firm_code, "FZ00");
        EXPECT_EQ(requests[0].code_scope, 1);
        EXPECT_EQ(requests[0].client_code, "");
        ASSERT_EQ(boxes.shown.size(), 2u);
        EXPECT_EQ(boxes.shown[0].text, LoadResString(c.question));
        EXPECT_EQ(boxes.shown[1].text, "Всего удалено заявок: 3");
    }
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(cursor, 0);

    // A client login with OptionAllCode; OptionConfirmYesCancel makes OK the
    // default; a partial deletion with the exchange's text.
    settings.OptionAllCode = 1;
    settings.OptionConfirmYesCancel = 1;
    context.client_login = true;
    boxes.shown.clear();
    requests.clear();
    next_reply = {5, "not all", 1};
    EXPECT_FALSE(DeleteAllActiveOrders(kDelAll, context));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code_scope, 11);
    EXPECT_EQ(requests[0].client_code, "101");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].type, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(boxes.shown[1].text,
              "Удаление полностью не прошло \nВсего удалено заявок: 1\nnot all\n\n");
    EXPECT_FALSE(DeleteAllActiveOrders(317, context));
}

// A failed transaction: the time-out and the operations limit in a box,
// anything else in the protocol only; then the failure's box.
TEST_F(FrameCommands, DeleteAllFailures) {
    const struct {
        int32_t code;
        int32_t box;  // 0: none between the question and the failure
    } cases[] = {{3, 6231}, {1, 6232}, {4, 0}};
    for (const auto& c : cases) {
        boxes.shown.clear();
        error = c.code;
        EXPECT_FALSE(DeleteAllActiveOrders(kDelBuy, context)) << c.code;
        std::vector<std::string> texts;
        for (const auto& b : boxes.shown) texts.push_back(b.text);
        std::vector<std::string> expected = {LoadResString(2843)};
        if (c.box != 0) expected.push_back(LoadResString(uint32_t(c.box)));
        expected.push_back(LoadResString(2847));
        EXPECT_EQ(texts, expected) << c.code;
    }
    const std::string protocol = Protocol();
    EXPECT_NE(protocol.find("OptDelUserOrders exit with error"), std::string::npos);
    EXPECT_NE(protocol.find(LoadResString(6230)), std::string::npos);
    EXPECT_EQ(cursor, 0);

    // Without a connection nothing can be sent: the same failure.
    error = 0;
    boxes.shown.clear();
    context.send = ConnectionDelAllSender(nullptr);
    EXPECT_FALSE(DeleteAllActiveOrders(kDelAll, context));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, LoadResString(2847));
}

TEST_F(FrameCommands, RequeryAsksFirst) {
    std::vector<std::string> calls;
    const auto reget = [&] { calls.push_back("reget"); };
    const auto refresh = [&] { calls.push_back("refresh"); };
    boxes.answers = {IDCANCEL, IDOK};
    EXPECT_FALSE(RequeryAllData(settings, reget, refresh));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(RequeryAllData(settings, reget, refresh));
    EXPECT_EQ(calls, (std::vector<std::string>{"reget", "refresh"}));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, LoadResString(2856));
    EXPECT_EQ(boxes.shown[0].type, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}
