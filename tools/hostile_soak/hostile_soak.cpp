// hostile_soak: hostile TCP and local-queue peers against one router process
// (zvtest::RouterProcess) for a number of minutes, while a good program asks
// another one and must be answered throughout. Test equipment, not the
// suite: run by hand from a build's bin folder, best from an AddressSanitizer
// build, whose router then ends with a report on the first fault:
//
//   ZV_SOAK_MINUTES=10 ZV_SOAK_SEED=7 build-asan/bin/hostile_soak
//
// The peers, each on a thread of its own and drawn from the seed: TCP
// programs that greet and reset, send garbage, stop in the middle of a frame
// or stay silent (up to 300 held at a time); local-queue clients that stay
// silent or greet and leave; a TCP program that logs in and never reads,
// flooded by another. Every 100 ms a thread of its own samples the router's
// resident memory, threads and open descriptors, these by kind (sockets,
// eventfds, memory files, epoll sets, timers, pipes, the rest); at the end
// the figures are printed, with the kinds at the descriptors' peak, and
// checked: every round trip answered within its deadline, the memory under
// ZV_SOAK_MAX_MIB (300) and the descriptors under ZV_SOAK_MAX_FDS (200), and
// a clean stop.
//
// An AddressSanitizer router's resident memory includes the allocator's
// quarantine of freed blocks (256 MiB by default), which the flood of large
// frames fills within the first minute; ASAN_OPTIONS=quarantine_size_mb=16
// shows the router's own figure, which a normal build's run gives too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plat/tcp_socket.h"
#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvtest/echo_reply.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/router_process.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

int Setting(const char* name, int def) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : def;
}

std::string Frame(uint32_t type, const std::string& body) {
    LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion,
                  static_cast<uint32_t>(body.size()), type, 0};
    return std::string(reinterpret_cast<const char*>(&h), sizeof h) + body;
}

// A loopback TCP peer; every call is best effort.
struct Peer {
    plat::UniqueFd sock;
    bool Connect(uint16_t port) {
        std::error_code ec;
        sock = plat::CreateTcpSocket(ec);
        if (!sock.valid()) return false;
        plat::Ipv4Endpoint to;
        to.port = port;
        return plat::ResolveIPv4("127.0.0.1", to.address, ec) &&
               plat::ConnectIPv4(sock.get(), to, 2'000'000'000, ec);
    }
    void Write(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(sock.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            if (plat::WaitSocket(sock.get(), plat::SocketReady::kWrite, 1'000'000'000) != 1)
                return;
        }
    }
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(sock.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        sock.reset();
    }
};

struct Sample {
    uint64_t rss_kib = 0;
    size_t fds = 0;
    size_t threads = 0;
    // Descriptors by kind.
    size_t sockets = 0, eventfds = 0, memfds = 0, epolls = 0, timers = 0, pipes = 0, other = 0;
};

Sample Measure(int pid) {
    Sample s;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) s.rss_kib = std::strtoull(line.c_str() + 6, nullptr, 10);
        if (line.rfind("Threads:", 0) == 0) s.threads = std::strtoull(line.c_str() + 8, nullptr, 10);
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++s.fds;
        std::error_code link_ec;
        const std::string target = std::filesystem::read_symlink(it->path(), link_ec).string();
        if (target.rfind("socket:", 0) == 0) ++s.sockets;
        else if (target == "anon_inode:[eventfd]") ++s.eventfds;
        else if (target.rfind("/memfd:", 0) == 0) ++s.memfds;
        else if (target == "anon_inode:[eventpoll]") ++s.epolls;
        else if (target == "anon_inode:[timerfd]") ++s.timers;
        else if (target.rfind("pipe:", 0) == 0) ++s.pipes;
        else ++s.other;
    }
    return s;
}

TEST(HostileSoak, GoodProgramAnsweredWhileHostilePeersHammer) {
    const int minutes = Setting("ZV_SOAK_MINUTES", 1);
    const unsigned seed = static_cast<unsigned>(Setting("ZV_SOAK_SEED", 1));
    const uint64_t max_mib = static_cast<uint64_t>(Setting("ZV_SOAK_MAX_MIB", 300));
    const size_t max_fds = static_cast<size_t>(Setting("ZV_SOAK_MAX_FDS", 200));

    zvtest::RouterProcess router({.tail = 200000});
    // The lines the router writes for every frame are off: the flood would
    // write gigabytes of them, which the stop then reads back.
    router.Start("threads=3\nlogin_timeout=2000\nRemoteConn_MaxQueueBytes=8388608\n"
                 "LocalConn_MaxQueueBytes=8388608\n",
                 "[zvsyslog:trace:datadisp]\n"
                 "LLMsg received;iconn 0x%p;LUID 0x%I64X;outgoing %d;is_def %d;host '%s';"
                 "port %u;msg %s=0\n"
                 "Error in processing LLMsg;iconn 0x%p;LUID 0x%I64X;outgoing %d;is_def %d;"
                 "host '%s';port %u;msg %s=0\n"
                 "[zvsyslog:trace:post_route]\n"
                 "Posting LLMsg;type 0x%X;addr_to '%s';size %u;flags 0x%X=0\n"
                 "[zvsyslog:trace:route]\nGetRoute failed for '%s'=0\n");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(router.WaitForLog("Listener started; port ", 0, 20000));
    ASSERT_EQ(ZvMQStartup(), 0u);
    ZvMQConnHandle answering = router.Connect("answering");
    ZvMQConnHandle asking = router.Connect("asking");
    ZvMQConnHandle flooder = router.Connect("flooder");

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop.load()) {
            CZvMsgPtr request;
            if (ZvMQGetMsg(answering, request.Put(), 100) != 0 || !request) continue;
            zvtest::PostEchoReply(answering, request, "soak", 100);
        }
    });
    std::atomic<uint64_t> hostile{0};
    const uint16_t port = router.Port();
    // TCP programs that greet and reset, send garbage or half a frame.
    threads.emplace_back([&] {
        std::mt19937 rng(seed);
        for (uint64_t i = 0; !stop.load(); ++i) {
            Peer p;
            if (!p.Connect(port)) continue;
            const std::string hello = "Local\0APPNAME=h"s + std::to_string(i) + ";\0"s;
            switch (rng() % 4) {
                case 0: p.Write(hello); break;
                case 1: p.Write(std::string(rng() % 70000, static_cast<char>(rng()))); break;
                case 2: p.Write(hello + Frame(0x13000, std::string(5000, 'x')).substr(0, 900)); break;
                default: p.Write(hello.substr(0, rng() % hello.size())); break;
            }
            p.Reset();
            ++hostile;
        }
    });
    // Silent TCP peers, up to 300 held, the oldest let go first.
    threads.emplace_back([&] {
        std::deque<Peer> held;
        while (!stop.load()) {
            Peer p;
            if (p.Connect(port)) held.push_back(std::move(p));
            if (held.size() > 300) held.pop_front();
            ++hostile;
        }
    });
    // Local-queue clients: silent, or greeting and gone.
    threads.emplace_back([&] {
        std::mt19937 rng(seed + 1);
        std::deque<zvtest::LrpcqClient> held;
        while (!stop.load()) {
            held.emplace_back();
            if (held.back().Connect(router.Server()) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            else if (rng() % 2)
                held.back().Write("Local\0APPNAME=lq"s + std::to_string(rng() % 1000) + "\0"s);
            if (held.size() > 20) held.pop_front();
            ++hostile;
        }
    });
    // A TCP program that never reads, fed by another.
    threads.emplace_back([&] {
        while (!stop.load()) {
            Peer sink;
            if (!sink.Connect(port)) continue;
            sink.Write("Local\0APPNAME=sink;\0"s);
            const std::string body(65536, 'f');
            for (int i = 0; i < 400 && !stop.load(); ++i) {
                // What comes back (failed sends while no sink is there) is
                // taken, or the router would rightly drop the flooder.
                for (int n = 0; n < 1000; ++n) {
                    CZvMsgPtr back;
                    if (ZvMQGetMsg(flooder, back.Put(), 0) != 0) break;
                }
                CZvMsgPtr msg;
                ZvMsgCreateMessage(msg.Put());
                ZvMsgSetCategory(msg, "soak");
                ZvMsgSetType(msg, 1);
                ZvMsgSetAddrTo(msg, ".sink");
                ZvMsgSetBody(msg, body.data(), body.size());
                ZvMQPostMsg(flooder, msg);
            }
            ++hostile;
        }
    });

    // The router's figures every 100 ms: the largest memory and thread
    // count, and the sample with the most descriptors.
    std::atomic<bool> router_gone{false};
    Sample worst, peak;
    std::thread sampler([&] {
        while (!stop.load()) {
            const Sample s = Measure(router.Pid());
            if (s.rss_kib == 0) {
                router_gone = true;
                return;
            }
            worst.rss_kib = std::max(worst.rss_kib, s.rss_kib);
            worst.threads = std::max(worst.threads, s.threads);
            if (s.fds > peak.fds) peak = s;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    uint64_t round_trips = 0, failures = 0;
    const auto end = Clock::now() + std::chrono::minutes(minutes);
    while (Clock::now() < end && router.Running() && !router_gone.load()) {
        CZvMsgPtr request, reply;
        ZvMsgCreateMessage(request.Put());
        ZvMsgSetCategory(request, "soak");
        ZvMsgSetType(request, 100);
        ZvMsgSetAddrTo(request, ".answering");
        ZvMsgSetBodyStr(request, "round trip");
        if (ZvMQSendMsg(asking, request, reply.Put(), zvtest::Scaled(5000)) == 0)
            ++round_trips;
        else
            ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    for (auto& t : threads) t.join();
    sampler.join();
    if (router_gone.load()) {
        std::printf("hostile_soak: the router is gone\n");
        ++failures;
    }
    std::printf("hostile_soak: %d min, seed %u: %llu round trips, %llu failed; %llu hostile "
                "peers; router at most %llu MiB resident, %zu threads, %zu descriptors (%zu "
                "sockets, %zu eventfds, %zu memory files, %zu epoll sets, %zu timers, %zu pipes, "
                "%zu others; %zu threads then)\n",
                minutes, seed, static_cast<unsigned long long>(round_trips),
                static_cast<unsigned long long>(failures), static_cast<unsigned long long>(hostile.load()),
                static_cast<unsigned long long>(worst.rss_kib / 1024), worst.threads, peak.fds,
                peak.sockets, peak.eventfds, peak.memfds, peak.epolls, peak.timers, peak.pipes,
                peak.other, peak.threads);
    EXPECT_TRUE(router.Running());
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(round_trips, 0u);
    EXPECT_LT(worst.rss_kib / 1024, max_mib);
    EXPECT_LT(peak.fds, max_fds);
    ZvMQFreeConnection(flooder);
    ZvMQFreeConnection(asking);
    ZvMQFreeConnection(answering);
    ZvMQCleanup();
    router.Stop();
    router.PrintLogOnFailure();
}

}  // namespace
