/*
 * Starts a terminal in a fixed order. The names are selected first, and a crash-report launch
 * branches off before any application object exists. Otherwise the crash handler goes in before
 * CTradeApp is built, so it already covers that step. The protocol box is then installed, the
 * application runs, and the box loses its UI while the application object is still alive.
 */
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
#include "base/terminal_names.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "gui/unh_error_dialog.h"
#include "plat/process.h"
#include "zezize_ru.h"

int ZezizeMain(int argc, char** argv) {
    return TerminalMain(argc, argv, kZezizeNames, nullptr);
}

int TerminalMain(int argc, char** argv, const TerminalNames& names,
                 const CTerminalDocuments* documents) {
    SelectTerminal(names);
    // The program started again by its crash handler shows the report.
    if (argc > 1 && std::string(argv[1]) == "--crash-report") {
        // This branch returns early, so it sets the table itself; the call further down is not
        // reached.
        SetResourceModule(&ZezizeRussianTable);
        return RunCrashReporter(argc, argv);
    }
    std::error_code ec;
    InstallTerminalCrashHandler(names.crash_file, plat::ExecutablePath(),
                                {"--crash-report", SupportAddressFromIni(g_strIniFile)}, ec);
    SetResourceModule(&ZezizeRussianTable);
    // The language pack's formats are checked against the built-in ones.
    SetBuiltinResourceModule(&ZezizeRussianTable);
    std::unique_ptr<CTradeApp> app;
    try {
        app = std::make_unique<CTradeApp>(argc, argv, documents);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the restart guard cannot be made: %s\n", names.program,
                     e.what());
        return 1;
    }
    QApplication::setApplicationName(names.program);
    InstallProtocolBox();
    int code;
    // A failed InitInstance still goes through ExitInstance, and the exit code is 1.
    if (!app->InitInstance()) {
        app->ExitInstance();
        code = 1;
    } else {
        code = app->Run();
    }
    SetProtocolBoxUi(nullptr);
    return code;
}
