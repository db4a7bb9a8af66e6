// Shared-memory calls between two processes against the local queue and a
// Unix SOCK_SEQPACKET socket: 64-byte round trips. The benchmark process is
// the client; a forked child serves (an echo handler on one processing
// thread, the queue's or the socket's echo loop) until its pipe closes.
// Also buffer allocation and freeing in one area with two processes at
// once: "pairs" is this process's rate while the child does the same.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "zvsys/lrpcq.h"
#include "zvsys/scheme_text.h"
#include "zvsysext/lrpc.h"

namespace {

constexpr uint32_t kWait = 10000;

using zvbench::Fork;
using zvbench::Reap;

// A scheme of one table whose record is 16 32-bit integers (64 bytes).
NS_ZvSysScheme::ZvDBScheme* BenchScheme(const std::string& name) {
    // The caller puts the process id in the name, so two benchmark runs at once write different
    // files.
    const std::string path = (std::filesystem::temp_directory_path() / (name + ".ini")).string();
    {
        // The inner scope closes the stream, so the whole text is in the file before the scheme is
        // read from it.
        std::ofstream ini(path);
        ini << "[dbscheme:" << name << "]\ntable=echo\n[table:" << name << ":echo]\n";
        // Sixteen four-byte fields put the last one, f15, at byte offset 60.
        for (int i = 0; i < 16; ++i) ini << "field=f" << i << ",i4\n";
    }
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvSchemeCreateSchemeFromIni2(&scheme, path.c_str(), name.c_str());
    ::unlink(path.c_str());
    return scheme;
}

// Blocks are not aligned in the area: words are copied.
ZvErrCode EchoHandler(void* p, void*) {
    // Copies the first word into the last, so the client can tell that its own call was served: 7
    // written at offset 0 comes back at offset 60.
    std::memcpy(static_cast<char*>(p) + 60, p, 4);
    return 0;
}

// A server child processing calls until the pipe from the parent closes;
// it writes one byte when the area is ready.
struct LrpcSession {
    // Members are initialised in this order: the scheme needs the name, and both exist before the
    // constructor forks, so the child inherits them.
    std::string name = "lrpcbench_" + std::to_string(::getpid());
    NS_ZvSysScheme::ZvDBScheme* scheme = BenchScheme(name);
    NS_ZvLRPC::CClientArea* area = nullptr;
    int stop = -1;
    pid_t child = -1;

    explicit LrpcSession(bool serve) {
        int ready[2], quit[2];
        // Leaves `area` null, which the benchmarks test before they use the session.
        if (!scheme || ::pipe(ready) != 0 || ::pipe(quit) != 0) return;
        child = Fork([&] {
            ::close(ready[0]);
            ::close(quit[1]);
            NS_ZvLRPC::CServerArea* server = nullptr;
            if (ZvLRPCServerCreateAreaEx(1 << 20, scheme, 8, &server) != 0) return;
            ZvLRPCServerRegisterHandlerByIndex(server, 0, EchoHandler, nullptr);
            void* wait = nullptr;
            ZvLRPCServerGetWaitHandle(server, &wait);
            (void)!::write(ready[1], "r", 1);
            // The wait handle holds a file descriptor, so one poll can watch for calls and for the
            // end of the session.
            pollfd fds[2] = {{static_cast<int>(reinterpret_cast<intptr_t>(wait)), POLLIN, 0},
                             {quit[0], POLLIN, 0}};
            // Without serving, only holds the area until the pipe closes.
            while (::poll(fds + (serve ? 0 : 1), serve ? 2 : 1, -1) >= 0) {
                // Nothing is written to this pipe. Closing its last write end raises POLLHUP,
                // which poll reports unasked. Without serving, poll is given only the second
                // entry, so the first one's revents stay 0.
                if (fds[1].revents) break;
                if (fds[0].revents && ZvLRPCWaitHandle(wait, 0) == 0)
                    ZvLRPCServerProcessIncomingCall(server);
            }
            ZvLRPCServerCloseArea(server);
        });
        ::close(ready[1]);
        ::close(quit[0]);
        stop = quit[1];
        char c;
        // Blocks until the child's byte says that the area exists. If the child ends without
        // writing, read returns 0 and `area` stays null; that works only because the parent has
        // closed its own copy of the write end.
        if (::read(ready[0], &c, 1) == 1) ZvLRPCOpenAreaEx(scheme, kWait, &area);
        ::close(ready[0]);
    }
    // The order matters: the pipe is closed before the child is reaped, since the child leaves its
    // poll loop only on that close.
    ~LrpcSession() {
        ZvLRPCCloseArea(area);
        if (stop >= 0) ::close(stop);
        Reap(child);
        ZvSchemeFreeScheme(scheme);
    }
};

void BM_LrpcSyncCall(benchmark::State& state) {
    LrpcSession s(true);
    NS_ZvLRPC::CCall* call = nullptr;
    void* p = nullptr;
    // The call and its parameter block are set up once and reused, so the loop times only the
    // round trip.
    if (!s.area || ZvLRPCCreateCall(s.area, 0, &call) != 0 ||
        ZvLRPCGetCallParametersPointer(call, &p) != 0)
        return state.SkipWithError("no area");
    int32_t i = 0;
    for (auto _ : state) {
        // A new value each round means that an answer left over from the previous call cannot pass
        // the check.
        ++i;
        std::memcpy(p, &i, 4);
        int32_t back = 0;
        // The comma expression reads the answer only after the call has succeeded, then compares
        // it.
        if (ZvLRPCSyncCall(call) != 0 ||
            (std::memcpy(&back, static_cast<char*>(p) + 60, 4), back != i))
            return state.SkipWithError("call failed");
    }
    ZvLRPCCloseCall(call);
}
// Real time is used because the client's CPU time would leave out the work done in the child.
BENCHMARK(BM_LrpcSyncCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LrpcqPingPong64(benchmark::State& state) {
    const std::string name = "lrpcbenchq_" + std::to_string(::getpid());
    CLrpcqServer* server = nullptr;
    CLrpcqChannel* ch = nullptr;
    // The server is created before the fork, so its name is there when the child connects.
    if (ZvLRPCQCreateServer(name.c_str(), &server) != 0) return state.SkipWithError("no server");
    const pid_t child = Fork([&] {
        CLrpcqChannel* c = nullptr;
        ZvLRPCQCreate(&c);
        if (ZvLRPCQConnect(c, name.c_str(), kWait) == 0) {
            for (;;) {
                const void* body;
                uint32_t size;
                // A one-byte message means stop; the measured packets have 64 bytes.
                if (ZvLRPCQRead(c, &body, &size, kWait) != 0 || size == 1) break;
                // `body` comes from the read still in progress, so it is echoed before that read
                // is finished.
                ZvLRPCQWrite(c, body, size, kWait);
                ZvLRPCQFinishReading(c);
            }
        }
        ZvLRPCQFree(c);
    });
    ZvLRPCQListen(server, &ch, kWait);
    char packet[64] = {};
    for (auto _ : state) {
        const void* body;
        uint32_t n;
        // A failed listen shows up here, as `ch` is then still null.
        if (!ch || ZvLRPCQWrite(ch, packet, sizeof packet, kWait) != 0 ||
            ZvLRPCQRead(ch, &body, &n, kWait) != 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        ZvLRPCQFinishReading(ch);
    }
    if (ch) {
        // Ends the child's echo loop, so that the reaping below need not wait for its read to time
        // out.
        ZvLRPCQWrite(ch, "", 1, kWait);
        ZvLRPCQFree(ch);
    }
    Reap(child);
    ZvLRPCQFreeServer(server);
}
BENCHMARK(BM_LrpcqPingPong64)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SeqpacketPingPong64(benchmark::State& state) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return state.SkipWithError("socket");
    const pid_t child = Fork([&] {
        ::close(sv[0]);
        char buffer[64];
        for (;;) {
            // SOCK_SEQPACKET keeps message boundaries, so one recv takes one whole packet. It
            // returns 0 once the parent closes its end, which ends the child.
            const ssize_t n = ::recv(sv[1], buffer, sizeof buffer, 0);
            if (n <= 0 || ::send(sv[1], buffer, static_cast<size_t>(n), 0) != n) break;
        }
    });
    ::close(sv[1]);
    char packet[64] = {};
    for (auto _ : state) {
        if (::send(sv[0], packet, sizeof packet, 0) != 64 ||
            ::recv(sv[0], packet, sizeof packet, 0) != 64) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    ::close(sv[0]);
    Reap(child);
}
BENCHMARK(BM_SeqpacketPingPong64)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Allocation and freeing while another process of the area does the same.
void BM_LrpcAllocFreeTwoProcesses(benchmark::State& state) {
    LrpcSession s(false);
    if (!s.area) return state.SkipWithError("no area");
    int quit[2];
    if (::pipe(quit) != 0) return state.SkipWithError("pipe");
    const pid_t other = Fork([&] {
        ::close(quit[1]);
        // The child opens the area for itself through the inherited scheme and does not use the
        // parent's `s.area`.
        NS_ZvLRPC::CClientArea* area = nullptr;
        if (ZvLRPCOpenAreaEx(s.scheme, kWait, &area) != 0) return;
        pollfd p{quit[0], POLLIN, 0};
        // With a zero timeout poll returns 0 while the pipe is open. Looking only once per 256
        // pairs keeps the system call a small part of the load.
        while (::poll(&p, 1, 0) == 0) {
            for (int i = 0; i < 256; ++i) {
                void* b = nullptr;
                if (ZvLRPCAllocBuffer(area, 100, &b) == 0) ZvLRPCFreeBuffer(area, b);
            }
        }
        ZvLRPCCloseArea(area);
    });
    ::close(quit[0]);
    for (auto _ : state) {
        void* b = nullptr;
        if (ZvLRPCAllocBuffer(s.area, 100, &b) != 0 || ZvLRPCFreeBuffer(s.area, b) != 0) {
            state.SkipWithError("alloc failed");
            break;
        }
    }
    ::close(quit[1]);
    // This child also inherited the write end of the session's pipe, so it must be gone before the
    // session's destructor waits for the server child to see the hangup.
    Reap(other);
    // kIsRate divides by the elapsed time: 1,000,000 iterations in 0.5 s show as 2,000,000 per
    // second.
    state.counters["pairs"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LrpcAllocFreeTwoProcesses)->UseRealTime();

}  // namespace
