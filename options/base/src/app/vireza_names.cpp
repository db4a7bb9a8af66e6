#include "vireza/vireza_names.h"

#include "base/language_modules.h"
#include "ext/environment.h"

const TerminalNames kVirezaNames = [] {
    TerminalNames n;
    n.kind = ext::terminal_kind::options;
    n.program = "Vireza";
    n.protocol_file = "./log/Vireza.log";
    n.old_protocol_file = "./log/old.Vireza.log";
    n.crash_file = "log/Vireza.crash";
    n.repl_settings = CZvEnvironment::kVirezaSettings;
    n.lang_identity = kVirezaLangIdentity;
    // The positions window keeps its futures class name.
    n.class_prefix = "OPTION_";
    n.restart_guard = "vireza-restart.lock";
    n.restart_event = "vireza-restart";
    n.launcher_switch = "-o";
    n.restart_switch = "-or";
    n.version = "4.00.0857.0";
    n.version_text = "4.00.0857";
    // Started by hand with an empty VQNExitEvent, it runs on its own.
    n.empty_exit_event_starts_launcher = false;
    n.extended_info = n.indices = n.base_bonds = false;
    // The title, router, trading-code, memory and start-up messages, the
    // files to remove after a failed start, the loading window's label.
    n.strings = {62004, 62000, 62001, 62002, 62003, 3270, 2285};
    return n;
}();
