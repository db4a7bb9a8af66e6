// CZvStartCount: the process-wide count behind the counted starts of a
// library family (ini, log, message queue, database, replication). Only the
// start that finds the count at 0 does the work; later starts only count;
// only the stop that brings the count back to 0 undoes the work. Starts and
// stops are serialised, so a second start waits for the first one's work.
#pragma once

#include <cstdint>
#include <mutex>

#include "zvsys/errors.h"

class CZvStartCount {
  public:
    // What a failed first start does to the count.
    enum class OnFailure { TakeBack, Keep };

    // first(): the work of the first start. again(): asked on a later start,
    // which counts only when it returns 0 (e.g. a check that the arguments
    // match those of the first start).
    template <class First, class Again>
    ZvErrCode Start(First&& first, Again&& again, OnFailure on_failure = OnFailure::TakeBack) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_count != 0) {
            const ZvErrCode rc = again();
            if (rc == 0) ++m_count;
            return rc;
        }
        const ZvErrCode rc = first();
        if (rc == 0 || on_failure == OnFailure::Keep) ++m_count;
        return rc;
    }

    template <class First>
    ZvErrCode Start(First&& first, OnFailure on_failure = OnFailure::TakeBack) {
        return Start(
            std::forward<First>(first), [] { return ZvErrCode{0}; }, on_failure);
    }

    // False when nothing was started. last() runs when the count reaches 0.
    template <class Last>
    bool Stop(Last&& last) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_count == 0) return false;
        if (--m_count == 0) last();
        return true;
    }

    int32_t Count() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_count;
    }

  private:
    mutable std::mutex m_mutex;
    int32_t m_count = 0;
};
