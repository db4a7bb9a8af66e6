/*
 * Passes the process arguments to ZezizeMain and returns its exit code.
 */
#include "gui/zezize_app.h"

int main(int argc, char** argv) {
    return ZezizeMain(argc, argv);
}
