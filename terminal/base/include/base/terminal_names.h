// TerminalNames: everything that tells the futures terminal (Zezize) from
// the options terminal (Vireza), which are one code base. The program's
// main chooses its record with SelectTerminal before the application object
// is made; the rest of the program reads Terminal(). The record gathers the
// variant points the code already has (the stream kind, the settings and
// language-pack names) and the names of the program's own files, kernel
// objects, launcher switches, string ids and which reference-data parts it
// reads.
//
// kZezizeNames is here; the options terminal's record is in options/base.
// Select before any other thread starts; read anywhere afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "ext/streams/record_stream.h"

struct TerminalNames {
    // The streams and settings of the terminal kind (ext::terminal_kind).
    ext::terminal_kind kind = ext::terminal_kind::futures;
    // The program, ini section and stem of its files ("<program>.ini",
    // ".ap", ".wnd"), the client information and the crash report.
    const char* program = nullptr;
    const char* protocol_file = nullptr;      // "./log/<program>.log"
    const char* old_protocol_file = nullptr;  // "./log/old.<program>.log"
    const char* crash_file = nullptr;         // "log/<program>.crash"
    const char* repl_settings = nullptr;      // the messaging settings file
    const char* lang_identity = nullptr;      // the language packs' kind
    // The prefix of the windows' class (object) names.
    const char* class_prefix = nullptr;
    // The restart guard (lock file) and restart event (FIFO) in the user's
    // runtime folder.
    const char* restart_guard = nullptr;
    const char* restart_event = nullptr;
    // The launcher's switch when the program was not started by it, and
    // when it restarts itself through it.
    const char* launcher_switch = nullptr;
    const char* restart_switch = nullptr;
    // The version the exchange is told ("<program> <version>R") and the
    // one the loading window shows.
    const char* version = nullptr;
    const char* version_text = nullptr;
    // An empty VQNExitEvent counts as a missing one (the launcher is
    // started) rather than as "started without an exit event".
    bool empty_exit_event_starts_launcher = true;
    // The reference-data parts the terminal reads: the extended
    // information stream, the indices document, the base-bond table.
    bool extended_info = true;
    bool indices = true;
    bool base_bonds = true;
    // The string ids of the start-up's messages.
    struct Strings {
        int32_t title = 0;          // the application title
        int32_t no_router = 0;      // the router cannot be reached
        int32_t code_format = 0;    // a trading code not of 7 characters (%s)
        int32_t no_memory = 0;      // start-up out of memory
        int32_t start_error = 0;    // any other start-up exception
        int32_t start_failed = 0;   // InitInstance's exception (which files to remove)
        int32_t version_label = 0;  // the loading window's "Версия "
    } strings;
};

extern const TerminalNames kZezizeNames;

// A window class (object) name of the chosen terminal: "MAINFRAME_WND"
// gives "FUTURE_MAINFRAME_WND" or "OPTION_MAINFRAME_WND".
std::string TerminalWindowClass(const char* name);

// The chosen record (kZezizeNames until one is selected).
const TerminalNames& Terminal();
// Chooses the record and sets what follows from it at once: the protocol
// files' names and the language packs' identity.
void SelectTerminal(const TerminalNames& names);
