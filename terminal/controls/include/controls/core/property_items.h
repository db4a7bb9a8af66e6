// The items of one property list in the order of adding, categories and
// items mixed, with ids unique over both; the list owns them. What an owner
// fills and reads a list with: every Add answers false when the id (or a
// choice's key) exists and adds nothing; getters for an id no item has
// answer the defaults (text empty, number 0, key -1, colour 0xFFFFFF, no
// font); setters for it change nothing. Qt-free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/property_item.h"

namespace QorControls {

class CQorPropertyItems {
  public:
    bool AddCategory(int32_t id, std::string name, std::string description);
    bool AddTextItem(int32_t category_id, int32_t id, std::string name, std::string text,
                     std::string description);
    bool AddNumberItem(int32_t category_id, int32_t id, std::string name, int32_t value,
                       std::string description);
    bool AddComboItem(int32_t category_id, int32_t id, std::string name, std::string description);
    // False when no choice item has the id or the key exists; with `select`
    // the new entry's key becomes the selected key.
    bool AddComboEntry(int32_t id, int32_t key, std::string text, bool select);
    bool AddBoolItem(int32_t category_id, int32_t id, std::string name, int32_t key,
                     std::string description);
    bool AddButtonItem(int32_t category_id, int32_t id, std::string name, std::string text,
                       std::string description);
    bool AddColorItem(int32_t category_id, int32_t id, std::string name, std::string description);
    bool AddFontItem(int32_t category_id, int32_t id, std::string name, const LogFont& font,
                     std::string description);

    bool EnableItem(int32_t id, bool enabled);

    // The stored value as text.
    std::string GetText(int32_t id) const;
    // A number item's integer; 0 for any other item.
    int32_t GetNumber(int32_t id) const;
    int32_t GetComboKey(int32_t id) const;
    int32_t GetBool(int32_t id) const { return GetComboKey(id); }
    COLORREF GetColor(int32_t id) const;
    // False (and `font` untouched) when no font item has the id.
    bool GetFont(int32_t id, LogFont& font) const;

    // The item's own SetText.
    void SetText(int32_t id, std::string_view text);
    // A number item takes the integer, a text item its decimal text.
    void SetNumber(int32_t id, int32_t value);
    void SetMinValue(int32_t id, int32_t value);
    void SetMaxValue(int32_t id, int32_t value);
    // Stores the key whether or not an entry has it.
    void SetComboKey(int32_t id, int32_t key);
    // Selects the key only when the choice item has an entry with it.
    void SetBool(int32_t id, int32_t key);
    void SetColor(int32_t id, COLORREF color);
    void SetFont(int32_t id, const LogFont& font);

    // Checks a text for the item: true for an unknown id or an item without
    // the integer flag; an integer item takes an optionally signed run of
    // digits between blanks (empty and a lone "-" pass) whose value is within
    // its bounds. On refusal `message` (when given) gets the reason.
    bool Validate(int32_t id, std::string_view text, std::string* message) const;

    // The item with the id, or null.
    CQorPropertyItem* Find(int32_t id) const;
    // The items in adding order.
    const std::vector<std::unique_ptr<CQorPropertyItem>>& Items() const { return items_; }

  private:
    bool Add(std::unique_ptr<CQorPropertyItem> item);
    template <typename T>
    T* FindAs(int32_t id) const {
        return dynamic_cast<T*>(Find(id));
    }

    std::vector<std::unique_ptr<CQorPropertyItem>> items_;
};

}  // namespace QorControls
