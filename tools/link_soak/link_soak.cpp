// link_soak: router links that connect, log in and drop in a loop, over real
// router processes (zvtest::RouterTree: a root R with the stand-in
// authentication server, children A and B). Test equipment, not the suite:
// run by hand from a build's bin folder, best from a ThreadSanitizer build,
// whose routers then report lock-order inversions and races to log_path:
//
//   export TSAN_OPTIONS="detect_deadlocks=1 second_deadlock_stack=1 log_path=/tmp/soak/tsan"
//   ZV_SOAK_MINUTES=10 ZV_SOAK_SEED=7 build-tsan/bin/link_soak
//
// A logs in through its program "ctl" (ZvMQLogin / ZvMQLogout), B from its
// ini. Each round, drawn from the seed, does one of: A logs out and in
// again; B is killed with SIGKILL and started again; B is stopped with
// SIGTERM (a clean stop) and started again; R is killed and started again.
// After each round a program on A must reach the answering program on B
// through R within the deadline: a router that hangs (a deadlock) fails the
// soak with the routers' log tails. The figures are printed at the end. A
// router that ThreadSanitizer reported on ends with its exit code (66) and
// fails its stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/log_capture.h"
#include "zvtest/router_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

int Setting(const char* name, int def) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : def;
}

constexpr const char* kLinked = "Cryptopacket from Acceptor successfully checked";

class LinkSoak : public ::testing::Test {
  protected:
    // The programs' connects while a router is away fail with a line each.
    static void SetUpTestSuite() {
        zvtest::CaptureLog();
        ASSERT_EQ(ZvMQStartup(), 0u);
    }
    static void TearDownTestSuite() {
        ZvMQCleanup();
        zvtest::GetCapturedLog();
    }

    void StartA() {
        tree.a.Start("threads=3\n",
                     "[routeinfo]\ndefault=127.0.0.1:" + std::to_string(tree.root.Port()) +
                         "\n[LoginApps]\napp=ctl\n");
    }
    void StartB() {
        tree.StartChild(tree.b, "B", "child-b-secret");
        if (::testing::Test::HasFatalFailure()) return;
        tree.StartApp(tree.b, "bapp");
    }
    ZvMQConnHandle Connect(const std::string& name) {
        ZvMQConnHandle h = tree.a.Connect(name);
        handles.push_back(h);
        return h;
    }
    bool LogInA() {
        uint32_t id = 0;
        return ZvMQLogin(ctl, "USERNAME=A;PASSWORD=child-a-secret", &id) == 0;
    }
    // A program on A reaches B.bapp through R: true once a request is
    // answered, false when none is within `deadline_ms`.
    bool RoundTrip(int deadline_ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(deadline_ms);
        while (Clock::now() < until) {
            CZvMsgPtr request, reply;
            ZvMsgCreateMessage(request.Put());
            ZvMsgSetCategory(request, "test");
            ZvMsgSetType(request, 100);
            ZvMsgSetAddrTo(request, "B.bapp");
            ZvMsgSetBodyStr(request, "soak");
            uint32_t type = 0;
            if (ZvMQSendMsg(asker, request, reply.Put(), 2000) == 0 &&
                ZvMsgGetType(reply, &type) == 0 && type != 0) {
                ++round_trips;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void TearDown() override {
        for (ZvMQConnHandle h : handles) ZvMQFreeConnection(h);
        // Programs whose router was killed under them have ended by
        // themselves; the ones still running are stopped with the routers.
        std::erase_if(tree.apps, [](zvtest::ChildProcess& app) {
            return app.Wait(0) != zvtest::ChildProcess::kStillRunning;
        });
        tree.Stop();
    }

    zvtest::RouterTree tree{[] {
        zvtest::RouterOptions o;
        o.fresh_log = true;
        return o;
    }()};
    std::vector<ZvMQConnHandle> handles;
    ZvMQConnHandle ctl{}, asker{};
    int round_trips = 0;
};

TEST_F(LinkSoak, LinksConnectLogInAndDrop) {
    const int minutes = Setting("ZV_SOAK_MINUTES", 10);
    const unsigned seed = static_cast<unsigned>(
        Setting("ZV_SOAK_SEED", static_cast<int>(Clock::now().time_since_epoch().count())));
    const int deadline_ms = Setting("ZV_SOAK_DEADLINE_MS", 180000);
    std::printf("link_soak: %d minutes, seed %u\n", minutes, seed);
    std::mt19937 random(seed);

    tree.StartRoot();
    if (HasFatalFailure()) return;
    StartA();
    if (HasFatalFailure()) return;
    StartB();
    if (HasFatalFailure()) return;
    ctl = Connect("ctl");
    asker = Connect("aapp");
    ASSERT_TRUE(LogInA());
    ASSERT_TRUE(RoundTrip(deadline_ms)) << tree.a.Tail() << tree.root.Tail();

    const char* names[] = {"A logs out and in", "B killed", "B stopped", "R killed"};
    int done[4] = {};
    const auto end = Clock::now() + std::chrono::minutes(minutes);
    while (Clock::now() < end) {
        const int action = std::uniform_int_distribution<int>(0, 9)(random) < 4
                               ? 0
                               : std::uniform_int_distribution<int>(1, 3)(random);
        const int a_linked = tree.a.Count(kLinked);
        switch (action) {
            case 0: {
                ASSERT_EQ(ZvMQLogout(ctl), 0u) << tree.a.Tail();
                // Sometimes at once, sometimes once the links are down.
                if (random() % 2) {
                    ASSERT_TRUE(tree.a.WaitForLog("Logout;node_name 'A'", 0));
                }
                ASSERT_TRUE(LogInA()) << tree.a.Tail();
                ASSERT_TRUE(tree.a.WaitForLog(kLinked, a_linked, deadline_ms)) << tree.a.Tail();
                break;
            }
            case 1:
                tree.b.Kill();
                StartB();
                break;
            case 2:
                tree.b.Stop();
                StartB();
                break;
            default:
                tree.root.Kill();
                tree.StartRoot();
                break;
        }
        if (HasFatalFailure()) return;
        ++done[action];
        ASSERT_TRUE(RoundTrip(deadline_ms)) << names[action] << ": no round trip\nA:\n"
                                            << tree.a.Tail() << "\nB:\n"
                                            << tree.b.Tail() << "\nR:\n"
                                            << tree.root.Tail();
        // A burst of traffic over the fresh links.
        const int burst = std::uniform_int_distribution<int>(0, 50)(random);
        for (int i = 0; i < burst; ++i) RoundTrip(deadline_ms);
    }
    std::printf(
        "link_soak: rounds: %d logout/login of A, %d SIGKILL of B, %d SIGTERM of B, "
        "%d SIGKILL of R; %d round trips\n",
        done[0], done[1], done[2], done[3], round_trips);
}

}  // namespace
