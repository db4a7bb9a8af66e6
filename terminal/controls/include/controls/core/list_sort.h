// How a report list orders its rows by one column: the column's type code
// says how two cell texts compare, and a header click moves or flips the
// sort column. Qt-free; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QorControls {

// Type codes of a column (the header keeps one per column).
enum ListColumnType : int {
    LIST_TYPE_TEXT = 1,
    LIST_TYPE_INTEGER = 2,  // strtol, base 10, 32 bits
    LIST_TYPE_REAL = 4,     // atof in the C locale
    LIST_TYPE_DATE = 8,     // "%d/%d/%d": the third number first, then the second, the first
    LIST_TYPE_TIME = 16     // "%d:%d:%d": the first number first
};

// Grid-style bit: a header click does not sort.
constexpr int LIST_STYLE_NO_SORT = 0x8000;

// The order of texts no number rule takes: negative, 0 or positive.
class ITextOrder {
  public:
    virtual ~ITextOrder() = default;
    virtual int Compare(std::string_view a, std::string_view b) const = 0;
};

// Bytes compared as unsigned, a shorter text first.
class ByteTextOrder final : public ITextOrder {
  public:
    int Compare(std::string_view a, std::string_view b) const override;
};

// The integer of a text as a 32-bit strtol reads it: leading white space,
// a sign, decimal digits; beyond 32 bits it stops at the nearest limit; a
// text without digits is 0.
int32_t ListTextToInt(std::string_view text);
// The real number of a text as atof reads it in the C locale: white space,
// a sign, decimal digits with a point and an exponent. Texts not starting
// with a decimal number ("abc", "inf", "nan", "0x10" past its 0) read as 0.
double ListTextToReal(std::string_view text);
// The three numbers of "%d%c%d%c%d" (each %d as scanf reads it, the
// separator exactly; anything may follow the third number); false when the
// text does not hold three.
bool ListTextToTriple(std::string_view text, char separator, int32_t out[3]);

// a against b by the type code; codes 8 and 16 compare by `text_order` when
// either text is not three numbers, every other code than 2, 4, 8 and 16
// always does.
int CompareListTexts(int type, std::string_view a, std::string_view b,
                     const ITextOrder& text_order);

// The rows of one column sorted: entry i is the old index of the row that
// goes to place i. Stable: equal texts keep their order in both directions.
std::vector<int> SortedRowOrder(std::span<const std::string> texts, int type, bool ascending,
                                const ITextOrder& text_order);

// The sort column (-1: none) and direction of a list.
struct ListSortState {
    int column = -1;
    bool ascending = true;
};

// A click on the header of `clicked`: false, nothing changed, with the grid
// style's no-sort bit or for column -1. Otherwise the same column flips the
// direction, another becomes the sort column with the direction kept; true
// (the list sorts then).
bool ApplyHeaderClick(ListSortState& state, int clicked, int grid_style);

}  // namespace QorControls
