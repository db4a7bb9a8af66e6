// The routing module under load from several threads, and inside the
// process object with the real statistics service.
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "module/module.h"
#include "route_test_support.h"
#include "zvtest/deadline.h"
#include "zvtest/free_port.h"

using routetest::Conn;

namespace {

class RouteThreads : public routetest::RouteTest {};

TEST_F(RouteThreads, LookupsWhileTheMainThreadChangesTheTable) {
    Make();
    ASSERT_EQ(router->SetNodeName("N1", 1), 0u);
    Conn& up = NewConn(1, true);
    ASSERT_TRUE(router->RegisterLink("UP", &up, true));
    Conn& stable = NewConn(2);
    ASSERT_TRUE(router->RegisterLocalApp("stable", &stable));
    std::vector<Conn*> children;
    for (int i = 0; i < 16; ++i) children.push_back(&NewConn(100 + i));
    std::atomic<bool> stop{false};
    std::atomic<long> found{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
            const std::string addresses[] = {"C3.app", "G7.x", ".stable", "FAR.y", ".router"};
            for (long n = 0; !stop.load(std::memory_order_relaxed); ++n) {
                IMsgConnection* c = nullptr;
                if (router->GetRoute(addresses[(n + t) % 5].c_str(), &c, nullptr, 0) == 0) {
                    ++found;
                    c->Release();
                }
                router->GetConnKey(&up);
                router->IsOper("X");
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 16; ++i) {
            const std::string node = "C" + std::to_string(i);
            router->RegisterLink(node.c_str(), children[i], true);
            router->AddDynRoute(node.c_str(), children[i]);
            router->AddDynRoute(("G" + std::to_string(i)).c_str(), children[i]);
        }
        router->RegisterLocalApp("app5", children[5]);
        router->SetOperList(round % 2 ? "A,B" : "*");
        for (Conn* c : children) router->RemoveConnection(c);
    }
    stop = true;
    for (std::thread& w : workers) w.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(Log().find("GetRoute failed"), std::string::npos);
    services.RunCalls();  // the withdrawals queued upwards
    for (Conn* c : children) EXPECT_EQ(c->rc, 1);
}

// A connection that is gone with its last reference (the test keeps its
// memory, so a look-up that hands out a released one shows every time).
struct Owned : Conn {
    Owned(int64_t luid, std::atomic<int>& alive) : Conn(luid, true), alive(alive) { ++alive; }
    int32_t Release() override {
        const int32_t left = --rc;
        if (left == 0) {
            gone = true;
            --alive;
        }
        return left;
    }
    // Takes its time, as a post to a real connection does.
    ZvErrCode PostLLMsg(uint32_t, const void*, uint32_t, uint32_t) override {
        const bool before = gone.load();
        std::this_thread::yield();
        return before || gone.load() ? zverr::COMMON_OBJECT_NOT_INITED : 0;
    }
    std::atomic<int>& alive;
    std::atomic<bool> gone{false};
};

// The uplink is replaced over and over and the old one closed while other
// threads route through it: the router's own posts (which borrow the
// connection), posts by address and GetRoute each find the old uplink or the
// new one, never none, and never one already released; every connection is
// gone once the last look-up is over.
TEST_F(RouteThreads, LookupsRacingAnUplinkReplaceSeeTheOldOrTheNewNeverAFreedOne) {
    Make();
    ASSERT_EQ(router->SetNodeName("N1", 1), 0u);
    std::atomic<int> alive{0};
    std::deque<Owned> owned;
    Owned* current = &owned.emplace_back(1, alive);
    router->AddOutgoingLink(current, true, "UP0.router");
    current->Release();  // the table's references only
    std::atomic<bool> stop{false};
    std::atomic<long> lookups{0}, failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (long n = 0; !stop.load(std::memory_order_relaxed); ++n) {
                ZvErrCode rc = 0;
                switch ((n + t) % 3) {
                    case 0:
                        rc = router->WithRoute("FAR.app", 0, [](IMsgConnection* c, uint32_t kind) {
                            return kind == RouterRoute::kUplink
                                       ? c->PostLLMsg(0x4000, nullptr, 0, 0)
                                       : zverr::COMMON_WRONG_ARGUMENTS;
                        });
                        break;
                    case 1:
                        rc = router->PostLLMsg("FAR.app", 0x4000, nullptr, 0, 0);
                        break;
                    default: {
                        IMsgConnection* c = nullptr;
                        rc = router->GetRoute("FAR.app", &c, nullptr, 0);
                        if (rc == 0) {
                            rc = c->PostLLMsg(0x4000, nullptr, 0, 0);
                            c->Release();
                        }
                    }
                }
                if (rc != 0) ++failures;
                ++lookups;
            }
        });
    }
    // Enough replaces, and enough look-ups among them even on a loaded machine.
    zvtest::Deadline deadline;
    for (int round = 1; (round <= 1000 || lookups.load() < 3000) && !deadline.Passed(); ++round) {
        Owned* next = &owned.emplace_back(1 + round, alive);
        router->AddOutgoingLink(next, true, ("UP" + std::to_string(round) + ".router").c_str());
        next->Release();
        router->RemoveConnection(current);
        current = next;
    }
    stop = true;
    for (std::thread& r : readers) r.join();
    EXPECT_GE(lookups.load(), 3000);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(alive.load(), 1);  // the uplink of the moment
    router->RemoveConnection(current);
    EXPECT_EQ(alive.load(), 0);
    EXPECT_EQ(GracePeriods::Waiting(), 0u);
}

// The routing module's row: the router is made by the process object, takes
// the statistics service's "@MQ_STAT@" as a local application on the main
// thread, and is gone again after the run.
TEST(RouteInProcess, StatisticsServiceRegistersItsLocalApplication) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("router.ini");
    zvtest::WriteFile(
        path, "[ZvMQROUTER]\nthreads=2\nthreads_concur=1\nport=" +
                  std::to_string(zvtest::FreeTcpPort()) + "\n[ZvThreadWatchDog]\ndump_type=0\n");
    ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
    zvtest::CaptureLog();
    module::BuiltinTable table;
    table[size_t(module::Builtin::Router)] = {nullptr, &RouterRoute::LoadRouterModule,
                                              &RouterRoute::UnloadRouterModule};
    bool routed = false;
    {
        module::CModule process(table);
        ASSERT_EQ(process.Init(module::kService), 0u);
        ASSERT_NE(process.GetRouter(), nullptr);
        struct Probe {
            module::CModule* process;
            bool* routed;
        } probe{&process, &routed};
        process.CallInMainThread(
            [](void* user) {
                auto* p = static_cast<Probe*>(user);
                IMsgConnection* c = nullptr;
                if (p->process->GetRouter()->GetRoute(".@MQ_STAT@", &c, nullptr, 0) == 0) {
                    *p->routed = true;
                    c->Release();
                }
                p->process->Stop(0);
            },
            &probe);
        process.Run();
    }
    const std::string log = zvtest::GetCapturedLog();
    ZvIniClose();
    EXPECT_TRUE(routed);
    EXPECT_NE(log.find("Incoming local connection accepted;name '@MQ_STAT@'"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("class ZvMQ_Router"), std::string::npos) << log;
}

}  // namespace
