#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/clock.h"
#include "util/copy_out.h"
#include "util/deadline.h"
#include "util/little_endian.h"

namespace {

using NS_ZvSys::ByteReader;
using NS_ZvSys::CopyOut;
using NS_ZvSys::NullBuffer;
using NS_ZvSys::Terminator;

TEST(ByteReader, FieldsInOrderAndNothingPastTheEnd) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteReader r(bytes, sizeof bytes);
    uint16_t a = 0;
    uint32_t b = 0;
    EXPECT_TRUE(r.U16(&a));
    EXPECT_EQ(a, 0x0201);
    EXPECT_TRUE(r.U32(&b));
    EXPECT_EQ(b, 0x06050403u);
    EXPECT_EQ(r.left(), 1u);
    // Two bytes asked, one there: nothing is read and the reader stays failed.
    EXPECT_FALSE(r.U16(&a));
    EXPECT_EQ(a, 0x0201);
    EXPECT_FALSE(r.Skip(0));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.offset(), 6u);

    // A huge length does not wrap around the end.
    ByteReader s(bytes, sizeof bytes);
    EXPECT_TRUE(s.Skip(3));
    EXPECT_FALSE(s.Skip(~size_t{0}));
}

TEST(LittleEndian, StoresAndLoadsEveryWidth) {
    unsigned char b[8];
    NS_ZvSys::StoreLe64(b, 0x0807060504030201ull);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], i + 1);
    EXPECT_EQ(NS_ZvSys::LoadLe64(b), 0x0807060504030201ull);
    EXPECT_EQ(NS_ZvSys::LoadLe32(b + 1), 0x05040302u);
    EXPECT_EQ(NS_ZvSys::LoadLe16(b + 6), 0x0807);
}

// Each family's answer to a missing buffer, and the sizes, in one table.
TEST(CopyOut, SizeRuleAndNullBufferAnswer) {
    struct Case {
        NullBuffer null_buffer;
        Terminator terminator;
        bool give_buffer;
        uint64_t capacity;
        ZvErrCode code;
        uint64_t size_after;
    };
    const Case cases[] = {
        {NullBuffer::kRealSize, Terminator::kAdd, false, 100, zverr::COMMON_REAL_SIZE_RETURNED, 4},
        {NullBuffer::kTooSmall, Terminator::kAdd, false, 100, zverr::COMMON_BUFFER_TOO_SMALL, 4},
        {NullBuffer::kRealSize, Terminator::kAdd, true, 3, zverr::COMMON_BUFFER_TOO_SMALL, 4},
        {NullBuffer::kRealSize, Terminator::kAdd, true, 4, zverr::COMMON_OK, 4},
        {NullBuffer::kRealSize, Terminator::kNone, true, 3, zverr::COMMON_OK, 3},
    };
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        uint64_t size = c.capacity;
        EXPECT_EQ(
            CopyOut("abc", c.give_buffer ? buffer : nullptr, &size, c.null_buffer, c.terminator),
            c.code);
        EXPECT_EQ(size, c.size_after);
        if (c.code == zverr::COMMON_OK)
            EXPECT_EQ(std::string(buffer, size),
                      c.terminator == Terminator::kAdd ? std::string("abc", 4) : "abc");
        else
            EXPECT_EQ(buffer[0], 'x');
    }
    // Room asked for beyond the text: the size needed is that room, the
    // size written the text's.
    char buffer[16];
    uint32_t size = 8;
    EXPECT_EQ(CopyOut("ab", buffer, &size, NullBuffer::kRealSize, Terminator::kAdd, 12),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 12u);
    size = 16;
    EXPECT_EQ(CopyOut("ab", buffer, &size, NullBuffer::kRealSize, Terminator::kAdd, 12), 0u);
    EXPECT_EQ(size, 3u);
}

TEST(Deadline, PollWaitsNeverEndBeforeTheirDeadline) {
    const uint64_t now = plat::MonotonicNs();
    EXPECT_EQ(NS_ZvSys::PollMsLeft(now - 1), 0);
    // 1.2 ms left rounds up to 2, so a poll for them does not wake early.
    const int left = NS_ZvSys::PollMsLeft(plat::MonotonicNs() + 1'200'000);
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 2);
    EXPECT_EQ(NS_ZvSys::PollMsLeft(~uint64_t{0}), INT_MAX);
}

}  // namespace
