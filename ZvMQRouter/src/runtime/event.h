// CEvent: an event (manual or auto reset) with the router's fatal policy: an
// event that cannot be made ends the process ("critical syscall error", exit
// 13); a broken wait ends it too ("CRITICAL ERROR", exit 13). Thread-safe.
#pragma once

#include "plat/event.h"

class CEvent {
  public:
    // The form for objects made on a peer's behalf: an event that cannot be
    // made throws std::system_error instead, so that only that peer is
    // refused.
    struct Recoverable {};

    CEvent(bool manual_reset, bool initially_set);
    CEvent(bool manual_reset, bool initially_set, Recoverable);

    void Set() { m_event.Set(); }
    void Reset() { m_event.Reset(); }
    // True when signalled, false on time-out (negative ms: no limit).
    bool Wait(int timeout_ms);

    int fd() const { return m_event.fd(); }

  private:
    static plat::Event Make(bool manual_reset, bool initially_set);

    plat::Event m_event;
};
