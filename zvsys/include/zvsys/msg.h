// Messages: the unit that every program sends and receives through the
// router. A message has seven standard fields (Zv_Type, Zv_SendId,
// Zv_ReplyId, Zv_From, Zv_To, Zv_Body, Zv_Category) and named user fields in
// the order they were first set. Any other name, also one that starts with
// "Zv", is a user field; names are compared byte for byte.
//
// A ZvMsg* handle carries one reference: ZvMsgDuplicateMessageHandle adds
// one, ZvMsgFreeMessage drops one. Pointers that getters hand out stay valid
// until that field is replaced or the message is destroyed. One thread at a
// time may change a message; a message nobody changes may be read by many.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

struct ZvMsg;

// Life cycle.
ZV_API ZvErrCode ZvMsgCreateMessage(ZvMsg** out);
ZV_API ZvErrCode ZvMsgDuplicateMessageHandle(ZvMsg* msg, ZvMsg** out);
ZV_API ZvErrCode ZvMsgFreeMessage(ZvMsg* msg);  // always 0

// Standard fields.
ZV_API ZvErrCode ZvMsgSetType(ZvMsg* msg, uint32_t type);
ZV_API ZvErrCode ZvMsgGetType(ZvMsg* msg, uint32_t* type);
ZV_API ZvErrCode ZvMsgSetSendId(ZvMsg* msg, uint64_t id);
ZV_API ZvErrCode ZvMsgSetReplyId(ZvMsg* msg, uint64_t id);
ZV_API ZvErrCode ZvMsgGetReplyId(ZvMsg* msg, uint64_t* id);
ZV_API ZvErrCode ZvMsgSetAddrFrom(ZvMsg* msg, const char* text);
ZV_API ZvErrCode ZvMsgSetAddrTo(ZvMsg* msg, const char* text);
ZV_API ZvErrCode ZvMsgGetAddrTo(ZvMsg* msg, const char** text);
ZV_API ZvErrCode ZvMsgSetCategory(ZvMsg* msg, const char* text);
ZV_API ZvErrCode ZvMsgGetCategory(ZvMsg* msg, const char** text);
ZV_API ZvErrCode ZvMsgSetBody(ZvMsg* msg, const void* data, uint64_t size);
ZV_API ZvErrCode ZvMsgSetBodyStr(ZvMsg* msg, const char* text);
ZV_API ZvErrCode ZvMsgGetBody(ZvMsg* msg, const void** data, uint64_t* size);
ZV_API ZvErrCode ZvMsgGetBodySize(ZvMsg* msg, uint64_t* size);
// *size: the buffer's size in, the body size out; a null buffer asks for the size.
ZV_API ZvErrCode ZvMsgCopyBody(ZvMsg* msg, void* buf, uint64_t* size);

// Named fields, standard or user.
ZV_API ZvErrCode ZvMsgSetField(ZvMsg* msg, const char* name, const void* data, uint64_t size);
ZV_API ZvErrCode ZvMsgSetFieldStr(ZvMsg* msg, const char* name, const char* text);
ZV_API ZvErrCode ZvMsgGetBinaryField(ZvMsg* msg, const char* name, const void** data,
                                     uint64_t* size);
ZV_API ZvErrCode ZvMsgCopyField(ZvMsg* msg, const char* name, void* buf, uint64_t* size);

// The integer widths of the typed field functions: X(suffix, type).
#define ZV_MSG_FOR_EACH_INT(X) \
    X(INT8, int8_t)            \
    X(UINT8, uint8_t)          \
    X(INT16, int16_t)          \
    X(UINT16, uint16_t)        \
    X(INT32, int32_t)          \
    X(UINT32, uint32_t)        \
    X(INT64, int64_t)          \
    X(UINT64, uint64_t)

// Typed setters (the value's bytes, little-endian, its width as size) and
// copiers (exactly the field's bytes into the start of *dest; a shorter
// field leaves the rest of *dest as it was).
#define ZV_MSG_TYPED_FIELD(SUFFIX, TYPE)                                              \
    ZV_API ZvErrCode ZvMsgSetField##SUFFIX(ZvMsg* msg, const char* name, TYPE value); \
    ZV_API ZvErrCode ZvMsgCopyField##SUFFIX(ZvMsg* msg, const char* name, TYPE* dest);
ZV_MSG_FOR_EACH_INT(ZV_MSG_TYPED_FIELD)
#undef ZV_MSG_TYPED_FIELD

// Debugging hooks kept for callers; they do nothing.
ZV_API void ZvMsgMemCheckpoint(void* state);
ZV_API void ZvMsgMemDump(void* state);
ZV_API int ZvMsgMemDiff(void* state, const void* older, const void* newer);
ZV_API void ZvParserMemCheckpoint(void* state);
ZV_API void ZvParserMemDump(void* state);
ZV_API int ZvParserMemDiff(void* state, const void* older, const void* newer);

// Holds one message handle and frees it at the end of the scope.
class CZvMsgPtr {
  public:
    CZvMsgPtr() = default;
    explicit CZvMsgPtr(ZvMsg* msg) noexcept : m_msg(msg) {}
    CZvMsgPtr(CZvMsgPtr&& other) noexcept : m_msg(other.Detach()) {}
    CZvMsgPtr& operator=(CZvMsgPtr&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }
    CZvMsgPtr(const CZvMsgPtr&) = delete;
    CZvMsgPtr& operator=(const CZvMsgPtr&) = delete;
    ~CZvMsgPtr() { Reset(); }

    ZvMsg* Get() const noexcept { return m_msg; }
    // For out-parameters: frees what it held and hands out its slot.
    ZvMsg** Put() noexcept {
        Reset();
        return &m_msg;
    }
    operator ZvMsg*() const noexcept { return m_msg; }
    ZvMsg* Detach() noexcept {
        ZvMsg* m = m_msg;
        m_msg = nullptr;
        return m;
    }
    void Reset(ZvMsg* msg = nullptr) noexcept {
        if (m_msg) ZvMsgFreeMessage(m_msg);
        m_msg = msg;
    }

  private:
    ZvMsg* m_msg = nullptr;
};
