// Request and reply between programs on two routers linked through a third:
// children A and B whose uplink is the root R, which resolves the
// authentication server (asns-sim) for their links. This process asks from
// A (one connection per thread), zvmq_reply_app answers on B (eight
// threads). Round trips per second and the p50/p99 latency of one, for
// 100 B and 64 KiB bodies and 1 and 8 asking threads, over encrypted links
// (Blowfish-CFB with digests) and plain ones.
//
// The peer: two nats-server instances on loopback joined as a cluster,
// the requests sent on one and answered through the other by libnats
// responders (a queue group of eight); left out without libnats.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <csignal>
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

#ifdef ZV_BENCH_HAVE_NATS
#include <nats/nats.h>
#endif

namespace {

// Builds each network of processes once, on first use, and keeps it for later runs, so that
// starting and linking happen before the round trips are measured. A setup's constructor brings
// its processes up in dependency order, polling log files or retrying connections between steps.
// If a step it checks fails, it returns early with ok still false, and the benchmark skips with an
// error. Otherwise the measuring callback sends each request on the connection that its thread
// number selects. The router setups share one scratch folder for ini files and logs, with a tag in
// the names keeping them apart.
bench::ScratchFolder& Scratch() {
    static bench::ScratchFolder dir("zvbench-router-links-");
    return dir;
}

constexpr int kServerThreads = 8;

// Large bodies take longer per trip, so they get fewer: 65536 gives 500, 100 gives 3000.
int CountFor(int64_t size) {
    return size > 1000 ? 500 : 3000;
}

// Rereads the whole file on each pass, so text written before the call counts too. Only the sleeps
// are added up: the default allows 1000 reads, and the real wait is somewhat longer than 20
// seconds.
bool WaitForText(const std::string& file, const std::string& text, int timeout_ms = 20000) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (zvtest::ReadFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---- three routers ----

struct LinkedSetup {
    struct Router {
        zvtest::ChildProcess process;
        uint16_t port = 0;
        std::string log;
    };
    Router root, a, b;
    zvtest::ChildProcess asns, answerer;
    // Indexed by asking thread, and owned here: the destructor frees them.
    std::vector<ZvMQConnHandle> clients;
    bool ok = false;

    // Fills in the port and log path that later steps use to reach and watch this router. The
    // result of the final wait is not passed on; a router that failed to start shows up when a
    // later wait in the constructor times out.
    void Start(Router& r, const std::string& name, const std::string& sections) {
        r.port = zvtest::FreeTcpPort();
        const std::string ini = (Scratch().Path() / (name + ".ini")).string();
        r.log = (Scratch().Path() / (name + ".log")).string();
        const auto dir = Scratch().Path() / name;
        std::filesystem::create_directories(dir);
        // The trace key, split over two literals, is one ini line; its =0 turns off the line
        // logged per received frame, which would otherwise add logging work to each trip. The
        // caller's sections come last, so they must open with a section header of their own.
        zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(r.port) +
                                   "\nthreads=4\n[zvsyslog]\nlogfile=" + r.log +
                                   "\nlogtoconsole=0\nlogtosyslog=0\n"
                                   "[zvsyslog:trace:datadisp]\nLLMsg received;iconn 0x%p;LUID "
                                   "0x%I64X;outgoing %d;is_def %d;host '%s';port %u;msg %s=0\n" +
                                   sections);
        ::chmod(ini.c_str(), 0600);
        r.process = zvtest::ChildProcess::Spawn(
            {plat::ExecutableDir() + "/ZvMQRouter64", "/ini:" + ini, "/dir:" + dir.string()});
        WaitForText(r.log, "Listener started");
    }

    // The order matters: the root must run before asns-sim can connect to it, and asns-sim must be
    // known there before A and B start, because their logins are resolved through it.
    explicit LinkedSetup(bool encrypted) {
        ZvMQStartup();
        const std::string tag = encrypted ? "enc" : "plain";
        Start(root, "R-" + tag,
              "[routeinfo]\ntype=root\n[AS:NS]\nUSERNAME=R\nPASSWORD=root-secret\n"
              "DOWN_CRYPT_LOYAL=1\n");
        const std::string asns_ini = (Scratch().Path() / ("asns-" + tag + ".ini")).string();
        zvtest::WriteFile(asns_ini,
                          "[ASNS]\nSERVICE=ASNS\n[USER:R]\nPASSWORD=root-secret\n"
                          "[USER:A]\nPASSWORD=a-secret\nNODES=R;A;B\n"
                          "[USER:B]\nPASSWORD=b-secret\nNODES=R;A;B\n");
        ::chmod(asns_ini.c_str(), 0600);
        asns = zvtest::ChildProcess::Spawn(
            {plat::ExecutableDir() + "/asns-sim", "--ini", asns_ini, "--connect",
             "APPNAME=asns-sim;LRPCQ_PORT=" + std::to_string(root.port) + ";MULTICAST=0"});
        if (!WaitForText(root.log, "name 'asns-sim'")) return;
        // Ends inside [AS:NS], so the USERNAME and PASSWORD appended for A and B land in that
        // section. UP_CRYPT_USE is the only setting that differs between the encrypted and plain
        // setups.
        const std::string up = "[routeinfo]\ndefault=127.0.0.1:" + std::to_string(root.port) +
                               "\n[AS:NS]\nUP_CRYPT_USE=" + (encrypted ? "1" : "0") + "\n";
        Start(a, "A-" + tag, up + "USERNAME=A\nPASSWORD=a-secret\n");
        Start(b, "B-" + tag, up + "USERNAME=B\nPASSWORD=b-secret\n");
        // Each child logs the check of its own uplink, so both logs have to show it before a
        // request can cross from A to B.
        for (Router* r : {&a, &b})
            if (!WaitForText(r->log, "Cryptopacket from Acceptor successfully checked")) return;
        answerer = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/zvmq_reply_app",
                                                std::to_string(b.port), "answer",
                                                std::to_string(kServerThreads)});
        if (!WaitForText(b.log, "name 'answer'")) return;
        // Eight connections are opened whatever the shape asks for, so a benchmark may use at most
        // eight threads.
        for (int t = 0; t < 8; ++t) {
            ZvMQConnHandle h{};
            if (ZvMQCreateConnection(&h) != 0) return;
            const std::string conn = "APPNAME=ask" + std::to_string(t) +
                                     ";LRPCQ_PORT=" + std::to_string(a.port) + ";MULTICAST=0";
            int fatal = 0;
            if (ZvMQConnectEx(h, conn.c_str(), 10000, &fatal) != 0) return;
            clients.push_back(h);
        }
        ok = true;
    }
    // Also runs after a partial start. It undoes the start order: clients first, then the
    // answerer, B, A, asns-sim and the root last, skipping processes that were never spawned.
    ~LinkedSetup() {
        for (ZvMQConnHandle h : clients) ZvMQFreeConnection(h);
        for (zvtest::ChildProcess* p : {&answerer, &b.process, &a.process, &asns, &root.process}) {
            if (!*p) continue;
            p->Kill(SIGTERM);
            p->Wait(30000);
        }
    }
    // Keeps one setup per link kind, both of which may be running at once. A setup that failed is
    // kept as well, so later runs skip at once instead of repeating the long waits.
    static LinkedSetup& Get(bool encrypted) {
        static std::map<bool, std::unique_ptr<LinkedSetup>> setups;
        auto& s = setups[encrypted];
        if (!s) s = std::make_unique<LinkedSetup>(encrypted);
        return *s;
    }
};

void BM_Linked(benchmark::State& state, bool encrypted) {
    LinkedSetup& setup = LinkedSetup::Get(encrypted);
    if (!setup.ok) {
        state.SkipWithError("the routers did not link");
        return;
    }
    // The first argument of a shape is the body size in bytes, the second the number of asking
    // threads.
    const std::string body(static_cast<size_t>(state.range(0)), 'b');
    const int threads = static_cast<int>(state.range(1));
    zvbench::MeasureRoundTrips(state, threads, CountFor(state.range(0)), [&](int t) {
        // The address joins the USERNAME that router B logs in with and the name the answerer was
        // started under.
        return zvbench::MessageRoundTrip(setup.clients[t], "B.answer", body);
    });
}

void BM_LinkedEncrypted(benchmark::State& state) {
    BM_Linked(state, true);
}
void BM_LinkedPlain(benchmark::State& state) {
    BM_Linked(state, false);
}

BENCHMARK(BM_LinkedEncrypted)->Apply(zvbench::RoundTripShapes);
BENCHMARK(BM_LinkedPlain)->Apply(zvbench::RoundTripShapes);

// ---- NATS: two clustered nats-server instances, libnats ----

#ifdef ZV_BENCH_HAVE_NATS
struct NatsClusterSetup {
    zvtest::ChildProcess first, second;
    // Zero until the responder process is started; the destructor relies on this.
    pid_t responder = 0;
    std::vector<natsConnection*> clients;
    bool ok = false;

    NatsClusterSetup() {
        // Each server needs two ports: p1 and p2 take clients, c1 and c2 the link between servers.
        // Only the second is given a route, to c1, which is enough to join them.
        const uint16_t p1 = zvtest::FreeTcpPort(), c1 = zvtest::FreeTcpPort();
        const uint16_t p2 = zvtest::FreeTcpPort(), c2 = zvtest::FreeTcpPort();
        const std::string route = "nats://127.0.0.1:" + std::to_string(c1);
        first = zvtest::ChildProcess::Spawn({zvbench::NatsServerPath(), "-a", "127.0.0.1", "-p",
                                             std::to_string(p1), "--cluster_name", "bench",
                                             "--cluster", route});
        second = zvtest::ChildProcess::Spawn({zvbench::NatsServerPath(), "-a", "127.0.0.1", "-p",
                                              std::to_string(p2), "--cluster_name", "bench",
                                              "--cluster", "nats://127.0.0.1:" + std::to_string(c2),
                                              "--routes", route});
        const std::string url1 = "nats://127.0.0.1:" + std::to_string(p1);
        const std::string url2 = "nats://127.0.0.1:" + std::to_string(p2);
        for (const std::string& u : {url1, url2}) {
            natsConnection* probe = nullptr;
            // Up to 250 tries with 20 ms pauses, so at least 5 seconds for a server to begin
            // accepting. The probe stays null if all of them fail.
            for (int i = 0; i < 250 && natsConnection_ConnectTo(&probe, u.c_str()) != NATS_OK; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (probe == nullptr) return;
            natsConnection_Destroy(probe);
        }
        // Started before the lasting client connections are opened, so the responder process
        // inherits none of them.
        responder = zvbench::ForkNatsResponders(url2, kServerThreads);
        for (int t = 0; t < 8; ++t) {
            natsConnection* nc = nullptr;
            if (natsConnection_ConnectTo(&nc, url1.c_str()) != NATS_OK) return;
            clients.push_back(nc);
        }
        // The subscription reaches the first server over the route.
        for (int i = 0; i < 250; ++i) {
            natsMsg* reply = nullptr;
            // A successful reply proves the whole path, from the first server over the route to a
            // responder and back. Until the subscription has spread, the request fails and is
            // retried; with the full 200 ms timeout plus the 20 ms pause, 250 tries take about 55
            // seconds.
            if (natsConnection_Request(&reply, clients[0], "svc", "x", 1, 200) == NATS_OK) {
                natsMsg_Destroy(reply);
                ok = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~NatsClusterSetup() {
        for (natsConnection* c : clients) natsConnection_Destroy(c);
        // The test must stay above zero: kill with 0 would signal this process's own group, and
        // with -1 every process it may signal.
        if (responder > 0) {
            ::kill(responder, SIGKILL);
            zvbench::Reap(responder);
        }
        for (zvtest::ChildProcess* s : {&second, &first}) {
            if (!*s) continue;
            s->Kill(SIGTERM);
            s->Wait(10000);
        }
    }
    static NatsClusterSetup& Get() {
        // Constructed on the first call only, so a cluster that failed to start is not tried
        // again.
        static NatsClusterSetup setup;
        return setup;
    }
};

void BM_NatsCluster(benchmark::State& state) {
    NatsClusterSetup& setup = NatsClusterSetup::Get();
    if (!setup.ok) {
        state.SkipWithError("the nats-server cluster did not start");
        return;
    }
    // Body, thread count and trip count are derived as in BM_Linked, which keeps the two results
    // comparable.
    const std::string body(static_cast<size_t>(state.range(0)), 'b');
    const int threads = static_cast<int>(state.range(1));
    zvbench::MeasureRoundTrips(state, threads, CountFor(state.range(0)), [&](int t) {
        return zvbench::NatsRoundTrip(setup.clients[t], body);
    });
}
BENCHMARK(BM_NatsCluster)->Apply(zvbench::RoundTripShapes);
#endif

}  // namespace
