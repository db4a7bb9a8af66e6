// The contract specification dialog offscreen over stores handed rows
// without a connection: what it chooses and shows for a known, an unknown
// and no base futures, the deliverable bonds and the base bond, and its
// closing.
#include "contractspec/contract_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>

#include "base/app_globals.h"
#include "base/base_bond_table.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "stores/store_fixture.h"
#include "zezize_ru.h"
#include "zvtest/gui.h"

namespace {

using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
namespace fi = ext::schemes::fut_info;
using exttest::RowMaker;
using QorControls::CQorComboBox;
using QorControls::CQorEdit;

// Each test feeds rows into fresh stores and opens the dialog over them. The stores are filled
// before Open, as the tests check what the dialog chooses while it is being built.
class ContractDlgTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // No contracts, and a lookup that returns the default it is handed: the base bond table
        // starts without settings.
        m_bonds.LoadFromIni({}, [](const std::string&, int32_t d) { return d; });
    }
    void TearDown() override {
        m_sess.reset();
        m_info.reset();
        ExtTest::TearDown();
    }

    // The tests vary exec_type, which decides the text in field 590, and rate_id, where 0 means no
    // currency rate.
    void Vcb(const char* code, const char* exec_type, int32_t rate_id) {
        RowMaker<fi::fut_vcb> row(CreateFutInfoScheme);
        // One counter numbers the rows of all tables, so no two rows share an id within a test.
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(fi::fut_vcb::code_vcb, code)
            .Set(fi::fut_vcb::name, std::string("Futures ") + code)
            .Set(fi::fut_vcb::exec_type, exec_type)
            .Set(fi::fut_vcb::trade_scheme, "G")
            .Set(fi::fut_vcb::curr, "RUB")
            .Set(fi::fut_vcb::exch_pay_scalped, 1)
            .Set(fi::fut_vcb::rate_id, rate_id);
        storetest::Feed(m_info, row);
    }
    // sort_order equals isin_id, so a list in sort order follows the ids the tests choose. The
    // price and lot values are fixed, and the expected texts below derive from them.
    void Instrument(int32_t isin_id, const char* code, const char* vcb, uint32_t signs = 0) {
        RowMaker<Contents> row(CreateFutSessContentsScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(Contents::isin_id, isin_id)
            .Set(Contents::sort_order, isin_id)
            .Set(Contents::signs, static_cast<int32_t>(signs))
            .Set(Contents::short_isin, code)
            .Set(Contents::isin, std::string("ISIN-") + code)
            .Set(Contents::name, std::string("Contract ") + code)
            .Set(Contents::code_vcb, vcb)
            .Set(Contents::lot_volume, 1000)
            .Set(Contents::roundto, 2)
            .Set(Contents::min_step, 0.01)
            .Set(Contents::step_price_interclr, 1234.5);
        storetest::Feed(m_sess, row);
    }
    // A bond_type of 2 makes the bond deliverable in these tests; 1 leaves it listed only.
    void Bond(int32_t bond_id, const char* small_name, int8_t bond_type) {
        RowMaker<fi::fut_bond_registry> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(fi::fut_bond_registry::bond_id, bond_id)
            .Set(fi::fut_bond_registry::small_name, small_name)
            .Set(fi::fut_bond_registry::name, std::string("Bond ") + small_name)
            .Set(fi::fut_bond_registry::bond_type, bond_type);
        storetest::Feed(m_info, row);
    }
    // Ties a bond to a contract with its conversion factor. The bond need not exist in the
    // registry, which one test relies on.
    void BondOf(int32_t isin_id, int32_t bond_id, double factor) {
        RowMaker<fi::fut_bond_isin> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id)
            .Set(fi::fut_bond_isin::isin_id, isin_id)
            .Set(fi::fut_bond_isin::bond_id, bond_id)
            .Set(fi::fut_bond_isin::coeff_conversion, factor);
        storetest::Feed(m_info, row);
    }

    // The dialog gets raw pointers to the fixture's stores and bond table, so it must be gone
    // before TearDown releases them; a local unique_ptr in the test body sees to that. The lambda
    // counts the refreshes the dialog asks for.
    std::unique_ptr<CContract> Open(int32_t isin_id) {
        ContractSources sources{m_info.get(), m_sess.get(), &m_bonds, [this] { ++m_refreshes; }};
        return std::make_unique<CContract>(isin_id, sources);
    }
    template <class W>
    static W* Child(CContract& d, int id) {
        // Controls carry their numeric id as object name, so 431 is found as "431". A wrong id or
        // widget type gives null, which the helpers below do not check.
        return d.findChild<W*>(QString::number(id));
    }
    static std::string Text(CContract& d, int id) {
        return Child<CQorEdit>(d, id)->text().toStdString();
    }
    static bool LabelEnabled(CContract& d, int id) { return Child<QLabel>(d, id)->isEnabled(); }
    static void Choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        // QComboBox emits activated only for a choice by the user, so setCurrentIndex alone would
        // not reach a handler of that signal.
        emit combo->activated(index);
    }

    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CBaseBondTable m_bonds;
    int m_refreshes = 0;
    int64_t m_id = 0;
};

TEST_F(ContractDlgTest, TheInstrumentChoosesItsBaseFuturesAndContractOnce) {
    Vcb("RTS", "I", 0);
    Vcb("Si", "D", 7);
    Instrument(1, "RIZ6", "RTS");
    Instrument(2, "SiH7", "Si");
    Instrument(3, "SiZ6", "Si");
    auto d = Open(3);
    auto* vcb = Child<CQorComboBox>(*d, 431);
    auto* isin = Child<CQorComboBox>(*d, 432);
    // Instrument 3 belongs to Si, the second base futures, hence index 1. Its list holds SiH7 and
    // SiZ6, and the opened SiZ6 is chosen although it is not the first.
    EXPECT_EQ(vcb->currentIndex(), 1);
    EXPECT_EQ(isin->count(), 2);
    EXPECT_EQ(isin->currentText(), "SiZ6");
    // Execution type "D" shows string 8161; RTS with "I" shows 8162 further down.
    EXPECT_EQ(Text(*d, 590), LoadResString(8161));
    EXPECT_EQ(Text(*d, 591), "RUB");
    EXPECT_EQ(Text(*d, 611), LoadResString(8165));
    EXPECT_EQ(Child<QorControls::CQorButton>(*d, 593)->GetCheck(), 1);
    EXPECT_EQ(Text(*d, 598), "Contract SiZ6");
    // The lot volume 1000, with a space between the thousands.
    EXPECT_EQ(Text(*d, 600), "1 000");
    // Si has a currency rate: the clearing tick values show.
    EXPECT_EQ(Text(*d, 710), "1 234.50000");
    EXPECT_TRUE(LabelEnabled(*d, 1346));

    // RTS has none; its contract is chosen as the first of its list.
    Choose(vcb, 0);
    // RTS has the single contract RIZ6, so choosing the base futures must refill the contract list
    // as well as the fields.
    EXPECT_EQ(isin->currentText(), "RIZ6");
    EXPECT_EQ(Text(*d, 590), LoadResString(8162));
    EXPECT_EQ(Text(*d, 710), "");
    EXPECT_EQ(Text(*d, 711), "");
    EXPECT_FALSE(LabelEnabled(*d, 1346));
    EXPECT_FALSE(LabelEnabled(*d, 1347));
    // Back on Si the opening instrument no longer counts: its first contract.
    Choose(vcb, 1);
    EXPECT_EQ(isin->currentText(), "SiH7");
    // Index 1 is SiZ6 again, this time chosen through the contract list itself.
    Choose(isin, 1);
    EXPECT_EQ(Text(*d, 598), "Contract SiZ6");
}

TEST_F(ContractDlgTest, AnUnknownInstrumentAndNoBaseFutures) {
    {
        // No fut_vcb row at all: nothing to choose, nothing shown.
        Instrument(1, "RIZ6", "RTS");
        // The inner scope destroys this dialog before the base futures row is fed, so the second
        // dialog starts from the fuller store.
        auto d = Open(1);
        for (const int id : {431, 432, 1343}) {
            EXPECT_FALSE(Child<CQorComboBox>(*d, id)->isEnabled()) << id;
            EXPECT_EQ(Child<CQorComboBox>(*d, id)->count(), 0) << id;
        }
        for (const int id : {590, 591, 598, 600, 605, 609, 612})
            EXPECT_EQ(Text(*d, id), "") << id;
    }
    Vcb("RTS", "I", 0);
    // The positions' total row passes -1: the empty record.
    auto d = Open(-1);
    // RTS is chosen and its one contract RIZ6 listed, but no entry is selected, as -1 matches no
    // instrument.
    EXPECT_EQ(Child<CQorComboBox>(*d, 432)->count(), 1);
    EXPECT_EQ(Child<CQorComboBox>(*d, 432)->currentIndex(), -1);
    EXPECT_EQ(Text(*d, 598), "");
    // An empty record shows formatted zeros, unlike the case above, where there is no base futures
    // and the fields stay blank.
    EXPECT_EQ(Text(*d, 600), "0");
    EXPECT_EQ(Text(*d, 609), "0.00");
    EXPECT_EQ(Text(*d, 601), "");
    EXPECT_FALSE(Child<CQorComboBox>(*d, 1343)->isEnabled());
}

TEST_F(ContractDlgTest, DeliverableBondsAndTheBaseBond) {
    Vcb("OFZ", "D", 0);
    Instrument(1, "OFZ-A", "OFZ");
    Instrument(2, "OFZ-B", "OFZ");
    Bond(10, "OFZ26", 1);      // listed, not deliverable
    Bond(11, "OFZ2", 2);       // deliverable
    Bond(12, "OFZ25084", 2);   // deliverable, the widest name
    BondOf(1, 10, 0.95);
    BondOf(1, 11, 0.8765);
    BondOf(1, 12, 1.0);
    BondOf(1, 13, 0.5);  // not in the registry: left out
    // The setting BaseBond1 answers 11 and others keep their default, so contract 1 starts with
    // bond 11 as its base bond.
    m_bonds.LoadFromIni(CBaseBondTable::BondContractsOf(*m_info),
                        [](const std::string& key, int32_t d) { return key == "BaseBond1" ? 11 : d; });

    auto d = Open(1);
    auto* bond = Child<CQorComboBox>(*d, 1343);
    auto* factor = Child<CQorEdit>(*d, 612);
    // Four rows were fed for the contract, but bond 13 has no registry entry.
    ASSERT_EQ(bond->count(), 3);
    EXPECT_TRUE(bond->isEnabled());
    EXPECT_TRUE(LabelEnabled(*d, 1342));
    // Sorted by short name; every name starts at one place.
    std::vector<int> ids;
    for (int i = 0; i < bond->count(); ++i) ids.push_back(bond->itemData(i).toInt());
    // The names compare as text, not as numbers: OFZ2, OFZ25084, OFZ26.
    EXPECT_EQ(ids, (std::vector<int>{11, 12, 10}));
    const QFontMetrics metrics(bond->font());
    // The column starts behind the widest short name and one space. Each text before the long name
    // must reach that width, and with one character less must fall short of it, so the padding is
    // the fewest spaces that suffice. Widths are measured in the combo's own font, because a
    // proportional font does not align by character count.
    const int at = metrics.horizontalAdvance(QStringLiteral("OFZ25084 "));
    for (int i = 0; i < bond->count(); ++i) {
        const QString text = bond->itemText(i);
        const int name = text.indexOf(QStringLiteral("Bond "));
        EXPECT_GE(metrics.horizontalAdvance(text.left(name)), at) << text.toStdString();
        EXPECT_LT(metrics.horizontalAdvance(text.left(name - 1)), at) << text.toStdString();
    }
    // The base bond is chosen, with its factor.
    EXPECT_EQ(bond->currentData().toInt(), 11);
    EXPECT_EQ(factor->text(), "0.8765");
    EXPECT_TRUE(factor->isEnabled());
    EXPECT_TRUE(LabelEnabled(*d, 613));

    // A bond that cannot be delivered: no factor, the base bond stays.
    Choose(bond, 2);
    EXPECT_EQ(factor->text(), "");
    EXPECT_FALSE(factor->isEnabled());
    EXPECT_FALSE(LabelEnabled(*d, 613));
    int32_t base = 0;
    ASSERT_TRUE(m_bonds.GetBond(1, base));
    EXPECT_EQ(base, 11);
    // The count runs from the start of the test, so it also covers the opening of the dialog.
    EXPECT_EQ(m_refreshes, 1);
    // A deliverable one becomes the base bond, and the windows refresh once.
    Choose(bond, 1);
    // The factor 1.0 is shown without trailing zeros, just as 0.8765 is shown in full. Bond 12
    // sits at index 1 of the sorted list.
    EXPECT_EQ(factor->text(), "1");
    ASSERT_TRUE(m_bonds.GetBond(1, base));
    EXPECT_EQ(base, 12);
    EXPECT_EQ(m_refreshes, 2);
    // Choosing the base bond again changes and refreshes nothing.
    Choose(bond, 1);
    EXPECT_EQ(m_refreshes, 2);

    // A contract without fut_bond_isin rows: combo and factor disabled.
    Choose(Child<CQorComboBox>(*d, 432), 1);
    EXPECT_EQ(bond->count(), 0);
    EXPECT_FALSE(bond->isEnabled());
    EXPECT_FALSE(LabelEnabled(*d, 1342));
    EXPECT_FALSE(factor->isEnabled());
    EXPECT_EQ(factor->text(), "");
}

TEST_F(ContractDlgTest, EscapeClosesAndItsKeyStaysWithTheDialog) {
    Vcb("RTS", "I", 0);
    Instrument(1, "RIZ6", "RTS");
    // The status text is read from this frame, so the global must point to it before the dialog
    // opens.
    auto* frame = new CMainFrame();
    g_pMainFrame = frame;
    QLineEdit below;
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&below));
    auto d = Open(1);
    std::string status;
    // DoModal blocks, so the keys are posted from a timer that fires inside its event loop. The
    // status text is copied there too, while the dialog is still open.
    QTimer::singleShot(0, d.get(), [&] {
        status = frame->StatusText();
        QApplication::postEvent(d.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape,
                                                       Qt::NoModifier));
        // A key that comes right behind the closing one.
        QApplication::postEvent(&below, new QKeyEvent(QEvent::KeyPress, Qt::Key_X,
                                                       Qt::NoModifier, QStringLiteral("x")));
    });
    EXPECT_EQ(d->DoModal(), QDialog::Rejected);
    EXPECT_EQ(status, LoadResString(209));
    // Delivers what is still queued, so a key that was merely delayed would show up in the check
    // that follows.
    QApplication::processEvents();
    EXPECT_EQ(below.text(), "");
    // Cleared before the delete, so the global does not point to a destroyed frame.
    g_pMainFrame = nullptr;
    delete frame;
}

}  // namespace
