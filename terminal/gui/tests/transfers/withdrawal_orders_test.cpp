// What the withdrawal orders dialog works out without its widgets: the sum
// edit's filter, the list's order and its exact total against python3's
// decimal sum, the order text's cut at 7999 characters, and the clients a
// settlement account admits over a reference-data store handed rows.
#include "transfers/withdrawal_orders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/stores/fut_info_store.h"
#include "selections/selections_fixture.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

using transfers::FilterSumText;
using transfers::ParseSum;
using transfers::SumText;
using transfers::WithdrawalOrders;

ZvBCDII Sum(const std::string& text) {
    ZvBCDII sum{};
    EXPECT_TRUE(ParseSum(text, &sum)) << text;
    return sum;
}

TEST(SumEdit, FiltersAndCutsAsTyped) {
    struct Case {
        const char* typed;
        const char* shown;
        bool bad;
    };
    const Case cases[] = {
        {"12.345", "12.34", false},
        {"123456789012345", "12345678901234", false},  // 15 digits, no point
        {"12345678901234.99", "12345678901234.99", false},
        {"1a2,5", "125", true},
        {"-7.5", "7.5", true},
        {"1.2.3", "1.23", true},
        {".5", ".5", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        bool bad = false;
        EXPECT_EQ(FilterSumText(c.typed, &bad), c.shown) << c.typed;
        EXPECT_EQ(bad, c.bad) << c.typed;
    }
}

TEST(SumEdit, ReadsExactSumsAboveZeroOnly) {
    struct Case {
        const char* text;
        const char* sum;  // null: refused
    };
    const Case cases[] = {
        {"100", "100.00"},      {"50.5", "50.50"},      {".5", "0.50"},
        {"12.", "12.00"},       {"0.01", "0.01"},       {"12345678901234.99", "12345678901234.99"},
        {"0", nullptr},         {"0.00", nullptr},      {"", nullptr},
        {".", nullptr},         {"1.234", nullptr},     {"1x", nullptr},
    };
    for (const Case& c : cases) {
        ZvBCDII sum{};
        const bool ok = ParseSum(c.text, &sum);
        EXPECT_EQ(ok, c.sum != nullptr) << c.text;
        if (ok && c.sum) {
            EXPECT_EQ(SumText(sum), c.sum) << c.text;
        }
    }
}

TEST(WithdrawalList, KeepsCodeOrderNewBeforeEqualAndTotals) {
    WithdrawalOrders orders;
    EXPECT_EQ(orders.Add("FZ00002", Sum("1")), 0u);
    EXPECT_EQ(orders.Add("FZ00001", Sum("3")), 0u);
    EXPECT_EQ(orders.Add("FZ00002", Sum("2.5")), 1u);  // before the equal code
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders.at(0).code, "FZ00001");
    EXPECT_EQ(orders.at(1).amount, "2.50");
    EXPECT_EQ(orders.at(2).amount, "1.00");
    EXPECT_EQ(orders.Total(), "6.50");
    EXPECT_EQ(orders.Firm(), "FZ00");
    EXPECT_TRUE(orders.Delete(1));
    EXPECT_FALSE(orders.Delete(5));
    EXPECT_EQ(orders.Total(), "4.00");
    orders.DropFront(1);
    EXPECT_EQ(orders.at(0).code, "FZ00002");
    orders.DropFront(10);
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(orders.Firm(), "");
}

// 1,000 random sums typed as text: the list's total is python3's exact
// decimal sum, where doubles lose cents.
TEST(WithdrawalList, TotalOfRandomSumsIsTheDecimalSum) {
    std::mt19937_64 random(142);
    std::uniform_int_distribution<int> digits(1, 14);
    std::uniform_int_distribution<int> digit(0, 9);
    WithdrawalOrders orders;
    std::string typed;
    for (int i = 0; i < 1000; ++i) {
        std::string text(1, static_cast<char>('1' + digit(random) % 9));
        for (int n = digits(random); n > 1; --n) text += static_cast<char>('0' + digit(random));
        text += "." + std::to_string(digit(random)) + std::to_string(digit(random));
        orders.Add("FZ0000" + std::to_string(i % 10), Sum(text));
        typed += text + "\n";
    }
    zvtest::ScratchDir dir;
    zvtest::WriteFile(dir.Path("sums.txt"), typed);
    std::string python;
    ASSERT_EQ(zvtest::RunProgram(
                  {ZV_PYTHON3, "-c",
                   "import sys, decimal\n"
                   "decimal.getcontext().prec = 60\n"
                   "print(sum(decimal.Decimal(l) for l in open(sys.argv[1]) if l.strip()))",
                   dir.Path("sums.txt")},
                  &python),
              0)
        << python;
    while (!python.empty() && (python.back() == '\n' || python.back() == '\r')) python.pop_back();
    EXPECT_EQ(orders.Total(), python);
    // Each line of the list is its sum as typed, in code order.
    for (size_t i = 1; i < orders.size(); ++i) EXPECT_LE(orders.at(i - 1).code, orders.at(i).code);
}

// The order text takes the lines that fit 7999 characters; the total is
// theirs, exactly.
TEST(WithdrawalList, OrderTextStopsBeforeTheLineThatDoesNotFit) {
    WithdrawalOrders orders;
    // "FZ00001|12345678901.01\r\n" is 24 characters: 333 lines make 7992.
    for (int i = 0; i < 340; ++i) orders.Add("FZ00001", Sum("12345678901.01"));
    const ext::WithdrawalList list = transfers::OrderText(orders.rows());
    EXPECT_EQ(list.rows, 333u);
    EXPECT_EQ(list.text.size(), 7992u);
    EXPECT_EQ(list.text.substr(0, 24), "FZ00001|12345678901.01\r\n");
    EXPECT_EQ(list.total, "4111111074036.33");
    // The seven left are what stays in the list after a successful apply.
    orders.DropFront(list.rows);
    EXPECT_EQ(orders.size(), 7u);
    EXPECT_EQ(orders.Total(), "86419752307.07");
    const ext::WithdrawalList rest = transfers::OrderText(orders.rows());
    EXPECT_EQ(rest.rows, 7u);
}

TEST(AccountWidths, NamesTheFirstFieldLongerThanItsMessageField) {
    transfers::AccountTexts a;
    a.tn_account = std::string(20, '1');
    a.corr_account = std::string(20, '2');
    a.vatin = std::string(12, '3');
    EXPECT_EQ(transfers::CheckAccountWidths(a).label, 0u);
    a.vatin += "3";
    EXPECT_EQ(transfers::CheckAccountWidths(a).label, 846u);
    EXPECT_EQ(transfers::CheckAccountWidths(a).chars, 12u);
    a.corr_account += "2";
    EXPECT_EQ(transfers::CheckAccountWidths(a).label, 843u);
    a.tn_account += "1";
    EXPECT_EQ(transfers::CheckAccountWidths(a).label, 842u);
    // Cyrillic letters are one character each on the wire.
    transfers::AccountTexts cyrillic;
    cyrillic.vatin = "ИННИННИННИНН";
    EXPECT_EQ(transfers::CheckAccountWidths(cyrillic).label, 0u);
}

namespace t = futinfo::t;

class ClientEntriesTest : public selectionstest::ClientStoreTest {
  protected:
    void PutAccount(const std::string& code, const std::string& tn, int multicode) {
        exttest::RowMaker<t::trf_accounts> row(CreateFutInfoScheme);
        ++m_next_id;
        row.Repl(m_next_id, m_next_id);
        row.Set(t::trf_accounts::client_code, code).Set(t::trf_accounts::tn_account, tn);
        row.Set(t::trf_accounts::is_multicode, multicode);
        storetest::Feed(m_store, row);
    }
    void PutMap(const std::string& code, const std::string& tn) {
        exttest::RowMaker<t::trf_accounts_map> row(CreateFutInfoScheme);
        ++m_next_id;
        row.Repl(m_next_id, m_next_id);
        row.Set(t::trf_accounts_map::client_code, code).Set(t::trf_accounts_map::tn_account, tn);
        storetest::Feed(m_store, row);
    }
    void PutFirm(const std::string& code, int32_t status) {
        exttest::RowMaker<t::diler> row(CreateFutInfoScheme);
        ++m_next_id;
        row.Repl(m_next_id, m_next_id);
        row.Set(t::diler::client_code, code).Set(t::diler::status, status);
        storetest::Feed(m_store, row);
    }
    std::vector<std::string> Codes(int account, const std::string& firm = {}) {
        std::vector<std::string> codes;
        for (const std::string& e : transfers::ClientEntries(*m_store, account, firm))
            codes.push_back(e.substr(0, e.find(' ')));
        return codes;
    }
};

TEST_F(ClientEntriesTest, EachKindOfAccountAdmitsItsClients) {
    PutClient("FZ00000", "own");
    PutClient("FZ00001", "one");
    PutClient("FZ00002", "two", 0x2);  // status bit 0x2 of its own
    PutClient("FZ01001", "three");
    PutClient("FZ02001", "four");      // its firm's diler row has bit 0x2
    PutClient("FZ03001", "five");      // its firm has no diler row
    PutClient("GA00001", "other");
    PutFirm("FZ00000", 0);
    PutFirm("FZ01000", 0x1);
    PutFirm("FZ02000", 0x2);
    PutAccount("FZ01001", "40702810900000000001", 0);  // 0: one code
    PutAccount("FZ01000", "40702810900000000002", 0);  // 1: a firm's account
    PutAccount("FZ00000", "40702810900000000003", 0);  // 2: "00000"
    PutAccount("FZ00001", "40702810900000000004", 1);  // 3: several codes
    PutMap("FZ00001", "40702810900000000004");
    PutMap("FZ03001", "40702810900000000004");
    PutMap("FZ09009", "40702810900000000004");          // no such client
    PutMap("FZ01001", "40702810900000000001");

    const size_t before = m_store->FirmMap().size();
    using V = std::vector<std::string>;
    EXPECT_EQ(Codes(0), V({"FZ01001"}));
    EXPECT_EQ(Codes(1), V({"FZ01001"}));
    EXPECT_EQ(Codes(2), V({"FZ00000", "FZ00001", "FZ01001", "FZ03001"}));
    EXPECT_EQ(Codes(3), V({"FZ00001", "FZ03001"}));
    // Once the list has orders, only its firm.
    EXPECT_EQ(Codes(2, "FZ00"), V({"FZ00000", "FZ00001"}));
    EXPECT_EQ(Codes(3, "FZ03"), V({"FZ03001"}));
    EXPECT_EQ(Codes(4), V());
    // The look-up of a firm without a row added none to the store.
    EXPECT_EQ(m_store->FirmMap().size(), before);
    const auto entries = transfers::ClientEntries(*m_store, 0, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "FZ01001 three");
    EXPECT_EQ(transfers::AccountEntries(*m_store).at(2), "[FZ00000] 40702810900000000003");
    EXPECT_EQ(transfers::FindAccount(*m_store, 99), -1);
}

}  // namespace
