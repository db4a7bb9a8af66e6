// The tab pane's window offscreen, driven through its top-level QWindow on
// a fake frame with stand-in views: selecting and closing tabs (the frame
// asked each time), the close button's click, dragging tabs along the row
// and out of it, the pin, tool tips of compressed tabs, the active caption
// following the focus, floating by a double click; and the pixels of the
// caption buttons and the pin.
#include "docking/generic_pane.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

#include "controls/core/sys_colors.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "dock_testing.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_host.h"
#include "docking/dock_view.h"
#include "zvtest/gui.h"

namespace Docking::test {
namespace {

using QorControls::COLORREF;
using QorControls::SysColor;
using ::testing::ElementsAre;
using zvtest::gui::MoveMouse;
using zvtest::gui::Press;
using zvtest::gui::Release;

// Gives the pixel as a COLORREF, the form in which the system colours and the pane look come, so
// that the two can be compared directly.
COLORREF Pixel(const QImage& image, int x, int y) {
    return QorControls::FromQColor(image.pixelColor(x, y));
}

// A host that keeps the messages its children send it.
class RecordingHost : public CDockHostWidget {
  public:
    std::vector<uint32_t> messages;

  protected:
    bool event(QEvent* e) override {
        // From() tells message events from the others by returning null for those. A message is
        // recorded and reported as handled without reaching the base class; everything else takes
        // the normal way.
        if (auto* m = QorControls::CMessageEvent::From(e)) {
            messages.push_back(m->Message());
            return true;
        }
        return CDockHostWidget::event(e);
    }
};

// The fake frame with real pane windows; a view it lets close is destroyed,
// as the main frame destroys it.
class QtPaneFrame : public CFakePaneFrame {
  public:
    explicit QtPaneFrame(CDockHostWidget* host) : host_(host) {}
    // The panes must go here and not in the base destructor: by then this class's part is gone,
    // and virtual calls would reach the base versions instead of these overrides.
    ~QtPaneFrame() override { DestroyAllPanes(); }
    IDockHost* GetHost() override { return host_; }
    std::unique_ptr<IPaneWindow> NewPaneWindow(CTabPane& pane) override {
        return NewGenericPaneWindow(pane);
    }
    bool OnCloseView(const std::string& key, IPaneView* view) override {
        // The base class decides and records the call first; only a view it lets go is deleted.
        // The interface is not a QWidget, so the cast crosses over to the widget, and deleting a
        // null result would do nothing.
        const bool closed = CFakePaneFrame::OnCloseView(key, view);
        if (closed) delete dynamic_cast<QWidget*>(view);
        return closed;
    }

  private:
    CDockHostWidget* host_;
};

// A stand-in view with an edit inside.
class StandInView : public CDockView {
  public:
    StandInView() {
        edit = new QLineEdit(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
    }
    const char* ClassName() const override { return "CStandInView"; }
    QLineEdit* edit;
};

// One pane with the tabs a, b and c, 300 x 200 in a host of 500 x 400. Tests send mouse input to
// pane_, then compare the state of node_, the calls noted by frame_ and the painted pixels.
class GenericPaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.setGeometry(100, 100, 500, 400);
        // An edit beyond the pane's 300 x 200, so that a test can move the focus out of the pane
        // while staying in the same window.
        outside_ = new QLineEdit(&host_);
        outside_->setGeometry(400, 350, 80, 20);
        {
            // While the maker lives, the dock creates its pane through this lambda, which also
            // keeps the pointer in node_. The block ends the replacement as soon as the dock is
            // built.
            ScopedPaneMaker maker(
                [this](const std::string&) { return node_ = new CTabPane(&frame_, &frame_); });
            BuildBaseDock(frame_, 2, "p");
        }
        for (const char* key : {"a", "b", "c"}) {
            auto* view = new StandInView;
            view->SetCaption(std::string("Caption ") + key);
            views_.push_back(view);
            // The rectangle is where the tab floats later; the double-click test expects exactly
            // this one.
            node_->AddTab(key, view->GetCaption(), view, {10, 10, 310, 210});
        }
        node_->MoveTo({0, 0, 300, 200}, true);
        pane_ = GenericPaneOf(node_);
        ASSERT_NE(pane_, nullptr);
        pane_->show();
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&host_));
        // Building the pane and showing it leave notes of their own. They are dropped, so that a
        // test sees only what it causes.
        frame_.calls.clear();
    }

    QPoint TabCentre(int i) {
        // The rectangles are worked out anew on each call, so after a reordering or a resize the
        // index means the tab now at that place. An index out of range throws.
        const std::vector<Rect> rects = TabRects(node_->Tabs(), pane_->Rects().tab_strip);
        const Rect& r = rects.at(i);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static QPoint Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Press and release at one point, both sent to the pane, as a button or a tab needs them.
    void Click(QPoint at) {
        Press(pane_, at);
        Release(pane_, at);
    }
    // What the pane asked the frame, but for the active-pane notes the
    // pane's own focus changes add.
    std::vector<std::string> Asks() {
        std::vector<std::string> asks;
        for (const std::string& call : frame_.calls)
            if (call.rfind("active ", 0) != 0) asks.push_back(call);
        return asks;
    }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        // Hidden tabs are included, in tab order, so this list also shows closed keys and the
        // result of a reordering.
        node_->CollectAllKeys(keys);
        return keys;
    }
    COLORREF CaptionPixel() {
        const Rect& text = pane_->Caption().GetTextRect();
        // The point lies 2 pixels inside the top right corner of the text area, where a short
        // caption does not reach, so it shows the caption's background.
        return Pixel(pane_->grab().toImage(), text.right - 2, text.top + 2);
    }

    // The host is declared before the frame and so destroyed after it: the panes are gone before
    // the widget they live in. The raw pointers below own nothing.
    RecordingHost host_;
    QLineEdit* outside_ = nullptr;
    QtPaneFrame frame_{&host_};
    CTabPane* node_ = nullptr;
    CGenericPane* pane_ = nullptr;
    std::vector<StandInView*> views_;
};

TEST_F(GenericPaneTest, ThreeTabsAreSelectedAndClosedWithTheFramesConsent) {
    EXPECT_TRUE(views_[0]->isVisible());
    EXPECT_FALSE(views_[1]->isVisible());
    EXPECT_EQ(views_[0]->geometry(), QorControls::ToQRect(pane_->Rects().view));

    // Selecting a tab swaps which view is shown and moves the focus into the new one.
    Click(TabCentre(1));
    EXPECT_EQ(node_->GetSelectedKey(), "b");
    EXPECT_TRUE(views_[1]->isVisible());
    EXPECT_FALSE(views_[0]->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), views_[1]);

    // Refused: the tab and its view stay.
    frame_.refuse = {"b"};
    frame_.calls.clear();
    // One point serves both clicks, since the button belongs to the pane's caption and stays in
    // place whichever tab is selected.
    const QPoint close = Centre(pane_->Caption().Close().GetRect());
    Click(close);
    EXPECT_THAT(Asks(), ElementsAre("close b"));
    EXPECT_EQ(node_->GetSelectedKey(), "b");
    EXPECT_TRUE(views_[1]->isVisible());

    // The middle one of three visible tabs closes: the right one is selected.
    frame_.refuse.clear();
    frame_.calls.clear();
    Click(close);
    EXPECT_THAT(Asks(), ElementsAre("close b", "activated c"));
    EXPECT_EQ(node_->GetSelectedKey(), "c");
    EXPECT_TRUE(views_[2]->isVisible());
    EXPECT_THAT(Keys(), ElementsAre("a", "b", "c"));  // the closed tab is kept, hidden
    // A press grabs the mouse for the pane; the release must give it back even though the click
    // closed a view in between.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(GenericPaneTest, AViewDestroyedElsewhereLeavesItsTabWithoutAView) {
    // The view goes without the frame being asked, so the tab has to drop its pointer by itself.
    // RefreshCaptions would otherwise ask a deleted object for its caption; as it is, the tab
    // keeps the last one it had.
    delete views_[1];
    EXPECT_EQ(node_->Tabs()[1].view, nullptr);
    node_->RefreshCaptions();  // only live views are asked
    EXPECT_EQ(node_->Tabs()[1].caption, "Caption b");
    // A tab without a view can still be selected.
    EXPECT_TRUE(node_->SelectTab("b"));
    EXPECT_EQ(node_->GetSelectedKey(), "b");
}

TEST_F(GenericPaneTest, TheCloseButtonActsOnlyWhenReleasedOverIt) {
    const QPoint close = Centre(pane_->Caption().Close().GetRect());
    Press(pane_, close);
    EXPECT_TRUE(pane_->Caption().Close().IsPressed());
    // With the mouse grabbed, the release reaches the pane wherever the pointer is by then. Here
    // that is over the view, so the button pops up and nothing is closed.
    EXPECT_EQ(QWidget::mouseGrabber(), pane_);
    MoveMouse(pane_, QPoint(20, 100));
    Release(pane_, QPoint(20, 100));
    EXPECT_FALSE(pane_->Caption().Close().IsPressed());
    EXPECT_THAT(Asks(), ::testing::IsEmpty());
    EXPECT_EQ(node_->VisibleTabCount(), 3);
}

TEST_F(GenericPaneTest, AHoveredButtonCoolsDownOnceThePointerHasLeft) {
    const QPoint pin = Centre(pane_->Caption().Pin().GetRect());
    zvtest::gui::MoveCursor(pane_->mapToGlobal(pin));
    EXPECT_TRUE(pane_->Caption().Pin().IsHot());
    EXPECT_FALSE(pane_->Caption().Close().IsHot());
    EXPECT_TRUE(pane_->IsTimerRunning(CGenericPane::kPinHoverTimer));
    // The tick is called directly instead of waited for. With the pointer still on the button it
    // must change nothing.
    pane_->OnTimer(CGenericPane::kPinHoverTimer);  // still over it
    EXPECT_TRUE(pane_->Caption().Pin().IsHot());
    zvtest::gui::MoveCursor(pane_->mapToGlobal(QPoint(30, 100)));  // into the view
    // Over the view the pane gets no mouse moves of its own, so the timer has to notice that the
    // pointer left. It then cools the button and stops itself.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !pane_->Caption().Pin().IsHot(); }, 5000));
    EXPECT_FALSE(pane_->IsTimerRunning(CGenericPane::kPinHoverTimer));
}

TEST_F(GenericPaneTest, DraggingATabAlongTheStripReordersAndLeavingItDragsTheTabAlone) {
    Press(pane_, TabCentre(0));
    // The first tab is dragged over the third, so a, b, c becomes b, c, a. The dragged tab stays
    // selected, and the frame hears nothing while the pointer is in the strip.
    MoveMouse(pane_, TabCentre(2));
    EXPECT_THAT(Keys(), ElementsAre("b", "c", "a"));
    EXPECT_EQ(node_->GetSelectedKey(), "a");
    EXPECT_TRUE(frame_.drags.empty());

    // Twenty pixels above the strip. TabCentre(2) now means "a", which the move before put in that
    // place.
    const QPoint above(TabCentre(2).x(), pane_->Rects().tab_strip.top - 20);
    MoveMouse(pane_, above);
    ASSERT_EQ(frame_.drags.size(), 1u);
    EXPECT_TRUE(frame_.drags[0].single_tab);
    EXPECT_EQ(frame_.drags[0].pane, node_);
    const QPoint global = pane_->mapToGlobal(above);
    EXPECT_EQ(frame_.drags[0].screen, (Point{global.x(), global.y()}));
    // The pane lets go of the mouse as it hands the drag to the frame, so that the drag can take
    // it over.
    EXPECT_NE(QWidget::mouseGrabber(), pane_);
    Release(pane_, above);
    EXPECT_FALSE(node_->IsDragPending());
}

TEST_F(GenericPaneTest, APressOnTheCaptionThenAMoveDragsThePane) {
    // The point lies on the caption, left of the buttons. A drag from there takes the whole pane,
    // where a drag from the strip took one tab.
    Press(pane_, QPoint(30, 8));
    MoveMouse(pane_, QPoint(40, 12));
    ASSERT_EQ(frame_.drags.size(), 1u);
    EXPECT_FALSE(frame_.drags[0].single_tab);
    Release(pane_, QPoint(40, 12));
}

TEST_F(GenericPaneTest, ThePinHandsThePaneToTheAutoHideBarAndBack) {
    Click(Centre(pane_->Caption().Pin().GetRect()));
    EXPECT_FALSE(node_->IsPinned());
    EXPECT_THAT(Asks(), ElementsAre("autohide+ 16"));
    EXPECT_FALSE(pane_->isVisible());
    // isVisibleTo ignores that the pane itself is hidden: the view was not hidden or destroyed and
    // will appear again with the pane.
    EXPECT_TRUE(views_[0]->isVisibleTo(pane_));  // its views live on

    // The slide-out shows it again; the pin takes it back.
    frame_.calls.clear();
    pane_->show();
    Click(Centre(pane_->Caption().Pin().GetRect()));
    EXPECT_TRUE(node_->IsPinned());
    EXPECT_THAT(Asks(), ElementsAre("autohide- 16"));
    // The list is not cleared between the two clicks, so unpinning and pinning together sent the
    // host just this one message.
    EXPECT_THAT(host_.messages, ElementsAre(kPanePinnedMessage));
}

TEST_F(GenericPaneTest, ACompressedTabShowsItsFullCaptionAsToolTip) {
    node_->SetTabCaption("b", "A caption far too long for a tab row of a narrow pane");
    node_->MoveTo({0, 0, 120, 200}, true);
    // Guards the rest of the test: only a compressed tab has a tool tip. At a width of 480 the
    // same caption fits, and the hit test answers -1.
    ASSERT_TRUE(node_->Tabs()[1].compressed);
    const QPoint at = TabCentre(1);
    QString text;
    EXPECT_EQ(pane_->ToolHitTest(at, &text), 1);
    EXPECT_EQ(text.toStdString(), node_->Tabs()[1].caption);
    // The event is sent by hand, which avoids waiting for the pointer to rest. The hit test has
    // already given the tab's index and the full caption as text.
    QHelpEvent help(QEvent::ToolTip, at, pane_->mapToGlobal(at));
    QApplication::sendEvent(pane_, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), node_->Tabs()[1].caption);

    node_->MoveTo({0, 0, 480, 200}, true);
    EXPECT_EQ(pane_->ToolHitTest(TabCentre(1), nullptr), -1);
}

TEST_F(GenericPaneTest, TheCaptionIsActiveWhileTheFocusIsInside) {
    EXPECT_EQ(CaptionPixel(), SysColor(QorControls::COLOR_BTNFACE));
    views_[0]->edit->setFocus();
    // The pane is told of the focus by hand, with the widget that has just received it. This makes
    // it active and starts the timer that the second half relies on.
    pane_->FocusChanged(QApplication::focusWidget());
    EXPECT_TRUE(node_->IsActive());
    EXPECT_EQ(CaptionPixel(), SysColor(QorControls::COLOR_ACTIVECAPTION));
    EXPECT_TRUE(pane_->IsTimerRunning(CGenericPane::kFocusTimer));

    // The focus leaves without a word to the pane: the timer notices.
    outside_->setFocus();
    // Nobody calls FocusChanged this time. The timer finds the focus outside, clears the active
    // look and then stops.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !node_->IsActive(); }, 5000));
    EXPECT_EQ(CaptionPixel(), SysColor(QorControls::COLOR_BTNFACE));
    EXPECT_FALSE(pane_->IsTimerRunning(CGenericPane::kFocusTimer));
}

TEST_F(GenericPaneTest, ADoubleClickOnTheCaptionFloatsTheNode) {
    zvtest::gui::DoubleClick(pane_, QPoint(30, 8));
    // The leaf is fetched after the double click, since floating may give the pane another one.
    CVirtualPane* leaf = node_->Leaf();
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(leaf->IsFloating());
    EXPECT_EQ(leaf->FloatingRect(), (Rect{10, 10, 310, 210}));
}

// The pane paints around its view: the face, the frame's outline in shadow,
// and the face inside the frame wherever the view leaves it to show (the
// stand-in view draws nothing around its edit).
TEST_F(GenericPaneTest, TheFrameIsOutlinedAndTheFaceShowsThroughTheView) {
    // The rectangles end one past their last pixel, hence the - 1 on the frame's right side below.
    // The middle of each edge is sampled to keep clear of the corners.
    const PaneRects& r = pane_->Rects();
    ASSERT_FALSE(r.view.Empty());
    const QImage image = pane_->grab().toImage();
    const COLORREF face = SysColor(QorControls::COLOR_BTNFACE);
    const COLORREF shadow = SysColor(QorControls::COLOR_BTNSHADOW);
    const int mid_x = (r.frame.left + r.frame.right) / 2;
    const int mid_y = (r.frame.top + r.frame.bottom) / 2;
    EXPECT_EQ(Pixel(image, r.frame.left, mid_y), shadow);
    EXPECT_EQ(Pixel(image, r.frame.right - 1, mid_y), shadow);
    EXPECT_EQ(Pixel(image, mid_x, r.frame.top), shadow);
    EXPECT_EQ(Pixel(image, mid_x, r.frame.top - 1), face);
    EXPECT_EQ(Pixel(image, r.view.left + 1, r.view.top + 1), face);
    EXPECT_EQ(Pixel(image, r.view.right - 2, r.view.bottom - 3), face);
}

// --- Pixels -------------------------------------------------------------------

std::vector<std::string> Art(const QImage& image, const Rect& r, COLORREF ink) {
    std::vector<std::string> rows;
    for (int y = r.top; y < r.bottom; ++y) {
        std::string row;
        for (int x = r.left; x < r.right; ++x) row += Pixel(image, x, y) == ink ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(PinButton, GlyphPixelsInBothStates) {
    const COLORREF white = QorControls::RGB(255, 255, 255);
    const COLORREF black = QorControls::RGB(0, 0, 0);
    auto paint = [&](int state) {
        QImage image(17, 17, QImage::Format_RGB32);
        QPainter p(&image);
        CPinButton pin;
        pin.SetRect({0, 0, 17, 17});
        pin.SetPinState(state);
        pin.Draw(p, white, black, black, false);
        // The painter has to finish before the image is read.
        p.end();
        // The 9 x 9 glyph is centred in the 17-pixel button: (17 - 9) / 2 = 4, so it covers 4 to
        // 13. State 1 draws it upright, state 0 lying on its side and state 2 not at all.
        return Art(image, {4, 4, 13, 13}, black);  // the 9 x 9 box, centred
    };
    EXPECT_THAT(paint(1),
                ElementsAre("..#####..", "..#..##..", "..#..##..", "..#..##..", "..#..##..",
                            ".#######.", "....#....", "....#....", "....#...."));
    EXPECT_THAT(paint(0),
                ElementsAre(".........", "...#.....", "...######", "...#....#", "####....#",
                            "...######", "...######", "...#.....", "........."));
    EXPECT_THAT(paint(2), ::testing::Each(std::string(9, '.')));
}

TEST(Caption, ButtonPixelsInEachState) {
    const PaneLook look = CurrentPaneLook();
    const COLORREF background = QorControls::RGB(10, 20, 30);
    const COLORREF text = QorControls::RGB(250, 240, 230);
    struct Case {
        bool pressed;
        bool hot;
        COLORREF fill;
        bool framed;
        COLORREF glyph;
    };
    // Pressed wins over hot: a pressed button has the dark fill whether or not the pointer is on
    // it. Without either state there is no frame, and the caption's own colours show.
    const Case cases[] = {
        {false, false, background, false, text},
        {false, true, look.hot, true, look.tab_text},
        {true, false, look.hot_dark, true, look.tab_text},
        {true, true, look.hot_dark, true, look.tab_text},
    };
    for (const Case& c : cases) {
        CCaption caption;
        caption.SetRect({0, 0, 100, 21});
        caption.Pin().SetPressed(c.pressed);
        caption.Pin().SetHot(c.hot);
        QImage image(100, 21, QImage::Format_RGB32);
        QPainter p(&image);
        caption.Draw(p, QString(), look, background, text, false);
        p.end();
        const Rect& pin = caption.Pin().GetRect();  // 60, 2 .. 77, 19
        SCOPED_TRACE(::testing::Message() << "pressed " << c.pressed << " hot " << c.hot);
        EXPECT_EQ(Pixel(image, pin.left + 1, pin.top + 1), c.fill);
        EXPECT_EQ(Pixel(image, pin.left, pin.top), c.framed ? look.shadow : c.fill);
        EXPECT_EQ(Pixel(image, pin.right - 1, pin.bottom - 1), c.framed ? look.shadow : c.fill);
        // 4 is the glyph's margin in the button, then column 2 and row 1 of the state 1 picture,
        // "..#..##..", which is ink there. With the pin at 60, 2 this is the pixel 66, 7.
        EXPECT_EQ(Pixel(image, pin.left + 4 + 2, pin.top + 4 + 1), c.glyph);
        // The close button, untouched, keeps the caption's background.
        EXPECT_EQ(Pixel(image, caption.Close().GetRect().left, caption.Close().GetRect().top),
                  background);
    }
}

// A caption keeps its strip between draws; drawn again at another width,
// narrower or wider, it shows what a caption drawn only at that width does.
TEST(Caption, ResizedItDrawsWhatAFreshOneDraws) {
    const PaneLook look = CurrentPaneLook();
    const COLORREF background = QorControls::RGB(10, 20, 30);
    const COLORREF text = QorControls::RGB(250, 240, 230);
    const QString title = QStringLiteral("A caption long enough to be shortened");
    auto draw = [&](CCaption& caption, int width) {
        caption.SetRect({0, 0, width, 21});
        QImage image(320, 21, QImage::Format_RGB32);
        // The image is wider than any caption drawn, and the whole of it is compared. A fixed
        // background makes the part beyond the caption equal in both.
        image.fill(Qt::black);
        QPainter p(&image);
        caption.Draw(p, title, look, background, text, true);
        return image;
    };
    CCaption kept;
    // The steps cover shrinking, growing by a single pixel, a width too small for the title, one
    // larger than all before, and the return to the first width.
    for (int width : {300, 120, 121, 40, 310, 300}) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        CCaption fresh;
        EXPECT_TRUE(draw(kept, width) == draw(fresh, width));
    }
}

TEST(Caption, TooLowForTheCrossDrawsNoGlyph) {
    // 12 pixels: 8-pixel buttons, a 0-point font.
    const COLORREF background = QorControls::RGB(10, 20, 30);
    CCaption caption;
    // The buttons are the caption's height less 4, as 21 gave 17 before, so 12 leaves 8.
    caption.SetRect({0, 0, 60, 12});
    caption.Pin().SetVisible(false);
    // The pin's visibility has just changed, so the layout is done again before the drawing and
    // before the close button's rectangle is read.
    caption.Layout();
    QImage image(60, 12, QImage::Format_RGB32);
    QPainter p(&image);
    caption.Draw(p, QString(), CurrentPaneLook(), background, QorControls::RGB(255, 255, 255),
                 false);
    p.end();
    const Rect& r = caption.Close().GetRect();
    ASSERT_EQ(r.Height(), 8);
    // The background serves as the ink here, so rows made only of '#' mean that nothing was drawn
    // over it.
    EXPECT_THAT(Art(image, r, background), ::testing::Each(std::string(8, '#')));
}

}  // namespace
}  // namespace Docking::test
