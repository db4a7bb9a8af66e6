// The call side of the test peer, through the library's exports.
//
// Server: handlers for the first four call indexes, each block starting with
// two 32-bit integers a and b:
//   0 echo       b = a
//   1 increment  a = a + 1, b = the server's pid
//   2 sleep      sleeps a ms, then b = a
//   3 fail       returns COMMON:INTERNAL_ERROR (3), block untouched
// further indexes have no handler. THREADS processing threads each wait on
// the wait handle and process one call per unit.
//
// Client commands (one result line each):
//   sync:I:A        "sync <rc> <a> <b>"
//   async:I:A       queues a call, "async <rc>"; its event is awaited by
//   wait            the oldest queued call: "wait <rc> <a> <b>"
//   load:T:N        T threads, the odd ones through a pool of 4, N increment
//                   calls in all, each checked: "load <wrong>"
#include "lrpc_test_peer/calls.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "lrpc_test_peer/handlers.h"
#include "zvsysext/lrpc.h"

namespace {

using namespace zvlrpcpeer;

struct Queued {
    NS_ZvLRPC::CCall* call;
    void* event;
};

// An increment call on `call`: 1 when the answer is wrong or missing.
int Increment(NS_ZvLRPC::CCall* call, int32_t value) {
    void* p = nullptr;
    if (ZvLRPCGetCallParametersPointer(call, &p) != 0) return 1;
    auto* block = static_cast<Block*>(p);
    block->a = value;
    block->b = 0;
    if (ZvErrCode rc = ZvLRPCSyncCall(call)) {
        std::fprintf(stderr, "increment call failed: %u\n", rc);
        return 1;
    }
    return block->a == value + 1 && block->b != 0 ? 0 : 1;
}

int Load(NS_ZvLRPC::CClientArea* area, int threads, long calls) {
    NS_ZvLRPC::CCallPool* pool = nullptr;
    if (ZvLRPCCreateCallPool(area, 1, 4, &pool) != 0) return -1;
    std::atomic<long> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const long mine = calls / threads + (t < calls % threads ? 1 : 0);
            NS_ZvLRPC::CCall* own = nullptr;
            if (t % 2 == 0 && ZvLRPCCreateCall(area, 1, &own) != 0) {
                wrong += mine;
                return;
            }
            for (long i = 0; i < mine; ++i) {
                const auto value = static_cast<int32_t>(t * 1000003 + i);
                if (own) {
                    wrong += Increment(own, value);
                    continue;
                }
                NS_ZvLRPC::CCall* lent = nullptr;
                if (ZvLRPCGetCallFromPoolEx(pool, 10000, &lent) != 0) {
                    ++wrong;
                    continue;
                }
                wrong += Increment(lent, value);
                if (ZvLRPCReturnCallToPool(lent) != 0) ++wrong;
            }
            ZvLRPCCloseCall(own);
        });
    }
    for (auto& w : workers) w.join();
    ZvLRPCCloseCallPool(pool);
    return static_cast<int>(wrong.load());
}

}  // namespace

int ServeCalls(NS_ZvLRPC::CServerArea* area, int threads, std::atomic<bool>& stop) {
    const ZvLRPCServerHandler handlers[] = {Echo, Increment, Sleep, Fail};
    for (uintptr_t i = 0; i < 4; ++i) {
        const ZvErrCode rc = ZvLRPCServerRegisterHandlerByIndex(area, i, handlers[i], nullptr);
        if (rc != 0 && rc != 2) return static_cast<int>(rc);
    }
    void* wait = nullptr;
    if (ZvErrCode rc = ZvLRPCServerGetWaitHandle(area, &wait)) return static_cast<int>(rc);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (ZvLRPCWaitHandle(wait, 100) == 0) ZvLRPCServerProcessIncomingCall(area);
            }
        });
    }
    for (auto& w : workers) w.join();
    return 0;
}

bool RunCallCommand(NS_ZvLRPC::CClientArea* area, const std::string& command, int* status) {
    static std::deque<Queued> queued;
    auto field = [&](size_t n) {
        const char* p = command.c_str();
        for (size_t i = 0; i < n && p; ++i) {
            p = std::strchr(p, ':');
            if (p) ++p;
        }
        return p ? std::strtol(p, nullptr, 10) : 0L;
    };
    const bool sync = command.rfind("sync:", 0) == 0;
    if (sync || command.rfind("async:", 0) == 0) {
        NS_ZvLRPC::CCall* call = nullptr;
        ZvErrCode rc = ZvLRPCCreateCall(area, static_cast<uintptr_t>(field(1)), &call);
        void* p = nullptr;
        if (rc == 0) rc = ZvLRPCGetCallParametersPointer(call, &p);
        if (rc != 0) {
            std::printf("%s %u 0 0\n", sync ? "sync" : "async", rc);
            ZvLRPCCloseCall(call);
            return true;
        }
        auto* block = static_cast<Block*>(p);
        block->a = static_cast<int32_t>(field(2));
        block->b = -1;
        if (sync) {
            rc = ZvLRPCSyncCall(call);
            std::printf("sync %u %d %d\n", rc, block->a, block->b);
            if (rc == 0) ZvLRPCCloseCall(call);  // else the server may still use it
            return true;
        }
        void* event = nullptr;
        rc = ZvLRPCAsyncCall(call, &event);
        std::printf("async %u\n", rc);
        if (rc == 0) queued.push_back({call, event});
        return true;
    }
    if (command == "wait") {
        if (queued.empty()) {
            *status = 2;
            return true;
        }
        const Queued q = queued.front();
        queued.pop_front();
        const ZvErrCode rc = ZvLRPCWaitHandle(q.event, 10000);
        void* p = nullptr;
        ZvLRPCGetCallParametersPointer(q.call, &p);
        const auto* block = static_cast<const Block*>(p);
        std::printf("wait %u %d %d\n", rc, block->a, block->b);
        if (rc == 0) ZvLRPCCloseCall(q.call);
        return true;
    }
    if (command.rfind("load:", 0) == 0) {
        std::printf("load %d\n", Load(area, static_cast<int>(field(1)), field(2)));
        return true;
    }
    return false;
}
