// Colours of the in-house controls: COLORREF values (0x00BBGGRR, as Windows
// keeps them) and the colour arithmetic of the flat look. Every function
// works per red, green and blue channel with MulDiv's rounding (a 64-bit
// product, halves away from zero). Qt-free; any thread.
#pragma once

#include <cstdint>

namespace QorControls {

using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// a * b / c computed on the 64-bit product and rounded half away from zero;
// -1 when c is 0 or the result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// 7/10 of a plus 3/10 of b, at most 255.
COLORREF QorBlendColor(COLORREF a, COLORREF b);
// c + (255 - c) * amount / 255.
COLORREF LightenColor(int amount, COLORREF c);
// c * 135 / 255.
COLORREF ShadowColor(COLORREF c);
// Red and green * 7/10, blue (blue + 55) * 7/10.
COLORREF DarkenDockColor(COLORREF c);
// The face of a hot flat button: each channel raised by 30, a channel above
// 224 becoming 255.
COLORREF HotFaceColor(COLORREF face);
// The text of a hot hyperlink: each channel raised by 25, a channel of 230 or
// more becoming 255.
COLORREF HotLinkColor(COLORREF link);

}  // namespace QorControls
