#include "zvsys/types.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint64_t kUntouched = 0xDEADBEEF;

struct Row {
    char letter;
    uint32_t n;
    uint32_t m;
    uint64_t size;
    uint64_t align;
};

constexpr Row kLayouts[] = {
    {'a', 77, 0, 1, 1},
    {'b', 0, 0, 0, 1},
    {'b', 13, 0, 13, 1},
    {'c', 10, 0, 11, 1},
    {'d', 10, 2, 7, 1},     // 2 + 5 + 0
    {'d', 11, 2, 8, 1},     // odd precision: one more half byte
    {'d', 10, 3, 8, 1},     // odd scale: the same
    {'d', 10, 4, 7, 1},     // only bit 0 of the scale counts
    {'d', 0, 5, 0, 1},      // no precision, no storage
    {'d', 0x10A, 2, 7, 1},  // only the low 8 bits of n are the precision
    {'d', 0x100, 1, 0, 1},
    {'s', 11, 2, 8, 1},
    {'s', 255, 0, 130, 1},
    {'f', 3, 0, 8, 4},
    {'i', 1, 0, 1, 1},
    {'i', 2, 0, 2, 2},
    {'i', 4, 0, 4, 4},
    {'i', 8, 0, 8, 4},
    {'u', 1, 0, 1, 1},
    {'u', 2, 0, 2, 2},
    {'u', 4, 0, 4, 4},
    {'u', 8, 0, 8, 4},
    {'t', 99, 0, 10, 2},
    {'w', 0, 0, 2, 2},
    {'w', 10, 0, 22, 2},
    {'z', 0, 0, 4, 4},
    {'z', 1, 0, 8, 4},
    {'z', 4, 0, 8, 4},
    {'z', 5, 0, 12, 4},
    {'z', 8, 0, 12, 4},
    // Sizes are 64-bit: the largest n does not wrap.
    {'c', UINT32_MAX, 0, 0x100000000ull, 1},
    {'w', UINT32_MAX, 0, 0x200000000ull, 2},
    {'z', UINT32_MAX, 0, 0x100000004ull, 4},
};

TEST(TypeLetters, SizesAndAlignments) {
    for (const Row& r : kLayouts) {
        SCOPED_TRACE(testing::Message() << r.letter << r.n << "." << r.m);
        uint64_t size = kUntouched, align = kUntouched;
        ASSERT_EQ(ZvSysTypeGetSizeAndAlign(r.letter, r.n, r.m, &size, &align), 0u);
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(align, r.align);
        align = kUntouched;
        ASSERT_EQ(ZvSysTypeGetAlign(r.letter, r.n, &align), 0u);
        EXPECT_EQ(align, r.align);
    }
}

// Letters come from scheme files and format strings: every byte value must
// be answered, and only the eleven lower-case letters are types.
TEST(TypeLetters, EveryOtherByteIsNoType) {
    for (int b = 0; b < 256; ++b) {
        const char letter = static_cast<char>(b);
        const bool known = b != 0 && std::strchr("abcdsfiutwz", b) != nullptr;
        uint64_t size = kUntouched, align = kUntouched;
        const ZvErrCode rc = ZvSysTypeGetSizeAndAlign(letter, 4, 0, &size, &align);
        uint64_t align_only = kUntouched;
        const ZvErrCode rc_align = ZvSysTypeGetAlign(letter, 4, &align_only);
        if (known) {
            EXPECT_EQ(rc, 0u) << b;
            EXPECT_EQ(rc_align, 0u) << b;
            EXPECT_EQ(align, align_only) << b;
        } else {
            EXPECT_EQ(rc, zverr::DB_INVALID_TYPE) << b;
            EXPECT_EQ(rc_align, zverr::DB_INVALID_TYPE) << b;
            EXPECT_EQ(size, kUntouched) << b;
            EXPECT_EQ(align, kUntouched) << b;
            EXPECT_EQ(align_only, kUntouched) << b;
        }
    }
}

TEST(TypeLetters, IntegerWidthMustBeOneTwoFourOrEight) {
    for (char letter : {'i', 'u'}) {
        for (uint32_t n : {0u, 3u, 5u, 16u, UINT32_MAX}) {
            uint64_t size = kUntouched, align = kUntouched;
            EXPECT_EQ(ZvSysTypeGetSizeAndAlign(letter, n, 0, &size, &align),
                      zverr::DB_INVALID_TYPE);
            EXPECT_EQ(size, n);  // already written when the width is found bad
            EXPECT_EQ(align, kUntouched);
        }
        uint64_t align = kUntouched;
        // A 64-bit width that would pass if cut to 32 bits.
        EXPECT_EQ(ZvSysTypeGetAlign(letter, 0x100000004ull, &align), zverr::DB_INVALID_TYPE);
        EXPECT_EQ(ZvSysTypeGetAlign(letter, 3, &align), zverr::DB_INVALID_TYPE);
        EXPECT_EQ(align, kUntouched);
    }
}

TEST(TypeLetters, NullOutPointersAreRefused) {
    uint64_t v = 0;
    EXPECT_EQ(ZvSysTypeGetSizeAndAlign('a', 0, 0, nullptr, &v), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSysTypeGetSizeAndAlign('a', 0, 0, &v, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSysTypeGetAlign('a', 0, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

}  // namespace
