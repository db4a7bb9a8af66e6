// The settings file in place of the registry key, and the profile archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/serial_archive.h"
#include "plat/file.h"
#include "vordane/launcher_settings.h"
#include "vordane/profiles.h"
#include "zvtest/scratch_dir.h"

namespace {

// Uses lstat, so a link would show its own mode and not its target's. A missing file gives 0,
// which no expected mode here equals.
uint32_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(LauncherSettings, ValuesByTypeInAPrivateFile) {
    zvtest::ScratchDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.dir().c_str(), 1);
    std::error_code ec;
    const std::string path = CLauncherSettings::DefaultPath("Vordane_test", ec);
    EXPECT_EQ(path, dir.Path("Vordane/Vordane_test.conf"));
    // A name that would lead out of the folder gives an empty path.
    EXPECT_TRUE(CLauncherSettings::DefaultPath("../x", ec).empty());
    ::unsetenv("XDG_CONFIG_HOME");

    CLauncherSettings settings(path);
    EXPECT_FALSE(settings.ReadDword("current_datasource_num"));  // no file yet
    // A backslash, a line break, a control character and Cyrillic letters: what a file of one
    // value per line has to escape or carry unchanged.
    const std::string name = "Тест\\ с\nпереводом\x01";
    ASSERT_TRUE(settings.WriteDword("current_datasource_num", 2, ec)) << ec.message();
    ASSERT_TRUE(settings.WriteText("current_datasource_name", name, ec));
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty.
    ASSERT_TRUE(settings.WriteBinary("UsersProfiles", std::string("\0\xFF\x01", 3), ec));
    // Writes the number a second time, so the reads below show both that 3 replaced 2 and that the
    // values written in between survived.
    ASSERT_TRUE(settings.WriteDword("current_datasource_num", 3, ec));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(dir.Path("Vordane")), 0700u);

    EXPECT_EQ(settings.ReadDword("current_datasource_num"), 3u);
    EXPECT_EQ(settings.ReadText("current_datasource_name"), name);
    EXPECT_EQ(settings.ReadBinary("UsersProfiles"), std::string("\0\xFF\x01", 3));
    // Another type: empty text, no number, no bytes.
    EXPECT_EQ(settings.ReadText("current_datasource_num"), std::string());
    EXPECT_FALSE(settings.ReadDword("current_datasource_name"));
    EXPECT_FALSE(settings.ReadBinary("current_datasource_name"));
    // A value that was never written reads as no value, unlike the number read as text above,
    // which gives a present but empty text.
    EXPECT_FALSE(settings.ReadText("Username"));

    // A text reads as at most 249 bytes, cut before a letter, not inside it.
    ASSERT_TRUE(settings.WriteText("Username", std::string(248, 'u') + "ж", ec));
    // 248 bytes and a two-byte letter make 250. A cut at 249 would split the letter, so all of it
    // goes and 248 remain.
    EXPECT_EQ(settings.ReadText("Username"), std::string(248, 'u'));
    ASSERT_TRUE(settings.WriteText("Username", std::string(300, 'u'), ec));
    EXPECT_EQ(settings.ReadText("Username")->size(), 249u);
}

TEST(LauncherSettings, DamagedOrForeignFilesReadAsNothing) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("s.conf");
    // Each damaged line spoils just its own value: the last line still reads as 1.
    std::ofstream(path) << "garbage\ncurrent_datasource_num=dword:x1\nUsersProfiles=binary:@@@\n"
                           "interface_language=dword:1\n";
    CLauncherSettings settings(path);
    EXPECT_FALSE(settings.ReadDword("current_datasource_num"));
    EXPECT_FALSE(settings.ReadBinary("UsersProfiles"));
    EXPECT_EQ(settings.ReadDword("interface_language"), 1u);

    // Never through a link.
    const std::string link = dir.Path("link.conf");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    CLauncherSettings linked(link);
    EXPECT_FALSE(linked.ReadDword("interface_language"));
    std::error_code ec;
    EXPECT_FALSE(linked.WriteDword("interface_language", 0, ec));
    // Read through the real path by a new object, to show that the refused write did not change
    // the link's target to 0.
    EXPECT_EQ(CLauncherSettings(path).ReadDword("interface_language"), 1u);
}

TEST(LauncherSettings, Base64) {
    // Lengths 0 to 4 go through each padding case, and the last text has bytes that are not
    // printable.
    for (const std::string& s :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xFF\xFE", 3)}) {
        std::string back;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(s), back));
        EXPECT_EQ(back, s);
    }
    EXPECT_EQ(EncodeBase64("ab"), "YWI=");
    std::string out;
    // In turn: padding missing, padding inside a group, a character outside the alphabet, nothing
    // but padding, and data after the padding.
    for (const char* bad : {"YWI", "Y=I=", "YW!=", "====", "YWI=YWI="})
        EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
}

// The archive as another program writes it, wide strings included.
std::string WideString(const std::u16string& text) {
    // A three-byte mark, the length in UTF-16 units, then each unit with its low byte first. For
    // "Биржа" the length byte is 5 and ten bytes follow, starting 11 04. The single length byte
    // suits texts below 255 units.
    std::string out = "\xFF\xFE\xFF";
    out += static_cast<char>(text.size());
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// One length byte and the text, for texts below 255 bytes, since 0xFF announces a longer length.
std::string NarrowString(const std::string& text) {
    return std::string(1, static_cast<char>(text.size())) + text;
}

TEST(LauncherProfiles, ArchiveRoundTripAndForeignArchives) {
    // The text lengths need different length fields: one byte, 16 bits for 300, and more than 16
    // bits for 70000. "b" is listed first, yet the archive starts with "a".
    LauncherProfiles profiles{{"b", "default=10.0.0.1:4001"},
                              {"a", std::string(300, 'x')},
                              {"c", std::string(70000, 'y')}};
    const std::string bytes = StoreProfileArchive(profiles);
    // The count, then "a" and its 300 characters behind 0xFF and a 16-bit length.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\0\0\0", 4));
    // 300 is 0x012C, stored low byte first as 2C 01. The literal is split after \x01 because the
    // "a" would otherwise be read as another hex digit.
    EXPECT_EQ(bytes.substr(4, 5), std::string("\x01"
                                              "a\xFF\x2C\x01",
                                              5));
    LauncherProfiles back;
    ASSERT_TRUE(LoadProfileArchive(bytes, back));
    EXPECT_EQ(back, profiles);

    // Wide strings, converted; a repeated name keeps its first text.
    const std::string wide = std::string("\x03\0\0\0", 4) + WideString(u"Биржа") +
                             WideString(u"default=a:1") + NarrowString("x") + NarrowString("1") +
                             WideString(u"Биржа") + NarrowString("second");
    ASSERT_TRUE(LoadProfileArchive(wide, back));
    // The archive's count says 3, but the repeated name leaves two profiles.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back["Биржа"], "default=a:1");
    EXPECT_EQ(back["x"], "1");

    // Damaged archives load as no profiles.
    for (const std::string& bad :
         {std::string(), std::string("\x01\0\0", 3), std::string("\xFF\xFF\xFF\xFF", 4),
          std::string("\x7F\0\0\0\x01"
                      "a\x01",
                      7),
          bytes.substr(0, bytes.size() - 1)}) {
        // Filled before each load, to show that a failed load also empties what the caller passed
        // in. The cases are an empty archive, a cut-off count, a huge count with no data, a text
        // missing its one byte, and a good archive without its last byte.
        back = {{"stale", "x"}};
        EXPECT_FALSE(LoadProfileArchive(bad, back));
        EXPECT_TRUE(back.empty());
    }
}

}  // namespace
