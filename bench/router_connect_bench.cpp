// Local programs connecting to the real router at once: ZvMQRouter64 from
// build/bin (run in a scratch folder), and N forked programs that each open
// a local queue with the default 10 MiB rings and log in. The time is from
// the moment all are told to start until the last has the router's answer;
// then, with all of them connected and idle, the router's resident memory
// (all of it, and the part in shared memory: the rings) and its threads.
// Counters: rss_mb, shm_mb, rss_per_program_kb (beyond the router's own at
// start), threads.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_scratch.h"
#include "plat/process.h"
#include "zvsys/lrpcq.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"

namespace {

// A field of /proc/<pid>/status in kB ("VmRSS", "RssShmem") or as a count ("Threads").
long StatusField(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// One program: waits for the start, connects and logs in as `name`, says
// so, then stays idle until the parent closes the end pipe. (Waiting on the
// start pipe instead would take start bytes meant for programs still to go.)
int Program(const std::string& name, const std::string& server, int start_fd, int done_fd,
            int end_fd) {
    char go = 0;
    if (::read(start_fd, &go, 1) != 1) return 1;
    CLrpcqChannel* ch = nullptr;
    ZvLRPCQCreate(&ch);
    if (const ZvErrCode rc = ZvLRPCQConnect(ch, server.c_str(), 60000)) {
        std::fprintf(stderr, "%s: connect: %s\n", name.c_str(), ZvErrGetDescrStr(rc));
        return 2;
    }
    const std::string hello = std::string("Local\0APPNAME=", 14) + name + '\0';
    if (ZvLRPCQWrite(ch, hello.data(), static_cast<uint32_t>(hello.size()), 60000) != 0) return 3;
    unsigned char answer[4];
    uint32_t size = sizeof answer;
    if (ZvLRPCQReadBuffer(ch, answer, &size, 60000) != 0 || size != 4 || answer[0] != 0) return 4;
    const char done = 'd';
    if (::write(done_fd, &done, 1) != 1) return 5;
    while (::read(end_fd, &go, 1) > 0) {
    }
    ZvLRPCQFree(ch);
    return 0;
}

void BM_RouterLocalProgramsConnectAtOnce(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    bench::ScratchFolder dir("zvbench-router-connect-");
    const uint16_t port = zvtest::FreeTcpPort();
    const std::string ini = (dir.Path() / "router.ini").string();
    const std::string log = (dir.Path() / "router.log").string();
    zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(port) + "\n[zvsyslog]\nlogfile=" +
                               log + "\nlogtoconsole=0\nlogtosyslog=0\n");
    ::chmod(ini.c_str(), 0600);
    zvtest::ChildProcess router = zvtest::ChildProcess::Spawn(
        {plat::ExecutableDir() + "/ZvMQRouter64", "/ini:" + ini}, false, {}, dir.Path().string());
    const std::string server = "lrpcqserv_" + std::to_string(port);
    for (int i = 0; i < 1000 && zvtest::ReadFile(log).find("' started") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long rss_before = StatusField(router.pid(), "VmRSS");

    for (auto _ : state) {
        static int round = 0;  // each repetition's programs have names of their own
        ++round;
        int start[2], done[2], end[2];
        if (::pipe(start) != 0 || ::pipe(done) != 0 || ::pipe(end) != 0)
            return state.SkipWithError("no pipes");
        std::vector<pid_t> programs;
        for (int n = 0; n < count; ++n)
            programs.push_back(zvbench::Fork([&] {
                ::close(start[1]);
                ::close(done[0]);
                ::close(end[1]);
                const std::string name = "conn" + std::to_string(round) + "_" + std::to_string(n);
                const int rc = Program(name, server, start[0], done[1], end[0]);
                if (rc != 0) std::fprintf(stderr, "%s: failed at step %d\n", name.c_str(), rc);
                ::_exit(rc);
            }));
        ::close(start[0]);
        ::close(done[1]);
        ::close(end[0]);
        const std::string go(static_cast<size_t>(count), 'g');
        const auto begin = std::chrono::steady_clock::now();
        if (::write(start[1], go.data(), go.size()) != static_cast<ssize_t>(go.size()))
            return state.SkipWithError("start failed");
        int connected = 0;
        char byte;
        while (connected < count && ::read(done[0], &byte, 1) == 1) ++connected;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (connected < count) state.SkipWithError("a program could not connect");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle before measuring
        const long rss = StatusField(router.pid(), "VmRSS");
        state.counters["rss_mb"] = static_cast<double>(rss) / 1024;
        state.counters["shm_mb"] =
            static_cast<double>(StatusField(router.pid(), "RssShmem")) / 1024;
        state.counters["rss_per_program_kb"] = static_cast<double>(rss - rss_before) / count;
        state.counters["threads"] = static_cast<double>(StatusField(router.pid(), "Threads"));
        ::close(start[1]);
        ::close(done[0]);
        ::close(end[1]);
        for (pid_t p : programs) zvbench::Reap(p);
    }
    router.Kill(SIGTERM);
    router.Wait(30000);
}

}  // namespace

BENCHMARK(BM_RouterLocalProgramsConnectAtOnce)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
