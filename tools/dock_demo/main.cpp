// dock_demo: the docking framework as a program. Six stand-in views dock on
// the four sides of a main window and float in two windows; the layout is
// kept in <folder>/ini/Zezize.ap, so a second run on the same folder shows
// the same layout.
//   dock_demo <folder>               docks (or restores) the views, prints
//                                    the geometry, saves the layout, ends
//   dock_demo <folder> --shot <png>  the same, with a screenshot of the
//                                    whole screen once everything shows
//   dock_demo <folder> --show        stays open until the window closes or
//                                    SIGINT or SIGTERM comes, then prints the
//                                    geometry again and saves the layout;
//                                    SIGUSR1 prints the geometry meanwhile
//   --autohide                       (with any of them) unpins the four
//                                    docked views onto the auto-hide bars;
//                                    a screenshot then shows the left one
//                                    slid half-way out
// Geometry lines: "frame x y w h", "center x y w h", "area docks x y w h"
// (the part of the frame the docks share; all on the screen), then per view
// in key order "view <key> <top|bottom|left|right|float> x y w h pane <id>"
// (its pane's window on the screen, or "autohide" in place of the rectangle
// for a view on its side's auto-hide bar), "caption <key> x y w h" (the
// caption of a floating view's window), per shown auto-hide bar "bar <side>
// x y w h" and "tab <key> x y w h" (a view's tab on it), "slideout <key> x
// y w h" (the slide-out showing it, marked "sliding" while it moves); then
// per base dock "dock <index> <side>" and its tree, one node a line,
// indented: "slider|pane|layout <id> left top right bottom" (frame
// coordinates; a hidden node shows no rectangle, only the mark "hidden").
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "controls/sys_color.h"
#include "docking/core/frame_layout.h"
#include "docking/core/tree_dump.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_view.h"
#include "docking/floating_wnd.h"
#include "docking/generic_pane.h"
#include "docking/mdi_dock_frame.h"
#include "docking/slide_bar.h"

namespace {

using Docking::CMDIDockFrame;
using Docking::Rect;

struct DemoView {
    const char* key;
    const char* caption;
    int side;   // side bits, 0: floating
    Rect rect;  // where it floats first
    QRgb color;
};

constexpr DemoView kViews[] = {
    {"OwnDealsViewKey", "Deals", Docking::kSideTop, {0, 0, 300, 160}, 0xFFE8F0FF},
    {"MoneyViewKey", "Money", Docking::kSideBottom, {0, 0, 300, 140}, 0xFFFFF0E0},
    {"PosViewKey", "Positions", Docking::kSideLeft, {0, 0, 240, 200}, 0xFFE8FFE8},
    {"DealFormViewKey", "Deal form", Docking::kSideRight, {0, 0, 220, 200}, 0xFFFFE8F0},
    {"IndexVqnViewKey", "Indexes", 0, {700, 520, 960, 700}, 0xFFF0F0F0},
    {"UpdateViewKey", "Updates", 0, {980, 520, 1200, 700}, 0xFFFFFFE0},
};

const DemoView* Find(const std::string& key) {
    for (const DemoView& v : kViews)
        if (key == v.key) return &v;
    return nullptr;
}

// A view that paints its colour and its key.
class StandInView : public Docking::CDockView {
  public:
    explicit StandInView(const DemoView& v) : color_(v.color), key_(v.key) {
        SetCaption(v.caption);
        setFocusPolicy(Qt::ClickFocus);
    }
    const char* ClassName() const override { return "CDemoView"; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(color_));
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromLatin1(key_));
    }

  private:
    QRgb color_;
    const char* key_;
};

class DemoFrame : public CMDIDockFrame {
  public:
    using CMDIDockFrame::CMDIDockFrame;

    void OpenDeskViews() override {
        if (!IsLayoutSaved()) {
            OnFirstStart();
            return;
        }
        std::vector<std::string> keys;
        CollectAllKeys(keys);
        for (const std::string& key : keys) OpenView(key);
    }
    void OpenView(const std::string& key) override {
        const DemoView* v = Find(key);
        if (!v) return;
        auto* view = new StandInView(*v);
        Rect r = v->rect;
        view->GetInitialRect(r);
        AddView(key, view, v->caption, v->rect);
    }
    void OnFirstStart() override {
        for (const DemoView& v : kViews) {
            OpenView(v.key);
            if (!v.side) continue;
            Docking::CVirtualPane* root =
                Docking::CVirtualPane::FindFloatingRoot(FindPane(v.key)->Leaf());
            DockToTarget(root, nullptr, Docking::kZoneCenterSide | v.side,
                         {v.rect.Width(), v.rect.Height()});
        }
    }
};

const char* SideName(CMDIDockFrame& frame, const std::string& key) {
    Docking::CVirtualPane* leaf = frame.FindPane(key)->Leaf();
    if (!leaf || !leaf->IsInBaseDock()) return "float";
    switch (leaf->GetBaseDockStyle() & Docking::kSideMask) {
        case Docking::kSideTop:
            return "top";
        case Docking::kSideBottom:
            return "bottom";
        case Docking::kSideLeft:
            return "left";
        default:
            return "right";
    }
}

QRect ScreenRect(const QWidget* w, const Rect& r) {
    return QRect(w->mapToGlobal(QPoint(r.left, r.top)), QSize(r.Width(), r.Height()));
}

void PrintRect(const char* what, const std::string& key, const QRect& r, const char* mark = "") {
    std::printf("%s %s %d %d %d %d%s\n", what, key.c_str(), r.x(), r.y(), r.width(), r.height(),
                mark);
}

void Dump(DemoFrame& frame) {
    const QRect g = frame.geometry();
    std::printf("frame %d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
    const Rect c = frame.CenterScreenRect();
    std::printf("center %d %d %d %d\n", c.left, c.top, c.Width(), c.Height());
    if (const QWidget* client = frame.ClientArea()) {
        const Rect a = frame.GetDockAreaRect();
        PrintRect("area", "docks", ScreenRect(client, a));
    }
    std::vector<std::string> keys;
    frame.CollectVisibleKeys(keys);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        const Docking::CTabPane* pane = frame.FindPane(key);
        const int id = pane->Leaf() ? pane->Leaf()->GetPaneId() : 0;
        if (!pane->IsPinned()) {
            std::printf("view %s %s autohide pane %d\n", key.c_str(), SideName(frame, key), id);
            continue;
        }
        const Rect r = pane->GetWindowScreenRect();
        std::printf("view %s %s %d %d %d %d pane %d\n", key.c_str(), SideName(frame, key), r.left,
                    r.top, r.Width(), r.Height(), id);
    }
    for (const std::string& key : keys) {
        Docking::CVirtualPane* root =
            Docking::CVirtualPane::FindFloatingRoot(frame.FindPane(key)->Leaf());
        auto* w = root ? dynamic_cast<Docking::CFloatingWnd*>(root->GetFloatingWnd()) : nullptr;
        if (w && w->isVisible())
            PrintRect("caption", key,
                      QRect(w->mapToGlobal(w->CaptionRect().topLeft()), w->CaptionRect().size()));
    }
    static const char* const kSides[] = {"top", "bottom", "left", "right"};
    for (int side = 0; side < 4; ++side) {
        auto* bar = dynamic_cast<Docking::CSlideBar*>(frame.SlideBar(side));
        if (!bar || !bar->isVisible()) continue;
        PrintRect("bar", kSides[side], QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
        for (Docking::CTabPane* pane : bar->Panes()) {
            std::vector<std::string> tabs;
            pane->CollectVisibleKeys(tabs);
            for (size_t i = 0; i < tabs.size(); ++i)
                PrintRect("tab", tabs[i], ScreenRect(bar, bar->TabRect(pane, int(i))));
        }
        if (Docking::CAutoHidePane* so = bar->SlideOut();
            so && so->isVisible() && so->ShownPane()) {
            std::vector<std::string> shown;
            so->ShownPane()->CollectVisibleKeys(shown);
            const size_t selected = static_cast<size_t>(so->ShownPane()->Selected());
            if (selected < shown.size())
                PrintRect("slideout", shown[selected],
                          so->geometry().translated(so->parentWidget()->mapToGlobal(QPoint(0, 0))),
                          so->IsSliding() ? " sliding" : "");
        }
    }
    for (int index = 0; index < 4; ++index) {
        std::printf("dock %d %s\n", index, kSides[index]);
        std::istringstream tree(Docking::DumpTree(frame.GetBaseDock(index)));
        for (std::string line; std::getline(tree, line);) {
            // A hidden node's rectangle is whatever it had last: left out.
            if (line.find(" hidden") != std::string::npos) {
                const size_t indent = line.find_first_not_of(' ');
                std::istringstream words(line);
                std::string kind, id, word;
                words >> kind >> id;
                line = line.substr(0, indent) + kind + ' ' + id;
                for (int skip = 0; skip < 4 && words >> word;) ++skip;
                while (words >> word) line += ' ' + word;
            }
            std::printf("  %s\n", line.c_str());
        }
    }
    std::fflush(stdout);
}

// SIGINT, SIGTERM and SIGUSR1 reach the event loop through a pipe.
int g_signal_pipe[2] = {-1, -1};

void OnSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

bool CatchSignals() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGUSR1})
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    return true;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool AllExposed(DemoFrame& frame) {
    if (!frame.windowHandle() || !frame.windowHandle()->isExposed()) return false;
    std::vector<Docking::CFloatingWnd*> windows;
    frame.CollectFloatingWindows(windows);
    for (Docking::CFloatingWnd* w : windows)
        if (!w->windowHandle() || !w->windowHandle()->isExposed()) return false;
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: dock_demo <folder> [--shot <png> | --show] [--autohide]\n");
    return 2;
}

// The docked views go to their sides' auto-hide bars (those restored
// unpinned are there already).
void UnpinDockedViews(DemoFrame& frame) {
    for (const DemoView& v : kViews) {
        Docking::CTabPane* pane = v.side ? frame.FindPane(v.key) : nullptr;
        if (pane && pane->IsPinned() && pane->Leaf() && pane->Leaf()->IsInBaseDock())
            pane->TogglePin();
    }
}

// The left bar's first tab clicked and its slide-out held half-way.
void SlideLeftHalfWay(DemoFrame& frame) {
    auto* bar = dynamic_cast<Docking::CSlideBar*>(frame.SlideBar(2));
    if (!bar || bar->Panes().empty()) return;
    Docking::CAutoHidePane::HoldTimers(true);
    const Rect r = bar->TabRect(bar->Panes().front(), bar->Panes().front()->Selected());
    const QPointF at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    if (Docking::CAutoHidePane* so = bar->SlideOut())
        for (int i = 0; i < Docking::kSlideTicks / 2; ++i)
            so->OnTimer(Docking::CAutoHidePane::kSlideOutTimer);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string folder = argv[1];
    const char* shot = nullptr;
    bool stay = false;
    bool autohide = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc)
            shot = argv[++i];
        else if (std::strcmp(argv[i], "--show") == 0)
            stay = true;
        else if (std::strcmp(argv[i], "--autohide") == 0)
            autohide = true;
        else
            return Usage();
    }
    // Placing top-level windows needs X11: on a Wayland desktop ask for xcb.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    std::error_code ec;
    const std::filesystem::path ini = std::filesystem::path(folder) / "ini";
    std::filesystem::create_directories(ini, ec);
    if (ec) {
        std::fprintf(stderr, "dock_demo: %s: %s\n", ini.c_str(), ec.message().c_str());
        return 1;
    }

    if (stay && !CatchSignals()) {
        std::fprintf(stderr, "dock_demo: the signals could not be caught\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QApplication::setPalette(QorControls::WindowsDefaultPalette());
    Docking::InstallViewActivation(&app);

    auto frame = std::make_unique<DemoFrame>((ini / "Zezize.ap").string());
    frame->setWindowTitle(QStringLiteral("dock_demo"));
    frame->setGeometry(20, 20, 1200, 720);
    if (!frame->Create()) {
        std::fprintf(stderr, "dock_demo: the frame could not be made\n");
        return 1;
    }
    frame->show();
    frame->OpenDeskViews();
    if (autohide) UnpinDockedViews(*frame);
    if (!WaitFor([&] { return AllExposed(*frame); }, 10000)) {
        std::fprintf(stderr, "dock_demo: the windows were not shown\n");
        return 1;
    }
    // The same focus and activation every run, so that screenshots agree.
    frame->activateWindow();
    frame->MdiArea()->setFocus();
    WaitFor([&] { return frame->MdiArea()->hasFocus(); }, 2000);
    if (shot && autohide) SlideLeftHalfWay(*frame);
    Dump(*frame);

    int rc = 0;
    if (shot) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->repaint();
        QCoreApplication::processEvents();
        if (!frame->screen()->grabWindow(0).save(QString::fromLocal8Bit(shot))) {
            std::fprintf(stderr, "dock_demo: %s could not be saved\n", shot);
            rc = 1;
        }
    }
    if (stay) {
        QSocketNotifier notifier(g_signal_pipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char byte = 0;
            while (::read(g_signal_pipe[0], &byte, 1) == 1) {
                if (byte == SIGUSR1)
                    Dump(*frame);
                else
                    QCoreApplication::exit(0);
            }
        });
        rc = app.exec();
        Dump(*frame);
    }
    frame->SavePanes();
    frame->SetLayoutSaved(true);
    frame.reset();  // writes the layout file
    return rc;
}
