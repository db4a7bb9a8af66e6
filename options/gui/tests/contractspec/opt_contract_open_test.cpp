// The traded option contracts list opens the contract card of its row's
// option: by command 1422 (the focused row) and by a right double click,
// over the stores the list's commands were connected with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <memory>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "contracts/opt_common_app_doc.h"
#include "contracts/opt_common_fixture.h"
#include "contractspec/opt_contract_dlg.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_combo_box.h"
#include "zezize_ru.h"

namespace {

using VcbRow = ext::schemes::opt_sess_contents::opt_vcb;

// Builds a real list view over fed stores and wires its commands to the card. The tests then act
// on the list and look at which series the modal card shows.
class OptContractOpenTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_bFullIsin = false;
        m_stores = std::make_unique<optcommontest::Stores>();
        exttest::RowMaker<VcbRow> contract(CreateOptSessContentsScheme);
        contract.Repl(100, 100).Set(VcbRow::code_vcb, "RI").Set(VcbRow::exec_type, "I");
        // The contract both options belong to, so that the card has a contract and its series to
        // list.
        storetest::Feed(m_stores->m_options, contract);
        m_stores->Put({1, "RI90C", 0x40, 90, 0});
        m_stores->Put({2, "RI110P", 0x40, 110, 1});
        // Column 0 shows the code of an option with market data.
        for (const int32_t id : {1, 2}) m_stores->Market(id, [](auto&) {});
        m_settings.OptionSaveWindowsOnExit = 0;
        m_doc =
            std::make_unique<COptCommonDoc>(&m_settings, nullptr, m_stores->m_options.get(), 7101);
        m_doc->SetStreams(m_stores->m_market, {}, {});
        COptCommonView::OptOptions options;
        options.options = m_stores->m_options.get();
        options.view.period = [] { return false; };
        options.view.show_all = [] { return false; };
        // Has to come before the view is built from `options`, so that the view gets the command
        // handlers with them.
        COptCommonAppDocument::ConnectCommands(
            options, {m_stores->m_options.get(), m_stores->m_futures.get()});
        m_view = std::make_unique<COptCommonView>(m_doc.get(), options);
        m_view->SetSettingsKey("OptCommonViewKey#0");
        m_view->resize(900, 300);
        m_view->OnInitialUpdate();
        m_view->show();
    }
    // Takes things down in reverse order: the view points to the document, and the document to the
    // stores.
    void TearDown() override {
        m_view.reset();
        m_doc.reset();
        m_stores.reset();
        ExtTest::TearDown();
    }
    // Runs `act` while a timer waits (10 s at most) for the card: the
    // series it shows, then the card closed; empty when none opened.
    QString CardSeries(const std::function<void()>& act) {
        // The card is modal, so act() does not return while it is open. The timer is started
        // beforehand and fires inside the card's own event loop, where it reads the series and
        // closes the card, which lets act() return.
        QString shown;
        QTimer poll;
        QElapsedTimer since;
        since.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Null while no modal window is active or when the active one is not the card; the
            // poll then tries again at the next tick.
            auto* card = qobject_cast<vireza::CContract*>(QApplication::activeModalWidget());
            if (card) {
                shown = card->findChild<QorControls::CQorComboBox*>(
                                QString::number(vireza::CContract::kSeriesCombo))
                            ->currentText();
                card->reject();
            } else if (since.elapsed() > 10000) {
                poll.stop();
            }
        });
        poll.start(20);
        act();
        return shown;
    }
    // Looks a row up by the code in column 0, so it depends on the market data given in SetUp.
    // Returns -1 if no row has the code; the test checks this before using the index.
    int RowOf(const char* code) {
        for (int row = 0; row < static_cast<int>(m_view->Rows().size()); ++row)
            if (m_view->CellText(row, 0) == code) return row;
        return -1;
    }

    std::unique_ptr<optcommontest::Stores> m_stores;
    CTradeAppSettings m_settings;
    std::unique_ptr<COptCommonDoc> m_doc;
    std::unique_ptr<COptCommonView> m_view;
};

TEST_F(OptContractOpenTest, CommandAndRightDoubleClickOpenTheRowsCard) {
    QorControls::CListViewCtrl* list = m_view->List();
    const int put = RowOf("RI110P"), call = RowOf("RI90C");
    ASSERT_GE(put, 0);
    ASSERT_GE(call, 0);
    // The command takes no row, so the focused one decides which card opens.
    list->setCurrentIndex(list->model()->index(put, 0));
    EXPECT_EQ(CardSeries([&] { m_view->OnCommand(COptCommonView::ID_CONTRACT); }),
              QStringLiteral("RI110P"));

    // Moves to the other option, so a card still tied to the first row would show RI110P and fail.
    list->setCurrentIndex(list->model()->index(call, 0));
    // The centre of the cell in the viewport's coordinates, which is why the event goes to the
    // viewport and not to the list itself. The view needs its size and its rows by now for the
    // rectangle to be valid.
    const QPoint at = list->visualRect(list->model()->index(call, 0)).center();
    EXPECT_EQ(CardSeries([&] {
                  QMouseEvent click(QEvent::MouseButtonDblClick, at,
                                    list->viewport()->mapToGlobal(at), Qt::RightButton,
                                    Qt::RightButton, Qt::NoModifier);
                  // Delivered synchronously, so the card opens and is closed by the timer within
                  // this call.
                  QApplication::sendEvent(list->viewport(), &click);
              }),
              QStringLiteral("RI90C"));
}

}  // namespace
