// On the program's own X server: the gallery's screenshot read at the same
// pixels as the offscreen tests, and real pointer input through xdotool.
#include <QEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "controls/core/flat_look.h"
#include "controls/core/messages.h"
#include "controls/core/spin_look.h"
#include "controls/qor_button.h"
#include "controls/qor_hyper_link.h"
#include "controls_test.h"
#include "url_recorder.h"
#include "zvtest/child_process.h"

namespace QorControls::test {
namespace {

// The gallery's screenshot and where each control is in it (flat names as
// they are, plain ones with "plain."), taken once.
struct GalleryShot {
    QImage image;
    std::map<std::string, QRect> at;
    std::string focus;
    std::string output;

    COLORREF PixelOf(const std::string& name, int x, int y) const {
        const QRect r = at.at(name);
        return Pixel(image, r.x() + x, r.y() + y);
    }
};

const GalleryShot& TheShot() {
    static const GalleryShot shot = [] {
        GalleryShot s;
        // A file per test: CTest runs each test as a process of its own, side
        // by side, and one must not read the file while another writes it.
        const std::string path =
            zvtest::gui::ShotPath(std::string("controls_gallery_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (zvtest::RunProgram({ZV_CONTROLS_GALLERY, "--shot", path}, &s.output, 60000) != 0)
            return s;
        std::istringstream lines(s.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string name;
            int x, y, w, h;
            if (line.rfind("focus ", 0) == 0)
                s.focus = line.substr(6);
            else if (in >> name >> x >> y >> w >> h)
                s.at[name] = QRect(x, y, w, h);
        }
        s.image = QImage(QString::fromStdString(path));
        return s;
    }();
    return shot;
}

TEST(Gallery, TheScreenshotShowsTheFlatLook) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    const GalleryShot& shot = TheShot();
    ASSERT_FALSE(shot.image.isNull()) << shot.output;
    const std::string& focus = shot.focus;
    auto pixel = [&](const char* name, int x, int y) { return shot.PixelOf(name, x, y); };
    auto at = [&](const char* name) { return shot.at.at(name); };

    // Push buttons, normal and disabled.
    EXPECT_EQ(pixel("push", 1, 0), kLight);
    EXPECT_EQ(pixel("push", 74, 1), kDisabled);
    EXPECT_EQ(pixel("push", 3, 3), kFace);
    EXPECT_EQ(pixel("push", 0, 0), kFace);
    EXPECT_EQ(pixel("push_disabled", 1, 0), kDisabled);
    // Ticks of states 1 and 2, the arm beyond the box included.
    const int top = (23 - kBoxSize) / 2;
    for (const Point& p : PolylinePixels(kTickOuter)) {
        EXPECT_EQ(pixel("check_checked", p.x, top + p.y), kText);
        EXPECT_EQ(pixel("check_indeterminate", p.x, top + p.y), kDisabled);
    }
    EXPECT_EQ(pixel("check", 4, top + 8), kWindow);
    // The radio circle and its dot.
    for (const Point& p : PolylinePixels(kRadioOutline))
        EXPECT_EQ(pixel("radio_checked", p.x, top + p.y), kShadow);
    for (const Point& p : kRadioFacePixels)
        EXPECT_EQ(pixel("radio_checked", p.x, top + p.y), kFace);
    EXPECT_EQ(pixel("radio_checked", 5, top + 6), kText);
    EXPECT_EQ(pixel("radio", 5, top + 6), kWindow);
    // Combos in states 1 and 2 and disabled.
    ASSERT_EQ(focus, "combo_focused");
    const QRect combo = at("combo");
    const ComboDropGeometry g = ComputeComboDrop({0, 0, combo.width(), combo.height()}, 19);
    const Point tip = g.arrow[2];
    const Point in_box{g.button.left + 2, g.button.top + 3};
    EXPECT_EQ(pixel("combo", 0, 0), kWindow);
    EXPECT_EQ(pixel("combo", in_box.x, in_box.y), kFace);
    EXPECT_EQ(pixel("combo", tip.x, tip.y), kText);
    EXPECT_EQ(pixel("combo_focused", 0, 0), kAccent);
    EXPECT_EQ(pixel("combo_focused", in_box.x, in_box.y), kHover);
    EXPECT_EQ(pixel("combo_disabled", 0, 0), kShadow);
    EXPECT_EQ(pixel("combo_disabled", tip.x, tip.y), kShadow);
}

// The progress bars, the hyperlink, the buy/sell buttons and the spin
// button: all but the progress bar draw themselves alike in both looks.
TEST(Gallery, TheScreenshotShowsTheBarsAndOrderControls) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    const GalleryShot& shot = TheShot();
    ASSERT_FALSE(shot.image.isNull()) << shot.output;
    const COLORREF caption = kAccent;  // ACTIVECAPTION follows the highlight
    const int middle = 9;              // of the 18-pixel bars
    for (int x = 0; x < 200; ++x) ASSERT_EQ(shot.PixelOf("progress_empty", x, middle), kWindow);
    EXPECT_EQ(shot.PixelOf("progress_full", 0, middle), caption);
    EXPECT_EQ(shot.PixelOf("progress_full", 100, middle), kWindow);
    EXPECT_EQ(shot.PixelOf("progress_part", 0, middle), caption);
    EXPECT_EQ(shot.PixelOf("progress_part", 199, middle), kWindow);        // 60 %: the background
    EXPECT_NE(shot.PixelOf("plain.progress_full", 100, middle), kWindow);  // the style's bar

    for (const std::string look : {"", "plain."}) {
        SCOPED_TRACE(look.empty() ? "flat" : "plain");
        auto pixel = [&](const char* name, int x, int y) {
            return shot.PixelOf(look + name, x, y);
        };
        // The hyperlink: its caption in the highlight colour, nothing else.
        const QRect link = shot.at.at(look + "hyperlink");
        int link_pixels = 0;
        for (int y = 0; y < link.height(); ++y)
            for (int x = 0; x < link.width(); ++x)
                link_pixels += pixel("hyperlink", x, y) == kAccent;
        EXPECT_GT(link_pixels, 20);
        EXPECT_EQ(pixel("hyperlink", 0, 0), kFace);
        // Buy and sell framed in their colours, the inactive one not; no
        // shadow without the focus.
        for (const Point& p : FramePixels({0, 0, 95, 40})) {
            ASSERT_EQ(pixel("buy", p.x, p.y), RGB(8, 164, 0));
            ASSERT_EQ(pixel("sell", p.x, p.y), RGB(220, 0, 0));
            ASSERT_EQ(pixel("sell_inactive", p.x, p.y), kFace);
        }
        int dark = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 95; ++x) {
                const COLORREF c = pixel("buy", x, y);
                dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 100;
            }
        EXPECT_EQ(dark, 0);
        // The spin button: 16 wide, so its last column is the face.
        const SpinGeometry g = ComputeSpinGeometry({0, 0, 16, 34});
        for (int y = 0; y < 34; ++y) ASSERT_EQ(pixel("spin", 15, y), kFace) << y;
        EXPECT_EQ(pixel("spin", 0, 0), kShadow);
        EXPECT_EQ(pixel("spin", g.up_arrow[2].x, g.up_arrow[2].y), kText);
        EXPECT_EQ(pixel("spin", g.down_arrow[2].x, g.down_arrow[2].y), kText);
    }
}

// The colour picker's swatch and drop button, the font picker's text and
// the property window's frames, band and shown page, in both looks.
TEST(Gallery, TheScreenshotShowsThePickersAndThePropertyWindow) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    const GalleryShot& shot = TheShot();
    ASSERT_FALSE(shot.image.isNull()) << shot.output;
    const COLORREF gray = RGB(109, 109, 109);  // GRAYTEXT
    for (const std::string look : {"", "plain."}) {
        SCOPED_TRACE(look.empty() ? "flat" : "plain");
        auto pixel = [&](const char* name, int x, int y) {
            return shot.PixelOf(look + name, x, y);
        };
        // 120 x 18: the swatch inside a window-coloured pixel, framed in the
        // menu highlight; the drop button the last 18 pixels.
        EXPECT_EQ(pixel("color_picker", 0, 0), kWindow);
        EXPECT_EQ(pixel("color_picker", 1, 1), kAccent);
        EXPECT_EQ(pixel("color_picker", 50, 9), RGB(0, 147, 0));
        EXPECT_EQ(pixel("color_picker", 104, 1), kHover);
        EXPECT_EQ(pixel("color_picker", 102, 0), kAccent);
        int text = 0;
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 18; ++y) {
                const COLORREF c = pixel("font_picker", x, y);
                text += GetRValue(c) + GetGValue(c) + GetBValue(c) < 300;
            }
        EXPECT_GT(text, 20);
        // The tree's frame at 96 dpi (165 wide), the band, the first page.
        EXPECT_EQ(pixel("property_wnd", 0, 90), gray);
        EXPECT_EQ(pixel("property_wnd", 164, 90), gray);
        EXPECT_EQ(pixel("property_wnd", 166, 90), kFace);
        EXPECT_NE(pixel("property_wnd", 168 + 20, 10), kFace);  // the page's list
    }
}

int Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv, nullptr, 30000);
}

TEST(RealInput, APressReleasedOutsideAFlatButtonGivesNoClick) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    CQorControl::SetControlType(1);
    QWidget host;
    host.setGeometry(200, 200, 300, 100);
    auto* button = new CQorButton(BS_PUSHBUTTON, QStringLiteral("OK"), &host);
    button->setGeometry(20, 20, 75, 23);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host));
    zvtest::gui::EventCounter releases(button, QEvent::MouseButtonRelease);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    const QPoint inside = button->mapToGlobal(QPoint(37, 11));
    const QPoint outside = host.mapToGlobal(QPoint(250, 80));

    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(inside.x()),
                       std::to_string(inside.y()), "mousedown", "1", "mousemove", "--sync",
                       std::to_string(outside.x()), std::to_string(outside.y()), "mouseup", "1"}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return releases.Count() == 1; }, 10000));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // The same input released inside is one click.
    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(inside.x()),
                       std::to_string(inside.y()), "click", "1"}),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 1; }, 10000));
    CQorControl::SetControlType(0);
}

TEST(RealInput, AClickBesideTheHyperlinksCaptionOpensNothing) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    UrlRecorder recorder;
    QWidget host;
    host.setGeometry(200, 200, 300, 100);
    auto* link = new CQorHyperLink(&host);
    link->setGeometry(20, 20, 200, 30);
    link->SetCaption(QStringLiteral("Exchange"));
    link->SetURL(QStringLiteral("https://www.example.com/"));
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link->TextRect().Empty(); }, 10000));
    const Rect text = link->TextRect();
    zvtest::gui::EventCounter releases(link, QEvent::MouseButtonRelease);
    auto click = [&](QPoint at) {
        const QPoint global = link->mapToGlobal(at);
        return Xdotool({"mousemove", "--sync", std::to_string(global.x()),
                        std::to_string(global.y()), "click", "1"});
    };

    ASSERT_EQ(click(QPoint(text.left - 6, 15)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return releases.Count() == 1; }, 10000));
    EXPECT_TRUE(recorder.urls.isEmpty());

    ASSERT_EQ(click(QPoint((text.left + text.right) / 2, (text.top + text.bottom) / 2)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.urls.size() == 1; }, 10000));
}

}  // namespace
}  // namespace QorControls::test
