/*
 * Checks the byte form of a message by saving it, reading it back and comparing whole blocks.
 * BlockOf turns a message into bytes, and those bytes then go to the three kinds of reader:
 * rebuilding a message, viewing the standard fields, and looking up one field by name. Other tests
 * damage a good block to pin which code each reader returns, or produce the same bytes through the
 * descriptor writer and the compose buffer. Tests share no state; each builds its own message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Asks for the size first and saves into a buffer of exactly that size, so a size reported too
// small shows up as a failed save. EXPECT is used because ASSERT cannot return from a function
// that has a result. The bytes are a copy, so the message may be a temporary.
Bytes BlockOf(ZvMsg* m) {
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetMessageBlockSize(m, &size), 0u);
    Bytes out(size);
    EXPECT_EQ(ZvMsgSaveMessageToBlock(m, out.data(), out.size()), 0u);
    return out;
}

CZvMsgPtr NewMessage() {
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    return m;
}

// A message with every kind of field, used by several tests.
CZvMsgPtr FullMessage() {
    CZvMsgPtr m = NewMessage();
    ZvMsgSetType(m, 0x4015);
    ZvMsgSetSendId(m, 0x1122334455667788ull);
    ZvMsgSetReplyId(m, 42);
    ZvMsgSetAddrFrom(m, "A");
    ZvMsgSetAddrTo(m, "FORTS_TS");
    ZvMsgSetBody(m, "\x00\x01\x02", 3);
    ZvMsgSetCategory(m, "VALMO_MSG");
    ZvMsgSetFieldStr(m, "Zv_System", "1");
    ZvMsgSetFieldUINT64(m, "wide", 7);
    // A null value is kept apart from an empty one: the block carries the name and a lookup there
    // succeeds with size 0, yet a lookup in a message reports it as not found.
    ZvMsgSetField(m, "nothing", nullptr, 0);
    return m;
}

// The signature takes 4 + 5 bytes (its length counts the zero) and the version 4, which makes 13.
// The fixed-width numbers add 4 + 16, up to offset 33. Four null marks for the absent fields and
// two for the end marker add 24, giving 57.
TEST(Block, NewMessageLayout) {
    CZvMsgPtr m = NewMessage();
    Bytes expected = {5, 0, 0, 0, 'Z', 'O', 'R', 'K', 0, 1, 0, 0, 0};
    expected.resize(expected.size() + 4 + 16, 0);
    for (int i = 0; i < 4 + 2; ++i) expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(BlockOf(m), expected);
    EXPECT_EQ(expected.size(), 57u);

    ZvMsgSetAddrFrom(m, "A");
    const Bytes with_from = BlockOf(m);
    ASSERT_EQ(with_from.size(), 59u);
    // The first null mark at offset 33 becomes a length word of 2 followed by 'A' and its zero.
    // The word was there before, so the block grows by 2 only, from 57 to 59.
    EXPECT_EQ(Bytes(with_from.begin() + 33, with_from.begin() + 39), (Bytes{2, 0, 0, 0, 'A', 0}));

    Bytes shorter(58);
    EXPECT_EQ(ZvMsgSaveMessageToBlock(m, shorter.data(), shorter.size()),
              zverr::COMMON_BUFFER_TOO_SMALL);
}

// Comparing the re-saved block with the first one covers all fields at once, including their
// order, which field-by-field checks would miss.
TEST(Block, RoundTripKeepsEveryFieldAndTheBytes) {
    CZvMsgPtr m = FullMessage();
    const Bytes block = BlockOf(m);
    CZvMsgPtr back;
    uint64_t consumed = 0;
    ASSERT_EQ(ZvMsgCreateMessageFromBlock(block.data(), block.size(), back.Put(), &consumed), 0u);
    EXPECT_EQ(consumed, block.size());
    EXPECT_EQ(BlockOf(back), block);
    uint64_t wide = 0;
    EXPECT_EQ(ZvMsgCopyFieldUINT64(back, "wide", &wide), 0u);
    EXPECT_EQ(wide, 7u);
    EXPECT_EQ(ZvMsgGetBinaryField(back, "nothing", nullptr, nullptr), zverr::MSG_FIELD_NOT_FOUND);
    // The rebuilt message can still change.
    EXPECT_EQ(ZvMsgSetFieldStr(back, "Zv_System", "changed"), 0u);

    CZvMsgPtr copy;
    ASSERT_EQ(ZvMsgCopyMessage(copy.Put(), m), 0u);
    EXPECT_EQ(BlockOf(copy), block);

    // Two blocks back to back: the first message, its own size consumed.
    Bytes pair = block;
    pair.insert(pair.end(), block.begin(), block.end());
    // The reader has to stop at the first end marker. The input is twice as long as what it
    // reports as consumed, and that count is what a caller adds to reach the second message.
    ASSERT_EQ(ZvMsgCreateMessageFromBlock(pair.data(), pair.size(), back.Put(), &consumed), 0u);
    EXPECT_EQ(consumed, block.size());
}

TEST(Block, StandardViewAndLookups) {
    const Bytes block = BlockOf(FullMessage());
    uint32_t type = 0;
    uint64_t send_id = 0, body_size = 0;
    const char *from = nullptr, *category = nullptr;
    const void* body = nullptr;
    // Null output arguments are accepted, so a caller can ask for just the fields it needs.
    ASSERT_EQ(ZvMsgGetStandartFieldsFromBlock(block.data(), block.size(), &type, &send_id, nullptr,
                                              &from, nullptr, &category, &body, &body_size),
              0u);
    EXPECT_EQ(type, 0x4015u);
    EXPECT_EQ(send_id, 0x1122334455667788ull);
    EXPECT_STREQ(from, "A");
    EXPECT_STREQ(category, "VALMO_MSG");
    EXPECT_EQ(body_size, 3u);

    // Text sizes include the terminating zero: "FORTS_TS" gives 9 and "1" gives 2, while the body
    // is plain bytes and gives 3. The size starts at 99 below, so the 0 expected for "nothing"
    // must really be written.
    struct {
        const char* name;
        ZvErrCode rc;
        uint64_t size;
    } cases[] = {{"Zv_Type", 0, 4},   {"Zv_SendId", 0, 8},
                 {"Zv_To", 0, 9},     {"Zv_Body", 0, 3},
                 {"Zv_System", 0, 2}, {"wide", 0, 8},
                 {"nothing", 0, 0},   {"absent", zverr::MSG_FIELD_NOT_FOUND, 0}};
    for (const auto& k : cases) {
        const void* data = nullptr;
        uint64_t size = 99;
        EXPECT_EQ(ZvMsgGetBinaryFieldFromBlock(block.data(), block.size(), k.name, &data, &size),
                  k.rc)
            << k.name;
        if (k.rc == 0) {
            EXPECT_EQ(size, k.size) << k.name;
        }
    }
    uint32_t u32 = 0;
    EXPECT_EQ(ZvMsgCopyFieldFromBlockUINT32(block.data(), block.size(), "Zv_Type", &u32), 0u);
    EXPECT_EQ(u32, 0x4015u);
    // The value of "wide" is 7 and would fit, but it is stored in 8 bytes; the stored size
    // decides, not the number.
    EXPECT_EQ(ZvMsgCopyFieldFromBlockUINT32(block.data(), block.size(), "wide", &u32),
              zverr::COMMON_BUFFER_TOO_SMALL);
}

// Creating is stricter than looking up. A block without its end marker that stops exactly between
// two pairs cannot be rebuilt, but a lookup walks off its end and just reports the name as not
// found. A cut inside a pair is refused by both.
TEST(Block, MalformedBlocksAreRefusedByEveryReader) {
    const Bytes good = BlockOf(FullMessage());
    Bytes version2 = good;
    // Offset 9 is the low byte of the version, after the 4-byte length and the 5 bytes of
    // signature text.
    version2[9] = 2;
    Bytes other_signature = good;
    other_signature[4] = 'X';
    Bytes no_end = good;
    no_end.resize(good.size() - 8);  // stops right after the last complete pair
    Bytes cut = good;
    cut.resize(good.size() - 12);  // in the middle of the last user value
    Bytes empty_text = good;
    empty_text[0] = 0;  // signature of length 0

    struct {
        const char* what;
        const Bytes& block;
        ZvErrCode create, lookup;
    } cases[] = {
        {"other signature text", other_signature, 0, zverr::MSG_FIELD_NOT_FOUND},
        {"version 2", version2, zverr::MSG_BAD_MESSAGE_SIGNATURE, zverr::MSG_BAD_MESSAGE_SIGNATURE},
        {"no end marker", no_end, zverr::MSG_BAD_PARSE_BLOCK, zverr::MSG_FIELD_NOT_FOUND},
        {"cut in a value", cut, zverr::MSG_BAD_PARSE_BLOCK, zverr::MSG_BAD_PARSE_BLOCK},
        {"empty signature", empty_text, zverr::MSG_BAD_PARSE_BLOCK, zverr::MSG_BAD_PARSE_BLOCK},
    };
    for (const auto& k : cases) {
        ZvMsg* m = nullptr;
        uint64_t consumed = 0;
        EXPECT_EQ(ZvMsgCreateMessageFromBlock(k.block.data(), k.block.size(), &m, &consumed),
                  k.create)
            << k.what;
        // A refused block leaves the pointer null, so there is something to free only in the row
        // that succeeds.
        if (m) ZvMsgFreeMessage(m);
        const void* data;
        uint64_t size;
        EXPECT_EQ(
            ZvMsgGetBinaryFieldFromBlock(k.block.data(), k.block.size(), "absent", &data, &size),
            k.lookup)
            << k.what;
    }
    // Every prefix of a good block is refused without reading past it.
    for (size_t n = 0; n < good.size() - 8; ++n) {
        // Each prefix gets a vector of its own, so the bytes after n are not simply there to be
        // read. The loop stops before size - 8, the one length that ends between pairs and is
        // covered by the "no end marker" row.
        Bytes prefix(good.begin(), good.begin() + static_cast<long>(n));
        ZvMsg* m = nullptr;
        uint64_t consumed = 0;
        EXPECT_NE(ZvMsgCreateMessageFromBlock(prefix.data(), prefix.size(), &m, &consumed), 0u)
            << n;
        EXPECT_EQ(m, nullptr);
    }
}

TEST(Block, EmptyValueAtTheVeryEndOfALargeBlock) {
    // The block fills the message's inline area exactly, and its last user
    // value is empty: the value points at the end of the area.
    CZvMsgPtr m = NewMessage();
    // 400 bytes of body on top of the 57 of an empty message already exceed the 424 checked below.
    std::string body(400, 'b');
    ZvMsgSetBody(m, body.data(), body.size());
    ZvMsgSetField(m, "empty", "", 0);
    Bytes block = BlockOf(m);
    ASSERT_GT(block.size(), 424u);
    const Bytes end_marker(block.end() - 8, block.end());
    block.resize(block.size() - 8);  // move the empty value last: drop the end marker
    CZvMsgPtr back;
    uint64_t consumed = 0;
    block.insert(block.end(), end_marker.begin(), end_marker.end());
    ASSERT_EQ(ZvMsgCreateMessageFromBlock(block.data(), block.size(), back.Put(), &consumed), 0u);
    const void* data = nullptr;
    uint64_t size = 1;
    EXPECT_EQ(ZvMsgGetBinaryField(back, "empty", &data, &size), 0u);
    EXPECT_EQ(size, 0u);
    // Freed without touching the empty value's address as if it were a heap block.
    back.Reset();
    // The same with the block cut right after the empty value: no end marker.
    block.resize(block.size() - 8);
    ZvMsg* refused = nullptr;
    EXPECT_EQ(ZvMsgCreateMessageFromBlock(block.data(), block.size(), &refused, &consumed),
              zverr::MSG_BAD_PARSE_BLOCK);
}

// Of the fields tried, the send id can be overwritten and the reply id cannot. The value must have
// the field's full 8 bytes, and the refused reply id leaves the block untouched.
TEST(Block, SendIdRewrittenInPlace) {
    Bytes block = BlockOf(FullMessage());
    const Bytes before = block;
    const uint64_t id = 99;
    EXPECT_EQ(ZvMsgSetStandartFieldToBlock(block.data(), block.size(), "Zv_ReplyId", &id, 8),
              zverr::COMMON_NOT_SUPPORTED);
    EXPECT_EQ(block, before);
    EXPECT_EQ(ZvMsgSetStandartFieldToBlock(block.data(), block.size(), "Zv_SendId", &id, 4),
              zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(ZvMsgSetStandartFieldToBlock(block.data(), block.size(), "Zv_SendId", &id, 8), 0u);
    uint64_t got = 0;
    ZvMsgCopyFieldFromBlockUINT64(block.data(), block.size(), "Zv_SendId", &got);
    EXPECT_EQ(got, 99u);
    // The fixed-width numbers end at offset 33, so a block said to be 20 bytes long is cut inside
    // them.
    EXPECT_EQ(ZvMsgSetStandartFieldToBlock(block.data(), 20, "Zv_SendId", &id, 8),
              zverr::MSG_BAD_PARSE_BLOCK);
}

TEST(Block, DescriptorWriterMatchesTheMessageWriter) {
    CZvMsgPtr m = NewMessage();
    ZvMsgSetType(m, 5);
    ZvMsgSetAddrTo(m, "svc");
    ZvMsgSetFieldStr(m, "user", "v");
    const uint32_t type = 5;
    // The first member is either a pointer to a name or a small field id, and the size counts a
    // text's zero. The order here is deliberately not the block's: the writer must still put the
    // standard fields in their places and the user field after them.
    const ZvMsgFieldDesc fields[] = {
        {reinterpret_cast<uintptr_t>("user"), 2, "v"},
        {4, 4, "svc"},  // Zv_To by id
        {reinterpret_cast<uintptr_t>("Zv_Type"), 4, &type},
    };
    uint64_t size = 0;
    ASSERT_EQ(ZvMsgFieldGetMessageBlockSize(fields, 3, &size), 0u);
    Bytes out(size);
    ASSERT_EQ(ZvMsgFieldSaveMessageToBlock(fields, 3, out.data(), out.size()), 0u);
    EXPECT_EQ(out, BlockOf(m));
    EXPECT_EQ(ZvMsgFieldSaveMessageToBlock(fields, 3, out.data(), out.size() - 1),
              zverr::COMMON_BUFFER_TOO_SMALL);
}

TEST(Block, ComposerWithLengthPrefix) {
    CZvMsgPtr m = FullMessage();
    const Bytes block = BlockOf(m);
    CZvComposeBuffer b;
    ZvMsgCompose(&b, "u1", 9);
    ASSERT_EQ(ZvMsgSaveMessageToComposerWithLength(&b, m), 0u);
    // One byte for the u1, four for the length word, then the block; hence the block starts at
    // offset 5.
    ASSERT_EQ(b.length, 1 + 4 + block.size());
    uint32_t prefix;
    std::memcpy(&prefix, b.data + 1, 4);
    EXPECT_EQ(prefix, block.size());
    EXPECT_EQ(Bytes(b.data + 5, b.data + b.length), block);

    // From a parse state over the composed bytes.
    CZvParseState s(b.data, b.length);
    s.position = 5;
    CZvMsgPtr holder = NewMessage();
    // The call gets a pointer that already holds a message and may change it. The holder gives up
    // ownership first and takes back whatever the pointer holds afterwards, so the two never own a
    // message at the same time.
    ZvMsg* raw = holder.Detach();
    ASSERT_EQ(ZvMsgCreateMessageFromParser(&s, &raw), 0u);
    holder.Reset(raw);
    EXPECT_EQ(s.position, b.length);
    EXPECT_EQ(BlockOf(holder), block);
}

}  // namespace
