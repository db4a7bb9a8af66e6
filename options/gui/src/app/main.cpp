/*
 * Hands the arguments to VirezaMain and returns its exit code.
 */
#include "vireza/vireza_app.h"

int main(int argc, char** argv) {
    return VirezaMain(argc, argv);
}
