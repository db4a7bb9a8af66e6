#include "base/trade/close_wait.h"

#include <chrono>
#include <thread>

#include "base/settings.h"
#include "ext/log.h"
#include "plat/clock.h"
#include "zvsys/trace.h"

bool WaitStreamsClosed(const CTradeAppSettings* settings, const std::function<bool()>& closed,
                       const char* who) {
    const uint32_t wait_ms = settings ? settings->close_wait_ms : 10000;
    const uint64_t deadline = plat::MonotonicNs() + uint64_t{wait_ms} * 1'000'000;
    while (!closed()) {
        if (plat::MonotonicNs() >= deadline) {
            ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                     "%s: streams not closed within %u ms; going on without them", who, wait_ms);
            return false;
        }
        if (settings && settings->pump)
            settings->pump->PumpMessageOrSleep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
