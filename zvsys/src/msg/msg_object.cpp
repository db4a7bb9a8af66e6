#include "msg/msg_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "msg/msg_pool.h"
#include "zvsys/msg.h"

namespace NS_ZvSysMsg {

const char* const kStdFieldNames[7] = {"Zv_Type", "Zv_SendId", "Zv_ReplyId", "Zv_From",
                                       "Zv_To",   "Zv_Body",   "Zv_Category"};

StdField StandardFieldOf(const char* name) {
    if (name[0] != 'Z' || name[1] != 'v') return kNotStandard;
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(name, kStdFieldNames[i]) == 0) return static_cast<StdField>(i);
    return kNotStandard;
}

ZvMsg* CreateMessage(uint32_t inline_capacity, const void* initial, uint32_t initial_size) {
    const size_t total = sizeof(ZvMsg) + inline_capacity;
    void* memory = nullptr;
    CZvMsgPool* pool = ThePool();
    if (pool && total <= CZvMsgPool::kElementSize) memory = pool->Take();
    if (!memory) memory = std::malloc(total);
    if (!memory) return nullptr;
    ZvMsg* msg = new (memory) ZvMsg{};
    msg->inline_capacity = inline_capacity;
    msg->used = initial_size;
    msg->refs.store(1, std::memory_order_relaxed);
    if (initial_size) std::memcpy(msg->InlineArea(), initial, initial_size);
    return msg;
}

namespace {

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
        if (size > 0 && msg->used + size <= msg->inline_capacity) {
            copy = msg->InlineArea() + msg->used;
            msg->used += static_cast<uint32_t>(size);
        } else {
            copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
            if (!copy) return zverr::COMMON_NO_MEMORY;
        }
        std::memmove(copy, data, size);
    }
    ReleaseValue(msg, *slot);
    *slot = copy;
    return 0;
}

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

ZvMsgUserField* FindUser(const ZvMsg* msg, const char* name) {
    for (uint16_t i = 0; i < msg->user_count; ++i)
        if (std::strcmp(msg->user[i].name, name) == 0) return &msg->user[i];
    return nullptr;
}

}  // namespace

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
    std::free(msg->user);
    msg->~ZvMsg();
    CZvMsgPool* pool = ThePool();
    if (!pool || !pool->Give(msg)) std::free(msg);
}

ZvErrCode SetField(ZvMsg* msg, const char* name, const void* data, uint64_t size) {
    if (!msg || !name) return zverr::COMMON_WRONG_ARGUMENTS;
    if (size > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    const StdField f = StandardFieldOf(name);
    switch (f) {
        case kType:
        case kSendId:
        case kReplyId: {
            const uint64_t width = f == kType ? 4 : 8;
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
            if (rc == 0 && f == kBody) msg->body_size = data ? size : 0;
            return rc;
        }
        case kNotStandard:
            break;
    }
    if (ZvMsgUserField* u = FindUser(msg, name)) {
        const ZvErrCode rc = StoreValue(msg, &u->value, data, size);
        if (rc == 0) u->size = size;
        return rc;
    }
    // A new user field. The count is 16-bit: the field after the last is refused.
    if (msg->user_count == UINT16_MAX) return zverr::COMMON_OVERFLOW;
    if (msg->user_count == msg->user_capacity) {
        const uint32_t grown = std::min<uint32_t>(msg->user_capacity + 8u, UINT16_MAX);
        auto* table =
            static_cast<ZvMsgUserField*>(std::realloc(msg->user, grown * sizeof(ZvMsgUserField)));
        if (!table) return zverr::COMMON_NO_MEMORY;
        msg->user = table;
        msg->user_capacity = static_cast<uint16_t>(grown);
    }
    ZvMsgUserField& entry = msg->user[msg->user_count];
    entry = ZvMsgUserField{nullptr, nullptr, size};
    if (StoreValue(msg, &entry.name, name, std::strlen(name) + 1) != 0)
        return zverr::COMMON_NO_MEMORY;
    ++msg->user_count;
    const ZvErrCode rc = StoreValue(msg, &entry.value, data, size);
    if (rc != 0) entry.size = 0;
    return rc;
}

}  // namespace NS_ZvSysMsg
