// What every control shares: system colours from the palette, fonts, the
// resolution, message events, Marlett symbols.
#include <QApplication>
#include <QFont>
#include <QPainter>

#include "controls/core/messages.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/marlett.h"
#include "controls/message_event.h"
#include "controls/qor_button.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

// Checks the helpers the controls build on: colours looked up by index, fonts converted to and
// from LogFont, the vertical resolution and the symbols drawn as painter paths. The application
// palette and the resolution set here outlast a single call, so the tests that change them put the
// old value back before they end. Drawing is checked on single pixels of grabbed or painted
// images, conversions on their resulting fields.
class Look : public ControlsTest {};

TEST_F(Look, SystemColoursComeFromTheWindowsDefaultPalette) {
    // Goes through every index: caption backgrounds take the accent, caption texts the window
    // colour, and the rest must equal the Windows default.
    for (int i = 0; i < kSysColorCount; ++i) {
        switch (i) {
            case COLOR_ACTIVECAPTION:
            case COLOR_INACTIVECAPTION:
            case COLOR_GRADIENTACTIVECAPTION:
            case COLOR_GRADIENTINACTIVECAPTION:
                EXPECT_EQ(SysColor(i), kAccent) << i;
                break;
            case COLOR_CAPTIONTEXT:
            case COLOR_INACTIVECAPTIONTEXT:
                EXPECT_EQ(SysColor(i), kWindow) << i;
                break;
            default:
                EXPECT_EQ(SysColor(i), WindowsDefaultSysColor(i)) << i;
        }
    }
    // The first index outside the range at either end gives 0.
    EXPECT_EQ(SysColor(-1), 0u);
    EXPECT_EQ(SysColor(kSysColorCount), 0u);
}

TEST_F(Look, APaletteChangeReachesColoursAndControls) {
    auto* b = new CQorButton(BS_PUSHBUTTON, QStringLiteral("OK"), host());
    b->setGeometry(10, 10, 75, 23);
    b->show();
    CursorAway();
    EXPECT_EQ(Pixel(b->grab().toImage(), 3, 3), kFace);

    const QPalette saved = QApplication::palette();
    QPalette red = saved;
    red.setColor(QPalette::Button, QColor(200, 0, 0));
    QApplication::setPalette(red);
    QCoreApplication::processEvents();  // the change reaches widgets as events
    EXPECT_EQ(SysColor(COLOR_BTNFACE), RGB(200, 0, 0));
    const QImage image = b->grab().toImage();
    EXPECT_EQ(Pixel(image, 3, 3), RGB(200, 0, 0));
    // The light edge is computed from the face colour, so it has to change along with it.
    EXPECT_EQ(Pixel(image, 1, 0), LightenColor(120, RGB(200, 0, 0)));
    QApplication::setPalette(saved);
    // No events are processed after the palette is restored: the lookup follows the palette
    // directly, while widgets need the events.
    EXPECT_EQ(SysColor(COLOR_BTNFACE), kFace);
}

TEST_F(Look, LogFontsBecomeQtFonts) {
    LogFont lf;
    // A negative height is the character height in pixels, so -13 becomes a pixel size of 13.
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lf.SetFaceName("DejaVu Sans Mono");
    const QFont font = FontFromLogFont(lf);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.strikeOut());
    EXPECT_TRUE(font.fixedPitch());
    EXPECT_EQ(font.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans Mono"));

    lf.lfHeight = 13;  // a cell height: the same pixels here
    // Weight 0 means no preference and becomes the normal weight.
    lf.lfWeight = 0;
    EXPECT_EQ(FontFromLogFont(lf).pixelSize(), 13);
    EXPECT_EQ(FontFromLogFont(lf).weight(), QFont::Normal);

    // Made from the font converted before the height and weight were changed, so the way back
    // gives 13 pixels, as a negative height, and bold.
    const LogFont back = LogFontFromFont(font);
    EXPECT_EQ(back.lfHeight, -13);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_EQ(back.FaceName(), "DejaVu Sans Mono");
    QFont points(QStringLiteral("DejaVu Sans"), 9);  // 12 pixels at 96 dpi
    // A font set in points has no pixel size of its own, so it is converted through the
    // resolution: 9 * 96 / 72 = 12.
    EXPECT_EQ(LogFontFromFont(points).lfHeight, -12);
}

TEST_F(Look, TheResolutionIsTheScreensUnlessSet) {
    EXPECT_EQ(LogPixelsY(), 96);
    SetLogPixelsY(120);
    EXPECT_EQ(LogPixelsY(), 120);
    // 0 drops the set value and brings back the screen's.
    SetLogPixelsY(0);
    EXPECT_EQ(LogPixelsY(), 96);
}

TEST_F(Look, MarlettGlyphsSitInTheirEmSquare) {
    const qreal em = 16;
    for (char glyph : {'r', '3', '4', '5', '6'}) {
        const QRectF box = MarlettGlyph(glyph, em).boundingRect();
        EXPECT_FALSE(box.isEmpty()) << glyph;
        EXPECT_NEAR(box.center().x(), em / 2, 0.01) << glyph;
        EXPECT_NEAR(box.center().y(), em / 2, 0.01) << glyph;
    }
    // A character without a symbol gives an empty path.
    EXPECT_TRUE(MarlettGlyph('x', em).isEmpty());
    // "6" points down: its widest row is above its tip.
    const QPainterPath down = MarlettGlyph('6', em);
    // With em 16 this is (8, 6.4), on the axis inside the triangle. The next point, (4.8, 9.6), is
    // left of the axis and lower, where the triangle has already narrowed past it.
    EXPECT_TRUE(down.contains(QPointF(em / 2, 0.4 * em)));
    EXPECT_FALSE(down.contains(QPointF(0.3 * em, 0.6 * em)));
    // Drawn centred in a rectangle.
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    DrawMarlettGlyph(p, 'r', Rect{0, 0, 20, 20}, 16, RGB(0, 0, 0));
    p.end();
    EXPECT_EQ(Pixel(image, 10, 10), kText);  // the cross's middle
    // The 16 pixel square centred in 20 begins at 2, so row 3 is inside it, but its middle lies
    // between the upper arms of the cross.
    EXPECT_EQ(Pixel(image, 10, 3), kWindow);
}

}  // namespace
}  // namespace QorControls::test
