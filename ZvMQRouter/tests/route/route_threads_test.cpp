// The routing module under load from several threads, and inside the
// process object with the real statistics service.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "module/module.h"
#include "route_test_support.h"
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
