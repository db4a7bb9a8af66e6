// The cost of an enabled log call on an asynchronous log, from 1 and from 8
// threads, side by side with spdlog's asynchronous logger (one worker
// thread) writing the same lines to a file with the same layout.
//
// What the caller pays is measured: formatting the line and queuing it. A
// run logs a fixed number of lines that both queues hold without dropping
// or blocking (both sides are given the same number of queue slots: spdlog's
// preallocated ring, our pool of reusable line requests); between runs, outside the timing, each
// side waits until its writer has written everything.
//
// The same line captured (zvsys/log_capture.h), where the caller only copies
// the arguments into its thread's ring and the writer thread makes the text,
// and a router's per-post line ("Posting LLMsg", a text among numbers) both
// ways, are shown beside them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_scratch.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/log_capture.h"

#ifdef ZV_HAVE_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

namespace fs = std::filesystem;

// Lines of one run, shared out among its threads.
constexpr int kLinesPerRun = 64 * 1024;
// Both sides get the same queue: room for two runs of lines (spdlog's
// preallocated slots, our pool of reusable line requests).
constexpr int kQueueSlots = 2 * kLinesPerRun;

const fs::path& Folder() {
    static const bench::ScratchFolder folder("zvlog-async-bench-");
    return folder.Path();
}

// An asynchronous log to a file: no console, no system log, no traces.
ZvLogHandle ZvAsyncLog() {
    static const ZvLogHandle log = [] {
        const std::string ini_path = (Folder() / "bench.ini").string();
        std::ofstream(ini_path) << "[bench]\nlogfile=" << (Folder() / "zv.log").string()
                                << "\nlogasync=1\nlogtoconsole=0\nlogtosyslog=0\n"
                                   "traceini=NUL\nlogtime=2\naddthreadid=1\nmsg_pool_size="
                                << kQueueSlots << "\n";
        ZvIniHandle ini = 0;
        ZvLogHandle handle = nullptr;
        if (ZvIniCustOpen(&ini, ini_path.c_str()) != 0 ||
            ZvLogCustOpenEx(&handle, "bench", ini) != 0) {
            std::fprintf(stderr, "cannot open the benchmark's log\n");
            std::exit(1);
        }
        return handle;
    }();
    return log;
}

void ZvDrain(const benchmark::State&) {
    ZvLogCustFlush(ZvAsyncLog());
}

void BM_ZvLogAsync_Enabled(benchmark::State& state) {
    const ZvLogHandle log = ZvAsyncLog();
    int i = 0;
    for (auto _ : state) {
        ZvLogCustInfoEx(log, "bench", "order %d price %d.%02d qty %d", i, 100, i % 100, 5);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZvLogAsync_Enabled)
    ->Threads(1)
    ->Iterations(kLinesPerRun)
    ->Setup(ZvDrain)
    ->Teardown(ZvDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_ZvLogAsync_Enabled)
    ->Threads(8)
    ->Iterations(kLinesPerRun / 8)
    ->Setup(ZvDrain)
    ->Teardown(ZvDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// Before the first captured run: 8 threads go round their rings once (a
// record is smaller than a line's share of the ring: twice the slots, with
// the writer caught up now and then so that the lines stay in the ring)
// and end, so the runs' threads take rings whose memory is in place, as
// spdlog's queue is allocated and filled in before its runs.
void ZvCaptureSetup(const benchmark::State& state) {
    static bool warmed = [] {
        const ZvLogHandle log = ZvAsyncLog();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([log] {
                for (int i = 0; i < 2 * kQueueSlots; ++i) {
                    ZvLogCapture(log, zvlog::INFO, "bench", "warm %d", i);
                    if (i % (kQueueSlots / 8) == 0) ZvLogCustFlush(log);
                }
            });
        for (std::thread& t : threads) t.join();
        return true;
    }();
    (void)warmed;
    ZvDrain(state);
}

void BM_ZvLogCapture_Enabled(benchmark::State& state) {
    const ZvLogHandle log = ZvAsyncLog();
    int i = 0;
    for (auto _ : state) {
        ZvLogCapture(log, zvlog::INFO, "bench", "order %d price %d.%02d qty %d", i, 100, i % 100,
                     5);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZvLogCapture_Enabled)
    ->Threads(1)
    ->Iterations(kLinesPerRun)
    ->Setup(ZvCaptureSetup)
    ->Teardown(ZvDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_ZvLogCapture_Enabled)
    ->Threads(8)
    ->Iterations(kLinesPerRun / 8)
    ->Setup(ZvCaptureSetup)
    ->Teardown(ZvDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// The router's line per post, formatted by the caller and captured.
constexpr char kPostLine[] = "Posting LLMsg;type 0x%X;addr_to '%s';size %u;flags 0x%X";
const char kAddress[] = ".S_local-on";

void BM_ZvLogAsync_PostLine(benchmark::State& state) {
    const ZvLogHandle log = ZvAsyncLog();
    uint32_t i = 0;
    for (auto _ : state) ZvLogCustInfoEx(log, "post_route", kPostLine, 0x8000u, kAddress, i++, 0u);
    state.SetItemsProcessed(state.iterations());
}
void BM_ZvLogCapture_PostLine(benchmark::State& state) {
    const ZvLogHandle log = ZvAsyncLog();
    uint32_t i = 0;
    for (auto _ : state)
        ZvLogCapture(log, zvlog::INFO, "post_route", kPostLine, 0x8000u, kAddress, i++, 0u);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZvLogAsync_PostLine)
    ->Iterations(kLinesPerRun)
    ->Setup(ZvDrain)
    ->Teardown(ZvDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_ZvLogCapture_PostLine)
    ->Iterations(kLinesPerRun)
    ->Setup(ZvCaptureSetup)
    ->Teardown(ZvDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

#ifdef ZV_HAVE_SPDLOG
std::shared_ptr<spdlog::logger> SpdAsyncLog() {
    static const std::shared_ptr<spdlog::logger> log = [] {
        // Room for a whole run: the callers never wait for the worker.
        spdlog::init_thread_pool(kQueueSlots, 1);
        auto logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>(
            "async", (Folder() / "spd.log").string());
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e;bench;;%v;TID %t");
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::err);
        return logger;
    }();
    return log;
}

void SpdDrain(const benchmark::State&) {
    const auto log = SpdAsyncLog();
    while (spdlog::thread_pool()->queue_size() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    log->flush();
    while (spdlog::thread_pool()->queue_size() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_SpdlogAsync_Enabled(benchmark::State& state) {
    const auto log = SpdAsyncLog();
    int i = 0;
    for (auto _ : state) {
        log->info("order {} price {}.{:02} qty {}", i, 100, i % 100, 5);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogAsync_Enabled)
    ->Threads(1)
    ->Iterations(kLinesPerRun)
    ->Setup(SpdDrain)
    ->Teardown(SpdDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_SpdlogAsync_Enabled)
    ->Threads(8)
    ->Iterations(kLinesPerRun / 8)
    ->Setup(SpdDrain)
    ->Teardown(SpdDrain)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
#endif

}  // namespace
