/*
 * Sets up the one QApplication that the tests run in, with helpers for showing windows and taking
 * pictures. RunInApplication first settles the environment, either a private X server or an
 * offscreen configuration file, because Qt reads these settings while the application is
 * constructed. Only then does it set the look and run the tests. OnX11, ShowAndWait and
 * SaveScreenShot need that application to exist.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "controls/sys_color.h"
#include "xvfb.h"
#include "zvtest/gui.h"

namespace zvtest::gui {

namespace {

// One screen, its size and resolution fixed, no window frames.
constexpr char kOffscreenConfig[] =
    R"({"synchronousWindowSystemEvents": false, "windowFrameMarginsEnabled": false,)"
    R"( "screens": [{"name": "zvtest", "x": 0, "y": 0, "width": 1600, "height": 1200,)"
    R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

// What the machine's environment could change of the look.
void ClearLookOverrides() {
    // A QT_SCALE_FACTOR of 2 left in the shell, for instance, would double widget sizes and upset
    // pixel checks.
    for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_DEVICE_PIXEL_RATIO", "QT_FONT_DPI"})
        ::unsetenv(name);
}

}  // namespace

int RunInApplication(int argc, char** argv, bool x11) {
    ClearLookOverrides();
    std::optional<Xvfb> server;  // outlives the application
    // Declared out here, not in the offscreen branch, because the file is deleted when this object
    // goes and Qt opens it only later, by name.
    QTemporaryFile config(QDir::tempPath() + "/zvtest-offscreen-XXXXXX.json");
    if (x11) {
        std::string error;
        server.emplace();
        if (!server->Start(&error)) {
            std::fprintf(stderr, "zvtest_gui: %s\n", error.c_str());
            return 1;
        }
        ::setenv("DISPLAY", server->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        // The flush puts the buffered text on disk, where the platform plugin reads it through a
        // handle of its own.
        if (!config.open() || config.write(kOffscreenConfig) < 0 || !config.flush()) {
            std::fprintf(stderr, "zvtest_gui: the offscreen configuration could not be written\n");
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM",
                 ("offscreen:configfile=" + config.fileName()).toLocal8Bit().constData(), 1);
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QApplication::setPalette(QorControls::WindowsDefaultPalette());
    return RUN_ALL_TESTS();
}

bool OnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool ShowAndWait(QWidget* widget) {
    QWidget* window = widget->window();
    window->show();
    if (!QTest::qWaitForWindowExposed(window, 10000)) return false;
    // Focus and keys need the window active; tool tips and pop-ups never are.
    const Qt::WindowType type = window->windowType();
    // Waiting for one of these to become active would use up the full 10 s and then fail.
    if (type == Qt::ToolTip || type == Qt::Popup) return true;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 10000);
}

QColor PixelAt(const QImage& image, int x, int y) {
    // A point outside the image gives an invalid QColor.
    return image.pixelColor(x, y);
}

std::string ShotPath(const std::string& name) {
    const QString dir = QStringLiteral(ZVTEST_GUI_SHOTS_DIR);
    QDir().mkpath(dir);
    return (dir + "/" + QString::fromStdString(name) + ".png").toStdString();
}

std::string SaveScreenShot(const std::string& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // ShotPath makes the folder as well, which must exist before save(), since that creates only
    // the file.
    const std::string path = ShotPath(name);
    if (!screen || !screen->grabWindow(0).save(QString::fromStdString(path))) return {};
    return path;
}

}  // namespace zvtest::gui
