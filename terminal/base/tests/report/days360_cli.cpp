// Reads "start end" pairs of times, one a line, and writes the 30/360 day
// counts of each under the US and the European rules: the other side of
// days360_check.py.
#include <cstdio>

#include "base/format_helpers.h"

int main() {
    long long a = 0, b = 0;
    while (std::scanf("%lld %lld", &a, &b) == 2)
        std::printf("%d %d\n", Days360(a, b, false), Days360(a, b, true));
    return 0;
}
