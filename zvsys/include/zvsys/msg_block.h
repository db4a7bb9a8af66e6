// Message blocks: the serialised form of a message, the bytes inside every
// frame between programs and routers. Little-endian, no padding:
//   "ZORK" as a text item, version 1 (i32), Zv_Type (u32), Zv_SendId (u64),
//   Zv_ReplyId (u64), Zv_From, Zv_To (text items), Zv_Body (bytes item),
//   Zv_Category (text item), user fields as (name text item, value bytes
//   item) pairs, and the end marker FFFFFFFF FFFFFFFF.
// A text item is a u32 length L (strlen + 1) and L bytes ending in NUL; a
// bytes item is a u32 size and the bytes; 0xFFFFFFFF alone is a null value.
//
// Readers take blocks from outside: every length is checked against the
// bytes given before it is used. Pointers a reader returns point into the
// caller's block.
#pragma once

#include <cstdint>

#include "zvsys/compose.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/msg.h"

struct ZvMsg;

// One field for the descriptor writers: key is a standard field id below 7
// (0 Zv_Type .. 6 Zv_Category) or a pointer to a field name.
struct ZvMsgFieldDesc {
    uint64_t key;
    uint64_t size;
    const void* data;
};

ZV_API ZvErrCode ZvMsgGetMessageBlockSize(ZvMsg* msg, uint64_t* size);
ZV_API ZvErrCode ZvMsgSaveMessageToBlock(ZvMsg* msg, void* buffer, uint64_t buffer_size);
ZV_API ZvErrCode ZvMsgSaveMessageToComposer(CZvComposeBuffer* buffer, ZvMsg* msg);
ZV_API ZvErrCode ZvMsgSaveMessageToComposerWithLength(CZvComposeBuffer* buffer, ZvMsg* msg);
ZV_API ZvErrCode ZvMsgCopyMessage(ZvMsg** out, ZvMsg* src);

ZV_API ZvErrCode ZvMsgFieldGetMessageBlockSize(const ZvMsgFieldDesc* fields, uint64_t count,
                                               uint64_t* size);
ZV_API ZvErrCode ZvMsgFieldSaveMessageToBlock(const ZvMsgFieldDesc* fields, uint64_t count,
                                              void* buffer, uint64_t buffer_size);

ZV_API ZvErrCode ZvMsgCreateMessageFromBlock(const void* block, uint64_t length, ZvMsg** out,
                                             uint64_t* consumed);
ZV_API ZvErrCode ZvMsgGetStandartFieldsFromBlock(const void* block, uint64_t length, uint32_t* type,
                                                 uint64_t* send_id, uint64_t* reply_id,
                                                 const char** from, const char** to,
                                                 const char** category, const void** body,
                                                 uint64_t* body_size);
ZV_API ZvErrCode ZvMsgGetBinaryFieldFromBlock(const void* block, uint64_t length, const char* name,
                                              const void** data, uint64_t* size);
ZV_API ZvErrCode ZvMsgCopyFieldFromBlock(const void* block, uint64_t length, const char* name,
                                         void* dest, uint64_t* size);
#define ZV_MSG_BLOCK_TYPED_FIELD(SUFFIX, TYPE)                                           \
    ZV_API ZvErrCode ZvMsgCopyFieldFromBlock##SUFFIX(const void* block, uint64_t length, \
                                                     const char* name, TYPE* dest);
ZV_MSG_FOR_EACH_INT(ZV_MSG_BLOCK_TYPED_FIELD)
#undef ZV_MSG_BLOCK_TYPED_FIELD

// Overwrites the Zv_SendId of a block in place; no other field is supported.
ZV_API ZvErrCode ZvMsgSetStandartFieldToBlock(void* block, uint64_t length, const char* name,
                                              const void* value, uint64_t value_size);

// Reads the block at the state's position into a new message that replaces
// the one *msg holds, and moves the position past the block.
ZV_API ZvErrCode ZvMsgCreateMessageFromParser(CZvParseState* state, ZvMsg** msg);
