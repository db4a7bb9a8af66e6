// The colour table read from and written to ini files the tests make.
#include "base/color_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "ini/ini_text.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

using NS_ZvSysIni::IniText;

namespace {

// Parses the text in memory, so no file is involved. The section name also picks the layout, so
// passing "Vireza" changes both the keys looked up and the entry each one fills.
CColorTable ReadText(const std::string& ini, const std::string& section = "Zezize") {
    CColorTable table;
    ReadColorTable(IniText::Parse(ini), section, ColorTableLayoutOf(section), table);
    return table;
}

// The search resumes one character after each hit, so overlapping matches would be counted too.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Points the global protocol path into the scratch folder for the length of a test and puts it
// back afterwards. The ini file and the protocol get separate folders, so a test can count what
// lies beside the ini file, or lock its folder, without touching the protocol.
class ColorTableFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.Path("ini"));
        std::filesystem::create_directories(dir.Path("log"));
        m_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("log/Zezize.log");
    }
    void TearDown() override { g_strProtocolFile = m_protocol; }
    std::string Ini() const { return dir.Path("ini/Zezize.ini"); }
    // A protocol that was never created reads as empty text, so comparing with "" checks that
    // nothing was logged.
    std::string Protocol() const {
        return std::filesystem::exists(g_strProtocolFile) ? zvtest::ReadFile(g_strProtocolFile)
                                                          : std::string();
    }

    zvtest::ScratchDir dir;

  private:
    std::string m_protocol;
};

}  // namespace

TEST(ColorTableRead, DefaultsFlagsAndForcedEntries) {
    const CColorTable empty = ReadText("");
    const CColorTable defaults;
    EXPECT_EQ(empty.entries, defaults.entries);
    EXPECT_EQ(empty.colors_full_view, 1);

    const CColorTable t = ReadText(
        "[Zezize]\nColorStrUsual=0\nColorStrSelect=0\nColorSellUp=0\nColorBuyUp=7\n"
        "HighlightOrdersOutOfBound=0\nColorSellUpFon=255\nColorsFullView=0\n"
        "[Other]\nColorDealEq=0\n");
    // ColorStrUsual and ColorStrSelect are 0 in the text, yet both entries come back on: the
    // futures layout forces entries 9 and 10.
    EXPECT_EQ(t.entries[9].on, 1);
    EXPECT_EQ(t.entries[10].on, 1);
    EXPECT_EQ(t.entries[0].on, 0);
    EXPECT_EQ(t.entries[2].on, 1);  // any value but 0 is on
    EXPECT_EQ(t.entries[11].on, 0);
    EXPECT_EQ(t.entries[7].on, 1);  // another section's key
    // Colours are stored as decimal numbers with red in the low byte, so 255 becomes 0x0000FF.
    EXPECT_EQ(t.entries[0].fon, 0x0000FFu);
    EXPECT_EQ(t.entries[0].text, 0u);
    EXPECT_EQ(t.colors_full_view, 0);
}

TEST(ColorTableRead, OptionsTableForcesItsOwnEntries) {
    // Here ColorCentralStrike holds entry 9 and may be switched off. ColorStrUsual and
    // ColorStrSelect move up to 10 and 11, and the forcing moves with them.
    const CColorTable t =
        ReadText("[Vireza]\nColorCentralStrike=0\nColorStrUsual=0\nColorStrSelect=0\n", "Vireza");
    EXPECT_EQ(t.entries[9].on, 0);
    EXPECT_EQ(t.entries[10].on, 1);
    EXPECT_EQ(t.entries[11].on, 1);
    EXPECT_EQ(t.entries[9].fon, 0xFF80FFu);
    EXPECT_EQ(t.entries[11].fon, 0xFF0000u);
    // The futures section is not the options terminal's.
    EXPECT_EQ(ReadText("[Zezize]\nColorSellUp=0\n", "Vireza").entries[0].on, 1);
}

TEST(ColorTableRead, CustomColorsGetTheGreenOnce) {
    const struct {
        const char* keys;
        std::vector<uint32_t> expected;  // the first five
    } cases[] = {
        {"", {kCustomGreen, kCustomWhite, kCustomWhite, kCustomWhite, kCustomWhite}},
        {"UserDefinedColor0=1\nUserDefinedColor3=48640\n",
         {1, kCustomWhite, kCustomWhite, kCustomGreen, kCustomWhite}},
        {"UserDefinedColor0=1\nUserDefinedColor1=2\n",
         {1, 2, kCustomGreen, kCustomWhite, kCustomWhite}},
    };
    // The first white slot turns green only if no slot is green yet. In the second case slot 3
    // holds 48640, which is 0xBE00, the green itself, so the missing slots 1 and 2 stay white. In
    // the third case slots 0 and 1 are taken and slot 2 gets it.
    for (const auto& c : cases) {
        const CColorTable t = ReadText(std::string("[Zezize]\n") + c.keys);
        EXPECT_EQ(std::vector<uint32_t>(t.custom_colors.begin(), t.custom_colors.begin() + 5),
                  c.expected)
            << c.keys;
    }
    // No white at all: nothing replaced.
    std::string none = "[Zezize]\n";
    // All sixteen slots need a value here, since a missing key reads as white and would take the
    // green.
    for (int j = 0; j < 16; ++j)
        none += "UserDefinedColor" + std::to_string(j) + "=" + std::to_string(j + 1) + "\n";
    const CColorTable t = ReadText(none);
    for (size_t j = 0; j < kCustomColors; ++j) EXPECT_EQ(t.custom_colors[j], j + 1);
}

TEST_F(ColorTableFiles, WriteKeepsOtherKeysAndStoresDecimals) {
    zvtest::WriteFile(Ini(), "[Zezize]\nOptionToolBar=0\nColorSellUpFon=1\n[Other]\nKey=v\n");
    CColorTable table;
    ReadColorTable(Ini(), "Zezize", FutureColorTableLayout(), table);
    table.entries[0].fon = 0xFF0000;  // pure blue
    table.entries[9].on = 0;
    // The 0 is the full-view flag. It goes to the file and is also stored in the table, which the
    // next check relies on.
    ASSERT_TRUE(WriteColorTable(Ini(), "Zezize", FutureColorTableLayout(), 0, table));
    EXPECT_EQ(table.colors_full_view, 0);
    const std::string text = zvtest::ReadFile(Ini());
    // Expected numbers are the decimal form of the colours: 0xFF0000 is 255 * 65536 = 16711680,
    // and white, 0xFFFFFF, is 16777215.
    for (const char* line :
         {"OptionToolBar=0\n", "[Other]\nKey=v\n", "ColorSellUpFon=16711680\n",
          "UserDefinedColor0=48640\n", "UserDefinedColor15=16777215\n", "ColorsFullView=0\n",
          "ColorStrUsual=0\n", "OrdersOutOfBoundFon=255\n", "ColorStrSelectFon=16711680\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Two keys that are not the table's, one ColorsFullView, twelve entries of three keys each,
    // and sixteen custom colours. ColorSellUpFon was in the file already and must be replaced, not
    // added a second time.
    EXPECT_EQ(Count(text, "="), 2u + 1u + 36u + 16u);
    // No temporary file is left beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path("ini")))
        ++files;
    EXPECT_EQ(files, 1u);
    // Read back: the same table, entry 9 on again.
    CColorTable back;
    ReadColorTable(Ini(), "Zezize", FutureColorTableLayout(), back);
    EXPECT_EQ(back.entries[0].fon, 0xFF0000u);
    EXPECT_EQ(back.entries[9].on, 1);
    EXPECT_EQ(back.custom_colors, table.custom_colors);
    EXPECT_EQ(Protocol(), "");
    // GTEST_SKIP leaves the test at this point, so the checks that do not need crudini come before
    // it.
    if (access("/usr/bin/crudini", X_OK) != 0) GTEST_SKIP() << "crudini is not installed";
    for (const auto& [key, value] :
         {std::pair<const char*, const char*>{"ColorSellUpFon", "16711680"},
          {"OptionToolBar", "0"},
          {"UserDefinedColor0", "48640"}}) {
        std::string got;
        ASSERT_EQ(zvtest::RunProgram({"/usr/bin/crudini", "--get", Ini(), "Zezize", key}, &got), 0)
            << key;
        EXPECT_EQ(got, std::string(value) + "\n") << key;
    }
}

TEST_F(ColorTableFiles, OneEntryWritesItsThreeKeys) {
    zvtest::WriteFile(Ini(), "[Zezize]\nColorSellUp=0\n");
    CColorTable table;
    // The fields are on, text, fon. 0x123456 is written as 18 * 65536 + 52 * 256 + 86 = 1193046.
    // ColorSellUp must stay 0 because only entry 11 is written, though this table was never read
    // from the file.
    table.entries[11] = {0, 0x123456, 0xFF0000};
    ASSERT_TRUE(WriteColorEntry(Ini(), "Zezize", FutureColorTableLayout(), 11, table));
    EXPECT_EQ(zvtest::ReadFile(Ini()),
              "[Zezize]\nColorSellUp=0\nHighlightOrdersOutOfBound=0\n"
              "OrdersOutOfBoundText=1193046\nOrdersOutOfBoundFon=16711680\n");
}

TEST_F(ColorTableFiles, FailedWriteLeavesTheFileAndAProtocolLine) {
    CColorTable table;
    // A folder that is not there: nothing is made.
    const std::string missing = dir.Path("gone/Zezize.ini");
    EXPECT_FALSE(WriteColorTable(missing, "Zezize", FutureColorTableLayout(), 1, table));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(Count(Protocol(), "WriteColorTable()"), 1u);
    // Root is not held back by permission bits, so the write below would succeed.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    zvtest::WriteFile(Ini(), "[Zezize]\nColorSellUp=0\n");
    // Read and execute still let the old file be opened, but no new name can be made in the
    // folder, which the write needs.
    std::filesystem::permissions(
        dir.Path("ini"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool written = WriteColorTable(Ini(), "Zezize", FutureColorTableLayout(), 1, table);
    // Restored before the checks, so the scratch folder can be written again whatever they find.
    std::filesystem::permissions(dir.Path("ini"), std::filesystem::perms::owner_all);
    EXPECT_FALSE(written);
    EXPECT_EQ(zvtest::ReadFile(Ini()), "[Zezize]\nColorSellUp=0\n");
    // The protocol lies in the log folder, which stayed writable. It holds the line from the
    // missing folder and the one from this failure.
    EXPECT_EQ(Count(Protocol(), "WriteColorTable()"), 2u);
}

namespace {

// Stands in for the colour dialog: it keeps what it was given and hands the same colours back with
// slot 5 changed, so both directions can be told apart.
class RecordingCustomColors final : public ICustomColors {
  public:
    void Put(const std::array<uint32_t, kCustomColors>& colors) override { put = colors; }
    void Take(std::array<uint32_t, kCustomColors>& colors) override {
        colors = put;
        colors[5] = 0x0000FF;  // the user changed one in the dialog
    }
    std::array<uint32_t, kCustomColors> put{};
};

}  // namespace

TEST_F(ColorTableFiles, TheDialogsCustomColorsAreReadAndWritten) {
    RecordingCustomColors dialog;
    SetCustomColors(&dialog);
    zvtest::WriteFile(Ini(), "[Zezize]\nUserDefinedColor1=48640\n");
    CColorTable table;
    ReadColorTable(Ini(), "Zezize", FutureColorTableLayout(), table);
    // Reading the table passes its custom colours on to the dialog. Slot 1 is already green, so
    // slot 0 stays white.
    EXPECT_EQ(dialog.put[1], kCustomGreen);
    EXPECT_EQ(dialog.put[0], kCustomWhite);
    ASSERT_TRUE(WriteColorTable(Ini(), "Zezize", FutureColorTableLayout(), 1, table));
    SetCustomColors(nullptr);
    // Writing first takes the dialog's colours into the table, then stores them, so the change
    // shows up in both.
    EXPECT_EQ(table.custom_colors[5], 0x0000FFu);
    EXPECT_NE(zvtest::ReadFile(Ini()).find("UserDefinedColor5=255\n"), std::string::npos);
}
