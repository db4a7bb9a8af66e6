// Random operations checked against Python's decimal module: the cases are
// made here with a fixed seed, one python3 process computes every expected
// result (bcd_oracle.py), and the answers are compared line by line. Skipped
// where python3 is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bcd_test_util.h"
#include "zvsys/bcd.h"
#include "zvtest/child_process.h"

namespace {

// Precision and scale of a type. The scale may be negative (1200 in steps of 100) or larger than
// the precision (0.0012 with two digits).
struct Kind {
    int p, s;
    int Type() const { return ZV_BCD_TYPE(p, s); }
};

struct Gen {
    std::mt19937_64 rng{0x5EED17};

    // Both ends are included, and hi must not be below lo: with hi = lo - 1 the modulus would be
    // zero.
    int Uniform(int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); }

    // Half of the types are everyday ones with up to 18 digits and 8 decimals, three in ten reach
    // 38 digits with scales slightly outside 0 to p, and two in ten span the full range.
    Kind Type() {
        const int c = Uniform(0, 9);
        if (c < 5) {
            const int p = Uniform(1, 18);
            return {p, Uniform(0, std::min(p, 8))};
        }
        if (c < 8) {
            const int p = Uniform(1, 38);
            return {p, Uniform(-5, p + 3)};
        }
        return {Uniform(1, 63), Uniform(-62, 62)};
    }

    // Digits of a value of the type: a run of random digits somewhere among
    // the p positions, sometimes zero.
    std::string Value(const Kind& k) {
        std::string digits(k.p, '0');
        // One value in sixteen stays zero.
        if (Uniform(0, 15) != 0) {
            const int from = Uniform(0, k.p - 1);
            const int to = Uniform(from, k.p - 1);
            // For type (4, 2) with the run over all positions this gives 99.99, where a small
            // addition or a rounding step already needs another digit.
            const bool nines = Uniform(0, 7) == 0;  // near the largest value: rounding overflows
            for (int i = from; i <= to; ++i)
                digits[i] = nines ? '9' : static_cast<char>('0' + Uniform(0, 9));
        }
        // The minus sign may also land on a zero; MakeBytes then stores a plain zero.
        return bcdtest::TextOfDigits(k.p, k.s, digits, Uniform(0, 1) == 1);
    }

    // One draw in 21 comes from -2 to 7, so that modes outside 0 to 4 are compared with the oracle
    // as well.
    int Mode() { return Uniform(0, 20) == 0 ? Uniform(-2, 7) : Uniform(0, 4); }

    // A clean decimal text: sign, digits, point, fraction (Python reads it too).
    std::string Text() {
        std::string t;
        const int sign = Uniform(0, 3);
        if (sign == 1) t += '-';
        if (sign == 2) t += '+';
        const int zeros = Uniform(0, 4) == 0 ? Uniform(1, 5) : 0;
        t += std::string(zeros, '0');
        // One text in four has no integer digits, and one in five of the others may have up to 40.
        // With an empty fraction this can yield ".", "-" or nothing at all, which must parse as no
        // number.
        const int n_int = Uniform(0, 3) == 0 ? 0 : Uniform(1, Uniform(0, 4) == 0 ? 40 : 12);
        for (int i = 0; i < n_int; ++i) t += static_cast<char>('0' + Uniform(0, 9));
        if (Uniform(0, 2) != 0) {
            t += '.';
            const int n_frac = Uniform(0, 70);
            for (int i = 0; i < n_frac; ++i) t += static_cast<char>('0' + Uniform(0, 9));
        }
        return t;
    }
};

// One question and our answer to it. The oracle's reply at the same index must equal the status, a
// blank and the text.
struct Case {
    std::string line;  // for the oracle
    uint32_t status;   // ours
    std::string text;  // ours
};

std::string Ours(const std::vector<uint8_t>& d, const Kind& k) {
    return bcdtest::Text(d.data(), k.p, k.s);
}

// True only for exit code 0. *missing is set but never cleared, so the caller starts it as false;
// a nonzero code that leaves it false means that the oracle itself failed.
bool RunOracle(const std::string& in, const std::string& out, bool* missing) {
    // No python3 to start, or one that cannot run the script (127).
    const int code = zvtest::RunProgram({"python3", ZV_BCD_ORACLE, in, out});
    if (code == zvtest::ChildProcess::kStillRunning || code == 127) *missing = true;
    return code == 0;
}

TEST(BcdOracle, RandomOperationsMatchPythonDecimal) {
    Gen g;
    std::vector<Case> cases;
    cases.reserve(110000);
    // Read by the same index as the counts below: 80000 operations, which the three loops of 10000
    // each bring to the 110000 reserved.
    const char ops[] = "ASMDQ";
    const int counts[] = {20000, 15000, 20000, 20000, 5000};
    for (int o = 0; o < 5; ++o) {
        for (int i = 0; i < counts[o]; ++i) {
            const Kind ka = g.Type();
            const Kind kb = g.Uniform(0, 9) < 4 ? ka : g.Type();  // one type: the byte-wise path
            // Six results in ten or more share the type of the first operand; the others force a
            // change of scale or a narrower result.
            const Kind kr = g.Uniform(0, 9) < 6 ? ka : g.Type();
            const std::string a = g.Value(ka), b = g.Value(kb);
            const int mode = g.Mode();
            const auto da = bcdtest::MakeBytes(ka.p, ka.s, a),
                       db = bcdtest::MakeBytes(kb.p, kb.s, b);
            // Starts as zeros so that an untouched destination can be recognized after a failed
            // remainder.
            std::vector<uint8_t> r(bcdtest::DataBytes(kr.p, kr.s), 0);
            uint32_t st = 0;
            switch (ops[o]) {
                case 'A':
                    st = ZvBCDIIAddTL(r.data(), kr.Type(), da.data(), ka.Type(), db.data(),
                                      kb.Type(), mode);
                    break;
                case 'S':
                    st = ZvBCDIISubTL(r.data(), kr.Type(), da.data(), ka.Type(), db.data(),
                                      kb.Type(), mode);
                    break;
                case 'M':
                    st = ZvBCDIIMulTL(r.data(), kr.Type(), da.data(), ka.Type(), db.data(),
                                      kb.Type(), mode);
                    break;
                case 'D':
                    st = ZvBCDIIDivTL(r.data(), kr.Type(), da.data(), ka.Type(), db.data(),
                                      kb.Type(), mode);
                    break;
                default:
                    st = ZvBCDIIModTL(r.data(), kr.Type(), da.data(), ka.Type(), db.data(),
                                      kb.Type(), mode);
                    break;
            }
            std::ostringstream line;
            // Fields are separated by single blanks and read by position, for example "A 0 4 2
            // 12.34 4 2 1.00 4 2". Any change here has to be made in bcd_oracle.py too.
            line << ops[o] << ' ' << mode << ' ' << ka.p << ' ' << ka.s << ' ' << a << ' ' << kb.p
                 << ' ' << kb.s << ' ' << b << ' ' << kr.p << ' ' << kr.s;
            std::string text = Ours(r, kr);
            // A failed remainder leaves its destination alone, and the oracle cannot know what was
            // in it, so a fixed word stands for that. Status 17 is required as well, because a
            // true remainder of zero has the same text.
            if (ops[o] == 'Q' &&
                text == bcdtest::Text(std::vector<uint8_t>(r.size(), 0).data(), kr.p, kr.s) &&
                st == 17)
                text = "UNCHANGED";
            cases.push_back({line.str(), st, text});
        }
    }
    for (int i = 0; i < 10000; ++i) {  // rounding in place
        const Kind k = g.Type();
        const std::string v = g.Value(k);
        // For type (4, 2) this gives -5 to 4, so the rounding place passes both ends of the digits
        // by a small margin.
        const int n = g.Uniform(-k.p + k.s - 3, k.s + 2);
        const int mode = g.Mode();
        auto d = bcdtest::MakeBytes(k.p, k.s, v);
        const uint32_t st = ZvBCDIIRoundTL(d.data(), k.Type(), n, mode);
        std::ostringstream line;
        line << "R " << mode << ' ' << k.p << ' ' << k.s << ' ' << v << ' ' << n;
        cases.push_back({line.str(), st, Ours(d, k)});
    }
    for (int i = 0; i < 10000; ++i) {  // text in
        const Kind k = g.Type();
        const std::string t = g.Text();
        const int mode = g.Mode();
        std::vector<uint8_t> d(bcdtest::DataBytes(k.p, k.s), 0);
        char* end = nullptr;
        const uint32_t st = ZvBCDIIGetFromStrTL(d.data(), k.Type(), t.c_str(), mode, &end);
        std::ostringstream line;
        // An empty text would leave a field out of the line, so "_" takes its place.
        line << "P " << mode << ' ' << k.p << ' ' << k.s << ' ' << (t.empty() ? "_" : t);
        cases.push_back({line.str(), st, Ours(d, k)});
        // Such a text must be taken to its end, even when the value overflows and the status
        // reports a failure. Only status 48, no number, may stop earlier.
        if (st != 48) {
            EXPECT_EQ(end, t.c_str() + t.size()) << t;
        }
    }
    for (int i = 0; i < 10000; ++i) {  // text out, and back in
        const Kind k = g.Type();
        const std::string v = g.Value(k);
        const int decimals = g.Uniform(0, 3) == 0 ? -1 : g.Uniform(0, 12);
        const int mode = g.Mode();
        const auto d = bcdtest::MakeBytes(k.p, k.s, v);
        // The longest text comes from type (63, -62) with 12 decimals: sign, 125 digits, point, 12
        // decimals and terminator make 140.
        char buf[256];
        const ZvErrCode code = ZvBCDIIFormatTL(buf, d.data(), k.Type(), 0, decimals, mode);
        std::ostringstream line;
        line << "F " << mode << ' ' << k.p << ' ' << k.s << ' ' << v << ' ' << decimals;
        // A failed call must leave an empty text here, as the line compared is then the code
        // followed by a blank.
        cases.push_back({line.str(), code, buf});
        if (decimals < 0) {  // the own scale: the text reads back to the same value
            std::vector<uint8_t> back(d.size(), 0);
            ZvBCDIIGetFromStrTL(back.data(), k.Type(), buf, 0, nullptr);
            EXPECT_EQ(ZvBCDIICmpTL(back.data(), k.Type(), d.data(), k.Type()), 0) << buf;
        }
    }

    // Must be a writable array: mkstemp replaces the X's in place.
    char in_name[] = "/tmp/zv_bcd_oracle_in_XXXXXX";
    char out_name[] = "/tmp/zv_bcd_oracle_out_XXXXXX";
    const int in_fd = mkstemp(in_name), out_fd = mkstemp(out_name);
    ASSERT_GE(in_fd, 0);
    ASSERT_GE(out_fd, 0);
    // The files now exist under their own names; from here on they are opened by name, here and by
    // Python.
    close(in_fd);
    close(out_fd);
    {
        // The inner scope closes the stream, and so flushes it, before the oracle starts reading.
        std::ofstream in(in_name);
        for (const auto& c : cases) in << c.line << '\n';
    }
    bool missing = false;
    const bool ran = RunOracle(in_name, out_name, &missing);
    std::vector<std::string> answers;
    {
        std::ifstream out(out_name);
        for (std::string l; std::getline(out, l);) answers.push_back(l);
    }
    // Done before the skip and the assertions below, any of which would leave the function early.
    std::remove(in_name);
    std::remove(out_name);
    if (!ran && missing) GTEST_SKIP() << "python3 not found";
    ASSERT_TRUE(ran) << "the oracle failed";
    // Answers are matched by position, so one line too few or too many would shift every
    // comparison after it.
    ASSERT_EQ(answers.size(), cases.size());
    int failures = 0;
    // Stops after 20 mismatches; one fault can affect thousands of cases.
    for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
        const std::string ours = std::to_string(cases[i].status) + " " + cases[i].text;
        if (ours != answers[i]) {
            ++failures;
            ADD_FAILURE() << cases[i].line << "\n  ours:     " << ours
                          << "\n  expected: " << answers[i];
        }
    }
}

}  // namespace
