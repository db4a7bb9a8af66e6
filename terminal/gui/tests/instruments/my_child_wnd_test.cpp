// The instruments window's frame offscreen in a stand-in main window's
// frame area: placed at the bottom left (at the top when the area is lower
// than the window), its key from the instrument to open, its maximize a
// toggle to OrdersWidth x 2 * OrdersHeight and back at the frame's current
// place, a minimised frame restored before it grows, and a close that ends
// the frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <memory>

#include "base/settings.h"
#include "gui/my_form_view.h"
#include "gui/window_messages.h"
#include "instruments/inst_rows.h"
#include "stand_in_main.h"
#include "zvtest/gui.h"

namespace insttest {
namespace {

class MyChildWndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_context.settings = &m_settings;
        SetMyFormContext(&m_context);
    }
    void TearDown() override {
        for (QMdiSubWindow* frame : m_main.area->subWindowList()) delete frame;
        SetMyFormContext(nullptr);
    }
    CMDIMyChildWnd* Make() {
        auto* frame = new CMDIMyChildWnd(&m_main);
        CCreateContext context{new QWidget, nullptr};
        EXPECT_TRUE(
            frame->Create(m_main.area, QStringLiteral("Si"), WS_VISIBLE, kDefaultRect, &context));
        QCoreApplication::sendPostedEvents(frame);
        return frame;
    }

    CTradeAppSettings m_settings;
    CMyFormContext m_context;
    CStandInMainFrame m_main;
};

TEST_F(MyChildWndTest, PlacedAtTheBottomLeftOrAtTheTopOfALowArea) {
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&m_main));
    CMDIMyChildWnd* frame = Make();
    EXPECT_EQ(frame->objectName(), "FUTURE_CLAIM_MDI_CHILD_WND");
    EXPECT_EQ(frame->geometry(), QRect(0, m_main.area->height() - 250, 450, 250));

    m_main.resize(1000, 200);
    ASSERT_LT(m_main.area->height(), 250);
    CMDIMyChildWnd* low = Make();
    EXPECT_EQ(low->geometry(), QRect(0, 0, 450, 250));
    // Without the strip and buttons the window is lower.
    m_settings.OptionEnableRezerv = 0;
    m_settings.OptionEnableButton = 0;
    int width = 0, height = 0;
    CalcMyFormWindowSize(width, height);
    EXPECT_EQ(height, 250 - (2 * instwnd::StripRowHeight() + 4) - 22);
}

TEST_F(MyChildWndTest, MaximizeTogglesAndRestoresAMinimisedFrameFirst) {
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&m_main));
    m_settings.OrdersWidth = 300;
    m_settings.OrdersHeight = 150;
    CMDIMyChildWnd* frame = Make();
    const QSize before = frame->size();
    frame->OnSysCommand(SC_MAXIMIZE);
    EXPECT_EQ(frame->size(), QSize(300, 300));
    EXPECT_TRUE(frame->IsMyPseudoMaximized());
    frame->move(40, 30);
    frame->OnSysCommand(SC_MAXIMIZE);
    EXPECT_EQ(frame->geometry(), QRect(QPoint(40, 30), before));
    EXPECT_FALSE(frame->IsMyPseudoMaximized());

    // Qt's own maximize is the same toggle.
    frame->showMaximized();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->size(), QSize(300, 300));
    frame->OnSysCommand(SC_MAXIMIZE);

    frame->showMinimized();
    ASSERT_TRUE(frame->isMinimized());
    frame->OnSysCommand(SC_MAXIMIZE);
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_EQ(frame->size(), QSize(300, 300));
}

TEST_F(MyChildWndTest, CloseEndsTheFrame) {
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&m_main));
    QPointer<CMDIMyChildWnd> frame = Make();
    frame->OnSysCommand(SC_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
}

}  // namespace
}  // namespace insttest
