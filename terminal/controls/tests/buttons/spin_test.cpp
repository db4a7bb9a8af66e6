// The spin button offscreen: its halves and arrows, the hot half under the
// cursor and its end by the hover timer, the pressed half, stepping the
// buddy with auto-repeat, and the owner's say over each step.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "controls/core/spin_look.h"
#include "controls/qor_spin_button_ctrl.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::MoveCursor;
using zvtest::gui::Press;
using zvtest::gui::Release;

// The hover step on demand.
class TestSpin : public CQorSpinButtonCtrl {
  public:
    using CQorSpinButtonCtrl::CQorSpinButtonCtrl;
    using CQorSpinButtonCtrl::OnHoverTimer;
};

// Fixture with a line edit ready to serve as buddy. Make gives a bare spin button for the painting
// tests, MakeWithBuddy one that steps the line edit's number between 0 and 100.
class Spin : public ControlsTest {
  protected:
    // The base's set-up runs before host() is asked for a parent.
    void SetUp() override {
        ControlsTest::SetUp();
        buddy_ = new QLineEdit(host());
        buddy_->setGeometry(20, 20, 60, 21);
        buddy_->show();
    }
    TestSpin* Make(int width = 16, int height = 34) {
        auto* spin = new TestSpin(host());
        spin->setGeometry(90, 20, width, height);
        spin->show();
        return spin;
    }
    // The range is set before the position, because SetPos keeps the position within the range in
    // force.
    TestSpin* MakeWithBuddy(int pos) {
        TestSpin* spin = Make();
        spin->SetBuddy(buddy_);
        spin->SetRange(0, 100);
        spin->SetPos(pos);
        return spin;
    }
    // toInt gives 0 for a text that is no number, so a 0 here does not prove that the buddy shows
    // one.
    int BuddyNumber() const { return buddy_->text().toInt(); }

    // Both points suit the default size of 16 by 34: y = 4 is in the upper half, y = 28 in the
    // lower one.
    static constexpr QPoint kUpper{7, 4};
    static constexpr QPoint kLower{7, 28};
    QLineEdit* buddy_ = nullptr;
};

TEST_F(Spin, HalvesArrowsAndTheRightmostColumn) {
    // A cursor left over the control would paint one half hot and spoil the colours expected
    // below.
    CursorAway();
    // The parity of the width decides the last column: at 16 column 15 keeps the face colour, at
    // 17 column 16 belongs to the frame.
    for (int width : {16, 17}) {
        SCOPED_TRACE(width);
        TestSpin* spin = Make(width);
        const QImage image = spin->grab().toImage();
        const SpinGeometry g = ComputeSpinGeometry({0, 0, width, 34});
        for (int y = 0; y < 34; ++y)
            ASSERT_EQ(Pixel(image, width - 1, y), width % 2 == 0 ? kFace : kShadow) << y;
        for (const Rect& half : {g.upper, g.lower}) {
            for (const Point& p : FramePixels(half)) ASSERT_EQ(Pixel(image, p.x, p.y), kShadow);
            EXPECT_EQ(Pixel(image, half.left + 2, half.top + 2), kFace);
        }
        // The arrow ends at point 2: the pixel beyond it, above for the up arrow and below for the
        // down arrow, has the face colour again.
        EXPECT_EQ(Pixel(image, g.up_arrow[2].x, g.up_arrow[2].y), kText);
        EXPECT_EQ(Pixel(image, g.up_arrow[0].x, g.up_arrow[0].y), kText);
        EXPECT_EQ(Pixel(image, g.up_arrow[2].x, g.up_arrow[2].y - 1), kFace);
        EXPECT_EQ(Pixel(image, g.down_arrow[2].x, g.down_arrow[2].y), kText);
        EXPECT_EQ(Pixel(image, g.down_arrow[2].x, g.down_arrow[2].y + 1), kFace);
        // The next width is made at the same place in the host, so this control goes first.
        delete spin;
    }
}

TEST_F(Spin, TheHalfUnderTheCursorIsHotUntilTheCursorLeaves) {
    TestSpin* spin = Make();
    const SpinGeometry g = ComputeSpinGeometry({0, 0, 16, 34});
    // Two pixels in from the corner is past the one-pixel frame and clear of the arrow.
    auto fill = [&](const QImage& image, const Rect& half) {
        return Pixel(image, half.left + 2, half.top + 2);
    };
    MoveCursor(spin->mapToGlobal(kUpper));
    EXPECT_TRUE(spin->IsHotUpper());
    EXPECT_FALSE(spin->IsHotLower());
    QImage image = spin->grab().toImage();
    EXPECT_EQ(fill(image, g.upper), kHover);
    EXPECT_EQ(Pixel(image, 0, 0), kAccent);
    EXPECT_EQ(fill(image, g.lower), kFace);
    EXPECT_EQ(Pixel(image, 0, g.lower.bottom - 1), kShadow);

    // Going from one half to the other needs no timer step; the move alone switches the hot half.
    MoveCursor(spin->mapToGlobal(kLower));
    EXPECT_FALSE(spin->IsHotUpper());
    EXPECT_TRUE(spin->IsHotLower());
    image = spin->grab().toImage();
    EXPECT_EQ(fill(image, g.upper), kFace);
    EXPECT_EQ(fill(image, g.lower), kHover);

    spin->OnHoverTimer();  // still inside: nothing changes
    EXPECT_TRUE(spin->IsHotLower());
    CursorAway();
    spin->OnHoverTimer();  // one step of the timer after leaving
    EXPECT_FALSE(spin->IsHotUpper());
    EXPECT_FALSE(spin->IsHotLower());
    image = spin->grab().toImage();
    EXPECT_EQ(fill(image, g.upper), kFace);
    EXPECT_EQ(fill(image, g.lower), kFace);
}

TEST_F(Spin, HoldingTheLowerHalfStepsDownWithRepeatsUntilRelease) {
    TestSpin* spin = MakeWithBuddy(50);
    ASSERT_EQ(buddy_->text(), QStringLiteral("50"));
    // Connected after the set-up, so setting the position to 50 is not counted.
    QSignalSpy moves(spin, &CQorSpinButtonCtrl::PosChanged);
    MoveCursor(spin->mapToGlobal(kLower));
    Press(spin, kLower);
    EXPECT_EQ(BuddyNumber(), 49);  // the first step at once
    EXPECT_TRUE(spin->IsPressedLower());
    const SpinGeometry g = ComputeSpinGeometry({0, 0, 16, 34});
    const QImage image = spin->grab().toImage();
    EXPECT_EQ(Pixel(image, g.lower.left + 2, g.lower.top + 2), kPressed);
    EXPECT_EQ(Pixel(image, g.down_arrow[2].x, g.down_arrow[2].y), kWindow);  // HIGHLIGHTTEXT

    // The press made one step, so reaching 46 takes three repeats. The test is for 46 or less
    // because a further step may come between two looks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return BuddyNumber() <= 46; }, 10000));
    EXPECT_TRUE(spin->IsRepeating());
    Release(spin, kLower);
    EXPECT_FALSE(spin->IsRepeating());
    EXPECT_FALSE(spin->IsPressedLower());
    const int held = BuddyNumber();
    // Each step sends one signal: a release at 45 must have given 50 - 45 = 5 of them.
    EXPECT_EQ(moves.count(), 50 - held);
    EXPECT_EQ(moves.last().at(0).toInt(), held);
    EXPECT_EQ(spin->GetPos(), held);
}

TEST_F(Spin, TheOwnerMayRefuseOrChangeAStep) {
    TestSpin* spin = MakeWithBuddy(50);
    struct Case {
        const char* what;
        bool refuse;
        int delta;  // 0: unchanged
        QPoint at;
        int expected;
    };
    // The cases build on each other: 50 stays 50 when refused, then goes to 51, to 51 - 10 = 41,
    // and 41 + 500 is held at 100.
    const Case cases[] = {
        {"refused", true, 0, kUpper, 50},
        {"up", false, 0, kUpper, 51},
        {"down by 10", false, -10, kLower, 41},
        {"past the range's end", false, 500, kUpper, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy moves(spin, &CQorSpinButtonCtrl::PosChanged);
        std::vector<int> offered;
        // The handler answers through the pointer, so it has to run before the step is taken. It
        // notes the offered delta before changing it.
        auto owner = QObject::connect(spin, &CQorSpinButtonCtrl::DeltaPos, spin, [&](SpinDelta* d) {
            offered.push_back(d->delta);
            d->refused = c.refuse;
            if (c.delta) d->delta = c.delta;
        });
        const int before = BuddyNumber();
        Click(spin, c.at);
        // The handler refers to this round's case and vector, so it must be gone before the next
        // round.
        QObject::disconnect(owner);
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0], c.at == kUpper ? 1 : -1);
        EXPECT_EQ(BuddyNumber(), c.expected);
        EXPECT_EQ(moves.count(), c.expected != before ? 1 : 0);
    }
    // The buddy's own number is where the next step starts.
    buddy_->setText(QStringLiteral("7"));
    // The control's own position is 100 here; 8 can come only from the 7 in the buddy.
    Click(spin, kUpper);
    EXPECT_EQ(BuddyNumber(), 8);
    // Text that is no number: the control's own position.
    buddy_->setText(QStringLiteral("abc"));
    // The last step left the control at 8, so one step down gives 7.
    Click(spin, kLower);
    EXPECT_EQ(BuddyNumber(), 7);
}

TEST_F(Spin, WithoutARangeTheUpperHalfCountsDown) {
    TestSpin* spin = Make();
    // The default range is reversed. The upper half steps towards GetUpper(), which is 0, and so
    // the position falls.
    EXPECT_EQ(spin->GetLower(), 100);
    EXPECT_EQ(spin->GetUpper(), 0);
    spin->SetPos(50);
    Click(spin, kUpper);
    EXPECT_EQ(spin->GetPos(), 49);
    // The limits hold in a reversed range too: -5 becomes 0, the smaller end.
    spin->SetPos(-5);  // kept in the range
    EXPECT_EQ(spin->GetPos(), 0);
}

}  // namespace
}  // namespace QorControls::test
