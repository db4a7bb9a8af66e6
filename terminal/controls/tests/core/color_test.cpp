// The colour arithmetic against a reference written apart in python3 with
// exact fractions, over the channels 0, 1, 127, 128, 254 and 255.
#include "controls/core/color.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "zvtest/child_process.h"

namespace QorControls {
namespace {

// Checks the colour functions in two ways: against lines printed by a python3 child process, and
// against a few fixed values. Each line holds a function name, its arguments and the expected
// result; the name picks both the call and how many numbers are read. The test is skipped without
// an interpreter, and a non-zero exit code ends it before any line is compared.
TEST(Colors, MatchThePythonReference) {
    const std::string python = ZV_PYTHON3;
    if (python.empty()) GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    std::string output;
    ASSERT_EQ(zvtest::RunProgram({python, ZV_COLOR_REFERENCE}, &output), 0);
    std::istringstream lines(output);
    std::string line;
    int compared = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string fn;
        // Wide signed integers hold every argument and result; the arguments are narrowed at each
        // call, while the results are compared in 64 bits, so a negative reference value can't
        // pass as a large colour.
        int64_t a = 0, b = 0, c = 0, expected = 0;
        in >> fn;
        if (fn == "MulDiv") {
            in >> a >> b >> c >> expected;
            EXPECT_EQ(
                MulDiv(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)),
                expected)
                << line;
        } else if (fn == "QorBlendColor") {
            in >> a >> b >> expected;
            EXPECT_EQ(QorBlendColor(static_cast<COLORREF>(a), static_cast<COLORREF>(b)), expected)
                << line;
        } else if (fn == "LightenColor") {
            in >> a >> b >> expected;
            EXPECT_EQ(LightenColor(static_cast<int>(a), static_cast<COLORREF>(b)), expected)
                << line;
        } else if (fn == "ShadowColor") {
            in >> a >> expected;
            EXPECT_EQ(ShadowColor(static_cast<COLORREF>(a)), expected) << line;
        } else if (fn == "DarkenDockColor") {
            in >> a >> expected;
            EXPECT_EQ(DarkenDockColor(static_cast<COLORREF>(a)), expected) << line;
        } else if (fn == "HotFaceColor") {
            in >> a >> expected;
            EXPECT_EQ(HotFaceColor(static_cast<COLORREF>(a)), expected) << line;
        } else {
            // A name with no branch here fails the test, so a function added to the reference
            // alone doesn't go unnoticed.
            ADD_FAILURE() << "unknown line: " << line;
        }
        ++compared;
        if (HasFailure()) break;  // one wrong function is enough to read
    }
    // Guards against a script that exits with 0 but prints little or nothing, when the loop would
    // pass without comparing.
    EXPECT_GT(compared, 1000) << "the reference printed too little";
}

TEST(Colors, TheFlatButtonValuesOfTheWindowsFace) {
    EXPECT_EQ(LightenColor(120, RGB(240, 240, 240)), RGB(247, 247, 247));
    EXPECT_EQ(ShadowColor(RGB(240, 240, 240)), RGB(127, 127, 127));
    // The hover fill of a hot button's top edge with the Windows 10 highlight.
    EXPECT_EQ(QorBlendColor(RGB(255, 255, 255), RGB(0, 120, 215)), RGB(179, 215, 244));
    EXPECT_EQ(HotFaceColor(RGB(240, 240, 240)), RGB(255, 255, 255));
}

TEST(Colors, AHotLinkIsLighterBy25UpTo255) {
    EXPECT_EQ(HotLinkColor(RGB(0, 120, 215)), RGB(25, 145, 240));
    // The cap works per channel: 229 + 25 = 254 stays, 230 + 25 = 255 just fits, and 231 + 25 =
    // 256 is held to 255.
    EXPECT_EQ(HotLinkColor(RGB(229, 230, 231)), RGB(254, 255, 255));
    EXPECT_EQ(HotLinkColor(RGB(255, 0, 205)), RGB(255, 25, 230));
}

}  // namespace
}  // namespace QorControls
