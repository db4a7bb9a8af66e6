#include "print/print_decimal.h"

namespace NS_ZvSys {

// The decimal family is not part of the library yet: both conversions print
// nothing, as for a value its formatter refuses.
size_t FormatDecimalDigits(char*, size_t, const unsigned char*, int, bool, int) {
    return 0;
}

size_t FormatDecimalValue(char*, size_t, const void*, bool, int) {
    return 0;
}

}  // namespace NS_ZvSys
