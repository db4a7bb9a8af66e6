// controls_gallery: every in-house control in both looks, the plain look
// (control type 0) as a picture taken at start and the flat look (1) live,
// in the Windows default colours.
//   controls_gallery                 shows the window
//   controls_gallery --shot <png>    saves a screenshot of the screen once the
//                                    window is shown, prints "<name> x y w h"
//                                    for every flat control and
//                                    "plain.<name> x y w h" for every plain
//                                    one, and exits
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <functional>

#include "controls/core/control_type.h"
#include "controls/sys_color.h"
#include "gallery.h"

namespace {

constexpr QSize kPanelSize(720, 470);
constexpr int kListsHeight = 250;  // the report lists, below both panels

void Build(gallery::Panel& panel, int look) {
    QorControls::CQorControl::SetControlType(look);
    auto* title = new QLabel(look ? QStringLiteral("Flat look (control type 1)")
                                  : QStringLiteral("Plain look (control type 0)"),
                             panel.Widget());
    title->setGeometry(10, 6, 300, 18);
    gallery::AddFlatControls(panel);
    gallery::AddComboControls(panel);
    gallery::AddProgressControls(panel);
    gallery::AddToolBarControls(panel);
    gallery::AddOrderControls(panel);
    gallery::AddPropertyControls(panel);
}

// Runs the event loop until `done` holds; false after `ms`.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int Shot(QWidget& window, const gallery::Panel& flat, const gallery::Panel& plain,
         const char* path) {
    if (!WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                 10000)) {
        std::fprintf(stderr, "controls_gallery: the window was not shown\n");
        return 1;
    }
    window.activateWindow();
    if (QWidget* focus = flat.FocusControl()) {
        focus->setFocus();
        if (!WaitFor([&] { return focus->hasFocus(); }, 5000))
            std::fprintf(stderr, "controls_gallery: the window did not get the focus\n");
    }
    window.repaint();
    QCoreApplication::processEvents();
    if (!window.screen()->grabWindow(0).save(QString::fromLocal8Bit(path))) {
        std::fprintf(stderr, "controls_gallery: %s could not be saved\n", path);
        return 1;
    }
    for (const auto& [name, control] : flat.Named()) {
        const QPoint at = control->mapToGlobal(QPoint(0, 0));
        std::printf("%s %d %d %d %d\n", name.toUtf8().constData(), at.x(), at.y(), control->width(),
                    control->height());
    }
    // The plain look is a picture at the window's origin.
    for (const auto& [name, control] : plain.Named()) {
        const QPoint at = window.mapToGlobal(control->pos());
        std::printf("plain.%s %d %d %d %d\n", name.toUtf8().constData(), at.x(), at.y(),
                    control->width(), control->height());
    }
    if (QWidget* focus = QApplication::focusWidget()) {
        for (const auto& [name, control] : flat.Named())
            if (control == focus) std::printf("focus %s\n", name.toUtf8().constData());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* shot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
            shot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: controls_gallery [--shot <png>]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QorControls::WindowsDefaultPalette());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Controls gallery"));
    window.setGeometry(0, 0, 2 * kPanelSize.width(), kPanelSize.height() + kListsHeight);

    // The plain look is drawn once, as the value is process-wide.
    QWidget plain_widget;
    plain_widget.resize(kPanelSize);
    gallery::Panel plain(&plain_widget);
    Build(plain, 0);
    auto* picture = new QLabel(&window);
    picture->setGeometry(QRect(QPoint(0, 0), kPanelSize));
    picture->setPixmap(plain_widget.grab());

    auto* flat_widget = new QWidget(&window);
    flat_widget->setGeometry(QRect(QPoint(kPanelSize.width(), 0), kPanelSize));
    gallery::Panel flat(flat_widget);
    Build(flat, 1);

    auto* lists = new QWidget(&window);
    lists->setGeometry(0, kPanelSize.height(), 2 * kPanelSize.width(), kListsHeight);
    gallery::AddColumnControls(lists, gallery::AddListControls(lists));

    window.show();
    return shot ? Shot(window, flat, plain, shot) : app.exec();
}
