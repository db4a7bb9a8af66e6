// Growth of compose buffers, shared by the composer and the block writer,
// and the composer's and parser's entry points inside the library.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zvsys/compose.h"

namespace NS_ZvSysMsg {

// Grows the buffer for k more bytes (the capacity triples, or grows by
// k + 512 when tripling is not enough); a failure leaves the buffer as it was.
ZvErrCode ComposeGrow(CZvComposeBuffer* buffer, uint64_t k);

// Makes room for k more bytes: at once when there is room, else ComposeGrow.
inline ZvErrCode ComposeReserve(CZvComposeBuffer* buffer, uint64_t k) {
    if (buffer->capacity - buffer->length >= k) return 0;
    return ComposeGrow(buffer, k);
}

// The work of ZvMsgVCompose and ZvMsgVParse, for the library's own callers
// (no call through the exported symbol).
ZvErrCode VCompose(CZvComposeBuffer* buffer, const char* format, va_list args);
ZvErrCode VParse(CZvParseState* state, int mode, ZvParserAlloc alloc, const char* format,
                 va_list args);

}  // namespace NS_ZvSysMsg
