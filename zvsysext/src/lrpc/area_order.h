// The order an area's two mutexes give across processes, told to
// ThreadSanitizer.
//
// A block is linked behind another caller's block under the call list's
// mutex; the server takes that block off the list and ends its run under
// the same mutex, and the process that owns it frees it under the memory
// mutex only after seeing the run end; a caller here may then take the
// block again under the memory mutex. The chain that orders the link
// before the new taker passes through the server and the owner, often
// other processes, and ThreadSanitizer sees only this process's ends of it:
// an unlock of the call list's mutex, later a lock of the memory mutex,
// nothing joining them. These join them: each lock of either mutex of a
// mapped area acquires what each earlier unlock of either released here,
// through one token per mapping (its first byte). Within one mutex the
// order is ThreadSanitizer's own; two threads inside the area at once are
// still seen. Nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace NS_ZvLRPC {

// Just after either mutex of the area mapped at `base` was taken.
inline void AfterAreaLock(unsigned char* base) noexcept {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(base);
#else
    (void)base;
#endif
}

// Just before either mutex of the area mapped at `base` is given back.
inline void BeforeAreaUnlock(unsigned char* base) noexcept {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(base);
#else
    (void)base;
#endif
}

}  // namespace NS_ZvLRPC
