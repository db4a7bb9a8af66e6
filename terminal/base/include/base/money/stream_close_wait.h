// The end of a window document's stream: once its listeners are gone and
// its close was asked for, waits, pumping the GUI thread's messages (or
// sleeping without a pump), until the connection has removed it, at most
// `wait_ms` (then logs that `who` goes on without it). Nothing for a stream
// without a connection.
#pragma once

#include <cstdint>

class IMessagePump;
namespace ext {
class CZvDataStreamBase;
}

void WaitForStreamRemoval(ext::CZvDataStreamBase& stream, IMessagePump* pump, uint32_t wait_ms,
                          const char* who);
