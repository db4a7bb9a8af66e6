// The options terminal Vireza's start: the futures terminal's start
// (gui/zezize_app.h) with the options names record and the options
// documents. Answers the program's exit code.
#pragma once

struct CTerminalDocuments;

int VirezaMain(int argc, char** argv);
// The options terminal's documents where they differ from the futures
// terminal's: the traded contracts (COptCommonDoc) and the orders log
// (COptOrdersLogDoc), the market maker's options view, and no indices
// document. Made once; lives to the process's end.
const CTerminalDocuments& VirezaDocuments();
