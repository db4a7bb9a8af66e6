// Request and reply between two local programs through the router: this
// process asks (one connection per thread), zvmq_reply_app answers (eight
// threads on one connection), both over local queues into ZvMQRouter64.
// Round trips per second and the p50/p99 latency of one round trip, for
// 100 B and 64 KiB bodies, 1 and 8 asking threads, with the router's
// per-frame "LLMsg received" line on (its default) and off.
//
// The peers, same shapes: a ZeroMQ ROUTER/DEALER proxy (zmq_proxy) with REP
// workers over ipc://, and request/reply through nats-server on loopback
// with libnats (a queue group of eight responders). Each is left out when
// its library is not installed; nats-server is looked up in PATH and /usr/sbin.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_round_trips.h"
#include "bench_scratch.h"
#include "plat/process.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"

#ifdef ZV_BENCH_HAVE_ZMQ
#include "bench_zmq_proxy.h"
#endif
#ifdef ZV_BENCH_HAVE_NATS
#include <nats/nats.h>
#endif

namespace {

bench::ScratchFolder& Scratch() {
    static bench::ScratchFolder dir("zvbench-router-user-");
    return dir;
}

// The same number of answering threads for the router, ZeroMQ and NATS, so that the figures can be
// compared.
constexpr int kServerThreads = 8;

// Large bodies get fewer round trips: 65536 bytes gives 1000, 100 bytes gives 5000.
int CountFor(int64_t size) {
    return size > 1000 ? 1000 : 5000;
}

// ---- the router ----

struct RouterSetup {
    zvtest::ChildProcess router, answerer;
    uint16_t port = 0;
    bool ok = false;
    // Indexed by asking thread, one connection each.
    std::vector<ZvMQConnHandle> clients;

    // Starts the router, then the answering program, then opens the asking connections, each step
    // needing the one before. Any failure to connect returns early and leaves ok false.
    explicit RouterSetup(bool trace_off) {
        ZvMQStartup();
        port = zvtest::FreeTcpPort();
        // Keeps the two setups apart, in their file names and in the names of their connections,
        // as both can be alive at the same time.
        const std::string tag = trace_off ? "off" : "on";
        const std::string ini = (Scratch().Path() / ("router-" + tag + ".ini")).string();
        const std::string log = (Scratch().Path() / ("router-" + tag + ".log")).string();
        std::string text = "[ZvMQROUTER]\nport=" + std::to_string(port) +
                           "\nthreads=4\n[zvsyslog]\nlogfile=" + log +
                           "\nlogtoconsole=0\nlogtosyslog=0\n";
        // The entry names the trace line by its format text, and the =0 at its end switches it
        // off. It has to be in the ini file before the router starts.
        if (trace_off)
            text +=
                "[zvsyslog:trace:datadisp]\nLLMsg received;iconn 0x%p;LUID 0x%I64X;outgoing "
                "%d;is_def %d;host '%s';port %u;msg %s=0\n";
        zvtest::WriteFile(ini, text);
        ::chmod(ini.c_str(), 0600);
        router = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/ZvMQRouter64",
                                              "/ini:" + ini, "/dir:" + Scratch().Path().string()});
        // Polls the log for up to about 10 seconds (500 times 20 ms) and goes on even if the text
        // never appears; a router that is not up then shows as a failed connect below.
        for (int i = 0; i < 500 && zvtest::ReadFile(log).find("' started") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answerer = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/zvmq_reply_app",
                                                std::to_string(port), "B",
                                                std::to_string(kServerThreads)});
        // Waits until the router has logged the name B, so that the first request finds someone to
        // answer it.
        for (int i = 0; i < 500 && zvtest::ReadFile(log).find("name 'B'") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // All eight are opened at once, whatever number of threads a run asks for; a run with one
        // thread uses only the first.
        for (int t = 0; t < 8; ++t) {
            ZvMQConnHandle h{};
            if (ZvMQCreateConnection(&h) != 0) return;
            // LRPCQ_PORT in place of HOST and PORT makes this a local queue connection. Thread 3
            // of the traced setup is named A3_on.
            const std::string conn = "APPNAME=A" + std::to_string(t) + "_" + tag +
                                     ";LRPCQ_PORT=" + std::to_string(port) + ";MULTICAST=0";
            int fatal = 0;
            if (ZvMQConnectEx(h, conn.c_str(), 10000, &fatal) != 0) return;
            clients.push_back(h);
        }
        ok = true;
    }
    // Ends things in the reverse order of their start: the askers, the answering program, and the
    // router they both depend on last.
    ~RouterSetup() {
        for (ZvMQConnHandle h : clients) ZvMQFreeConnection(h);
        answerer.Kill(SIGTERM);
        answerer.Wait(20000);
        router.Kill(SIGTERM);
        router.Wait(30000);
    }
    // One setup per flag value, built on first use and kept for all later runs. A setup that
    // failed is kept as well, so later runs are skipped at once instead of waiting through another
    // start.
    static RouterSetup& Get(bool trace_off) {
        static std::map<bool, std::unique_ptr<RouterSetup>> setups;
        auto& s = setups[trace_off];
        if (!s) s = std::make_unique<RouterSetup>(trace_off);
        return *s;
    }
};

// The shape comes from the arguments: range(0) is the body size and range(1) the number of asking
// threads, which must not exceed the eight connections.
void BM_Router(benchmark::State& state, bool trace_off) {
    RouterSetup& setup = RouterSetup::Get(trace_off);
    if (!setup.ok) {
        state.SkipWithError("router or answering program did not start");
        return;
    }
    const std::string body(static_cast<size_t>(state.range(0)), 'b');
    const int threads = static_cast<int>(state.range(1));
    // The callback makes one round trip for asking thread t, on that thread's own connection.
    zvbench::MeasureRoundTrips(state, threads, CountFor(state.range(0)), [&](int t) {
        return zvbench::MessageRoundTrip(setup.clients[t], ".B", body);
    });
}

void BM_RouterTraceOn(benchmark::State& state) {
    BM_Router(state, false);
}
void BM_RouterTraceOff(benchmark::State& state) {
    BM_Router(state, true);
}

// Every benchmark here takes its shapes from the same function, so that each router row has a
// matching row for the peers.
BENCHMARK(BM_RouterTraceOn)->Apply(zvbench::RoundTripShapes);
BENCHMARK(BM_RouterTraceOff)->Apply(zvbench::RoundTripShapes);

// ---- ZeroMQ: ROUTER/DEALER proxy, REP workers ----

#ifdef ZV_BENCH_HAVE_ZMQ
struct ZmqSetup {
    pid_t proxy = 0;
    std::string front;
    void* ctx = nullptr;
    std::vector<void*> clients;

    ZmqSetup() {
        front = "ipc://" + (Scratch().Path() / "front").string();
        const std::string back = "ipc://" + (Scratch().Path() / "back").string();
        // Forked before the context below is created, since a ZeroMQ context must not be carried
        // into a child.
        proxy = zvbench::ForkZmqEchoProxy(front, back, kServerThreads);
        ctx = zmq_ctx_new();
        for (int t = 0; t < 8; ++t) {
            // A REQ socket belongs to one thread at a time, hence one for each asking thread.
            void* req = zmq_socket(ctx, ZMQ_REQ);
            zmq_connect(req, front.c_str());
            clients.push_back(req);
        }
    }
    ~ZmqSetup() {
        for (void* s : clients) {
            // Drops anything still unsent; otherwise zmq_ctx_term could wait for messages that
            // nobody will take.
            int linger = 0;
            zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
            zmq_close(s);
        }
        zmq_ctx_term(ctx);
        ::kill(proxy, SIGKILL);
        zvbench::Reap(proxy);
    }
    static ZmqSetup& Get() {
        static ZmqSetup setup;
        return setup;
    }
};

void BM_ZmqProxy(benchmark::State& state) {
    ZmqSetup& setup = ZmqSetup::Get();
    const std::string body(static_cast<size_t>(state.range(0)), 'b');
    const int threads = static_cast<int>(state.range(1));
    // One buffer per thread, made before the measurement so that no allocation falls into a round
    // trip.
    std::vector<std::vector<char>> buffers(threads, std::vector<char>(body.size() + 16));
    zvbench::MeasureRoundTrips(state, threads, CountFor(state.range(0)), [&](int t) {
        if (zmq_send(setup.clients[t], body.data(), body.size(), 0) < 0) return false;
        const int n = zmq_recv(setup.clients[t], buffers[t].data(), buffers[t].size(), 0);
        // zmq_recv returns the message's full length even when it had to cut it, so a reply of the
        // wrong size counts as a failure.
        return n == static_cast<int>(body.size());
    });
}
BENCHMARK(BM_ZmqProxy)->Apply(zvbench::RoundTripShapes);
#endif

// ---- NATS: nats-server on loopback, libnats ----

#ifdef ZV_BENCH_HAVE_NATS
struct NatsSetup {
    zvtest::ChildProcess server;
    pid_t responder = 0;
    std::string url;
    std::vector<natsConnection*> clients;
    bool ok = false;

    NatsSetup() {
        const uint16_t port = zvtest::FreeTcpPort();
        url = "nats://127.0.0.1:" + std::to_string(port);
        // The server listens on loopback only, on the port picked above.
        server = zvtest::ChildProcess::Spawn(
            {zvbench::NatsServerPath(), "-a", "127.0.0.1", "-p", std::to_string(port)});
        // A throwaway connection that shows when the server accepts clients. It is tried up to 250
        // times with 20 ms between attempts, and stays null if none succeeds.
        natsConnection* probe = nullptr;
        for (int i = 0; i < 250 && natsConnection_ConnectTo(&probe, url.c_str()) != NATS_OK; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!probe) return;
        natsConnection_Destroy(probe);
        // Forked only after the server has answered, so the responders can connect at once.
        responder = zvbench::ForkNatsResponders(url, kServerThreads);
        // Nothing here reports that the responders have subscribed, so a fixed pause gives them
        // time; a request sent earlier would find no one to answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int t = 0; t < 8; ++t) {
            natsConnection* nc = nullptr;
            if (natsConnection_ConnectTo(&nc, url.c_str()) != NATS_OK) return;
            clients.push_back(nc);
        }
        ok = true;
    }
    ~NatsSetup() {
        for (natsConnection* c : clients) natsConnection_Destroy(c);
        ::kill(responder, SIGKILL);
        zvbench::Reap(responder);
        server.Kill(SIGTERM);
        server.Wait(10000);
    }
    // Built once, on first use. If the start failed, ok stays false and each later run is skipped
    // without another try.
    static NatsSetup& Get() {
        static NatsSetup setup;
        return setup;
    }
};

void BM_Nats(benchmark::State& state) {
    NatsSetup& setup = NatsSetup::Get();
    if (!setup.ok) {
        state.SkipWithError("nats-server did not start");
        return;
    }
    const std::string body(static_cast<size_t>(state.range(0)), 'b');
    const int threads = static_cast<int>(state.range(1));
    // Measured with the same thread numbers and counts as the router; only the round trip itself
    // differs.
    zvbench::MeasureRoundTrips(state, threads, CountFor(state.range(0)), [&](int t) {
        return zvbench::NatsRoundTrip(setup.clients[t], body);
    });
}
BENCHMARK(BM_Nats)->Apply(zvbench::RoundTripShapes);
#endif

}  // namespace
