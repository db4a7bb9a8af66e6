// The loading window offscreen: its two looks and its progress.
#include "gui/loading_wnd.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>

#include "base/res_string.h"
#include "base/system_report.h"
#include "controls/core/control_type.h"
#include "controls/qor_progress_ctrl.h"
#include "zezize_ru.h"

namespace {

// The control type is process-wide state that decides which look a new CLoadingWnd gets, so
// TearDown puts it back to 0; otherwise a test that ends on type 1 would hand the picture look to
// the next one.
class LoadingWnd : public ::testing::Test {
  protected:
    void SetUp() override { SetResourceModule(&ZezizeRussianTable); }
    void TearDown() override { QorControls::CQorControl::SetControlType(0); }
};

TEST_F(LoadingWnd, StepsByFourAndNeverResets) {
    CLoadingWnd wnd;
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_EQ(wnd.Progress()->minimum(), 0);
    EXPECT_EQ(wnd.Progress()->maximum(), 100);
    EXPECT_EQ(wnd.Progress()->value(), 0);
    // Fifteen steps stay below the maximum of 100: the last gives 4 * 15 = 60, the value the hide
    // and show below must leave alone.
    for (int i = 1; i <= 15; ++i) {
        wnd.Step();
        EXPECT_EQ(wnd.Position(), 4 * i);
        EXPECT_EQ(wnd.Progress()->value(), 4 * i);
    }
    wnd.hide();
    wnd.show();
    EXPECT_EQ(wnd.Progress()->value(), 60);
}

TEST_F(LoadingWnd, PlainAndPictureLooks) {
    {
        CLoadingWnd plain;  // control type 0: the plain dialog
        EXPECT_FALSE(plain.HasPicture());
        EXPECT_EQ(plain.Text()->text(), QString::fromUtf8("Идет загрузка ..."));
    }
    // The type has to be set before the window is constructed, which is why the plain one above
    // has its own scope and a second window is made here.
    QorControls::CQorControl::SetControlType(1);
    CLoadingWnd picture;
    // ASSERT, because the lines below use Picture().
    ASSERT_TRUE(picture.HasPicture());
    EXPECT_TRUE(picture.windowFlags() & Qt::FramelessWindowHint);
    const QSize size = picture.size();
    EXPECT_EQ(picture.Picture()->size(), size);
    // The bar 1 pixel in from the sides, 75 to 65 pixels above the bottom.
    EXPECT_EQ(picture.Progress()->geometry(), QRect(1, size.height() - 75, size.width() - 2, 10));
    EXPECT_TRUE(picture.Progress()->IsAnimating());
    EXPECT_EQ(picture.Text()->text(), QString::fromUtf8("Версия ") + kProgramVersionFull);
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // text: it ends exactly where the bar begins.
    EXPECT_EQ(picture.Text()->geometry().bottom() + 1, picture.Progress()->y());
    picture.Step();
    EXPECT_EQ(picture.Progress()->value(), 4);
}

// The line naming what the start waits for: shown inside the window in both
// looks while it names something, hidden when emptied.
TEST_F(LoadingWnd, NamesWhatTheStartWaitsFor) {
    for (int type : {0, 1}) {
        QorControls::CQorControl::SetControlType(type);
        CLoadingWnd wnd;
        SCOPED_TRACE(wnd.HasPicture() ? "picture" : "plain");
        EXPECT_EQ(wnd.WaitingFor(), QString());
        wnd.SetWaitingFor(QStringLiteral("VALMO_FUTINFO_REPL"));
        EXPECT_EQ(wnd.WaitingFor(), QStringLiteral("VALMO_FUTINFO_REPL"));
        // The label is found by its text while that is set; the pointer kept in the list still
        // reaches it after the text is emptied.
        const auto labels = wnd.findChildren<QLabel*>();
        const auto line = std::find_if(labels.begin(), labels.end(), [](QLabel* l) {
            return l->text() == QStringLiteral("VALMO_FUTINFO_REPL");
        });
        ASSERT_NE(line, labels.end());
        EXPECT_TRUE((*line)->isVisible());
        // Lets the window take its preferred size with the line shown before the line's place is
        // checked.
        wnd.adjustSize();
        EXPECT_TRUE(wnd.rect().contains((*line)->geometry())) << (*line)->geometry().y();
        wnd.SetWaitingFor(QString());
        EXPECT_FALSE((*line)->isVisible());
    }
}

}  // namespace
