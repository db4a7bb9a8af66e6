// ScopedMutex: the guard that lets only one terminal of the user download
// an update at a time, shared by both terminals. It is an advisory lock
// (flock) on the owner-only lock file "zv-update.lock" in the user's private
// runtime folder; the holder records its process id in the file and clears
// it when it lets go. A lock is never waited for: TryTake answers at once.
// The system frees the lock of a process that ended, so a record left
// behind names a holder that ended without letting go: the taker gets the
// abandoned result, as with a named mutex whose owner died.
//
// One thread uses a guard (the update thread); not locked.
#pragma once

#include <string>
#include <system_error>

#include "plat/fd.h"

class ScopedMutex {
  public:
    // The results of TryTake, numbered as the waits of a named mutex.
    static constexpr int kTaken = 0;
    static constexpr int kAbandoned = 0x80;  // taken; the last holder ended without letting go
    static constexpr int kTimeout = 258;     // another process holds it
    static constexpr int kFailed = -1;       // no lock file, or the lock call failed

    static constexpr char kFileName[] = "zv-update.lock";

    // Opens (making it owner-only when missing, never through a symbolic
    // link) the lock file at `path`; throws ext::win32_exception with the
    // system's error when it cannot.
    explicit ScopedMutex(const std::string& path);
    ~ScopedMutex();
    ScopedMutex(const ScopedMutex&) = delete;
    ScopedMutex& operator=(const ScopedMutex&) = delete;

    // kFileName in the user's private runtime folder; empty with `ec` set
    // when there is none.
    static std::string DefaultPath(std::error_code& ec);

    // Takes the guard without waiting. Taking a guard this object holds
    // already answers kTaken.
    int TryTake();
    // Lets go (nothing when not held).
    void Release();
    bool Held() const { return m_held; }

  private:
    std::string m_path;
    plat::UniqueFd m_fd;
    bool m_held = false;
};
