// The cost of a log call, side by side with spdlog writing the same lines to
// a file:
//   disabled  a trace site that is off (how the system silences a line)
//             against an spdlog call guarded by should_log;
//   enabled   a synchronous line to a file (time, category, text, thread id)
//             against spdlog's synchronous file logger with the same layout.
// Every line reaches the stream's buffer; neither side flushes per line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_scratch.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

#ifdef ZV_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
    static const bench::ScratchFolder folder("zvlog-bench-");
    return folder.Path();
}

// A synchronous log to a file: no console, no system log, no traces.
ZvLogHandle ZvFileLog() {
    static const ZvLogHandle log = [] {
        const std::string ini_path = (Folder() / "bench.ini").string();
        std::ofstream(ini_path) << "[bench]\nlogfile=" << (Folder() / "zv.log").string()
                                << "\nlogasync=0\nlogtoconsole=0\nlogtosyslog=0\n"
                                   "traceini=NUL\nlogtime=2\naddthreadid=1\n";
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

// A call site switched off, as the system silences a line: the trace
// site's switch is off by default, so the call is never made.
void BM_ZvLog_Disabled(benchmark::State& state) {
    const ZvLogHandle log = ZvFileLog();
    int i = 0;
    for (auto _ : state) {
        ZV_TRACE_OFF(ZvLogCustInfoEx, log, "bench", "order %d price %d.%02d qty %d", i, 100,
                     i % 100, 5);
        ++i;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZvLog_Disabled);

void BM_ZvLog_Enabled(benchmark::State& state) {
    const ZvLogHandle log = ZvFileLog();
    int i = 0;
    for (auto _ : state) {
        ZvLogCustInfoEx(log, "bench", "order %d price %d.%02d qty %d", i, 100, i % 100, 5);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZvLog_Enabled)->Threads(1)->Threads(4);

#ifdef ZV_HAVE_SPDLOG
std::shared_ptr<spdlog::logger> SpdFileLog() {
    static const std::shared_ptr<spdlog::logger> log = [] {
        auto logger = spdlog::basic_logger_mt("bench", (Folder() / "spd.log").string());
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e;bench;;%v;TID %t");
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::err);
        return logger;
    }();
    return log;
}

void BM_Spdlog_Disabled(benchmark::State& state) {
    const auto log = SpdFileLog();
    int i = 0;
    for (auto _ : state) {
        if (log->should_log(spdlog::level::debug))
            log->debug("order {} price {}.{:02} qty {}", i, 100, i % 100, 5);
        ++i;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Spdlog_Disabled);

void BM_Spdlog_Enabled(benchmark::State& state) {
    const auto log = SpdFileLog();
    int i = 0;
    for (auto _ : state) {
        log->info("order {} price {}.{:02} qty {}", i, 100, i % 100, 5);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_Enabled)->Threads(1)->Threads(4);
#endif

}  // namespace
