// The prohibitions dialogs in the options terminal's form offscreen, over a
// reference-data store, a futures store and an options store handed rows
// without a connection, with the prohibition transactions recorded: the
// instrument column and the orders by the options' codes, the instrument
// filter, the set dialog's alphabetical combos and the wrapper of each kind.
#include "prohibitions/opt_prohibitions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "prohibitions/prohibitions_dlg.h"
#include "prohibitions/prohibitions_set_dlg.h"
#include "stores/store_fixture.h"
#include "zezize_ru.h"

namespace {

namespace fi = ext::schemes::fut_info;
namespace ot = ext::schemes::opt_sess_contents;
using FutRow = ext::schemes::fut_sess_contents::fut_sess_contents;
using exttest::RowMaker;
using QorControls::CQorButton;
using QorControls::CQorComboBox;
using QorControls::CQorComboBoxDataBind;
using Strings = std::vector<std::string>;

// Group masks that tell the futures prohibitions from the options ones; they share no bit. They
// are 64-bit because 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold.
constexpr int64_t kFut = 0x60000000, kOpt = 0x80000000;

// Fixture with one firm, one client, one futures contract and three options, all fed directly into
// the stores. Transactions end up as strings in sent, so a test can check both which wrapper was
// called and with what arguments.
class OptProhibitionsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        // Short codes are expected in the list and the combos, so the switch for full codes is
        // turned off before any dialog is built.
        g_bFullIsin = false;
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // This store takes the futures store in its constructor, so it is built by hand after
        // m_futures and then needs its own Create() call.
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        Firm("FZ00000", "Broker");
        Client("FZ00001", "Ivanov");
        Futures(50, "RTS-6.27", "RTS");
        // Options fed against the alphabetical order of codes and contracts.
        Option(703, "RTS120CF7", "RTS", 5);
        Option(702, "IDX900CF7", "IDX", 0);
        Option(701, "IDX800CF7", "IDX", 0);
    }
    // The options store refers to the futures store and is therefore released first. The global
    // firm code and the resource table are put back before the base class finishes.
    void TearDown() override {
        m_options.reset();
        m_futures.reset();
        m_info.reset();
        g_szFirmCode.Set(m_old_firm);
        SetResourceModule(nullptr);
        ExtTest::TearDown();
    }
    void Firm(const std::string& code, const std::string& name) {
        RowMaker<fi::diler> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id).Set(fi::diler::client_code, code).Set(fi::diler::name, name);
        storetest::Feed(m_info, row);
    }
    void Client(const std::string& code, const std::string& name) {
        RowMaker<fi::investr> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id).Set(fi::investr::client_code, code).Set(fi::investr::name, name);
        storetest::Feed(m_info, row);
    }
    void Futures(int32_t id, const std::string& code, const std::string& vcb) {
        RowMaker<FutRow> row(CreateFutSessContentsScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(FutRow::isin_id, id)
            .Set(FutRow::short_isin, code)
            .Set(FutRow::isin, "ISIN-" + code)
            .Set(FutRow::code_vcb, vcb);
        storetest::Feed(m_futures, row);
    }
    // All options get the underlying 50, also those of IDX, so only code_vcb tells the contracts
    // apart. The "FULL-" prefix makes it visible which of the two codes a dialog sends. The expiry
    // is an offset from 10 June 2027: 5 gives 15 June at 18:45.
    void Option(int32_t id, const std::string& code, const std::string& vcb, int64_t expiry) {
        using O = ot::opt_sess_contents;
        RowMaker<O> row(CreateOptSessContentsScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(O::isin_id, id)
            .Set(O::fut_isin_id, int32_t{50})
            .Set(O::short_isin, code)
            .Set(O::isin, "FULL-" + code)
            .Set(O::code_vcb, vcb)
            .Set(O::sort_order, id)
            .Set(O::d_exec_end,
                 ZvTIME{2027, 6, static_cast<uint8_t>(10 + expiry), 18, 45, 0, 0, 0});
        storetest::Feed(m_options, row);
    }
    // Feeds a prohibition to the reference-data store. An isin_id of 0 covers all instruments of
    // the contract, and the list then shows the text for all instruments in place of a code.
    void Prohibit(const std::string& client, const std::string& asset, int32_t isin_id,
                  int64_t group, int32_t type) {
        RowMaker<fi::prohibition> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(fi::prohibition::prohib_id, static_cast<int32_t>(m_id))
            .Set(fi::prohibition::client_code, client)
            .Set(fi::prohibition::code_vcb, asset)
            .Set(fi::prohibition::isin_id, isin_id)
            .Set(fi::prohibition::group_mask, group)
            .Set(fi::prohibition::type, type)
            .Set(fi::prohibition::is_legacy, 1);
        storetest::Feed(m_info, row);
    }
    // Builds the sources as for the futures form and then lets OptProhibitionSources turn them
    // into the options form. The dialogs under test get the converted set.
    ProhibitionSources Sources() {
        ProhibitionSources s;
        s.fut_info = m_info;
        s.instruments = m_futures.get();
        // Each call makes a recorder with its own label. The label pointer is copied into the
        // inner function and stays valid because only string literals are passed. Returning true
        // reports success to the dialog.
        const auto set = [this](const char* what) {
            return [this, what](const std::string& f, const std::string& c, const std::string& a,
                                const std::string& i, int32_t bits) {
                sent.push_back(std::string(what) + " " + f + "|" + c + "|" + a + "|" + i + "|" +
                               std::to_string(bits));
                return true;
            };
        };
        const auto del = [this](const char* what) {
            return [this, what](const std::string& f, const std::string& c, const std::string& a,
                                const std::string& i) {
                sent.push_back(std::string(what) + " " + f + "|" + c + "|" + a + "|" + i);
                return true;
            };
        };
        // The order matters, since the four wrappers are assigned by position: set for futures,
        // set for options, then delete for futures and for options.
        s.transactions = {set("fut set"), set("opt set"), del("fut delete"), del("opt delete")};
        return vireza::OptProhibitionSources(s, m_options.get());
    }
    template <class W, class D>
    static W* Child(D& d, int id) {
        // Looks the control up by its number, which the dialogs use as the object name. The
        // template keyword is needed because the type of d is a template parameter.
        auto* w = d.template findChild<W*>(QString::number(id));
        EXPECT_TRUE(w) << id;
        return w;
    }
    // Qt emits activated only when a user picks an entry, so it is emitted by hand after the index
    // is set; otherwise a handler on that signal would not run.
    static void Choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Column 3 (the instrument) of each row.
    static Strings Instruments(CProhibitionsDlg& d) {
        // The refresh comes first so that the rows reflect prohibitions and filters changed since
        // the last call.
        d.Refresh();
        Strings rows;
        for (int r = 0; r < d.List()->GetItemCount(); ++r)
            rows.push_back(d.List()->GetItemText(r, 3).toStdString());
        return rows;
    }
    static Strings Items(QComboBox* combo) {
        Strings items;
        for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
        return items;
    }

    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    Strings sent;
    // Shared by all the row helpers as both replication id and revision, so each row fed is a new
    // one with a higher revision than those before it.
    int64_t m_id = 0;
    std::string m_old_firm;
};

TEST_F(OptProhibitionsTest, TheListShowsAndSortsByTheOptionsCodes) {
    // Fed as 702, 701 and 0, the reverse of the expected order, so a list that kept the order of
    // arrival would fail.
    Prohibit("FZ00001", "IDX", 702, kOpt, 1);
    Prohibit("FZ00001", "IDX", 701, kOpt, 2);
    Prohibit("FZ00001", "IDX", 0, kOpt, 0);
    CProhibitionsDlg d(Sources());
    // The options form's ids.
    EXPECT_NE(d.findChild<QWidget*>("386"), nullptr);
    EXPECT_NE(d.findChild<QWidget*>("436"), nullptr);
    EXPECT_EQ(d.findChild<QWidget*>("426"), nullptr);
    // By client, contract, then the option's code: all instruments (an
    // empty code) first.
    EXPECT_EQ(Instruments(d), (Strings{LoadResString(8302), "IDX800CF7", "IDX900CF7"}));

    // The instrument filter's code is looked up in the options store: the
    // short code, then the full one.
    const auto lookup = vireza::OptionProhibitionInstruments(m_options.get());
    EXPECT_EQ(lookup->IdOfCode("IDX800CF7"), 701);
    EXPECT_EQ(lookup->IdOfCode("FULL-IDX900CF7"), 702);
    // A code the options store does not know gives 0, even though the futures store holds it.
    EXPECT_EQ(lookup->IdOfCode("RTS-6.27"), 0);  // a futures code
    // The filter leaves only the row for 701; the row for all instruments, with id 0, is hidden
    // too.
    m_info->SetInstrumentFilter(lookup->IdOfCode("IDX800CF7"));
    EXPECT_EQ(Instruments(d), (Strings{"IDX800CF7"}));
    m_info->ClearInstrumentFilter();
    // Besides checking the count, this call refreshes the list after the filter is cleared, so
    // that row 1 is IDX800CF7 again when it is selected for deletion.
    ASSERT_EQ(Instruments(d).size(), 3u);

    // Delete sends the option's full code through the options wrapper.
    d.List()->setCurrentIndex(d.List()->model()->index(1, 0));
    d.OnDelete();
    // The list shows the short code, but the transaction carries the full one. The client is sent
    // as 001, without the firm part.
    EXPECT_EQ(sent, (Strings{"opt delete FZ00|001|IDX|FULL-IDX800CF7"}));
}

TEST_F(OptProhibitionsTest, TheSetDialogsCombosAreAlphabeticalAndFindTheOption) {
    Prohibit("FZ00001", "IDX", 702, kOpt, 3);
    CProhibitionsSetDlg set(Sources(), "FZ00", "001", "IDX", "IDX800CF7", kOpt, -1);
    auto* contracts = Child<CQorComboBox>(set, 8363);
    auto* instruments = Child<CQorComboBox>(set, 8364);
    EXPECT_NE(set.findChild<QWidget*>("436"), nullptr);
    // RTS was fed before IDX, so this order comes from sorting, with the entry for all contracts
    // kept on top.
    EXPECT_EQ(Items(contracts), (Strings{LoadResString(8301), "IDX", "RTS"}));
    EXPECT_EQ(contracts->currentText().toStdString(), "IDX");
    // The RTS option is missing although it shares the underlying 50, which shows that the list is
    // narrowed by the contract code and not by the futures.
    EXPECT_EQ(Items(instruments), (Strings{LoadResString(8302), "IDX800CF7", "IDX900CF7"}));
    EXPECT_EQ(instruments->currentText().toStdString(), "IDX800CF7");
    // The only prohibition is on 702, so nothing is found for IDX800CF7, which is 701.
    EXPECT_EQ(set.Current(), -1);
    // The prohibition of the option chosen is found (by its id in the
    // options store): bits 0-1 of 3.
    Choose(instruments, 2);
    EXPECT_EQ(set.Current(), 3);

    // With all contracts chosen the options of both appear in one alphabetical list.
    Choose(contracts, 0);
    EXPECT_EQ(Items(instruments),
              (Strings{LoadResString(8302), "IDX800CF7", "IDX900CF7", "RTS120CF7"}));
}

// The same option and the same choice are sent for both groups, so the group mask alone decides
// between the futures and the options wrapper. The full code is found in the options store in both
// cases.
TEST_F(OptProhibitionsTest, EachKindGoesThroughItsOwnWrapper) {
    for (const int64_t group : {kFut, kOpt}) {
        sent.clear();
        // The last argument is the choice the dialog opens with: 2 goes in here and comes out as
        // the final "|2" when OnSet sends it untouched.
        CProhibitionsSetDlg set(Sources(), "FZ00", "001", "IDX", "IDX800CF7", group, 2);
        set.OnSet();
        // Stops the test if nothing was sent, since the next check reads the first element.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], std::string(group == kFut ? "fut set" : "opt set") +
                               " FZ00|001|IDX|FULL-IDX800CF7|2");
    }
}

}  // namespace
