/*
 * Wraps a platform event so that a failed wait, or a failed creation outside the Recoverable
 * constructor, ends the process.
 */
#include "runtime/event.h"

#include <system_error>

#include "runtime/fatal.h"

plat::Event CEvent::Make(bool manual_reset, bool initially_set) {
    try {
        return plat::Event(
            manual_reset ? plat::Event::Mode::ManualReset : plat::Event::Mode::AutoReset,
            initially_set);
    } catch (const std::system_error& e) {
        // Does not return, so the handler needs no value to give back.
        ROUTER_CRITICAL_SYSCALL_ERROR(e.code().value());
    }
}

CEvent::CEvent(bool manual_reset, bool initially_set)
    : m_event(Make(manual_reset, initially_set)) {}

CEvent::CEvent(bool manual_reset, bool initially_set, Recoverable)
    : m_event(manual_reset ? plat::Event::Mode::ManualReset : plat::Event::Mode::AutoReset,
              initially_set) {}

bool CEvent::Wait(int timeout_ms) {
    plat::Event* self = &m_event;
    const int r = plat::WaitAny(std::span<plat::Event* const>(&self, 1), timeout_ms);
    if (r == plat::kWaitFailed) ROUTER_CRITICAL_ERROR();
    // The span holds one event, so index 0 means it was signalled.
    return r == 0;
}
