// The trading service in one process: every transaction with valid fields
// and exactly the rows it changes, the refusals and their codes with
// nothing changed, the bodies it cannot read, a client login's rights,
// orders resting until deleted, and withdrawal orders moving on.
#include "service_fixture.h"

namespace exchsimtest {
namespace {

TEST_F(ServiceTest, TheTerminalsFormatsAreTheCatalogues) {
    Start();
    if (HasFatalFailure()) return;
    const std::vector<TxCase> cases = ValidTransactions(m_codes);
    EXPECT_EQ(cases.size(), exchsim::TxCatalogue::Rows().size());
    for (const TxCase& c : cases) {
        const exchsim::TxRow* row = exchsim::TxCatalogue::Find(c.type);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->name, c.name);
        EXPECT_EQ(row->format, c.format) << c.name;
        EXPECT_EQ(row->reply_type, c.reply) << c.name;
        EXPECT_EQ(row->reply_format, c.reply_format) << c.name;
    }
}

TEST_F(ServiceTest, EachTransactionChangesExactlyItsRows) {
    Start();
    if (HasFatalFailure()) return;
    const std::map<std::string, std::vector<std::string>> changes = {
        // An order rests (nothing to trade with): its level in the three
        // depths, the book's side in common, the money it blocks, and the
        // market maker's quotes for its own instrument.
        {"FutAddOrder",
         {"VALMO_FUTAGGR20_REPL.orders_aggr +1", "VALMO_FUTAGGR50_REPL.orders_aggr +1",
          "VALMO_FUTAGGR5_REPL.orders_aggr +1", "VALMO_FUTCOMMON_REPL.common ~1",
          "VALMO_FUTORDERBOOK_REPL.info ~1", "VALMO_FUTORDERBOOK_REPL.orders +1",
          "VALMO_FUTTRADE_REPL.orders_log +1", "VALMO_MM_REPL.fut_MM_info ~1",
          "VALMO_PART_REPL.part ~1"}},
        {"OptAddOrder",
         {"VALMO_OPTAGGR20_REPL.orders_aggr +1", "VALMO_OPTAGGR50_REPL.orders_aggr +1",
          "VALMO_OPTAGGR5_REPL.orders_aggr +1", "VALMO_OPTCOMMON_REPL.common ~1",
          "VALMO_OPTORDERBOOK_REPL.info ~1", "VALMO_OPTORDERBOOK_REPL.orders +1",
          "VALMO_OPTTRADE_REPL.orders_log +1", "VALMO_PART_REPL.part ~1"}},
        {"FutAddMultiLegOrder",
         {"VALMO_FUTAGGR20_REPL.orders_aggr +1", "VALMO_FUTAGGR50_REPL.orders_aggr +1",
          "VALMO_FUTAGGR5_REPL.orders_aggr +1", "VALMO_FUTCOMMON_REPL.common ~1",
          "VALMO_FUTORDERBOOK_REPL.info ~1", "VALMO_FUTORDERBOOK_REPL.orders +1",
          "VALMO_FUTTRADE_REPL.multileg_orders_log +1", "VALMO_FUTTRADE_REPL.orders_log +1",
          "VALMO_PART_REPL.part ~1"}},
        {"FutDelOrder",
         {"VALMO_FUTAGGR20_REPL.orders_aggr -1", "VALMO_FUTAGGR50_REPL.orders_aggr -1",
          "VALMO_FUTAGGR5_REPL.orders_aggr -1", "VALMO_FUTCOMMON_REPL.common ~1",
          "VALMO_FUTORDERBOOK_REPL.info ~1", "VALMO_FUTORDERBOOK_REPL.orders -1",
          "VALMO_FUTTRADE_REPL.orders_log +1", "VALMO_MM_REPL.fut_MM_info ~1",
          "VALMO_PART_REPL.part ~1"}},
        {"OptDelOrder",
         {"VALMO_OPTAGGR20_REPL.orders_aggr -1", "VALMO_OPTAGGR50_REPL.orders_aggr -1",
          "VALMO_OPTAGGR5_REPL.orders_aggr -1", "VALMO_OPTCOMMON_REPL.common ~1",
          "VALMO_OPTORDERBOOK_REPL.info ~1", "VALMO_OPTORDERBOOK_REPL.orders -1",
          "VALMO_OPTTRADE_REPL.orders_log +1", "VALMO_PART_REPL.part ~1"}},
        {"FutDelUserOrders",
         {"VALMO_FUTAGGR20_REPL.orders_aggr -1", "VALMO_FUTAGGR50_REPL.orders_aggr -1",
          "VALMO_FUTAGGR5_REPL.orders_aggr -1", "VALMO_FUTCOMMON_REPL.common ~1",
          "VALMO_FUTORDERBOOK_REPL.info ~1", "VALMO_FUTORDERBOOK_REPL.orders -1",
          "VALMO_FUTTRADE_REPL.multileg_orders_log +1", "VALMO_FUTTRADE_REPL.orders_log +1",
          "VALMO_PART_REPL.part ~1"}},
        {"OptChangeExpiration", {"VALMO_OPTINFO_REPL.opt_exp_orders +1"}},
        {"FutChangeClientMoney", {"VALMO_PART_REPL.part ~1"}},
        {"FutChangeClientVcb", {"VALMO_INFO_REPL.client_params ~1"}},
        {"FutChangeBFMoney", {"VALMO_PART_REPL.part ~1"}},
        {"FutChangeBrokerVCB", {"VALMO_INFO_REPL.broker_params ~1"}},
        {"FutChangeMoney", {"VALMO_PART_REPL.part ~1"}},
        {"FutExchangeBFMoney", {"VALMO_PART_REPL.part ~2"}},
        {"FutReturnMoney", {"VALMO_FUTINFO_REPL.money_transfers +2"}},
        {"OptRecalcCS", {"VALMO_MM_REPL.opt_MM_info ~1"}},
        {"FutChangeClientProhibit", {"VALMO_FUTINFO_REPL.prohibition +1"}},
        {"OptChangeClientProhibit", {"VALMO_FUTINFO_REPL.prohibition +1"}},
        {"FutChangeBFTradeModeProhibition", {"VALMO_FUTINFO_REPL.diler ~1"}},
        {"FutChangeRFOperatorInput", {"VALMO_FUTINFO_REPL.RF ~1"}},
        {"FutChangeBFOperatorInput", {"VALMO_FUTINFO_REPL.diler ~1"}},
        {"OptChangeExpRules", {"VALMO_OPTINFO_REPL.opt_exprule ~1"}},
    };
    // The third reply field where the reply has one.
    const std::map<std::string, int64_t> numbers = {
        {"FutAddOrder", 1},      {"OptAddOrder", 2},        {"FutAddMultiLegOrder", 3},
        {"FutDelOrder", 2},      {"OptDelOrder", 1},        {"FutDelUserOrders", 1},
        {"OptDelUserOrders", 0}, {"OptChangeExpiration", 1}};
    for (const TxCase& c : ValidTransactions(m_codes)) {
        SCOPED_TRACE(c.name);
        const TableRows before = Rows();
        const TxReply r = Send(c);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.type, c.reply);
        EXPECT_EQ(r.Code(), 0) << r.Text() << "\n" << m_lines.back();
        const auto want = changes.find(c.name);
        EXPECT_EQ(Changes(before, Rows()),
                  want == changes.end() ? std::vector<std::string>{} : want->second);
        if (numbers.count(c.name)) {
            EXPECT_EQ(r.fields.Int(3), numbers.at(c.name));
        }
        if (c.name == "FutGetUserProp") {
            EXPECT_EQ(r.fields.Text(3), "FZ00000");
            EXPECT_EQ(r.fields.Int(5), 3);
            EXPECT_EQ(r.fields.Text(6), "ZVXDEMO");
        }
        if (c.name == "FutGetLastVersion") {
            EXPECT_EQ(r.Text(), "ftp://updates.example/zv");
        }
        ASSERT_FALSE(m_lines.empty());
        EXPECT_EQ(m_lines.back().rfind("tx N1 " + std::to_string(c.type) + " " + c.name + " ", 0),
                  0u)
            << m_lines.back();
    }
    // The rows as the transactions left them.
    const auto log = Find("VALMO_FUTTRADE_REPL.orders_log", {{"id_ord", "1"}});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("action"), "1");
    EXPECT_EQ(log[0].at("login_from"), "N1");
    EXPECT_EQ(log[0].at("client_code"), "FZ00001");
    EXPECT_EQ(log[0].at("amount_rest"), "2");
    EXPECT_EQ(log[1].at("action"), "0");
    EXPECT_EQ(log[1].at("amount"), "2");
    EXPECT_EQ(log[1].at("amount_rest"), "0");
    EXPECT_EQ(Find("VALMO_FUTORDERBOOK_REPL.info", {}).at(0).at("logRev"),
              std::to_string(m_data.server->Table("VALMO_FUTTRADE_REPL", "orders_log")->Head()));
    const auto client = Find("VALMO_PART_REPL.part", {{"client_code", "FZ00001"}}).at(0);
    EXPECT_EQ(client.at("money_amount"), "2000000.00");
    EXPECT_EQ(client.at("money_free"), "2000000.00");
    EXPECT_EQ(client.at("limits_set"), "1");
    const auto firm = Find("VALMO_PART_REPL.part", {{"client_code", "FZ00"}}).at(0);
    EXPECT_EQ(firm.at("money_amount"), "6998999.50");
    EXPECT_EQ(firm.at("limit_spot_buy"), "400000.00");
    EXPECT_EQ(firm.at("is_auto_update_spot_limit"), "1");
    EXPECT_EQ(Find("VALMO_PART_REPL.part", {{"client_code", "FZ01"}}).at(0).at("money_amount"),
              "3001000.50");
    EXPECT_EQ(Find("VALMO_FUTINFO_REPL.diler", {{"client_code", "FZ00000"}}).at(0).at("signs"),
              "1");
    EXPECT_EQ(Find("VALMO_FUTINFO_REPL.diler", {{"client_code", "FZ01000"}}).at(0).at("signs"),
              "8");
    EXPECT_EQ(Find("VALMO_FUTINFO_REPL.RF", {}).at(0).at("rf_input"), "1");
    const auto transfers = Find("VALMO_FUTINFO_REPL.money_transfers",
                                {{"state", "0"}, {"type", "0"}, {"sess_id", "7001"}});
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].at("amount") + " " + transfers[1].at("amount"), "100.25 200.25");
    EXPECT_EQ(Find("VALMO_FUTINFO_REPL.prohibition", {{"client_code", "FZ00"},
                                                      {"code_vcb", ""},
                                                      {"isin_id", "0"},
                                                      {"group_mask", "2147483648"},
                                                      {"type", "26"},
                                                      {"is_legacy", "1"}})
                  .size(),
              1u);
}

// One refusal: the valid case of `name` with fields replaced, and its code.
struct Refusal {
    std::string name;
    std::map<size_t, std::string> fields;
    int64_t code;
};

TEST_F(ServiceTest, ARefusalAnswersItsCodeAndChangesNothing) {
    Start();
    if (HasFatalFailure()) return;
    // IDX near: price 125000, step 10, limits 112500 .. 137500.
    const std::vector<Refusal> refusals = {
        {"FutChangeClientMoney", {{1, "BT00"}}, 2},
        {"FutChangeClientMoney", {{3, "999"}}, 34},
        {"FutChangeClientMoney", {{4, "1.2.3"}}, 35},
        {"FutChangeClientMoney", {{4, "-"}}, 35},
        {"FutChangeClientMoney", {{4, "."}}, 35},
        {"FutChangeClientMoney", {{4, "12a"}}, 35},
        {"FutChangeClientMoney", {{4, "-5"}}, 35},
        {"FutChangeClientMoney", {{4, "1.234"}}, 35},
        {"FutChangeClientMoney", {{3, "002"}, {4, "12345678901234567"}}, 0},
        {"FutChangeClientMoney", {{6, "1234567890123"}}, 35},  // d16.5 holds 11 digits
        {"FutChangeClientMoney", {{2, "7"}}, 35},
        {"FutChangeClientMoney", {{8, "2"}}, 35},
        {"FutChangeBFMoney", {{4, "99"}}, 2},
        {"FutAddOrder", {{2, "7000"}}, 3},
        {"FutAddOrder", {{4, "999"}}, 34},
        {"FutAddOrder", {{3, "NOSUCH"}}, 35},
        {"FutAddOrder", {{5, "4"}}, 35},
        {"FutAddOrder", {{6, "0"}}, 35},
        {"FutAddOrder", {{7, "0"}}, 35},
        {"FutAddOrder", {{8, "125005"}}, 35},
        {"FutAddOrder", {{8, "125000.1"}}, 35},
        {"FutAddOrder", {{8, ""}}, 35},
        {"FutAddOrder", {{9, "a\tb"}}, 35},
        {"FutAddOrder", {{13, "20200101"}}, 35},
        {"FutAddOrder", {{13, "2026"}}, 35},
        {"FutAddOrder", {{15, "2"}}, 35},
        {"FutAddOrder", {{8, "137510"}}, 32},
        {"FutAddOrder", {{8, "112490"}}, 32},
        {"FutAddOrder", {{7, "100"}}, 680},
        {"FutAddOrder", {{10, "ZZ99"}}, 40},
        {"FutDelOrder", {{3, "999"}}, 14},
        {"OptAddOrder", {{2, "7001"}}, 3},
        {"FutChangeBFTradeModeProhibition", {{5, "2"}}, 35},
        {"FutChangeBFTradeModeProhibition", {{3, "2"}}, 35},
        {"FutReturnMoney", {{4, "300.51"}}, 35},
        {"FutReturnMoney", {{11, "FZ00001|100.25\r\nFZ01001|200.25\r\n"}, {4, "300.50"}}, 35},
        {"FutReturnMoney", {{11, "FZ00001|0\r\n"}, {4, "0"}}, 35},
        {"FutReturnMoney", {{11, "FZ00001|1.005\r\n"}, {4, "1.005"}}, 35},
        {"FutReturnMoney", {{11, "FZ00001|1.00"}, {4, "1.00"}}, 35},
        {"FutReturnMoney", {{11, ""}, {4, "0"}}, 35},
        {"FutReturnMoney", {{3, "5"}}, 35},
        {"FutExchangeBFMoney", {{6, "99999999"}}, 10},
        {"FutExchangeBFMoney", {{5, "00"}}, 35},
        {"FutChangeClientVcb", {{5, "NOPE"}}, 35},
        {"FutChangeClientVcb", {{7, "1.5"}}, 35},
        {"FutChangeClientProhibit", {{7, "32"}}, 35},
        {"FutChangeClientProhibit", {{6, "NOSUCH"}}, 35},
        {"OptChangeExpRules", {{3, "7"}}, 35},
        {"OptChangeExpRules", {{4, "OIL"}}, 35},
        {"OptChangeExpiration", {{6, "NOSUCH"}}, 35},
        {"OptChangeExpiration", {{3, "11"}}, 14},
        {"FutChangeRFOperatorInput", {{1, "BT"}}, 2},
        {"FutTestFirstConnect", {{5, "x"}}, 35},
        {"FutTestFirstConnect", {{2, "7000"}}, 3},
        {"FutGetUserProp", {{2, "0"}}, 3},
        {"OptRecalcCS", {{2, "1"}}, 35},
    };
    for (const Refusal& x : refusals) {
        const TxCase c = Case(x.name, x.fields);
        SCOPED_TRACE(x.name + " " + ::testing::PrintToString(x.fields));
        const TableRows before = Rows();
        const TxReply r = Send(c);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.type, c.reply);
        EXPECT_EQ(r.Code(), x.code) << m_lines.back();
        if (x.code != 0) {
            EXPECT_EQ(Changes(before, Rows()), std::vector<std::string>{});
            // The order entry words a refusal by its code; every other
            // caller shows the text.
            EXPECT_EQ(r.Text().empty(), x.name == "FutAddOrder" || x.name == "OptAddOrder");
        }
    }
    // An option order outside the premium limits passes when it asks for no check.
    EXPECT_EQ(Send(Case("OptAddOrder", {{8, "999990"}, {13, "0"}})).Code(), 0);
    EXPECT_EQ(Send(Case("OptAddOrder", {{8, "999990"}, {13, "1"}})).Code(), 32);
    // An off-system order to a firm of the exchange; an order past the
    // client's money when it skips the client limit.
    EXPECT_EQ(Send(Case("FutAddOrder", {{10, "FZ01"}})).Code(), 0);
    EXPECT_EQ(Send(Case("FutAddOrder", {{7, "100"}, {15, "1"}})).Code(), 0);
    const auto off = Find("VALMO_FUTORDERBOOK_REPL.orders", {{"broker_to_vqn", "FZ01"}});
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].at("status"), "4");
    EXPECT_EQ(off[0].at("broker_to"), "FZ01000");
    EXPECT_EQ(off[0].at("broker_from_vqn"), "FZ00");
}

TEST_F(ServiceTest, ProhibitionsStopOrdersOfTheirClientsAndContracts) {
    Start();
    if (HasFatalFailure()) return;
    // The client's prohibition on the future's contract, then the firm's on everything.
    EXPECT_EQ(Send(Case("FutChangeClientProhibit")).Code(), 0);
    EXPECT_EQ(Send(Case("FutAddOrder")).Code(), 25);
    EXPECT_EQ(Send(Case("FutAddOrder", {{4, "002"}})).Code(), 0);
    EXPECT_EQ(Send(Case("OptAddOrder")).Code(), 0);  // another group
    EXPECT_EQ(Send(Case("FutChangeClientProhibit", {{4, "%%%"}, {5, "%"}})).Code(), 0);
    EXPECT_EQ(Send(Case("FutAddOrder", {{4, "000"}})).Code(), 16);
    EXPECT_EQ(Send(Case("FutAddOrder", {{4, "002"}})).Code(), 19);
    // Flags that leave orders free, and the prohibitions deleted.
    EXPECT_EQ(Send(Case("FutChangeClientProhibit", {{4, "%%%"}, {5, "%"}, {7, "25"}})).Code(), 0);
    EXPECT_EQ(Send(Case("FutAddOrder", {{4, "002"}})).Code(), 0);
    EXPECT_EQ(Send(Case("FutChangeClientProhibit", {{3, "11"}, {7, "0"}, {8, "0"}})).Code(), 0);
    EXPECT_EQ(Send(Case("FutAddOrder")).Code(), 0);
    EXPECT_EQ(Send(Case("FutChangeClientProhibit", {{3, "11"}, {7, "0"}, {8, "0"}})).Code(), 35);
}

TEST_F(ServiceTest, OrdersRestUntilDeletedByTheirFirmAndFilters) {
    Start();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Send(Case("FutAddOrder")).fields.Int(3), 1);
    ASSERT_EQ(Send(Case("FutAddOrder", {{7, "3"}})).fields.Int(3), 2);
    // A sell above the buys: it rests beside them.
    ASSERT_EQ(Send(Case("FutAddOrder", {{4, "002"}, {6, "2"}, {8, "125100"}})).fields.Int(3), 3);
    ASSERT_EQ(Send(Case("FutAddOrder", {{1, "FZ01"}})).fields.Int(3), 4);
    EXPECT_EQ(m_model->Floor().OwnResting(), 4u);
    // Another firm's order, an order of the other market, one deleted already.
    EXPECT_EQ(Send(Case("FutDelOrder", {{3, "4"}})).Code(), 8);
    EXPECT_EQ(Send(Case("OptDelOrder", {{3, "1"}})).Code(), 14);
    EXPECT_EQ(Send(Case("FutDelOrder", {{3, "2"}})).fields.Int(3), 3);
    EXPECT_EQ(Send(Case("FutDelOrder", {{3, "2"}})).Code(), 14);
    // Another login's own orders only, then the buys of the firm's codes.
    EXPECT_EQ(Send(Case("FutDelUserOrders", {{8, "1"}}), "N2.term").fields.Int(3), 0);
    const TableRows before = Rows();
    const TxReply buys = Send(Case("FutDelUserOrders", {{3, "1"}}));
    EXPECT_EQ(buys.Code(), 0);
    EXPECT_EQ(buys.fields.Int(3), 1);
    // Its price level keeps the other buy: the level's volume changes.
    EXPECT_EQ(Changes(before, Rows()),
              (std::vector<std::string>{
                  "VALMO_FUTAGGR20_REPL.orders_aggr ~1", "VALMO_FUTAGGR50_REPL.orders_aggr ~1",
                  "VALMO_FUTAGGR5_REPL.orders_aggr ~1", "VALMO_FUTCOMMON_REPL.common ~1",
                  "VALMO_FUTORDERBOOK_REPL.info ~1", "VALMO_FUTORDERBOOK_REPL.orders -1",
                  "VALMO_FUTTRADE_REPL.orders_log +1", "VALMO_MM_REPL.fut_MM_info ~1",
                  "VALMO_PART_REPL.part ~1"}));
    EXPECT_EQ(Send(Case("FutDelUserOrders", {{5, "002"}})).fields.Int(3), 1);
    EXPECT_EQ(m_model->Floor().OwnResting(), 1u);
    EXPECT_EQ(Find("VALMO_FUTORDERBOOK_REPL.orders", {}).size(), 1u);
}

TEST_F(ServiceTest, AClientLoginActsForItsClientOnly) {
    Start("FZ00001");
    if (HasFatalFailure()) return;
    const TxReply user = Send(Case("FutGetUserProp"));
    EXPECT_EQ(user.fields.Text(3), "FZ00001");
    EXPECT_EQ(user.fields.Text(4), "Client One");
    EXPECT_EQ(Send(Case("FutAddOrder")).Code(), 0);
    EXPECT_EQ(Send(Case("FutAddOrder", {{4, "002"}})).Code(), 7);
    EXPECT_EQ(Send(Case("FutAddOrder", {{1, "FZ01"}})).Code(), 2);
    EXPECT_EQ(Send(Case("FutChangeClientMoney")).Code(), 6);
    EXPECT_EQ(Send(Case("FutChangeBFTradeModeProhibition")).Code(), 6);
    EXPECT_EQ(Send(Case("FutChangeRFOperatorInput")).Code(), 6);
    EXPECT_EQ(Send(Case("FutTestFirstConnect")).Code(), 0);
    EXPECT_EQ(Send(Case("FutDelOrder")).Code(), 0);
}

// A fixed trading code is answered as it stands, for a firm's login and a
// client's alike. A terminal whose user has no firm names "****": the
// session's own transactions pass, nothing else does.
TEST_F(ServiceTest, TheUsersPropertiesForAFixedCodeAndForNoFirm) {
    for (const char* login : {"", "FZ00001"}) {
        Start(login, "FZ0000");
        if (HasFatalFailure()) return;
        const TxReply user = Send(Case("FutGetUserProp"));
        EXPECT_EQ(user.Code(), 0) << login;
        EXPECT_EQ(user.fields.Text(3), "FZ0000") << login;
    }
    Start();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Send(Case("FutTestFirstConnect", {{1, "****"}})).Code(), 0);
    EXPECT_EQ(Send(Case("FutGetLastVersion", {{1, "****"}})).Code(), 0);
    const TxReply user = Send(Case("FutGetUserProp", {{1, "****"}}));
    EXPECT_EQ(user.Code(), 0);
    EXPECT_EQ(user.fields.Text(3), "****000");
    EXPECT_EQ(Send(Case("FutAddOrder", {{1, "****"}})).Code(), 2);
    EXPECT_EQ(Send(Case("FutGetUserProp", {{1, "FZ*0"}})).Code(), 2);
}

TEST_F(ServiceTest, ABodyItCannotReadGetsASystemErrorAndChangesNothing) {
    Start();
    if (HasFatalFailure()) return;
    const TableRows before = Rows();
    struct Case {
        uint32_t type;
        const char* format;
        std::vector<std::string> fields;
        int64_t code;
    };
    const Case cases[] = {
        {1999, "c4i4", {"FZ00", "7001"}, 16},
        {1050, "u1u1u1", {"1", "2", "3"}, 0x1003},
        {1050, "c4i4u1", {"FZ00", "7001", "0"}, 0x1003},  // a byte after the last field
        {1050, "c5i4", {"FZ000", "7001"}, 0x1003},        // a text past its maximum
        {1053, "c4i4i4i4i4", {"FZ00", "7001", "0", "1", "5"}, 0x1003},  // cut short
        {1050, "", {}, 0x1003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CZvComposeBuffer body;
        std::string why;
        ASSERT_TRUE(exchsim::ComposeBody(c.format, c.fields, &body, &why)) << why;
        const TxReply r = SendBody(c.type, body.data, body.length);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.type, exchsim::kSystemErrorReply);
        EXPECT_EQ(r.Code(), c.code);
        if (c.code == 16) {
            EXPECT_EQ(r.Text(), "Unknown transaction type 1999");
        }
        EXPECT_FALSE(r.Text().empty());
    }
    EXPECT_EQ(Changes(before, Rows()), std::vector<std::string>{});
    // A request posted, not sent, cannot be answered: only its line.
    const size_t replies = m_link.sent.size();
    const TxCase c = this->Case("FutGetUserProp");
    CZvComposeBuffer body;
    std::string why;
    ASSERT_TRUE(exchsim::ComposeBody(c.format.c_str(), c.fields, &body, &why));
    EXPECT_EQ(SendBody(c.type, body.data, body.length, "N1.term", false).type, 0u);
    EXPECT_EQ(m_link.sent.size(), replies);
    EXPECT_NE(m_lines.back().find("not answered"), std::string::npos);
    // A sender without a node is no login.
    EXPECT_EQ(Send("FutGetUserProp", c.fields, "term").Code(), 1);
    // And the service serves on.
    EXPECT_EQ(Send(c).Code(), 0);
}

TEST_F(ServiceTest, WithdrawalOrdersAreAcceptedThenDoneAndCancelTakesTheUnrealized) {
    Start();
    if (HasFatalFailure()) return;
    // "client:state " of each order, in the order of their numbers.
    const auto states = [this] {
        std::map<int, std::string> by_id;
        for (const auto& r : Find("VALMO_FUTINFO_REPL.money_transfers", {}))
            by_id[std::stoi(r.at("id"))] = r.at("client_code") + ":" + r.at("state") + " ";
        std::string out;
        for (const auto& [id, text] : by_id) out += text;
        return out;
    };
    std::string error;
    m_clock.ms = 1000;
    ASSERT_EQ(Send(Case("FutReturnMoney")).Code(), 0);
    EXPECT_EQ(states(), "FZ00001:0 FZ00002:0 ");
    m_clock.ms = 2999;
    ASSERT_TRUE(m_model->Tick(m_clock, &error)) << error;
    EXPECT_EQ(states(), "FZ00001:0 FZ00002:0 ");
    m_clock.ms = 3000;
    ASSERT_TRUE(m_model->Tick(m_clock, &error)) << error;
    EXPECT_EQ(states(), "FZ00001:5 FZ00002:5 ");
    EXPECT_NE(Find("VALMO_FUTINFO_REPL.money_transfers", {}).at(0).at("moment_accepted"), "null");
    // A second list, cancelled before the clearing centre accepts it.
    m_clock.ms = 4000;
    ASSERT_EQ(Send(Case("FutReturnMoney", {{11, "FZ00002|5\r\n"}, {4, "5.00"}})).Code(), 0);
    m_clock.ms = 5000;
    ASSERT_TRUE(m_model->Tick(m_clock, &error)) << error;
    EXPECT_EQ(states(), "FZ00001:4 FZ00002:4 FZ00002:0 ");
    ASSERT_EQ(Send(Case("FutReturnMoney", {{3, "4"}})).Code(), 0);
    EXPECT_EQ(states(), "FZ00001:4 FZ00002:4 FZ00002:1 ");
    m_clock.ms = 60000;
    ASSERT_TRUE(m_model->Tick(m_clock, &error)) << error;
    EXPECT_EQ(states(), "FZ00001:4 FZ00002:4 FZ00002:1 ");
}

}  // namespace
}  // namespace exchsimtest
