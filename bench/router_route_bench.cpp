// Route look-ups per second: a router with 2000 router links and 10,000
// downlink routes, resolved from 1 and 8 threads. No outside peer routes
// by these rules, so there is no side-by-side figure; the aim is that 8
// threads do at least 5 times the work of one. BM_WithRoute is the look-up
// of the router's own posts (the connection borrowed inside a read section),
// BM_GetRoute the one other modules make, which hands them a reference (the
// connection's count, written by every thread that routes to it). The
// process log is open as in the router, so the look-up's switched-off trace
// lines stay off. Connections are a cache line each, as separately made
// connections are.
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench_log.h"
#include "bench_scratch.h"
#include "route/route.h"
#include "zvtest/module_services_stub.h"

namespace {

struct alignas(64) BenchConn : IMsgConnection {
    explicit BenchConn(int64_t luid) : luid(luid) {}
    int32_t AddRef() override { return ++rc; }
    int32_t Release() override { return --rc; }
    int64_t GetLUID() override { return luid; }
    uint64_t GetRouteKey() override { return 0; }
    bool IsOutgoing() override { return false; }
    const char* GetHost(char* b, size_t) override { return b; }
    uint32_t GetPort() override { return 0; }
    bool IsDefault() override { return false; }
    void GetName(char*, size_t) override {}
    bool CheckSender(uint32_t, const void*, uint32_t) override { return true; }
    ZvErrCode Connect(ICs*) override { return 0; }
    void Disconnect(bool, bool, ICs*) override {}
    ZvErrCode SendLLMsg(uint32_t, const void*, uint32_t, ICs*, uint32_t) override { return 0; }
    ZvErrCode Send(IBytesWLen*, ICs*) override { return 0; }
    ZvErrCode Post(IBytesWLen*) override { return 0; }
    ZvErrCode PostLLMsg(uint32_t, const void*, uint32_t, uint32_t) override { return 0; }
    void PostDisconnect(bool, bool) override {}
    void Login(ILoginCallback*, IBytesWLen*) override {}
    uint32_t IsLoggedIn() override { return 1; }
    int64_t luid;
    std::atomic<int32_t> rc{1};
};

struct Table {
    Table() : router(new RouterRoute::ZvMQ_Router(&services, 1)) {
        router->SetNodeName("BENCH", 1);
        for (int i = 0; i < 2000; ++i) {
            BenchConn& c = conns.emplace_back(i + 1);
            router->RegisterLink(("R" + std::to_string(i)).c_str(), &c, true);
            router->AddDynRoute(("R" + std::to_string(i)).c_str(), &c);
        }
        for (int i = 0; i < 10000; ++i)
            router->AddDynRoute(("N" + std::to_string(i)).c_str(), &conns[size_t(i % 2000)]);
        for (int i = 0; i < 1024; ++i)
            addresses.push_back("N" + std::to_string((i * 7919) % 10000) + ".app");
    }
    zvtest::ModuleServicesStub services;
    std::deque<BenchConn> conns;
    RouterRoute::ZvMQ_Router* router;
    std::vector<std::string> addresses;
};

Table& Shared() {
    static bench::ScratchFolder folder("bench_router_route_");
    static bench::ProcessLog log(folder.Path());
    static Table* table = new Table;  // lives to the end of the program
    return *table;
}

void BM_GetRoute(benchmark::State& state) {
    Table& table = Shared();
    size_t i = size_t(state.thread_index()) * 131;
    for (auto _ : state) {
        IMsgConnection* c = nullptr;
        const auto& address = table.addresses[i++ & 1023];
        if (table.router->GetRoute(address.c_str(), &c, nullptr, 0) == 0) c->Release();
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRoute)->Threads(1)->Threads(8)->UseRealTime();

void BM_WithRoute(benchmark::State& state) {
    Table& table = Shared();
    size_t i = size_t(state.thread_index()) * 131;
    for (auto _ : state) {
        const auto& address = table.addresses[i++ & 1023];
        IMsgConnection* found = nullptr;
        table.router->WithRoute(address.c_str(), 0, [&](IMsgConnection* c, uint32_t) {
            found = c;
            return ZvErrCode(0);
        });
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WithRoute)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
