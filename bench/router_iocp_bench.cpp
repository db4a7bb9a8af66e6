// The router's completion port and scheduler beside Asio.
//
// Post: `posters` threads post 100,000 tasks in all to a pool of 3 workers
// (concurrency 3) and the clock stops when the last one has run; beside it
// asio::io_context::post to an io_context run by 3 threads. "tasks" is the
// rate per second.
// ScheduleCancel: one Schedule and one Cancel of a job an hour away while
// 10,000 other jobs wait; beside it one steady_timer armed (async_wait) and
// cancelled while 10,000 other timers wait. "pairs" is the rate per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/iocp.h"
#include "runtime/scheduler.h"
#ifdef ZV_BENCH_HAVE_ASIO
#include <asio.hpp>
#endif

namespace {

constexpr uint32_t kTasks = 100'000;
constexpr uint32_t kWorkers = 3;
constexpr int kPending = 10'000;

void Report(benchmark::State& state, const char* name, double count) {
    state.counters[name] = benchmark::Counter(count, benchmark::Counter::kIsRate);
}

class CountTask : public iocp::CIocpTask {
  public:
    explicit CountTask(std::atomic<uint32_t>* done = nullptr) : m_done(done) {}
    void Execute(ICs* dispatch) override {
        dispatch->Unlock();
        m_done->fetch_add(1, std::memory_order_relaxed);
    }
    const char* GetName() override { return "CountTask"; }
    std::atomic<uint32_t>* m_done;
};

void WaitFor(const std::atomic<uint32_t>& done, uint32_t count) {
    while (done.load(std::memory_order_acquire) < count) std::this_thread::yield();
}

void Iocp_Post(benchmark::State& state) {
    const uint32_t posters = static_cast<uint32_t>(state.range(0));
    iocp::CIocp port;
    port.Create(nullptr, kWorkers, kWorkers);
    std::atomic<uint32_t> done{0};
    // A task sits in one queue at a time: each post has its own, made once.
    std::vector<CountTask> tasks(kTasks);
    for (CountTask& t : tasks) t.m_done = &done;
    for (auto _ : state) {
        done = 0;
        std::vector<std::jthread> threads;
        for (uint32_t p = 0; p < posters; ++p)
            threads.emplace_back([&, p] {
                for (uint32_t i = p; i < kTasks; i += posters) port.Post(&tasks[i]);
            });
        threads.clear();
        WaitFor(done, kTasks);
    }
    port.Stop();
    Report(state, "tasks", double(kTasks) * double(state.iterations()));
}
BENCHMARK(Iocp_Post)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef ZV_BENCH_HAVE_ASIO
void Asio_Post(benchmark::State& state) {
    const uint32_t posters = static_cast<uint32_t>(state.range(0));
    asio::io_context io(kWorkers);
    auto guard = asio::make_work_guard(io);
    std::vector<std::jthread> pool;
    for (uint32_t i = 0; i < kWorkers; ++i) pool.emplace_back([&] { io.run(); });
    std::atomic<uint32_t> done{0};
    for (auto _ : state) {
        done = 0;
        std::vector<std::jthread> threads;
        for (uint32_t p = 0; p < posters; ++p)
            threads.emplace_back([&, p] {
                for (uint32_t i = p; i < kTasks; i += posters)
                    asio::post(io, [&done] { done.fetch_add(1, std::memory_order_relaxed); });
            });
        threads.clear();
        WaitFor(done, kTasks);
    }
    guard.reset();
    io.stop();
    Report(state, "tasks", double(kTasks) * double(state.iterations()));
}
BENCHMARK(Asio_Post)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

void Scheduler_ScheduleCancel(benchmark::State& state) {
    iocp::CIocp port;
    port.Create(nullptr, 1, 1);
    CScheduler scheduler;
    scheduler.Start(nullptr);
    std::atomic<uint32_t> done{0};
    CountTask* task = new CountTask(&done);
    const int64_t in_1h = -3600LL * 10'000'000;
    for (int i = 0; i < kPending; ++i) scheduler.Schedule(task, &in_1h, 0, nullptr);
    for (auto _ : state) {
        ISchJob* job = nullptr;
        scheduler.Schedule(task, &in_1h, 0, &job);
        scheduler.Cancel(job);
        job->Release();
    }
    scheduler.Stop();
    port.Stop();
    task->Release();
    Report(state, "pairs", double(state.iterations()));
}
BENCHMARK(Scheduler_ScheduleCancel)->UseRealTime();

#ifdef ZV_BENCH_HAVE_ASIO
void Asio_TimerArmCancel(benchmark::State& state) {
    asio::io_context io(1);
    auto guard = asio::make_work_guard(io);
    std::vector<std::unique_ptr<asio::steady_timer>> pending;
    for (int i = 0; i < kPending; ++i) {
        pending.push_back(std::make_unique<asio::steady_timer>(io, std::chrono::hours(1)));
        pending.back()->async_wait([](const asio::error_code&) {});
    }
    std::jthread runner([&] { io.run(); });
    for (auto _ : state) {
        asio::steady_timer timer(io, std::chrono::hours(1));
        timer.async_wait([](const asio::error_code&) {});
        timer.cancel();
    }
    for (auto& t : pending) t->cancel();
    guard.reset();
    io.stop();
    Report(state, "pairs", double(state.iterations()));
}
BENCHMARK(Asio_TimerArmCancel)->UseRealTime();
#endif

}  // namespace
