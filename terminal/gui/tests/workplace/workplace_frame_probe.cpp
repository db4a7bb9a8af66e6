// The second process of the frame tests: opens the workplace file named by
// its first argument, makes on the stand-in main window a CTestDealChildWnd
// and a CTestInstrumentWnd for the instrument of its second argument, both
// with no rectangle of their own, and prints for each its key, its state
// and its restored rectangle (x, y, width, height). Offscreen; exit 1 when
// the file cannot be read or a frame cannot be made.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/workplace_app.h"
#include "stand_in_main.h"

namespace {

bool Report(CWorkplaceFrame& frame) {
    const WindowPlacement placement = frame.GetWindowPlacement();
    const char* state = placement.showCmd == SW_SHOWMINIMIZED   ? "minimized"
                        : placement.showCmd == SW_SHOWMAXIMIZED ? "maximized"
                        : placement.showCmd == SW_HIDE          ? "hidden"
                                                                : "normal";
    const WinRect& r = placement.rcNormalPosition;
    std::printf("%s %s %d %d %d %d\n", frame.GetFrameKey().c_str(), state, r.left, r.top, r.Width(),
                r.Height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    CWorkplaceApp app;
    if (!app.InitInstance() || !app.OpenWorkplace(argv[1])) return 1;
    CStandInMainFrame main;
    main.show();

    std::string isin = argv[2];
    auto* deals = new CTestDealChildWnd;
    auto* instrument = new CTestInstrumentWnd;
    CCreateContext deals_context{new QWidget, nullptr};
    CCreateContext instrument_context{new QWidget, &isin};
    if (!deals->Create(main.area, "Deals", WS_VISIBLE, kDefaultRect, &deals_context) ||
        !instrument->Create(main.area, "Instrument", WS_VISIBLE, kDefaultRect, &instrument_context))
        return 1;
    QCoreApplication::sendPostedEvents();
    Report(*deals);
    Report(*instrument);
    app.ExitInstance();
    return 0;
}
