// One order on its way through the library: its body composed by type
// letters, the message written to a block (as a frame carries it), rebuilt
// from the block at the other end and its body parsed back.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zvsys/compose.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/zv_time.h"

namespace {

constexpr const char* kOrderFormat = "c4i4c25c3i4i4i4c17c20c20i4i4c8i4i4t";

CZvMsgPtr MakeOrder(const ZvTIME& now) {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetType(m, 1);
    ZvMsgSetAddrTo(m, "FORTS_SRV");
    ZvMsgSetCategory(m, "VALMO_MSG");
    ZvMsgComposeBody(m, kOrderFormat, "7700", 1, "RTS-12.26", "SPB", 1, 2, 10, "client-code-1",
                     "comment", "broker-ref", 0, 3, "ext-id", 5, 6, &now);
    return m;
}

void BM_OrderRoundTrip(benchmark::State& state) {
    ZvTIME now;
    ZvTimeGetCurrent(&now);
    std::vector<unsigned char> block(1024);
    for (auto _ : state) {
        CZvMsgPtr order = MakeOrder(now);
        uint64_t size = 0;
        ZvMsgGetMessageBlockSize(order, &size);
        ZvMsgSaveMessageToBlock(order, block.data(), size);

        CZvMsgPtr received;
        uint64_t consumed = 0;
        ZvMsgCreateMessageFromBlock(block.data(), size, received.Put(), &consumed);
        char isin[26], client[18], comment[21], ref[21], ext[9], code[5], sess[4];
        int32_t a, b, c, d, e, f, g, h, k;
        ZvTIME when;
        ZvMsgParseBodyCopy(received, kOrderFormat, code, &a, isin, sess, &b, &c, &d, client,
                           comment, ref, &e, &f, ext, &g, &h, &when);
        benchmark::DoNotOptimize(k = a + h);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrderRoundTrip);

void BM_BlockFieldLookup(benchmark::State& state) {
    ZvTIME now;
    ZvTimeGetCurrent(&now);
    CZvMsgPtr order = MakeOrder(now);
    ZvMsgSetFieldStr(order, "Zv_Service_To", "FORTS_SRV");
    std::vector<unsigned char> block(1024);
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(order, &size);
    ZvMsgSaveMessageToBlock(order, block.data(), size);
    for (auto _ : state) {
        const void* data;
        uint64_t n;
        benchmark::DoNotOptimize(
            ZvMsgGetBinaryFieldFromBlock(block.data(), size, "Zv_Service_To", &data, &n));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockFieldLookup);

// Setting N distinct user fields on one message: the cost per field should
// not grow with N.
void BM_SetUserFields(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("field-" + std::to_string(i));
    for (auto _ : state) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        for (const std::string& name : names) ZvMsgSetFieldINT32(m, name.c_str(), 1);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetUserFields)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Small messages made and freed, from 1 and 8 threads at once.
void BM_MakeAndFree(benchmark::State& state) {
    for (auto _ : state) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetType(m, 1);
        benchmark::DoNotOptimize(m.Get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeAndFree)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
