/*
 * Gives the property items their text form and the conversion back from text, along with the
 * screen DPI source and the Yes/No words they share. Those words live in a global that bool items
 * copy when constructed, so LoadYesNoStrings has to run before such items are made. The DPI is
 * asked for anew at each font formatting.
 */
#include "controls/core/property_item.h"

#include <cstdio>

#include "base/app_globals.h"
#include "base/res_string.h"

namespace QorControls {

namespace {

int DefaultDpi() {
    return 96;
}
int (*g_dpi_source)() = &DefaultDpi;

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Skips leading blanks, stops at the first character that is not a digit, and returns 0 if there
// was none. Values out of range stop at the 32-bit limits.
int32_t TextToLong32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number, which reaches INT32_MIN.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        // Leaving here also keeps a long run of digits from overflowing the 64-bit value.
        if (value < INT32_MIN) return negative ? INT32_MIN : INT32_MAX;
    }
    if (negative) return static_cast<int32_t>(value);
    // Positive 2147483648 passes the loop's check, since its negative still fits, and is cut to
    // INT32_MAX here.
    return value < -int64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(-value);
}

int PropertyScreenDpi() {
    return g_dpi_source();
}

void SetPropertyDpiSource(int (*source)()) {
    // Null brings back the default of 96.
    g_dpi_source = source ? source : &DefaultDpi;
}

void LoadYesNoStrings(uint32_t yes_id, uint32_t no_id) {
    std::string yes = LoadResString(yes_id);
    std::string no = LoadResString(no_id);
    g_strPropertyYesNo[0] = yes.empty() ? "Да" : std::move(yes);
    g_strPropertyYesNo[1] = no.empty() ? "Нет" : std::move(no);
}

const std::string& PropertyYesText() {
    return g_strPropertyYesNo[0];
}

const std::string& PropertyNoText() {
    return g_strPropertyYesNo[1];
}

CQorPropertyEditItem::CQorPropertyEditItem(int32_t id, int32_t category_id, std::string name,
                                           std::string text, std::string description)
    : CQorPropertyItem(PIK_TEXT, id, category_id, std::move(name), std::move(description)),
      text(std::move(text)) {}

CQorPropertyEditItem::CQorPropertyEditItem(int32_t id, int32_t category_id, std::string name,
                                           int32_t value, std::string description)
    : CQorPropertyItem(PIK_NUMBER, id, category_id, std::move(name), std::move(description)),
      value(value) {}

// PIF_INTEGER decides whether value or text holds the content; SetText makes the same choice, so
// the two must stay in step.
std::string CQorPropertyEditItem::GetText() const {
    return Is(PIF_INTEGER) ? std::to_string(value) : text;
}

void CQorPropertyEditItem::SetText(std::string_view t) {
    if (Is(PIF_INTEGER))
        value = TextToLong32(t);
    else
        text = t;
}

// A selected key without an entry, such as -1, gives an empty text.
std::string CQorPropertyComboItem::GetText() const {
    for (const auto& [key, entry] : entries)
        if (key == selected_key) return entry;
    return {};
}

bool CQorPropertyComboItem::HasKey(int32_t key) const {
    for (const auto& entry : entries)
        if (entry.first == key) return true;
    return false;
}

// A key that is already present changes nothing, not even the selection when select is set.
bool CQorPropertyComboItem::AddEntry(int32_t key, std::string text, bool select) {
    if (HasKey(key)) return false;
    entries.emplace_back(key, std::move(text));
    if (select) selected_key = key;
    return true;
}

CQorPropertyBoolItem::CQorPropertyBoolItem(int32_t id, int32_t category_id, std::string name,
                                           int32_t key, std::string description)
    : CQorPropertyComboItem(id, category_id, std::move(name), std::move(description)) {
    entries.emplace_back(1, PropertyYesText());
    entries.emplace_back(0, PropertyNoText());
    // Any key but 1 and 0 becomes -1, which matches no entry, so the item shows neither word.
    selected_key = key == 1 || key == 0 ? key : -1;
}

std::string CQorPropertyColorItem::FormatValue() const {
    // Exactly "#RRGGBB" and the terminating zero. COLORREF keeps red in its low byte, so 0x0000FF
    // is written as "#FF0000".
    char text[8];
    std::snprintf(text, sizeof text, "#%.2X%.2X%.2X", GetRValue(color), GetGValue(color),
                  GetBValue(color));
    return text;
}

std::string CQorPropertyFontItem::FormatValue() const {
    // A negative lfHeight is the character height in pixels: -12 at 96 DPI gives 12 * 72 / 96 = 9
    // points.
    const int32_t points = -MulDiv(font.lfHeight, 72, PropertyScreenDpi());
    return std::string(font.FaceName()) + ", " + std::to_string(points);
}

}  // namespace QorControls
