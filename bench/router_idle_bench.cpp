// The router with many idle local programs: 100 processes connect to
// ZvMQRouter64 over local queues at once and stay connected. Counters: the
// seconds until all are connected (also the iteration time), then the
// router's resident memory in MB and its thread count.
//
// The peers, same shape: 100 processes connect to a ZeroMQ ROUTER/DEALER
// proxy over ipc:// (connected once a request comes back from its REP
// worker), and to nats-server with libnats; the proxy's and the server's
// resident memory. Each is left out when its library is not installed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_proc_stat.h"
#include "bench_process.h"
#include "bench_round_trips.h"
#include "bench_router.h"
#include "bench_scratch.h"
#include "zvsys/mq.h"
#include "zvtest/free_port.h"

#ifdef ZV_BENCH_HAVE_ZMQ
#include "bench_zmq_proxy.h"
#endif

namespace {

constexpr int kPrograms = 100;

bench::ScratchFolder& Scratch() {
    static bench::ScratchFolder dir("zvbench-router-idle-");
    return dir;
}

// Forks `kPrograms` programs that each run `connect` (true: connected),
// tell the parent, and stay until the parent lets them go. The seconds until
// all are connected, or a negative value when one failed.
double ConnectPrograms(const std::function<bool()>& connect, std::vector<pid_t>& children,
                       int& release) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPrograms; ++i)
        children.push_back(zvbench::Fork([&] {
            ::close(ready[0]);
            ::close(hold[1]);
            const char ok = connect() ? 1 : 0;
            if (::write(ready[1], &ok, 1) != 1) return;
            char c;
            while (::read(hold[0], &c, 1) > 0) {
            }
        }));
    ::close(ready[1]);
    ::close(hold[0]);
    release = hold[1];
    int connected = 0;
    char ok = 0;
    while (connected < kPrograms && ::read(ready[0], &ok, 1) == 1 && ok == 1) ++connected;
    ::close(ready[0]);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return connected == kPrograms ? seconds : -1;
}

void Release(std::vector<pid_t>& children, int release) {
    ::close(release);
    for (pid_t pid : children) zvbench::Reap(pid);
    children.clear();
}

void Report(benchmark::State& state, double seconds, int server) {
    state.SetIterationTime(seconds);
    state.counters["connect_s"] = seconds;
    state.counters["rss_mb"] = zvbench::ProcessStatus(server, "VmRSS") / 1024.0;
    state.counters["threads"] = zvbench::ProcessStatus(server, "Threads");
}

void BM_RouterIdlePrograms(benchmark::State& state) {
    static int started = 0;
    for (auto _ : state) {
        const uint16_t port = zvtest::FreeTcpPort();
        // Each repetition's router has its own ini and log: the wait for its
        // start reads its own log, not the line an earlier router left.
        const std::string name = "router" + std::to_string(++started);
        zvtest::ChildProcess router =
            zvbench::StartRouter(Scratch().Path(), name,
                                 "[ZvMQROUTER]\nport=" + std::to_string(port) + "\n" +
                                     zvbench::RouterLogSection(Scratch().Path(), name));
        std::vector<pid_t> children;
        int release = -1;
        const double seconds = ConnectPrograms(
            [port] {
                ZvMQStartup();
                ZvMQConnHandle h{};
                const std::string conn = "APPNAME=idle" + std::to_string(::getpid()) +
                                         ";LRPCQ_PORT=" + std::to_string(port) + ";MULTICAST=0";
                return ZvMQCreateConnection(&h) == 0 &&
                       ZvMQConnectEx(h, conn.c_str(), 60000, nullptr) == 0;
            },
            children, release);
        if (seconds < 0) state.SkipWithError("a program did not connect");
        // The router takes each program's log-in on its main thread.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (seconds >= 0) Report(state, seconds, router.pid());
        Release(children, release);
        router.Kill(SIGTERM);
        router.Wait(30000);
    }
}
BENCHMARK(BM_RouterIdlePrograms)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef ZV_BENCH_HAVE_ZMQ
void BM_ZmqProxyIdle(benchmark::State& state) {
    for (auto _ : state) {
        const std::string front = "ipc://" + (Scratch().Path() / "front").string();
        const std::string back = "ipc://" + (Scratch().Path() / "back").string();
        const pid_t proxy = zvbench::ForkZmqEchoProxy(front, back, 1);
        std::vector<pid_t> children;
        int release = -1;
        const double seconds = ConnectPrograms(
            [&] {
                void* c = zmq_ctx_new();
                void* req = zmq_socket(c, ZMQ_REQ);
                char buf[4];
                return zmq_connect(req, front.c_str()) == 0 && zmq_send(req, "hi", 2, 0) == 2 &&
                       zmq_recv(req, buf, sizeof buf, 0) == 2;
            },
            children, release);
        if (seconds < 0) state.SkipWithError("a program did not connect");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (seconds >= 0) Report(state, seconds, proxy);
        Release(children, release);
        ::kill(proxy, SIGKILL);
        zvbench::Reap(proxy);
    }
}
BENCHMARK(BM_ZmqProxyIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

#ifdef ZV_BENCH_HAVE_NATS
void BM_NatsIdle(benchmark::State& state) {
    for (auto _ : state) {
        const uint16_t port = zvtest::FreeTcpPort();
        const std::string url = "nats://127.0.0.1:" + std::to_string(port);
        zvtest::ChildProcess server = zvtest::ChildProcess::Spawn(
            {zvbench::NatsServerPath(), "-a", "127.0.0.1", "-p", std::to_string(port)});
        natsConnection* probe = nullptr;
        for (int i = 0; i < 250 && natsConnection_ConnectTo(&probe, url.c_str()) != NATS_OK; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (probe) natsConnection_Destroy(probe);
        std::vector<pid_t> children;
        int release = -1;
        const double seconds = ConnectPrograms(
            [&] {
                natsConnection* nc = nullptr;
                return natsConnection_ConnectTo(&nc, url.c_str()) == NATS_OK;
            },
            children, release);
        if (seconds < 0) state.SkipWithError("a program did not connect");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (seconds >= 0) Report(state, seconds, server.pid());
        Release(children, release);
        server.Kill(SIGTERM);
        server.Wait(10000);
    }
}
BENCHMARK(BM_NatsIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
