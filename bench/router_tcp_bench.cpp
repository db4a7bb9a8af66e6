// Request and reply through the router over TCP loopback: ZvMQRouter64 runs
// in its own process ([ZvMQROUTER] tcp_nodelayin=1); in this process one
// client-library connection "B" answers with 8 threads, and each benchmark
// thread asks over a connection of its own (HOST=127.0.0.1;PORT=...).
// The peer in the same shape: a ZeroMQ ROUTER/DEALER zmq_proxy in its own
// process over tcp://, 8 REP workers here, one REQ socket per benchmark
// thread. Items are round trips; request and reply carry the same bytes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_scratch.h"
#include "plat/process.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/echo_reply.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"

#ifdef ZV_BENCH_HAVE_ZMQ
#include <zmq.h>
#endif

namespace {

// Used for both sides of the comparison: threads reading the one answering connection, and REP
// workers.
constexpr int kAnswerers = 8;
// Benchmark threads index ask and clients by thread number, so this must not be below the largest
// Threads() value registered.
constexpr int kMaxClients = 8;

// Returns a connected handle that the caller must free, or null; a handle that was created but
// failed to connect is freed here.
ZvMQConnHandle ConnectTcp(uint16_t port, const std::string& name) {
    ZvMQConnHandle handle{};
    if (ZvMQCreateConnection(&handle) != 0) return nullptr;
    const std::string conn =
        "APPNAME=" + name + ";HOST=127.0.0.1;PORT=" + std::to_string(port) + ";MULTICAST=0";
    int fatal = 0;
    if (ZvMQConnectEx(handle, conn.c_str(), 10000, &fatal) != 0) {
        ZvMQFreeConnection(handle);
        return nullptr;
    }
    return handle;
}

// The router, the answering connection and one asking connection per
// benchmark thread, for the whole program.
struct Router {
    // Declared before process, so the folder with the ini and log files is destroyed after it.
    bench::ScratchFolder dir{"zvbench-router-tcp-"};
    zvtest::ChildProcess process;
    uint16_t port = 0;
    ZvMQConnHandle answer = nullptr;
    // Entries stay null when the constructor stops early, which the destructor checks for.
    ZvMQConnHandle ask[kMaxClients] = {};
    std::vector<std::thread> answerers;
    std::atomic<bool> stop{false};
    bool ok = false;

    // Each early return leaves ok false but still completes the constructor, so the destructor
    // runs and cleans up whatever was started.
    Router() {
        ZvMQStartup();
        port = zvtest::FreeTcpPort();
        const std::string ini = (dir.Path() / "router.ini").string();
        const std::string log = (dir.Path() / "router.log").string();
        zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(port) +
                                   "\nthreads=4\ntcp_nodelayin=1\n[zvsyslog]\nlogfile=" + log +
                                   "\nlogtoconsole=0\nlogtosyslog=0\n");
        ::chmod(ini.c_str(), 0600);
        process = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/ZvMQRouter64",
                                               "/ini:" + ini, "/dir:" + dir.Path().string()});
        // Waits for the router's log to show its listener, for up to 500 sleeps of 20 ms, about 10
        // seconds. A timeout is not reported here; the connect that follows decides.
        for (int i = 0;
             i < 500 && zvtest::ReadFile(log).find("Listener started") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = ConnectTcp(port, "B");
        if (answer == nullptr) return;
        // The threads start only once answer is set, since Serve reads it without a lock.
        for (int i = 0; i < kAnswerers; ++i) answerers.emplace_back([this] { Serve(); });
        for (int i = 0; i < kMaxClients; ++i)
            if ((ask[i] = ConnectTcp(port, "A" + std::to_string(i))) == nullptr) return;
        ok = true;
    }
    // The answering threads are joined before their connection is freed, because they use it until
    // they see stop. The router is ended after all its clients have gone.
    ~Router() {
        stop = true;
        for (auto& t : answerers) t.join();
        for (ZvMQConnHandle h : ask)
            if (h) ZvMQFreeConnection(h);
        if (answer) ZvMQFreeConnection(answer);
        process.Kill(SIGTERM);
        process.Wait(20000);
        ZvMQCleanup();
    }
    // Run by all the answering threads at once on the same connection. The timeout of 100 makes an
    // idle thread come back to look at stop, so the join in the destructor does not hang.
    void Serve() {
        while (!stop.load()) {
            CZvMsgPtr request;
            if (ZvMQGetMsg(answer, request.Put(), 100) != 0 || !request) continue;
            // The same category and type that the benchmark puts in its requests.
            zvtest::PostEchoReply(answer, request, "bench", 100);
        }
    }
};

// All benchmark threads may arrive here together; initialization of a local static runs once while
// the others wait. The router then serves every later run.
Router& TheRouter() {
    static Router router;
    return router;
}

void BM_RouterTcpRequestReply(benchmark::State& state) {
    Router& r = TheRouter();
    if (!r.ok) {
        state.SkipWithError("router not reachable");
        return;
    }
    // One connection per thread, so asking threads share no handle.
    ZvMQConnHandle h = r.ask[state.thread_index()];
    const std::string body(static_cast<size_t>(state.range(0)), 'r');
    for (auto _ : state) {
        // Declared inside the loop so that both messages are released in every round; creating the
        // request is therefore part of the measured time.
        CZvMsgPtr request, reply;
        ZvMsgCreateMessage(request.Put());
        ZvMsgSetCategory(request, "bench");
        ZvMsgSetType(request, 100);
        // The name under which the answering connection logged in.
        ZvMsgSetAddrTo(request, ".B");
        ZvMsgSetBody(request, body.data(), body.size());
        // Returns with the reply, so one iteration is one full round trip.
        if (ZvMQSendMsg(h, request, reply.Put(), 10000) != 0) {
            state.SkipWithError("send failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The body travels out and back: 65536 bytes count as 131072 per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RouterTcpRequestReply)
    ->Arg(100)
    ->Arg(65536)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->MinTime(2.0);

#ifdef ZV_BENCH_HAVE_ZMQ

// The proxy in a process of its own; the workers and the clients here.
struct ZmqProxy {
    pid_t child = -1;
    void* context = nullptr;
    std::vector<std::thread> workers;
    std::string frontend, backend;
    std::mutex lock;
    void* clients[kMaxClients] = {};

    ZmqProxy() {
        frontend = "tcp://127.0.0.1:" + std::to_string(zvtest::FreeTcpPort());
        backend = "tcp://127.0.0.1:" + std::to_string(zvtest::FreeTcpPort());
        const std::string f = frontend, b = backend;
        // The child makes its own context, and this process creates one only after the fork,
        // because a ZeroMQ context cannot be used across a fork.
        child = zvbench::Fork([f, b] {
            void* ctx = zmq_ctx_new();
            void* router = zmq_socket(ctx, ZMQ_ROUTER);
            void* dealer = zmq_socket(ctx, ZMQ_DEALER);
            zmq_bind(router, f.c_str());
            zmq_bind(dealer, b.c_str());
            // Blocks for as long as the context lives, so the child runs until it is killed.
            zmq_proxy(router, dealer, nullptr);
        });
        context = zmq_ctx_new();
        for (int i = 0; i < kAnswerers; ++i)
            workers.emplace_back([this] {
                void* rep = zmq_socket(context, ZMQ_REP);
                zmq_connect(rep, backend.c_str());
                zmq_msg_t msg;
                zmq_msg_init(&msg);
                // A REP socket must alternate receive and send. The received message itself is
                // sent back, and a successful send leaves it empty and ready for the next receive.
                while (zmq_msg_recv(&msg, rep, 0) >= 0)
                    if (zmq_msg_send(&msg, rep, 0) < 0) break;
                zmq_msg_close(&msg);
                zmq_close(rep);
            });
        for (auto& c : clients) {
            c = zmq_socket(context, ZMQ_REQ);
            // ZeroMQ keeps retrying a TCP connect, so it does not matter if the proxy has not
            // bound yet.
            zmq_connect(c, frontend.c_str());
        }
    }
    ~ZmqProxy() {
        for (void* c : clients) zmq_close(c);
        zmq_ctx_shutdown(context);  // the workers' receives end
        // Each worker closes its own socket before it ends, and zmq_ctx_term would block while any
        // socket is still open.
        for (auto& w : workers) w.join();
        zmq_ctx_term(context);
        ::kill(child, SIGKILL);
        zvbench::Reap(child);
    }
};

ZmqProxy& TheProxy() {
    static ZmqProxy proxy;
    return proxy;
}

void BM_ZmqProxyRequestReply(benchmark::State& state) {
    ZmqProxy& p = TheProxy();
    void* req = p.clients[state.thread_index()];
    std::string body(static_cast<size_t>(state.range(0)), 'r');
    std::vector<char> back(body.size() + 1);
    for (auto _ : state) {
        // A REQ socket has to receive its reply before it may send again, so after a failure the
        // thread gives up instead of going on.
        if (zmq_send(req, body.data(), body.size(), 0) < 0 ||
            zmq_recv(req, back.data(), back.size(), 0) < 0) {
            state.SkipWithError("zmq failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_ZmqProxyRequestReply)
    ->Arg(100)
    ->Arg(65536)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->MinTime(2.0);

#endif

}  // namespace
