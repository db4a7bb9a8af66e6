/*
 * Hands the command line to VordaneMain and returns its result as the exit code.
 */
#include "vordane/launcher_app.h"

int main(int argc, char** argv) {
    return VordaneMain(argc, argv);
}
