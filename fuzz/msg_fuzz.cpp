// Message blocks and type-letter bodies from arbitrary bytes: every reader
// must refuse what is malformed and never touch memory outside the input.
// The first byte chooses the reader; the rest is the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "zvsys/compose.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

namespace {

void Blocks(const uint8_t* data, size_t size) {
    ZvMsg* msg = nullptr;
    uint64_t consumed = 0;
    if (ZvMsgCreateMessageFromBlock(data, size, &msg, &consumed) == 0) {
        if (consumed > size) __builtin_trap();
        // What was read writes back to the same bytes.
        uint64_t block_size = 0;
        ZvMsgGetMessageBlockSize(msg, &block_size);
        std::vector<uint8_t> again(block_size);
        if (ZvMsgSaveMessageToBlock(msg, again.data(), again.size()) != 0) __builtin_trap();
        ZvMsgFreeMessage(msg);
    }
    uint32_t type;
    uint64_t send_id, reply_id, body_size;
    const char *from, *to, *category;
    const void* body;
    ZvMsgGetStandartFieldsFromBlock(data, size, &type, &send_id, &reply_id, &from, &to, &category,
                                    &body, &body_size);
    const void* value;
    uint64_t value_size;
    ZvMsgGetBinaryFieldFromBlock(data, size, "Zv_To", &value, &value_size);
    ZvMsgGetBinaryFieldFromBlock(data, size, "user", &value, &value_size);
    uint64_t u64;
    ZvMsgCopyFieldFromBlockUINT64(data, size, "Zv_SendId", &u64);
}

void Bodies(const uint8_t* data, size_t size) {
    // An order-like body with pointers into the input.
    CZvParseState state(data, size);
    const char *p1 = nullptr, *p2 = nullptr;
    uint32_t u4;
    int64_t i8;
    double f;
    unsigned char time[10];
    ZvMsgParseGetPointer(&state, "c4i4c25u8ft", &p1, &u4, &p2, &i8, &f, time);

    // Allocated copies.
    CZvParseState again(data, size);
    char* allocated = nullptr;
    if (ZvMsgParse(&again, ZvSysParserMemAlloc, "c", &allocated) == 0)
        ZvSysParserMemFree(allocated);

    // Copies into the caller's buffers of the format's sizes.
    CZvParseState held_state(data, size);
    char text25[26];
    uint8_t bytes[8];
    char* held_text = text25;
    uint8_t* held_bytes = bytes;
    uint64_t n = 0;
    ZvMsgParseCopy(&held_state, "c25b8", &held_text, &held_bytes, &n);

    char text4[5], wide[2 * 11];
    unsigned char block[4 + 16], dec[2 + 9];
    ZvMsg* msg = nullptr;
    if (ZvMsgCreateMessage(&msg) != 0) return;
    ZvMsgSetBody(msg, data, size);
    ZvMsgParseBodyCopy(msg, "c4w10z16d18.2t", text4, wide, block, dec, time);
    ZvMsgFreeMessage(msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        Blocks(data + 1, size - 1);
    else
        Bodies(data + 1, size - 1);
    return 0;
}
