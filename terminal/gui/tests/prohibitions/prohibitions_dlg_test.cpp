// The prohibitions list and its setting dialog offscreen over stores handed
// rows without a connection, the prohibition transactions recorded: the
// cells of every kind of row, the filters and the firm's reset, add, edit
// and delete from the list; the setting dialog opened new and on an
// existing prohibition, what a combo change shows, the base asset and the
// futures following each other, a firm of one client, and "Set".
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "prohibitions/prohibitions_dlg.h"
#include "prohibitions/prohibitions_set_dlg.h"
#include "stores/store_fixture.h"
#include "zezize_ru.h"

namespace {

using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
namespace fi = ext::schemes::fut_info;
using exttest::RowMaker;
using QorControls::CQorButton;
using QorControls::CQorComboBox;
using QorControls::CQorComboBoxDataBind;
using Strings = std::vector<std::string>;

constexpr int64_t kFut = 0x60000000, kOpt = 0x80000000;

struct Row {
    std::string client;  // 7 characters, or the firm's 4
    std::string asset;
    int32_t isin_id;
    int64_t group;
    int32_t type;
};

// What the transactions were asked to send.
struct Sent {
    std::string what;  // "fut set", "opt delete", ...
    Strings fields;
    int32_t bits = -1;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << s.what;
    for (const auto& f : s.fields) os << " '" << f << "'";
    return os << " bits " << s.bits;
}

class ProhibitionsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        Firm("FZ00000", "Broker");
        Client("FZ00001", "Ivanov");
        Client("FZ00002", "Petrov");
        Instrument(100, "SiH7", "Si");
        Instrument(101, "SiM7", "Si");
        Instrument(200, "BRK7", "BR");
        Instrument(300, "SiH7M7", "Si", 0x100);  // a spread: not a futures entry
    }
    void TearDown() override {
        m_sess.reset();
        m_info.reset();
        g_szFirmCode.Set(m_old_firm);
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
    void Instrument(int32_t isin_id, const std::string& code, const std::string& vcb,
                    uint32_t signs = 0) {
        RowMaker<Contents> row(CreateFutSessContentsScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(Contents::isin_id, isin_id)
            .Set(Contents::sort_order, isin_id)
            .Set(Contents::signs, static_cast<int32_t>(signs))
            .Set(Contents::short_isin, code)
            .Set(Contents::isin, "ISIN-" + code)
            .Set(Contents::code_vcb, vcb);
        storetest::Feed(m_sess, row);
    }
    // A prohibition row; answers its replID.
    int64_t Prohibit(const Row& r, int64_t action = 0, int64_t repl_id = 0) {
        RowMaker<fi::prohibition> row(CreateFutInfoScheme);
        ++m_id;
        const int64_t id = repl_id ? repl_id : m_id;
        row.Repl(id, m_id, action)
            .Set(fi::prohibition::prohib_id, static_cast<int32_t>(id))
            .Set(fi::prohibition::client_code, r.client)
            .Set(fi::prohibition::code_vcb, r.asset)
            .Set(fi::prohibition::isin_id, r.isin_id)
            .Set(fi::prohibition::group_mask, r.group)
            .Set(fi::prohibition::type, r.type)
            .Set(fi::prohibition::is_legacy, 1);
        storetest::Feed(m_info, row);
        return id;
    }

    ProhibitionSources Sources() {
        ProhibitionSources s;
        s.fut_info = m_info;
        s.instruments = m_sess.get();
        const auto set = [this](const char* what) {
            return [this, what](const std::string& f, const std::string& c, const std::string& a,
                                const std::string& i, int32_t bits) {
                sent.push_back({what, {f, c, a, i}, bits});
                return accept;
            };
        };
        const auto del = [this](const char* what) {
            return [this, what](const std::string& f, const std::string& c, const std::string& a,
                                const std::string& i) {
                sent.push_back({what, {f, c, a, i}});
                return accept;
            };
        };
        s.transactions = {set("fut set"), set("opt set"), del("fut delete"), del("opt delete")};
        return s;
    }
    std::unique_ptr<CProhibitionsDlg> OpenList() {
        return std::make_unique<CProhibitionsDlg>(Sources());
    }
    std::unique_ptr<CProhibitionsSetDlg> OpenSet(const std::string& firm, const std::string& client,
                                                 const std::string& asset,
                                                 const std::string& instrument, int64_t group,
                                                 int32_t current) {
        return std::make_unique<CProhibitionsSetDlg>(Sources(), firm, client, asset, instrument,
                                                     group, current);
    }

    template <class W, class D>
    static W* Child(D& d, int id) {
        auto* w = d.template findChild<W*>(QString::number(id));
        EXPECT_TRUE(w) << id;
        return w;
    }
    static void Choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static Strings Rows(CProhibitionsDlg& d) {
        d.Refresh();
        Strings rows;
        auto* list = d.List();
        for (int r = 0; r < list->GetItemCount(); ++r) {
            std::string line;
            for (int c = 0; c < CProhibitionsDlg::kColumns; ++c)
                line += (c ? "|" : "") + list->GetItemText(r, c).toStdString();
            rows.push_back(line);
        }
        return rows;
    }
    static void Focus(CProhibitionsDlg& d, int row) {
        d.List()->setCurrentIndex(d.List()->model()->index(row, 0));
    }
    // The checks of 8371, 8373, 8372, 8374, 8380, 8381 and whether "Set" is
    // enabled, as "0100 10 1".
    static std::string Shown(CProhibitionsSetDlg& d) {
        std::string s;
        for (int id : {8371, 8373, 8372, 8374}) s += std::to_string(Child<CQorButton>(d, id)->GetCheck());
        s += " ";
        for (int id : {8380, 8381}) s += std::to_string(Child<CQorButton>(d, id)->GetCheck());
        return s + " " + (Child<CQorButton>(d, 8370)->isEnabled() ? "1" : "0");
    }
    static std::string S(uint32_t id) { return LoadResString(id); }

    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::vector<Sent> sent;
    bool accept = true;
    int64_t m_id = 0;
    std::string m_old_firm;
};

TEST_F(ProhibitionsTest, TheCellsOfEveryKindOfRow) {
    const struct {
        Row row;
        std::string cells;
    } cases[] = {
        {{"FZ00", "", 0, kFut, 0}, S(8300) + "|" + S(8400) + "|" + S(8301) + "|" + S(8302) + "|" + S(8333) + "|"},
        {{"FZ00001", "Si", 100, kOpt, 1}, "001|" + S(8401) + "|Si|SiH7|" + S(8330) + "|"},
        {{"FZ00002", "BR", 999, 0, 2 | 0x08}, "002||BR||" + S(8331) + "|" + S(8340)},
        {{"FZ00003", "Si", 101, 0x40000000, 3 | 0x10}, "003||Si|SiM7|" + S(8332) + "|" + S(8341)},
        {{"FZ00004", "Si", 0, kFut, 0x18}, "004|" + S(8400) + "|Si|" + S(8302) + "|" + S(8333) + "|" +
                                               S(8341) + ", " + S(8340)},
    };
    Strings expected;
    for (const auto& c : cases) {
        Prohibit(c.row);
        expected.push_back(c.cells);
    }
    auto d = OpenList();
    // Sorted by client at opening: the firm-wide row first.
    EXPECT_EQ(Rows(*d), expected);
    // A row beyond the list gives no text.
    EXPECT_EQ(d->CellText(5, 0), "");
    EXPECT_EQ(d->CellText(-1, 0), "");
}

TEST_F(ProhibitionsTest, TheFiltersAndTheFirmsReset) {
    Firm("FZ01000", "Other broker");
    Client("FZ01001", "Sidorov");
    Prohibit({"FZ00001", "Si", 100, kFut, 1});
    Prohibit({"FZ00001", "Si", 100, kOpt, 2});
    Prohibit({"FZ00002", "BR", 200, kFut, 3});
    Prohibit({"FZ00", "", 0, kFut, 0});
    Prohibit({"FZ01001", "Si", 0, kFut, 2});
    auto d = OpenList();
    auto* firm = Child<CQorComboBox>(*d, 8365);
    auto* group = Child<CQorComboBox>(*d, 8362);
    auto* sort = Child<CQorComboBox>(*d, 8366);
    auto* client = Child<CQorComboBoxDataBind>(*d, 500);
    auto* asset = Child<CQorComboBoxDataBind>(*d, 8363);
    auto* futures = Child<CQorComboBoxDataBind>(*d, 8364);
    ASSERT_EQ(firm->count(), 2);
    EXPECT_EQ(firm->currentText().toStdString(), "FZ00 Broker");
    EXPECT_EQ(Rows(*d).size(), 4u);  // the user's firm only
    // The client list: the firm-wide entry shown as 8300, then the clients.
    ASSERT_EQ(client->GetItemCount(), 4);
    EXPECT_EQ(client->Source()->GetText(1), S(8300));
    EXPECT_EQ(client->Source()->GetText(2), "001 Ivanov");

    Choose(group, 1);  // futures: every group with 0x40000000
    EXPECT_EQ(Rows(*d).size(), 3u);
    for (const auto& r : Rows(*d)) EXPECT_NE(r.find(S(8400)), std::string::npos) << r;
    Choose(group, 2);
    ASSERT_EQ(Rows(*d).size(), 1u);
    Choose(group, 0);
    EXPECT_EQ(Rows(*d).size(), 4u);

    client->SelectSourceItem(1);  // firm-wide rows
    EXPECT_EQ(Rows(*d), (Strings{S(8300) + "|" + S(8400) + "|" + S(8301) + "|" + S(8302) + "|" + S(8333) + "|"}));
    // The lists follow the filtered rows: the client list holds only the
    // firm-wide entry now.
    EXPECT_EQ(client->GetItemCount(), 2);
    client->SelectSourceItem(0);
    client->SelectSourceItem(2);
    EXPECT_EQ(Rows(*d).size(), 2u);
    client->SelectSourceItem(0);
    // The asset list holds "" (shown 8301), BR and Si; the futures list "",
    // BRK7 and SiH7.
    ASSERT_EQ(asset->GetItemCount(), 4);
    asset->SelectSourceItem(3);  // Si
    EXPECT_EQ(Rows(*d).size(), 2u);
    futures->SelectSourceItem(futures->FindExact(0, "SiH7"));
    EXPECT_EQ(Rows(*d).size(), 2u);
    // Back to all, then all futures.
    futures->SelectSourceItem(0);
    asset->SelectSourceItem(0);
    futures->SelectSourceItem(futures->FindExact(0, S(8302).c_str()));
    EXPECT_EQ(Rows(*d).size(), 1u);  // the firm-wide row on all futures
    client->SelectSourceItem(1);
    Choose(group, 1);
    Choose(sort, 1);

    // Another firm turns the other filters off and keeps the order.
    Choose(firm, 1);
    const futinfo::prohibition_filter filter = m_info->GetProhibitionFilter();
    EXPECT_EQ(filter.client_prefix, "FZ01");
    EXPECT_FALSE(filter.by_second_code || filter.by_contract || filter.by_instrument || filter.by_mask);
    EXPECT_EQ(group->currentIndex(), 0);
    EXPECT_EQ(client->GetCurSourceIndex(), 0);
    EXPECT_EQ(asset->GetCurSourceIndex(), 0);
    EXPECT_EQ(futures->GetCurSourceIndex(), 0);
    EXPECT_EQ(m_info->CurrentProhibitionOrder(), &CZvFutInfoDataStream::CompareProhibitionsByBaseAsset);
    EXPECT_EQ(Rows(*d).size(), 1u);
    d.reset();
    // Opening again applies the first order.
    d = OpenList();
    EXPECT_EQ(m_info->CurrentProhibitionOrder(), &CZvFutInfoDataStream::CompareProhibitionsByClient);
}

TEST_F(ProhibitionsTest, DeleteSendsTheFocusedRowByItsGroupOnly) {
    Prohibit({"FZ00001", "Si", 100, kFut, 1});
    const int64_t options = Prohibit({"FZ00002", "BR", 0, kOpt, 2});
    const int64_t no_group = Prohibit({"FZ00003", "Si", 0, 0x40000000, 2});
    auto d = OpenList();
    d->OnDelete();  // no focused row
    Focus(*d, 2);   // the row of no group
    d->OnDelete();
    EXPECT_TRUE(sent.empty());
    Focus(*d, 0);
    d->OnDelete();
    Focus(*d, 1);
    d->OnDelete();
    EXPECT_EQ(sent, (std::vector<Sent>{{"fut delete", {"FZ00", "001", "Si", "ISIN-SiH7"}},
                                       {"opt delete", {"FZ00", "002", "BR", ""}}}));
    // A focused row beyond the list (it shrank since the refresh) is ignored.
    Prohibit({"FZ00003", "Si", 0, 0x40000000, 2}, 1, no_group);
    Prohibit({"FZ00002", "BR", 0, kOpt, 2}, 1, options);
    Focus(*d, 1);
    sent.clear();
    d->OnDelete();
    EXPECT_TRUE(sent.empty());
}

TEST_F(ProhibitionsTest, AddOrEditTakesTheFocusedRowOrTheCombos) {
    Prohibit({"FZ00002", "Si", 101, kOpt, 0x12});
    auto d = OpenList();
    std::vector<std::string> opened;
    const auto look = [&] {
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CProhibitionsSetDlg*>(QApplication::activeModalWidget());
            ASSERT_TRUE(s);
            opened.push_back(s->Firm() + "|" + s->Client() + "|" + s->Asset() + "|" +
                             s->Instrument() + "|" + std::to_string(s->Group()) + "|" +
                             std::to_string(s->Current()));
            s->reject();
        });
    };
    Focus(*d, 0);
    look();
    d->OnAddEdit();
    // With no focused row the combos give the values: client 002, the
    // options group, no existing prohibition.
    d->List()->setCurrentIndex({});
    Child<CQorComboBoxDataBind>(*d, 500)->SelectSourceItem(1);
    Choose(Child<CQorComboBox>(*d, 8362), 2);
    look();
    d->OnAddEdit();
    EXPECT_EQ(opened, (Strings{"FZ00|002|Si|ISIN-SiM7|" + std::to_string(kOpt) + "|18",
                               "FZ00|002|||" + std::to_string(kOpt) + "|-1"}));
}

TEST_F(ProhibitionsTest, SettingOpensNewAndOnAnExistingProhibition) {
    // New: nothing checked and "Set" disabled until a radio or a box.
    auto d = OpenSet("FZ00", "001", "Si", "", kOpt, -1);
    EXPECT_EQ(Shown(*d), "0000 00 0");
    Child<CQorButton>(*d, 8380)->click();
    EXPECT_EQ(Shown(*d), "1000 10 1");

    // An existing options prohibition of 0x12 (one firm: not a chief
    // trader, so 8381 is disabled and still shown).
    Prohibit({"FZ00001", "Si", 100, kOpt, 0x12});
    d = OpenSet("FZ00", "001", "Si", "ISIN-SiH7", kOpt, 0x12);
    EXPECT_EQ(Shown(*d), "0010 01 1");
    EXPECT_FALSE(d->ChiefTrader());
    EXPECT_TRUE(Child<CQorButton>(*d, 8380)->isEnabled());
    EXPECT_FALSE(Child<CQorButton>(*d, 8381)->isEnabled());
    EXPECT_EQ(Child<CQorComboBox>(*d, 8364)->currentText(), "SiH7");
    // A second firm makes the user a chief trader; futures disable both.
    Firm("FZ01000", "Other");
    d = OpenSet("FZ00", "001", "Si", "SiH7", kOpt, 0x12);
    EXPECT_TRUE(Child<CQorButton>(*d, 8381)->isEnabled());
    d = OpenSet("FZ00", "001", "Si", "SiH7", 12345, -1);  // any group: futures
    EXPECT_EQ(d->Group(), kFut);
    EXPECT_FALSE(Child<CQorButton>(*d, 8380)->isEnabled() || Child<CQorButton>(*d, 8381)->isEnabled());
}

TEST_F(ProhibitionsTest, ACombosChangeShowsTheProhibitionFoundForIt) {
    Prohibit({"FZ00001", "Si", 100, kFut, 1});
    Prohibit({"FZ00002", "Si", 100, kFut, 3});
    Prohibit({"FZ00002", "Si", 100, kOpt, 0x0A});
    auto d = OpenSet("FZ00", "001", "Si", "SiH7", kFut, 1);
    EXPECT_EQ(Shown(*d), "0100 00 1");
    Child<CQorButton>(*d, 8371)->click();  // the user's choice is lost below
    auto* client = Child<CQorComboBoxDataBind>(*d, 500);
    client->SelectSourceItem(client->FindExact(0, "002 Petrov"));
    EXPECT_EQ(d->Client(), "002");
    EXPECT_EQ(Shown(*d), "0001 00 1");
    Choose(Child<CQorComboBox>(*d, 8362), 1);
    EXPECT_EQ(Shown(*d), "0010 10 1");
    auto* futures = Child<CQorComboBox>(*d, 8364);
    Choose(futures, futures->findText("SiM7"));
    EXPECT_EQ(Shown(*d), "0000 00 0");
    client->SelectSourceItem(0);  // the whole firm
    EXPECT_EQ(d->Client(), "");
}

TEST_F(ProhibitionsTest, TheBaseAssetAndTheFuturesFollowEachOther) {
    auto d = OpenSet("FZ00", "", "", "", kFut, -1);
    auto* asset = Child<CQorComboBox>(*d, 8363);
    auto* futures = Child<CQorComboBox>(*d, 8364);
    EXPECT_EQ(asset->currentIndex(), 0);
    EXPECT_EQ(asset->itemText(0).toStdString(), S(8301));
    // All futures, the spread left out, behind 8302.
    ASSERT_EQ(futures->count(), 4);
    EXPECT_EQ(futures->itemText(0).toStdString(), S(8302));
    // A contract of another asset moves the asset combo to it.
    Choose(futures, futures->findText("BRK7"));
    EXPECT_EQ(d->Instrument(), "BRK7");
    EXPECT_EQ(d->Asset(), "BR");
    EXPECT_EQ(asset->currentText(), "BR");

    d = OpenSet("FZ00", "", "Si", "SiM7", kFut, -1);
    futures = Child<CQorComboBox>(*d, 8364);
    asset = Child<CQorComboBox>(*d, 8363);
    EXPECT_EQ(futures->count(), 3);  // 8302, SiH7, SiM7
    EXPECT_EQ(futures->currentText(), "SiM7");
    // " On all Base Assets": every future again, none chosen.
    Choose(asset, 0);
    EXPECT_EQ(futures->count(), 4);
    EXPECT_EQ(futures->currentIndex(), 0);
    EXPECT_EQ(d->Instrument(), "");
    EXPECT_EQ(d->Asset(), "");
    // Another asset keeps a contract only of its own.
    Choose(futures, futures->findText("SiH7"));
    Choose(asset, asset->findText("BR"));
    EXPECT_EQ(d->Instrument(), "");
    EXPECT_EQ(futures->count(), 2);
}

TEST_F(ProhibitionsTest, AFirmWithOneClientCannotBeChosenWhole) {
    Firm("FZ01000", "Other");
    Client("FZ01005", "Single");
    auto d = OpenSet("FZ01", "", "", "", kFut, -1);
    auto* client = Child<CQorComboBoxDataBind>(*d, 500);
    EXPECT_EQ(client->GetItemCount(), 1);
    EXPECT_EQ(client->GetSelectedText(), "005 Single");
    EXPECT_EQ(d->Client(), "005");
    // Back to a firm of two clients: its item 0 is the whole firm.
    Choose(Child<CQorComboBox>(*d, 8365), 0);
    EXPECT_EQ(d->Firm(), "FZ00");
    EXPECT_EQ(client->GetItemCount(), 3);
    EXPECT_EQ(client->GetSelectedText(), S(8300));
    EXPECT_EQ(d->Client(), "");
}

TEST_F(ProhibitionsTest, SetSendsTheChosenBitsAndClosesOnlyWhenAccepted) {
    Firm("FZ01000", "Other");  // a chief trader
    auto d = OpenSet("FZ00", "001", "Si", "SiH7", kOpt, -1);
    Child<CQorButton>(*d, 8370)->setEnabled(true);
    d->OnSet();  // no radio: nothing sent
    EXPECT_TRUE(sent.empty());
    Child<CQorButton>(*d, 8372)->click();
    Child<CQorButton>(*d, 8380)->click();
    Child<CQorButton>(*d, 8381)->click();
    accept = false;
    d->OnSet();
    EXPECT_NE(d->result(), QDialog::Accepted);
    accept = true;
    d->OnSet();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(sent, (std::vector<Sent>{{"opt set", {"FZ00", "001", "Si", "ISIN-SiH7"}, 0x1A},
                                       {"opt set", {"FZ00", "001", "Si", "ISIN-SiH7"}, 0x1A}}));
    // Futures, the whole firm, every asset and future: empty fields. Enter
    // presses "Set" only while it is enabled.
    sent.clear();
    d = OpenSet("FZ00", "", "", "", kFut, -1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(d.get(), &enter);
    EXPECT_TRUE(sent.empty());
    Child<CQorButton>(*d, 8373)->click();
    QApplication::sendEvent(d.get(), &enter);
    EXPECT_EQ(sent, (std::vector<Sent>{{"fut set", {"FZ00", "", "", ""}, 1}}));
}

}  // namespace
