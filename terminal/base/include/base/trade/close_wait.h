// The documents' wait for their streams to close at their end: the GUI
// thread's messages are served (the pump, else 10 ms sleeps) until
// `closed` answers true or the close wait has passed, which writes one
// warning naming `who` and answers false. Called once the document's
// listeners are gone and the close was asked, with no lock held that the
// connection's thread may need.
#pragma once

#include <cstdint>
#include <functional>

class IMessagePump;
struct CTradeAppSettings;
namespace ext {
class CZvDataStreamBase;
}

bool WaitStreamsClosed(IMessagePump* pump, uint32_t wait_ms, const std::function<bool()>& closed,
                       const char* who);
// With the settings' pump and close wait (10 s without settings).
bool WaitStreamsClosed(const CTradeAppSettings* settings, const std::function<bool()>& closed,
                       const char* who);
// One stream's removal by its connection; true at once for a stream
// without a connection (no thread is there to remove it).
bool WaitStreamRemoved(ext::CZvDataStreamBase& stream, IMessagePump* pump, uint32_t wait_ms,
                       const char* who);
