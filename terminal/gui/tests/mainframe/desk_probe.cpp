// A process of the desk tests: the real main frame, offscreen, on the ini,
// layout, workplace and protocol files of the folder given first, with
// stand-in views that open under any key. It opens the current desk's views
// as the terminal does after start-up, then runs its other arguments in
// order:
//   open KEY        opens (or brings forward) the view of KEY
//   activate KEY    the view of KEY becomes the active one
//   desk N          desk N becomes current
//   child           a workplace frame in the MDI area
//   save            command 397
//   dump            prints "list NUMBER NAME: KEYS" for each desk, "desk N"
//                   (the current index), then "KEY X Y W H" for each key of the
//                   current desk in list order: the view's rectangle on the
//                   screen
// and ends, writing the layout file as the frame's end does. Exit 1 when the
// frame cannot be made, 2 for a bad argument.
#include <QAction>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/workplace_app.h"
#include "docking/dock_view.h"
#include "gui/workplace_frame.h"
#include "mainframe/main_frame.h"
#include "zezize_ru.h"

namespace {

// Views made by key, each floating in a rectangle of its own.
class ProbeFrame final : public CMainFrame {
  public:
    explicit ProbeFrame(CMainFrameContext context) : CMainFrame(std::move(context)) {}

    void OpenView(const std::string& key) override {
        if (Docking::CTabPane* pane = FindPane(key)) {
            const int i = pane->FindTab(key);
            if (i >= 0 && pane->Tabs()[i].visible) {
                CMDIDockFrame::ActivateView(key);
                SetPaneOnCurrentDesk(key);
                return;
            }
        }
        auto* view = new Docking::CDockView;
        const int n = static_cast<int>(key.size()) * 7 % 200;
        CMDIDockFrame::AddView(key, view, key, {40 + n, 60 + n, 340 + n, 260 + n});
        SetPaneOnCurrentDesk(key);
    }
    bool OnCloseView(const std::string& key, Docking::IPaneView*) override {
        SetPaneOnCurrentDesk(key, false);
        return true;
    }
};

void Dump(ProbeFrame& frame) {
    for (int32_t d = 0; d < frame.GetDeskCount(); ++d) {
        std::printf("list %d %s:", frame.GetDesk(d).number, frame.GetDesk(d).name.c_str());
        for (const auto& entry : frame.GetDesk(d).entries) std::printf(" %s", entry->key.c_str());
        std::printf("\n");
    }
    std::printf("desk %d\n", frame.GetCurrentDeskIndex());
    for (const auto& entry : frame.GetCurrentDesk().entries) {
        Docking::CTabPane* pane = frame.FindPane(entry->key);
        const int i = pane ? pane->FindTab(entry->key) : -1;
        const auto* view = i >= 0 ? dynamic_cast<const QWidget*>(pane->Tabs()[i].view) : nullptr;
        if (!view || !view->isVisible()) {
            std::printf("%s closed\n", entry->key.c_str());
            continue;
        }
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        std::printf("%s %d %d %d %d\n", entry->key.c_str(), at.x(), at.y(), view->width(),
                    view->height());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    SetResourceModule(&ZezizeRussianTable);
    const std::string folder = argv[1];
    g_strProtocolFile = folder + "/Zezize.log";
    const std::string ini = folder + "/Zezize.ini";
    const std::string layout = folder + "/Zezize.ap";
    CWorkplaceApp app;
    if (!app.InitInstance() || !app.OpenWorkplace(folder + "/Zezize.wnd")) return 1;

    CTradeAppSettings settings;
    CMainFrameContext ctx;
    ctx.settings = &settings;
    ctx.current_instrument = [] { return 1; };
    ctx.instrument_code = [](int32_t) { return std::string("RIZ6"); };
    ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", ini.c_str(), layout.c_str(), "Zezize.chm"};
    auto frame = std::make_unique<ProbeFrame>(ctx);
    if (!frame->LoadFrame(CMainFrame::IDR_MAINFRAME)) return 1;
    frame->setGeometry(0, 0, 1000, 700);
    frame->show();
    QApplication::processEvents();
    frame->OpenDeskViews();
    QApplication::processEvents();

    for (int i = 2; i < argc; ++i) {
        const std::string verb = argv[i];
        if (verb == "save") {
            frame->SaveConfigAction()->trigger();
        } else if (verb == "child") {
            auto* child = new CWorkplaceFrame;
            if (!child->Create(frame->MdiArea(), "child", WS_VISIBLE, kDefaultRect)) return 1;
        } else if (verb == "dump") {
            Dump(*frame);
        } else if (i + 1 < argc && verb == "open") {
            frame->OpenView(argv[++i]);
        } else if (i + 1 < argc && verb == "activate") {
            const std::string key = argv[++i];
            frame->Docking::CMDIDockFrame::ActivateView(key);
            frame->OnViewActivated(key);
        } else if (i + 1 < argc && verb == "desk") {
            frame->SetCurrentDesk(std::atoi(argv[++i]));
        } else {
            return 2;
        }
        QApplication::processEvents();
    }
    frame.reset();
    return 0;
}
