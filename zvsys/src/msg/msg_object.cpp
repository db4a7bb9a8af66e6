/*
 * Creates, fills, searches and destroys messages. Reads and writes by name first ask
 * StandardFieldOf; other names go to the user-field table, which FindUser scans or, in larger
 * messages, looks up through a hash index. StoreValue makes the private copies, in the inline area
 * while it has room and then on the heap, and ReleaseValue tells the two apart by address. The
 * field functions take no lock, so callers that share a message must keep writes apart from other
 * access.
 */
#include "msg/msg_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "msg/msg_pool.h"
#include "msg/small_copy.h"
#include "zvsys/msg.h"

namespace NS_ZvSysMsg {

// The order must match the StdField values, because StandardFieldOf uses the field as the index.
const char* const kStdFieldNames[7] = {"Zv_Type", "Zv_SendId", "Zv_ReplyId", "Zv_From",
                                       "Zv_To",   "Zv_Body",   "Zv_Category"};

// The tests run left to right and stop at the first mismatch, so a short name is not read past its
// terminator. "Zv_Total" picks kTo by its fifth letter, then fails the comparison of "otal" with
// "o" and is treated as a user field.
StdField StandardFieldOf(const char* name) {
    if (name[0] != 'Z' || name[1] != 'v' || name[2] != '_') return kNotStandard;
    // One candidate by the letter after "Zv_", then the rest compared whole.
    StdField f;
    switch (name[3]) {
        case 'T':
            f = name[4] == 'o' ? kTo : kType;
            break;
        case 'S':
            f = kSendId;
            break;
        case 'R':
            f = kReplyId;
            break;
        case 'F':
            f = kFrom;
            break;
        case 'B':
            f = kBody;
            break;
        case 'C':
            f = kCategory;
            break;
        default:
            return kNotStandard;
    }
    return std::strcmp(name + 4, kStdFieldNames[f] + 4) == 0 ? f : kNotStandard;
}

// Takes a pool element when header and inline area fit one, and falls back to malloc when the pool
// gives nothing. The caller must keep initial_size within inline_capacity; it is not checked here.
ZvMsg* CreateMessage(uint32_t inline_capacity, const void* initial, uint32_t initial_size) {
    const size_t total = sizeof(ZvMsg) + inline_capacity;
    void* memory = nullptr;
    CZvMsgPool* pool = ThePool();
    if (pool && total <= CZvMsgPool::kElementSize) memory = pool->Take();
    if (!memory) memory = std::malloc(total);
    if (!memory) return nullptr;
    // The empty braces null the pointers and zero the counts, which DestroyMessage relies on; the
    // inline area behind the header is not cleared.
    ZvMsg* msg = new (memory) ZvMsg{};
    msg->inline_capacity = inline_capacity;
    msg->used = initial_size;
    msg->refs.store(1, std::memory_order_relaxed);
    if (initial_size) std::memcpy(msg->InlineArea(), initial, initial_size);
    return msg;
}

namespace {

// Inline bytes are not reclaimed before the message goes. With 424 bytes of room, setting a
// 200-byte body three times uses 200, then 400, and the third copy goes to the heap.
void ReleaseValue(ZvMsg* msg, void* value) {
    if (value && !msg->IsInline(value)) std::free(value);
}

// Stores a private copy of `size` bytes in *slot. The new copy is made
// before the old value is released, so a failed store keeps the old value
// and data may point into the value it replaces.
ZvErrCode StoreValue(ZvMsg* msg, void* slot_ptr, const void* data, uint64_t size) {
    auto** slot = static_cast<unsigned char**>(slot_ptr);
    unsigned char* copy = nullptr;
    if (data) {
        // The sum is 64-bit and cannot wrap for the sizes the setters admit. An empty value skips
        // the inline area and gets a one-byte heap block, so its pointer is not null and it stays
        // distinct from an absent value.
        if (size > 0 && msg->used + size <= msg->inline_capacity) {
            copy = msg->InlineArea() + msg->used;
            msg->used += static_cast<uint32_t>(size);
        } else {
            copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
            if (!copy) return zverr::COMMON_NO_MEMORY;
        }
        CopyBytes(copy, data, size);
    }
    ReleaseValue(msg, *slot);
    *slot = copy;
    return 0;
}

// Gives the address of the pointer member, so FindField can read through it and SetStandardField
// can replace it. The fixed-width fields have no such slot and give null.
void* const* VariableSlot(const ZvMsg* msg, StdField f) {
    switch (f) {
        case kFrom:
            return reinterpret_cast<void* const*>(&msg->from);
        case kTo:
            return reinterpret_cast<void* const*>(&msg->to);
        case kBody:
            return reinterpret_cast<void* const*>(&msg->body);
        case kCategory:
            return reinterpret_cast<void* const*>(&msg->category);
        default:
            return nullptr;
    }
}

// The user-field table is one heap block: this header, then the fields
// (msg->user points at the first field). The index is an open-addressing
// table of field numbers + 1, made once the message holds kIndexFrom fields.
struct UserTable {
    uint32_t* index;
    uint32_t mask;
    uint32_t pad;
};
// The fields start right behind the header, so its size must keep them aligned.
static_assert(sizeof(UserTable) % alignof(ZvMsgUserField) == 0);

constexpr uint16_t kIndexFrom = 16;

UserTable* TableOf(const ZvMsg* msg) {
    return msg->user ? reinterpret_cast<UserTable*>(msg->user) - 1 : nullptr;
}

// The cast to unsigned char gives the same hash whether plain char is signed or not. Filing and
// lookup must both use this function, or filed names would not be found.
uint32_t HashName(const char* name) {
    uint32_t h = 2166136261u;
    for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
    return h;
}

// Files field i unless an earlier field of the same name is there (the
// first of equal names is the one found, as by a scan).
void IndexInsert(const ZvMsg* msg, UserTable* t, uint32_t i) {
    const char* name = msg->user[i].name;
    for (uint32_t slot = HashName(name) & t->mask;; slot = (slot + 1) & t->mask) {
        const uint32_t e = t->index[slot];
        if (e == 0) {
            // Stored as i + 1 because 0 marks a free slot: field 0 is filed as 1.
            t->index[slot] = i + 1;
            return;
        }
        if (std::strcmp(msg->user[e - 1].name, name) == 0) return;
    }
}

ZvMsgUserField* FindUser(const ZvMsg* msg, const char* name) {
    const UserTable* t = TableOf(msg);
    if (t && t->index) {
        for (uint32_t slot = HashName(name) & t->mask;; slot = (slot + 1) & t->mask) {
            const uint32_t e = t->index[slot];
            // A free slot proves the name absent, since fields are not removed singly and leave no
            // gaps in a probe run. The index is at most half full, so the loop always meets such a
            // slot.
            if (e == 0) return nullptr;
            if (std::strcmp(msg->user[e - 1].name, name) == 0) return &msg->user[e - 1];
        }
    }
    for (uint16_t i = 0; i < msg->user_count; ++i)
        if (std::strcmp(msg->user[i].name, name) == 0) return &msg->user[i];
    return nullptr;
}

}  // namespace

ZvErrCode ReserveUserField(ZvMsg* msg) {
    if (msg->user_count == UINT16_MAX) return zverr::COMMON_OVERFLOW;
    if (msg->user_count < msg->user_capacity) return 0;
    // The capacity runs 8, 16, 32 and so on up to 32768, then 65535, as 65536 would not fit the
    // 16-bit member.
    const uint32_t grown =
        std::min<uint32_t>(std::max<uint32_t>(msg->user_capacity * 2u, 8u), UINT16_MAX);
    UserTable* old = TableOf(msg);
    // On failure realloc leaves the old block intact and msg still points to it. On success the
    // table may have moved, so field pointers taken earlier must not be used.
    auto* t = static_cast<UserTable*>(
        std::realloc(old, sizeof(UserTable) + grown * sizeof(ZvMsgUserField)));
    if (!t) return zverr::COMMON_NO_MEMORY;
    // Only a new block needs a blank header. A grown one carries its index along, which stays
    // right after a move because it holds field numbers, not addresses.
    if (!old) *t = UserTable{nullptr, 0, 0};
    msg->user = reinterpret_cast<ZvMsgUserField*>(t + 1);
    msg->user_capacity = static_cast<uint16_t>(grown);
    return 0;
}

void IndexNewUserField(ZvMsg* msg) {
    const uint32_t count = msg->user_count;
    if (count < kIndexFrom) return;
    UserTable* t = TableOf(msg);
    // Kept at most half full: rebuilt at four times the count when it would pass that.
    if (t->index && count * 2 <= t->mask + 1) {
        IndexInsert(msg, t, count - 1);
        return;
    }
    // The first build, at 16 fields, gives 64 slots, enough for up to 32 fields. The 33rd would
    // pass half, so the size doubles until it reaches at least 132, which gives 256.
    uint32_t size = 64;
    while (size < count * 4) size *= 2;
    auto* index = static_cast<uint32_t*>(std::calloc(size, sizeof(uint32_t)));
    std::free(t->index);
    if (!index) {  // without an index, lookups scan: nothing is lost
        // The next new field finds no index and tries to build it again.
        t->index = nullptr;
        return;
    }
    t->index = index;
    t->mask = size - 1;
    for (uint32_t i = 0; i < count; ++i) IndexInsert(msg, t, i);
}

// Names and values are reached through this table, so they must be released before it, as
// DestroyMessage does.
void FreeUserTable(ZvMsg* msg) {
    if (UserTable* t = TableOf(msg)) {
        std::free(t->index);
        std::free(t);
    }
    msg->user = nullptr;
    msg->user_capacity = 0;
}

void FindField(const ZvMsg* msg, const char* name, const void** data, uint64_t* size) {
    const void* p = nullptr;
    uint64_t n = 0;
    switch (StdField f = StandardFieldOf(name)) {
        case kType:
            p = &msg->type, n = 4;
            break;
        case kSendId:
            p = &msg->send_id, n = 8;
            break;
        case kReplyId:
            p = &msg->reply_id, n = 8;
            break;
        case kBody:
            p = msg->body, n = p ? msg->body_size : 0;
            break;
        case kFrom:
        case kTo:
        case kCategory:
            p = *VariableSlot(msg, f);
            // These three have no stored size; it is measured as text with its terminator, so
            // "abc" gives 4. Only the body keeps its size in the header.
            n = p ? std::strlen(static_cast<const char*>(p)) + 1 : 0;
            break;
        case kNotStandard:
            if (const ZvMsgUserField* u = FindUser(msg, name)) p = u->value, n = p ? u->size : 0;
            break;
    }
    *data = p;
    *size = n;
}

void DestroyMessage(ZvMsg* msg) {
    ReleaseValue(msg, msg->from);
    ReleaseValue(msg, msg->to);
    ReleaseValue(msg, msg->body);
    ReleaseValue(msg, msg->category);
    for (uint16_t i = 0; i < msg->user_count; ++i) {
        ReleaseValue(msg, msg->user[i].name);
        ReleaseValue(msg, msg->user[i].value);
    }
    FreeUserTable(msg);
    msg->~ZvMsg();
    CZvMsgPool* pool = ThePool();
    // Comes last because the inline test in ReleaseValue needs the header. A block that the pool
    // does not take back goes to free.
    if (!pool || !pool->Give(msg)) std::free(msg);
}

ZvErrCode SetStandardField(ZvMsg* msg, StdField f, const void* data, uint64_t size) {
    if (!msg) return zverr::COMMON_WRONG_ARGUMENTS;
    if (size > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    switch (f) {
        case kType:
        case kSendId:
        case kReplyId: {
            const uint64_t width = f == kType ? 4 : 8;
            // Fixed-width fields need exactly their width and cannot be cleared with null data: 8
            // bytes for Zv_Type are refused.
            if (size != width || !data) return zverr::COMMON_WRONG_ARGUMENTS;
            void* dest = f == kType     ? static_cast<void*>(&msg->type)
                         : f == kSendId ? static_cast<void*>(&msg->send_id)
                                        : static_cast<void*>(&msg->reply_id);
            std::memcpy(dest, data, width);
            return 0;
        }
        case kFrom:
        case kTo:
        case kBody:
        case kCategory: {
            const ZvErrCode rc =
                StoreValue(msg, const_cast<void**>(VariableSlot(msg, f)), data, size);
            // The size changes only after the store succeeded, so a failure keeps the old body and
            // its size together.
            if (rc == 0 && f == kBody) msg->body_size = data ? size : 0;
            return rc;
        }
        case kNotStandard:
            break;
    }
    return zverr::COMMON_WRONG_ARGUMENTS;
}

ZvErrCode SetField(ZvMsg* msg, const char* name, const void* data, uint64_t size) {
    if (!msg || !name) return zverr::COMMON_WRONG_ARGUMENTS;
    if (size > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    if (const StdField f = StandardFieldOf(name); f != kNotStandard)
        return SetStandardField(msg, f, data, size);
    if (ZvMsgUserField* u = FindUser(msg, name)) {
        const ZvErrCode rc = StoreValue(msg, &u->value, data, size);
        if (rc == 0) u->size = size;
        return rc;
    }
    // A new user field. The count is 16-bit: the field after the last is refused.
    if (ZvErrCode rc = ReserveUserField(msg)) return rc;
    // Taken after ReserveUserField, which may move the table; nothing below moves it again.
    ZvMsgUserField& entry = msg->user[msg->user_count];
    entry = ZvMsgUserField{nullptr, nullptr, size};
    if (StoreValue(msg, &entry.name, name, std::strlen(name) + 1) != 0)
        return zverr::COMMON_NO_MEMORY;
    // Counted only once the name is stored, so a failure before this adds no field. It must
    // precede IndexNewUserField, which files the field at user_count - 1.
    ++msg->user_count;
    IndexNewUserField(msg);
    const ZvErrCode rc = StoreValue(msg, &entry.value, data, size);
    // The field stays in the table with its name but no value, so lookups report it absent, and a
    // later SetField with the same name fills it.
    if (rc != 0) entry.size = 0;
    return rc;
}

}  // namespace NS_ZvSysMsg
