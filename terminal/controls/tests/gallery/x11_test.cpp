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
#include "controls/qor_button.h"
#include "controls_test.h"
#include "zvtest/child_process.h"

namespace QorControls::test {
namespace {

TEST(Gallery, TheScreenshotShowsTheFlatLook) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    const std::string shot = zvtest::gui::ShotPath("controls_gallery");
    std::string output;
    ASSERT_EQ(zvtest::RunProgram({ZV_CONTROLS_GALLERY, "--shot", shot}, &output, 60000), 0)
        << output;
    std::map<std::string, QRect> at;
    std::string focus;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string name;
        int x, y, w, h;
        if (line.rfind("focus ", 0) == 0)
            focus = line.substr(6);
        else if (in >> name >> x >> y >> w >> h)
            at[name] = QRect(x, y, w, h);
    }
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    auto pixel = [&](const char* name, int x, int y) {
        const QRect r = at.at(name);
        return Pixel(image, r.x() + x, r.y() + y);
    };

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
    const QRect combo = at.at("combo");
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

}  // namespace
}  // namespace QorControls::test
