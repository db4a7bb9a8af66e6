#include "gui/zezize_app.h"

#include <QApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "base/app_globals.h"
#include "base/crash_report.h"
#include "base/language_modules.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "gui/unh_error_dialog.h"
#include "plat/process.h"
#include "zezize_ru.h"

int ZezizeMain(int argc, char** argv) {
    // The program started again by its crash handler shows the report.
    if (argc > 1 && std::string(argv[1]) == "--crash-report") {
        SetResourceModule(&ZezizeRussianTable);
        return RunCrashReporter(argc, argv);
    }
    std::error_code ec;
    InstallTerminalCrashHandler("log/Zezize.crash", plat::ExecutablePath(),
                                {"--crash-report", SupportAddressFromIni(g_strIniFile)}, ec);
    SetResourceModule(&ZezizeRussianTable);
    // The language pack's formats are checked against the built-in ones.
    SetBuiltinResourceModule(&ZezizeRussianTable);
    std::unique_ptr<CTradeApp> app;
    try {
        app = std::make_unique<CTradeApp>(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Zezize: the restart guard cannot be made: %s\n", e.what());
        return 1;
    }
    QApplication::setApplicationName("Zezize");
    InstallProtocolBox();
    int code;
    if (!app->InitInstance()) {
        app->ExitInstance();
        code = 1;
    } else {
        code = app->Run();
    }
    SetProtocolBoxUi(nullptr);
    return code;
}
