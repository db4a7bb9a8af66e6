// The brokerage firm's spot limits window (7090) and its set dialog (7091)
// offscreen over a money document and reference-data stores handed rows,
// the transactions recorded: the trade-mode mask, what showing and a firm
// change read, which transactions "Установить" sends in which order and
// what a refusal puts back, the list's cells and type-ahead, "Удалить",
// and the set dialog's asset and fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/money/money_doc.h"
#include "base/res_string.h"
#include "base/stores/exinfo_store.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "ext/schemes/fut_info.h"
#include "ext/schemes/info.h"
#include "ext/streams/window_streams.h"
#include "limits/limit_spot_bf.h"
#include "limits/limit_spot_cl.h"
#include "stores/store_fixture.h"
#include "testing/protocol_setup.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fi = ext::schemes::fut_info;
namespace info = ext::schemes::info;
using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
using exttest::RowMaker;
using money::part;

// Every call as one line, in order; the reply of a call is the first of
// `replies` whose key starts the line, else code 0.
class RecordingSender : public ISpotLimitSender {
  public:
    void ChangeMoney(const std::string& firm, const std::string& limit, int32_t autocorrection,
                     int32_t& code, std::string& text) override {
        Record("money " + firm + " " + limit + " " + std::to_string(autocorrection), code, text);
    }
    void ChangeBrokerVcb(const std::string& firm, int32_t mode, const std::string& asset,
                         const std::string& limit, int32_t& code, std::string& text) override {
        // The brackets make an empty limit visible: a deletion ends in "[]", a cleared limit in
        // "[-1]".
        Record("vcb " + firm + " " + std::to_string(mode) + " " + asset + " [" + limit + "]", code,
               text);
    }
    void ChangeProhibition(const std::string& firm, int32_t who, int32_t prohibit, int64_t mask,
                           int32_t& code, std::string& text) override {
        // "prohibit FZ00 0 1 5" reads as firm, whom it concerns (0 the firm, 1 the chief traders),
        // the new state and the trade-mode mask.
        Record("prohibit " + firm + " " + std::to_string(who) + " " + std::to_string(prohibit) +
                   " " + std::to_string(mask),
               code, text);
    }
    void ChangeClientVcb(const std::string& firm, int32_t mode, const std::string& client,
                         const std::string& asset, const std::string& limit, int32_t& code,
                         std::string& text) override {
        Record("client " + firm + " " + std::to_string(mode) + " " + client + " " + asset + " [" +
                   limit + "]",
               code, text);
    }
    // A scripted answer for the calls whose recorded line begins with the key.
    struct Reply {
        std::string key;
        int32_t code;
        std::string text;
    };
    // Searched in order and the first match wins, so a narrower key must stand before a wider one.
    std::vector<Reply> replies;
    std::vector<std::string> calls;

  private:
    // Records the call before choosing the reply, so refused calls appear in `calls` too. Code and
    // text are reset first, so no value of the caller's survives when no reply matches.
    void Record(const std::string& line, int32_t& code, std::string& text) {
        calls.push_back(line);
        code = 0;
        text.clear();
        // The search is anchored at position 0, which makes it a prefix test: "prohibit FZ00 0"
        // matches the firm's prohibition but not "prohibit FZ00 1 1 5" of the chief traders.
        for (const Reply& r : replies)
            if (line.rfind(r.key, 0) == 0) {
                code = r.code;
                text = r.text;
                return;
            }
    }
};

// Gives the windows a money document and three stores filled by hand, with RecordingSender in
// place of the transactions. Since nothing replicates an accepted transaction back, any change a
// test sees after sending was made by the window itself. The row values in SetUp are the source of
// nearly all expected texts below.
class LimitSpotTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_ex = storetest::MakeStore<CZvExInfoDataStream>();
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // Default settings carry no connection; the document gets its rows from m_stream, which
        // Part() feeds directly.
        m_money = std::make_unique<CMoneyDoc>(CMoneyDocSettings{});
        m_stream = ext::ref_ptr<CZvPartDataStream>(new CZvPartDataStream(nullptr));
        m_money->UseStream(m_stream);
        // Firm rows have seven-character codes, and the windows use the first four: "FZ00000" is
        // firm FZ00. Signs 0 leaves both prohibition boxes clear, 0x3 checks both.
        Firm("FZ00000", "Clearing", 0);
        Firm("FZ01000", "One", 0x3);
        // Modes 1 and 3 have 0x100 in their status and count as spot modes; mode 2 does not.
        TradeMode(1, 0x100);
        TradeMode(2, 0x1);
        TradeMode(3, 0x101);
        // Last come the spot limit, the used amount and the autocorrection flag. The -1 of FZ01
        // stands for no limit and is shown as an empty field.
        Part("FZ00", 1000, 10, 1);
        Part("FZ01", -1, 2.5, 0);
        // Fed out of alphabetical order on purpose, so that the sorted list in the window proves
        // its ordering.
        Broker("FZ00", "SILV", 10, 0);
        Broker("FZ00", "GOLD", -1, 2);
        Broker("FZ00", "IDX", 300, 5);
        Broker("FZ01", "BR", 7, 0);
        // The 0x4 sign brings an asset into the set dialogs. SI lacks it and must not be offered.
        Instrument("GOLD", 0x4);
        Instrument("IDX", 0x4);
        Instrument("SI", 0);
        m_sources.money = m_money.get();
        m_sources.fut_info = m_info;
        m_sources.ex_info = [this] { return m_ex; };
        m_sources.contents = m_sess.get();
        // With a sender set, the calls end up in m_sender, so no transaction connection is needed.
        m_sources.sender = &m_sender;
        m_sources.show_status = [](const QString&) {};
    }
    void TearDown() override {
        m_money.reset();
        // The firm code is global to the process, so the value saved in SetUp has to be put back
        // for later tests.
        g_szFirmCode.Set(m_old_firm);
        ExtTest::TearDown();
    }

    void Firm(const std::string& code, const std::string& name, int32_t signs) {
        RowMaker<fi::diler> row(CreateFutInfoScheme);
        // One counter serves the rows of all tables, so no two rows share an id and a later row
        // never replaces an earlier one.
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(fi::diler::client_code, code)
            .Set(fi::diler::name, name)
            .Set(fi::diler::signs, signs);
        storetest::Feed(m_info, row);
    }
    // Without `store` the row goes to the fixture's m_info; the mask test passes stores of its
    // own.
    void TradeMode(int32_t id, int32_t status,
                   const ext::ref_ptr<CZvFutInfoDataStream>* store = nullptr) {
        RowMaker<fi::trade_modes> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(fi::trade_modes::trade_mode_id, id)
            .Set(fi::trade_modes::status, status);
        storetest::Feed(store ? *store : m_info, row);
    }
    void Part(const std::string& code, double spot, double used, int auto_spot) {
        RowMaker<part> m(CreatePartScheme);
        ++m_id;
        m.Repl(m_id, m_id).Set(part::client_code, code).Set(part::limits_set, 1);
        m.Set(part::limit_spot_buy, spot).Set(part::limit_spot_buy_used, used);
        m.Set(part::is_auto_update_spot_limit, auto_spot);
        // The record is handed straight to the stream, without a connection; the buffer belongs to
        // the local row maker and lives until the end of this call.
        m_stream->NotifyRecord(m.data());
    }
    void Broker(const std::string& firm, const std::string& code, int32_t limit, int32_t used) {
        RowMaker<info::broker_params> row(CreateInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(info::broker_params::broker_code, firm)
            .Set(info::broker_params::code_vcb, code)
            .Set(info::broker_params::limit_spot_sell, limit)
            .Set(info::broker_params::used_limit_spot_sell, used);
        storetest::Feed(m_ex, row);
    }
    // The lists show code_vcb, the bare asset code, while both instrument codes get a suffix:
    // "GOLD" beside "GOLD-12.26".
    void Instrument(const std::string& code, int32_t signs) {
        RowMaker<Contents> row(CreateFutSessContentsScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(Contents::isin_id, static_cast<int32_t>(m_id))
            .Set(Contents::sort_order, static_cast<int32_t>(m_id))
            .Set(Contents::signs, signs)
            .Set(Contents::short_isin, code + "-12.26")
            .Set(Contents::isin, code + "-12.26")
            .Set(Contents::code_vcb, code);
        storetest::Feed(m_sess, row);
    }

    // The window made and shown as the main frame makes it.
    std::unique_ptr<CLimitBFVCBDlg> Shown() {
        auto d = std::make_unique<CLimitBFVCBDlg>(m_sources);
        EXPECT_TRUE(d->OnInitDialog());
        // Showing is what selects the current firm and reads its values, so a test must have its
        // rows and sources ready before it calls Shown().
        d->show();
        return d;
    }
    static std::string Text(QLineEdit* e) { return e->text().toStdString(); }
    static std::vector<std::string> Items(QComboBox* c) {
        std::vector<std::string> items;
        for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).toStdString());
        return items;
    }
    // Takes the three columns in order: asset, limit, used.
    static std::vector<std::vector<std::string>> Rows(const CLimitBFVCBDlg& d) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < d.ItemCount(); ++r)
            rows.push_back({d.CellText(r, 0), d.CellText(r, 1), d.CellText(r, 2)});
        return rows;
    }
    // The handlers for deleting and editing act on the list's current row, so setting the current
    // index is all the selection they need.
    static void Focus(CLimitBFVCBDlg& d, int row) {
        d.List()->setCurrentIndex(d.List()->model()->index(row, 0));
    }

    // Must stay ahead of m_setup, which is constructed from it.
    zvtest::ScratchDir m_dir;
    basetest::ProtocolSetup m_setup{m_dir};
    std::string m_old_firm;
    int64_t m_id = 0;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<CZvExInfoDataStream> m_ex;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CMoneyDoc> m_money;
    ext::ref_ptr<CZvPartDataStream> m_stream;
    RecordingSender m_sender;
    SpotLimitSources m_sources;
};

TEST_F(LimitSpotTest, TheTradeModeMaskTakesTheSpotModesAndSkipsIdsOutsideOneToSixtyFour) {
    // Mode n takes bit n - 1: modes 1 and 3 give 1 + 4 = 5, while mode 2 lacks 0x100 and adds
    // nothing.
    EXPECT_EQ(BuildTradeModeMask(m_info), 5);
    auto none = storetest::MakeStore<CZvFutInfoDataStream>();
    TradeMode(2, 0x1, &none);
    EXPECT_EQ(BuildTradeModeMask(none), 0);
    auto odd = storetest::MakeStore<CZvFutInfoDataStream>();
    TradeMode(0, 0x100, &odd);
    TradeMode(65, 0x100, &odd);
    TradeMode(64, 0x100, &odd);
    // Mode 64 lands in bit 63, the sign bit of the signed result, so the comparison is made
    // unsigned. Ids 0 and 65 have no bit in the mask and are only logged.
    EXPECT_EQ(static_cast<uint64_t>(BuildTradeModeMask(odd)), uint64_t{1} << 63);
    const std::string protocol = m_setup.Protocol();
    EXPECT_NE(protocol.find("trade_mode_id 0 outside 1 to 64"), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("trade_mode_id 65 outside 1 to 64"), std::string::npos) << protocol;
    // An id outside the range is written to the protocol without disturbing the user with a
    // message.
    EXPECT_TRUE(m_setup.box.shown.empty());
}

TEST_F(LimitSpotTest, ShowingReadsTheCurrentFirmAndAFirmChangeRereadsEverything) {
    auto d = Shown();
    EXPECT_EQ(Items(d->FirmCombo()), (std::vector<std::string>{"FZ00 Clearing", "FZ01 One"}));
    EXPECT_EQ(d->FirmCombo()->currentIndex(), 0);
    EXPECT_EQ(d->GetSelectedFirm(), "FZ00");
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kCurrent)), "1 000.00");
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kUsed)), "10.00");
    // New is filled without the thousands separator that Current shows, because its text goes into
    // the transaction as it stands.
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kNew)), "1000.00");
    // The entries run opposite to the flag: autocorrection 1 selects entry 0, and 0 selects entry
    // 1, as FZ01 shows below.
    EXPECT_EQ(d->AutoCombo()->currentIndex(), 0);
    EXPECT_EQ(d->Button(CLimitBFVCBDlg::kFirmBox)->GetCheck(), 0);
    EXPECT_EQ(d->Button(CLimitBFVCBDlg::kChiefBox)->GetCheck(), 0);
    EXPECT_TRUE(d->Button(CLimitBFVCBDlg::kChiefBox)->isEnabled());
    // Asset order; a negative limit shows an empty Limit cell.
    EXPECT_EQ(Rows(*d), (std::vector<std::vector<std::string>>{
                            {"GOLD", "", "2"}, {"IDX", "300", "5"}, {"SILV", "10", "0"}}));
    // Three rows and three columns exist, so row 3 and column 3 are the first ones outside; both
    // give an empty text.
    EXPECT_EQ(d->CellText(3, 0), "");
    EXPECT_EQ(d->CellText(0, 3), "");

    d->FirmCombo()->setCurrentIndex(1);
    // The handler is called directly after the selection, and it rereads the edits, the boxes and
    // the list for the chosen firm.
    d->OnSelchangeFirm();
    EXPECT_EQ(d->GetSelectedFirm(), "FZ01");
    // The stored limit is -1, so Current and New are empty, while the used amount is still shown.
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kCurrent)), "");
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kNew)), "");
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kUsed)), "2.50");
    EXPECT_EQ(d->AutoCombo()->currentIndex(), 1);
    // Both boxes come from the firm row's signs, 0x3 for FZ01.
    EXPECT_EQ(d->Button(CLimitBFVCBDlg::kFirmBox)->GetCheck(), 1);
    EXPECT_EQ(d->Button(CLimitBFVCBDlg::kChiefBox)->GetCheck(), 1);
    EXPECT_EQ(Rows(*d), (std::vector<std::vector<std::string>>{{"BR", "7", "0"}}));

    // Shown again: back on the current firm.
    d->hide();
    d->show();
    EXPECT_EQ(d->GetSelectedFirm(), "FZ00");
    EXPECT_EQ(d->ItemCount(), 3);
}

TEST_F(LimitSpotTest, AFirmWithoutChiefTradersHasTheChiefTradersBoxDisabled) {
    auto lone = storetest::MakeStore<CZvFutInfoDataStream>();
    // Firm() feeds whatever m_info refers to, so it is switched to the new store first. That store
    // then holds the FZ00 row alone, without the second firm and the trade modes of the usual
    // fixture.
    m_info = lone;
    Firm("FZ00000", "Clearing", 0);
    m_sources.fut_info = lone;
    auto d = Shown();
    EXPECT_FALSE(d->Button(CLimitBFVCBDlg::kChiefBox)->isEnabled());
}

TEST_F(LimitSpotTest, SetSendsTheChangedProhibitionsFirmFirstThenTheBuyLimit) {
    auto d = Shown();
    d->OnSetLimit();
    // The buy limit is sent on every press, even unchanged, whereas a prohibition goes out only
    // when its box differs from the remembered state.
    EXPECT_EQ(m_sender.calls, (std::vector<std::string>{"money FZ00 1000.00 1"}));

    m_sender.calls.clear();
    d->Button(CLimitBFVCBDlg::kFirmBox)->SetCheck(1);
    d->Button(CLimitBFVCBDlg::kChiefBox)->SetCheck(1);
    d->Edit(CLimitBFVCBDlg::kNew)->setText("2500");
    d->AutoCombo()->setCurrentIndex(1);
    d->OnSetLimit();
    // The firm (0) comes before the chief traders (1), and the money last. Each prohibition has
    // the new state 1 and the mask 5; entry 1 of the autocorrection list is sent as 0.
    EXPECT_EQ(m_sender.calls,
              (std::vector<std::string>{"prohibit FZ00 0 1 5", "prohibit FZ00 1 1 5",
                                        "money FZ00 2500 0"}));
    EXPECT_TRUE(d->Remembered(CLimitBFVCBDlg::kFirmBox));
    // No new row has been fed, so Current was set from the accepted amount, formatted with a
    // separator. New keeps the text as typed.
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kCurrent)), "2 500.00");
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kNew)), "2500");

    // Accepted changes are remembered: pressing again sends only the money.
    m_sender.calls.clear();
    d->OnSetLimit();
    EXPECT_EQ(m_sender.calls, (std::vector<std::string>{"money FZ00 2500 0"}));
    EXPECT_TRUE(m_setup.box.shown.empty());
}

TEST_F(LimitSpotTest, ARefusedProhibitionPutsItsBoxBackAndTheMoneyIsStillSent) {
    auto d = Shown();
    // The key covers only the firm's prohibition, so the money call that follows gets code 0.
    m_sender.replies = {{"prohibit FZ00 0", 7, "Запрещено"}};
    d->Button(CLimitBFVCBDlg::kFirmBox)->SetCheck(1);
    d->Edit(CLimitBFVCBDlg::kNew)->setText("");
    // No selection at all is sent as autocorrection -1, just as an empty New is sent as "-1".
    d->AutoCombo()->setCurrentIndex(-1);
    d->OnSetLimit();
    EXPECT_EQ(m_sender.calls,
              (std::vector<std::string>{"prohibit FZ00 0 1 5", "money FZ00 -1 -1"}));
    // The box returns to its remembered state, so the screen again agrees with what was last
    // accepted, and the user sees the reply's text once.
    EXPECT_EQ(d->Button(CLimitBFVCBDlg::kFirmBox)->GetCheck(), 0);
    EXPECT_FALSE(d->Remembered(CLimitBFVCBDlg::kFirmBox));
    EXPECT_EQ(m_setup.box.shown, (std::vector<std::string>{"Запрещено"}));
    // An empty New went out as "-1": Current is empty after it.
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kCurrent)), "");
}

TEST_F(LimitSpotTest, RefusedAndFailedBuyLimitsLeaveCurrentAlone) {
    auto d = Shown();
    d->Edit(CLimitBFVCBDlg::kNew)->setText("77");
    // A failure code with an empty text leaves nothing to show in a message, so it goes to the
    // protocol with its number. A refusal that has a text is shown instead, as in the prohibition
    // test.
    m_sender.replies = {{"money", 4, ""}};
    d->OnSetLimit();
    // Current changes only after an accepted transaction: 77 was typed and sent, yet the old 1000
    // stays.
    EXPECT_EQ(Text(d->Edit(CLimitBFVCBDlg::kCurrent)), "1 000.00");
    EXPECT_TRUE(m_setup.box.shown.empty());
    EXPECT_NE(m_setup.Protocol().find("FutChangeMoney no error message error_code = 4"),
              std::string::npos);
}

TEST_F(LimitSpotTest, TypeAheadGoesToTheFirstAssetNotBelowTheText) {
    auto d = Shown();
    // The rows are GOLD, IDX and SILV. "H" sorts after GOLD, so IDX is the first not below it;
    // "IE" sorts after IDX and leads to SILV; "Z" is past them all. An empty text finds nothing,
    // although every asset would compare as not below it.
    struct Case {
        const char* typed;
        int row;
    } cases[] = {{"G", 0}, {"H", 1}, {"IDX", 1}, {"IE", 2}, {"Z", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(d->FindItem(c.typed), c.row) << c.typed;
}

TEST_F(LimitSpotTest, DeleteSendsModeElevenForTheFocusedRowAndNothingWithout) {
    auto d = Shown();
    // A freshly shown list has no focused row, so the handler returns before sending anything.
    d->OnDeleteOrder();
    EXPECT_TRUE(m_sender.calls.empty());
    Focus(*d, 1);
    d->OnDeleteOrder();
    // Row 1 in asset order is IDX. The empty limit belongs to deletion; clearing a limit through
    // the set dialog sends "-1" with mode 12 instead.
    EXPECT_EQ(m_sender.calls, (std::vector<std::string>{"vcb FZ00 11 IDX []"}));
}

TEST_F(LimitSpotTest, TheSetDialogShowsTheAssetsLimitAndSendsModeTwelve) {
    auto d = Shown();
    {
        CLimitBFVCBSetDlg set(d.get(), "IDX");
        // The choice comes from the instruments that have the 0x4 sign, not from the rows with
        // limits: SILV has a limit but no instrument here, and SI has an instrument without the
        // sign.
        EXPECT_EQ(Items(set.AssetCombo()), (std::vector<std::string>{"GOLD", "IDX"}));
        EXPECT_EQ(set.AssetCombo()->currentText().toStdString(), "IDX");
        EXPECT_EQ(Text(set.Edit(CLimitBFVCBSetDlg::kCurrent)), "300");
        EXPECT_EQ(Text(set.Edit(CLimitBFVCBSetDlg::kNew)), "300");
        EXPECT_EQ(Text(set.Edit(CLimitBFVCBSetDlg::kUsed)), "5");
        // An emptied New is sent as "-1", the value for no limit.
        set.Edit(CLimitBFVCBSetDlg::kNew)->setText("");
        set.OnBnClickedLimitCvsSet();
        EXPECT_EQ(m_sender.calls, (std::vector<std::string>{"vcb FZ00 12 IDX [-1]"}));
    }
    // Opened without an asset: the first asset shown, the edits empty until
    // one is picked; a negative limit leaves Current and New empty.
    {
        CLimitBFVCBSetDlg set(d.get(), "");
        EXPECT_EQ(set.AssetCombo()->currentIndex(), 0);
        EXPECT_EQ(Text(set.Edit(CLimitBFVCBSetDlg::kUsed)), "");
        set.AssetCombo()->setCurrentIndex(0);
        set.OnSelchangeAsset();
        EXPECT_EQ(set.Asset(), "GOLD");
        EXPECT_EQ(Text(set.Edit(CLimitBFVCBSetDlg::kCurrent)), "");
        // The limit of GOLD is -1 and stays hidden, but its used amount of 2 is shown.
        EXPECT_EQ(Text(set.Edit(CLimitBFVCBSetDlg::kUsed)), "2");
    }
    // A refusal keeps the dialog's answer open; no asset sends nothing.
    m_sender.calls.clear();
    m_sender.replies = {{"vcb", 3, "Нельзя"}};
    {
        CLimitBFVCBSetDlg set(d.get(), "IDX");
        bool open = false;
        // Queued so that it runs inside DoModal's loop. The refused press comes first, while IDX
        // is still selected; then the combo is emptied for the press without an asset, and done(0)
        // ends the loop, which DoModal reports as IDCANCEL.
        QTimer::singleShot(0, [&] {
            set.OnBnClickedLimitCvsSet();
            open = set.isVisible();
            set.AssetCombo()->clear();
            set.OnBnClickedLimitCvsSet();
            set.done(0);
        });
        EXPECT_EQ(set.DoModal(), IDCANCEL);
        EXPECT_TRUE(open);
        // The single entry is the refused call; the second press stopped before sending and left
        // only its protocol line.
        EXPECT_EQ(m_sender.calls, (std::vector<std::string>{"vcb FZ00 12 IDX [300]"}));
        EXPECT_NE(m_setup.Protocol().find("CLimitBFVCBSetDlg::OnBnClickedLimitCvsSet Underlying "
                                          "Asset not selected"),
                  std::string::npos);
    }
}

TEST_F(LimitSpotTest, AddEditWithoutAFocusedRowOpensTheSetDialogWithoutAnAsset) {
    auto d = Shown();
    // Neither "?" nor -2 can come from the dialog, so the checks at the end also fail if the
    // queued steps never found it.
    std::string asset = "?";
    int current = -2;
    QTimer::singleShot(0, [&] {
        auto* set = qobject_cast<CLimitBFVCBSetDlg*>(QApplication::activeModalWidget());
        if (!set) return;
        asset = set->Asset();
        // Entry 0 is displayed while Asset() is still empty: an entry merely shown does not count
        // as picked.
        current = set->AssetCombo()->currentIndex();
        set->reject();
    });
    d->OnUpdate();
    EXPECT_EQ(asset, "");
    EXPECT_EQ(current, 0);
}

}  // namespace

// --- The clients' spot limits window (7020) and its set dialog (7080) ------

class LimitClientSpotTest : public LimitSpotTest {
  protected:
    void SetUp() override {
        // Must run first, since it creates the stores that the rows below are fed into.
        LimitSpotTest::SetUp();
        // A client code is the firm's four characters followed by the client's own three:
        // "FZ00101" is client 101 of FZ00. The windows show only the last three.
        Investor("FZ00001", "Ivanov");
        Investor("FZ00002", "Petrov");
        Investor("FZ00101", "Sidorov");
        // Fed neither by client nor by asset, so each order has to be made by the window. The row
        // of FZ01001 belongs to the other firm and must stay out until the current firm changes.
        ClientLimit("FZ00002", "GOLD", 5, 1);
        ClientLimit("FZ00001", "IDX", 300, 0);
        ClientLimit("FZ00001", "GOLD", -1, 2);
        ClientLimit("FZ00101", "IDX", 7, 0);
        ClientLimit("FZ01001", "IDX", 9, 0);
    }
    void Investor(const std::string& code, const std::string& name) {
        RowMaker<fi::investr> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id).Set(fi::investr::client_code, code).Set(fi::investr::name, name);
        storetest::Feed(m_info, row);
    }
    void ClientLimit(const std::string& client, const std::string& code, int32_t limit,
                     int32_t used) {
        RowMaker<info::client_params> row(CreateInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(info::client_params::client_code, client)
            .Set(info::client_params::code_vcb, code)
            .Set(info::client_params::limit_spot_sell, limit)
            .Set(info::client_params::used_limit_spot_sell, used);
        storetest::Feed(m_ex, row);
    }
    // As with Shown(), the rows must be fed beforehand, because showing the window reads them.
    std::unique_ptr<CLimitClVCBDlg> ClientWindow() {
        auto d = std::make_unique<CLimitClVCBDlg>(m_sources);
        EXPECT_TRUE(d->OnInitDialog());
        d->show();
        return d;
    }
    // Asset filter entry `asset` (0: all), client source item `client` (0:
    // all own codes), order entry `order`.
    static void Filter(CLimitClVCBDlg& d, int asset, int client, int order) {
        d.AssetCombo()->setCurrentIndex(asset);
        d.OrderCombo()->setCurrentIndex(order);
        d.ClientCombo()->SelectSourceItem(client);
        // The query runs after all three controls are set, so the view and its rows reflect the
        // whole combination and not an intermediate one.
        d.OnUpdateQuery();
    }
    static std::vector<std::string> ClientRows(const CLimitClVCBDlg& d) {
        std::vector<std::string> rows;
        // An empty Limit cell leaves two spaces in a row: "001 GOLD  2" is a limit of -1 with 2
        // used.
        for (int r = 0; r < d.ItemCount(); ++r)
            rows.push_back(d.CellText(r, 0) + " " + d.CellText(r, 1) + " " + d.CellText(r, 2) +
                           " " + d.CellText(r, 3));
        return rows;
    }
};

TEST_F(LimitClientSpotTest, TheFiltersAndTheOrderChooseTheViewAndItsRows) {
    auto d = ClientWindow();
    using V = CLimitClVCBDlg::View;
    // Entry 0 of each filter means no restriction, so the assets start at 1 (GOLD, then IDX) and
    // the clients at 1 (001, then 002).
    EXPECT_EQ(d->AssetCombo()->itemText(0).toStdString(), LoadResString(7060));
    EXPECT_EQ(d->ClientCombo()->GetSelectedText(), LoadResString(1432));
    using Rows = std::vector<std::string>;
    // With both filters at 0 the order decides between ByClient and ByAsset. One filter narrows
    // the view to a client or an asset, and both together to a single record. Client 002 has no
    // IDX limit, so the last case keeps the OneRecord view but has no rows.
    const struct {
        int asset, client, order;
        V view;
        Rows rows;
    } cases[] = {
        {0, 0, 0, V::ByClient, {"001 GOLD  2", "001 IDX 300 0", "002 GOLD 5 1", "101 IDX 7 0"}},
        {0, 0, 1, V::ByAsset, {"001 GOLD  2", "002 GOLD 5 1", "001 IDX 300 0", "101 IDX 7 0"}},
        {0, 1, 0, V::OneClient, {"001 GOLD  2", "001 IDX 300 0"}},
        {2, 0, 1, V::OneAsset, {"001 IDX 300 0", "101 IDX 7 0"}},
        {2, 1, 0, V::OneRecord, {"001 IDX 300 0"}},
        {2, 2, 0, V::OneRecord, {}},
    };
    for (const auto& c : cases) {
        Filter(*d, c.asset, c.client, c.order);
        // The three digits name the failing case: "210" is asset 2, client 1, order 0.
        EXPECT_EQ(d->CurrentView(), c.view) << c.asset << c.client << c.order;
        EXPECT_EQ(ClientRows(*d), c.rows) << c.asset << c.client << c.order;
    }
    // The columns are client, asset, limit and used, so column 4 is the first one outside.
    EXPECT_EQ(d->CellText(0, 4), "");
    // One record: type-ahead always goes to the first row.
    Filter(*d, 2, 1, 0);
    EXPECT_EQ(d->FindItem("zzz"), 0);
    // Shown again after the firm changed: the count is read anew.
    Filter(*d, 0, 0, 0);
    d->hide();
    // Changed while the window is hidden, so that only the next showing can notice it. FZ01001
    // then appears as 001 of the new firm.
    g_szFirmCode.Set("FZ01");
    d->show();
    EXPECT_EQ(ClientRows(*d), (Rows{"001 IDX 9 0"}));
}

TEST_F(LimitClientSpotTest, TypeAheadFollowsTheOrderOfEachView) {
    auto d = ClientWindow();
    // By client the rows are 001 GOLD, 001 IDX, 002 GOLD, 101 IDX. "00" is looked up as FZ0000 and
    // finds FZ00001 in row 0. "009" gets past 002, and the next row, 101, starts with another
    // digit, so the result is -1 and not row 3. By asset the two GOLD rows come first, which puts
    // IDX at row 2, and the incomplete "ID" finds nothing.
    const struct {
        int asset, client, order;
        const char* typed;
        int row;
    } cases[] = {
        // By client: the typed first character's group, at or after firm + text.
        {0, 0, 0, "00", 0},
        {0, 0, 0, "002", 2},
        {0, 0, 0, "1", 3},
        {0, 0, 0, "009", -1},
        {0, 0, 0, "5", -1},
        // By asset: only a whole asset code.
        {0, 0, 1, "IDX", 2},
        {0, 0, 1, "GOLD", 0},
        {0, 0, 1, "ID", -1},
        // One client: by asset code; one asset: by client code.
        {0, 1, 0, "I", 1},
        {0, 1, 0, "Z", -1},
        {2, 0, 0, "1", 1},
    };
    for (const auto& c : cases) {
        Filter(*d, c.asset, c.client, c.order);
        EXPECT_EQ(d->FindItem(c.typed), c.row) << c.typed << " order " << c.order;
    }
}

TEST_F(LimitClientSpotTest, DeleteSendsModeElevenForTheFocusedRowOnly) {
    auto d = ClientWindow();
    // Nothing is focused yet, so this press must not send.
    d->OnDeleteOrder();
    EXPECT_TRUE(m_sender.calls.empty());
    d->List()->setCurrentIndex(d->List()->model()->index(1, 0));
    d->OnDeleteOrder();
    // Row 1 in client order is 001 IDX; the client goes out without the firm's prefix, since the
    // firm is a field of its own.
    EXPECT_EQ(m_sender.calls, (std::vector<std::string>{"client FZ00 11 001 IDX []"}));
}

TEST_F(LimitClientSpotTest, AddWithoutAFocusedRowOpensTheSetDialogOnTheFirstClient) {
    auto d = ClientWindow();
    std::string client, current, protocol_before;
    bool set_enabled = false, empty_before_asset = false;
    std::vector<std::string> calls;
    // Queued before OnUpdate, which blocks in the dialog's modal loop; the steps run inside that
    // loop.
    QTimer::singleShot(0, [&] {
        auto* set = qobject_cast<CLimitClVCBSetDlg*>(QApplication::activeModalWidget());
        if (!set) return;
        client = set->ClientCombo()->GetSelectedText();
        set_enabled = set->Button(CLimitClVCBSetDlg::kSet)->isEnabled();
        // Read before an asset is picked: the client is already chosen, but without an asset there
        // is no limit to show.
        empty_before_asset =
            set->Edit(CLimitClVCBSetDlg::kCurrent)->text().isEmpty() && set->Asset().empty();
        // IDX picked: 001's limit shown; an empty New sends "-1".
        set->AssetCombo()->setCurrentIndex(1);
        set->OnSelchangeAsset();
        current = set->Edit(CLimitClVCBSetDlg::kCurrent)->text().toStdString();
        set->Edit(CLimitClVCBSetDlg::kNew)->setText("");
        // The refusal keeps the dialog open, which allows a second attempt in the same dialog once
        // the scripted reply has been removed.
        m_sender.replies.push_back({"client", 5, "refused"});
        set->OnBnClickedLimitCvsSet();
        m_sender.replies.clear();
        set->Edit(CLimitClVCBSetDlg::kNew)->setText("250");
        set->OnBnClickedLimitCvsSet();
        // Ends the modal loop if the accepted transaction has not closed the dialog, as OnUpdate
        // could not return otherwise.
        if (set->isVisible()) set->reject();
    });
    d->OnUpdate();
    EXPECT_EQ(client, "001 Ivanov");
    EXPECT_TRUE(set_enabled);
    EXPECT_TRUE(empty_before_asset);
    EXPECT_EQ(current, "300");
    // Both attempts are recorded, the refused one included, since recording happens before the
    // reply is chosen.
    EXPECT_EQ(m_sender.calls, (std::vector<std::string>{"client FZ00 12 001 IDX [-1]",
                                                        "client FZ00 12 001 IDX [250]"}));
}

TEST_F(LimitClientSpotTest, TheSetDialogKeepsSetDisabledForAnUnknownClientAndNeedsAnAsset) {
    auto d = ClientWindow();
    CLimitClVCBSetDlg set(d.get(), "999", "IDX");
    // There is no investor 999, so no client is selected and the button stays disabled until a
    // known one is.
    EXPECT_FALSE(set.Button(CLimitClVCBSetDlg::kSet)->isEnabled());
    // This list has no entry for all clients, so item 1 is the second client, 002; in the window's
    // filter item 1 is 001.
    set.ClientCombo()->SelectSourceItem(1);
    EXPECT_TRUE(set.Button(CLimitClVCBSetDlg::kSet)->isEnabled());
    EXPECT_EQ(set.Client(), "002");
    // The dialog was opened on IDX, for which 002 has no row, so Current is empty.
    EXPECT_EQ(set.Edit(CLimitClVCBSetDlg::kCurrent)->text().toStdString(), "");
    // No entry for all assets here either: index 0 is GOLD, where 002 has a limit of 5 with 1
    // used.
    set.AssetCombo()->setCurrentIndex(0);
    set.OnSelchangeAsset();
    EXPECT_EQ(set.Edit(CLimitClVCBSetDlg::kCurrent)->text().toStdString(), "5");
    EXPECT_EQ(set.Edit(CLimitClVCBSetDlg::kUsed)->text().toStdString(), "1");
    // Takes the asset away while a client stays selected, so the missing asset alone stops the
    // transaction; the press only writes to the protocol.
    set.AssetCombo()->setCurrentIndex(-1);
    set.OnBnClickedLimitCvsSet();
    EXPECT_TRUE(m_sender.calls.empty());
    const std::string protocol = m_setup.Protocol();
    EXPECT_NE(protocol.find("CLimitClVCBSetDlg::OnBnClickedLimitCvsSet Underlying Asset not "
                            "selected"),
              std::string::npos)
        << protocol;
}
