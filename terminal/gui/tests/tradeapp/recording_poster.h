// A poster that keeps what the listeners post, for the tests to count.
#pragma once

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/trade/ui_post.h"

class RecordingPoster : public IUiPoster {
  public:
    // Which windows exist: those in `existing`, or every one.
    bool Exists(ui_target target) override {
        std::lock_guard<std::mutex> lock(m_lock);
        return every_target || existing.count(target) != 0;
    }
    void Post(ui_target target, uint32_t message, uintptr_t, intptr_t) override {
        std::lock_guard<std::mutex> lock(m_lock);
        posts.emplace_back(target, message);
    }
    int Count(ui_target target, uint32_t message) {
        std::lock_guard<std::mutex> lock(m_lock);
        int n = 0;
        for (const auto& post : posts) n += post == std::pair(target, message) ? 1 : 0;
        return n;
    }
    // Set or read these while no listener posts.
    bool every_target = false;
    std::set<ui_target> existing;
    std::vector<std::pair<ui_target, uint32_t>> posts;

  private:
    std::mutex m_lock;
};
