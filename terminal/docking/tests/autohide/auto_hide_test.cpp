// Unpinned panes on the frame's auto-hide bars, offscreen with stand-in
// views: the bars take room only with visible tabs, a click slides a pane
// out tick by tick (the ticks held and run here), the focus leaving slides
// it in, the resize slider's width is remembered (in this run and the
// next), the active pane's tabs turn towards the slide-out, and pinning or
// closing the last tab ends it.
#include <QApplication>
#include <QMdiArea>
#include <QTest>
#include <filesystem>

#include "controls/core/sys_colors.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "docking/core/frame_layout.h"
#include "docking/generic_pane.h"
#include "docking/pane_caption.h"
#include "docking/slide_bar.h"
#include "docking/slider_window.h"
#include "frame_testing.h"
#include "zvtest/deadline.h"

namespace Docking::test {
namespace {

using zvtest::gui::Click;

// Side-table indexes of the bars.
constexpr int kTop = 0, kBottom = 1, kLeft = 2, kRight = 3;

QColor ToColor(COLORREF c) {
    return QColor(QorControls::GetRValue(c), QorControls::GetGValue(c), QorControls::GetBValue(c));
}

// Waits for `done` while the application runs its events.
template <class Done>
bool Eventually(Done&& done) {
    return QTest::qWaitFor(done, zvtest::kWaitScaled);
}

QPoint Centre(const Rect& r) {
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

class AutoHideTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CAutoHidePane::HoldTimers(true);
        std::filesystem::create_directories(dir_.dir() / "ini");
        path_ = dir_.Path("ini/Zezize.ap");
    }
    void TearDown() override {
        CAutoHidePane::HoldTimers(false);
        ProcessDeletions();
    }
    std::unique_ptr<TestFrame> MakeFrame() {
        auto frame = std::make_unique<TestFrame>(path_);
        frame->setGeometry(100, 100, 1000, 700);
        EXPECT_TRUE(frame->Create());
        EXPECT_TRUE(zvtest::gui::ShowAndWait(frame.get()));
        return frame;
    }
    // A key docked at a side of the centre area; its floating rectangle
    // (and so its slide-out) is 200 by 150.
    static StandInView* Docked(TestFrame& f, const std::string& key, int side) {
        StandInView* view = f.Open(key, "Title " + key, {10, 10, 210, 160});
        f.DockToTarget(CVirtualPane::FindFloatingRoot(LeafOfKey(f, key)), nullptr,
                       kZoneCenterSide | side, {150, 120});
        return view;
    }
    static CSlideBar* Bar(TestFrame& f, int index) {
        return dynamic_cast<CSlideBar*>(f.SlideBar(index));
    }
    // A click on the first tab of the key's pane.
    static CAutoHidePane* ClickTab(CSlideBar* bar, CTabPane* pane, int tab = 0) {
        const Rect r = bar->TabRect(pane, tab);
        EXPECT_FALSE(r.Empty());
        Click(bar, Centre(r));
        return bar->SlideOut();
    }
    // The extents across the bar after each slide-out tick, to the end.
    static std::vector<int> SlideOut(CAutoHidePane* so, bool across_x = true) {
        std::vector<int> extents;
        for (int guard = 0; guard < 1000 && so->IsTimerRunning(CAutoHidePane::kSlideOutTimer);
             ++guard) {
            so->OnTimer(CAutoHidePane::kSlideOutTimer);
            extents.push_back(across_x ? so->width() : so->height());
        }
        return extents;
    }
    static void SlideIn(CAutoHidePane* so) {
        for (int guard = 0; guard < 1000 && so->IsTimerRunning(CAutoHidePane::kSlideInTimer);
             ++guard)
            so->OnTimer(CAutoHidePane::kSlideInTimer);
    }

    zvtest::ScratchDir dir_;
    std::string path_;
};

TEST_F(AutoHideTest, UnpinnedPanesGiveEachBarItsThicknessAndShrinkTheDocks) {
    auto f = MakeFrame();
    const QSize client = f->ClientArea()->size();
    Docked(*f, "t", kSideTop);
    Docked(*f, "b", kSideBottom);
    Docked(*f, "l", kSideLeft);
    Docked(*f, "r", kSideRight);
    Docked(*f, "d", kSideLeft);  // stays pinned
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Bar(*f, i)->GetSize(), 0);
    for (const char* key : {"t", "b", "l", "r"}) f->FindPane(key)->TogglePin();

    const int t = Bar(*f, kLeft)->Thickness();
    EXPECT_GT(t, 3);
    const int w = client.width(), h = client.height();
    const Rect want[4] = {{0, 0, w, t}, {0, h - t, w, h}, {0, t, t, h - t}, {w - t, t, w, h - t}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        CSlideBar* bar = Bar(*f, i);
        EXPECT_EQ(bar->TabCount(), 1);
        EXPECT_EQ(bar->GetSize(), t);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(GeometryOf(bar), want[i]);
    }
    EXPECT_EQ(f->GetDockAreaRect(), (Rect{t, t, w - t, h - t}));
    // The pinned pane left in the left dock starts right of the bar and
    // below the top one.
    const QRect docked = GenericPaneOf(f->FindPane("d"))->geometry();
    EXPECT_EQ(docked.topLeft(), QPoint(t, t));
    EXPECT_EQ(docked.bottom() + 1, h - t);
    // The side bars keep the top and bottom slide-outs clear of them.
    CAutoHidePane* so = ClickTab(Bar(*f, kTop), f->FindPane("t"));
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->FinalRect(), (Rect{t, t, w - t, t + 150}));
}

TEST_F(AutoHideTest, ABarWhosePanesShowNoTabTakesNoRoomAndDrawsNothing) {
    auto f = MakeFrame();
    Docked(*f, "l", kSideLeft);
    CTabPane* pane = f->FindPane("l");
    pane->TogglePin();
    CSlideBar* bar = Bar(*f, kLeft);
    ASSERT_GT(bar->GetSize(), 0);
    f->CloseView("l");
    ProcessDeletions();
    EXPECT_EQ(bar->Panes().size(), 1u);  // the pane stays unpinned on its bar
    EXPECT_EQ(bar->TabCount(), 0);
    EXPECT_EQ(bar->GetSize(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(f->GetDockAreaRect().left, 0);
    // Drawn anyway, it is the face alone.
    bar->resize(30, 300);
    const QImage image = bar->grab().toImage();
    const QColor face = ToColor(CurrentPaneLook().pane_face);
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(zvtest::gui::PixelAt(image, x, y), face) << x << "," << y;
    // The view opening again brings its tab back to the bar.
    f->Open("l", "Title l", {10, 10, 210, 160});
    EXPECT_EQ(bar->TabCount(), 1);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(pane->IsPinned());
}

TEST_F(AutoHideTest, AClickSlidesThePaneOutTickByTickToItsFinalRectangle) {
    auto f = MakeFrame();
    Docked(*f, "l", kSideLeft);
    Docked(*f, "r", kSideRight);
    CTabPane* left = f->FindPane("l");
    CTabPane* right = f->FindPane("r");
    left->TogglePin();
    right->TogglePin();
    const int t = Bar(*f, kLeft)->Thickness();
    const int h = f->ClientArea()->height();

    CAutoHidePane* so = ClickTab(Bar(*f, kLeft), left);
    ASSERT_NE(so, nullptr);
    EXPECT_TRUE(so->isVisible());
    EXPECT_EQ(so->parentWidget(), f->ClientArea());
    EXPECT_EQ(GeometryOf(so), (Rect{t, 0, t, h}));  // collapsed on the bar's edge
    EXPECT_EQ(Bar(*f, kLeft)->ActivePane(), left);
    EXPECT_THAT(SlideOut(so), ::testing::ElementsAre(20, 40, 60, 80, 100, 120, 140, 160, 180, 200));
    EXPECT_EQ(GeometryOf(so), (Rect{t, 0, t + 200, h}));
    EXPECT_FALSE(so->IsSliding());
    EXPECT_TRUE(so->IsTimerRunning(CAutoHidePane::kFocusWatch));
    // The pane beside its slider, inside the border away from the bar.
    CGenericPane* window = GenericPaneOf(left);
    EXPECT_EQ(window->parentWidget(), so);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(GeometryOf(window), (Rect{0, 0, 193, h}));
    EXPECT_EQ(GeometryOf(so->Slider()), (Rect{193, 0, 198, h}));

    // The right bar's pane, saved 7 pixels wide: seven ticks of one pixel.
    right->MutableTabs()[0].slide_x = 7;
    CAutoHidePane* rso = ClickTab(Bar(*f, kRight), right);
    ASSERT_NE(rso, nullptr);
    EXPECT_THAT(SlideOut(rso), ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7));
    const int w = f->ClientArea()->width();
    EXPECT_EQ(GeometryOf(rso), (Rect{w - t - 7, 0, w - t, h}));
}

TEST_F(AutoHideTest, AClickOnTheShownTabDoesNothingAndOneOnAnotherSwitches) {
    auto f = MakeFrame();
    Docked(*f, "a", kSideLeft);
    Docked(*f, "b", kSideLeft);
    CTabPane* a = f->FindPane("a");
    CTabPane* b = f->FindPane("b");
    a->TogglePin();
    b->TogglePin();
    CSlideBar* bar = Bar(*f, kLeft);
    ASSERT_EQ(bar->Panes(), (std::vector<CTabPane*>{a, b}));
    CAutoHidePane* so = ClickTab(bar, a);
    SlideOut(so);
    const QRect shown = so->geometry();

    ClickTab(bar, a);
    EXPECT_EQ(so->ShownPane(), a);
    EXPECT_EQ(so->geometry(), shown);
    EXPECT_FALSE(so->IsTimerRunning(CAutoHidePane::kSlideOutTimer));

    ClickTab(bar, b);
    EXPECT_EQ(bar->SlideOut(), so);
    EXPECT_EQ(so->ShownPane(), b);
    EXPECT_EQ(bar->ActivePane(), b);
    EXPECT_EQ(so->width(), 0);
    EXPECT_TRUE(so->IsTimerRunning(CAutoHidePane::kSlideOutTimer));
    EXPECT_FALSE(GenericPaneOf(a)->isVisible());
    EXPECT_EQ(GenericPaneOf(a)->parentWidget(), f->ClientArea());
    EXPECT_EQ(GenericPaneOf(b)->parentWidget(), so);

    // The bar resized with the frame hides the slide-out at once.
    f->resize(900, 600);
    ASSERT_TRUE(Eventually([&] { return bar->height() == f->ClientArea()->height(); }));
    EXPECT_FALSE(so->isVisible());
    EXPECT_EQ(bar->ActivePane(), nullptr);
    EXPECT_FALSE(so->IsTimerRunning(CAutoHidePane::kSlideOutTimer));
}

TEST_F(AutoHideTest, TheFocusLeavingForADockedViewSlidesThePaneIn) {
    auto f = MakeFrame();
    StandInView* l = Docked(*f, "l", kSideLeft);
    StandInView* d = Docked(*f, "d", kSideTop);
    CTabPane* pane = f->FindPane("l");
    pane->TogglePin();
    // The floating windows the views opened in have gone: the frame is
    // made active again.
    f->activateWindow();
    ASSERT_TRUE(Eventually([&] { return f->isActiveWindow(); }));
    CSlideBar* bar = Bar(*f, kLeft);
    CAutoHidePane* so = ClickTab(bar, pane);
    SlideOut(so);
    ASSERT_TRUE(Eventually([&] { return so->isAncestorOf(QApplication::focusWidget()); }));

    // Inside the slide-out, the MDI area and the frame keep it out.
    l->edit->setFocus();
    ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == l->edit; }));
    f->MdiArea()->setFocus();
    ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == f->MdiArea(); }));
    EXPECT_FALSE(so->IsTimerRunning(CAutoHidePane::kSlideInTimer));
    EXPECT_TRUE(so->IsTimerRunning(CAutoHidePane::kFocusWatch));
    EXPECT_EQ(bar->ActivePane(), pane);

    d->edit->setFocus();
    ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == d->edit; }));
    EXPECT_TRUE(so->IsTimerRunning(CAutoHidePane::kSlideInTimer));
    EXPECT_FALSE(so->IsTimerRunning(CAutoHidePane::kFocusWatch));
    std::vector<int> widths;
    while (so->IsTimerRunning(CAutoHidePane::kSlideInTimer)) {
        so->OnTimer(CAutoHidePane::kSlideInTimer);
        widths.push_back(so->width());
    }
    EXPECT_THAT(widths, ::testing::ElementsAre(180, 160, 140, 120, 100, 80, 60, 40, 20, 0));
    EXPECT_FALSE(so->isVisible());
    EXPECT_EQ(bar->ActivePane(), nullptr);
}

TEST_F(AutoHideTest, TheResizeSliderSetsTheWidthTheNextSlideOutUses) {
    auto f = MakeFrame();
    Docked(*f, "l", kSideLeft);
    CTabPane* pane = f->FindPane("l");
    pane->TogglePin();
    CSlideBar* bar = Bar(*f, kLeft);
    CAutoHidePane* so = ClickTab(bar, pane);
    SlideOut(so);
    ASSERT_EQ(so->width(), 200);
    CSimpleSlider* slider = so->Slider();
    const int y = slider->height() / 2;
    zvtest::gui::Press(slider, QPoint(2, y));
    zvtest::gui::MoveMouse(slider, QPoint(-18, y));
    zvtest::gui::MoveMouse(slider, QPoint(-38, y));
    zvtest::gui::Release(slider, QPoint(-38, y));
    EXPECT_EQ(so->width(), 160);
    EXPECT_EQ(pane->Tabs()[0].slide_x, 160);
    EXPECT_EQ(pane->Tabs()[0].slide_y, -1);
    EXPECT_EQ(GeometryOf(GenericPaneOf(pane)), (Rect{0, 0, 153, so->height()}));

    so->Close();
    EXPECT_FALSE(so->isVisible());
    ClickTab(bar, pane);
    EXPECT_THAT(SlideOut(so), ::testing::ElementsAre(16, 32, 48, 64, 80, 96, 112, 128, 144, 160));
}

TEST_F(AutoHideTest, TheActivePanesTabsOpenTowardsTheSlideOutWithTheSelectedTabHot) {
    auto f = MakeFrame();
    Docked(*f, "a", kSideLeft);
    Docked(*f, "b", kSideLeft);
    CTabPane* a = f->FindPane("a");
    CTabPane* b = f->FindPane("b");
    a->TogglePin();
    b->TogglePin();
    CSlideBar* bar = Bar(*f, kLeft);
    const int t = bar->Thickness();
    EXPECT_EQ(bar->TabRect(b, 0).left, 0);  // both open on the frame's edge
    ClickTab(bar, b);
    const Rect ra = bar->TabRect(a, 0);
    const Rect rb = bar->TabRect(b, 0);
    EXPECT_EQ(ra, (Rect{0, ra.top, t - 3, ra.bottom}));
    EXPECT_EQ(rb, (Rect{3, rb.top, t, rb.bottom}));
    EXPECT_EQ(rb.top, ra.bottom + 10);

    const PaneLook look = CurrentPaneLook();
    const QColor face = ToColor(look.pane_face), hot = ToColor(look.hot),
                 shadow = ToColor(look.shadow),
                 light = ToColor(QorControls::SysColor(QorControls::COLOR_BTNHIGHLIGHT));
    ASSERT_NE(hot, face);
    const QImage image = bar->grab().toImage();
    auto at = [&](int x, int y) { return zvtest::gui::PixelAt(image, x, y); };
    // The inactive tab: open on the frame's edge, the face there turning
    // to the highlight towards its outlined inner edge.
    const int ya = ra.top + 3;
    EXPECT_EQ(at(ra.left, ya), face);
    EXPECT_EQ(at(ra.right - 1, ya), light);
    EXPECT_EQ(at(ra.right, ya), shadow);
    // The shown tab: outlined on the frame's side, open towards the
    // slide-out, where its gradient ends in the hot colour.
    const int yb = rb.top + 3;
    EXPECT_EQ(at(rb.left, yb), shadow);
    EXPECT_EQ(at(rb.left + 1, yb), light);
    EXPECT_EQ(at(rb.right - 1, yb), hot);
}

TEST_F(AutoHideTest, PinningFromTheSlideOutsCaptionReturnsThePaneToTheLayout) {
    auto f = MakeFrame();
    Docked(*f, "l", kSideLeft);
    CTabPane* pane = f->FindPane("l");
    pane->TogglePin();
    CSlideBar* bar = Bar(*f, kLeft);
    CAutoHidePane* so = ClickTab(bar, pane);
    SlideOut(so);
    CGenericPane* window = GenericPaneOf(pane);
    ASSERT_TRUE(window->Caption().Pin().IsVisible());
    Click(window, Centre(window->Caption().Pin().GetRect()));

    EXPECT_TRUE(pane->IsPinned());
    EXPECT_FALSE(so->isVisible());
    EXPECT_EQ(so->ShownPane(), nullptr);
    EXPECT_TRUE(bar->Panes().empty());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window->parentWidget(), f->ClientArea());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(pane->Leaf()->IsVisible());
    EXPECT_EQ(window->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(f->GetDockAreaRect().left, 0);
}

TEST_F(AutoHideTest, ClosingTheLastTabClosesTheSlideOutAndTheBarGoes) {
    auto f = MakeFrame();
    Docked(*f, "l", kSideBottom);
    CTabPane* pane = f->FindPane("l");
    pane->TogglePin();
    CSlideBar* bar = Bar(*f, kBottom);
    const int h = f->ClientArea()->height();
    ASSERT_EQ(f->GetDockAreaRect().bottom, h - bar->Thickness());
    CAutoHidePane* so = ClickTab(bar, pane);
    EXPECT_THAT(SlideOut(so, false),
                ::testing::ElementsAre(15, 30, 45, 60, 75, 90, 105, 120, 135, 150));
    CGenericPane* window = GenericPaneOf(pane);
    // The bottom bar's slider lies along the slide-out's top edge.
    EXPECT_EQ(GeometryOf(so->Slider()), (Rect{0, 2, so->width(), 7}));
    Click(window, Centre(window->Caption().Close().GetRect()));
    ProcessDeletions();

    EXPECT_EQ(f->closed, (std::vector<std::string>{"l"}));
    EXPECT_FALSE(so->isVisible());
    EXPECT_EQ(bar->ActivePane(), nullptr);
    EXPECT_EQ(bar->TabCount(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(f->GetDockAreaRect().bottom, h);
}

TEST_F(AutoHideTest, ASavedUnpinnedPaneComesBackOnItsBarAtItsSlideSize) {
    {
        auto f = MakeFrame();
        Docked(*f, "l", kSideTop);
        CTabPane* pane = f->FindPane("l");
        pane->TogglePin();
        CAutoHidePane* so = ClickTab(Bar(*f, kTop), pane);
        SlideOut(so, false);
        // The slider dragged 40 pixels up, towards the bar.
        QorControls::SendMessage(so, kSliderMovedMessage, 40);
        EXPECT_EQ(pane->Tabs()[0].slide_y, 110);
        f->SavePanes();
    }
    auto f = MakeFrame();
    f->Open("l", "Title l", {0, 0, 100, 100});
    CTabPane* pane = f->FindPane("l");
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->IsPinned());
    EXPECT_EQ(pane->PinState(), 0);  // its pin lying, as when it was unpinned
    EXPECT_FALSE(pane->Leaf()->IsVisible());
    CSlideBar* bar = Bar(*f, kTop);
    EXPECT_EQ(bar->Panes(), (std::vector<CTabPane*>{pane}));
    EXPECT_TRUE(bar->isVisible());
    CAutoHidePane* so = ClickTab(bar, pane);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(SlideOut(so, false).back(), 110);
    EXPECT_EQ(so->height(), 110);
}

}  // namespace
}  // namespace Docking::test
