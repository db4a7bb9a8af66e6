/*
 * Integer colour arithmetic on COLORREF values, built on a multiply-and-divide that rounds and
 * works in 64 bits. Apart from the dock colour, the helpers hand a small function to one template,
 * which runs it on red, green and blue separately and packs the results; one-colour helpers pass
 * their colour twice.
 */
#include "controls/core/color.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace QorControls {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    // |product| fits in 63 bits: the largest is (-2^31)^2 = 2^62.
    const uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
    const uint64_t divisor = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(c)));
    // Half the divisor rounds to nearest, halves away from zero: 5 * 7 / 10 gives (35 + 5) / 10 =
    // 4, and -5 gives -4.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    const int64_t result =
        negative ? -static_cast<int64_t>(quotient) : static_cast<int64_t>(quotient);
    if (result > std::numeric_limits<int32_t>::max() ||
        result < std::numeric_limits<int32_t>::min())
        return -1;
    return static_cast<int32_t>(result);
}

namespace {

template <typename Channel>
COLORREF PerChannel(COLORREF a, COLORREF b, Channel channel) {
    return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
               channel(GetBValue(a), GetBValue(b)));
}

}  // namespace

// Seven parts `a` to three parts `b`. The shares are rounded separately, so two 255s give 179 + 77
// = 256, hence the cap.
COLORREF QorBlendColor(COLORREF a, COLORREF b) {
    return PerChannel(
        a, b, [](int x, int y) { return std::min(255, MulDiv(x, 7, 10) + MulDiv(y, 3, 10)); });
}

COLORREF LightenColor(int amount, COLORREF c) {
    return PerChannel(c, c, [amount](int x, int) { return x + MulDiv(255 - x, amount, 255); });
}

COLORREF ShadowColor(COLORREF c) {
    return PerChannel(c, c, [](int x, int) { return MulDiv(x, 135, 255); });
}

COLORREF DarkenDockColor(COLORREF c) {
    return RGB(MulDiv(GetRValue(c), 7, 10), MulDiv(GetGValue(c), 7, 10),
               MulDiv(GetBValue(c) + 55, 7, 10));
}

COLORREF HotFaceColor(COLORREF face) {
    return PerChannel(face, face, [](int x, int) { return x > 224 ? 255 : x + 30; });
}

COLORREF HotLinkColor(COLORREF link) {
    return PerChannel(link, link, [](int x, int) { return x >= 230 ? 255 : x + 25; });
}

}  // namespace QorControls
