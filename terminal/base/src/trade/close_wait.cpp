/*
 * Blocks the calling thread until a caller's predicate says its streams are closed or a time limit
 * runs out, pumping messages between checks when a pump is given and sleeping otherwise; the other
 * two functions only choose the pump, the limit and the predicate for that loop.
 */
#include "base/trade/close_wait.h"

#include <chrono>
#include <thread>

#include "base/settings.h"
#include "ext/data_stream.h"
#include "ext/log.h"
#include "plat/clock.h"
#include "zvsys/trace.h"

bool WaitStreamsClosed(IMessagePump* pump, uint32_t wait_ms, const std::function<bool()>& closed,
                       const char* who) {
    const uint64_t deadline = plat::MonotonicNs() + uint64_t{wait_ms} * 1'000'000;
    while (!closed()) {
        // The predicate is asked before the clock, so a zero limit still succeeds when the streams
        // are closed already.
        if (plat::MonotonicNs() >= deadline) {
            ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                     "%s: streams not closed within %u ms; going on without them", who, wait_ms);
            return false;
        }
        if (pump != nullptr)
            pump->PumpMessageOrSleep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool WaitStreamsClosed(const CTradeAppSettings* settings, const std::function<bool()>& closed,
                       const char* who) {
    // Null settings mean no pump and a limit of ten seconds.
    return WaitStreamsClosed(settings ? settings->pump : nullptr,
                             settings ? settings->close_wait_ms : 10000, closed, who);
}

bool WaitStreamRemoved(ext::CZvDataStreamBase& stream, IMessagePump* pump, uint32_t wait_ms,
                       const char* who) {
    if (stream.GetConnection() == nullptr) return true;
    return WaitStreamsClosed(
        pump, wait_ms, [&stream] { return stream.IsClosed(); }, who);
}
