// CWSAEvent: the event of a socket's waits (manual reset, not signalled at
// first), with the router's fatal policy: an event that cannot be made, a
// failed Set, or a broken wait logs "CRITICAL ERROR in  %s (%d). Program
// aborted." and ends the process with exit code 13. Its descriptor polls
// together with sockets. Thread-safe.
#pragma once

#include "plat/event.h"

class CWSAEvent {
  public:
    CWSAEvent();
    CWSAEvent(const CWSAEvent&) = delete;
    CWSAEvent& operator=(const CWSAEvent&) = delete;

    void Set();
    void Reset() { m_event.Reset(); }
    // Waits without a limit.
    void Wait() { WaitFor(-1); }
    // True when signalled, false on time-out.
    bool WaitFor(int timeout_ms);

    int fd() const { return m_event.fd(); }

  private:
    static plat::Event Make();

    plat::Event m_event;
};
