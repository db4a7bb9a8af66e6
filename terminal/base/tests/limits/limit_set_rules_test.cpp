// The limit-setting dialogs' rules without widgets: the texts of money
// records, what each command sends (or why it sends nothing), and how a
// reply or a failed transaction is reported, over a recording sender; the
// wait of a send on a worker thread.
#include "base/limits/limit_set_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/limits/limit_sender.h"
#include "ext/errors.h"
#include "testing/ext_fixture.h"
#include "testing/protocol_setup.h"
#include "testing/row_maker.h"
#include "zvtest/scratch_dir.h"

namespace {

using money::part;
using Maker = exttest::RowMaker<part>;

// Feeds the limit rules with hand-made rows and plain texts and compares the results with literal
// values. PartValues and Fill make the row for the text tests, with limits set unless a test says
// otherwise. Filled gives the client request tests an untouched dialog, in which they change what
// they need. The Plan functions only fill a request and tell whether it is to be sent;
// SendLimitRequest passes requests to RecordingSender, whose answer must be set before the call.
// The last tests cover RunWhileWaiting and a sender without a connection.
struct PartValues {
    double money_old = 0, money_amount = 0, money_free = 0;
    double pledge_old = 0, pledge_amount = 0, pledge_free = 0, balance = 0;
    double spot_buy = 0, spot_used = 0, liquidity = 0, coeff_go = 0;
    int limits_set = 1, auto_limit = 0, auto_spot = 0, no_discount = 0, clearings = 0;
};

// Writes every member of PartValues, so what a test leaves alone reaches the row as its default.
// The client code is always FZ01.
void Fill(Maker& m, const PartValues& v) {
    m.Repl(1, 1).Set(part::client_code, "FZ01");
    m.Set(part::money_old, v.money_old).Set(part::money_amount, v.money_amount);
    m.Set(part::money_free, v.money_free).Set(part::pledge_old, v.pledge_old);
    m.Set(part::pledge_amount, v.pledge_amount).Set(part::pledge_free, v.pledge_free);
    m.Set(part::balance_money, v.balance).Set(part::limit_spot_buy, v.spot_buy);
    m.Set(part::limit_spot_buy_used, v.spot_used).Set(part::coeff_liquidity, v.liquidity);
    m.Set(part::coeff_go, v.coeff_go).Set(part::limits_set, v.limits_set);
    m.Set(part::is_auto_update_limit, v.auto_limit);
    m.Set(part::is_auto_update_spot_limit, v.auto_spot);
    m.Set(part::no_fut_discount, v.no_discount).Set(part::num_clr_2delivery, v.clearings);
}

TEST(LimitTexts, AmountsAreGroupedWithTwoDecimalsAndSummedExactly) {
    PartValues v;
    // The totals add money and pledge: 1234567.5 + 0.2 gives 1 234 567.70, and -2500 + 999.99
    // gives -1 500.01. The amounts 0.1 and 0.2 have no exact binary form, so a plain sum of
    // doubles would show an error in the last digits.
    v.money_old = 1234567.5, v.money_amount = 0.1, v.money_free = -2500;
    v.pledge_old = 0.2, v.pledge_amount = 0.2, v.pledge_free = 999.99, v.balance = -1000000;
    Maker m(CreatePartScheme);
    Fill(m, v);
    const limits::GridTexts g = limits::GridOf(m.Row());
    EXPECT_TRUE(g.limits);
    EXPECT_EQ(g.money_old, "1 234 567.50");
    EXPECT_EQ(g.money_free, "-2 500.00");
    EXPECT_EQ(g.total_old, "1 234 567.70");
    EXPECT_EQ(g.total_amount, "0.30");  // not 0.30000000000000004
    EXPECT_EQ(g.total_free, "-1 500.01");
    EXPECT_EQ(g.balance, "-1 000 000.00");
    const limits::SumGroupTexts s = limits::SumGroupOf(m.Row());
    EXPECT_EQ(s.total_amount, "0.30");
    EXPECT_EQ(s.pledge_free, "999.99");
}

TEST(LimitTexts, ARecordWithoutLimitsShowsAnEmptyGridButItsFlags) {
    PartValues v;
    // The amount of 100 is in the row although limits_set is 0, so an empty grid text proves that
    // the flag decides and not a missing value.
    v.money_amount = 100, v.limits_set = 0, v.auto_limit = 1, v.no_discount = -1;
    Maker m(CreatePartScheme);
    Fill(m, v);
    const limits::ClientTexts c = limits::ClientTextsOf(m.Row());
    EXPECT_FALSE(c.grid.limits);
    EXPECT_EQ(c.grid.money_amount, "");
    EXPECT_EQ(c.liquidity, "");
    EXPECT_EQ(c.clearings, "");
    EXPECT_EQ(c.auto_limit, 1);
    EXPECT_EQ(c.no_fut_discount, -1);  // sign-extended
    // Even the sum group of such a record is shown.
    EXPECT_EQ(limits::SumGroupOf(m.Row()).money_amount, "100.00");
}

TEST(LimitTexts, AClientsSpotLimitCoefficientsAndNewValues) {
    // A negative spot limit, even -0.01, stands for no limit and gives empty texts, while zero is
    // a real limit and shows as 0.00. The current value is grouped for reading and the new one is
    // not: 25000 gives "25 000.00" and "25000.00".
    struct Case {
        double spot;
        const char* current;
        const char* fresh;
    } cases[] = {
        {-1, "", ""}, {-0.01, "", ""}, {0, "0.00", "0.00"}, {25000, "25 000.00", "25000.00"}};
    for (const Case& k : cases) {
        PartValues v;
        v.money_amount = 1500000, v.pledge_amount = 12.5, v.spot_buy = k.spot, v.spot_used = -1300;
        v.liquidity = 1.5, v.coeff_go = 0.12345, v.clearings = 3;
        Maker m(CreatePartScheme);
        Fill(m, v);
        const limits::ClientTexts c = limits::ClientTextsOf(m.Row());
        EXPECT_EQ(c.spot_current, k.current) << k.spot;
        EXPECT_EQ(c.spot_new, k.fresh) << k.spot;
        EXPECT_EQ(c.spot_used, "-1 300.00") << "the used limit shows whatever its sign";
        EXPECT_EQ(c.new_money, "1500000.00");
        EXPECT_EQ(c.new_pledge, "12.50");
        // Coefficients have five decimals, where amounts have two.
        EXPECT_EQ(c.liquidity, "1.50000");
        EXPECT_EQ(c.coeff_go, "0.12345");
        EXPECT_EQ(c.clearings, "3");
    }
}

TEST(LimitRequests, TheBrokerageFirmsLimit) {
    // Spaces between digit groups do not count, so "1000.00" equals the current "1 000.00" and
    // nothing is sent. An empty value is no change when the current one is empty too, but is
    // reported as kNoValues when there is a limit to replace.
    struct Case {
        const char* value;
        const char* current;
        limits::SetStep step;
        const char* money;
    } cases[] = {
        {"1500000", "1 000.00", limits::SetStep::kSend, "1500000"},
        {"1000.00", "1 000.00", limits::SetStep::kNothing, ""},  // the pre-filled value
        {"", "", limits::SetStep::kNothing, ""},                 // a firm without limits
        {"", "1 000.00", limits::SetStep::kNoValues, ""},
        {"1 234.5", "1 000.00", limits::SetStep::kSend, "1234.5"},
        {"-5", "0.00", limits::SetStep::kSend, "-5"},
    };
    for (const Case& k : cases) {
        limits::BFMoneyRequest r;
        EXPECT_EQ(limits::PlanBFSet("FZ00", "FZ01 Broker One", k.value, k.current, &r), k.step)
            << k.value;
        // The request has a defined content only when the step is kSend, so the other cases end
        // here.
        if (k.step != limits::SetStep::kSend) continue;
        // The firm's text "FZ01 Broker One" is cut down to "01", while the first argument goes out
        // whole as "FZ00".
        EXPECT_EQ(r, (limits::BFMoneyRequest{"FZ00", "01", k.money, ""})) << k.value;
    }
}

TEST(LimitRequests, TheTransfer) {
    limits::BFTransferRequest r;
    // Without an amount there is no transfer.
    EXPECT_FALSE(limits::PlanBFTransfer("FZ00", "FZ01", "FZ02", "", false, &r));
    // The flag makes the second field 3, and without it the field is 1. The amount loses its space
    // but gets no second decimal: "1 000.5" is sent as "1000.5".
    ASSERT_TRUE(limits::PlanBFTransfer("FZ00", "FZ01", "FZ00", "1 000.5", true, &r));
    EXPECT_EQ(r, (limits::BFTransferRequest{"FZ00", 3, "01", "00", "1000.5", ""}));
    // The planner refuses neither a negative amount nor the same firm on both sides.
    ASSERT_TRUE(limits::PlanBFTransfer("FZ00", "FZ01", "FZ01", "-7", false, &r));
    EXPECT_EQ(r, (limits::BFTransferRequest{"FZ00", 1, "01", "01", "-7", ""}));
}

// Each new or edited value agrees with its current or kept partner, so PlanClientSet finds nothing
// to send until a test changes something. The money pair differs in its spaces alone, "250000.00"
// against "250 000.00", and must still count as equal.
limits::ClientSetInputs Filled() {
    // What the dialog holds for a client with limits, untouched.
    limits::ClientSetInputs in;
    in.client = "001";
    in.new_money = "250000.00", in.current_money = "250 000.00";
    in.new_pledge = "0.00", in.current_pledge = "0.00";
    // Both spot texts are empty, as they are for a client with a negative spot limit.
    in.new_spot = "", in.current_spot = "";
    in.liquidity = in.kept_liquidity = "1.00000";
    in.coeff_go = in.kept_coeff_go = "1.50000";
    in.clearings = in.kept_clearings = "3";
    in.auto_limit = in.kept_auto_limit = 1;
    in.auto_spot = in.kept_auto_spot = 0;
    in.no_fut_discount = in.kept_no_fut_discount = 0;
    return in;
}

TEST(LimitRequests, AClientsLimitsAreSentOnlyWhenChanged) {
    limits::ClientMoneyRequest r;
    EXPECT_FALSE(limits::PlanClientSet("FZ00", Filled(), &r));
    // Each entry changes a single input, so a comparison left out of PlanClientSet cannot hide
    // behind another one.
    const std::vector<std::function<void(limits::ClientSetInputs&)>> changes = {
        [](auto& in) { in.new_money = "300000"; }, [](auto& in) { in.new_spot = "10"; },
        [](auto& in) { in.liquidity = "2"; },      [](auto& in) { in.clearings = "4"; },
        [](auto& in) { in.auto_spot = 1; },        [](auto& in) { in.no_fut_discount = -1; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy for each change keeps the earlier changes from adding up.
        limits::ClientSetInputs in = Filled();
        changes[i](in);
        EXPECT_TRUE(limits::PlanClientSet("FZ00", in, &r)) << "change " << i;
    }
}

TEST(LimitRequests, AClientsFieldsAsSent) {
    // The number of clearings is typed as text and sent as an integer: "3.7" loses its fraction,
    // an empty text becomes 0, and a number too large for 32 bits stops at INT32_MAX. No case uses
    // the kept "3", so each of them is a change.
    struct Case {
        const char* clearings;
        int32_t sent;
    } cases[] = {{"3.7", 3}, {"", 0}, {"12", 12}, {"-2", -2}, {"99999999999", INT32_MAX}};
    for (const Case& k : cases) {
        limits::ClientSetInputs in = Filled();
        in.new_money = "250 000";
        in.clearings = k.clearings;
        in.check_free_money = true;
        limits::ClientMoneyRequest r;
        ASSERT_TRUE(limits::PlanClientSet("FZ00", in, &r)) << k.clearings;
        // The empty spot limit goes out as "-1", and check_free_money as the 1 just before the
        // clearings. The typed "250 000" is sent without its space.
        limits::ClientMoneyRequest expected{
            "FZ00", 12, "001", "250000", "0.00", "1.00000", "1.50000", 1, 0, "-1", 0, 1, k.sent};
        EXPECT_EQ(r, expected) << k.clearings;
    }
}

// The first pair of amounts is what gets restored, the second is what it is compared with. Equal
// pairs, empty ones included, send nothing.
TEST(LimitRequests, AClientsRestore) {
    limits::ClientMoneyRequest r;
    EXPECT_FALSE(
        limits::PlanClientRestore("FZ00", "001", "1 000.00", "5.00", "1 000.00", "5.00", &r));
    EXPECT_FALSE(limits::PlanClientRestore("FZ00", "001", "", "", "", "", &r));
    ASSERT_TRUE(
        limits::PlanClientRestore("FZ00", "001", "1 000.00", "5.00", "2 000.00", "5.00", &r));
    // Only the two amounts carry values. The other settings go out as empty texts or -1, and the
    // free money check as 0.
    EXPECT_EQ(r, (limits::ClientMoneyRequest{"FZ00", 12, "001", "1000.00", "5.00", "", "", -1, -1,
                                             "", -1, 0, -1}));
}

TEST(LimitSwitches, CombosAndFlags) {
    // Plain combos hold "on" first, so index 0 is 1 and index 1 is 0; inverted ones have the index
    // equal to the flag. No selection, -1, stays -1 in both.
    EXPECT_EQ(limits::SwitchOf(0, false), 1);
    EXPECT_EQ(limits::SwitchOf(1, false), 0);
    EXPECT_EQ(limits::SwitchOf(-1, false), -1);
    EXPECT_EQ(limits::SwitchOf(0, true), 0);
    EXPECT_EQ(limits::SwitchOf(1, true), 1);
    EXPECT_EQ(limits::SwitchOf(-1, true), -1);
    // IndexOfFlag and SwitchOf must undo each other, or a flag shown in a combo would be sent back
    // changed.
    for (const bool inverted : {false, true})
        for (const int32_t flag : {0, 1})
            EXPECT_EQ(limits::SwitchOf(limits::IndexOfFlag(flag, inverted), inverted), flag);
}

// Records the requests; answers with `code` and `text`, or throws the
// transaction error `failure` when it is not negative.
class RecordingSender : public limits::ILimitSender {
  public:
    void ChangeBFMoney(const limits::BFMoneyRequest& r, int32_t& code, std::string& text) override {
        // The request is recorded before the answer, so it is kept even when Answer throws.
        bf.push_back(r);
        Answer(code, text);
    }
    void ExchangeBFMoney(const limits::BFTransferRequest& r, int32_t& code,
                         std::string& text) override {
        transfers.push_back(r);
        Answer(code, text);
    }
    void ChangeClientMoney(const limits::ClientMoneyRequest& r, int32_t& code,
                           std::string& text) override {
        clients.push_back(r);
        Answer(code, text);
    }
    int32_t code = 0;
    std::string text;
    int32_t failure = -1;
    std::vector<limits::BFMoneyRequest> bf;
    std::vector<limits::BFTransferRequest> transfers;
    std::vector<limits::ClientMoneyRequest> clients;

  private:
    // The failure is tested first and wins over code and text; when it throws, the caller's
    // variables stay as they were.
    void Answer(int32_t& c, std::string& t) {
        if (failure >= 0) throw ext::ZvTransactionError(failure, "");
        c = code;
        t = text;
    }
};

// The protocol setup takes the scratch directory when it is built, so m_dir must be declared
// before m_setup.
class LimitReportTest : public exttest::ExtTest {
  protected:
    zvtest::ScratchDir m_dir;
    basetest::ProtocolSetup m_setup{m_dir};
    RecordingSender m_sender;
};

TEST_F(LimitReportTest, EveryReplyCase) {
    using limits::SendOutcome;
    // Code 0: nothing shown.
    EXPECT_EQ(limits::SendLimitRequest(m_sender, limits::BFMoneyRequest{}), SendOutcome::kAccepted);
    EXPECT_TRUE(m_setup.box.shown.empty());
    // A refusal with its text: the text with a box, taken as data.
    m_sender.code = 7;
    m_sender.text = "Лимит %s не изменен";
    EXPECT_EQ(limits::SendLimitRequest(m_sender, limits::ClientMoneyRequest{}),
              SendOutcome::kRefused);
    ASSERT_EQ(m_setup.box.shown.size(), 1u);
    EXPECT_EQ(m_setup.box.shown[0], "Лимит %s не изменен");
    // Without a text: a silent line naming the transaction.
    m_sender.text.clear();
    m_sender.code = -12;
    EXPECT_EQ(limits::SendLimitRequest(m_sender, limits::BFTransferRequest{}),
              SendOutcome::kRefused);
    // The box list was not cleared, so a count that is still 1 means that no second box was shown.
    EXPECT_EQ(m_setup.box.shown.size(), 1u);
    EXPECT_NE(m_setup.Protocol().find("FutExchangeBFMoney no error message error_code = -12"),
              std::string::npos);
    // Failed transactions: time-out, flood restriction, anything else (the
    // transfer's own text).
    struct Failure {
        int32_t code;
        // The two kinds of set request share a text, while the transfer may have its own. A
        // time-out or a flood restriction reads the same for both; for the rest the set requests
        // show 6230 and the transfer 7220.
        uint32_t set_text, transfer_text;
    } failures[] = {{ext::kTxTimeout, 6231, 6231},
                    {ext::kTxFloodRestriction, 6232, 6232},
                    {ext::kTxSystemError, 6230, 7220},
                    {ext::kTxFailed, 6230, 7220},
                    {ext::kTxInvalidReplyType, 6230, 7220}};
    for (const Failure& f : failures) {
        // From here on failure is set, so the code left over from the refusal above no longer
        // matters.
        m_sender.failure = f.code;
        m_setup.box.shown.clear();
        EXPECT_EQ(limits::SendLimitRequest(m_sender, limits::BFMoneyRequest{}),
                  SendOutcome::kFailed);
        EXPECT_EQ(limits::SendLimitRequest(m_sender, limits::ClientMoneyRequest{}),
                  SendOutcome::kFailed);
        EXPECT_EQ(limits::SendLimitRequest(m_sender, limits::BFTransferRequest{}),
                  SendOutcome::kFailed);
        // The whole list is compared, so each send must show exactly one box, in the order of the
        // calls.
        EXPECT_EQ(m_setup.box.shown,
                  (std::vector<std::string>{LoadResString(f.set_text), LoadResString(f.set_text),
                                            LoadResString(f.transfer_text)}))
            << f.code;
    }
    // Above, loaded texts are compared with loaded texts, which would also match if the resource
    // were missing; the literal rules that out.
    EXPECT_EQ(LoadResString(7220), "Перевод не удался. Cистемная ошибка.");
}

TEST(LimitSendWait, TheSendRunsElsewhereWhileTheCallerWaits) {
    const std::thread::id caller = std::this_thread::get_id();
    // The send below spins until the wait function has been called three times. If RunWhileWaiting
    // called the two one after the other, the test would never end. The counter and the flag are
    // atomic because two threads may touch them.
    std::atomic<int> waits{0};
    std::atomic<bool> release{false};
    std::thread::id worker;
    limits::RunWhileWaiting(
        [&] {
            worker = std::this_thread::get_id();
            while (!release.load()) std::this_thread::yield();
        },
        [&] {
            if (++waits >= 3) release = true;
        });
    EXPECT_NE(worker, caller);
    EXPECT_GE(waits.load(), 3);
    // What the send throws reaches the caller; without a wait it runs here.
    EXPECT_THROW(limits::RunWhileWaiting([] { throw ext::ZvTransactionError(3, ""); }, [] {}),
                 ext::ZvTransactionError);
    // An empty wait function means there is nothing to do meanwhile, so no other thread is used.
    limits::RunWhileWaiting([&] { worker = std::this_thread::get_id(); }, {});
    EXPECT_EQ(worker, caller);
}

TEST(LimitSendWait, WithoutAConnectionTheSendFails) {
    limits::CConnectionLimitSender sender(nullptr, {});
    int32_t code = 0;
    std::string text;
    // Caught by hand and not with EXPECT_THROW, because the error's code is checked as well.
    try {
        sender.ChangeBFMoney({}, code, text);
        FAIL() << "sent without a connection";
    } catch (const ext::ZvTransactionError& e) {
        EXPECT_EQ(e.code(), ext::kTxFailed);
    }
}

}  // namespace
