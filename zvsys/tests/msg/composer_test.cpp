/*
 * Checks the composer and parser objects, which keep a buffer or a position between calls made
 * with the same format strings. Bytes composed by one object are handed to the other by address
 * and size, and the parser refuses to read until that has been done. Both are created and freed
 * through library functions, and the composer is shown to be reference counted.
 */
#include "zvsys/composer.h"

#include <gtest/gtest.h>

namespace {

// Owns one object of each kind, so a failed ASSERT that leaves a test early still frees both. The
// constructor uses EXPECT because ASSERT cannot be used there.
struct Objects {
    IZvSysComposer* composer = nullptr;
    IZvSysParser* parser = nullptr;
    Objects() {
        EXPECT_EQ(ZvSysCreateBinaryComposer(&composer), 0u);
        EXPECT_EQ(ZvSysCreateBinaryParser(&parser), 0u);
    }
    ~Objects() {
        ZvSysFreeComposer(composer);
        ZvSysFreeParser(parser);
    }
};

TEST(BinaryComposer, ComposeAtAnEarlierIndex) {
    Objects o;
    ASSERT_EQ(ZvSysCompose(o.composer, "u4u4", 1, 2), 0u);
    // Writing inside the data replaces bytes and moves the end only when it runs past it: 4 bytes
    // at 0 keep the size at 8, while the 16 written later extend it to 16.
    EXPECT_EQ(ZvSysComposeAtIndex(o.composer, 0, "u4", 9), 0u);
    uint64_t size = 0;
    ZvSysComposeGetSize(o.composer, &size);
    EXPECT_EQ(size, 8u);  // the end is kept
    void* data = nullptr;
    ZvSysComposeGetBuffer(o.composer, &data);
    EXPECT_EQ(static_cast<unsigned char*>(data)[0], 9);
    EXPECT_EQ(ZvSysComposeAtIndex(o.composer, 0, "u8u8", uint64_t{1}, uint64_t{2}), 0u);
    ZvSysComposeGetSize(o.composer, &size);
    EXPECT_EQ(size, 16u);
    // The index must lie below the current size; the end itself is refused, so plain compose is
    // the way to append.
    EXPECT_EQ(ZvSysComposeAtIndex(o.composer, 16, "u4", 1), zverr::COMMON_WRONG_ARGUMENTS);
    ZvSysResetComposer(o.composer);
    ZvSysComposeGetSize(o.composer, &size);
    EXPECT_EQ(size, 0u);
}

TEST(BinaryObjects, IndexOfBothKindsAndRoundTrip) {
    Objects o;
    ASSERT_EQ(ZvSysCompose(o.composer, "u4c", 7, "ab"), 0u);
    uint64_t index = 0;
    ASSERT_EQ(ZvSysGetIndex(o.composer, &index), 0u);
    // 4 for the number, 4 for the length word and 3 for "ab" with its zero.
    EXPECT_EQ(index, 11u);

    void* data = nullptr;
    ZvSysComposeGetBuffer(o.composer, &data);
    uint32_t value = 0;
    char text[3] = {};
    EXPECT_EQ(ZvSysParse(o.parser, "u4", &value), zverr::COMMON_WRONG_ARGUMENTS);  // no data yet
    ASSERT_EQ(ZvSysInitParser(o.parser, data, index), 0u);
    ASSERT_EQ(ZvSysParse(o.parser, "u4", &value), 0u);
    ASSERT_EQ(ZvSysGetIndex(o.parser, &index), 0u);
    EXPECT_EQ(index, 4u);
    ASSERT_EQ(ZvSysParse(o.parser, "c2", text), 0u);
    EXPECT_EQ(value, 7u);
    EXPECT_STREQ(text, "ab");
}

TEST(BinaryParser, NullTextIsAnError) {
    Objects o;
    const unsigned char null_text[] = {0xFF, 0xFF, 0xFF, 0xFF};
    char text[8];
    ZvSysInitParser(o.parser, null_text, sizeof null_text);
    // The parser copies into the caller's array, which cannot express null, so the null mark is an
    // error rather than an empty text.
    EXPECT_EQ(ZvSysParse(o.parser, "c7", text), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(BinaryComposer, ExtraReferenceKeepsItAlive) {
    IZvSysComposer* c = nullptr;
    ASSERT_EQ(ZvSysCreateBinaryComposer(&c), 0u);
    // Creation counts as the first reference. Each free drops one, so the object survives the
    // first call and goes with the second.
    EXPECT_EQ(c->AddRef(), 2);
    ZvSysFreeComposer(c);
    EXPECT_EQ(ZvSysCompose(c, "a", 'x'), 0u);  // still alive
    ZvSysFreeComposer(c);
}

}  // namespace
