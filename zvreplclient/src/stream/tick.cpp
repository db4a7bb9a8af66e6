/*
 * Reads the tick source through one atomic pointer shared by the whole process, so swapping it
 * needs no lock and Tick() callers see it.
 */
#include "stream/tick.h"

#include <atomic>

#include "plat/clock.h"

namespace nm_ZvReplClient {

namespace {
std::atomic<TickSource>& Source() {
    static std::atomic<TickSource> source{nullptr};
    return source;
}
}  // namespace

uint32_t Tick() {
    const TickSource s = Source().load(std::memory_order_acquire);
    return s ? s() : plat::TickCount32();
}

TickSource SetTickSource(TickSource source) {
    return Source().exchange(source, std::memory_order_acq_rel);
}

}  // namespace nm_ZvReplClient
