/*
 * Ties a periodic platform timer to an object's lifetime: created on the default queue in the
 * constructor, deleted in the destructor.
 */
#include "ext/timer_queue_timer.h"

#include "ext/errors.h"
#include "ext/log.h"
#include "zvsys/trace.h"

CTimerQueueTimer::CTimerQueueTimer(uint32_t period_ms, plat::TimerCallback callback, void* param) {
    std::error_code ec;
    m_queue = plat::TimerQueue::Default(ec);
    if (m_queue == nullptr) throw ext::win32_exception(ec);
    // If this throws, the destructor does not run, so there is no timer to delete.
    if (const std::error_code e = m_queue->CreateTimer(0, period_ms, callback, param, m_timer))
        throw ext::win32_exception(e);
}

CTimerQueueTimer::~CTimerQueueTimer() {
    if (m_timer == 0) return;
    // A failed deletion is only logged, because an exception leaving a destructor would end the
    // program.
    if (const std::error_code ec = m_queue->DeleteTimer(m_timer))
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Couldn't delete timer-queue timer: %s",
                 ec.message().c_str());
    m_timer = 0;
}
