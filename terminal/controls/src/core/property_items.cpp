/*
 * Holds the items of a property list in the order they were added and gives access to them by id.
 * Categories and all kinds of items share one id space, which Add keeps free of duplicates. Typed
 * getters and setters look the item up as the kind they need; if that finds nothing, setters do
 * nothing and getters return a fixed default. Setters store values without checking the bounds, so
 * a caller that wants them respected has to call Validate first.
 */
#include "controls/core/property_items.h"

#include <cstdio>

namespace QorControls {

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a view into the caller's text, valid only as long as that text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsCSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsCSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The empty text and a lone "-" pass, and TextToLong32 reads both as 0. A leading "+" does not
// pass.
bool IsIntegerText(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') continue;
        if (i == 0 && s[i] == '-') continue;
        return false;
    }
    return true;
}

}  // namespace

// The item must not be null, as its id is read at once. Ownership moves in either way: a refused
// item is destroyed on return.
bool CQorPropertyItems::Add(std::unique_ptr<CQorPropertyItem> item) {
    if (Find(item->id)) return false;
    items_.push_back(std::move(item));
    return true;
}

bool CQorPropertyItems::AddCategory(int32_t id, std::string name, std::string description) {
    return Add(std::make_unique<CQorPropertyCategory>(id, std::move(name), std::move(description)));
}

// The Add methods take the category id first, the item constructors the item id. Both are int32_t,
// so the compiler would not notice a swap. Whether the category exists is not checked.
bool CQorPropertyItems::AddTextItem(int32_t category_id, int32_t id, std::string name,
                                    std::string text, std::string description) {
    return Add(std::make_unique<CQorPropertyEditItem>(id, category_id, std::move(name),
                                                      std::move(text), std::move(description)));
}

bool CQorPropertyItems::AddNumberItem(int32_t category_id, int32_t id, std::string name,
                                      int32_t value, std::string description) {
    // The type of value picks the constructor: an int32_t makes a number item, a string a text
    // item.
    return Add(std::make_unique<CQorPropertyEditItem>(id, category_id, std::move(name), value,
                                                      std::move(description)));
}

bool CQorPropertyItems::AddComboItem(int32_t category_id, int32_t id, std::string name,
                                     std::string description) {
    // The entries follow through AddComboEntry, which needs the item to be in the list already.
    return Add(std::make_unique<CQorPropertyComboItem>(id, category_id, std::move(name),
                                                       std::move(description)));
}

// False covers both a failed lookup of the combo and a key it already has.
bool CQorPropertyItems::AddComboEntry(int32_t id, int32_t key, std::string text, bool select) {
    auto* combo = FindAs<CQorPropertyComboItem>(id);
    return combo && combo->AddEntry(key, std::move(text), select);
}

bool CQorPropertyItems::AddBoolItem(int32_t category_id, int32_t id, std::string name, int32_t key,
                                    std::string description) {
    return Add(std::make_unique<CQorPropertyBoolItem>(id, category_id, std::move(name), key,
                                                      std::move(description)));
}

bool CQorPropertyItems::AddButtonItem(int32_t category_id, int32_t id, std::string name,
                                      std::string text, std::string description) {
    return Add(std::make_unique<CQorPropertyButtonItem>(id, category_id, std::move(name),
                                                        std::move(text), std::move(description)));
}

bool CQorPropertyItems::AddColorItem(int32_t category_id, int32_t id, std::string name,
                                     std::string description) {
    return Add(std::make_unique<CQorPropertyColorItem>(id, category_id, std::move(name),
                                                       std::move(description)));
}

bool CQorPropertyItems::AddFontItem(int32_t category_id, int32_t id, std::string name,
                                    const LogFont& font, std::string description) {
    return Add(std::make_unique<CQorPropertyFontItem>(id, category_id, std::move(name), font,
                                                      std::move(description)));
}

bool CQorPropertyItems::EnableItem(int32_t id, bool enabled) {
    CQorPropertyItem* item = Find(id);
    if (!item) return false;
    item->enabled = enabled;
    return true;
}

// Each kind formats itself, so a bool item gives its Yes or No word. An unknown id cannot be told
// from an empty text.
std::string CQorPropertyItems::GetText(int32_t id) const {
    const CQorPropertyItem* item = Find(id);
    return item ? item->GetText() : std::string();
}

// A text item gives 0 even if its text is a number, because the text is not parsed.
int32_t CQorPropertyItems::GetNumber(int32_t id) const {
    const auto* edit = FindAs<CQorPropertyEditItem>(id);
    return edit && edit->Is(PIF_INTEGER) ? edit->value : 0;
}

// -1 is also what a bool item holds when its key was neither 1 nor 0.
int32_t CQorPropertyItems::GetComboKey(int32_t id) const {
    const auto* combo = FindAs<CQorPropertyComboItem>(id);
    return combo ? combo->selected_key : -1;
}

COLORREF CQorPropertyItems::GetColor(int32_t id) const {
    const auto* color = FindAs<CQorPropertyColorItem>(id);
    return color ? color->color : 0xFFFFFF;
}

// On false, font is left untouched, so the caller can fill it with a fallback beforehand.
bool CQorPropertyItems::GetFont(int32_t id, LogFont& font) const {
    const auto* item = FindAs<CQorPropertyFontItem>(id);
    if (!item) return false;
    font = item->font;
    return true;
}

void CQorPropertyItems::SetText(int32_t id, std::string_view text) {
    if (CQorPropertyItem* item = Find(id)) item->SetText(text);
}

// A text item receives the number in decimal, so the item keeps its kind.
void CQorPropertyItems::SetNumber(int32_t id, int32_t value) {
    auto* edit = FindAs<CQorPropertyEditItem>(id);
    if (!edit) return;
    if (edit->Is(PIF_INTEGER))
        edit->value = value;
    else
        edit->text = std::to_string(value);
}

// Only stores the bound for Validate; the present value is not adjusted, even if it now lies
// outside. The same holds for SetMaxValue.
void CQorPropertyItems::SetMinValue(int32_t id, int32_t value) {
    if (auto* edit = FindAs<CQorPropertyEditItem>(id)) edit->min_value = value;
}

void CQorPropertyItems::SetMaxValue(int32_t id, int32_t value) {
    if (auto* edit = FindAs<CQorPropertyEditItem>(id)) edit->max_value = value;
}

// The key is not checked against the entries; with an unknown one GetText returns an empty text
// until a matching entry is added.
void CQorPropertyItems::SetComboKey(int32_t id, int32_t key) {
    if (auto* combo = FindAs<CQorPropertyComboItem>(id)) combo->selected_key = key;
}

// Unlike SetComboKey, ignores a key without an entry, so 2 leaves a bool item as it was. The
// lookup asks for the combo type because a bool item is a combo with the keys 1 and 0.
void CQorPropertyItems::SetBool(int32_t id, int32_t key) {
    auto* combo = FindAs<CQorPropertyComboItem>(id);
    if (combo && combo->HasKey(key)) combo->selected_key = key;
}

void CQorPropertyItems::SetColor(int32_t id, COLORREF color) {
    if (auto* item = FindAs<CQorPropertyColorItem>(id)) item->color = color;
}

void CQorPropertyItems::SetFont(int32_t id, const LogFont& font) {
    if (auto* item = FindAs<CQorPropertyFontItem>(id)) item->font = font;
}

// Only judges the text and stores nothing. Integer edit items alone are checked; other kinds and
// unknown ids pass. message may be null and is written only on failure.
bool CQorPropertyItems::Validate(int32_t id, std::string_view text, std::string* message) const {
    const auto* edit = FindAs<CQorPropertyEditItem>(id);
    if (!edit || !edit->Is(PIF_INTEGER)) return true;
    // Has to come before the conversion, which stops at the first bad character and would take
    // "12a" for 12.
    if (!IsIntegerText(Trim(text))) {
        if (message)
            *message = "Неверный тип данных. " + std::string(text) +
                       " - не является корректным значением целого типа.";
        return false;
    }
    // Takes the untrimmed text, as the conversion skips leading blanks and stops at trailing ones.
    // A number too large arrives as the 32-bit limit: 99999999999 is compared as 2147483647.
    const int32_t value = TextToLong32(text);
    if (value < edit->min_value || value > edit->max_value) {
        if (message) {
            char buffer[160];  // the text and two full-width bounds
            std::snprintf(buffer, sizeof buffer, "Выход за пределы допустимого диапазона [%d, %d]",
                          edit->min_value, edit->max_value);
            *message = buffer;
        }
        return false;
    }
    return true;
}

// The list keeps ownership. Since items are held by pointer, the result stays valid when later
// additions make the vector grow.
CQorPropertyItem* CQorPropertyItems::Find(int32_t id) const {
    for (const auto& item : items_)
        if (item->id == id) return item.get();
    return nullptr;
}

}  // namespace QorControls
