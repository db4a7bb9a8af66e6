/*
 * Ends a program: unbinds its externals, then frees the texts left on its stack.
 */
#include "program.h"

#include "variant.h"

ZvVMProgram::~ZvVMProgram() {
    NS_ZvVM::UnbindExternals(this);
    for (ZvVMVariant& v : stack) NS_ZvVM::Free(v);
}
