/*
 * Limits how often each peer address is let through by counting its starts in a window, all under
 * one lock; Allow finds, opens or renews the window and calls MakeRoomLocked when a new address
 * meets a full table.
 */
#include "runtime/peer_rate.h"

#include <algorithm>

namespace runtime {

// At least one peer must fit, or MakeRoomLocked could reach its last erase with an empty table.
CPeerRateBound::CPeerRateBound(uint32_t per_window, uint64_t window_ms, size_t max_peers)
    : m_per_window(per_window),
      m_window_ms(std::max<uint64_t>(window_ms, 1)),
      m_max_peers(std::max<size_t>(max_peers, 1)) {}

void CPeerRateBound::MakeRoomLocked(uint64_t now_ms) {
    for (auto it = m_peers.begin(); it != m_peers.end();)
        it = now_ms - it->second.start >= m_window_ms ? m_peers.erase(it) : std::next(it);
    if (m_peers.size() < m_max_peers) return;
    auto oldest = m_peers.begin();
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
        if (it->second.last < oldest->second.last) oldest = it;
    m_peers.erase(oldest);
}

bool CPeerRateBound::Allow(const std::string& peer, uint64_t now_ms) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_peers.find(peer);
    if (it == m_peers.end()) {
        if (m_peers.size() >= m_max_peers) MakeRoomLocked(now_ms);
        it = m_peers.emplace(peer, Window{now_ms, now_ms, 0}).first;
    } else if (now_ms - it->second.start >= m_window_ms) {
        it->second = Window{now_ms, now_ms, 0};
    }
    // A refused call counts as seen too, so a peer that keeps trying stays recent in the eviction
    // order.
    it->second.last = now_ms;
    if (it->second.count >= m_per_window) return false;
    ++it->second.count;
    return true;
}

}  // namespace runtime
