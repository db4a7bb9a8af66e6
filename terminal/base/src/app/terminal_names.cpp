/*
 * Holds the set of names, paths and switches that tells one terminal program from another, and the
 * choice of the set in force. SelectTerminal records the choice and hands the protocol paths and
 * the language identity on to their users; until then Terminal answers the Zezize set.
 */
#include "base/terminal_names.h"

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/system_report.h"
#include "ext/environment.h"

const TerminalNames kZezizeNames = [] {
    TerminalNames n;
    n.kind = ext::terminal_kind::futures;
    n.program = "Zezize";
    n.protocol_file = "./log/Zezize.log";
    n.old_protocol_file = "./log/old.Zezize.log";
    n.crash_file = "log/Zezize.crash";
    n.repl_settings = CZvEnvironment::kZezizeSettings;
    n.lang_identity = kZezizeLangIdentity;
    n.class_prefix = "FUTURE_";
    n.restart_guard = "zezize-restart.lock";
    n.restart_event = "zezize-restart";
    n.launcher_switch = "-f";
    n.restart_switch = "-fr";
    n.version = kProgramVersionFull;
    n.version_text = kProgramVersionFull;
    n.empty_exit_event_starts_launcher = true;
    n.extended_info = n.indices = n.base_bonds = true;
    n.strings = {57344, 1309, 1289, 1296, 1297, 2020, 1115};
    return n;
}();

namespace {
const TerminalNames* g_terminal = nullptr;
}  // namespace

const TerminalNames& Terminal() {
    return g_terminal ? *g_terminal : kZezizeNames;
}

std::string TerminalWindowClass(const char* name) {
    // With the Zezize set, "Main" becomes "FUTURE_Main".
    return std::string(Terminal().class_prefix) + name;
}

// Keeps the address and no copy, so `names` must live as long as Terminal is called.
void SelectTerminal(const TerminalNames& names) {
    g_terminal = &names;
    g_strProtocolFile = names.protocol_file;
    g_strOldProtocolFile = names.old_protocol_file;
    CLanguageModules::Instance().SetIdentity(names.lang_identity);
}
