/*
 * Checks the message object through its C exports and, where placement matters, through the raw
 * ZvMsg behind the handle. A helper supplies fresh messages; the tests write fields by name or
 * dedicated setter and read them back as borrowed pointers, copies or typed values. Others inspect
 * user_count, the user table, the inline value area and the pool to pin down where a value or
 * message lives. The pool is shared by the whole process, so the pool test has to keep hold of
 * what it takes until it has emptied it.
 */
#include "msg/msg_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "msg/msg_pool.h"
#include "zvsys/msg.h"

namespace {

// Put() hands the export the address of the smart pointer's handle to fill. The check is EXPECT
// because a fatal ASSERT returns void and cannot be used in a function that returns a value.
CZvMsgPtr NewMessage() {
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    return m;
}

TEST(Msg, StandardFieldsOnlyByExactName) {
    CZvMsgPtr m = NewMessage();
    uint32_t type = 7;
    // The field is 4 bytes wide, so a stated size of 8 is refused, as is a null pointer with a
    // non-zero size. Neither refusal may change the message.
    EXPECT_EQ(ZvMsgSetField(m, "Zv_Type", &type, 8), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMsgSetField(m, "Zv_Type", nullptr, 4), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMsgSetField(m, "Zv_Type", &type, 4), 0u);
    ASSERT_EQ(ZvMsgGetType(m, &type), 0u);
    EXPECT_EQ(type, 7u);

    // Names that merely look standard are user fields.
    EXPECT_EQ(ZvMsgSetFieldStr(m, "Zv_System", "sys"), 0u);
    EXPECT_EQ(ZvMsgSetFieldStr(m, "zv_from", "lower"), 0u);
    // Both look-alikes took a user slot; a standard field such as Zv_Type is not counted here.
    EXPECT_EQ(m.Get()->user_count, 2);
    const void* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetBinaryField(m, "Zv_System", &data, &size), 0u);
    EXPECT_STREQ(static_cast<const char*>(data), "sys");
    EXPECT_EQ(size, 4u);
    // Storing zv_from did not fill Zv_From, so names are compared case-sensitively.
    EXPECT_EQ(ZvMsgGetBinaryField(m, "Zv_From", &data, &size), zverr::MSG_FIELD_NOT_FOUND);
}

TEST(Msg, NewMessageLookups) {
    CZvMsgPtr m = NewMessage();
    struct {
        const char* name;
        ZvErrCode rc;
        uint64_t size;
    } cases[] = {
        {"Zv_Type", 0, 4},
        {"Zv_SendId", 0, 8},
        {"Zv_ReplyId", 0, 8},
        {"Zv_From", zverr::MSG_FIELD_NOT_FOUND, 0},
        {"Zv_Body", zverr::MSG_FIELD_NOT_FOUND, 0},
        {"anything", zverr::MSG_FIELD_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        // Both outputs start with junk, a non-null pointer and 99, so the checks below prove that
        // a failed lookup overwrites them with null and 0.
        const void* data = &c;
        uint64_t size = 99;
        EXPECT_EQ(ZvMsgGetBinaryField(m, c.name, &data, &size), c.rc) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(data == nullptr, c.rc != 0) << c.name;
    }
}

TEST(Msg, TextFieldsAndBody) {
    CZvMsgPtr m = NewMessage();
    ASSERT_EQ(ZvMsgSetAddrTo(m, "FORTS_TS"), 0u);
    ASSERT_EQ(ZvMsgSetCategory(m, "VALMO_MSG"), 0u);
    ASSERT_EQ(ZvMsgSetBodyStr(m, "hello"), 0u);
    const char* to = nullptr;
    const char* cat = nullptr;
    ZvMsgGetAddrTo(m, &to);
    ZvMsgGetCategory(m, &cat);
    EXPECT_STREQ(to, "FORTS_TS");
    EXPECT_STREQ(cat, "VALMO_MSG");
    uint64_t size = 0;
    ZvMsgGetBodySize(m, &size);
    EXPECT_EQ(size, 6u);
    uint64_t from_size = 0;
    // The data output may be null when only the size is wanted.
    EXPECT_EQ(ZvMsgGetBinaryField(m, "Zv_To", nullptr, &from_size), 0u);
    EXPECT_EQ(from_size, 9u);  // with the terminator

    // Body copies: size query, short buffer, exact buffer.
    char buf[6];
    size = 0;
    // A null buffer asks for the size: the answer arrives in size, but the code is a distinct
    // non-zero one, so callers must not treat it as plain failure.
    EXPECT_EQ(ZvMsgCopyBody(m, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, 6u);
    size = 5;
    EXPECT_EQ(ZvMsgCopyBody(m, buf, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    size = 6;
    EXPECT_EQ(ZvMsgCopyBody(m, buf, &size), 0u);
    EXPECT_STREQ(buf, "hello");

    // A null string removes the body, which differs from storing an empty one as done below.
    ASSERT_EQ(ZvMsgSetBodyStr(m, nullptr), 0u);
    ZvMsgGetBodySize(m, &size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ZvMsgCopyBody(m, buf, &size), zverr::COMMON_WRONG_ARGUMENTS);  // no body
    // An empty value with data stays present.
    ASSERT_EQ(ZvMsgSetBody(m, "", 0), 0u);
    const void* body = nullptr;
    ZvMsgGetBody(m, &body, &size);
    // Size is 0 for a missing body and for an empty one alike; only the pointer tells them apart.
    EXPECT_NE(body, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(Msg, TypedCopiersCopyExactlyTheFieldBytes) {
    CZvMsgPtr m = NewMessage();
    ASSERT_EQ(ZvMsgSetFieldUINT16(m, "short", 0xBEEF), 0u);
    ASSERT_EQ(ZvMsgSetFieldINT64(m, "long", -2), 0u);
    uint32_t dest = 0x11223344;
    // Only the field's own 2 bytes are copied. On a little-endian machine they replace the low
    // half, so 0x11223344 becomes 0x1122BEEF, and a caller who wants a clean number must zero the
    // destination first.
    EXPECT_EQ(ZvMsgCopyFieldUINT32(m, "short", &dest), 0u);
    EXPECT_EQ(dest, 0x1122BEEFu);  // upper bytes untouched
    EXPECT_EQ(ZvMsgCopyFieldUINT32(m, "long", &dest), zverr::COMMON_BUFFER_TOO_SMALL);
    int64_t wide = 0;
    EXPECT_EQ(ZvMsgCopyFieldINT64(m, "long", &wide), 0u);
    EXPECT_EQ(wide, -2);
    EXPECT_EQ(ZvMsgCopyFieldINT8(m, "absent", reinterpret_cast<int8_t*>(&wide)),
              zverr::MSG_FIELD_NOT_FOUND);
    char buf[2];
    uint64_t size = 1;
    EXPECT_EQ(ZvMsgCopyField(m, "short", buf, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 1u);  // unchanged on a short buffer
    // The limit applies to the stated capacity, not to the field: a 2-byte value is refused
    // because the caller claims 0xFFFFFFFF bytes. The setter below has to refuse the same size
    // before it reads from the 2-byte buf.
    size = uint64_t{0xFFFFFFFF};
    EXPECT_EQ(ZvMsgCopyField(m, "short", buf, &size), zverr::COMMON_BUFFER_TOO_LARGE);
    EXPECT_EQ(ZvMsgSetField(m, "big", buf, uint64_t{0xFFFFFFFF}), zverr::COMMON_BUFFER_TOO_LARGE);
}

TEST(Msg, ResettingAUserFieldKeepsItsPlace) {
    CZvMsgPtr m = NewMessage();
    ZvMsgSetFieldStr(m, "a", "1");
    ZvMsgSetFieldStr(m, "b", "2");
    ZvMsgSetFieldStr(m, "a", "longer value");
    const ZvMsg* raw = m.Get();
    ASSERT_EQ(raw->user_count, 2);
    EXPECT_STREQ(raw->user[0].name, "a");
    EXPECT_STREQ(reinterpret_cast<const char*>(raw->user[0].value), "longer value");
    // 12 characters plus the terminator.
    EXPECT_EQ(raw->user[0].size, 13u);
    EXPECT_STREQ(raw->user[1].name, "b");
    // A value may be set from its own storage.
    const void* self = nullptr;
    uint64_t n = 0;
    ZvMsgGetBinaryField(m, "a", &self, &n);
    // Offset 7 skips "longer " and leaves 13 - 7 = 6 bytes, "value" with its terminator. The
    // source lies inside the value being replaced, so the setter must take the bytes before it
    // drops or overwrites the old storage.
    EXPECT_EQ(ZvMsgSetField(m, "a", static_cast<const char*>(self) + 7, n - 7), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(raw->user[0].value), "value");
    // Null data: the field stays, absent.
    EXPECT_EQ(ZvMsgSetField(m, "b", nullptr, 0), 0u);
    EXPECT_EQ(ZvMsgGetBinaryField(m, "b", nullptr, nullptr), zverr::MSG_FIELD_NOT_FOUND);
    // The slot is still counted although the lookup reports the field as missing, so the table
    // does not shrink.
    EXPECT_EQ(raw->user_count, 2);
}

TEST(Msg, ValuesUseTheInlineAreaUntilItIsSpent) {
    CZvMsgPtr m = NewMessage();
    std::vector<char> body(400, 'x');
    ASSERT_EQ(ZvMsgSetBody(m, body.data(), body.size()), 0u);
    EXPECT_TRUE(m.Get()->IsInline(m.Get()->body));
    // The first 400 bytes stay spent, so this second body no longer fits in what is left and has
    // to live elsewhere.
    ASSERT_EQ(ZvMsgSetBody(m, body.data(), body.size()), 0u);
    EXPECT_FALSE(m.Get()->IsInline(m.Get()->body));       // inline space is not given back
    ASSERT_EQ(ZvMsgSetFieldStr(m, "small", "fits"), 0u);  // 24 bytes remain inline
    EXPECT_TRUE(m.Get()->IsInline(m.Get()->user[0].value));
}

TEST(Msg, PoolServesSmallMessagesAndTheHeapTheRest) {
    auto* pool = NS_ZvSysMsg::ThePool();
    ASSERT_NE(pool, nullptr);
    std::vector<CZvMsgPtr> held;
    while (true) {  // take every free element
        CZvMsgPtr m = NewMessage();
        // Ownership is read before the move below, which leaves m empty.
        const bool pooled = pool->Owns(m.Get());
        // Holding each message keeps its element out of the pool. The loop ends with the first
        // message the pool could not serve, which is therefore the last in held.
        held.push_back(std::move(m));
        if (!pooled) break;
    }
    ZvMsg* heap = held.back().Get();
    EXPECT_FALSE(pool->Owns(heap));
    held.pop_back();  // freed to the heap, not into the pool
    // Had the heap message gone into the pool, this create would get it back. The temporary lives
    // until the end of the statement, so Get() is still valid inside Owns.
    EXPECT_FALSE(pool->Owns(NewMessage().Get()));
    ZvMsg* pooled = held.front().Get();
    // Erasing the handle drops the only reference and returns one element. It is the single free
    // one, so the next create must yield the same address.
    held.erase(held.begin());
    CZvMsgPtr again = NewMessage();
    EXPECT_EQ(again.Get(), pooled);
}

TEST(Msg, HandlesAreCounted) {
    EXPECT_EQ(ZvMsgFreeMessage(nullptr), 0u);
    ZvMsg* m = nullptr;
    ASSERT_EQ(ZvMsgCreateMessage(&m), 0u);
    ZvMsg* dup = nullptr;
    // Duplicating adds a reference to the same object and copies nothing, so m and dup each need
    // their own free.
    ASSERT_EQ(ZvMsgDuplicateMessageHandle(m, &dup), 0u);
    EXPECT_EQ(dup, m);
    ZvMsgFreeMessage(m);
    EXPECT_EQ(ZvMsgSetFieldStr(dup, "alive", "yes"), 0u);  // still alive
    ZvMsgFreeMessage(dup);
    EXPECT_EQ(ZvMsgCreateMessage(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMsgSetType(nullptr, 1), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(Msg, UserFieldCountStopsAtItsLimit) {
    CZvMsgPtr m = NewMessage();
    ZvMsg* raw = m.Get();
    // The names f0 to f65534 fill all 65535 slots. ASSERT stops at the first failure instead of
    // repeating it thousands of times.
    for (uint32_t i = 0; i < UINT16_MAX; ++i)
        ASSERT_EQ(ZvMsgSetFieldStr(m, ("f" + std::to_string(i)).c_str(), ""), 0u) << i;
    EXPECT_EQ(ZvMsgSetFieldStr(m, "one more", "x"), zverr::COMMON_OVERFLOW);
    EXPECT_EQ(raw->user_count, UINT16_MAX);
    EXPECT_EQ(ZvMsgSetFieldStr(m, "f65534", "existing"), 0u);  // existing fields still change
}

TEST(Msg, ManyUserFieldsAreFoundAndReplacedByName) {
    // Past a handful of fields lookups go through a name index that is
    // rebuilt as the table grows: every field stays reachable and setting
    // a name again replaces its value instead of adding a field.
    CZvMsgPtr m = NewMessage();
    constexpr int kFields = 3000;
    for (int i = 0; i < kFields; ++i)
        ASSERT_EQ(ZvMsgSetFieldINT32(m, std::to_string(i).c_str(), i), 0u);
    // Every seventh name is set again with its value negated: 14 becomes -14 while 15 stays 15.
    // The count must remain 3000.
    for (int i = 0; i < kFields; i += 7)
        ASSERT_EQ(ZvMsgSetFieldINT32(m, std::to_string(i).c_str(), -i), 0u);
    EXPECT_EQ(m.Get()->user_count, kFields);
    for (int i = 0; i < kFields; ++i) {
        int32_t v = 0;
        ASSERT_EQ(ZvMsgCopyFieldINT32(m, std::to_string(i).c_str(), &v), 0u) << i;
        EXPECT_EQ(v, i % 7 == 0 ? -i : i);
    }
    int32_t v = 0;
    EXPECT_NE(ZvMsgCopyFieldINT32(m, "absent", &v), 0u);
    // The Zv_ prefix alone does not make a name standard.
    EXPECT_NE(ZvMsgCopyFieldINT32(m, "Zv_Typo", &v), 0u);
    EXPECT_EQ(ZvMsgCopyFieldINT32(m, "Zv_Type", &v), 0u);  // standard fields are not user fields
    EXPECT_EQ(m.Get()->user_count, kFields);
}

TEST(Msg, SharedAcrossThreads) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        // Eight threads create and free messages at once, so creation, the reference count and the
        // release all run concurrently. Each jthread joins in its destructor, so the test waits
        // here without an explicit join.
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                CZvMsgPtr m = NewMessage();
                ZvMsgSetFieldINT32(m, "i", i);
                ZvMsg* dup = nullptr;
                ZvMsgDuplicateMessageHandle(m, &dup);
                // The inner thread owns the duplicated reference and frees it. It is joined before
                // m goes out of scope, so the last release falls to the outer thread.
                std::thread other([dup] {
                    int32_t v = 0;
                    ZvMsgCopyFieldINT32(dup, "i", &v);
                    ZvMsgFreeMessage(dup);
                });
                other.join();
            }
        });
    }
}

}  // namespace
