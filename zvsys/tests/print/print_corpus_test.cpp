// The engine against the C library on the corpus of standard conversions.
// Texts must be equal, except where the engine is meant to differ:
//  - integers with the 0 flag: the zeros are precision (up to the width,
//    less a sign), so they also come with '-' or an explicit precision, and
//    the 0x of # comes on top of them;
//  - the value 0 with precision 0 prints 0;
//  - floating point keeps 16 significant digits and rounds halves up on the
//    double's value: its text may differ from the exact one in the last
//    digits, never in its shape.
#include "print_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zvsys/print.h"

namespace {

using print_corpus::ArgKind;
using print_corpus::Entry;

bool IsSigned(char conv) {
    return conv == 'd' || conv == 'i';
}

bool HasFlag(const Entry& e, char f) {
    return e.flags.find(f) != std::string::npos;
}

bool IsZero(const Entry& e) {
    return e.kind == ArgKind::UInt || e.kind == ArgKind::UInt64 ? e.u == 0 : e.i == 0;
}

// The standard format that gives the engine's text for an integer entry.
Entry IntegerReference(const Entry& e) {
    Entry r = e;
    int precision = e.precision;
    if (HasFlag(e, '0')) {
        const bool sign = IsSigned(e.conv) && (e.i < 0 || HasFlag(e, '+') || HasFlag(e, ' '));
        const int raised = e.width - (sign ? 1 : 0);
        if (precision < raised) precision = raised;
        r.flags.erase(r.flags.find('0'), 1);
    }
    if (precision == 0 && IsZero(e)) precision = 1;
    const bool wide = e.kind == ArgKind::Int64 || e.kind == ArgKind::UInt64;
    r.format = print_corpus::MakeFormat(r.flags, e.width, precision, wide ? "ll" : "", e.conv);
    return r;
}

// The number in a converted text and the unit of its last digit.
bool ParseNumber(const std::string& text, double& value, double& unit) {
    size_t b = text.find_first_not_of(" |");
    size_t e = text.find_last_not_of(" |");
    if (b == std::string::npos) return false;
    const std::string t = text.substr(b, e - b + 1);
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    if (end == t.c_str()) return false;
    const size_t point = t.find('.');
    size_t exp_at = t.find_first_of("eE");
    const size_t mantissa_end = exp_at == std::string::npos ? t.size() : exp_at;
    const int decimals =
        point == std::string::npos ? 0 : static_cast<int>(mantissa_end - point - 1);
    const int exponent = exp_at == std::string::npos ? 0 : std::atoi(t.c_str() + exp_at + 1);
    unit = std::pow(10.0, exponent - decimals);
    return true;
}

// The same number to 14 significant digits or one unit of the last place,
// in the same shape: every position a digit in both or the same character.
// Only %g with more than 16 digits may be shorter: the digits past the 16th
// are zeros, and %g drops trailing zeros.
bool SameFloat(const Entry& e, const std::string& ours, const std::string& theirs) {
    const bool long_general = (e.conv == 'g' || e.conv == 'G') && e.precision > 16;
    if (long_general) {
        const auto exp_form = [](const std::string& t) {
            return t.find_first_of("eE") != std::string::npos;
        };
        if (exp_form(ours) != exp_form(theirs)) return false;
    } else {
        if (ours.size() != theirs.size()) return false;
        for (size_t i = 0; i < ours.size(); ++i) {
            const bool d1 = std::isdigit(static_cast<unsigned char>(ours[i])) != 0;
            const bool d2 = std::isdigit(static_cast<unsigned char>(theirs[i])) != 0;
            if (d1 != d2 || (!d1 && ours[i] != theirs[i])) return false;
        }
    }
    double a = 0, b = 0, unit_a = 0, unit_b = 0;
    if (!ParseNumber(ours, a, unit_a) || !ParseNumber(theirs, b, unit_b)) return false;
    return std::fabs(a - b) <= std::max(unit_a, unit_b) * 1.0001 + std::fabs(b) * 1e-14;
}

TEST(PrintCorpus, MatchesTheCLibrary) {
    const std::vector<Entry> corpus = print_corpus::Build();
    ASSERT_GT(corpus.size(), 10000u);
    size_t float_differences = 0;
    int failures = 0;
    for (const Entry& e : corpus) {
        char ours[1200];
        char theirs[1200];
        const int n = print_corpus::Call(ZvSysSNPrintf, ours, sizeof ours, e);
        const bool integer =
            e.kind != ArgKind::Double && e.kind != ArgKind::Text && e.kind != ArgKind::Char;
        const Entry ref = integer ? IntegerReference(e) : e;
        const int m = print_corpus::Call(snprintf, theirs, sizeof theirs, ref);
        ASSERT_LT(m, static_cast<int>(sizeof theirs));
        bool same = n == m && std::string(ours) == theirs;
        if (!same && e.kind == ArgKind::Double && SameFloat(e, ours, theirs)) {
            same = true;
            ++float_differences;
        }
        if (!same && ++failures <= 20) {
            ADD_FAILURE() << e.format << " (reference " << ref.format << ") with "
                          << (e.kind == ArgKind::Double ? std::to_string(e.d)
                              : e.kind == ArgKind::Text ? std::string(e.s)
                              : integer && (e.kind == ArgKind::UInt || e.kind == ArgKind::UInt64)
                                  ? std::to_string(e.u)
                                  : std::to_string(e.i))
                          << ": ours \"" << ours << "\" (" << n << "), C library \"" << theirs
                          << "\" (" << m << ")";
        }
    }
    EXPECT_EQ(failures, 0);
    RecordProperty("float_differences", static_cast<int>(float_differences));
}

}  // namespace
