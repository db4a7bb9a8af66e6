// Header-form dispatches of the router's type registry to a type processor,
// from 1 and from 8 threads at once. No outside peer has this registry; the
// point is how lookups scale: "frames" is the rate per second of all threads.
#include <benchmark/benchmark.h>

#include "frame/ll_msg_type_proc.h"

namespace {

struct NullProc : ILLMsgTypeProc {
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection*) override {
        benchmark::DoNotOptimize(header);
        benchmark::DoNotOptimize(body);
        return 0;
    }
};

CLLMsgTypeRegistry& Registry() {
    static CLLMsgTypeRegistry* registry = [] {
        static NullProc proc;
        auto* r = new CLLMsgTypeRegistry;
        r->RegisterTypeProc(0x4001, 0x400F, &proc, false);
        return r;
    }();
    return *registry;
}

void LLMsg_HeaderDispatch(benchmark::State& state) {
    CLLMsgTypeRegistry& registry = Registry();
    LLMsgHeader header;
    LLMsgHeaderInit(header, 0x4003, 4, 0);
    const char body[4] = {1, 2, 3, 4};
    for (auto _ : state) benchmark::DoNotOptimize(registry.Dispatch(&header, body, nullptr));
    state.counters["frames"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(LLMsg_HeaderDispatch)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
