/*
 * Keeps one process-wide control type in an atomic, so threads can set and read it without a lock.
 */
#include "controls/core/control_type.h"

#include <atomic>

namespace QorControls {

namespace {
std::atomic<int> g_control_type{0};
}

void CQorControl::SetControlType(int value) {
    g_control_type.store(value, std::memory_order_relaxed);
}

int CQorControl::ControlType() {
    return g_control_type.load(std::memory_order_relaxed);
}

}  // namespace QorControls
