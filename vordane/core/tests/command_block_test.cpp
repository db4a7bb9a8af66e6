// The command line into the block, the block's bytes, and what a received
// block may be.
#include "vordane/command_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One command line and the whole block expected from it: four switch flags, then the three texts,
// where an empty string means the field was left unset.
struct LineCase {
    std::vector<std::string> args;  // after the program path
    int f, o, fr, or_;
    const char* fut;
    const char* opt;
    const char* install;
};

// Puts a program path in front, since the parser is given a full argv, and starts from a fresh
// block each time. The caller's refusals are replaced, not added to, so a count checked after a
// call belongs to that call alone.
LauncherCommandBlock Parse(const std::vector<std::string>& args,
                           std::vector<std::string>* refusals = nullptr) {
    std::vector<std::string> argv{"/opt/zv/Vordane"};
    argv.insert(argv.end(), args.begin(), args.end());
    LauncherCommandBlock block;
    std::vector<std::string> lines;
    ParseCommandLine(argv, block, lines);
    if (refusals) *refusals = lines;
    return block;
}

TEST(LauncherCommandLine, Table) {
    // Switches match in all lower or all upper case: -fr and -FR count, while -Fr, -oR and -Or are
    // ignored. The text after -a goes to the terminal named by the switch just before it, so -OR
    // -a 1 -FR -a 2 gives optArgs "1" and futArgs "2". An -a with no such switch before it stores
    // nothing, and neither does an -i that ends the line.
    const LineCase cases[] = {
        {{}, 0, 0, 0, 0, "", "", ""},
        {{"-F", "-a", "x"}, 1, 0, 0, 0, "x", "", ""},
        {{"-a", "x"}, 0, 0, 0, 0, "", "", ""},
        {{"-f", "-a", "-o"}, 1, 1, 0, 0, "-o", "", ""},
        {{"-f", "-i"}, 1, 0, 0, 0, "", "", ""},
        {{"-fr", "-a", "/x", "-or"}, 0, 0, 1, 1, "/x", "", ""},
        {{"-Fr", "-oR", "-Or"}, 0, 0, 0, 0, "", "", ""},
        {{"-i", "pkg/setup.msi"}, 0, 0, 0, 0, "", "", "pkg/setup.msi"},
        {{"-O", "-A", "/x y"}, 0, 1, 0, 0, "", "/x y", ""},
        {{"-OR", "-a", "1", "-FR", "-a", "2"}, 0, 0, 1, 1, "2", "1", ""},
        // A later value overwrites; the value itself is examined as a switch.
        {{"-I", "a", "-i", "-f"}, 1, 0, 0, 0, "", "", "-f"},
        {{"-f", "-a", "x", "-f", "-a", "y"}, 1, 0, 0, 0, "y", "", ""},
        // -a after a switch that is no terminal's.
        {{"-i", "-a", "x"}, 0, 0, 0, 0, "", "", "-a"},
        // Texts go through the ANSI code page, whole.
        {{"-o", "-a", "цена"}, 0, 1, 0, 0, "", "цена", ""},
    };
    for (const LineCase& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const LauncherCommandBlock b = Parse(c.args);
        EXPECT_EQ(b.f, c.f);
        EXPECT_EQ(b.o, c.o);
        EXPECT_EQ(b.fr, c.fr);
        EXPECT_EQ(b.or_, c.or_);
        EXPECT_EQ(FieldText(b.futArgs, sizeof b.futArgs), c.fut);
        EXPECT_EQ(FieldText(b.optArgs, sizeof b.optArgs), c.opt);
        EXPECT_EQ(FieldText(b.installFile, sizeof b.installFile), c.install);
    }
}

// Each text field keeps one byte for its closing zero, so a 64-byte field takes 63 bytes and the
// 256-byte install file field takes 255.
TEST(LauncherCommandLine, TooLongValuesAreRefusedWholeWithOneLine) {
    std::vector<std::string> refusals;
    const std::string fits(63, 'a');
    LauncherCommandBlock b = Parse({"-f", "-a", fits}, &refusals);
    EXPECT_EQ(FieldText(b.futArgs, sizeof b.futArgs), fits);
    EXPECT_TRUE(refusals.empty());

    // The refused second value leaves the first one in place instead of clearing the field.
    b = Parse({"-f", "-a", "keep", "-f", "-a", std::string(64, 'b')}, &refusals);
    EXPECT_EQ(FieldText(b.futArgs, sizeof b.futArgs), "keep");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("64 bytes"), std::string::npos) << refusals[0];

    // 62 bytes and one two-byte letter: 64 bytes, refused, never cut inside it.
    b = Parse({"-o", "-a", std::string(62, 'c') + "ж"}, &refusals);
    EXPECT_EQ(b.optArgs[0], 0);
    EXPECT_EQ(refusals.size(), 1u);

    b = Parse({"-i", std::string(255, 'p')}, &refusals);
    EXPECT_EQ(FieldText(b.installFile, sizeof b.installFile).size(), 255u);
    b = Parse({"-i", std::string(256, 'p')}, &refusals);
    EXPECT_EQ(b.installFile[0], 0);
    EXPECT_EQ(refusals.size(), 1u);
}

// The block is four 4-byte flags in the order f, o, fr, or_, then futArgs at byte 16, optArgs at
// 80 and installFile at 144: 16 + 64 + 64 + 256 = 400 bytes.
TEST(LauncherCommandBlockBytes, LayoutAndReading) {
    const LauncherCommandBlock b = Parse({"-f", "-a", "x"});
    const LauncherCommandBytes bytes = WriteCommandBlock(b);
    ASSERT_EQ(bytes.size(), 400u);
    // The flag f as a little-endian 1, followed by a zero o.
    const unsigned char head[] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
    EXPECT_EQ(bytes[16], std::byte{'x'});
    EXPECT_EQ(bytes[17], std::byte{0});
    LauncherCommandBlock other = Parse({"-OR", "-i", "/tmp/p.deb"});
    const LauncherCommandBytes more = WriteCommandBlock(other);
    EXPECT_EQ(more[12], std::byte{1});
    EXPECT_EQ(more[144], std::byte{'/'});

    LauncherCommandBlock read;
    ASSERT_TRUE(ReadCommandBlock(more, read));
    EXPECT_EQ(read, other);

    // Sizes other than 400 and texts without their last zero are refused.
    std::string why;
    EXPECT_FALSE(ReadCommandBlock(std::span(more.data(), 399), read, &why));
    std::vector<std::byte> longer(more.begin(), more.end());
    longer.push_back(std::byte{0});
    EXPECT_FALSE(ReadCommandBlock(longer, read, &why));
    // These are the last bytes of futArgs, optArgs and installFile. Each is spoilt in a new copy,
    // so every refusal comes from one missing zero.
    for (size_t last : {79u, 143u, 399u}) {
        LauncherCommandBytes bad = more;
        bad[last] = std::byte{'z'};
        EXPECT_FALSE(ReadCommandBlock(bad, read, &why)) << last;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(read, other);  // untouched by a refusal
}

// Merging treats the fields differently: a restart flag already set survives a block without it,
// an argument text is replaced by a non-empty one only, and the install file is taken over even
// when it is empty.
TEST(LauncherCommandBlockBytes, MergeKeepsPendingRestartsAndArguments) {
    LauncherCommandBlock own = Parse({"-fr", "-a", "old", "-o", "-a", "optold", "-i", "a.deb"});
    const LauncherCommandBlock received = Parse({"-o"});
    MergeCommandBlock(own, received);
    EXPECT_EQ(own.f, 0);
    EXPECT_EQ(own.o, 1);
    EXPECT_EQ(own.fr, 1);
    EXPECT_EQ(FieldText(own.futArgs, 64), "old");
    EXPECT_EQ(FieldText(own.optArgs, 64), "optold");
    EXPECT_EQ(own.installFile[0], 0);  // the install file is the received one's

    MergeCommandBlock(own, Parse({"-f", "-a", "new"}));
    EXPECT_EQ(FieldText(own.futArgs, 64), "new");
}

}  // namespace
