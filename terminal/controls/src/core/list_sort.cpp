/*
 * Orders list rows by the texts of one column and keeps track of the sort column and direction.
 * SortedRowOrder moves no row: it sorts indices, and for each pair CompareListTexts parses both
 * texts by the column type or hands them to the given text order. The number parsers never report
 * failure to the comparison; a text without a leading number simply counts as 0.
 */
#include "controls/core/list_sort.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace QorControls {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One "%d" from `pos`: white space, a sign, at least one digit; the value
// stops at the 32-bit limits. False (pos unchanged) without digits.
bool ReadInt(std::string_view text, size_t& pos, int32_t& value) {
    // Works on a copy of pos, so a failed read leaves the caller's position where it was.
    size_t i = pos;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) return false;
    int64_t magnitude = 0;
    // One above INT32_MAX, so that -2147483648 can be reached; the clamp below brings the positive
    // case back to 2147483647. Capping at each digit also keeps long digit runs from overflowing
    // the 64-bit sum.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        magnitude = std::min(kLimit, magnitude * 10 + (text[i] - '0'));
    const int64_t v = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
    pos = i;
    return true;
}

// Compares instead of subtracting, which could overflow for distant integers.
template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Created on first use and kept for the life of the process. Null if newlocale fails, which
// ListTextToReal handles by using plain strtod.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

int ByteTextOrder::Compare(std::string_view a, std::string_view b) const {
    const int c = a.compare(b);  // char_traits<char>::compare is memcmp: unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t ListTextToInt(std::string_view text) {
    size_t pos = 0;
    int32_t value = 0;
    return ReadInt(text, pos, value) ? value : 0;
}

// Reads the leading number and ignores the rest, so "12abc" is 12 and "abc" is 0. The check of the
// first characters keeps out "inf" and "nan", which strtod would accept. The C locale keeps the
// point as decimal separator whatever the user's locale.
double ListTextToReal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // A decimal number only: a digit, or a point and a digit.
    const bool starts =
        j < text.size() &&
        (IsDigit(text[j]) || (text[j] == '.' && j + 1 < text.size() && IsDigit(text[j + 1])));
    if (!starts) return 0;
    // "0x..." is read as its 0, as a decimal reader does.
    if (text[j] == '0' && j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X'))
        return 0;
    const std::string copy(text.substr(i));  // strtod needs the terminating zero
    const locale_t c = CLocale();
    const double v = c ? strtod_l(copy.c_str(), nullptr, c) : std::strtod(copy.c_str(), nullptr);
    // A NaN would compare equal to everything and break the ordering std::stable_sort relies on.
    return std::isnan(v) ? 0 : v;
}

// The separator must follow the digits directly, but blanks may precede a number: "1/ 2/2020" is
// read, "1 /2/2020" is not. Text after the third number is ignored and the parts are not range
// checked. On false, out may be partly written.
bool ListTextToTriple(std::string_view text, char separator, int32_t out[3]) {
    size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (pos >= text.size() || text[pos] != separator) return false;
            ++pos;
        }
        if (!ReadInt(text, pos, out[k])) return false;
    }
    return true;
}

int CompareListTexts(int type, std::string_view a, std::string_view b,
                     const ITextOrder& text_order) {
    switch (type) {
        case LIST_TYPE_INTEGER:
            return Sign(ListTextToInt(a), ListTextToInt(b));
        case LIST_TYPE_REAL:
            return Sign(ListTextToReal(a), ListTextToReal(b));
        case LIST_TYPE_DATE:
        case LIST_TYPE_TIME: {
            const char separator = type == LIST_TYPE_DATE ? '/' : ':';
            int32_t x[3];
            int32_t y[3];
            if (!ListTextToTriple(a, separator, x) || !ListTextToTriple(b, separator, y))
                return text_order.Compare(a, b);
            // Dates are day/month/year and compare from the year down: 31/12/2019 sorts before
            // 01/01/2020 because 2019 < 2020 is decided first.
            static constexpr int kDateOrder[3] = {2, 1, 0};
            static constexpr int kTimeOrder[3] = {0, 1, 2};
            const int* order = type == LIST_TYPE_DATE ? kDateOrder : kTimeOrder;
            for (int k = 0; k < 3; ++k)
                if (const int c = Sign(x[order[k]], y[order[k]])) return c;
            return 0;
        }
        default:
            return text_order.Compare(a, b);
    }
}

std::vector<int> SortedRowOrder(std::span<const std::string> texts, int type, bool ascending,
                                const ITextOrder& text_order) {
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    // Descending flips the test rather than reversing the result, so equal rows keep their
    // original order both ways. Integers "10", "9", "10" give {1, 0, 2} ascending and {0, 2, 1}
    // descending.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const int c = CompareListTexts(type, texts[static_cast<size_t>(x)],
                                       texts[static_cast<size_t>(y)], text_order);
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

// A second click on the same column turns the direction round; a new column keeps the current one.
// False means the state is unchanged.
bool ApplyHeaderClick(ListSortState& state, int clicked, int grid_style) {
    if ((grid_style & LIST_STYLE_NO_SORT) || clicked < 0) return false;
    if (clicked == state.column)
        state.ascending = !state.ascending;
    else
        state.column = clicked;
    return true;
}

}  // namespace QorControls
