// Random operations on numbers of every kind pair checked against an
// independent model in Python (vm_oracle.py): the cases are made here with a
// fixed seed, one python3 process computes every expected result, and the
// answers are compared line by line. Skipped where python3 is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "variant.h"
#include "vm_error.h"
#include "zvtest/child_process.h"

namespace {

using namespace NS_ZvVM;

// The order is part of the logic: Ours casts indexes 0 to 4 to BinaryOp and treats 5 to 10 as
// comparisons.
const char* const kOps[] = {"ADD", "SUB", "MUL", "DIV", "BAND", "EQ", "NE", "GE", "GT", "LE", "LT"};

// Bits in hex make the comparison exact and keep -0.0 apart from 0.0; 1.5 becomes
// 3ff8000000000000. NaNs are folded into one word, so their sign and payload are not compared.
std::string DoubleText(double x) {
    if (std::isnan(x)) return "nan";
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

std::string ValueText(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32: return std::to_string(v.i32);
        case ZV_VM_INT64: return std::to_string(v.i64);
        case ZV_VM_UINT32: return std::to_string(v.u32);
        case ZV_VM_UINT64: return std::to_string(v.u64);
        default: return DoubleText(v.dbl);
    }
}

class Gen {
  public:
    ZvVMVariant Value(uint32_t kind) {
        ZvVMVariant v = NoValue();
        v.kind = kind;
        if (kind == ZV_VM_DOUBLE) {
            static const double special[] = {0.0,  -0.0, 1.5, -2.25, 7.0, 1e19, -1e19, 9.3e18,
                                             1e-300, std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()};
            // One value in four is special. The rest are signed 64-bit integers scaled by 2 to the
            // power of -70 to -31, so their magnitude stays within 2^32 and many have a fraction.
            v.dbl = Pick(4) == 0 ? special[Pick(std::size(special))]
                                 : std::ldexp(static_cast<double>(static_cast<int64_t>(m_rng())),
                                              static_cast<int>(Pick(40)) - 70);
            return v;
        }
        static const uint64_t edges[] = {0, 1, UINT64_MAX, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                         0x7FFFFFFFFFFFFFFF, 0x8000000000000000};
        uint64_t bits;
        switch (Pick(4)) {
            case 0: bits = edges[Pick(std::size(edges))]; break;
            // The subtraction wraps on purpose: a pick of 3 gives the bits of -7, which an
            // unsigned kind reads as a value close to its maximum.
            case 1: bits = Pick(20) - 10; break;
            // A shift of 0 to 63 spreads the values over all bit lengths.
            case 2: bits = m_rng() >> Pick(64); break;
            default: bits = m_rng(); break;
        }
        // 32-bit kinds are written through u64 and read back through i32 or u32, so the value has
        // to sit in the low half with the upper half zero.
        v.u64 = kind == ZV_VM_INT32 || kind == ZV_VM_UINT32 ? (bits & 0xFFFFFFFF) : bits;
        return v;
    }
    // n must not be 0. The standard fixes the engine's output, so a plain remainder picks alike
    // with any library, which its distributions do not promise.
    uint64_t Pick(uint64_t n) { return m_rng() % n; }

  private:
    std::mt19937_64 m_rng{20261213};
};

// Gives "kind value" for arithmetic, "3 0" or "3 1" for a comparison, and "E code" for a thrown
// CExcErr, so errors are compared with the model too.
std::string Ours(int op, const ZvVMVariant& left, const ZvVMVariant& right) {
    try {
        if (op < 5) {
            ZvVMVariant r = left;
            Apply(static_cast<BinaryOp>(op), r, right);
            return std::to_string(r.kind) + " " + ValueText(r);
        }
        static const CompareOp base[] = {CompareOp::kEq, CompareOp::kEq, CompareOp::kGe,
                                         CompareOp::kGt, CompareOp::kGt, CompareOp::kGe};
        // NE, LE and LT are the negations of EQ, GT and GE. For 2 LT 3, op is 10 and base[5] is
        // kGe; that is false, and negated it gives 1.
        const bool negate = op == 6 || op == 9 || op == 10;
        return std::string("3 ") + ((Compare(base[op - 5], left, right) != negate) ? "1" : "0");
    } catch (const CExcErr& e) {
        return "E " + std::to_string(e.Code());
    }
}

// Runs the model over the case file; false when it did not run through.
bool RunOracle(const std::string& in, const std::string& out, bool* missing) {
    zvtest::ChildProcess python = zvtest::ChildProcess::Spawn({"python3", ZV_VM_ORACLE, in, out});
    if (!python) {
        *missing = true;
        return false;
    }
    const int rc = python.Wait();
    // A shell-style exit code of 127 also means that the command was not found.
    if (rc == 127) *missing = true;
    return rc == 0;
}

TEST(VmOracle, RandomNumberOperationsMatchTheModel) {
    Gen gen;
    std::vector<std::string> lines, ours;
    const uint32_t kinds[] = {ZV_VM_INT32, ZV_VM_INT64, ZV_VM_UINT32, ZV_VM_UINT64, ZV_VM_DOUBLE};
    for (uint32_t lk : kinds) {
        for (uint32_t rk : kinds) {
            for (int op = 0; op < 11; ++op) {
                // 5 x 5 kind pairs, 11 operations and 60 rounds make 16500 cases.
                for (int i = 0; i < 60; ++i) {
                    const ZvVMVariant l = gen.Value(lk), r = gen.Value(rk);
                    lines.push_back(std::string(kOps[op]) + " " + std::to_string(lk) + " " +
                                    (lk == ZV_VM_DOUBLE ? DoubleText(l.dbl) : ValueText(l)) + " " +
                                    std::to_string(rk) + " " +
                                    (rk == ZV_VM_DOUBLE ? DoubleText(r.dbl) : ValueText(r)));
                    ours.push_back(Ours(op, l, r));
                }
            }
        }
    }
    // A NaN operand travels as its bits; "nan" is only an answer.
    for (std::string& line : lines) {
        // Operation names are upper case, so only operands can match, and the replacement holds no
        // "nan", so the loop ends.
        for (size_t at; (at = line.find("nan")) != std::string::npos;)
            line.replace(at, 3, "7ff8000000000000");
    }
    const auto dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / ("zvvm-oracle-in-" + std::to_string(getpid()))).string();
    const std::string out = (dir / ("zvvm-oracle-out-" + std::to_string(getpid()))).string();
    {
        // The inner scope closes the file before the model reads it.
        std::ofstream file(in);
        for (const std::string& line : lines) file << line << '\n';
    }
    bool missing = false;
    const bool ran = RunOracle(in, out, &missing);
    std::vector<std::string> answers;
    {
        std::ifstream file(out);
        for (std::string line; std::getline(file, line);) answers.push_back(line);
    }
    // Removed before the skip and the assertions, which leave the function early.
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    if (!ran && missing) GTEST_SKIP() << "python3 not found";
    ASSERT_TRUE(ran) << "the model failed";
    ASSERT_EQ(answers.size(), lines.size());
    int failures = 0;
    // Stops after 20 reports, so one systematic difference does not flood the output.
    for (size_t i = 0; i < lines.size() && failures < 20; ++i) {
        if (ours[i] != answers[i]) {
            ++failures;
            ADD_FAILURE() << lines[i] << ": ours " << ours[i] << ", model " << answers[i];
        }
    }
}

}  // namespace
