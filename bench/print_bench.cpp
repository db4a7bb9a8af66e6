// The printing engine against the C library's snprintf on the conformance
// corpus (every conversion of d i u x X o c s e E f g G with flags, widths
// and precisions), by kind of conversion, and on a typical log line.
//
// Floating point is not the same work on both sides: the engine keeps at
// most 16 significant digits (further ones print as 0), the C library
// works out every digit exactly. Range 2 favours the engine wherever the
// corpus asks for more than 16 digits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "print_corpus.h"
#include "zvsys/print.h"
#include "zvsys/zv_time.h"

namespace {

using print_corpus::ArgKind;
using print_corpus::Entry;

enum Part { kAll, kIntegers, kFloats, kTexts };

// Every 16th entry of a kind: the mix of the whole corpus, small enough to
// stay in the cache.
const std::vector<Entry>& Sample(Part part) {
    static std::vector<Entry> samples[4];
    std::vector<Entry>& s = samples[part];
    if (s.empty()) {
        const std::vector<Entry> all = print_corpus::Build();
        for (size_t i = 0; i < all.size(); i += 16) {
            const ArgKind k = all[i].kind;
            const bool is_float = k == ArgKind::Double;
            const bool is_text = k == ArgKind::Text || k == ArgKind::Char;
            if (part == kAll || (part == kFloats && is_float) || (part == kTexts && is_text) ||
                (part == kIntegers && !is_float && !is_text))
                s.push_back(all[i]);
        }
    }
    return s;
}

void RunCorpus(benchmark::State& state, print_corpus::PrintFn fn) {
    const auto& entries = Sample(static_cast<Part>(state.range(0)));
    char buf[1200];
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Entry& e : entries) bytes += print_corpus::Call(fn, buf, sizeof buf, e);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
    state.SetBytesProcessed(bytes);
}

void BM_Corpus_ZvSysSNPrintf(benchmark::State& state) {
    RunCorpus(state, ZvSysSNPrintf);
}
void BM_Corpus_snprintf(benchmark::State& state) {
    RunCorpus(state, snprintf);
}
// 0 all, 1 integers, 2 floating point, 3 texts and characters
BENCHMARK(BM_Corpus_ZvSysSNPrintf)->DenseRange(0, 3);
BENCHMARK(BM_Corpus_snprintf)->DenseRange(0, 3);

constexpr const char* kLogLine = "%s %-5s [%s] order %lld %s %u @ %.2f qty %d\n";

void BM_LogLine_ZvSysSNPrintf(benchmark::State& state) {
    char buf[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZvSysSNPrintf(buf, sizeof buf, kLogLine, "2014/05/06 10:20:30",
                                               "INFO", "zvmq-cli", 1234567890123LL, "BUY", 250u,
                                               101.25, 42));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogLine_ZvSysSNPrintf);

void BM_LogLine_snprintf(benchmark::State& state) {
    char buf[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(snprintf(buf, sizeof buf, kLogLine, "2014/05/06 10:20:30", "INFO",
                                          "zvmq-cli", 1234567890123LL, "BUY", 250u, 101.25, 42));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogLine_snprintf);

// The library's own conversions: a time, an error code with its name, a dump.
void BM_LogLine_OwnConversions(benchmark::State& state) {
    const ZvTIME t = {2014, 5, 6, 10, 20, 30, 0, 45};
    const unsigned char bytes[8] = {1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD};
    char buf[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZvSysSNPrintf(buf, sizeof buf, "%.7t send failed %R body %#.*Z\n",
                                               &t, 0x6004u, 8, bytes));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogLine_OwnConversions);

// The allocating form: one allocation for a short text.
void BM_MPrintf(benchmark::State& state) {
    for (auto _ : state) {
        char* text = nullptr;
        benchmark::DoNotOptimize(ZvSysMPrintf(&text, kLogLine, "2014/05/06 10:20:30", "INFO",
                                              "zvmq-cli", 1234567890123LL, "BUY", 250u, 101.25,
                                              42));
        ZvSysFreePrintfMemory(text);
    }
}
BENCHMARK(BM_MPrintf);

}  // namespace
