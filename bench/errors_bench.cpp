// Error names are looked up on every logged failure: the lookup must be a
// couple of array reads.
#include <benchmark/benchmark.h>

#include "zvsys/errors.h"

static void BM_ErrGetDescrStr(benchmark::State& state) {
    const ZvErrCode codes[] = {0x0, 0x4005, 0x6004, 0x8028, 0x16FFF, 0x17000};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZvErrGetDescrStr(codes[i++ % std::size(codes)]));
    }
}
BENCHMARK(BM_ErrGetDescrStr);
