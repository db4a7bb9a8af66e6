// CTimerQueueTimer: one periodic timer on the process's default timer
// queue (plat/timer_queue.h), from construction to destruction. The first
// call comes at once, then one every period, always on the queue's one
// thread. The constructor throws ext::win32_exception when the timer cannot
// be made. The destructor waits for a call in progress, so after it the
// callback never runs again; it must not run inside the timer's own
// callback (that is refused and logged, and the timer keeps running).
#pragma once

#include <cstdint>

#include "plat/timer_queue.h"

class CTimerQueueTimer {
  public:
    CTimerQueueTimer(uint32_t period_ms, plat::TimerCallback callback, void* param);
    ~CTimerQueueTimer();
    CTimerQueueTimer(const CTimerQueueTimer&) = delete;
    CTimerQueueTimer& operator=(const CTimerQueueTimer&) = delete;

  private:
    plat::TimerQueue* m_queue = nullptr;
    plat::TimerId m_timer = 0;  // 0 while there is none
};
