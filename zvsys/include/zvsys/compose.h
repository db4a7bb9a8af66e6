// Bodies by type letters. A format such as "c4i4c25t" names one value a
// token; the composer appends each value's byte form to a growable
// CZvComposeBuffer, the parser walks a byte range with a CZvParseState and
// hands each value back in one of five delivery modes.
//
// Letters: a (1 byte), i1 i2 i4 i8 / u1 u2 u4 u8, f (double), t (time, 9
// bytes), c<n> (text), w<n> (UTF-16 text), b<n> (bytes: pointer and 64-bit
// size), z<n> (counted block), d<n>.<m> / s<n>.<m> (decimal of that type).
// n after c, w, b, z is the maximum length; absent or 0 means none.
//
// A buffer or state is used by one thread at a time; several states may
// read the same bytes at once.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

struct ZvMsg;
struct CZvComposeBuffer;

ZV_API ZvErrCode ZvMsgInitCompose(CZvComposeBuffer* buffer);
ZV_API ZvErrCode ZvMsgFreeCompose(CZvComposeBuffer* buffer);

// Storage belongs to the buffer; ZvMsgFreeCompose releases it. With
// count_only set the composer writes nothing and only advances length.
struct CZvComposeBuffer {
    unsigned char* data;
    uint64_t length;
    uint64_t capacity;
    uint8_t count_only;

    // Inline, so that other libraries of the system can use them.
    CZvComposeBuffer() { ZvMsgInitCompose(this); }
    ~CZvComposeBuffer() { ZvMsgFreeCompose(this); }
    CZvComposeBuffer(const CZvComposeBuffer&) = delete;
    CZvComposeBuffer& operator=(const CZvComposeBuffer&) = delete;
};

// The bytes are the caller's and must stay unchanged while they are parsed.
struct CZvParseState {
    const unsigned char* data;
    uint64_t size;
    uint64_t position;

    CZvParseState() : data(nullptr), size(0), position(0) {}
    // As ZvMsgInitParse.
    CZvParseState(const void* bytes, uint64_t count)
        : data(static_cast<const unsigned char*>(bytes)), size(count), position(0) {}
};

// Parse delivery modes for b, c, w, z, d, s.
enum ZvParseMode : int {
    kZvParseAuto = 0,       // held address non-null: copy there; else allocate; else point
    kZvParsePointer = 1,    // pointer into the parsed bytes, no copy
    kZvParseCopyHeld = 2,   // copy to the address the variable holds
    kZvParseAllocate = 3,   // variable receives allocator(size) with a copy
    kZvParseCopyToArg = 4,  // copy to the argument itself
};

typedef void* (*ZvParserAlloc)(uint64_t size);

ZV_API void* ZvSysParserMemAlloc(uint64_t size);
ZV_API void ZvSysParserMemFree(void* p);
ZV_API void* ZvSysParserMemRealloc(void* p, uint64_t size);

// Compose buffer.
ZV_API ZvErrCode ZvMsgInitCompose(CZvComposeBuffer* buffer);
ZV_API ZvErrCode ZvMsgInitComposeForAppend(CZvComposeBuffer* buffer, const void* data,
                                           uint64_t size);
ZV_API ZvErrCode ZvMsgInitComposeForAppend2(CZvComposeBuffer* buffer, const void* data,
                                            uint64_t size, uint64_t min_capacity);
ZV_API ZvErrCode ZvMsgResetCompose(CZvComposeBuffer* buffer);
ZV_API ZvErrCode ZvMsgResetComposeForAppend(CZvComposeBuffer* buffer, const void* data,
                                            uint64_t size);
ZV_API ZvErrCode ZvMsgFreeCompose(CZvComposeBuffer* buffer);
ZV_API ZvErrCode ZvMsgCompose(CZvComposeBuffer* buffer, const char* format, ...);
ZV_API ZvErrCode ZvMsgVCompose(CZvComposeBuffer* buffer, const char* format, va_list args);
ZV_API ZvErrCode ZvMsgComposeFromParser(CZvComposeBuffer* buffer, CZvParseState* state);

// Parse state.
ZV_API ZvErrCode ZvMsgInitParse(CZvParseState* state, const void* data, uint64_t size);
ZV_API ZvErrCode ZvMsgParseGetCurrentIndex(CZvParseState* state, uint64_t* position);
ZV_API ZvErrCode ZvMsgParseSetCurrentIndex(CZvParseState* state, uint64_t position);
ZV_API ZvErrCode ZvMsgResetParse(CZvParseState* state);
ZV_API ZvErrCode ZvMsgFreeParse(CZvParseState* state);
ZV_API ZvErrCode ZvMsgParse(CZvParseState* state, ZvParserAlloc alloc, const char* format, ...);
ZV_API ZvErrCode ZvMsgParseAllocCopy(CZvParseState* state, ZvParserAlloc alloc, const char* format,
                                     ...);
ZV_API ZvErrCode ZvMsgParseCopy(CZvParseState* state, const char* format, ...);
ZV_API ZvErrCode ZvMsgParseGetPointer(CZvParseState* state, const char* format, ...);
ZV_API ZvErrCode ZvMsgVParse(CZvParseState* state, int mode, ZvParserAlloc alloc,
                             const char* format, va_list args);

// Message bodies.
ZV_API ZvErrCode ZvMsgComposeBody(ZvMsg* msg, const char* format, ...);
ZV_API ZvErrCode ZvMsgComposeBodyV(ZvMsg* msg, const char* format, va_list args);
ZV_API ZvErrCode ZvMsgParseBodyCopy(ZvMsg* msg, const char* format, ...);
ZV_API ZvErrCode ZvMsgParseBodyCopyV(ZvMsg* msg, const char* format, va_list args);
ZV_API ZvErrCode ZvMsgParseBodyGetPointer(ZvMsg* msg, const char* format, ...);

// Reads the token at the start of format: its length (0 at the end), its
// size (the width, or n) and precision (the scale of d and s).
ZV_API ZvErrCode ZvSysGetNextType(const char* format, uint64_t* token_length, uint32_t* size,
                                  int32_t* precision);
