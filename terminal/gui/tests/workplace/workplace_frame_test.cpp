// The terminal's child frames offscreen on a stand-in main window: the
// pseudo-maximize, close as hide, the size message to every descendant, and
// placements stored at destruction and restored by a second process that
// reads the saved file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <memory>
#include <sstream>

#include "base/workplace_app.h"
#include "stand_in_main.h"
#include "zvtest/child_process.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

using QorControls::CMessageEvent;

// A view that keeps the wParam of every WM_FRAME_SIZED it gets.
class SizeListener : public CLimitedView {
  public:
    std::vector<uintptr_t> sized;

  protected:
    bool event(QEvent* e) override {
        if (CMessageEvent* m = CMessageEvent::From(e); m && m->Message() == WM_FRAME_SIZED) {
            sized.push_back(m->wParam);
            return true;
        }
        return QWidget::event(e);
    }
};

QAction* SystemMenuAction(QMdiSubWindow* frame, const QString& text) {
    for (QAction* action : frame->systemMenu()->actions())
        if (action->text().remove('&') == text) return action;
    return nullptr;
}

class WorkplaceFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.InitInstance());
        ASSERT_TRUE(app_.OpenWorkplace(dir_.Path("Zezize.wnd")));
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&main_));
    }
    void TearDown() override {
        main_.area->closeAllSubWindows();
        for (QMdiSubWindow* frame : main_.area->subWindowList()) delete frame;
        app_.ExitInstance();
    }

    // `frame` made in the frame area with `view` (the rectangle asked for
    // is the one a frame without a stored placement never takes).
    template <class T>
    T* Make(T* frame, QWidget* view, uint32_t style, std::string* isin = nullptr) {
        CCreateContext context{view, isin};
        EXPECT_TRUE(frame->Create(main_.area, QStringLiteral("Deals"), style, WinRect{1, 2, 3, 4},
                                  &context));
        QCoreApplication::sendPostedEvents(frame);
        return frame;
    }

    zvtest::ScratchDir dir_{"workplace-frame"};
    CWorkplaceApp app_;
    CStandInMainFrame main_;
};

TEST_F(WorkplaceFrameTest, MaximizeTogglesBetweenTheSavedSizeAndTheFreeAreaLessTheViewsLimits) {
    auto* view = new CLimitedView;
    CTestDealChildWnd* frame =
        Make(new CTestDealChildWnd({20, 30, 270, 180}), view, WS_VISIBLE | WS_MAXIMIZE);

    // Made at its rectangle, never really maximized, the flag set; the first
    // maximize returns to that size and clears it.
    EXPECT_EQ(frame->geometry(), QRect(20, 30, 250, 150));
    EXPECT_TRUE(frame->IsPseudoMaximized());
    EXPECT_FALSE(frame->isMaximized());
    frame->OnSysCommand(SC_MAXIMIZE);
    EXPECT_EQ(frame->geometry(), QRect(20, 30, 250, 150));
    EXPECT_FALSE(frame->IsPseudoMaximized());

    // The next one: the free area, the view's width wish (a client width,
    // so the view itself gets it) and room for the scroll bars, as the
    // frame was smaller; the position stays.
    view->maxSize = {400, -1};
    const int scroll = frame->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, frame);
    const WinRect free = main_.FreeArea();
    const int asked_before = main_.freeAreaAsked;
    frame->OnSysCommand(SC_MAXIMIZE);
    EXPECT_GT(main_.freeAreaAsked, asked_before);
    EXPECT_TRUE(frame->IsPseudoMaximized());
    EXPECT_EQ(view->width(), 400 + scroll);
    EXPECT_EQ(frame->height(), free.bottom + scroll);
    EXPECT_EQ(frame->pos(), QPoint(20, 30));
    EXPECT_EQ(frame->SavedRect().Width(), 250);

    // And back; Qt's own maximize (the system menu's) is the same command.
    frame->OnSysCommand(SC_MAXIMIZE);
    EXPECT_EQ(frame->size(), QSize(250, 150));
    QAction* maximize = SystemMenuAction(frame, QStringLiteral("Maximize"));
    ASSERT_NE(maximize, nullptr);
    maximize->trigger();
    EXPECT_TRUE(frame->IsPseudoMaximized());
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(view->width(), 400 + scroll);

    // A view with no wishes: the free area, with room for the scroll bars.
    view->maxSize = {-1, -1};
    frame->OnSysCommand(SC_MAXIMIZE);
    frame->OnSysCommand(SC_MAXIMIZE);
    EXPECT_EQ(frame->size(), QSize(free.right + scroll, free.bottom + scroll));
}

TEST_F(WorkplaceFrameTest, CloseHidesAndMinimizesAndRestoreShowsAgain) {
    QPointer<QWidget> view = new CLimitedView;
    QPointer<CTestDealChildWnd> frame =
        Make(new CTestDealChildWnd({10, 10, 310, 210}), view.data(), WS_VISIBLE);
    ASSERT_TRUE(frame->isVisible());

    QAction* close = SystemMenuAction(frame, QStringLiteral("Close"));
    ASSERT_NE(close, nullptr);
    close->trigger();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(view);
    EXPECT_TRUE(frame->isHidden());
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_EQ(frame->widget(), view.data());
    EXPECT_FALSE(frame->close());

    frame->OnSysCommand(SC_RESTORE);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_EQ(frame->geometry(), QRect(10, 10, 300, 200));
}

TEST_F(WorkplaceFrameTest, EverySizeChangeReachesEveryDescendant) {
    auto* view = new SizeListener;
    auto* inner = new SizeListener;
    inner->setParent(view);
    CTestDealChildWnd* frame = Make(new CTestDealChildWnd({0, 0, 300, 200}), view, WS_VISIBLE);
    view->sized.clear();
    inner->sized.clear();

    frame->resize(320, 220);
    EXPECT_EQ(view->sized, std::vector<uintptr_t>{1});
    EXPECT_EQ(inner->sized, std::vector<uintptr_t>{1});
    frame->OnSysCommand(SC_MINIMIZE);
    ASSERT_FALSE(inner->sized.empty());
    EXPECT_EQ(inner->sized.back(), 0u);
}

TEST_F(WorkplaceFrameTest, AnInstrumentFrameKeepsItsOwnCaption) {
    std::string isin = "RU000A0JX0J2";
    auto* view = new CLimitedView;
    CTestInstrumentWnd* frame = Make(new CTestInstrumentWnd, view, WS_VISIBLE, &isin);
    view->setWindowTitle(QStringLiteral("Document"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Deals"));

    // A frame of the base takes its view's title, as Qt's frames do.
    auto* plain_view = new CLimitedView;
    CTestDealChildWnd* plain = Make(new CTestDealChildWnd, plain_view, WS_VISIBLE);
    plain_view->setWindowTitle(QStringLiteral("Document"));
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("Document"));
}

// Stores placements by destroying frames and saving; a second process
// (workplace_frame_probe) opens the file, makes the same frames with no
// rectangle of their own and tells where they are.
TEST_F(WorkplaceFrameTest, PlacementsStoredAtDestructionAreRestoredByANewProcess) {
    std::string isin = "RU000A0JX0J2";
    CTestDealChildWnd* deals =
        Make(new CTestDealChildWnd({5, 5, 205, 105}), new CLimitedView, WS_VISIBLE);
    CTestInstrumentWnd* instrument =
        Make(new CTestInstrumentWnd, new CLimitedView, WS_VISIBLE, &isin);
    EXPECT_EQ(instrument->GetFrameKey(), "CTestInstrumentWnd::RU000A0JX0J2");
    deals->setGeometry(50, 60, 320, 240);
    instrument->setGeometry(70, 80, 400, 300);
    instrument->OnSysCommand(SC_MINIMIZE);
    ASSERT_TRUE(instrument->isMinimized());

    delete deals;
    delete instrument;
    CWorkplaceDoc* doc = app_.GetWorkplaceDoc();
    ASSERT_NE(doc->LookupAs<CFrameProp>("CTestDealChildWnd"), nullptr);
    ASSERT_NE(doc->LookupAs<CFrameProp>("CTestInstrumentWnd::RU000A0JX0J2"), nullptr);
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(app_.SaveWorkplace());

    std::string out;
    ASSERT_EQ(zvtest::RunProgram({ZV_FRAME_PROBE, dir_.Path("Zezize.wnd"), isin}, &out), 0) << out;
    EXPECT_EQ(out,
              "CTestDealChildWnd normal 50 60 320 240\n"
              "CTestInstrumentWnd::RU000A0JX0J2 minimized 70 80 400 300\n");
}

}  // namespace
