// Decimal arithmetic and text conversion, side by side with the Intel Decimal
// Floating-Point Math Library on the same operands: our (16, 6) values
// against its 64-bit decimals, our (34, 12) values against its 128-bit ones.
// Prices, money and volumes of the whole system go through these calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "zvsys/bcd.h"

#ifdef ZV_HAVE_INTEL_BID
#include <bid_conf.h>
#include <bid_functions.h>
#endif

namespace {

// Times decimal add, multiply, divide, parsing and formatting on 64 prepared operand pairs.
// Operands generates decimal texts from a fixed seed, and ZvValues, Bid64 and Bid128 turn the same
// texts into each library's own values before the timed loops start. The loops then cycle through
// the pairs by index and hand each result to DoNotOptimize, so the work cannot be dropped. The Bid
// half is built only when ZV_HAVE_INTEL_BID is defined.
constexpr int kPairs = 64;

// Operand texts: a below 10^int_a, b at least 1 and below 10^int_b, both with
// `scale` decimals, so that sums, products and quotients fit the type.
struct Operands {
    // Parallel arrays: a[i] and b[i] form one pair, and both hold kPairs entries.
    std::vector<std::string> a, b;
    Operands(int int_a, int int_b, int scale, unsigned seed) {
        std::mt19937_64 rng(seed);
        // With nonzero_first the leading digit is 1 to 9, so the number really has n digits;
        // decimals may start with 0.
        auto digits = [&](int n, bool nonzero_first) {
            std::string s;
            for (int i = 0; i < n; ++i)
                s += static_cast<char>('0' +
                                       ((i == 0 && nonzero_first) ? 1 + rng() % 9 : rng() % 10));
            return s;
        };
        for (int i = 0; i < kPairs; ++i) {
            a.push_back(digits(int_a, true) + "." + digits(scale, false));
            // The integer part has 1 to int_b digits and never starts with 0, so b is at least 1
            // and division by zero cannot occur.
            b.push_back(digits(1 + rng() % int_b, true) + "." + digits(scale, false));
        }
    }
};

const Operands& Small() {
    // a runs from 10000.000000 to 99999.999999 and b from 1.000000 to 999.999999. Products stay
    // below 10^8, within the 10 integer digits of (16, 6).
    static const Operands o(5, 3, 6, 1);
    return o;
}
const Operands& Large() {
    // a has 10 integer digits and b at most 8, so products stay below 10^18, within the 22 integer
    // digits of (34, 12).
    static const Operands o(10, 8, 12, 2);
    return o;
}

struct ZvValues {
    std::vector<ZvBCDII> a, b;
    ZvBCDII r;
    ZvValues(const Operands& o, int type) {
        for (int i = 0; i < kPairs; ++i) {
            ZvBCDII x, y;
            // The type is set before the text is read, so each value is parsed into an already
            // typed variable.
            ZvBCDIIInit(&x, type);
            ZvBCDIIInit(&y, type);
            ZvBCDIIGetFromStr(&x, o.a[i].c_str());
            ZvBCDIIGetFromStr(&y, o.b[i].c_str());
            a.push_back(x);
            b.push_back(y);
        }
        // The result slot gets the operands' type once, and the timed loop then overwrites it.
        ZvBCDIIInit(&r, type);
    }
};

enum Op { kAdd, kMul, kDiv };

void ZvArith(benchmark::State& state, Op op, const Operands& o, int type) {
    ZvValues v(o, type);
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % kPairs;
        uint32_t st;
        // Exactly one of the three tests holds for the present Op values. A new value needs its
        // own line here and in both Bid templates, or the result would be read unset.
        if (op == kAdd) st = ZvBCDIIAdd(&v.r, &v.a[k], &v.b[k]);
        if (op == kMul) st = ZvBCDIIMul(&v.r, &v.a[k], &v.b[k]);
        if (op == kDiv) st = ZvBCDIIDiv(&v.r, &v.a[k], &v.b[k]);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(v.r);
    }
    state.SetItemsProcessed(state.iterations());
}

void ZvFromText(benchmark::State& state, const Operands& o, int type) {
    ZvBCDII r;
    ZvBCDIIInit(&r, type);
    size_t i = 0;
    for (auto _ : state) {
        // Only the a operands are parsed, as in Bid64FromText and Bid128FromText, so the text
        // lengths match.
        benchmark::DoNotOptimize(ZvBCDIIGetFromStr(&r, o.a[i++ % kPairs].c_str()));
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void ZvToText(benchmark::State& state, const Operands& o, int type) {
    // Parsing happens here, outside the timed loop, which leaves only the formatting to measure.
    ZvValues v(o, type);
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZvBCDIIFormat(buf, &v.a[i++ % kPairs], -1, 0));
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

// Mixed types: a (16, 6) price plus a (12, 2) amount into a (16, 6) sum.
void ZvAddMixed(benchmark::State& state) {
    const Operands& o = Small();
    std::vector<ZvBCDII> a, b;
    for (int i = 0; i < kPairs; ++i) {
        ZvBCDII x, y;
        ZvBCDIIInit(&x, ZV_BCD_TYPE(16, 6));
        ZvBCDIIInit(&y, ZV_BCD_TYPE(12, 2));
        ZvBCDIIGetFromStr(&x, o.a[i].c_str());
        // Cuts after the second decimal without rounding: in "123.456789" the point is at 3, so
        // the first 6 characters, "123.45", are kept.
        ZvBCDIIGetFromStr(&y, o.b[i].substr(0, o.b[i].find('.') + 3).c_str());
        a.push_back(x);
        b.push_back(y);
    }
    ZvBCDII r;
    ZvBCDIIInit(&r, ZV_BCD_TYPE(16, 6));
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % kPairs;
        benchmark::DoNotOptimize(ZvBCDIIAdd(&r, &a[k], &b[k]));
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(ZvArith, add_16_6, kAdd, Small(), ZV_BCD_TYPE(16, 6));
// Named by hand so that it is listed and filtered along with the captured ZvArith cases, whose
// names also start with "ZvArith/".
BENCHMARK(ZvAddMixed)->Name("ZvArith/add_mixed_16_6_12_2");
BENCHMARK_CAPTURE(ZvArith, mul_16_6, kMul, Small(), ZV_BCD_TYPE(16, 6));
BENCHMARK_CAPTURE(ZvArith, div_16_6, kDiv, Small(), ZV_BCD_TYPE(16, 6));
BENCHMARK_CAPTURE(ZvFromText, from_text_16_6, Small(), ZV_BCD_TYPE(16, 6));
BENCHMARK_CAPTURE(ZvToText, to_text_16_6, Small(), ZV_BCD_TYPE(16, 6));
BENCHMARK_CAPTURE(ZvArith, add_34_12, kAdd, Large(), ZV_BCD_TYPE(34, 12));
BENCHMARK_CAPTURE(ZvArith, mul_34_12, kMul, Large(), ZV_BCD_TYPE(34, 12));
BENCHMARK_CAPTURE(ZvArith, div_34_12, kDiv, Large(), ZV_BCD_TYPE(34, 12));
BENCHMARK_CAPTURE(ZvFromText, from_text_34_12, Large(), ZV_BCD_TYPE(34, 12));
BENCHMARK_CAPTURE(ZvToText, to_text_34_12, Large(), ZV_BCD_TYPE(34, 12));

#ifdef ZV_HAVE_INTEL_BID

// T is the library's 64-bit or 128-bit decimal; a and b are paired by index as in Operands.
template <class T>
struct BidValues {
    std::vector<T> a, b;
};

BidValues<BID_UINT64> Bid64(const Operands& o) {
    BidValues<BID_UINT64> v;
    _IDEC_flags flags = 0;
    for (int i = 0; i < kPairs; ++i) {
        // The cast is there because the library takes a non-const char*. The 0 selects rounding to
        // nearest, ties to even, but these texts have at most 11 digits, within the 16 of a 64-bit
        // decimal, so they convert exactly.
        v.a.push_back(bid64_from_string(const_cast<char*>(o.a[i].c_str()), 0, &flags));
        v.b.push_back(bid64_from_string(const_cast<char*>(o.b[i].c_str()), 0, &flags));
    }
    return v;
}

BidValues<BID_UINT128> Bid128(const Operands& o) {
    BidValues<BID_UINT128> v;
    _IDEC_flags flags = 0;
    for (int i = 0; i < kPairs; ++i) {
        // The longest text has 10 + 12 = 22 digits, within the 34 of a 128-bit decimal, so nothing
        // is rounded here either.
        v.a.push_back(bid128_from_string(const_cast<char*>(o.a[i].c_str()), 0, &flags));
        v.b.push_back(bid128_from_string(const_cast<char*>(o.b[i].c_str()), 0, &flags));
    }
    return v;
}

// The operation is a template argument, so the compiler can drop the other two branches; ZvArith
// receives it as a function argument.
template <Op op>
void Bid64Arith(benchmark::State& state) {
    const auto v = Bid64(Small());
    _IDEC_flags flags = 0;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % kPairs;
        BID_UINT64 r;
        if (op == kAdd) r = bid64_add(v.a[k], v.b[k], 0, &flags);
        // An 11-digit by 9-digit product can need 20 digits, more than the 16 available, so this
        // timing includes rounding.
        if (op == kMul) r = bid64_mul(v.a[k], v.b[k], 0, &flags);
        if (op == kDiv) r = bid64_div(v.a[k], v.b[k], 0, &flags);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

template <Op op>
void Bid128Arith(benchmark::State& state) {
    const auto v = Bid128(Large());
    _IDEC_flags flags = 0;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % kPairs;
        BID_UINT128 r;
        if (op == kAdd) r = bid128_add(v.a[k], v.b[k], 0, &flags);
        // Here too the exact product may not fit: 22 by 20 digits can need 42, against 34
        // available.
        if (op == kMul) r = bid128_mul(v.a[k], v.b[k], 0, &flags);
        if (op == kDiv) r = bid128_div(v.a[k], v.b[k], 0, &flags);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void Bid64FromText(benchmark::State& state) {
    const Operands& o = Small();
    _IDEC_flags flags = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bid64_from_string(const_cast<char*>(o.a[i++ % kPairs].c_str()), 0, &flags));
    }
    state.SetItemsProcessed(state.iterations());
}

void Bid128FromText(benchmark::State& state) {
    const Operands& o = Large();
    _IDEC_flags flags = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bid128_from_string(const_cast<char*>(o.a[i++ % kPairs].c_str()), 0, &flags));
    }
    state.SetItemsProcessed(state.iterations());
}

void Bid64ToText(benchmark::State& state) {
    const auto v = Bid64(Small());
    _IDEC_flags flags = 0;
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        // The library writes sign, digits and exponent, such as +12345678901E-6, instead of
        // placing a decimal point.
        bid64_to_string(buf, v.a[i++ % kPairs], &flags);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

void Bid128ToText(benchmark::State& state) {
    const auto v = Bid128(Large());
    _IDEC_flags flags = 0;
    // The longest finite 128-bit text takes 42 bytes: a sign, 34 digits, E, the exponent's sign, 4
    // exponent digits and the closing zero.
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        bid128_to_string(buf, v.a[i++ % kPairs], &flags);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

// The shared prefixes let a filter pick one width, or one operation across both widths.
BENCHMARK(Bid64Arith<kAdd>)->Name("Bid64/add");
BENCHMARK(Bid64Arith<kMul>)->Name("Bid64/mul");
BENCHMARK(Bid64Arith<kDiv>)->Name("Bid64/div");
BENCHMARK(Bid64FromText)->Name("Bid64/from_text");
BENCHMARK(Bid64ToText)->Name("Bid64/to_text");
BENCHMARK(Bid128Arith<kAdd>)->Name("Bid128/add");
BENCHMARK(Bid128Arith<kMul>)->Name("Bid128/mul");
BENCHMARK(Bid128Arith<kDiv>)->Name("Bid128/div");
BENCHMARK(Bid128FromText)->Name("Bid128/from_text");
BENCHMARK(Bid128ToText)->Name("Bid128/to_text");

#endif

}  // namespace
