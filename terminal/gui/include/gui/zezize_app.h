// The futures terminal's start as far as it is built: the application
// object, the built-in Russian table as the resource module, the protocol's
// message box and the interface language (g_nInterfaceLanguage). Answers
// the program's exit code.
#pragma once

int ZezizeMain(int argc, char** argv);
