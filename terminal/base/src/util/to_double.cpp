#include "base/to_double.h"

double ToDouble(const ZvBCDII& value) {
    // The call answers the value's kind (its sign, zero, NaN); only a type
    // word it cannot read leaves the result untouched.
    double result = 0.0;
    ZvBCDII2Double(&result, &value);
    return result;
}
