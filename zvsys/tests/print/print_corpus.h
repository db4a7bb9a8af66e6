// A corpus of standard conversions (d i u x X o c s e E f g G with flags,
// widths and precisions) with one argument each. The conformance test runs
// it through ZvSysSNPrintf and the C library's snprintf; the benchmark
// times both on it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace print_corpus {

enum class ArgKind { Int, Int64, UInt, UInt64, Double, Char, Text };

struct Entry {
    std::string format;  // one conversion between two bars: "|%-08.3d|"
    ArgKind kind;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    const char* s = nullptr;
    // The conversion's parts, for the test's reference rules.
    std::string flags;
    int width = -1;
    int precision = -1;
    char conv = 0;
};

// Any printf-like function: (buffer, size, format, ...) -> int.
using PrintFn = int (*)(char*, size_t, const char*, ...);

inline int Call(PrintFn fn, char* buf, size_t size, const Entry& e) {
    const char* f = e.format.c_str();
    switch (e.kind) {
        case ArgKind::Int:
            return fn(buf, size, f, static_cast<int>(e.i));
        case ArgKind::Int64:
            return fn(buf, size, f, static_cast<long long>(e.i));
        case ArgKind::UInt:
            return fn(buf, size, f, static_cast<unsigned>(e.u));
        case ArgKind::UInt64:
            return fn(buf, size, f, static_cast<unsigned long long>(e.u));
        case ArgKind::Double:
            return fn(buf, size, f, e.d);
        case ArgKind::Char:
            return fn(buf, size, f, static_cast<int>(e.i));
        case ArgKind::Text:
            return fn(buf, size, f, e.s);
    }
    return -1;
}

inline std::string MakeFormat(const std::string& flags, int width, int precision,
                              const char* length, char conv) {
    std::string f = "|%";
    f += flags;
    if (width >= 0) f += std::to_string(width);
    if (precision == -2) f += ".";  // a lone full stop: precision 0
    if (precision >= 0) f.append(".").append(std::to_string(precision));
    f += length;
    f += conv;
    f += '|';
    return f;
}

inline std::vector<Entry> Build() {
    const char* const flag_sets[] = {"",   "-",  "+",  " ",  "#",  "0",   "-+",
                                     "+0", " 0", "#0", "-#", "-0", "+ #", "-+0"};
    const int widths[] = {-1, 1, 6, 12, 30};
    // -2 is a lone full stop.
    const int precisions[] = {-1, -2, 0, 1, 2, 5, 12, 17, 25};

    const int64_t ints[] = {0,      1,       -1,      7,         -42,        255,      1000, 65535,
                            -32768, INT_MAX, INT_MIN, 123456789, -987654321, 0x7FFF00, 4096};
    const int64_t longs[] = {0, -1, INT64_MIN, INT64_MAX, 1000000000000000LL, -77777777777LL};
    const uint64_t uints[] = {0, 1, 8, 255, 4096, 0xDEADBEEF, UINT_MAX};
    const uint64_t ulongs[] = {0, UINT64_MAX, 0x0123456789ABCDEFULL, 10000000000000000000ULL};
    const double doubles[] = {
        0.0,   1.0,        -1.0,     0.5,  1.5,         3.14159, -2.71828,      0.1,      1e-5,
        1e-10, 123456.789, 1e15,     1e20, 1e100,       -1e-300, 6.02214076e23, 1.0 / 3,  2.0 / 3,
        9.999, 0.000123,   -65.4321, 42.0, 1234567.125, 5e-324,  1.7e308,       0.0999999};
    const char* const texts[] = {"", "a", "hello", "it's", "a longer text of some length"};
    const int chars[] = {'a', 'Z', '0', ' '};

    std::vector<Entry> out;
    for (const char* flags : flag_sets) {
        for (int w : widths) {
            for (int p : precisions) {
                auto add = [&](ArgKind kind, const char* length, char conv) -> Entry& {
                    Entry& e = out.emplace_back();
                    e.format = MakeFormat(flags, w, p, length, conv);
                    e.kind = kind;
                    e.flags = flags;
                    e.width = w;
                    e.precision = p == -2 ? 0 : p;
                    e.conv = conv;
                    return e;
                };
                for (char conv : {'d', 'i'}) {
                    for (int64_t v : ints) add(ArgKind::Int, "", conv).i = v;
                    for (int64_t v : longs) add(ArgKind::Int64, "ll", conv).i = v;
                }
                for (char conv : {'u', 'x', 'X', 'o'}) {
                    for (uint64_t v : uints) add(ArgKind::UInt, "", conv).u = v;
                    for (uint64_t v : ulongs) add(ArgKind::UInt64, "ll", conv).u = v;
                }
                for (char conv : {'e', 'E', 'f', 'g', 'G'})
                    for (double v : doubles) add(ArgKind::Double, "", conv).d = v;
                for (const char* t : texts) add(ArgKind::Text, "", 's').s = t;
                // A precision repeats a character: only the plain form is standard.
                if (p == -1)
                    for (int c : chars) add(ArgKind::Char, "", 'c').i = c;
            }
        }
    }
    return out;
}

}  // namespace print_corpus
