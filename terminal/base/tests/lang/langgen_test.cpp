// The table generator refuses a resource folder it cannot compile exactly.
#include <gtest/gtest.h>

#include <filesystem>

#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

int Generate(const zvtest::ScratchDir& dir) {
    return zvtest::RunProgram(
        {ZV_LANGGEN, "--folder", dir.Path("res"), "--out", dir.Path("out.cpp"), "--table", "T"});
}

TEST(LangGen, MalformedFoldersStopTheBuild) {
    struct Case {
        const char* file;
        const char* text;
        int exit_code;
    };
    const Case cases[] = {
        {"strings.txt", "# fine\n1 \"a\"\n\n  2\t\"b \\\"c\\\"\"\r\n", 0},
        {"strings.txt", "1 \"a\"\n1 \"b\"\n", 1},  // an id twice
        {"strings.txt", "0 \"zero\"\n", 1},        // string id 0
        {"strings.txt", "65536 \"big\"\n", 1},     // above 16 bits
        {"strings.txt", "1 \"open\n", 1},          // not closed
        {"strings.txt", "1 \"a\" b\n", 1},         // after the text
        {"strings.txt", "1 \"\\x41\"\n", 1},       // an unknown escape
        {"strings.txt", "1 \"\xC3\x28\"\n", 1},    // not UTF-8
        {"strings.txt", "x \"a\"\n", 1},           // no id
        {"menus.txt", "100 \"no item\"\n", 1},     // one number short
        {"dialogs.txt", "225 0 \"caption\"\n225 1 \"x\"\n", 0},
        {"bitmaps/abc.png", "", 1},  // a name that is no id
        {"toolbars.txt", "# a bar\n128 16 15 100 0 101\n129 16 15\n", 0},
        {"toolbars.txt", "128 16\n", 1},              // no height
        {"toolbars.txt", "128 16 15 1x\n", 1},        // not a number
        {"toolbars.txt", "128 16 15 65536\n", 1},     // above 16 bits
        {"toolbars.txt", "128 16 15\n128 8 8\n", 1},  // an id twice
    };
    for (const Case& c : cases) {
        zvtest::ScratchDir dir("langgen");
        const std::filesystem::path file = dir.Path("res/") + c.file;
        std::filesystem::create_directories(file.parent_path());
        zvtest::WriteFile(file.string(), c.text);
        EXPECT_EQ(Generate(dir), c.exit_code) << c.file << ": " << c.text;
        EXPECT_EQ(std::filesystem::exists(dir.Path("out.cpp")), c.exit_code == 0) << c.text;
    }
}

}  // namespace
