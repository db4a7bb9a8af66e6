/*
 * Wraps one manual-reset event so that callers need no error handling: Make() creates it during
 * construction, and WaitFor() waits on a set of one, where index 0 means signalled.
 */
#include "runtime/wsa_event.h"

#include "runtime/fatal.h"

plat::Event CWSAEvent::Make() {
    std::error_code ec;
    plat::Event event = plat::Event::Create(plat::Event::Mode::ManualReset, false, ec);
    if (!event.valid()) ROUTER_CRITICAL_ERROR();
    return event;
}

CWSAEvent::CWSAEvent() : m_event(Make()) {}

void CWSAEvent::Set() {
    if (!m_event.Set()) ROUTER_CRITICAL_ERROR();
}

bool CWSAEvent::WaitFor(int timeout_ms) {
    plat::Event* self = &m_event;
    const int r = plat::WaitAny(std::span<plat::Event* const>(&self, 1), timeout_ms);
    if (r == plat::kWaitFailed) ROUTER_CRITICAL_ERROR();
    return r == 0;
}
