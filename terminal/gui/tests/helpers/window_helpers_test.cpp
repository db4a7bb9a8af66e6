// The window helpers offscreen: placing windows inside a main frame on the
// one screen, the dialog and combo-box helpers, and the sound's fallback.
#include "gui/window_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QScreen>

#include "base/format_helpers.h"

namespace {

// The fixture registers a 400 by 300 frame as the main window and takes the work area from the
// actual primary screen, so the expected positions are computed from that area rather than fixed.
class PlaceWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        m_frame.setGeometry(100, 80, 400, 300);
        SetMainFrameWindow(&m_frame);
        m_area = QGuiApplication::primaryScreen()->availableGeometry();
    }
    // The frame is a member, so the global pointer is cleared before it is destroyed.
    void TearDown() override { SetMainFrameWindow(nullptr); }
    QWidget m_frame;
    QRect m_area;
};

TEST_F(PlaceWindow, InsideTheFrameAndTheWorkArea) {
    UpdateMonitorWorkArea();
    EXPECT_EQ(g_rcMonitorWorkArea.left, m_area.left());
    // The right edge is exclusive, left plus width, which is one more than QRect::right() returns.
    EXPECT_EQ(g_rcMonitorWorkArea.right, m_area.left() + m_area.width());
    EXPECT_EQ(g_rcMonitorWorkArea.bottom, m_area.top() + m_area.height());

    const QPoint origin = m_frame.mapToGlobal(QPoint(0, 0));
    struct Case {
        float fx, fy;
        QPoint want;
    };
    QWidget small;
    small.resize(100, 50);
    // The factors share out the space left in the frame: 400 - 100 = 300 across and 300 - 50 = 250
    // down, so 0.5 gives 150 and 125.
    const Case cases[] = {
        {0, 0, origin},
        {1, 1, origin + QPoint(300, 250)},
        {1, 0, origin + QPoint(300, 0)},
        {0.5f, 0.5f, origin + QPoint(150, 125)},
    };
    for (const auto& c : cases) {
        PlaceWindowInMainFrame(&small, c.fx, c.fy);
        EXPECT_EQ(small.pos(), c.want) << c.fx << "," << c.fy;
    }
    PlaceWindowInMainFrame(nullptr, 1, 1);  // nothing
}

TEST_F(PlaceWindow, LargerThanTheWorkAreaEndsAtItsFarEdges) {
    QWidget big;
    big.resize(m_area.width() + 200, m_area.height() + 100);
    PlaceWindowInMainFrame(&big, 0, 0);
    // A window that cannot fit is aligned to the far edges, so its left side starts 200 pixels
    // before the work area.
    EXPECT_EQ(big.x() + big.width(), m_area.left() + m_area.width());
    EXPECT_EQ(big.y() + big.height(), m_area.top() + m_area.height());
    EXPECT_LT(big.x(), m_area.left());

    // A frame moved off the screen still places inside the work area.
    m_frame.move(m_area.right() + 500, m_area.bottom() + 500);
    QWidget small;
    small.resize(100, 50);
    PlaceWindowInMainFrame(&small, 1, 1);
    EXPECT_EQ(small.x(), m_area.left() + m_area.width() - 100);
    EXPECT_EQ(small.y(), m_area.top() + m_area.height() - 50);
}

TEST(DialogHelpers, TextBufferAndCombos) {
    QDialog dialog;
    auto* edit = new QLineEdit("0123456789", &dialog);
    // The helper finds the child by this property; an id that no child has, such as 999, gives 0.
    edit->setProperty("controlId", 1001);
    char buf[16];
    // The size and the result both count the terminating zero: 5 leaves room for 0123, and the ten
    // digits return 11.
    EXPECT_EQ(GetDlgItemTextBuf(&dialog, 1001, buf, 5), 5);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(GetDlgItemTextBuf(&dialog, 1001, buf, 16), 11);
    EXPECT_STREQ(buf, "0123456789");
    EXPECT_EQ(GetDlgItemTextBuf(&dialog, 999, buf, 16), 0);

    QComboBox combo;
    std::string text = "x";
    EXPECT_EQ(SelectComboByData(&combo, 5), -1);  // empty: nothing to select
    EXPECT_EQ(GetComboSelData(&combo), -1);
    EXPECT_EQ(GetComboSelText(text, &combo), "");
    combo.addItem("Alpha", 10);
    combo.addItem("beta", 20);
    combo.addItem("Beta two", 20);
    EXPECT_EQ(SelectComboByData(&combo, 20), 1);  // the first with the data
    EXPECT_EQ(GetComboSelData(&combo), 20);
    EXPECT_EQ(GetComboSelText(text, &combo), "beta");
    EXPECT_EQ(SelectComboByData(&combo, 99), 0);  // none: item 0
    // The match ignores case and accepts a prefix: BETA T skips the shorter beta and finds Beta
    // two.
    EXPECT_EQ(SelectComboByText(&combo, "BETA T"), 2);
    EXPECT_EQ(SelectComboByText(&combo, "gamma"), 0);
}

TEST(SoundAndKeyHelp, FallbacksNeverFail) {
    // There is no result to compare; the calls only have to return, even for an empty name or a
    // missing file.
    PlayEventSound(0, "");
    PlayEventSound(1, "");
    PlayEventSound(1, "/nonexistent/deal.wav");
    EXPECT_FALSE(CreateKeyHelpObject());
    EXPECT_FALSE(RegisterKeyHelpOcx(nullptr));
    EXPECT_FALSE(RegisterKeyHelpOcx("/opt/keyhelp"));
}

}  // namespace
