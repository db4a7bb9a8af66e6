// The property list's items: each kind's text both ways, the choice entries,
// the getters' defaults for an unknown id, the check of number texts with
// its two messages, and the yes and no texts from the resource module.
#include "controls/core/property_items.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/lang_pack.h"
#include "base/res_string.h"

namespace QorControls {
namespace {

enum : int32_t {
    kCat = 1,
    kText = 10,
    kNumber = 11,
    kCombo = 12,
    kBool = 13,
    kButton = 14,
    kColor = 15,
    kFont = 16,
    kUnknown = 99
};

class PropertyItems : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(items.AddCategory(kCat, "General", "All of it"));
        ASSERT_TRUE(items.AddTextItem(kCat, kText, "Text", "abc", ""));
        ASSERT_TRUE(items.AddNumberItem(kCat, kNumber, "Number", 5, ""));
        ASSERT_TRUE(items.AddComboItem(kCat, kCombo, "Choice", ""));
        ASSERT_TRUE(items.AddBoolItem(kCat, kBool, "Yes/no", 1, ""));
        ASSERT_TRUE(items.AddButtonItem(kCat, kButton, "Button", "path", ""));
        ASSERT_TRUE(items.AddColorItem(kCat, kColor, "Colour", ""));
        LogFont arial;
        arial.SetFaceName("Arial");
        arial.lfHeight = -13;
        ASSERT_TRUE(items.AddFontItem(kCat, kFont, "Font", arial, ""));
    }
    CQorPropertyItems items;
};

TEST_F(PropertyItems, KindsAndTheirTextsBothWays) {
    const struct {
        int32_t id;
        uint32_t kind;
        const char* text;
    } kinds[] = {{kCat, 2049, ""},         {kText, 17, "abc"},       {kNumber, 18, "5"},
                 {kCombo, 33, ""},         {kBool, 33, "Да"},        {kButton, 129, "path"},
                 {kColor, 256, "#FF0000"}, {kFont, 512, "Arial, 10"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.id);
        ASSERT_NE(items.Find(k.id), nullptr);
        EXPECT_EQ(items.Find(k.id)->kind, k.kind);
        EXPECT_EQ(items.GetText(k.id), k.text);
        EXPECT_TRUE(items.Find(k.id)->enabled);
    }
    EXPECT_EQ(items.Find(kText)->category_id, kCat);
    EXPECT_EQ(items.Find(kCat)->category_id, -1);

    // A number item reads texts as strtol to a 32-bit long would.
    const struct {
        const char* in;
        int32_t value;
    } numbers[] = {{"12abc", 12},
                   {"  -7", -7},
                   {"+8", 8},
                   {"abc", 0},
                   {"", 0},
                   {"99999999999", INT32_MAX},
                   {"-99999999999", INT32_MIN},
                   {"2147483647", INT32_MAX},
                   {"-2147483648", INT32_MIN},
                   {"2147483648", INT32_MAX}};
    for (const auto& n : numbers) {
        items.SetText(kNumber, n.in);
        EXPECT_EQ(items.GetNumber(kNumber), n.value) << n.in;
    }
    items.SetText(kNumber, "12abc");
    EXPECT_EQ(items.GetText(kNumber), "12");
    items.SetText(kNumber, "99999999999");
    EXPECT_EQ(items.GetText(kNumber), "2147483647");

    // A text item takes a number as its decimal text and has none itself.
    items.SetNumber(kText, 42);
    EXPECT_EQ(items.GetText(kText), "42");
    EXPECT_EQ(items.GetNumber(kText), 0);
    items.SetNumber(kNumber, -3);
    EXPECT_EQ(items.GetText(kNumber), "-3");

    // Category, choice and font texts go to the hidden base text; a colour
    // ignores them.
    for (int32_t id : {kCat, kCombo, kBool, kFont, kColor}) items.SetText(id, "x");
    EXPECT_EQ(items.GetText(kCat), "x");
    EXPECT_EQ(items.GetText(kCombo), "");
    EXPECT_EQ(items.GetText(kBool), "Да");
    EXPECT_EQ(items.GetText(kFont), "Arial, 10");
    EXPECT_EQ(items.GetText(kColor), "#FF0000");
    items.SetText(kButton, "other");
    EXPECT_EQ(items.GetText(kButton), "other");

    // Blue is the last byte of the text, red the first.
    items.SetColor(kColor, RGB(0x12, 0xAB, 0x0C));
    EXPECT_EQ(items.GetText(kColor), "#12AB0C");
    EXPECT_EQ(items.GetColor(kColor), RGB(0x12, 0xAB, 0x0C));
    SetPropertyDpiSource([] { return 120; });
    EXPECT_EQ(items.GetText(kFont), "Arial, 8");  // -MulDiv(-13, 72, 120) = 7.8
    SetPropertyDpiSource(nullptr);
}

TEST_F(PropertyItems, IdsAreUniqueOverItemsAndCategories) {
    EXPECT_FALSE(items.AddCategory(kText, "again", ""));
    EXPECT_FALSE(items.AddTextItem(kCat, kCat, "again", "", ""));
    EXPECT_FALSE(items.AddNumberItem(kCat, kColor, "again", 1, ""));
    EXPECT_EQ(items.Items().size(), 8u);
    EXPECT_EQ(items.Find(kCat)->kind, PIK_CATEGORY);
    // Adding order, categories and items mixed.
    ASSERT_TRUE(items.AddCategory(2, "Second", ""));
    ASSERT_TRUE(items.AddTextItem(kCat, 20, "Late", "", ""));
    EXPECT_EQ(items.Items()[8]->id, 2);
    EXPECT_EQ(items.Items()[9]->id, 20);
}

TEST_F(PropertyItems, ChoiceEntriesAndKeys) {
    EXPECT_TRUE(items.AddComboEntry(kCombo, 1, "one", false));
    EXPECT_EQ(items.GetComboKey(kCombo), -1);
    EXPECT_TRUE(items.AddComboEntry(kCombo, 2, "two", true));
    EXPECT_EQ(items.GetText(kCombo), "two");
    // An existing key is refused, keeps the first entry and the selection.
    EXPECT_FALSE(items.AddComboEntry(kCombo, 1, "uno", true));
    EXPECT_EQ(items.GetComboKey(kCombo), 2);
    items.SetComboKey(kCombo, 1);
    EXPECT_EQ(items.GetText(kCombo), "one");
    EXPECT_FALSE(items.AddComboEntry(kText, 3, "three", true));  // not a choice
    EXPECT_FALSE(items.AddComboEntry(kUnknown, 3, "three", true));

    // SetComboKey stores any key; SetBool only one an entry has.
    items.SetComboKey(kCombo, 7);
    EXPECT_EQ(items.GetComboKey(kCombo), 7);
    EXPECT_EQ(items.GetText(kCombo), "");
    items.SetBool(kCombo, 2);
    EXPECT_EQ(items.GetComboKey(kCombo), 2);
    items.SetBool(kCombo, 7);
    EXPECT_EQ(items.GetComboKey(kCombo), 2);

    // Yes/no: (1, yes), (0, no); a key other than 1 or 0 selects nothing.
    items.SetBool(kBool, 0);
    EXPECT_EQ(items.GetBool(kBool), 0);
    EXPECT_EQ(items.GetText(kBool), "Нет");
    items.SetBool(kBool, 5);
    EXPECT_EQ(items.GetBool(kBool), 0);
    ASSERT_TRUE(items.AddBoolItem(kCat, 30, "Odd", 5, ""));
    EXPECT_EQ(items.GetBool(30), -1);
    EXPECT_EQ(items.GetText(30), "");
}

TEST_F(PropertyItems, UnknownIdsAnswerTheDefaultsAndChangeNothing) {
    EXPECT_EQ(items.GetText(kUnknown), "");
    EXPECT_EQ(items.GetNumber(kUnknown), 0);
    EXPECT_EQ(items.GetComboKey(kUnknown), -1);
    EXPECT_EQ(items.GetBool(kUnknown), -1);
    EXPECT_EQ(items.GetColor(kUnknown), 0xFFFFFFu);
    LogFont font;
    font.lfHeight = 77;
    EXPECT_FALSE(items.GetFont(kUnknown, font));
    EXPECT_EQ(font.lfHeight, 77);
    EXPECT_TRUE(items.GetFont(kFont, font));
    EXPECT_EQ(font.FaceName(), "Arial");
    EXPECT_FALSE(items.EnableItem(kUnknown, false));
    EXPECT_TRUE(items.EnableItem(kText, false));
    EXPECT_FALSE(items.Find(kText)->enabled);
    // Getters of another kind answer the defaults too.
    EXPECT_EQ(items.GetComboKey(kText), -1);
    EXPECT_EQ(items.GetColor(kText), 0xFFFFFFu);
    for (auto f : {&CQorPropertyItems::SetNumber, &CQorPropertyItems::SetMinValue,
                   &CQorPropertyItems::SetComboKey, &CQorPropertyItems::SetBool})
        (items.*f)(kUnknown, 1);
    items.SetText(kUnknown, "x");
    items.SetColor(kUnknown, 0);
    items.SetFont(kUnknown, font);
    EXPECT_EQ(items.Items().size(), 8u);
}

TEST_F(PropertyItems, ValidateRefusesWithTheMessagesAndLeavesTheItem) {
    items.SetMinValue(kNumber, 0);
    items.SetMaxValue(kNumber, 100);
    const std::string type1 = "Неверный тип данных. ";
    const std::string type2 = " - не является корректным значением целого типа.";
    const std::string range = "Выход за пределы допустимого диапазона [0, 100]";
    const struct {
        const char* text;
        std::string message;  // empty: valid
    } cases[] = {
        {" 12 ", ""},
        {"\t12\n", ""},
        {"", ""},
        {"   ", ""},
        {"-", ""},  // 0
        {"100", ""},
        {"0", ""},
        {"1 2", type1 + "1 2" + type2},
        {"12a", type1 + "12a" + type2},
        {" x ", type1 + " x " + type2},
        {"+5", type1 + "+5" + type2},
        {"5-", type1 + "5-" + type2},
        {"--5", type1 + "--5" + type2},
        {"150", range},
        {"-1", range},
        {"99999999999", range},  // saturates at 2147483647
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string message = "kept";
        const bool ok = items.Validate(kNumber, c.text, &message);
        EXPECT_EQ(ok, c.message.empty());
        EXPECT_EQ(message, ok ? "kept" : c.message);
        EXPECT_EQ(items.GetNumber(kNumber), 5);
    }
    EXPECT_FALSE(items.Validate(kNumber, "x", nullptr));
    // 32-bit bounds by default: beyond them the saturated value is refused.
    ASSERT_TRUE(items.AddNumberItem(kCat, 40, "Wide", 0, ""));
    EXPECT_TRUE(items.Validate(40, "2147483647", nullptr));
    EXPECT_TRUE(items.Validate(40, "99999999999", nullptr));  // saturated, in range
    items.SetMaxValue(40, 10);
    std::string message;
    EXPECT_FALSE(items.Validate(40, "99999999999", &message));
    EXPECT_EQ(message, "Выход за пределы допустимого диапазона [-2147483648, 10]");
    items.SetMaxValue(40, -2147483647);  // both bounds at full width: the text is whole
    EXPECT_FALSE(items.Validate(40, "0", &message));
    EXPECT_EQ(message, "Выход за пределы допустимого диапазона [-2147483648, -2147483647]");
    // Items without the integer flag, and unknown ids, take any text.
    EXPECT_TRUE(items.Validate(kText, "abc", nullptr));
    EXPECT_TRUE(items.Validate(kUnknown, "abc", nullptr));
}

TEST(PropertyYesNo, LoadedFromTheResourceModuleOrBuiltIn) {
    const ZvLangString strings[] = {{2560, 3, "Yes"}, {2561, 2, "No"}, {3460, 2, "Ja"}};
    const ZvLangResourceTable table{
        ZV_LANG_TABLE_VERSION, 3, strings, 0, nullptr, 0, nullptr, 0, nullptr};
    SetResourceModule(&table);
    LoadYesNoStrings();
    CQorPropertyItems items;
    ASSERT_TRUE(items.AddBoolItem(-1, 1, "a", 1, ""));
    ASSERT_TRUE(items.AddBoolItem(-1, 2, "b", 0, ""));
    EXPECT_EQ(items.GetText(1), "Yes");
    EXPECT_EQ(items.GetText(2), "No");
    // The options terminal's ids; 3461 is missing: the built-in "Нет".
    LoadYesNoStrings(3460, 3461);
    EXPECT_EQ(PropertyYesText(), "Ja");
    EXPECT_EQ(PropertyNoText(), "Нет");
    EXPECT_EQ(items.GetText(1), "Yes");  // made before: kept
    SetResourceModule(nullptr);
    LoadYesNoStrings();
    EXPECT_EQ(PropertyYesText(), "Да");
    EXPECT_EQ(PropertyNoText(), "Нет");
}

}  // namespace
}  // namespace QorControls
