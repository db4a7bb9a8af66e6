// Local queues against ZeroMQ over ipc:// between the same two processes:
// ping-pong round trips and one-way throughput for 64-byte and 4 KiB
// packets. The benchmark process is the server (or the ZeroMQ binder); a
// forked child echoes or swallows the packets. A one-byte packet ends the
// child (which acknowledges it first in the throughput runs).
//
// PingPong: the time per iteration is one round trip; "one_way" is half,
// "p50_us" and "p99_us" are percentiles of the round trips, "cpu_us_per_op"
// the CPU both processes used per round trip (a local-queue read spins a
// while before it sleeps: fast, and paid for in CPU).
// Throughput: each run sends `count` packets and stops the clock when the
// child has taken the last one; "msgs" and "bytes" are rates per second.
//
// Both sides do the same work: every received packet is copied out whole
// (as zmq_recv does), and the local queue's rings have wrapped in both
// directions before the clock starts (a warm-up of large packets), so no
// run pays for first touches of ring memory.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_proc_stat.h"
#include "bench_process.h"
#include "zvsys/lrpcq.h"
#ifdef ZV_BENCH_HAVE_ZMQ
#include <zmq.h>
#endif

namespace {

constexpr uint32_t kWait = 10000;  // ms; the child's and the server's waits
constexpr uint32_t kBatch = 64;    // packets per published batch
// Warm-up: more bytes than a default ring holds, in large packets.
constexpr uint32_t kWarmSize = 60000;
constexpr uint32_t kWarmCount = 200;
static_assert(uint64_t{kWarmSize} * kWarmCount > kZvLrpcqDefaultBufferSize);
// A packet of this size asks the sink for an acknowledgement and goes on.
constexpr uint32_t kAckAndGoOn = 2;

// With two or more processors allowed (taskset), the child takes the second
// and the parent the first: each peer has a processor of its own, for the
// local queue and ZeroMQ alike (ZeroMQ's I/O threads share their process's
// processor).
void PinToNth(int nth) {
    static const cpu_set_t allowed = [] {  // as the program was started
        cpu_set_t set;
        if (::sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
        return set;
    }();
    if (CPU_COUNT(&allowed) < 2) return;
    if (nth < 0) {  // the whole set again
        ::sched_setaffinity(0, sizeof allowed, &allowed);
        return;
    }
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed) || seen++ != nth) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

template <class Fn>
pid_t Fork(Fn&& child, bool pin) {
    std::fflush(nullptr);
    PinToNth(pin ? 0 : -1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(120);
        if (pin) PinToNth(1);
        child();
        ::_exit(0);
    }
    return pid;
}

void Reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Round-trip percentiles in microseconds.
class Percentiles {
  public:
    void Add(std::chrono::steady_clock::duration d) {
        m_us.push_back(std::chrono::duration<double, std::micro>(d).count());
    }
    void Report(benchmark::State& state) {
        if (m_us.empty()) return;
        std::sort(m_us.begin(), m_us.end());
        state.counters["p50_us"] = m_us[m_us.size() / 2];
        state.counters["p99_us"] = m_us[std::min(m_us.size() - 1, m_us.size() * 99 / 100)];
    }

  private:
    std::vector<double> m_us;
};

// CPU time of this process and the child, in microseconds.
double CpuUs(pid_t child) {
    return zvbench::ProcessCpuUs(::getpid()) + zvbench::ProcessCpuUs(child);
}

void ReportCpu(benchmark::State& state, double cpu_us) {
    if (state.iterations() > 0) state.counters["cpu_us_per_op"] = cpu_us / state.iterations();
}

void ReportThroughput(benchmark::State& state, uint64_t count, uint64_t size) {
    state.counters["msgs"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(count * size), benchmark::Counter::kIsRate,
                           benchmark::Counter::kIs1024);
}

// ---- local queue ----

struct LrpcqSession {
    CLrpcqServer* server = nullptr;
    CLrpcqChannel* ch = nullptr;
    pid_t child = -1;

    template <class ChildMain>
    explicit LrpcqSession(ChildMain child_main) {
        const std::string name = "lrpcqbench_" + std::to_string(::getpid());
        if (ZvLRPCQCreateServer(name.c_str(), &server) != 0) return;
        child = Fork(
            [&] {
                CLrpcqChannel* c = nullptr;
                ZvLRPCQCreate(&c);
                if (ZvLRPCQConnect(c, name.c_str(), kWait) == 0) child_main(c);
                ZvLRPCQFree(c);
            },
            true);
        ZvLRPCQListen(server, &ch, kWait);
    }
    ~LrpcqSession() {
        if (ch) {
            ZvLRPCQWrite(ch, "", 1, kWait);  // the stop packet, if not sent yet
            ZvLRPCQFree(ch);
        }
        if (child > 0) Reap(child);
        if (server) ZvLRPCQFreeServer(server);
    }
    bool ok() const { return ch != nullptr; }
};

// Warm-up round trips of large packets: both rings wrap.
bool LrpcqWarm(CLrpcqChannel* ch) {
    std::vector<char> packet(kWarmSize, 'w');
    for (uint32_t i = 0; i < kWarmCount; ++i) {
        const void* body;
        uint32_t n;
        if (ZvLRPCQWrite(ch, packet.data(), kWarmSize, kWait) != 0 ||
            ZvLRPCQRead(ch, &body, &n, kWait) != 0)
            return false;
        ZvLRPCQFinishReading(ch);
    }
    return true;
}

// Fills the ring towards the sink past its end and waits for the sink's
// acknowledgement.
bool LrpcqWarmSink(CLrpcqChannel* ch) {
    std::vector<char> packet(kWarmSize, 'w');
    for (uint32_t i = 0; i < kWarmCount; ++i)
        if (ZvLRPCQWrite(ch, packet.data(), kWarmSize, kWait) != 0) return false;
    char ack;
    uint32_t n = 1;
    return ZvLRPCQWrite(ch, "gg", kAckAndGoOn, kWait) == 0 &&
           ZvLRPCQReadBuffer(ch, &ack, &n, kWait) == 0;
}

void LrpcqEcho(CLrpcqChannel* c) {
    for (;;) {
        const void* body;
        uint32_t size;
        if (ZvLRPCQRead(c, &body, &size, kWait) != 0 || size == 1) return;
        ZvLRPCQWrite(c, body, size, kWait);
        ZvLRPCQFinishReading(c);
    }
}

void LrpcqSink(CLrpcqChannel* c) {
    std::vector<char> copy(65536);
    for (;;) {
        const void* body;
        uint32_t size;
        if (ZvLRPCQRead(c, &body, &size, kWait) != 0) return;
        std::memcpy(copy.data(), body, std::min<size_t>(size, copy.size()));
        benchmark::DoNotOptimize(copy.data());
        ZvLRPCQFinishReading(c);
        if (size == kAckAndGoOn) ZvLRPCQWrite(c, "a", 1, kWait);
        if (size == 1) break;
    }
    ZvLRPCQWrite(c, "a", 1, kWait);
}

void BM_LrpcqPingPong(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    LrpcqSession s(LrpcqEcho);
    if (!s.ok()) return state.SkipWithError("no channel");
    if (!LrpcqWarm(s.ch)) return state.SkipWithError("warm-up failed");
    std::vector<char> packet(size, 'p'), reply(size);
    Percentiles times;
    const double cpu0 = CpuUs(s.child);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const void* body;
        uint32_t n;
        if (ZvLRPCQWrite(s.ch, packet.data(), size, kWait) != 0 ||
            ZvLRPCQRead(s.ch, &body, &n, kWait) != 0)
            return state.SkipWithError("round trip failed");
        std::memcpy(reply.data(), body, std::min<size_t>(n, size));
        ZvLRPCQFinishReading(s.ch);
        times.Add(std::chrono::steady_clock::now() - start);
    }
    ReportCpu(state, CpuUs(s.child) - cpu0);
    times.Report(state);
    state.counters["one_way"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every packet published on its own (one event each), as ZvLRPCQWrite does.
void BM_LrpcqThroughputWrite(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const auto count = static_cast<uint64_t>(state.range(1));
    std::vector<char> packet(size, 'p');
    for (auto _ : state) {
        LrpcqSession s(LrpcqSink);
        if (!s.ok()) return state.SkipWithError("no channel");
        if (!LrpcqWarmSink(s.ch)) return state.SkipWithError("warm-up failed");
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < count; ++i)
            if (ZvLRPCQWrite(s.ch, packet.data(), size, kWait) != 0)
                return state.SkipWithError("write failed");
        char ack;
        uint32_t n = 1;
        ZvLRPCQWrite(s.ch, "", 1, kWait);
        ZvLRPCQReadBuffer(s.ch, &ack, &n, kWait);
        state.SetIterationTime(Seconds(start));
    }
    ReportThroughput(state, count, size);
}

// Zero-copy batches of 64 packets: one atomic store and one event each.
void BM_LrpcqThroughputBatch(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const auto count = static_cast<uint64_t>(state.range(1));
    std::vector<char> packet(size, 'p');
    for (auto _ : state) {
        LrpcqSession s(LrpcqSink);
        if (!s.ok()) return state.SkipWithError("no channel");
        if (!LrpcqWarmSink(s.ch)) return state.SkipWithError("warm-up failed");
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < count;) {
            ZvLRPCQStartWriting(s.ch);
            for (uint32_t b = 0; b < kBatch && i < count; ++b, ++i) {
                void* body;
                if (ZvLRPCQAllocate(s.ch, &body, size, kWait) != 0)
                    return state.SkipWithError("allocate failed");
                std::memcpy(body, packet.data(), size);
            }
            ZvLRPCQFinishWriting(s.ch);
        }
        char ack;
        uint32_t n = 1;
        ZvLRPCQWrite(s.ch, "", 1, kWait);
        ZvLRPCQReadBuffer(s.ch, &ack, &n, kWait);
        state.SetIterationTime(Seconds(start));
    }
    ReportThroughput(state, count, size);
}

#ifdef ZV_BENCH_HAVE_ZMQ
// ---- ZeroMQ, PAIR sockets over ipc:// ----

struct ZmqSession {
    std::string endpoint;
    void* ctx = nullptr;
    void* sock = nullptr;
    pid_t child = -1;

    template <class ChildMain>
    explicit ZmqSession(ChildMain child_main)
        : endpoint("ipc://" + (std::filesystem::temp_directory_path() /
                               ("zvbench-" + std::to_string(::getpid()) + ".ipc"))
                                  .string()) {
        child = Fork(
            [&] {
                void* c = zmq_ctx_new();
                void* s = zmq_socket(c, ZMQ_PAIR);
                if (zmq_connect(s, endpoint.c_str()) == 0) child_main(s);
                int linger = 0;
                zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
                zmq_close(s);
                zmq_ctx_term(c);
            },
            true);
        ctx = zmq_ctx_new();
        sock = zmq_socket(ctx, ZMQ_PAIR);
        zmq_bind(sock, endpoint.c_str());
    }
    ~ZmqSession() {
        zmq_send(sock, "", 1, ZMQ_DONTWAIT);
        if (child > 0) Reap(child);
        int linger = 0;
        zmq_setsockopt(sock, ZMQ_LINGER, &linger, sizeof linger);
        zmq_close(sock);
        zmq_ctx_term(ctx);
        ::unlink(endpoint.c_str() + std::strlen("ipc://"));  // the socket file
    }
};

void ZmqEcho(void* s) {
    std::vector<char> buf(65536);
    for (;;) {
        const int n = zmq_recv(s, buf.data(), buf.size(), 0);
        if (n <= 1) return;
        zmq_send(s, buf.data(), static_cast<size_t>(n), 0);
    }
}

void ZmqSink(void* s) {
    std::vector<char> buf(65536);
    for (;;) {
        const int n = zmq_recv(s, buf.data(), buf.size(), 0);
        if (n < 0) return;
        if (n == 1) break;
    }
    zmq_send(s, "a", 1, 0);
}

void BM_ZmqPingPong(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    ZmqSession s(ZmqEcho);
    std::vector<char> packet(size, 'p'), reply(size);
    Percentiles times;
    const double cpu0 = CpuUs(s.child);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (zmq_send(s.sock, packet.data(), size, 0) < 0 ||
            zmq_recv(s.sock, reply.data(), size, 0) < 0)
            return state.SkipWithError("round trip failed");
        times.Add(std::chrono::steady_clock::now() - start);
    }
    ReportCpu(state, CpuUs(s.child) - cpu0);
    times.Report(state);
    state.counters["one_way"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ZmqThroughput(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    const auto count = static_cast<uint64_t>(state.range(1));
    std::vector<char> packet(size, 'p');
    for (auto _ : state) {
        ZmqSession s(ZmqSink);
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < count; ++i)
            if (zmq_send(s.sock, packet.data(), size, 0) < 0)
                return state.SkipWithError("send failed");
        char ack;
        zmq_send(s.sock, "", 1, 0);
        zmq_recv(s.sock, &ack, 1, 0);
        state.SetIterationTime(Seconds(start));
    }
    ReportThroughput(state, count, size);
}
#endif

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(4096)->UseRealTime();
}
void Volumes(benchmark::internal::Benchmark* b) {
    b->Args({64, 2'000'000})->Args({4096, 200'000})->UseManualTime()->Iterations(3);
}

}  // namespace

BENCHMARK(BM_LrpcqPingPong)->Apply(Sizes);
#ifdef ZV_BENCH_HAVE_ZMQ
BENCHMARK(BM_ZmqPingPong)->Apply(Sizes);
#endif
BENCHMARK(BM_LrpcqThroughputWrite)->Apply(Volumes);
BENCHMARK(BM_LrpcqThroughputBatch)->Apply(Volumes);
#ifdef ZV_BENCH_HAVE_ZMQ
BENCHMARK(BM_ZmqThroughput)->Apply(Volumes);
#endif
