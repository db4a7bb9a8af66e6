// The terminal's start as far as it is built: the application object, the
// built-in Russian table as the resource module, the protocol's message box
// and the interface language (g_nInterfaceLanguage). Answers the program's
// exit code.
#pragma once

struct TerminalNames;
struct CTerminalDocuments;

// The futures terminal Zezize.
int ZezizeMain(int argc, char** argv);
// The terminal `names` names (base/terminal_names.h), with `documents` in
// place of the futures terminal's that differ (null: none differ).
int TerminalMain(int argc, char** argv, const TerminalNames& names,
                 const CTerminalDocuments* documents);
