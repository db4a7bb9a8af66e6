// Posts of 64-byte messages through the router: this process posts with
// ZvMQPostMsg on one connection and counts them as they arrive on another
// (a thread of its own), both into ZvMQRouter64 over local queues, or both
// over TCP. Counters: posts delivered per second, the router's CPU time per
// post, the part of it spent on its log's writer thread (which formats and
// writes the per-frame lines the other threads captured), the rest (the
// posting threads: with the lines on less with them off, over the two
// lines, is what a line costs the thread that posts) and the bytes its log
// grew by per post. With the router's default
// settings, and with its two per-frame log lines ("LLMsg received",
// "Posting LLMsg") switched off in its trace ini.
//
// The peers, same shape: a ZeroMQ proxy (PULL in, PUSH out, zmq_proxy in a
// process of its own) between a PUSH and a PULL socket over ipc://, and
// nats-server on loopback with one publishing and one subscribed libnats
// connection. Each is left out when its library is not installed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench_process.h"
#include "bench_round_trips.h"
#include "bench_router.h"
#include "bench_scratch.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/free_port.h"

#ifdef ZV_BENCH_HAVE_ZMQ
#include <zmq.h>
#endif

namespace {

constexpr int kPosts = 100'000;
constexpr size_t kBody = 64;

bench::ScratchFolder& Scratch() {
    static bench::ScratchFolder dir("zvbench-router-posts-");
    return dir;
}

// CPU time of the threads of process `pid` (those named `name`, or all) in
// microseconds, from the scheduler's nanosecond counts: a post costs about
// a microsecond, finer than the clock ticks of /proc/<pid>/stat. The
// processes measured keep their threads while the posts run.
double TasksCpuUs(int pid, const char* name = nullptr) {
    double total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (name != nullptr) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            if (comm != name) continue;
        }
        double ns = 0;
        if (std::ifstream(task.path() / "schedstat") >> ns) total += ns / 1000;
    }
    return total;
}

void Rates(benchmark::State& state, double seconds, double cpu_us, double log_bytes,
           double writer_us = -1) {
    const double posts = static_cast<double>(kPosts);
    state.SetIterationTime(seconds);
    state.counters["posts_per_s"] = posts / seconds;
    if (cpu_us >= 0) state.counters["router_us_per_post"] = cpu_us / posts;
    if (writer_us >= 0) {
        state.counters["log_writer_us_per_post"] = writer_us / posts;
        // The rest: the threads that take, route and send the posts (and
        // capture their lines).
        state.counters["posting_us_per_post"] = (cpu_us - writer_us) / posts;
    }
    if (log_bytes >= 0) state.counters["log_bytes_per_post"] = log_bytes / posts;
}

// ---- the router ----

enum class Shape { kLocal, kTcp };

struct RouterSetup {
    std::string name;
    zvtest::ChildProcess router;
    uint16_t port = 0;
    ZvMQConnHandle poster = nullptr, sink = nullptr;
    bool ok = false;

    RouterSetup(Shape shape, bool lines_off) {
        ZvMQStartup();
        name = std::string(shape == Shape::kTcp ? "tcp" : "local") + (lines_off ? "-off" : "-on");
        port = zvtest::FreeTcpPort();
        std::string ini = "[ZvMQROUTER]\nport=" + std::to_string(port) + "\nthreads=4\n" +
                          zvbench::RouterLogSection(Scratch().Path(), name);
        if (lines_off)
            ini +=
                "[zvsyslog:trace:datadisp]\nLLMsg received;iconn 0x%p;LUID 0x%I64X;outgoing "
                "%d;is_def %d;host '%s';port %u;msg %s=0\n"
                "[zvsyslog:trace:post_route]\nPosting LLMsg;type 0x%X;addr_to '%s';size "
                "%u;flags 0x%X=0\n";
        router = zvbench::StartRouter(Scratch().Path(), name, ini);
        const std::string key = shape == Shape::kTcp ? ";PORT=" : ";LRPCQ_PORT=";
        for (auto [handle, app] : {std::pair{&poster, "P"}, std::pair{&sink, "S"}}) {
            if (ZvMQCreateConnection(handle) != 0) return;
            const std::string conn = std::string("APPNAME=") + app + "_" + name + key +
                                     std::to_string(port) + ";MULTICAST=0";
            int fatal = 0;
            if (ZvMQConnectEx(*handle, conn.c_str(), 10000, &fatal) != 0) return;
        }
        ok = true;
    }
    ~RouterSetup() {
        for (ZvMQConnHandle h : {poster, sink})
            if (h) ZvMQFreeConnection(h);
        router.Kill(SIGTERM);
        router.Wait(30000);
    }
    std::string LogPath() const { return (Scratch().Path() / (name + ".log")).string(); }

    static RouterSetup& Get(Shape shape, bool lines_off) {
        static std::map<std::pair<Shape, bool>, std::unique_ptr<RouterSetup>> setups;
        auto& s = setups[{shape, lines_off}];
        if (!s) s = std::make_unique<RouterSetup>(shape, lines_off);
        return *s;
    }
};

void BM_RouterPosts(benchmark::State& state, Shape shape, bool lines_off) {
    RouterSetup& setup = RouterSetup::Get(shape, lines_off);
    if (!setup.ok) return state.SkipWithError("router not reached");
    CZvMsgPtr post;
    ZvMsgCreateMessage(post.Put());
    ZvMsgSetCategory(post, "bench");
    ZvMsgSetType(post, 100);
    ZvMsgSetAddrTo(post, (".S_" + setup.name).c_str());
    const std::string body(kBody, 'b');
    ZvMsgSetBody(post, body.data(), body.size());
    for (auto _ : state) {
        std::atomic<int> got{0};
        std::atomic<bool> failed{false};
        std::thread sink([&] {
            while (got.load() < kPosts) {
                CZvMsgPtr m;
                const ZvErrCode rc = ZvMQGetMsg(setup.sink, m.Put(), 10000);
                if (rc != 0) {
                    failed = true;
                    return;
                }
                if (m) got.fetch_add(1);
            }
        });
        const double cpu0 = TasksCpuUs(setup.router.pid());
        const double writer0 = TasksCpuUs(setup.router.pid(), "zvsyslog");
        const auto log0 = std::filesystem::file_size(setup.LogPath());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPosts && !failed; ++i)
            if (ZvMQPostMsg(setup.poster, post) != 0) failed = true;
        sink.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed) return state.SkipWithError("a post was lost or failed");
        // The log is written by the router's own thread: give it its turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Rates(state, seconds, TasksCpuUs(setup.router.pid()) - cpu0,
              static_cast<double>(std::filesystem::file_size(setup.LogPath()) - log0),
              TasksCpuUs(setup.router.pid(), "zvsyslog") - writer0);
    }
}

void BM_RouterPostsLocal(benchmark::State& state) {
    BM_RouterPosts(state, Shape::kLocal, false);
}
void BM_RouterPostsLocalLinesOff(benchmark::State& state) {
    BM_RouterPosts(state, Shape::kLocal, true);
}
void BM_RouterPostsTcp(benchmark::State& state) {
    BM_RouterPosts(state, Shape::kTcp, false);
}

void Shapes(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RouterPostsLocal)->Apply(Shapes);
BENCHMARK(BM_RouterPostsLocalLinesOff)->Apply(Shapes);
BENCHMARK(BM_RouterPostsTcp)->Apply(Shapes);

// ---- ZeroMQ: a PULL/PUSH proxy ----

#ifdef ZV_BENCH_HAVE_ZMQ
void BM_ZmqProxyPosts(benchmark::State& state) {
    const std::string front = "ipc://" + (Scratch().Path() / "zmq-in").string();
    const std::string back = "ipc://" + (Scratch().Path() / "zmq-out").string();
    const pid_t proxy = zvbench::Fork([&] {
        void* c = zmq_ctx_new();
        void* in = zmq_socket(c, ZMQ_PULL);
        void* out = zmq_socket(c, ZMQ_PUSH);
        zmq_bind(in, front.c_str());
        zmq_bind(out, back.c_str());
        zmq_proxy(in, out, nullptr);
    });
    void* ctx = zmq_ctx_new();
    void* push = zmq_socket(ctx, ZMQ_PUSH);
    void* pull = zmq_socket(ctx, ZMQ_PULL);
    zmq_connect(push, front.c_str());
    zmq_connect(pull, back.c_str());
    const std::string body(kBody, 'b');
    // One message through first: both sides are connected after it.
    zmq_send(push, body.data(), body.size(), 0);
    char buf[256];
    zmq_recv(pull, buf, sizeof buf, 0);
    for (auto _ : state) {
        const double cpu0 = TasksCpuUs(proxy);
        const auto start = std::chrono::steady_clock::now();
        std::thread sink([&] {
            for (int i = 0; i < kPosts; ++i) zmq_recv(pull, buf, sizeof buf, 0);
        });
        for (int i = 0; i < kPosts; ++i) zmq_send(push, body.data(), body.size(), 0);
        sink.join();
        Rates(state,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              TasksCpuUs(proxy) - cpu0, -1);
    }
    int linger = 0;
    for (void* s : {push, pull}) {
        zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
        zmq_close(s);
    }
    zmq_ctx_term(ctx);
    ::kill(proxy, SIGKILL);
    zvbench::Reap(proxy);
}
BENCHMARK(BM_ZmqProxyPosts)->Apply(Shapes);
#endif

// ---- NATS: publish and subscribe through nats-server ----

#ifdef ZV_BENCH_HAVE_NATS
void BM_NatsPosts(benchmark::State& state) {
    const uint16_t port = zvtest::FreeTcpPort();
    const std::string url = "nats://127.0.0.1:" + std::to_string(port);
    zvtest::ChildProcess server = zvtest::ChildProcess::Spawn(
        {zvbench::NatsServerPath(), "-a", "127.0.0.1", "-p", std::to_string(port)});
    natsConnection *pub = nullptr, *sub = nullptr;
    for (int i = 0; i < 250 && natsConnection_ConnectTo(&pub, url.c_str()) != NATS_OK; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!pub || natsConnection_ConnectTo(&sub, url.c_str()) != NATS_OK)
        return state.SkipWithError("nats-server did not start");
    natsSubscription* s = nullptr;
    natsConnection_SubscribeSync(&s, sub, "posts");
    natsSubscription_SetPendingLimits(s, -1, -1);
    natsConnection_Flush(sub);
    const std::string body(kBody, 'b');
    for (auto _ : state) {
        const double cpu0 = TasksCpuUs(server.pid());
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> failed{false};
        std::thread sink([&] {
            for (int i = 0; i < kPosts; ++i) {
                natsMsg* m = nullptr;
                if (natsSubscription_NextMsg(&m, s, 10000) != NATS_OK) {
                    failed = true;
                    return;
                }
                natsMsg_Destroy(m);
            }
        });
        for (int i = 0; i < kPosts; ++i)
            natsConnection_Publish(pub, "posts", body.data(), static_cast<int>(body.size()));
        natsConnection_Flush(pub);
        sink.join();
        if (failed) return state.SkipWithError("posts lost");
        Rates(state,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              TasksCpuUs(server.pid()) - cpu0, -1);
    }
    natsSubscription_Destroy(s);
    natsConnection_Destroy(pub);
    natsConnection_Destroy(sub);
    server.Kill(SIGTERM);
    server.Wait(10000);
}
BENCHMARK(BM_NatsPosts)->Apply(Shapes);
#endif

}  // namespace
