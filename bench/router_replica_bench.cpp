// Replica messages per second from a source process through the router's
// replica bridge to a local program (this process, on the message-queue
// client, counting 0x12001 frames in its low-level handler), one and two
// destination groups of 200-byte fields. Beside it the same packets over a
// bare local queue between two processes (the bridge's bound) and over
// ZeroMQ ipc:// PUSH/PULL when libzmq is there.
//
// Each source is one process with one connection for the whole run, told by
// a byte on a pipe to write its next batch: the figures are the transfer's,
// not the cost of connecting.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench_process.h"
#include "bench_scratch.h"
#include "plat/process.h"
#include "zvsys/lrpcq.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#ifdef ZV_BENCH_HAVE_ZMQ
#include <zmq.h>
#endif

namespace {

constexpr int kBatch = 20000;

std::string Code(uint16_t c) {
    return std::string(reinterpret_cast<const char*>(&c), 2);
}
std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}
std::string Var(uint16_t c, const std::string& v) {
    return Code(c) + U32(uint32_t(v.size())) + v;
}

// A message with the common fields and `groups` groups for `to`.
std::string Packet(const std::string& to, int groups) {
    std::string p = Code(2) + U32(5) + Var(3, std::string(200, 'c'));
    for (int g = 0; g < groups; ++g)
        p += Var(1, to + std::string(1, '\0')) + Var(5, std::string(200, 'g'));
    return p + Code(0);
}

// A forked source that connects once and then writes a batch for every byte
// its command pipe brings (the byte is the batch's argument); it disconnects
// and ends when the pipe closes.
class Source {
  public:
    // `serve(fd)` runs in the child: it connects, takes commands with
    // NextBatch(fd) and disconnects.
    template <class Serve>
    explicit Source(Serve&& serve) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = zvbench::Fork([&] {
            ::close(fds[1]);
            serve(fds[0]);
        });
        ::close(fds[0]);
        m_command = fds[1];
    }
    ~Source() {
        if (m_command >= 0) ::close(m_command);
        zvbench::Reap(m_pid);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool Go(uint8_t argument) const {
        return m_command >= 0 && ::write(m_command, &argument, 1) == 1;
    }

    // In the child: the next batch's argument, or -1 when the pipe closed.
    static int NextBatch(int fd) {
        uint8_t argument = 0;
        if (::read(fd, &argument, 1) != 1) return -1;
        ::alarm(120);
        return argument;
    }

  private:
    pid_t m_pid = -1;
    int m_command = -1;
};

// Connects to `server` (with the source handshake when `handshake`) and
// writes `count` packets per command, the command choosing the packet.
void ServeQueue(int fd, const std::string& server, const std::string packets[3], int count,
                bool handshake) {
    CLrpcqChannel* ch = nullptr;
    ZvLRPCQCreate(&ch);
    if (ZvLRPCQConnect(ch, server.c_str(), 3000) != 0) return;
    if (handshake) {
        const uint32_t version = 14;
        ZvLRPCQWrite(ch, "benchsrc", 9, 3000);
        ZvLRPCQWrite(ch, &version, 4, 3000);
        ZvLRPCQWrite(ch, "\1", 1, 3000);
    }
    for (int which; (which = Source::NextBatch(fd)) >= 0;) {
        const std::string& packet = packets[which % 3];
        for (int i = 0; i < count; ++i)
            if (ZvLRPCQWrite(ch, packet.data(), uint32_t(packet.size()), 10000) != 0) break;
    }
    // What was published is still read after the source has gone.
    ZvLRPCQFree(ch);
}

std::atomic<int64_t> g_frames{0};
ZvErrCode CountFrame(ZvMQConnHandle, const void*, uint32_t, void*) {
    g_frames.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// One router logged in under a node name, and this process as its program.
struct Bridge {
    bench::ScratchFolder dir{"zvbench-router-replica-"};
    zvtest::ChildProcess process;
    std::string node;
    ZvMQConnHandle app{};
    bool ok = false;

    // `quiet`: the routing module's line for every posted frame is switched off.
    explicit Bridge(bool quiet) : node((quiet ? "BQ" : "BR") + std::to_string(::getpid())) {
        const uint16_t port = zvtest::FreeTcpPort();
        const std::string ini = (dir.Path() / "router.ini").string();
        const std::string log = (dir.Path() / "router.log").string();
        zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(port) +
                                   "\n[AS:NS]\nUSERNAME=" + node + "\nPASSWORD=Bench-Secret" +
                                   "\n[zvsyslog]\nlogfile=" + log +
                                   "\nlogtoconsole=0\nlogtosyslog=0\n");
        if (quiet) {
            const std::string trace = (dir.Path() / "trace.ini").string();
            zvtest::WriteFile(trace,
                              "[zvsyslog:trace:post_route]\nPosting LLMsg;type 0x%X;addr_to '%s';"
                              "size %u;flags 0x%X=0\n");
            zvtest::WriteFile(ini, zvtest::ReadFile(ini) + "traceini=" + trace + "\n");
        }
        ::chmod(ini.c_str(), 0600);
        process = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/ZvMQRouter64",
                                               "/ini:" + ini, "/dir:" + dir.Path().string()});
        for (int i = 0;
             i < 500 && zvtest::ReadFile(log).find("ZvRepl_FastLink_") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        static const bool started = [] {
            ZvMQStartup();
            ZvMQRegisterLLMsgHandler(0, 0x12001, &CountFrame, nullptr);
            return true;
        }();
        (void)started;
        ZvMQCreateConnection(&app);
        const std::string conn =
            "APPNAME=benchapp;LRPCQ_PORT=" + std::to_string(port) + ";MULTICAST=0";
        int fatal = 0;
        ok = ZvMQConnectEx(app, conn.c_str(), 10000, &fatal) == 0;
    }
    // The source, connected at the first batch; a command's byte is the
    // number of groups in its packets.
    std::unique_ptr<Source> source;
    bool Go(int groups) {
        if (!source) {
            const std::string packets[3] = {"", Packet(node + ".benchapp", 1),
                                            Packet(node + ".benchapp", 2)};
            const std::string server = "ZvRepl_FastLink_" + node;
            source = std::make_unique<Source>(
                [&](int fd) { ServeQueue(fd, server, packets, kBatch, true); });
        }
        return source->Go(static_cast<uint8_t>(groups));
    }

    ~Bridge() {
        source.reset();
        ZvMQFreeConnection(app);
        process.Kill(SIGTERM);
        process.Wait(30000);
    }
};

Bridge& TheBridge(bool quiet) {
    if (quiet) {
        static Bridge bridge(true);
        return bridge;
    }
    static Bridge bridge(false);
    return bridge;
}

// One batch through the bridge; false when frames were lost.
bool Batch(Bridge& b, int groups) {
    const int64_t target = g_frames.load() + int64_t{kBatch} * groups;
    if (!b.Go(groups)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_frames.load() < target && std::chrono::steady_clock::now() < deadline) {
        ZvMsg* msg = nullptr;
        if (ZvMQGetMsg(b.app, &msg, 100) == 0 && msg) ZvMsgFreeMessage(msg);
    }
    return g_frames.load() >= target;
}

void BM_ReplicaBridge(benchmark::State& state) {
    Bridge& b = TheBridge(state.range(1) != 0);
    if (!b.ok) return state.SkipWithError("router not reachable");
    const int groups = int(state.range(0));
    const std::string packet = Packet(b.node + ".benchapp", groups);
    // A first batch, untimed, connects the source.
    if (!Batch(b, groups)) return state.SkipWithError("frames lost");
    for (auto _ : state)
        if (!Batch(b, groups)) return state.SkipWithError("frames lost");
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * int64_t(packet.size()));
}
// Arguments: groups, and 1 with the routing module's per-frame line off.
BENCHMARK(BM_ReplicaBridge)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BareQueue(benchmark::State& state) {
    const std::string packet = Packet("N1.benchapp", int(state.range(0)));
    const std::string server = "zvbench_replbare_" + std::to_string(::getpid());
    CLrpcqServer* srv = nullptr;
    if (ZvLRPCQCreateServer(server.c_str(), &srv) != 0) return state.SkipWithError("no server");
    const std::string packets[3] = {packet, packet, packet};
    auto source = std::make_unique<Source>(
        [&](int fd) { ServeQueue(fd, server, packets, kBatch, false); });
    CLrpcqChannel* ch = nullptr;
    for (int i = 0; i < 100 && ZvLRPCQListen(srv, &ch, 100) == 0 && ch == nullptr; ++i) {
    }
    bool lost = ch == nullptr;
    for (auto _ : state) {
        if (lost || !source->Go(0)) break;
        int got = 0;
        const void* data = nullptr;
        uint32_t size = 0;
        while (got < kBatch && ZvLRPCQRead(ch, &data, &size, 5000) == 0) {
            ZvLRPCQFinishReading(ch);
            ++got;
        }
        lost = got < kBatch;
    }
    source.reset();
    if (ch) ZvLRPCQFree(ch);
    ZvLRPCQFreeServer(srv);
    if (lost) return state.SkipWithError("packets lost");
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * int64_t(packet.size()));
}
BENCHMARK(BM_BareQueue)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZV_BENCH_HAVE_ZMQ
void BM_ZmqPushPull(benchmark::State& state) {
    const std::string packet = Packet("N1.benchapp", int(state.range(0)));
    static bench::ScratchFolder folder("zvbench-replica-zmq-");
    const std::string endpoint = "ipc://" + (folder.Path() / "socket").string();
    void* ctx = zmq_ctx_new();
    void* pull = zmq_socket(ctx, ZMQ_PULL);
    zmq_bind(pull, endpoint.c_str());
    std::string buf(packet.size() + 16, '\0');
    auto source = std::make_unique<Source>([&](int fd) {
        void* c = zmq_ctx_new();
        void* push = zmq_socket(c, ZMQ_PUSH);
        zmq_connect(push, endpoint.c_str());
        while (Source::NextBatch(fd) >= 0)
            for (int i = 0; i < kBatch; ++i) zmq_send(push, packet.data(), packet.size(), 0);
        zmq_close(push);  // lingers until sent
        zmq_ctx_term(c);
    });
    // A first batch, untimed, connects the source.
    bool started = source->Go(0);
    for (int i = 0; started && i < kBatch; ++i) zmq_recv(pull, buf.data(), buf.size(), 0);
    for (auto _ : state) {
        if (!started || !source->Go(0)) break;
        for (int i = 0; i < kBatch; ++i) zmq_recv(pull, buf.data(), buf.size(), 0);
    }
    source.reset();
    const int linger = 0;
    zmq_setsockopt(pull, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(pull);
    zmq_ctx_term(ctx);
    if (!started) return state.SkipWithError("source not started");
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * int64_t(packet.size()));
}
BENCHMARK(BM_ZmqPushPull)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
