// The docking framework's Qt values under the Windows default colours.
#include "gui/dock_globals.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "zvtest/gui.h"

namespace {

namespace qc = QorControls;

TEST(DockGlobals, LookComesFromTheSystemColoursAndTheGuiFont) {
    const DockLook& look = GetDockLook();
    EXPECT_EQ(look.pane_face, qc::RGB(240, 240, 240));
    EXPECT_EQ(look.hot, qc::RGB(179, 215, 244));
    // Checked against the function that derives it and not a literal, so the shade may change
    // there without touching this test.
    EXPECT_EQ(look.hot_dark, qc::DarkenDockColor(look.hot));
    EXPECT_EQ(look.selected_tab, qc::QorBlendColor(qc::RGB(240, 240, 240), qc::RGB(255, 255, 255)));
    EXPECT_EQ(look.shadow, qc::RGB(160, 160, 160));
    EXPECT_EQ(look.font, look.vertical_font);
    EXPECT_GE(look.bar_thickness, 14);
    EXPECT_EQ(look.bar_thickness, look.vertical_bar_thickness);
}

TEST(DockGlobals, GradientsAndTranslucentWindows) {
    QImage image(100, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    // With `false` as the last argument the colour runs from left to right, so the pixels are
    // compared along x on one row.
    DockGradientFill(painter, image.rect(), qc::RGB(0, 0, 0), qc::RGB(255, 255, 255), false);
    // Ends painting before the image's pixels are read.
    painter.end();
    EXPECT_LT(zvtest::gui::PixelAt(image, 0, 5).red(), 10);
    EXPECT_GT(zvtest::gui::PixelAt(image, 99, 5).red(), 245);
    for (int x = 1; x < 100; ++x)
        ASSERT_GE(zvtest::gui::PixelAt(image, x, 5).red(),
                  zvtest::gui::PixelAt(image, x - 1, 5).red());
    QWidget window;
    SetDockWindowAlpha(&window, 128);
    // 128 of 255 is about 0.502. The tolerance allows for a platform that stores the opacity in
    // coarser steps.
    EXPECT_NEAR(window.windowOpacity(), 128 / 255.0, 0.01);
}

TEST(DockGlobals, WindowClassesAndFloatingTreesAreKeptOnce) {
    const DockWindowClass& floating = RegisterDockWindowClass(DockWindowKind::kFloating);
    // Compares addresses: asking again for the same kind returns the same object, not an equal
    // copy.
    EXPECT_EQ(&floating, &RegisterDockWindowClass(DockWindowKind::kFloating));
    EXPECT_FALSE(floating.name.isEmpty());
    EXPECT_TRUE(floating.flags & Qt::NoDropShadowWindowHint);
    EXPECT_FALSE(RegisterDockWindowClass(DockWindowKind::kDragFrameShadow).flags &
                 Qt::NoDropShadowWindowHint);

    // Made-up addresses that point at nothing. The list may store and compare them but must not
    // dereference them.
    auto* a = reinterpret_cast<Docking::CVirtualPane*>(0x1000);
    auto* b = reinterpret_cast<Docking::CVirtualPane*>(0x2000);
    AddFloatingPaneTree(a);
    AddFloatingPaneTree(b);
    // A tree added twice is kept once, at the place of its first adding.
    AddFloatingPaneTree(a);
    EXPECT_EQ(FloatingPaneTrees(), (QList<Docking::CVirtualPane*>{a, b}));
    RemoveFloatingPaneTree(a);
    EXPECT_FALSE(IsFloatingPaneTree(a));
    EXPECT_TRUE(IsFloatingPaneTree(b));
    // The list is shared by the whole process, so the made-up pointers are taken out again before
    // the test ends.
    RemoveFloatingPaneTree(b);
}

}  // namespace
