/*
 * Holds the caller until a data stream reports itself closed or the time limit passes, and runs
 * the caller's message pump, if there is one, between checks.
 */
#include "base/money/stream_close_wait.h"

#include <chrono>
#include <thread>

#include "base/settings.h"
#include "ext/data_stream.h"
#include "ext/log.h"
#include "plat/clock.h"
#include "zvsys/trace.h"

void WaitForStreamRemoval(ext::CZvDataStreamBase& stream, IMessagePump* pump, uint32_t wait_ms,
                          const char* who) {
    if (stream.GetConnection() == nullptr) return;  // no thread to remove it
    // Widened to 64 bits before multiplying: 5000 ms is already 5,000,000,000 ns, more than 32
    // bits hold.
    const uint64_t deadline = plat::MonotonicNs() + uint64_t{wait_ms} * 1'000'000;
    while (!stream.IsClosed()) {
        if (plat::MonotonicNs() >= deadline) {
            ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                     "%s: stream not closed within %u ms; going on without it", who, wait_ms);
            return;
        }
        if (pump != nullptr)
            pump->PumpMessageOrSleep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
