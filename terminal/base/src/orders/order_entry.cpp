/*
 * Maps the displayed text of an order kind to its numeric type, and a reply code to a message put
 * together from string resources. Code 0 means success throughout and yields no text and no box.
 */
#include "base/order_entry.h"

#include "base/protocol.h"
#include "base/res_string.h"

namespace {

// The order kinds and their types.
struct Kind {
    uint32_t string;
    int32_t type;
};
// Types 1 and 2 each have two strings, so the type alone does not tell which text was picked.
constexpr Kind kKinds[] = {{1520, 1}, {1521, 2}, {1550, 3}, {1548, 1}, {1549, 2}};

// The reply codes with a text of their own.
struct Reason {
    int32_t code;
    uint32_t string;
};
constexpr Reason kReasons[] = {
    {1, 1964},  {2, 1965},   {3, 1966},   {4, 1967},  {5, 1968},  {6, 1969},  {7, 1970},
    {8, 1971},  {10, 1978},  {11, 1979},  {12, 1980}, {13, 1981}, {14, 1982}, {15, 1983},
    {16, 1984}, {17, 1985},  {18, 1986},  {19, 1987}, {20, 1988}, {21, 1989}, {22, 1990},
    {23, 1991}, {24, 1992},  {25, 1993},  {26, 1994}, {27, 1995}, {28, 1996}, {29, 1997},
    {30, 1998}, {31, 1999},  {32, 2000},  {34, 1977}, {35, 2001}, {40, 2002}, {51, 2003},
    {52, 2004}, {680, 2005}, {681, 2006},
};
constexpr uint32_t kNotAdded = 1960;
constexpr uint32_t kOtherCode = 2007;

}  // namespace

int32_t OrderTypeOfKind(const std::string& kind_text) {
    for (const Kind& k : kKinds)
        if (kind_text == LoadResString(k.string)) return k.type;
    // A text that matches no kind counts as type 1.
    return 1;
}

std::string AddOrderErrorText(int32_t code) {
    if (code == 0) return {};
    std::string text = LoadResString(kNotAdded);
    // Code 3 gives string 1960 followed by 1966; code 9 has no row, so it gives 1960, 2007 and
    // then "9".
    for (const Reason& r : kReasons)
        if (r.code == code) return text + LoadResString(r.string);
    return text + LoadResString(kOtherCode) + std::to_string(code);
}

void ShowAddOrderError(int32_t code) {
    if (code == 0) return;
    const std::string text = AddOrderErrorText(code);
    ProtocolMessageBox(1, text.c_str(), MB_OK);
}
