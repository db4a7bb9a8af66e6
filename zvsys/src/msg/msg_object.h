// The message object: a header followed by its inline storage area. Values
// (the variable standard fields, user-field names and values) are private
// copies kept in the inline area while it has room, else in heap blocks of
// their own; whether a pointer is inline is decided by its address.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "zvsys/errors.h"

struct ZvMsgUserField {
    char* name;
    unsigned char* value;
    uint64_t size;
};

struct ZvMsg {
    uint32_t inline_capacity;
    uint32_t used;
    std::atomic<int32_t> refs;
    uint32_t type;
    uint64_t send_id;
    uint64_t reply_id;
    char* from;
    char* to;
    unsigned char* body;
    uint64_t body_size;
    char* category;
    uint16_t user_capacity;
    uint16_t user_count;
    ZvMsgUserField* user;

    unsigned char* InlineArea() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* InlineArea() const {
        return reinterpret_cast<const unsigned char*>(this + 1);
    }
    // The end itself counts: a message read from a block may point an empty
    // value there, and no heap block of its own can start at that address.
    bool IsInline(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(InlineArea());
        return a >= b && a <= b + inline_capacity;
    }
};

namespace NS_ZvSysMsg {

constexpr uint32_t kDefaultInlineCapacity = 424;
static_assert(sizeof(ZvMsg) + kDefaultInlineCapacity <= 512,
              "a default message must fit one pool element");

// The standard fields by their block position.
enum StdField : int {
    kType = 0,
    kSendId = 1,
    kReplyId = 2,
    kFrom = 3,
    kTo = 4,
    kBody = 5,
    kCategory = 6,
    kNotStandard = -1
};
extern const char* const kStdFieldNames[7];

// The standard field a name denotes (byte for byte), or kNotStandard.
StdField StandardFieldOf(const char* name);

// A new message with the given inline capacity whose inline area starts
// with `initial` (its used count is their length); null when out of memory.
ZvMsg* CreateMessage(uint32_t inline_capacity, const void* initial, uint32_t initial_size);

// Drops the values and gives the object back to the pool or the heap.
void DestroyMessage(ZvMsg* msg);

// Sets a standard or user field by name (the rules of ZvMsgSetField).
ZvErrCode SetField(ZvMsg* msg, const char* name, const void* data, uint64_t size);
// Sets the standard field f (not kNotStandard) as SetField does for its name.
ZvErrCode SetStandardField(ZvMsg* msg, StdField f, const void* data, uint64_t size);

// Makes room in the user-field table for one more field (the table grows
// geometrically); COMMON_OVERFLOW past the 16-bit count.
ZvErrCode ReserveUserField(ZvMsg* msg);

// Files the newest user field (msg->user[user_count - 1]) in the name index
// that a message keeps once it holds many user fields. Called on the write
// path only, so that lookups never modify a message.
void IndexNewUserField(ZvMsg* msg);

// Frees the user-field table and its index (not the names and values).
void FreeUserTable(ZvMsg* msg);

// Looks a field up: pointer and size (null and 0 when absent).
void FindField(const ZvMsg* msg, const char* name, const void** data, uint64_t* size);

}  // namespace NS_ZvSysMsg
