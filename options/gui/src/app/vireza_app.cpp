/*
 * Starts the shared terminal main with this terminal's names and documents.
 */
#include "vireza/vireza_app.h"

#include "gui/zezize_app.h"
#include "vireza/vireza_names.h"

int VirezaMain(int argc, char** argv) {
    return TerminalMain(argc, argv, kVirezaNames, &VirezaDocuments());
}
