// The readers of a server's replies, fed what servers send and what they
// must not.
#include "ftp/ftp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nsFTP::CCalendarTime;
using namespace nsFTP::detail;

// The code and text of a row are compared only when the last step is kDone, so the 0 and "" of the
// other rows are never looked at.
struct ReplyCase {
    std::vector<std::string> lines;
    ReplyAssembler::Step last;  // after the last line
    int code;
    std::string text;
};

TEST(FtpReply, RepliesAreReadLineByLine) {
    using S = ReplyAssembler::Step;
    // This line alone fills the whole bound, so together with "220-start" before it the reply goes
    // over.
    const std::string big(kMaxReplyBytes, 'x');
    // The expected text drops the code and separator of the first and last lines, keeps inner
    // lines whole and joins them with line feeds. A closing line that is only "211" adds an empty
    // last piece, hence the line feed at the end of the Features text.
    const ReplyCase cases[] = {
        {{"220 ready"}, S::kDone, 220, "ready"},
        {{"200"}, S::kDone, 200, ""},
        {{"230-Welcome", " inner text", "230 done"}, S::kDone, 230, "Welcome\n inner text\ndone"},
        // An inner line with another code, or the same code and a hyphen,
        // does not end the reply; a bare code does.
        {{"211-Features", "200 not the end", "211-still not", "211"},
         S::kDone,
         211,
         "Features\n200 not the end\n211-still not\n"},
        {{"150-one"}, S::kMore, 150, ""},
        {{"abc ready"}, S::kBad, 0, ""},
        {{"22 short"}, S::kBad, 0, ""},
        {{"620 bad class"}, S::kBad, 0, ""},
        {{"220x glued"}, S::kBad, 0, ""},
        {{""}, S::kBad, 0, ""},
        // Beyond the bound of one reply.
        {{"220-start", big}, S::kBad, 0, ""},
    };
    for (const ReplyCase& c : cases) {
        ReplyAssembler assembler;
        S step = S::kMore;
        // Only the step after the last line is kept, so a row says nothing of what the earlier
        // lines returned.
        for (const std::string& line : c.lines) step = assembler.AddLine(line);
        EXPECT_EQ(step, c.last) << c.lines.front();
        if (step != S::kDone) continue;
        const Reply reply = assembler.Take();
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.text, c.text);
        // The assembler starts afresh.
        EXPECT_EQ(assembler.AddLine("221 bye"), S::kDone);
        // The one assembler has now read two replies in turn, and nothing of the first is left in
        // the second.
        EXPECT_EQ(assembler.Take().code, 221);
    }
}

TEST(FtpReply, LinesEndInCrLfOrLf) {
    // The last piece has no line end yet. It has to stay in the buffer until more bytes arrive, so
    // TakeLine returns false and leaves it there.
    std::string pending = "220 a\r\n331 b\n150 c";
    std::string line;
    ASSERT_TRUE(TakeLine(pending, line));
    EXPECT_EQ(line, "220 a");
    ASSERT_TRUE(TakeLine(pending, line));
    EXPECT_EQ(line, "331 b");
    EXPECT_FALSE(TakeLine(pending, line));
    EXPECT_EQ(pending, "150 c");
}

TEST(FtpReply, PassiveRepliesGiveTheirSixNumbers) {
    struct Case {
        std::string text;
        bool ok;
        uint16_t port;
    };
    // The last two numbers are the port, high byte first: 195,80 is 195 * 256 + 80 = 50000 and 4,5
    // is 1029. Refused are a number above 255, one of four digits even if its value fits, an empty
    // one, too few of them, and port 0. The brackets are optional.
    const Case cases[] = {
        {"Entering Passive Mode (127,0,0,1,195,80).", true, 195 * 256 + 80},
        {"Entering Passive Mode 10,1,2,3,0,21", true, 21},
        {"=10,1,2,3,4,5", true, 1029},
        {"Entering Passive Mode (127,0,0,1,256,80)", false, 0},
        {"Entering Passive Mode (127,0,0,1,195)", false, 0},
        {"Entering Passive Mode (127,0,0,1,0,0)", false, 0},
        {"Entering Passive Mode (127,0,0,1,0001,80)", false, 0},
        {"Entering Passive Mode (127,0,0,1,,80)", false, 0},
        {"no numbers", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        PassiveReply reply;
        EXPECT_EQ(ParsePassiveReply(c.text, reply), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(reply.port, c.port) << c.text;
        }
    }
    PassiveReply reply;
    // The address bytes stay in the order written, so the first number lands in address[0] and the
    // fourth in address[3].
    ASSERT_TRUE(ParsePassiveReply("(192,168,7,9,1,2)", reply));
    EXPECT_EQ(reply.address[0], 192);
    EXPECT_EQ(reply.address[3], 9);
}

TEST(FtpReply, SizesAreDecimalWithin64Bits) {
    struct Case {
        std::string text;
        bool ok;
        int64_t size;
    };
    // Spaces around the number are allowed, but a sign or a word after it is not. Eighteen nines
    // fit in 64 bits; nineteen exceed the largest signed value, 9223372036854775807, and must be
    // refused rather than wrapped.
    const Case cases[] = {
        {"4096", true, 4096},
        {" 0 ", true, 0},
        {"999999999999999999", true, 999'999'999'999'999'999},
        {"9999999999999999999", false, 0},
        {"-1", false, 0},
        {"12 bytes", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -7, so a parser that reports success without setting the size is caught.
        int64_t size = -7;
        EXPECT_EQ(ParseSizeReply(c.text, size), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
}

TEST(FtpReply, ModificationTimesHaveTheirFormAndOptionalFraction) {
    struct Case {
        std::string text;
        bool ok;
        CCalendarTime time;
    };
    // The fraction becomes milliseconds: .25 gives 250, and .123456 is cut to 123. A point with no
    // digit after it is refused, as is anything else after the fourteen digits.
    const Case cases[] = {
        {"20210304050607", true, {2021, 3, 4, 5, 6, 7, 0}},
        {"20210304050607.25", true, {2021, 3, 4, 5, 6, 7, 250}},
        {"20210304050607.123456", true, {2021, 3, 4, 5, 6, 7, 123}},
        // The form only: whether the date exists is the caller's question.
        {"20211399999999", true, {2021, 13, 99, 99, 99, 99, 0}},
        {"2021030405060", false, {}},
        {"20210304050607.", false, {}},
        {"20210304050607Z", false, {}},
        {"2021-03-04 05:06:07", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        CCalendarTime time;
        EXPECT_EQ(ParseMdtmReply(c.text, time), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(time, c.time) << c.text;
        }
    }
}

TEST(FtpReply, NameListsHaveOneNamePerLine) {
    // Blank lines give no names, and a last name without a line end still counts.
    EXPECT_EQ(SplitNameList("a.msi\r\nold/b.msi\n\r\n\nc"),
              (std::vector<std::string>{"a.msi", "old/b.msi", "c"}));
    EXPECT_TRUE(SplitNameList("").empty());
}

TEST(FtpReply, ArgumentsWithLineBreaksOrZeroBytesAreRefused) {
    EXPECT_TRUE(IsSafeArgument("pub/VALMO_Update_x64_1.02.0003.4.msi"));
    EXPECT_FALSE(IsSafeArgument("x\r\nDELE y"));
    EXPECT_FALSE(IsSafeArgument("x\ny"));
    // The length is given because a string built from the literal alone would stop at the zero
    // byte and hold just "x", which is a fine argument.
    EXPECT_FALSE(IsSafeArgument(std::string("x\0y", 3)));
}

}  // namespace
