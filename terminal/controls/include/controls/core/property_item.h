// The rows of a property list: typed settings under categories. Each item
// keeps its kind flags, name, description, id, category id and enabled flag,
// and its value: a text, an integer with bounds, a choice among keyed
// entries, a colour or a font. GetText shows the value as text and SetText
// reads one back, each kind in its own way. Texts are UTF-8. Qt-free; GUI
// thread (the yes and no texts and the screen's resolution are process-wide).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/log_font.h"

namespace QorControls {

// Kind flags of an item.
enum : uint32_t {
    PIF_PLAIN = 0x01,  // set on the text, choice, button and category kinds
    PIF_INTEGER = 0x02,
    PIF_EDIT = 0x10,
    PIF_COMBO = 0x20,
    PIF_BUTTON = 0x80,
    PIF_COLOR = 0x100,
    PIF_FONT = 0x200,
    PIF_CATEGORY = 0x800
};
// The kinds in use.
enum : uint32_t {
    PIK_TEXT = PIF_PLAIN | PIF_EDIT,         // 17
    PIK_NUMBER = PIF_INTEGER | PIF_EDIT,     // 18
    PIK_COMBO = PIF_PLAIN | PIF_COMBO,       // 33, also yes/no
    PIK_BUTTON = PIF_PLAIN | PIF_BUTTON,     // 129
    PIK_COLOR = PIF_COLOR,                   // 256
    PIK_FONT = PIF_FONT,                     // 512
    PIK_CATEGORY = PIF_PLAIN | PIF_CATEGORY  // 2049
};

// The messages of a property list, its editors and its container (sent as
// message events, controls/message_event.h).
enum : uint32_t {
    PLM_SELCHANGE = 1124,             // list -> container: wParam the selected item or 0
    PLM_EDIT_CLICKOUT = 1125,         // text edit -> list: answers 1 when refused
    PLM_COMBO_EDIT_KILLFOCUS = 1126,  // edit part -> combo
    PLM_COMBO_EDIT_SETFOCUS = 1127,   // edit part -> combo
    PLM_DROP_KILLFOCUS = 1128,        // drop list -> combo
    PLM_DROP_CHOSEN = 1129,           // drop list -> combo
    PLM_COMBO_KILLFOCUS = 1130,       // combo -> list: commit
    PLM_COMBO_CHANGED = 1131,         // combo -> list: commit
    PLM_EDITOR_VALUE = 1132,          // pickers, button editor -> list: answers 1 when refused
    PLM_VALUE_CHANGED = 1133,         // list -> container: category id, item id
    PLM_FOCUS_LEFT = 1134,            // list -> container -> its parent: the sender
    PLM_FOCUS_GOT = 1135,             // list -> container -> its parent: the sender
    PLM_CAN_COMMIT = 1136,            // list -> container: item id; answers 1 when refused
    PLM_BUTTON_PRESSED = 1137,        // button editor -> list
    PLM_ITEM_BUTTON = 1138            // list -> container: item id
};

// The C conversion of a decimal text to a 32-bit long (strtol, base 10):
// leading white space, a sign, the digits up to the first other character;
// 0 when there are none; saturated at the 32-bit limits.
int32_t TextToLong32(std::string_view text);

// The screen's logical resolution that font items turn heights into points
// with: 96 unless a source is set (the widgets set the screen's).
int PropertyScreenDpi();
void SetPropertyDpiSource(int (*source)());

// The yes and no texts of yes/no items (g_strPropertyYesNo): strings
// `yes_id` and `no_id` of the resource module (2560 and 2561; the options
// terminal's 3460 and 3461), the built-in "Да" and "Нет" for a missing one.
// Items made before keep their texts.
void LoadYesNoStrings(uint32_t yes_id = 2560, uint32_t no_id = 2561);
const std::string& PropertyYesText();
const std::string& PropertyNoText();

class CQorPropertyItem {
  public:
    CQorPropertyItem(uint32_t kind, int32_t id, int32_t category_id, std::string name,
                     std::string description)
        : kind(kind),
          name(std::move(name)),
          description(std::move(description)),
          id(id),
          category_id(category_id) {}
    virtual ~CQorPropertyItem() = default;
    CQorPropertyItem(const CQorPropertyItem&) = delete;
    CQorPropertyItem& operator=(const CQorPropertyItem&) = delete;

    // The value as text; a category's is its base text.
    virtual std::string GetText() const { return base_text; }
    // Reads the value from a text; a category stores it in the base text.
    virtual void SetText(std::string_view text) { base_text = text; }

    bool Is(uint32_t flag) const { return (kind & flag) != 0; }

    uint32_t kind;
    std::string name;
    std::string description;
    std::string base_text;  // not shown
    int32_t id;
    int32_t category_id;  // -1 for a category
    bool enabled = true;
};

// Text (17) and number (18) items.
class CQorPropertyEditItem : public CQorPropertyItem {
  public:
    CQorPropertyEditItem(int32_t id, int32_t category_id, std::string name, std::string text,
                         std::string description);
    CQorPropertyEditItem(int32_t id, int32_t category_id, std::string name, int32_t value,
                         std::string description);

    std::string GetText() const override;
    void SetText(std::string_view text) override;

    std::string text;
    int32_t value = 0;
    int32_t min_value = INT32_MIN;
    int32_t max_value = INT32_MAX;
};

// A choice list (33): keyed entries and the selected key. Its text is the
// selected entry's; SetText goes to the base text.
class CQorPropertyComboItem : public CQorPropertyItem {
  public:
    CQorPropertyComboItem(int32_t id, int32_t category_id, std::string name,
                          std::string description)
        : CQorPropertyItem(PIK_COMBO, id, category_id, std::move(name), std::move(description)) {}

    std::string GetText() const override;
    // False when the key exists already.
    bool AddEntry(int32_t key, std::string text, bool select);
    bool HasKey(int32_t key) const;

    int32_t selected_key = -1;
    std::vector<std::pair<int32_t, std::string>> entries;
};

// Yes/no (33): the entries (1, yes) then (0, no); the key selected when it is
// 1 or 0, else -1.
class CQorPropertyBoolItem : public CQorPropertyComboItem {
  public:
    CQorPropertyBoolItem(int32_t id, int32_t category_id, std::string name, int32_t key,
                         std::string description);
};

// A text with a "..." button (129).
class CQorPropertyButtonItem : public CQorPropertyItem {
  public:
    CQorPropertyButtonItem(int32_t id, int32_t category_id, std::string name, std::string text,
                           std::string description)
        : CQorPropertyItem(PIK_BUTTON, id, category_id, std::move(name), std::move(description)),
          text(std::move(text)) {}

    std::string GetText() const override { return FormatValue(); }
    void SetText(std::string_view t) override { text = t; }
    virtual std::string FormatValue() const { return text; }

    std::string text;
};

// A colour (256), pure red at first; its text "#RRGGBB" is never shown and
// SetText does nothing.
class CQorPropertyColorItem : public CQorPropertyItem {
  public:
    CQorPropertyColorItem(int32_t id, int32_t category_id, std::string name,
                          std::string description)
        : CQorPropertyItem(PIK_COLOR, id, category_id, std::move(name), std::move(description)) {}

    std::string GetText() const override { return FormatValue(); }
    void SetText(std::string_view) override {}
    virtual std::string FormatValue() const;

    COLORREF color = RGB(255, 0, 0);
};

// A font (512): "<face>, <points>"; SetText goes to the base text.
class CQorPropertyFontItem : public CQorPropertyItem {
  public:
    CQorPropertyFontItem(int32_t id, int32_t category_id, std::string name, const LogFont& font,
                         std::string description)
        : CQorPropertyItem(PIK_FONT, id, category_id, std::move(name), std::move(description)),
          font(font) {}

    std::string GetText() const override { return FormatValue(); }
    virtual std::string FormatValue() const;

    LogFont font;
};

// A category (2049), expanded at first.
class CQorPropertyCategory : public CQorPropertyItem {
  public:
    CQorPropertyCategory(int32_t id, std::string name, std::string description)
        : CQorPropertyItem(PIK_CATEGORY, id, -1, std::move(name), std::move(description)) {}

    bool expanded = true;
};

}  // namespace QorControls
