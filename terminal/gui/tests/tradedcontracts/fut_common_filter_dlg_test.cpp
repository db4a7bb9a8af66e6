// The traded contracts' filter dialog offscreen over a session of mixed
// kinds of instruments: the group boxes' states and clicks, OK, Clear and
// Cancel, and the controls' places.
#include "tradedcontracts/fut_common_filter_dlg.h"

#include <gtest/gtest.h>

#include <QTest>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "controls/qor_button.h"
#include "controls/qor_chooser_list_ctrl.h"
#include "futcommon/futcommon_fixture.h"
#include "zezize_ru.h"

namespace {

using futcommon::FilterRow;
using Dlg = CFutCommonFilterDlg;

// Feeds five instruments whose kinds overlap, then lets each test build a dialog over its own rows
// and flag. The dialog gets plain pointers to both and OK writes through them, so a test declares
// them before the dialog.
class FilterDlgTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // Incremented before each use, so every fed row has its own number, 1 to 5, equal here to
        // the instrument's id.
        int64_t repl = 0;
        futcommontest::FeedInstrument(m_sess, ++repl, 1, "FUT1", 0x40);
        futcommontest::FeedInstrument(m_sess, ++repl, 2, "STD", 0x04);
        futcommontest::FeedInstrument(m_sess, ++repl, 3, "SPREAD", 0x104);  // multileg and standard
        futcommontest::FeedInstrument(m_sess, ++repl, 4, "MONEY", 0x804);   // money and standard
        futcommontest::FeedInstrument(m_sess, ++repl, 5, "FUT5", 0x40);
    }
    // Controls are found by object name, which is the decimal control id. The found pointer is
    // used unchecked, so the id must belong to a real button. The result is 0 for unchecked, 1 for
    // checked and 2 for a mixed group.
    static int Box(Dlg& d, int id) {
        return d.findChild<QorControls::CQorButton*>(QString::number(id))->GetCheck();
    }
    static void Click(Dlg& d, int id) {
        d.findChild<QorControls::CQorButton*>(QString::number(id))->click();
    }
    // Copies the list in display order, so an index into the result is a row and not an instrument
    // id. With the filter {5, 2}, index 2 is instrument 1.
    static std::vector<FilterRow> Entries(Dlg& d) {
        std::vector<FilterRow> out;
        for (int row = 0; row < d.List()->GetCount(); ++row) {
            int kind = 0, id = 0, value = 0;
            d.List()->GetItem(row, &kind, &id, &value);
            out.push_back({id, value != 0});
        }
        return out;
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
};

TEST_F(FilterDlgTest, GroupStatesAndClicks) {
    // Instrument 5 stands before 2 so that keeping the filter's order can be told from sorting by
    // id.
    std::vector<FilterRow> rows = {{5, true}, {2, false}};
    bool show_new = true;
    Dlg d(&rows, &show_new, m_sess.get());
    // The filter's rows first, then the others unchecked.
    EXPECT_EQ(Entries(d),
              (std::vector<FilterRow>{{5, true}, {2, false}, {1, false}, {3, false}, {4, false}}));
    EXPECT_EQ(Box(d, Dlg::kShowNew), 1);
    EXPECT_EQ(Box(d, Dlg::kFutures), 2);  // one checked, one not
    EXPECT_EQ(Box(d, Dlg::kStandard), 0);
    EXPECT_EQ(Box(d, Dlg::kMultileg), 0);
    EXPECT_EQ(Box(d, Dlg::kMoney), 0);

    Click(d, Dlg::kFutures);  // from indeterminate: cleared
    EXPECT_EQ(Box(d, Dlg::kFutures), 0);
    EXPECT_FALSE(Entries(d)[0].visible);
    Click(d, Dlg::kFutures);  // from unchecked: all checked
    EXPECT_EQ(Box(d, Dlg::kFutures), 1);
    EXPECT_TRUE(Entries(d)[0].visible);
    // Row 2 is instrument 1, the other future, which the filter did not name.
    EXPECT_TRUE(Entries(d)[2].visible);
    Click(d, Dlg::kFutures);  // from checked: cleared
    EXPECT_EQ(Box(d, Dlg::kFutures), 0);

    // Standard is only the instrument that is neither multileg nor money.
    Click(d, Dlg::kStandard);
    EXPECT_EQ(Entries(d),
              (std::vector<FilterRow>{{5, false}, {2, true}, {1, false}, {3, false}, {4, false}}));
    EXPECT_EQ(Box(d, Dlg::kMultileg), 0);
    Click(d, Dlg::kMoney);
    EXPECT_TRUE(Entries(d)[4].visible);

    // A check changed in the list recomputes the boxes.
    d.List()->SetItemValue(0, 1);
    // All futures were cleared above. Row 0, instrument 5, is now checked and instrument 1 is not,
    // so the futures box becomes mixed.
    emit d.List()->checkToggled();
    EXPECT_EQ(Box(d, Dlg::kFutures), 2);

    // Cancel after all this changes nothing.
    d.reject();
    // The clicks above changed only the dialog's controls; the caller's rows and flag are written
    // on acceptance.
    EXPECT_EQ(rows, (std::vector<FilterRow>{{5, true}, {2, false}}));
    EXPECT_TRUE(show_new);
}

TEST_F(FilterDlgTest, OkStoresEveryInstrumentAndClearEmptiesTheFilter) {
    {
        // No filter: every instrument listed checked; OK stores them all.
        std::vector<FilterRow> rows;
        bool show_new = false;
        Dlg d(&rows, &show_new, m_sess.get());
        EXPECT_EQ(Box(d, Dlg::kFutures), 1);
        // An empty filter starts every box checked, so this click clears the group, and instrument
        // 3 is stored below as false rather than left out.
        Click(d, Dlg::kMultileg);
        Click(d, Dlg::kShowNew);
        Click(d, 1);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(rows,
                  (std::vector<FilterRow>{{1, true}, {2, true}, {3, false}, {4, true}, {5, true}}));
        EXPECT_TRUE(show_new);
    }
    // One hidden instrument makes the filter non-empty, so the empty result below must come from
    // Clear, which also accepts the dialog.
    std::vector<FilterRow> rows = {{1, false}};
    bool show_new = false;
    Dlg d(&rows, &show_new, m_sess.get());
    Click(d, Dlg::kClear);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(rows.empty());
}

// Enter in the list presses OK: the filter then holds every instrument.
TEST_F(FilterDlgTest, EnterPressesOk) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Starting from one row, a size of five shows that OK ran and stored the whole list.
        std::vector<FilterRow> rows = {{2, false}};
        bool show_new = false;
        Dlg d(&rows, &show_new, m_sess.get());
        d.show();
        QTest::keyClick(d.List()->List(), key);
        EXPECT_EQ(d.result(), QDialog::Accepted) << key;
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(rows.size(), 5u) << key;
    }
}

TEST_F(FilterDlgTest, ControlsStandWhereTheFormulasPutThem) {
    std::vector<FilterRow> rows;
    bool show_new = false;
    Dlg d(&rows, &show_new, m_sess.get());
    EXPECT_EQ(d.minimumSize(), QSize(300, 450));
    d.resize(400, 500);
    // Called directly because Qt holds back the resize event of a widget that is not shown.
    d.LayoutControls();
    const auto at = [&](int id) { return d.findChild<QWidget*>(QString::number(id))->geometry(); };
    // The right and bottom edges inside a margin of 8: 392 and 492.
    const int R = 400 - 8, B = 500 - 8;
    // Sizes are taken from the controls themselves, so the checks below concern positions and
    // gaps, not a fixed button size.
    const int w = at(1).width(), h = at(1).height();
    const int cw = at(Dlg::kFutures).width(), ch = at(Dlg::kFutures).height();
    EXPECT_EQ(at(2), QRect(R - w, B - h, w, h));
    EXPECT_EQ(at(1), QRect(R - 2 * w - 8, B - h, w, h));
    EXPECT_EQ(at(Dlg::kClear), QRect(R - 3 * w - 16, B - h, w, h));
    EXPECT_EQ(at(Dlg::kMoney), QRect(R - cw, B - ch - h - 8, cw, ch));
    EXPECT_EQ(at(Dlg::kMultileg), QRect(R - 2 * cw - 8, B - ch - h - 8, cw, ch));
    EXPECT_EQ(at(Dlg::kStandard), QRect(R - cw, B - 2 * ch - 16 - h, cw, ch));
    EXPECT_EQ(at(Dlg::kFutures), QRect(R - 2 * cw - 8, B - 2 * ch - 16 - h, cw, ch));
    // Three box rows and the button row stand below this line, with three gaps of 8 making the 24.
    // With ch 20 and h 24 it would be 492 - 60 - 24 - 24 = 384.
    const int top = B - 3 * ch - h - 24;
    EXPECT_EQ(at(Dlg::kShowNew), QRect(R - 2 * cw - 8, top, 2 * cw, ch));
    // The list takes the remaining space: its width is 392 - 8 = 384, and its height leaves out
    // the top margin and the gap above the show-new box.
    EXPECT_EQ(d.List()->geometry(), QRect(8, 8, R - 8, top - 8 - 8));
}

}  // namespace
