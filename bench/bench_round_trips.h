// Round trips measured for a benchmark: `threads` threads make `count`
// round trips each; the run's wall time is the iteration time, and the
// counters give round trips per second and the p50/p99 latency of one.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zvbench {

// Round trips of `threads` threads, `count` each; `trip(thread)` makes one
// round trip and answers false on a failure.
template <class Trip>
void MeasureRoundTrips(benchmark::State& state, int threads, int count, Trip&& trip) {
    std::vector<std::vector<double>> lat(threads);
    std::atomic<bool> failed{false};
    double seconds = 0;
    for (auto _ : state) {
        for (auto& l : lat) l.clear();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                lat[t].reserve(count);
                for (int i = 0; i < count && !failed; ++i) {
                    const auto a = std::chrono::steady_clock::now();
                    if (!trip(t)) failed = true;
                    lat[t].push_back(std::chrono::duration<double, std::micro>(
                                         std::chrono::steady_clock::now() - a)
                                         .count());
                }
            });
        for (std::thread& th : pool) th.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    if (failed) {
        state.SkipWithError("a round trip failed");
        return;
    }
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const double total = static_cast<double>(all.size());
    state.counters["rt_per_s"] = total / seconds;
    state.counters["p50_us"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["p99_us"] =
        all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
}

}  // namespace zvbench
