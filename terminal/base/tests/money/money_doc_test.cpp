// The money document handed rows made by the record library, without a
// connection: the firm totals and the grand total through insertions,
// replacements and removals, clear-deleted and life-number changes; 50,000
// random rows checked against sums a python3 decimal script makes from the
// surviving rows; the cells of the money view; the refresh posts on the
// real timer queue.
#include "base/money/money_doc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../../gui/tests/tradeapp/recording_poster.h"
#include "ext/streams/window_streams.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "zvsys/print.h"

namespace moneytest {
namespace {

using money::part;
using Maker = exttest::RowMaker<part>;

// The decimal of a field as the library prints it ("%B").
std::string Text(const money::row& r, ext::decimal_field f) {
    // Comparing the printed decimal checks the stored digits exactly, with no tolerance as a
    // double would need. The size passed along bounds the output to the buffer.
    char buffer[100];
    ZvSysSNPrintf(buffer, sizeof buffer, "%B", r.data() + f.offset);
    return buffer;
}

// Everything starts at zero, so a test sets just the amounts it is about and the rest add nothing
// to the totals.
struct Values {
    double money_amount = 0, money_free = 0, money_blocked = 0, vm_reserve = 0;
    double pledge_amount = 0, pledge_free = 0, pledge_blocked = 0, vm_intercl = 0;
    double balance_money = 0, money_pledge_amount = 0, fee = 0;
};

class MoneyDocTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        // The status is looked up in m_status at the moment of the call, so a test can change the
        // map after SetUp. A code that isn't listed has status 0.
        m_settings.firm_status = [this](const std::string& code) {
            const auto found = m_status.find(code);
            return found != m_status.end() ? found->second : 0;
        };
        Make();
    }
    void TearDown() override {
        m_doc.reset();
        ExtTest::TearDown();
    }
    void Make() {
        // The old document goes first, while the stream it was attached to is still held by
        // m_stream. Tests that change m_settings call Make again to get a document built from the
        // new values.
        m_doc.reset();
        m_doc = std::make_unique<CMoneyDoc>(m_settings);
        // The stream has no connection; rows come in through the Notify calls of the tests.
        m_stream = ext::ref_ptr<CZvPartDataStream>(new CZvPartDataStream(nullptr));
        m_doc->UseStream(m_stream);
    }
    void Send(int64_t id, int64_t rev, const std::string& code, const Values& v, int64_t act = 0) {
        Maker m(CreatePartScheme);
        m.Repl(id, rev, act).Set(part::client_code, code);
        m.Set(part::money_amount, v.money_amount).Set(part::money_free, v.money_free);
        m.Set(part::money_blocked, v.money_blocked).Set(part::vm_reserve, v.vm_reserve);
        m.Set(part::pledge_amount, v.pledge_amount).Set(part::pledge_free, v.pledge_free);
        m.Set(part::pledge_blocked, v.pledge_blocked).Set(part::vm_intercl, v.vm_intercl);
        m.Set(part::balance_money, v.balance_money).Set(part::fee, v.fee);
        m.Set(part::money_pledge_amount, v.money_pledge_amount);
        m.Set(part::money_old, 0).Set(part::pledge_old, 0).Set(part::fee_reserve, 0);
        // Every sent row carries a premium of 7, which the grand total test expects to find there
        // as 7.00.
        m.Set(part::premium, 7);
        m_stream->NotifyRecord(m.data());
    }
    // The deletion carries no client code and no amounts. The document has to find the row by id
    // and take the amounts to subtract from the record it already holds.
    void Delete(int64_t id, int64_t rev) {
        Maker m(CreatePartScheme);
        m.Repl(id, rev, 1);
        m_stream->NotifyRecord(m.data());
    }
    // Looking up with find leaves the map unchanged. An unknown firm gives an empty reference,
    // which the tests can check as false.
    money::row_ref FirmTotal(const std::string& firm) {
        const auto found = m_doc->FirmTotals().find(firm);
        return found != m_doc->FirmTotals().end() ? found->second : money::row_ref();
    }

    CMoneyDocSettings m_settings;
    std::map<std::string, int32_t> m_status;
    std::unique_ptr<CMoneyDoc> m_doc;
    ext::ref_ptr<CZvPartDataStream> m_stream;
};

// The firm is the first four characters of the client code, so FZ00002 is summed under FZ00. The
// test fetches the total once and keeps the reference, which also requires later rows to change
// that same record in place.
TEST_F(MoneyDocTest, FirmTotalFollowsItsClientRowsAndStays) {
    Values a;
    a.money_amount = 100.25, a.fee = 3, a.pledge_free = -7.5;
    Send(1, 1, "FZ00002", a);
    money::row_ref total = FirmTotal("FZ00");
    ASSERT_TRUE(total);
    // The total is marked by a client code of seven equals signs in place of a real one.
    EXPECT_EQ(money::ClientCode(*total), "=======");
    EXPECT_EQ(Text(*total, part::money_amount), "100.25");
    EXPECT_EQ(Text(*total, part::fee), "3.00");
    EXPECT_EQ(ext::ReadField(total->data(), part::limits_set), 1);
    Values b;
    b.money_amount = 0.75, b.pledge_free = 2.5;
    Send(2, 2, "FZ00001", b);
    // 100.25 + 0.75 makes 101.00, and -7.5 + 2.5 makes -5.00: negative amounts are summed as they
    // are in a firm total.
    EXPECT_EQ(Text(*total, part::money_amount), "101.00");
    EXPECT_EQ(Text(*total, part::pledge_free), "-5.00");
    // Filed in code order, found by the code.
    {
        const auto& rows = m_doc->ClientRows()["FZ00"];
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(money::ClientCode(*rows[0]), "FZ00001");
        EXPECT_EQ(money::ClientCode(*rows[1]), "FZ00002");
    }
    // A replacement takes the old values out.
    a.money_amount = 1;
    Send(1, 3, "FZ00002", a);
    // 101.00 less the old 100.25 plus the new 1 leaves 1.75. Adding without subtracting would give
    // 102.00.
    EXPECT_EQ(Text(*total, part::money_amount), "1.75");
    // The index by revision must drop the old entry when a row is replaced, or a later
    // clear-deleted could come upon a record that is no longer held.
    EXPECT_EQ(m_doc->RecordsByRevision().count(1), 0u);
    // A replacement under another code moves the row.
    Send(2, 4, "FZ00003", b);
    // The row that was FZ00001 now sorts after FZ00002, so it is last; the size of 2 shows that no
    // copy stayed under the old code.
    EXPECT_EQ(money::ClientCode(*m_doc->ClientRows()["FZ00"].back()), "FZ00003");
    EXPECT_EQ(m_doc->ClientRows()["FZ00"].size(), 2u);
    EXPECT_EQ(Text(*total, part::money_amount), "1.75");
    // Both deleted: the total stays, all zero.
    Delete(1, 5);
    Delete(2, 6);
    Delete(99, 7);  // not held: nothing
    EXPECT_TRUE(m_doc->ClientRows()["FZ00"].empty());
    // The firm's entry outlives its last client row, and subtracting every amount brings it back
    // to exactly zero.
    ASSERT_TRUE(FirmTotal("FZ00"));
    for (auto f : {part::money_amount, part::pledge_free, part::fee})
        EXPECT_EQ(Text(*FirmTotal("FZ00"), f), "0.00") << f.name;
    EXPECT_TRUE(m_doc->RecordsById().empty());
    // Just client rows were sent. The grand total is built from firm rows, those with the
    // four-character code alone, so none exists here.
    EXPECT_FALSE(m_doc->GrandTotal());
}

// The grand total of one firm row of each firm status.
TEST_F(MoneyDocTest, GrandTotalTakesOnlyNegativeValuesOfFirmsOfStatusOneOrTwo) {
    // With status 1 or 2 a positive amount counts as zero and a negative one in full; the other
    // statuses count both signs.
    struct Case {
        int32_t status;
        double amount;
        const char* summed;
    };
    const Case cases[] = {{0, 100, "100.00"}, {4, 100, "100.00"}, {1, 100, "0.00"},
                          {2, 100, "0.00"},   {1, -100, "-100.00"}, {2, -100, "-100.00"},
                          {3, -0.01, "-0.01"}, {0, -100, "-100.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.amount));
        // The status is asked for under the firm's code followed by 000, so the row FZ01 is judged
        // by the entry FZ01000.
        m_status = {{"FZ01000", c.status}};
        Make();
        Values v;
        v.money_amount = c.amount, v.vm_intercl = 5, v.balance_money = 6, v.fee = 9;
        Send(1, 1, "FZ01", v);
        const money::row_ref total = m_doc->GrandTotal();
        ASSERT_TRUE(total);
        EXPECT_EQ(money::ClientCode(*total), "Summa");
        EXPECT_EQ(Text(*total, part::money_amount), c.summed);
        // The positive 5 and 6 are summed under every status in the table, so the rule for
        // negative values doesn't reach these two fields. The fee of 9 doesn't enter the grand
        // total at all.
        EXPECT_EQ(Text(*total, part::vm_intercl), "5.00");
        EXPECT_EQ(Text(*total, part::balance_money), "6.00");
        EXPECT_EQ(Text(*total, part::fee), "0.00");
        EXPECT_EQ(Text(*total, part::premium), "7.00");
        // Replaced and removed by the same rule: back to zero.
        v.money_amount = -c.amount;
        // Subtraction has to apply the same rule as addition. With status 1 and 100, the first row
        // adds 0, its replacement adds -100, and the deletion takes that out again. Subtracting
        // the raw 100 at the replacement would end at -100.00.
        Send(1, 2, "FZ01", v);
        Delete(1, 3);
        EXPECT_EQ(Text(*total, part::money_amount), "0.00");
        EXPECT_EQ(Text(*total, part::vm_intercl), "0.00");
    }
}

// Rows 1, 2 and 4 belong to clients and row 3 is the firm's own. The limit of 20 includes revision
// 20, so rows 1 and 2 go.
TEST_F(MoneyDocTest, ClearDeletedAndLifeNumberChanges) {
    Values v;
    v.money_amount = 10;
    Send(1, 10, "FZ00001", v);
    Send(2, 20, "FZ00002", v);
    Send(3, 30, "FZ00", v);
    Send(4, 40, "FZ00003", v);
    m_stream->NotifyClearDeleted(1, 40);  // another table: nothing
    EXPECT_EQ(m_doc->RecordsById().size(), 4u);
    m_stream->NotifyClearDeleted(0, 20);  // 20 and below
    EXPECT_EQ(m_doc->RecordsById().size(), 2u);
    EXPECT_EQ(m_doc->RecordsById().count(3), 1u);
    // Only row 4 is left in the firm total. The 10 of the firm row FZ00 is not part of it, or the
    // sum would be 20.00.
    EXPECT_EQ(Text(*FirmTotal("FZ00"), part::money_amount), "10.00");
    m_stream->NotifyLifeNumChanged(2);
    EXPECT_TRUE(m_doc->RecordsById().empty());
    EXPECT_TRUE(m_doc->FirmTotals().empty());
    EXPECT_TRUE(m_doc->FirmRecords().empty());
    EXPECT_FALSE(m_doc->GrandTotal());
    // Revision 1 is accepted although the former life had reached 40, so a new life starts the
    // revisions afresh.
    Send(5, 1, "FZ00004", v);
    EXPECT_EQ(Text(*FirmTotal("FZ00"), part::money_amount), "10.00");
}

// Random rows of five firms; the totals then equal, digit for digit, what
// the script sums from the rows left.
TEST_F(MoneyDocTest, RandomRowsKeepTheTotalsExact) {
    const std::vector<std::string> firms = {"FZ00", "FZ01", "AB12", "QQ77", "ZZ99"};
    m_status = {{"FZ01000", 1}, {"AB12000", 2}, {"QQ77000", 4}, {"ZZ99000", 3}};
    // The fixed seed and the direct use of rng() give the same rows on every run, so a failure can
    // be repeated.
    std::mt19937_64 rng(7);
    const auto money = [&rng] {
        // Amounts are whole copecks from -1,000,000.00 to 1,000,000.00, both ends included;
        // dividing by 100 gives values of at most two decimals.
        return static_cast<double>(static_cast<int64_t>(rng() % 200'000'001) - 100'000'000) / 100.0;
    };
    std::set<int64_t> live;
    int64_t rev = 0;
    for (int i = 0; i < 50'000; ++i) {
        // With 400 ids and 50,000 rounds, most rows replace one already held, which exercises the
        // subtraction of old values far more than plain insertion.
        const int64_t id = static_cast<int64_t>(rng() % 400) + 1;
        // A random number for the deletion is drawn only if the id is live, so a deletion here
        // refers to a held row; about one in five such rounds deletes.
        if (live.count(id) != 0 && rng() % 5 == 0) {
            Delete(id, ++rev);
            live.erase(id);
            continue;
        }
        // Each id keeps its code; a tenth of them are firm rows.
        const std::string& firm = firms[id % firms.size()];
        // Id 7 gives firm AB12 and the code AB12107. The suffix runs from 100 to 196, so it has
        // three digits. Two ids would share a code only if they were 485 apart, which 400 ids
        // can't be.
        const std::string code = id % 10 == 0 ? firm : firm + std::to_string(100 + id % 97);
        Values v;
        // The comma operator evaluates from left to right, so the draws reach the fields in a
        // fixed order.
        v.money_amount = money(), v.money_free = money(), v.money_blocked = money();
        v.vm_reserve = money(), v.pledge_amount = money(), v.pledge_free = money();
        v.pledge_blocked = money(), v.vm_intercl = money(), v.balance_money = money();
        v.money_pledge_amount = money(), v.fee = money();
        Send(id, ++rev, code, v);
        live.insert(id);
    }
    ASSERT_EQ(m_doc->RecordsById().size(), live.size());

    // The names go into the file's header in this order and each row below writes its values in
    // the same order, so the script can match columns to fields.
    const std::vector<ext::decimal_field> fields = {
        part::money_old,     part::money_amount,  part::money_free,     part::money_blocked,
        part::pledge_old,    part::pledge_amount, part::pledge_free,    part::pledge_blocked,
        part::vm_reserve,    part::vm_intercl,    part::fee,            part::fee_reserve,
        part::balance_money, part::money_pledge_amount};
    const std::string rows_path = m_dir.Path("rows.txt");
    {
        // The block closes the file before the script is started; otherwise the last buffered rows
        // could be missing from it.
        std::ofstream out(rows_path);
        out << "statuses";
        for (const auto& [code, status] : m_status) out << " " << code << "=" << status;
        out << "\nfields";
        for (const auto& f : fields) out << " " << f.name;
        out << "\n";
        for (const auto& [id, r] : m_doc->RecordsById()) {
            out << "row " << money::ClientCode(*r);
            for (const auto& f : fields) out << " " << Text(*r, f);
            out << "\n";
        }
        for (const auto& [firm, r] : m_doc->FirmTotals()) {
            out << "firm_total " << firm;
            for (const auto& f : fields) out << " " << Text(*r, f);
            out << "\n";
        }
        // The grand total is dereferenced just below, so the test stops here if no firm row is
        // left.
        ASSERT_TRUE(m_doc->GrandTotal());
        out << "grand_total Summa";
        for (const auto& f : fields) out << " " << Text(*m_doc->GrandTotal(), f);
        out << "\n";
    }
    // The quotes keep paths with spaces whole, and 2>&1 brings the script's error text into the
    // output that a failed check prints.
    const std::string command =
        std::string("python3 '") + ZV_MONEY_SCRIPT + "' '" + rows_path + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p) != nullptr) output += buffer;
    // The output is read to its end before pclose waits for the script and returns its exit
    // status; the other way round the pipe would be closed too early.
    EXPECT_EQ(pclose(p), 0) << output;
    EXPECT_EQ(output, "totals agree\n");
}

TEST_F(MoneyDocTest, ShownRowOfAClientUserOrOfTheFirm) {
    Values v;
    v.money_amount = 1;
    Send(1, 1, "FZ00002", v);
    Send(2, 2, "FZ00004", v);
    // ShownRow is called with the document's lock held, so it must not take this mutex itself:
    // std::mutex can't be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_doc->Lock());
    EXPECT_FALSE(m_doc->ShownRow("FZ00", true, "FZ00003"));  // others exist: still none
    EXPECT_FALSE(m_doc->ShownRow("FZ00", false, ""));        // no firm row
    ASSERT_TRUE(m_doc->ShownRow("FZ00", true, "FZ00004"));
    EXPECT_EQ(money::ClientCode(*m_doc->ShownRow("FZ00", true, "FZ00004")), "FZ00004");
}

TEST(MoneyCells, TheTableOfTheView) {
    Maker m(CreatePartScheme);
    m.Repl(1, 1).Set(part::client_code, "FZ00");
    m.Set(part::money_amount, 1234567.5).Set(part::money_free, 1000).Set(part::money_blocked, 200);
    m.Set(part::vm_reserve, 30).Set(part::pledge_amount, 4).Set(part::pledge_free, 0.5);
    m.Set(part::pledge_blocked, 0.25).Set(part::money_pledge_amount, -1500.75);
    money::row r;
    // The view takes a money::row, so the maker's bytes are copied into one; afterwards r no
    // longer depends on the maker.
    std::memcpy(r.data(), m.data(), money::row::kSize);
    struct Case {
        int row, column;
        bool copecks;
        const char* text;
    };
    // Row 0 is money, row 1 pledge and row 2 their sum. Column 1 is free plus blocked plus the
    // reserve: 1000 + 200 + 30 = 1 230.00 for money and 0.5 + 0.25 = 0.75 for pledge, which has no
    // reserve. Column 2 leaves out the free part. Without copecks the fraction is cut off, not
    // rounded: 1234567.5 shows as 1 234 567 and -1500.75 as -1 500.
    const Case cases[] = {
        {0, 0, true, "1 234 567.50"}, {0, 0, false, "1 234 567"}, {0, 1, true, "1 230.00"},
        {0, 2, true, "230.00"},       {0, 3, true, "30.00"},      {0, 4, true, "1 000.00"},
        {0, 5, true, "-1 500.75"},    {0, 5, false, "-1 500"},    {1, 0, true, "4.00"},
        {1, 1, true, "0.75"},         {1, 2, true, "0.25"},       {1, 3, true, "0.00"},
        {1, 3, false, "0"},           {1, 4, true, "0.50"},       {1, 5, true, "0.00"},
        {1, 5, false, "0"},           {2, 0, true, "1 234 571.50"}, {2, 1, true, "1 230.75"},
        {2, 2, true, "230.25"},       {2, 3, true, "30.00"},      {2, 4, true, "1 000.50"},
        {2, 5, true, "-1 500.75"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoneyCellText(&r, c.row, c.column, c.copecks), c.text)
            << c.row << "," << c.column << "," << c.copecks;
    // No row, or a row or column past the table, gives an empty text and not a zero.
    EXPECT_EQ(MoneyCellText(nullptr, 0, 0, true), "");
    EXPECT_EQ(MoneyCellText(&r, 3, 0, true), "");
    EXPECT_EQ(MoneyCellText(&r, 0, 6, true), "");
}

// The refresh on the real timer queue: nothing before a row; then every
// period to the money view, and to a limit dialog only while it is shown.
TEST_F(MoneyDocTest, PostsEveryPeriodOnceARowArrived) {
    RecordingPoster poster;
    // All the dialogs are listed as existing, so what holds back a post to one of them is
    // dialog_shown.
    poster.existing = {ui_target::money_view, ui_target::limit_client_dialog,
                       ui_target::limit_firm_dialog, ui_target::limit_firm_vcb_dialog};
    // The flag is atomic because the timer may ask for it on another thread while the test changes
    // it.
    std::atomic<bool> firm_shown{false};
    m_settings.poster = &poster;
    m_settings.re_ask_period = 10;
    m_settings.dialog_shown = [&firm_shown](ui_target t) {
        return t == ui_target::limit_firm_dialog && firm_shown.load();
    };
    Make();
    EXPECT_FALSE(m_doc->DataArrived());
    Values v;
    Send(1, 1, "FZ00", v);
    // Three posts after a single row show that the refresh repeats by itself and isn't tied to new
    // data.
    EXPECT_TRUE(exttest::WaitUntil(
        [&] { return poster.Count(ui_target::money_view, kWmRefreshView) >= 3; }));
    EXPECT_EQ(poster.Count(ui_target::limit_firm_dialog, kWmRefreshView), 0);
    firm_shown = true;
    EXPECT_TRUE(exttest::WaitUntil(
        [&] { return poster.Count(ui_target::limit_firm_dialog, kWmRefreshView) >= 2; }));
    // The settings refer to poster and firm_shown, which live on this function's stack. The
    // document has to go before they do; leaving it to TearDown would be too late.
    m_doc.reset();  // the timer is gone with it
    EXPECT_EQ(poster.Count(ui_target::limit_client_dialog, kWmRefreshView), 0);
    EXPECT_EQ(poster.Count(ui_target::limit_firm_vcb_dialog, kWmRefreshView), 0);
}

}  // namespace
}  // namespace moneytest
