// Round trips measured for a benchmark: `threads` threads make `count`
// round trips each; the run's wall time is the iteration time, and the
// counters give round trips per second and the p50/p99 latency of one.
// Also the request/reply shapes the router benchmarks share, one round trip
// through the router, and (with libnats) the NATS side of the comparison.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"

#ifdef ZV_BENCH_HAVE_NATS
#include <nats/nats.h>
#endif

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

// 100 B and 64 KiB bodies, 1 and 8 asking threads, one timed run, three times.
inline void RoundTripShapes(benchmark::internal::Benchmark* b) {
    for (int64_t size : {100, 65536})
        for (int64_t threads : {1, 8}) b->Args({size, threads});
    b->ArgNames({"bytes", "threads"})->UseManualTime()->Iterations(1)->Repetitions(3);
}

// One request to `to` through the router and its reply of the same size.
inline bool MessageRoundTrip(ZvMQConnHandle handle, const char* to, const std::string& body) {
    CZvMsgPtr request, reply;
    if (ZvMsgCreateMessage(request.Put()) != 0) return false;
    ZvMsgSetCategory(request, "bench");
    ZvMsgSetType(request, 100);
    ZvMsgSetAddrTo(request, to);
    ZvMsgSetBody(request, body.data(), body.size());
    if (ZvMQSendMsg(handle, request, reply.Put(), 10000) != 0) return false;
    uint64_t size = 0;
    ZvMsgGetBodySize(reply, &size);
    return size == body.size();
}

#ifdef ZV_BENCH_HAVE_NATS
inline std::string NatsServerPath() {
    for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
        if (std::filesystem::exists(p)) return p;
    return "nats-server";
}

// A forked process whose `count` queue-group subscribers on "svc" answer
// every request with its own body. Its replies are sent as they are
// published: by default libnats leaves a publish to its flusher thread,
// which adds about a millisecond to every round trip (a requester's own
// request is sent at once).
inline pid_t ForkNatsResponders(const std::string& url, int count) {
    return Fork([url, count] {
        natsOptions* opts = nullptr;
        natsConnection* nc = nullptr;
        const bool connected = natsOptions_Create(&opts) == NATS_OK &&
                               natsOptions_SetURL(opts, url.c_str()) == NATS_OK &&
                               natsOptions_SetSendAsap(opts, true) == NATS_OK &&
                               natsConnection_Connect(&nc, opts) == NATS_OK;
        natsOptions_Destroy(opts);
        if (!connected) return;
        std::vector<natsSubscription*> subs(static_cast<size_t>(count));
        for (auto& s : subs)
            natsConnection_QueueSubscribe(
                &s, nc, "svc", "q",
                [](natsConnection* c, natsSubscription*, natsMsg* m, void*) {
                    natsConnection_Publish(c, natsMsg_GetReply(m), natsMsg_GetData(m),
                                           natsMsg_GetDataLength(m));
                    natsMsg_Destroy(m);
                },
                nullptr);
        natsConnection_Flush(nc);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
}

inline bool NatsRoundTrip(natsConnection* nc, const std::string& body) {
    natsMsg* reply = nullptr;
    if (natsConnection_Request(&reply, nc, "svc", body.data(), static_cast<int>(body.size()),
                               10000) != NATS_OK)
        return false;
    const bool ok = natsMsg_GetDataLength(reply) == static_cast<int>(body.size());
    natsMsg_Destroy(reply);
    return ok;
}
#endif

}  // namespace zvbench
