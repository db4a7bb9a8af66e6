// CPeerRateBound: how often one peer address may start something costly (a
// link handshake's request to the authentication server): at most a number
// of times in a window of time, counted per address. The table of addresses
// is bounded; when it is full the address seen least recently makes room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace runtime {

class CPeerRateBound {
  public:
    CPeerRateBound(uint32_t per_window, uint64_t window_ms, size_t max_peers = 4096);

    // Whether one more start of `peer` fits at `now_ms` (a monotonic clock);
    // counted when it does.
    bool Allow(const std::string& peer, uint64_t now_ms);

  private:
    struct Window {
        uint64_t start = 0;
        uint64_t last = 0;
        uint32_t count = 0;
    };
    void MakeRoomLocked(uint64_t now_ms);

    const uint32_t m_per_window;
    const uint64_t m_window_ms;
    const size_t m_max_peers;
    std::mutex m_lock;
    std::unordered_map<std::string, Window> m_peers;
};

}  // namespace runtime
