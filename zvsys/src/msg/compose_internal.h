// Growth of compose buffers, shared by the composer and the block writer.
#pragma once

#include <cstdint>

#include "zvsys/compose.h"

namespace NS_ZvSysMsg {

// Makes room for k more bytes (the capacity triples, or grows by k + 512
// when tripling is not enough); a failure leaves the buffer as it was.
ZvErrCode ComposeReserve(CZvComposeBuffer* buffer, uint64_t k);

}  // namespace NS_ZvSysMsg
