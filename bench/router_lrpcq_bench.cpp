// Local-queue traffic into the real router: a client process (this one)
// and ZvMQRouter64 started from build/bin with the test echo module. The
// module counts frames (throughput: the count is asked for at the end of
// each batch) and echoes them (round trips; one-way is half).
// The peer for both shapes is bench_lrpcq's ZeroMQ PAIR over ipc:// between
// two processes (BM_ZmqThroughput, BM_ZmqPingPong). "cpu_us_per_op": the
// CPU this process and the router used per frame (throughput) or per round
// trip.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_proc_stat.h"
#include "bench_scratch.h"
#include "plat/process.h"
#include "zvsys/lrpcq.h"
#include "zvsys/mq_transport.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"

namespace {

// A benchmark frame of the echo module: its first body byte says what to do.
std::string Frame(char what, size_t size) {
    LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion, static_cast<uint32_t>(size),
                  0x13001, 0};
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    return out + what + std::string(size - 1, 'b');
}

// One router for the whole program, and one logged-in channel to it.
struct Router {
    bench::ScratchFolder dir{"zvbench-router-lrpcq-"};
    zvtest::ChildProcess process;
    CLrpcqChannel* ch = nullptr;
    bool ok = false;

    Router() {
        const uint16_t port = zvtest::FreeTcpPort();
        const std::string ini = (dir.Path() / "router.ini").string();
        const std::string log = (dir.Path() / "router.log").string();
        zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(port) +
                                   "\n[Modules]\nmodule=" ZV_ECHO_MODULE "\n[zvsyslog]\nlogfile=" +
                                   log + "\nlogtoconsole=0\nlogtosyslog=0\n");
        ::chmod(ini.c_str(), 0600);
        process = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/ZvMQRouter64",
                                               "/ini:" + ini, "/dir:" + dir.Path().string()});
        const std::string server = "lrpcqserv_" + std::to_string(port);
        for (int i = 0; i < 500 && zvtest::ReadFile(log).find("' started") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ZvLRPCQCreate(&ch);
        if (ZvLRPCQConnect(ch, server.c_str(), 3000) != 0) return;
        const std::string hello("Local\0APPNAME=bench\0", 20);
        if (ZvLRPCQWrite(ch, hello.data(), static_cast<uint32_t>(hello.size()), 3000) != 0) return;
        unsigned char answer[4];
        uint32_t n = sizeof answer;
        ok = ZvLRPCQReadBuffer(ch, answer, &n, 3000) == 0 && n == 4 && answer[0] == 0;
        // Give the login its turn on the main thread, then drop the state frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<char> drop(65536);
        n = static_cast<uint32_t>(drop.size());
        while (ZvLRPCQReadBuffer(ch, drop.data(), &n, 0) == 0)
            n = static_cast<uint32_t>(drop.size());
    }
    ~Router() {
        ZvLRPCQFree(ch);
        process.Kill(SIGTERM);
        process.Wait(20000);
    }
    // CPU time of this process and the router, in microseconds.
    double CpuUs() const {
        return zvbench::ProcessCpuUs(::getpid()) + zvbench::ProcessCpuUs(process.pid());
    }
    // Reads the next frame of `type` into buf; false on an error.
    bool ReadType(uint32_t type, std::vector<char>& buf) {
        for (;;) {
            uint32_t n = static_cast<uint32_t>(buf.size());
            if (ZvLRPCQReadBuffer(ch, buf.data(), &n, 10000) != 0) return false;
            LLMsgHeader h;
            std::memcpy(&h, buf.data(), sizeof h);
            if (h.type == type) return true;
        }
    }
};

Router& TheRouter() {
    static Router router;
    return router;
}

void BM_RouterLrpcqThroughput(benchmark::State& state) {
    Router& r = TheRouter();
    if (!r.ok) return state.SkipWithError("router not reached");
    const auto size = static_cast<size_t>(state.range(0));
    const auto count = static_cast<uint64_t>(state.range(1));
    const std::string frame = Frame('C', size);
    const std::string ask = Frame('Q', 2);
    std::vector<char> buf(1 << 16);
    const double cpu0 = r.CpuUs();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < count; ++i)
            if (ZvLRPCQWrite(r.ch, frame.data(), static_cast<uint32_t>(frame.size()), 10000) != 0)
                return state.SkipWithError("write failed");
        ZvLRPCQWrite(r.ch, ask.data(), static_cast<uint32_t>(ask.size()), 10000);
        if (!r.ReadType(0x13000, buf)) return state.SkipWithError("no count");
        uint64_t counted = 0;
        std::memcpy(&counted, buf.data() + sizeof(LLMsgHeader), sizeof counted);
        if (counted != count) return state.SkipWithError("frames lost");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["msgs"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                benchmark::Counter::kIsRate);
    if (state.iterations() > 0)
        state.counters["cpu_us_per_op"] =
            (r.CpuUs() - cpu0) / (static_cast<double>(count) * state.iterations());
}

void BM_RouterLrpcqPingPong(benchmark::State& state) {
    Router& r = TheRouter();
    if (!r.ok) return state.SkipWithError("router not reached");
    const auto size = static_cast<size_t>(state.range(0));
    const std::string frame = Frame('E', size);
    std::vector<char> buf(1 << 16);
    std::vector<double> times;
    const double cpu0 = r.CpuUs();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (ZvLRPCQWrite(r.ch, frame.data(), static_cast<uint32_t>(frame.size()), 10000) != 0 ||
            !r.ReadType(0x13001, buf))
            return state.SkipWithError("round trip failed");
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    if (!times.empty()) state.counters["cpu_us_per_op"] = (r.CpuUs() - cpu0) / times.size();
    std::sort(times.begin(), times.end());
    if (!times.empty()) state.counters["one_way_median_us"] = times[times.size() / 2] / 2;
}

}  // namespace

BENCHMARK(BM_RouterLrpcqPingPong)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RouterLrpcqThroughput)
    ->Args({64, 2'000'000})  // the peer's volumes (bench_lrpcq): the same work
    ->Args({4096, 200'000})
    ->UseManualTime()
    ->Iterations(3);
