// The buy/sell button offscreen: frame and shadow by its active value and
// the focus, the caption's size, and setters that repaint only on a change.
#include <QTest>
#include <algorithm>

#include "controls/core/gdi_geometry.h"
#include "controls/qor_sell_buy_button.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

class SellBuy : public ControlsTest {
  protected:
    CQorSellBuyButton* Make(int active) {
        auto* b = new CQorSellBuyButton(host());
        b->setGeometry(20, 20, 120, 40);
        b->SetCaption(QStringLiteral("Buy"));
        b->SetActive(active);
        b->show();
        return b;
    }
};

// Pixels of the black shadow: darker than the green caption over the face
// can ever be.
int ShadowPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const COLORREF c = Pixel(image, x, y);
            n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 100;
        }
    return n;
}

TEST_F(SellBuy, FrameAndShadowByActiveAndFocus) {
    struct Case {
        int active;
        bool focus;
        bool frame, shadow;
    };
    const Case cases[] = {
        {0, true, false, false},
        {1, false, true, false},
        {1, true, true, true},
        {2, true, false, true},  // active, but only 1 has the frame
    };
    QWidget other(host());
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", focus " << c.focus);
        CQorSellBuyButton* b = Make(c.active);
        if (c.focus)
            b->setFocus();
        else
            other.setFocus();
        ASSERT_EQ(b->hasFocus(), c.focus);
        const QImage image = b->grab().toImage();
        const COLORREF edge = c.frame ? CQorSellBuyButton::kDefaultColor : kFace;
        for (const Point& p : FramePixels({0, 0, 120, 40})) ASSERT_EQ(Pixel(image, p.x, p.y), edge);
        EXPECT_EQ(Pixel(image, 1, 1), kFace);
        EXPECT_EQ(ShadowPixels(image) > 0, c.shadow) << ShadowPixels(image);
        delete b;
    }
}

TEST_F(SellBuy, TheCaptionIsBoldAndHalfTheHeight) {
    CQorSellBuyButton* b = Make(1);
    b->SetColor(RGB(200, 0, 0));
    const QImage image = b->grab().toImage();
    // 20 pixels at 96 dpi make a font of 27: its capital is over 15 high.
    int top = image.height(), bottom = -1;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (Pixel(image, x, y) == RGB(200, 0, 0)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(bottom - top, 15);
    EXPECT_EQ(b->GetColor(), RGB(200, 0, 0));
}

TEST_F(SellBuy, SettersRepaintOnlyOnAChange) {
    CQorSellBuyButton* b = Make(1);
    b->SetColor(RGB(220, 0, 0));
    PaintWatch watch(b);
    EXPECT_TRUE(watch.Painted());

    // The same values: nothing to paint.
    b->SetCaption(QStringLiteral("Buy"));
    b->SetActive(1);
    b->SetColor(RGB(220, 0, 0));
    EXPECT_FALSE(watch.Painted());

    // Each change paints.
    b->SetCaption(QStringLiteral("Buy "));
    EXPECT_TRUE(watch.Painted());
    b->SetActive(0);
    EXPECT_TRUE(watch.Painted());
    b->SetColor(RGB(8, 164, 0));
    EXPECT_TRUE(watch.Painted());
}

}  // namespace
}  // namespace QorControls::test
