// The brokerage-firm and client limit lists offscreen, over a money
// document and a reference-data store handed rows without a connection,
// the transactions recorded and the message boxes answered: the rows and
// cells of both lists, the buttons that follow the focused row, the
// dialogs they open, the restores and deletions and what they tell, the
// type-ahead, and the owner-data list keeping its place over refreshes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/money/money_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_button.h"
#include "ext/errors.h"
#include "ext/streams/window_streams.h"
#include "limits/limit_list_bf.h"
#include "limits/limit_list_cl.h"
#include "stores/store_fixture.h"
#include "testing/row_maker.h"
#include "zezize_ru.h"

namespace {

using money::part;
namespace fi = ext::schemes::fut_info;
using Strings = std::vector<std::string>;

// The values of a part row the tests set; the rest are zero.
struct Part {
    // The full client code, firm prefix included, such as "FZ01" or "FZ00001". Send() also uses it
    // as the key that decides whether a row is new or a replacement.
    std::string code;
    // Looked up by the field's own name in SetDecimal(), so a key that matches no decimal field is
    // silently ignored and the field stays 0.
    std::map<std::string, double> values;  // decimal fields by name
    // Set by default, so a test must pass 0 explicitly to get a record without limits.
    int limits_set = 1;
    int auto_limit = 0, auto_spot = 0, no_discount = 0, scenario = 0, clearings = 0;
    bool empty_money_old = false;  // money_old printed as an empty text
    bool empty_pledge_old = false;
};

// Stands in for the transaction sender. Each call is written to `sent` as one line of text before
// Answer() decides the outcome, so a call that ends in an exception still shows up in the expected
// lists. Empty texts appear as '' because the amounts are quoted.
class RecordingSender final : public ILimitListSender {
  public:
    LimitReply ChangeBFMoney(const std::string& firm, const std::string& bf,
                             const std::string& money, const std::string& pledge) override {
        sent.push_back("BF " + firm + " " + bf + " '" + money + "' '" + pledge + "'");
        return Answer(bf);
    }
    LimitReply ChangeClientMoney(const ClientMoneyRequest& r) override {
        std::ostringstream s;
        s << "CL " << r.firm_code << " " << r.operation << " " << r.client_number << " '"
          << r.money_limit << "' '" << r.pledge_limit << "' '" << r.liquidity_ratio << "' '"
          << r.margin_coefficient << "' " << r.limit_autocorrection << " " << r.spot_autocorrection
          << " '" << r.spot_buy_limit << "' " << r.futures_discount << " " << r.check_free_money
          << " " << r.clearing_sessions;
        sent.push_back(s.str());
        return Answer(r.client_number);
    }
    // `fail` is looked up before `replies`, so a key present in both throws. The key is the code
    // as the sender receives it, without the firm prefix: "01" for firm FZ01, "001" for client
    // FZ00001. With neither entry the default reply is returned, which the lists take as accepted.
    LimitReply Answer(const std::string& who) {
        if (const auto f = fail.find(who); f != fail.end())
            throw ext::ZvTransactionError(f->second, "failed");
        if (const auto r = replies.find(who); r != replies.end()) return r->second;
        return {};
    }
    Strings sent;
    std::map<std::string, int32_t> fail;        // who -> transaction error code
    std::map<std::string, LimitReply> replies;  // who -> reply
};

// Answers message boxes without showing them. `shown` and `types` grow together, so types[i] holds
// the flags of the box whose text is shown[i]. `answer` is returned for every box until a test
// changes it.
class RecordingBox final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t type) override {
        shown.push_back(text);
        types.push_back(type);
        return answer;
    }
    Strings shown;
    std::vector<uint32_t> types;
    int answer = IDOK;
};

// Wires the lists to test doubles through the global source and hook setters. Rows must come in
// through Send() and Client(), and a dialog is opened afterwards with Open(), or refreshed with
// OnUpdateQuery() if it is already open.
class LimitListTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        // The firm code and protocol file are process-wide, so the old values are saved before
        // they are overwritten and put back in TearDown(). Without that, later tests would run
        // with this fixture's firm.
        m_old_firm = g_szFirmCode.Get();
        m_old_protocol = g_strProtocolFile;
        SetProtocolFile(m_dir.Path("protocol.log"));
        SetProtocolBoxUi(&m_box);
        g_szFirmCode.Set("FZ00");
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_doc = std::make_unique<CMoneyDoc>(CMoneyDocSettings{});
        // No connection is given to the stream. Rows reach the document only when Send() calls
        // NotifyRecord() on it.
        m_stream = ext::ref_ptr<CZvPartDataStream>(new CZvPartDataStream(nullptr));
        m_doc->UseStream(m_stream);
        // The sources hold plain pointers to the fixture's document, settings and sender, and
        // lambdas that capture `this`. They must be cleared before those objects go away.
        LimitListSources sources;
        sources.money = m_doc.get();
        sources.fut_info = m_info.get();
        sources.settings = &m_settings;
        sources.sender = &m_sender;
        sources.show_status = [this](const QString& text) {
            m_status.push_back(text.toStdString());
        };
        SetLimitListSources(sources);
        // The hooks replace the real setting dialogs: each one notes its kind and the code it was
        // given, so a test can check which dialog would open and for whom.
        LimitDialogHooks hooks;
        hooks.firm_set = [this](QWidget*, const std::string& code) {
            m_opened.push_back("set " + code);
        };
        hooks.firm_transfer = [this](QWidget*, const std::string& code) {
            m_opened.push_back("transfer " + code);
        };
        hooks.client_set = [this](QWidget*, const std::string& number) {
            m_opened.push_back("client " + number);
        };
        SetLimitDialogHooks(hooks);
    }
    void TearDown() override {
        // Hooks and sources are emptied before the document and the store are released, so that
        // nothing global still points at them.
        SetLimitDialogHooks({});
        SetLimitListSources({});
        m_doc.reset();
        m_info.reset();
        SetProtocolBoxUi(nullptr);
        SetProtocolFile(m_old_protocol);
        g_szFirmCode.Set(m_old_firm);
        ExtTest::TearDown();
    }

    // One row per code: a code sent again replaces its row.
    void Send(const Part& p) {
        // Builds a row, patches it if asked, and feeds it to the money document as if it had come
        // from the stream.
        exttest::RowMaker<part> m(CreatePartScheme);
        ++m_id;
        // emplace() keeps the id from the first send of a code, so a second send carries the old
        // id with a larger second number and replaces the row. If FZ05 is first sent with m_id 4,
        // a later send at m_id 5 goes out as Repl(4, 5).
        const auto [at, added] = m_part_ids.emplace(p.code, m_id);
        m.Repl(at->second, m_id).Set(part::client_code, p.code);
        // Goes over the whole field list of the scheme. SetDecimal() skips the fields that are not
        // decimals; the integer flags are set by hand just below.
        std::apply([&](const auto&... f) { (SetDecimal(m, f, p), ...); }, part::kFields);
        m.Set(part::limits_set, p.limits_set)
            .Set(part::is_auto_update_limit, p.auto_limit)
            .Set(part::is_auto_update_spot_limit, p.auto_spot)
            .Set(part::no_fut_discount, p.no_discount)
            .Set(part::calc_exp_extra_risk, p.scenario)
            .Set(part::num_clr_2delivery, p.clearings);
        money::row row;
        // The row is copied into a raw buffer so that single bytes of it can be overwritten, which
        // RowMaker's typed setters are not used for here.
        std::memcpy(row.data(), m.data(), money::row::kSize);
        // A type word of 0 does not print: the text is empty.
        if (p.empty_money_old) std::memset(row.data() + part::money_old.offset, 0, 2);
        // Same as above for the pledge: only the two leading bytes of the field are cleared.
        if (p.empty_pledge_old) std::memset(row.data() + part::pledge_old.offset, 0, 2);
        m_stream->NotifyRecord(row.data());
    }
    template <class F>
    static void SetDecimal(exttest::RowMaker<part>& m, const F& f, const Part& p) {
        // The check is made at compile time because kFields mixes field types, and the numeric
        // Set() is meant for decimals only. A decimal the test did not name is written as 0.0.
        if constexpr (std::is_same_v<F, ext::decimal_field>) {
            const auto v = p.values.find(f.name);
            m.Set(f, v == p.values.end() ? 0.0 : v->second);
        }
    }
    // Makes a client visible through the reference store only. Its money record is a separate
    // Send(), so a test can have a client without a record. The id counter is shared with Send().
    void Client(const std::string& code) {
        exttest::RowMaker<fi::investr> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id).Set(fi::investr::client_code, code);
        storetest::Feed(m_info, row);
    }

    template <class D>
    std::unique_ptr<D> Open() {
        // Returns the dialog initialised and visible. Status texts set while opening are dropped,
        // so m_status afterwards holds only what the test's own actions caused.
        auto d = std::make_unique<D>();
        EXPECT_TRUE(d->OnInitDialog());
        d->show();
        m_status.clear();
        return d;
    }
    static std::string Cell(CLimitListBase& d, int row, int column) {
        return d.CellText(row, column);
    }
    static Strings Column(CLimitListBase& d, int column) {
        // Reads one column from top to bottom, totals included, so the order of rows can be
        // compared in one go.
        Strings texts;
        for (int row = 0; row < d.ItemCount(); ++row) texts.push_back(d.CellText(row, column));
        return texts;
    }
    static void Focus(CLimitListBase& d, int row) {
        // Moves the current index as a click or arrow key would. Row numbers are list rows, two
        // per firm or client, so entry n occupies rows 2n and 2n + 1.
        d.List()->setCurrentIndex(d.List()->model()->index(row, 0));
    }
    static void Press(CLimitListBase& d, int id) {
        // click() does nothing on a disabled button, so pressing one is harmless. After every
        // press no override cursor may be left, including when the sender threw, or the
        // application would stay stuck with it.
        d.Button(id)->click();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "button " << id;
    }
    std::string Protocol() const {
        // Returns the whole protocol file, or an empty string if it could not be opened.
        std::ifstream in(m_dir.Path("protocol.log"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    CTradeAppSettings m_settings;
    RecordingSender m_sender;
    RecordingBox m_box;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    std::unique_ptr<CMoneyDoc> m_doc;
    ext::ref_ptr<CZvPartDataStream> m_stream;
    Strings m_status;
    Strings m_opened;
    std::string m_old_firm;
    std::string m_old_protocol;
    // Grows by one for each row of either kind, which makes it usable both as a fresh id and as a
    // growing second number.
    int64_t m_id = 0;
    // Client code to the id it was first sent with; see Send().
    std::map<std::string, int64_t> m_part_ids;
};

// Three firms with limits: FZ00 (the first), FZ01 and FZ02.
class FirmListTest : public LimitListTest {
  protected:
    // FZ01 is sent before FZ00 so that the code order in the list cannot come from the order of
    // arrival. FZ01's values all differ from each other, which makes a value in the wrong column
    // stand out.
    void SetUp() override {
        LimitListTest::SetUp();
        Send({"FZ01",
              {{"money_old", 500},
               {"money_amount", 1234567.5},
               {"money_free", 100},
               {"money_blocked", 20},
               {"vm_reserve", 3},
               {"money_pledge_amount", 7},
               {"balance_money", -4},
               {"pledge_old", 1},
               {"pledge_amount", 2},
               {"pledge_free", 30},
               {"pledge_blocked", 5}}});
        Send({"FZ00", {{"money_old", 10}, {"money_amount", 20}}});
        Send({"FZ02", {{"money_old", 70}, {"money_amount", 80}}});
        m_dlg = Open<CLimitBFDlg>();
    }
    void TearDown() override {
        // The dialog goes first because it works on the document and sources that the base
        // TearDown() releases.
        m_dlg.reset();
        LimitListTest::TearDown();
    }
    std::unique_ptr<CLimitBFDlg> m_dlg;
};

// Three firms give 3 * 2 + 2 = 8 rows, the last two being the totals.
TEST_F(FirmListTest, TwoRowsPerFirmInCodeOrderAndTheSummaPair) {
    CLimitBFDlg& d = *m_dlg;
    ASSERT_EQ(d.ItemCount(), 8);
    EXPECT_EQ(d.List()->GetItemCount(), 8);
    EXPECT_EQ(Column(d, 0),
              (Strings{"FZ00", "FZ00", "FZ01", "FZ01", "FZ02", "FZ02", "Summa", "Summa"}));
    EXPECT_EQ(Cell(d, 2, 1), "Деньги");
    EXPECT_EQ(Cell(d, 3, 1), "Залоги");
    // FZ01's money row: yesterday, initial, current, full-faith pledges,
    // reserve, margin, free, balance; nothing in the last column.
    const Strings money{"500.00", "1 234 567.50", "123.00", "7.00", "23.00",
                        "3.00",   "100.00",       "-4.00",  ""};
    // The current amount is a sum, not a field of its own: 100 free + 20 blocked + 3 reserve = 123
    // for money and 30 + 5 = 35 for pledges. The money reserve column is 20 + 3 = 23. Columns that
    // have no meaning for pledges are empty.
    const Strings pledges{"1.00", "2.00", "35.00", "", "5.00", "", "30.00", "", ""};
    for (int c = 2; c <= 10; ++c) {
        EXPECT_EQ(Cell(d, 2, c), money[c - 2]) << c;
        EXPECT_EQ(Cell(d, 3, c), pledges[c - 2]) << c;
    }
    // 1 234 567.50 + 20 + 80, so the first firm FZ00 is part of the total although it cannot be
    // changed from the list.
    EXPECT_EQ(Cell(d, 6, 3), "1 234 667.50");
    EXPECT_EQ(d.List()->GetColumnCount(), 11);
}

TEST_F(FirmListTest, ARecordWithoutLimitsShowsCodeAndTypeOnlyAndIsNeverRestored) {
    // The trailing 0 is limits_set. Yesterday's 1 and today's 2 differ, so only the missing limits
    // can hold back a restore.
    Send({"FZ03", {{"money_old", 1}, {"money_amount", 2}}, 0});
    m_dlg->OnUpdateQuery();
    // FZ03 sorts after FZ02 and takes rows 6 and 7, pushing the totals to 8 and 9.
    ASSERT_EQ(m_dlg->ItemCount(), 10);
    EXPECT_EQ(Cell(*m_dlg, 6, 0), "FZ03");
    EXPECT_EQ(Cell(*m_dlg, 6, 1), "Деньги");
    for (int c = 2; c < 11; ++c) EXPECT_EQ(Cell(*m_dlg, 6, c), "") << c;
    Focus(*m_dlg, 6);
    Press(*m_dlg, CLimitListBase::IDC_OLD_SELECTED);
    EXPECT_TRUE(m_sender.sent.empty());
    m_box.answer = IDOK;
    Press(*m_dlg, CLimitListBase::IDC_OLD_ALL);
    // FZ03 is passed over, and so is FZ00 even though its 10 and 20 differ. For the rest
    // yesterday's money is sent and the pledge text stays empty, although FZ01's pledges differ
    // too.
    EXPECT_EQ(m_sender.sent, (Strings{"BF FZ00 01 '500.00' ''", "BF FZ00 02 '70.00' ''"}));
}

// Change and restore of one firm depend on which row is focused; transfer and restore of all stay
// enabled on every row.
TEST_F(FirmListTest, SingleFirmButtonsFollowTheFocusedRow) {
    CLimitBFDlg& d = *m_dlg;
    for (int row = 0; row < 8; ++row) {
        Focus(d, row);
        // Rows 0 and 1 are the first firm and rows 6 and 7 the totals, so only the pairs of FZ01
        // and FZ02 qualify.
        const bool on = row >= 2 && row <= 5;
        EXPECT_EQ(d.Button(CLimitListBase::IDC_CHANGE)->isEnabled(), on) << row;
        EXPECT_EQ(d.Button(CLimitListBase::IDC_OLD_SELECTED)->isEnabled(), on) << row;
        EXPECT_TRUE(d.Button(CLimitListBase::IDC_TRANSFER)->isEnabled());
        EXPECT_TRUE(d.Button(CLimitListBase::IDC_OLD_ALL)->isEnabled());
    }
    // A double click on the first firm or the totals opens nothing.
    Focus(d, 1);
    d.OnDoubleClick();
    Focus(d, 7);
    d.OnDoubleClick();
    EXPECT_TRUE(m_opened.empty());
    // Row 5 is the pledges row of FZ02, so a double click there works on the firm and not only on
    // its money row.
    Focus(d, 5);
    d.OnDoubleClick();
    EXPECT_EQ(m_opened, (Strings{"set FZ02"}));
}

// With no focus, and with the totals focused, the firm falls back to FZ00. A focused firm row is
// used as it is: row 3 belongs to FZ01.
TEST_F(FirmListTest, TransferWithoutAFirmRowOpensForTheFirstFirm) {
    Press(*m_dlg, CLimitListBase::IDC_TRANSFER);
    Focus(*m_dlg, 7);
    Press(*m_dlg, CLimitListBase::IDC_TRANSFER);
    Focus(*m_dlg, 3);
    Press(*m_dlg, CLimitListBase::IDC_TRANSFER);
    EXPECT_EQ(m_opened, (Strings{"transfer FZ00", "transfer FZ00", "transfer FZ01"}));
    // Each time the status text comes back.
    EXPECT_EQ(m_status, Strings(3, LoadResString(235)));
}

// Each case sends FZ05 again, which replaces its row, so the list keeps the same ten rows and FZ05
// stays in rows 6 and 7 throughout.
TEST_F(FirmListTest, RestoreOfTheFocusedFirm) {
    struct Case {
        Part firm;
        Strings sent;
        Strings status;
    };
    // The first case differs as text, "9.50" against "3.00", and sends yesterday's amount. In the
    // third the trailing true is empty_money_old: there is nothing to restore, which string 1058
    // tells in the status bar. The last has no limits and ends silently.
    const Case cases[] = {
        {{"FZ05", {{"money_old", 9.5}, {"money_amount", 3}}}, {"BF FZ00 05 '9.50' ''"}, {}},
        // Equal texts send nothing and say nothing.
        {{"FZ05", {{"money_old", 3}, {"money_amount", 3}}}, {}, {}},
        {{"FZ05", {{"money_amount", 3}}, 1, 0, 0, 0, 0, 0, true}, {}, {LoadResString(1058)}},
        {{"FZ05", {{"money_old", 9}}, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        Send(c.firm);
        m_dlg->OnUpdateQuery();
        // Cleared per case so that one case's transactions and status texts do not count for the
        // next.
        m_sender.sent.clear();
        m_status.clear();
        Focus(*m_dlg, 7);  // FZ05's pledges row
        Press(*m_dlg, CLimitListBase::IDC_OLD_SELECTED);
        EXPECT_EQ(m_sender.sent, c.sent);
        EXPECT_EQ(m_status, c.status);
    }
    // Restoring a single firm never asks, unlike restoring all of them.
    EXPECT_TRUE(m_box.shown.empty());
}

// Three things are checked: Cancel sends nothing, the confirmation setting moves the default
// button, and an error on one firm does not stop the others.
TEST_F(FirmListTest, RestoreAllAsksSkipsTheOwnFirmAndGoesOnAfterAFailure) {
    m_box.answer = IDCANCEL;
    Press(*m_dlg, CLimitListBase::IDC_OLD_ALL);
    EXPECT_TRUE(m_sender.sent.empty());
    ASSERT_EQ(m_box.shown, (Strings{LoadResString(7607)}));
    // With the setting left as constructed the second button, Cancel, is the default, so a stray
    // Enter does not start the restore.
    EXPECT_EQ(m_box.types[0], MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);

    m_settings.OptionConfirmYesCancel = 1;
    // Assigning a fresh box empties the recorded texts while the object keeps its address, which
    // SetProtocolBoxUi() was given in SetUp().
    m_box = RecordingBox{};
    m_box.answer = IDOK;
    m_sender.fail["01"] = 3;
    Press(*m_dlg, CLimitListBase::IDC_OLD_ALL);
    // FZ01 is listed because the call is recorded before it throws. FZ02 after it shows that the
    // loop went on.
    EXPECT_EQ(m_sender.sent, (Strings{"BF FZ00 01 '500.00' ''", "BF FZ00 02 '70.00' ''"}));
    // The confirmation comes first, then string 6231 for the transaction error with code 3.
    EXPECT_EQ(m_box.shown, (Strings{LoadResString(7607), LoadResString(6231)}));
    EXPECT_EQ(m_box.types[0], MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1);
}

// A refusal here is a reply with a non-zero code, as opposed to an exception. With a text it is
// shown in a box; without one it leaves only a protocol line.
TEST_F(FirmListTest, ARefusalIsToldByItsTextOrOnlyInTheProtocol) {
    m_sender.replies["01"] = {7, "refused"};
    m_sender.replies["02"] = {9, ""};
    m_box.answer = IDOK;
    Press(*m_dlg, CLimitListBase::IDC_OLD_ALL);
    // Only two boxes: the refusal of FZ02 has an empty text and must not open a third.
    EXPECT_EQ(m_box.shown, (Strings{LoadResString(7607), "refused"}));
    EXPECT_NE(Protocol().find("FutChangeBFMoney no error message error_code = 9"),
              std::string::npos);
    // The replies set above are still there but no longer matter, as Answer() checks `fail` first.
    m_sender.fail["02"] = 1;
    m_sender.fail["01"] = 5;
    Press(*m_dlg, CLimitListBase::IDC_OLD_ALL);
    // Firms are handled in code order, so the last box belongs to 02, where code 1 gives string
    // 6232. The one before it belongs to 01, where code 5 gives 6230.
    EXPECT_EQ(m_box.shown.back(), LoadResString(6232));
    EXPECT_EQ(m_box.shown[m_box.shown.size() - 2], LoadResString(6230));
}

// With no firm there is no first one to fall back to, so even the transfer button opens nothing.
TEST_F(LimitListTest, NoFirmsShowTheEmptyTotalPairAndDoNothing) {
    auto d = Open<CLimitBFDlg>();
    EXPECT_EQ(d->ItemCount(), 2);
    EXPECT_EQ(Cell(*d, 0, 0), "");
    EXPECT_FALSE(d->Button(CLimitListBase::IDC_CHANGE)->isEnabled());
    Press(*d, CLimitListBase::IDC_TRANSFER);
    Press(*d, CLimitListBase::IDC_OLD_SELECTED);
    Press(*d, CLimitListBase::IDC_OLD_ALL);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(m_sender.sent.empty());
}

// Three visible clients of FZ00 with records, one of FZ01, and a visible
// client 004 without a record of its own.
class ClientListTest : public LimitListTest {
  protected:
    // The clients are made visible and given records in two separate steps. FZ01001 belongs to
    // another firm and must not appear while the firm code is FZ00.
    void SetUp() override {
        LimitListTest::SetUp();
        for (const char* code : {"FZ00001", "FZ00002", "FZ00003", "FZ01001"}) Client(code);
        Part a{"FZ00001",
               {{"money_old", 100},
                {"money_amount", 150},
                {"money_free", 50},
                {"money_blocked", 10},
                {"vm_reserve", 5},
                {"fee_reserve", 1},
                {"pledge_old", 7},
                {"pledge_amount", 7},
                {"pledge_free", 3},
                {"pledge_blocked", 2},
                {"coeff_liquidity", 0.25},
                {"coeff_go", 1.5},
                {"limit_spot_buy", 1000},
                {"limit_spot_buy_used", 40}}};
        // no_discount is an inverted flag: 0 here makes the futures discount column read "Да".
        a.auto_limit = 1, a.clearings = 3, a.scenario = 1, a.no_discount = 0;
        Send(a);
        // Money is equal, 10 and 10, while the pledges differ, 5 and 6. The restore tests rely on
        // exactly this.
        Part b{"FZ00002",
               {{"money_old", 10},
                {"money_amount", 10},
                {"pledge_old", 5},
                {"pledge_amount", 6},
                {"limit_spot_buy", -1},
                {"coeff_go", 2}}};
        b.no_discount = 1, b.auto_spot = 1;
        Send(b);
        // The trailing 0 takes the limits away, while the coefficient of 0.5 stays in the record
        // to be shown.
        Part c{"FZ00003", {{"money_old", 20}, {"coeff_liquidity", 0.5}}, 0};
        Send(c);
        Send({"FZ01001", {{"money_old", 1}}});
        m_dlg = Open<CLimitClDlg>();
    }
    void TearDown() override {
        m_dlg.reset();
        LimitListTest::TearDown();
    }
    std::unique_ptr<CLimitClDlg> m_dlg;
};

// The money total of 130.00 is 100 + 10 + 20, so it includes client 003, which has no limits, and
// leaves out the 1 of FZ01001.
TEST_F(ClientListTest, TwoRowsPerVisibleClientAndTheFirmTotal) {
    CLimitClDlg& d = *m_dlg;
    ASSERT_EQ(d.ItemCount(), 8);
    EXPECT_EQ(Column(d, 0), (Strings{"001", "001", "002", "002", "003", "003", "===", "==="}));
    EXPECT_EQ(d.List()->GetColumnCount(), 17);
    // Client 001, money row then pledges row.
    const Strings money{"Деньги",  "100.00",  "150.00", "15.00", "-84.00",   "50.00",
                        "0.25000", "1.50000", "Да",     "Нет",   "1 000.00", "40.00",
                        "Да",      "3",       "Да",     ""};
    // The pledges row shows the complement of the liquidity coefficient, 1 - 0.25 = 0.75, and
    // leaves both spot buy columns empty. In the money row above, the reserve is 10 + 5 = 15 and
    // the change is 50 + 10 + 5 + 1 - 150 = -84.
    const Strings pledges{"Залоги", "7.00", "7.00", "2.00", "0.00", "3.00", "0.75000", "1.50000",
                          "Да",     "Нет",  "",     "",     "Да",   "3",    "Да",      ""};
    for (int c = 1; c <= 16; ++c) {
        EXPECT_EQ(Cell(d, 0, c), money[c - 1]) << c;
        EXPECT_EQ(Cell(d, 1, c), pledges[c - 1]) << c;
    }
    // 002: a negative spot buy limit is empty; no futures discount.
    EXPECT_EQ(Cell(d, 2, 11), "");
    // Column 13 is the discount itself, so no_discount = 1 reads "Нет".
    EXPECT_EQ(Cell(d, 2, 13), "Нет");
    EXPECT_EQ(Cell(d, 2, 10), "Да");
    // 003 has no limits: no amounts, but its coefficients and flags.
    for (int c = 2; c <= 6; ++c) EXPECT_EQ(Cell(d, 4, c), "") << c;
    EXPECT_EQ(Cell(d, 4, 7), "0.50000");
    // The pledges row shows 1 - 0.5, which happens to equal the money row's value.
    EXPECT_EQ(Cell(d, 5, 7), "0.50000");
    EXPECT_EQ(Cell(d, 4, 14), "0");
    // The total of the firm's clients.
    EXPECT_EQ(Cell(d, 6, 2), "130.00");
}

// The records do not line up with the visible clients here: five clients, three records. Each
// client must find its own record by code, not by position.
TEST_F(ClientListTest, AVisibleClientWithoutARecordIsAnEmptyPairAndIsNotActedOn) {
    Client("FZ00004");
    Client("FZ00000");  // sorts first
    m_dlg->OnUpdateQuery();
    ASSERT_EQ(m_dlg->ItemCount(), 12);
    // FZ00000 has no record: it does not show 001's.
    EXPECT_EQ(Column(*m_dlg, 0),
              (Strings{"", "", "001", "001", "002", "002", "003", "003", "", "", "===", "==="}));
    // Row 9 is the second row of FZ00004, which is visible but has no record to delete or restore.
    Focus(*m_dlg, 9);
    Press(*m_dlg, CLimitListBase::IDC_DELETE);
    Press(*m_dlg, CLimitListBase::IDC_OLD_SELECTED);
    // No row focused (and the total pair): the first client, without a record.
    Focus(*m_dlg, 11);
    Press(*m_dlg, CLimitListBase::IDC_DELETE);
    EXPECT_TRUE(m_sender.sent.empty());
}

// The row decides the operation: 9 for a money row, 10 for a pledges row. In both requests the
// other fields are left unset, as '' for texts and -1 for switches and sessions, while the
// free-money check is 0.
TEST_F(ClientListTest, DeleteSendsTheRowsOperationWithoutAsking) {
    Press(*m_dlg, CLimitListBase::IDC_DELETE);  // no focus: the first client's money
    Focus(*m_dlg, 3);
    Press(*m_dlg, CLimitListBase::IDC_DELETE);
    Focus(*m_dlg, 5);  // 003 has no limits
    Press(*m_dlg, CLimitListBase::IDC_DELETE);
    EXPECT_EQ(m_sender.sent, (Strings{"CL FZ00 9 001 '' '' '' '' -1 -1 '' -1 0 -1",
                                      "CL FZ00 10 002 '' '' '' '' -1 -1 '' -1 0 -1"}));
    EXPECT_TRUE(m_box.shown.empty());
}

// Both amounts are compared but a restore sends both together: 002's money is unchanged, yet
// "10.00" goes out with the pledge of "5.00".
TEST_F(ClientListTest, RestoreOfTheFocusedClient) {
    Focus(*m_dlg, 2);  // 002: only the pledge texts differ
    Press(*m_dlg, CLimitListBase::IDC_OLD_SELECTED);
    EXPECT_EQ(m_sender.sent, (Strings{"CL FZ00 12 002 '10.00' '5.00' '' '' -1 -1 '' -1 0 -1"}));
    m_sender.sent.clear();
    // The record changes without a refresh of the list. The button must work from the document's
    // present record, where the pledges are now 6 and 6 and nothing is left to restore.
    Send({"FZ00002",
          {{"money_old", 10}, {"money_amount", 10}, {"pledge_old", 6}, {"pledge_amount", 6}}});
    Press(*m_dlg, CLimitListBase::IDC_OLD_SELECTED);
    EXPECT_TRUE(m_sender.sent.empty());
    // Both of yesterday's texts are empty, so there is nothing to send and string 1058 goes to the
    // status bar. It is the only status text of the whole test.
    Part empty{"FZ00002", {{"money_amount", 1}}};
    empty.empty_money_old = empty.empty_pledge_old = true;
    Send(empty);
    Press(*m_dlg, CLimitListBase::IDC_OLD_SELECTED);
    EXPECT_TRUE(m_sender.sent.empty());
    EXPECT_EQ(m_status, (Strings{LoadResString(1058)}));
}

// Client 003 is visited too but has no limits, so it does not appear among the transactions.
TEST_F(ClientListTest, RestoreAllAsksThenGoesOverEveryVisibleClient) {
    m_box.answer = IDCANCEL;
    Press(*m_dlg, CLimitListBase::IDC_OLD_ALL);
    EXPECT_TRUE(m_sender.sent.empty());
    EXPECT_EQ(m_box.shown, (Strings{LoadResString(7529)}));
    m_box.answer = IDOK;
    // The first client fails and the second must still be sent, as in the firm list.
    m_sender.fail["001"] = 3;
    Press(*m_dlg, CLimitListBase::IDC_OLD_ALL);
    EXPECT_EQ(m_sender.sent, (Strings{"CL FZ00 12 001 '100.00' '7.00' '' '' -1 -1 '' -1 0 -1",
                                      "CL FZ00 12 002 '10.00' '5.00' '' '' -1 -1 '' -1 0 -1"}));
    EXPECT_EQ(m_box.shown.back(), LoadResString(6231));
}

// Row 3 is the pledges row of 002. The dialog is given the number without the firm prefix.
TEST_F(ClientListTest, ChangeOpensTheFocusedClientsSetting) {
    Focus(*m_dlg, 3);
    Press(*m_dlg, CLimitListBase::IDC_CHANGE);
    Focus(*m_dlg, 6);  // the totals: nothing
    Press(*m_dlg, CLimitListBase::IDC_CHANGE);
    EXPECT_EQ(m_opened, (Strings{"client 002"}));
}

// The typed text is put after the firm code and compared with full codes. The result is the first
// row of the client's pair, so entry 1 gives row 2. Past the last client, as with "004", the
// answer is -1.
TEST_F(ClientListTest, TypingANumberSelectsTheMoneyRowOfTheClientAtOrAfterIt) {
    EXPECT_EQ(m_dlg->FindItem("0"), 0);
    EXPECT_EQ(m_dlg->FindItem("002"), 2);
    EXPECT_EQ(m_dlg->FindItem("0025"), 2);  // the key is cut to seven characters: "FZ00002"
    EXPECT_EQ(m_dlg->FindItem("004"), -1);
    // The same search through the view: typing must move both the view's current row and the
    // dialog's focused item.
    m_dlg->List()->keyboardSearch("003");
    EXPECT_EQ(m_dlg->List()->currentIndex().row(), 4);
    EXPECT_EQ(m_dlg->FocusedItem(), 4);
}

// The list reads the global firm code when it refreshes, so an open dialog follows a firm change
// with no other notice.
TEST_F(ClientListTest, AFirmChangeShowsTheNewFirmsClientsAtTheRefresh) {
    g_szFirmCode.Set("FZ01");
    m_dlg->OnUpdateQuery();
    EXPECT_EQ(Column(*m_dlg, 0), (Strings{"001", "001", "===", "==="}));
    EXPECT_EQ(Cell(*m_dlg, 0, 2), "1.00");
}

// Rows arriving set the document's changed flag and a refresh takes it back. It is already clear
// at the start because opening the dialog filled the list after the rows were sent.
TEST_F(ClientListTest, TheRefreshClearsTheChangedFlagAndTheMessageRefreshes) {
    EXPECT_FALSE(m_doc->Changed());
    Client("FZ00005");
    Send({"FZ00005", {{"money_old", 2}}});
    EXPECT_TRUE(m_doc->Changed());
    // sendEvent() delivers the message before it returns, so the new rows can be checked right
    // away: four clients and the totals make 10.
    QorControls::CMessageEvent refresh(CLimitListBase::kWmUpdateQuery, 0, 0);
    QCoreApplication::sendEvent(m_dlg.get(), &refresh);
    EXPECT_EQ(m_dlg->ItemCount(), 10);
    EXPECT_FALSE(m_doc->Changed());
}

// The shared list over a counting owner of 10,000 rows.
class CountingList final : public CLimitListBase {
  public:
    CountingList() : CLimitListBase(235, "CountingList", ui_target::limit_firm_dialog, nullptr) {}
    // Entries count without the totals: (4999 + 1) * 2 = 10000 rows.
    int entries = 4999;
    // Mutable because RowText() is const. Being an ordered set, it counts each row once and gives
    // the lowest and highest row asked for.
    mutable std::set<int> asked;

  protected:
    const ListColumnDef* Columns() const override {
        // Static because the caller gets a bare pointer that must outlive the call. The last entry
        // closes the table and is not counted in ColumnCount().
        static ListColumnDef columns[] = {{nullptr, 0, 7560, 1, nullptr, 7580},
                                          {nullptr, 1, 7562, 1, nullptr, 7582},
                                          {nullptr, 0, 0, 0, nullptr, 0}};
        return columns;
    }
    int ColumnCount() const override { return 2; }
    uint32_t StatusTextId() const override { return 235; }
    int Entries() const override { return entries; }
    std::string RowText(int row, int column) const override {
        asked.insert(row);
        // Row 0 is far longer than a cell may be, for the check of the cut at the end of the test.
        if (row == 0) return std::string(1000, 'x');
        return "row " + std::to_string(row) + "." + std::to_string(column);
    }
    void CreateButtons(QVBoxLayout*) override {}
};

// The list holds no texts and asks its owner for them when it paints. A refresh must neither ask
// for all 10,000 rows nor move the focus, the selection or the scroll position.
TEST_F(LimitListTest, TheListAsksOnlyForRowsOnScreenAndKeepsItsPlace) {
    CountingList d;
    ASSERT_TRUE(d.OnInitDialog());
    d.resize(600, 400);
    d.show();
    QApplication::processEvents();
    ASSERT_EQ(d.List()->GetItemCount(), 10000);
    // Forgets the rows asked for by the first paint at the top of the list, which would break the
    // range checks below.
    d.asked.clear();
    d.List()->setCurrentIndex(d.List()->model()->index(5000, 0));
    d.List()->scrollTo(d.List()->model()->index(5000, 0));
    // repaint() paints at once, so the scroll position and selection taken next are settled.
    d.List()->repaint();
    const int scroll = d.List()->verticalScrollBar()->value();
    const auto selected = d.List()->selectionModel()->selectedRows();
    d.OnUpdateQuery();
    d.entries = 5010;  // rows appended at the end
    // The entry count rises from 4999 to 5010, which makes 10022 rows. The added ones lie below
    // row 5000, so its place must not change.
    d.OnUpdateQuery();
    d.List()->repaint();
    EXPECT_EQ(d.List()->currentIndex().row(), 5000);
    EXPECT_EQ(d.List()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(d.List()->selectionModel()->selectedRows(), selected);
    ASSERT_FALSE(d.asked.empty());
    // Two rows of slack over a full page, for rows that are only partly visible at the edges.
    const int page = d.List()->GetCountPerPage() + 2;
    EXPECT_LE(static_cast<int>(d.asked.size()), page);
    // Counting alone would not show where the rows lie, so the lowest and highest asked are held
    // to the visible range as well.
    EXPECT_GE(*d.asked.begin(), d.List()->GetTopIndex() - 1);
    EXPECT_LE(*d.asked.rbegin(), d.List()->GetTopIndex() + page);
    // A long text is cut to the list's buffer.
    EXPECT_LE(d.CellText(0, 0).size(), limits::kCellBuffer);
}

// Both ways out only hide the window, and it can be shown again. reject() is what a QDialog calls
// on Escape.
TEST_F(LimitListTest, ExitAndEscapeHideTheListWhichStaysMade) {
    auto d = Open<CLimitClDlg>();
    d->Button(CLimitListBase::IDC_EXIT)->click();
    EXPECT_FALSE(d->isVisible());
    d->show();
    d->reject();
    EXPECT_FALSE(d->isVisible());
    EXPECT_NE(d->List(), nullptr);
}

}  // namespace
