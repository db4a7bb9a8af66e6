// A property list container for the tests: two categories with one item of
// each kind, the commits it hears, a refusal of number texts that do not
// pass Validate, and a "..." button that sets a text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "controls/core/property_item.h"
#include "controls/qor_property_list_container.h"
#include "controls/qor_property_list_ctrl.h"

namespace QorControls::test {

enum : int32_t {
    kCatA = 1,
    kTextItem = 10,
    kNumber = 11,
    kChoice = 12,
    kYesNo = 13,
    kCatB = 2,
    kButton = 20,
    kColor = 21,
    kFont = 22,
    kLate = 30
};

class TestContainer : public CQorPropertyListContainer {
  public:
    explicit TestContainer(QWidget* parent) : CQorPropertyListContainer(parent) { BuildItems(); }

    bool BuildItems() override {
        AddCategory(kCatA, "Values", "Texts, numbers and choices");
        AddCategory(kCatB, "Looks", "Buttons, colours and fonts");
        AddTextItem(kCatA, kTextItem, "Text", "abc", "A text");
        AddNumberItem(kCatA, kNumber, "Number", 5, "A number from 0 to 100");
        SetMinValue(kNumber, 0);
        SetMaxValue(kNumber, 100);
        AddComboItem(kCatA, kChoice, "Choice", "One of three");
        AddComboEntry(kChoice, 1, "one", false);
        AddComboEntry(kChoice, 2, "two", true);
        AddComboEntry(kChoice, 3, "three", false);
        AddBoolItem(kCatA, kYesNo, "Yes/no", 1, "Yes or no");
        AddButtonItem(kCatB, kButton, "Folder", "/tmp", "Chosen with the button");
        AddColorItem(kCatB, kColor, "Colour", "A colour");
        LogFont font;
        font.SetFaceName("DejaVu Sans");
        font.lfHeight = -13;
        AddFontItem(kCatB, kFont, "Font", font, "A font");
        return true;
    }
    bool OnValueChanged(int32_t category_id, int32_t item_id) override {
        commits.emplace_back(category_id, item_id);
        return true;
    }
    bool CanCommit(int32_t item_id) override {
        return Validate(item_id, GetText(item_id), &refusal);
    }
    void OnItemButton(int32_t item_id) override {
        buttons.push_back(item_id);
        SetText(item_id, "/chosen");
    }

    std::vector<std::pair<int32_t, int32_t>> commits;
    std::vector<int32_t> buttons;
    std::string refusal;
};

// The row of the item with the id, -1 when none shows it.
inline int RowOf(const CQorPropertyListCtrl* list, int32_t id) {
    for (int r = 0; r < list->count(); ++r)
        if (list->RowItem(r)->id == id) return r;
    return -1;
}

}  // namespace QorControls::test
