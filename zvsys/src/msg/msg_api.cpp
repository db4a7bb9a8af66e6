// The ZvMsg exports over the message object.
#include <cstring>

#include "msg/msg_object.h"
#include "zvsys/msg.h"

using namespace NS_ZvSysMsg;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// The stored size counts the terminator, so "abc" takes 4 bytes. A null text passes null data with
// size 0, which clears the field.
ZvErrCode SetText(ZvMsg* msg, StdField f, const char* text) {
    if (!msg) return kBadArgs;
    return SetStandardField(msg, f, text, text ? std::strlen(text) + 1 : 0);
}

// A field that is not set is no error here: *out becomes null and the result is 0.
ZvErrCode GetText(ZvMsg* msg, const char* text, const char** out) {
    if (!msg || !out) return kBadArgs;
    *out = text;
    return 0;
}

// Looks a field up for the copiers; absent gives MSG:FIELD_NOT_FOUND.
ZvErrCode Find(ZvMsg* msg, const char* name, const void** data, uint64_t* size) {
    if (!name) return kBadArgs;
    FindField(msg, name, data, size);
    // A field whose stored value is null counts as absent, just like a name that was never set.
    return *data ? 0 : zverr::MSG_FIELD_NOT_FOUND;
}

// Copies as many bytes as the field holds, which may be fewer than T has. A 2-byte field read into
// a 4-byte integer changes only the first two bytes in memory, so the caller should set *dest
// beforehand. An 8-byte field does not fit there and is refused, leaving *dest as it was.
template <class T>
ZvErrCode CopyTyped(ZvMsg* msg, const char* name, T* dest) {
    if (!msg || !dest) return kBadArgs;
    const void* data;
    uint64_t size;
    if (ZvErrCode rc = Find(msg, name, &data, &size)) return rc;
    if (size > sizeof(T)) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(dest, data, size);  // no extension: the rest of *dest stays
    return 0;
}

}  // namespace

ZV_API ZvErrCode ZvMsgCreateMessage(ZvMsg** out) {
    if (!out) return kBadArgs;
    *out = CreateMessage(kDefaultInlineCapacity, nullptr, 0);
    return *out ? 0 : zverr::COMMON_NO_MEMORY;
}

// Hands out the same message with one more reference, not a copy: changes made through one handle
// show through the other, and each handle needs its own ZvMsgFreeMessage. Relaxed order is enough
// because the caller already holds a reference.
ZV_API ZvErrCode ZvMsgDuplicateMessageHandle(ZvMsg* msg, ZvMsg** out) {
    if (!msg || !out) return kBadArgs;
    msg->refs.fetch_add(1, std::memory_order_relaxed);
    *out = msg;
    return 0;
}

ZV_API ZvErrCode ZvMsgFreeMessage(ZvMsg* msg) {
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
    // acquire-release order makes writes by holders that let go earlier visible before the message
    // is destroyed.
    if (msg && msg->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyMessage(msg);
    return 0;
}

ZV_API ZvErrCode ZvMsgSetType(ZvMsg* msg, uint32_t type) {
    if (!msg) return kBadArgs;
    msg->type = type;
    return 0;
}

ZV_API ZvErrCode ZvMsgGetType(ZvMsg* msg, uint32_t* type) {
    if (!msg || !type) return kBadArgs;
    *type = msg->type;
    return 0;
}

ZV_API ZvErrCode ZvMsgSetSendId(ZvMsg* msg, uint64_t id) {
    if (!msg) return kBadArgs;
    msg->send_id = id;
    return 0;
}

ZV_API ZvErrCode ZvMsgSetReplyId(ZvMsg* msg, uint64_t id) {
    if (!msg) return kBadArgs;
    msg->reply_id = id;
    return 0;
}

ZV_API ZvErrCode ZvMsgGetReplyId(ZvMsg* msg, uint64_t* id) {
    if (!msg || !id) return kBadArgs;
    *id = msg->reply_id;
    return 0;
}

ZV_API ZvErrCode ZvMsgSetAddrFrom(ZvMsg* msg, const char* text) {
    return SetText(msg, kFrom, text);
}
ZV_API ZvErrCode ZvMsgSetAddrTo(ZvMsg* msg, const char* text) {
    return SetText(msg, kTo, text);
}
ZV_API ZvErrCode ZvMsgSetCategory(ZvMsg* msg, const char* text) {
    return SetText(msg, kCategory, text);
}
ZV_API ZvErrCode ZvMsgSetBodyStr(ZvMsg* msg, const char* text) {
    return SetText(msg, kBody, text);
}

ZV_API ZvErrCode ZvMsgGetAddrTo(ZvMsg* msg, const char** text) {
    // The argument is evaluated before GetText can check msg, hence the null test here.
    return GetText(msg, msg ? msg->to : nullptr, text);
}
ZV_API ZvErrCode ZvMsgGetCategory(ZvMsg* msg, const char** text) {
    return GetText(msg, msg ? msg->category : nullptr, text);
}

// Stores the bytes as given and adds no terminator, unlike ZvMsgSetBodyStr. Null data removes the
// body.
ZV_API ZvErrCode ZvMsgSetBody(ZvMsg* msg, const void* data, uint64_t size) {
    if (!msg) return kBadArgs;
    return SetStandardField(msg, kBody, data, size);
}

// Lends the message's own bytes, valid until the body is set again or the message is destroyed. A
// missing body gives null and 0 with a result of 0.
ZV_API ZvErrCode ZvMsgGetBody(ZvMsg* msg, const void** data, uint64_t* size) {
    if (!msg || !data || !size) return kBadArgs;
    *data = msg->body;
    *size = msg->body_size;
    return 0;
}

ZV_API ZvErrCode ZvMsgGetBodySize(ZvMsg* msg, uint64_t* size) {
    if (!msg || !size) return kBadArgs;
    *size = msg->body_size;
    return 0;
}

ZV_API ZvErrCode ZvMsgCopyBody(ZvMsg* msg, void* buf, uint64_t* size) {
    if (!msg || !size || !msg->body) return kBadArgs;
    // The caller's room is saved first because *size is then overwritten with the real size. Both
    // the query with a null buf and the too-small case thus tell the caller how much to provide. A
    // message without a body is refused earlier, with *size unchanged.
    const uint64_t room = *size;
    *size = msg->body_size;
    if (!buf) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (room < msg->body_size) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buf, msg->body, msg->body_size);
    return 0;
}

ZV_API ZvErrCode ZvMsgSetField(ZvMsg* msg, const char* name, const void* data, uint64_t size) {
    return SetField(msg, name, data, size);
}

ZV_API ZvErrCode ZvMsgSetFieldStr(ZvMsg* msg, const char* name, const char* text) {
    return SetField(msg, name, text, text ? std::strlen(text) + 1 : 0);
}

// Both outputs are optional, so passing null for them tests whether the field exists. When it does
// not, those given are set to null and 0.
ZV_API ZvErrCode ZvMsgGetBinaryField(ZvMsg* msg, const char* name, const void** data,
                                     uint64_t* size) {
    if (!msg || !name) return kBadArgs;
    const void* p;
    uint64_t n;
    FindField(msg, name, &p, &n);
    if (data) *data = p;
    if (size) *size = n;
    return p ? 0 : zverr::MSG_FIELD_NOT_FOUND;
}

ZV_API ZvErrCode ZvMsgCopyField(ZvMsg* msg, const char* name, void* buf, uint64_t* size) {
    if (!msg || !size || !buf) return kBadArgs;
    if (*size > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    const void* data;
    uint64_t n;
    if (ZvErrCode rc = Find(msg, name, &data, &n)) return rc;
    // Unlike ZvMsgCopyBody, a failure leaves *size unchanged, so the needed size is not reported
    // here.
    if (*size < n) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buf, data, n);
    *size = n;
    return 0;
}

// Defines one setter and one copier for each integer type in the list. The setter may pass the
// address of its own parameter because SetField stores a copy. For the fixed-width standard fields
// the type must match exactly: Zv_Type takes only a 4-byte value, Zv_SendId and Zv_ReplyId only
// 8-byte ones.
#define ZV_MSG_TYPED_FIELD(SUFFIX, TYPE)                                                \
    ZV_API ZvErrCode ZvMsgSetField##SUFFIX(ZvMsg* msg, const char* name, TYPE value) {  \
        return SetField(msg, name, &value, sizeof value);                               \
    }                                                                                   \
    ZV_API ZvErrCode ZvMsgCopyField##SUFFIX(ZvMsg* msg, const char* name, TYPE* dest) { \
        return CopyTyped(msg, name, dest);                                              \
    }
ZV_MSG_FOR_EACH_INT(ZV_MSG_TYPED_FIELD)
#undef ZV_MSG_TYPED_FIELD

ZV_API void ZvMsgMemCheckpoint(void*) {}
ZV_API void ZvMsgMemDump(void*) {}
// The memory-check exports ignore their arguments; a diff reports 0, no difference.
ZV_API int ZvMsgMemDiff(void*, const void*, const void*) {
    return 0;
}
ZV_API void ZvParserMemCheckpoint(void*) {}
ZV_API void ZvParserMemDump(void*) {}
ZV_API int ZvParserMemDiff(void*, const void*, const void*) {
    return 0;
}
