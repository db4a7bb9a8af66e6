// Random dates checked against Python's datetime: the cases are generated
// here with a fixed seed, one python3 process computes every answer from a
// file, and the answers are compared line by line. Skipped where python3 is
// not installed.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "time_test_util.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// For each case line "a(7 fields) b(7 fields) months days ms seconds" one
// answer line: a + months, a + days, a + ms, a + seconds (7 fields each),
// then a - b in days, hours, minutes, seconds, ms (each time cut down to
// the unit first), the weekday of a (0 Sunday) and the sign of a - b.
constexpr const char kScript[] = R"PY(
import calendar, datetime, sys

def parse(f):
    return datetime.datetime(f[0], f[1], f[2], f[3], f[4], f[5], f[6] * 1000)

def fields(t):
    return [t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000]

def cut(t, unit):
    if unit == 'days': return t.replace(hour=0, minute=0, second=0, microsecond=0)
    if unit == 'hours': return t.replace(minute=0, second=0, microsecond=0)
    if unit == 'minutes': return t.replace(second=0, microsecond=0)
    if unit == 'seconds': return t.replace(microsecond=0)
    return t

out = []
for line in open(sys.argv[1]):
    v = [int(x) for x in line.split()]
    a, b = parse(v[0:7]), parse(v[7:14])
    months, days, ms, secs = v[14:18]
    index = a.year * 12 + (a.month - 1) + months
    y, m = divmod(index, 12)
    m += 1
    d = min(a.day, calendar.monthrange(y, m)[1])
    r = [y, m, d, a.hour, a.minute, a.second, a.microsecond // 1000]
    r += fields(a + datetime.timedelta(days=days))
    r += fields(a + datetime.timedelta(milliseconds=ms))
    r += fields(a + datetime.timedelta(seconds=secs))
    for unit, size in (('days', 86400000), ('hours', 3600000), ('minutes', 60000),
                       ('seconds', 1000), ('ms', 1)):
        delta = cut(a, unit) - cut(b, unit)
        r.append((delta // datetime.timedelta(milliseconds=1)) // size)
    r.append(a.isoweekday() % 7)
    r.append((a > b) - (a < b))
    out.append(' '.join(str(x) for x in r))
with open(sys.argv[2], 'w') as f:
    f.write('\n'.join(out) + '\n')
)PY";

std::string FindPython() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty() || dir[0] != '/') continue;  // absolute folders only
        const std::string candidate = dir + "/python3";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int RunPython(const std::string& python, const std::vector<std::string>& args) {
    std::vector<std::string> all{python};
    all.insert(all.end(), args.begin(), args.end());
    return zvtest::RunProgram(all);
}

struct Case {
    ZvTIME a, b;
    int32_t months, days, ms, seconds;
};

void Write(std::ostream& os, const ZvTIME& t) {
    os << t.year << ' ' << int{t.month} << ' ' << int{t.day} << ' ' << int{t.hour} << ' '
       << int{t.minute} << ' ' << int{t.second} << ' ' << t.millisecond << ' ';
}

ZvTIME Read(std::istream& is) {
    int f[7] = {};
    for (int& x : f) is >> x;
    return T(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

int32_t Saturate(long long v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

int Sign(int32_t v) {
    return (v > 0) - (v < 0);
}

// Valid random times, one in four on the last day of its month, with the
// years that make the leap rule's exceptions coming up often.
class Generator {
  public:
    ZvTIME Time() {
        const int special[] = {1900, 2000, 2100, 2400, 1904, 9999};
        const int year = Pick(5) == 0 ? special[Pick(6)] : 1900 + Pick(8100);
        const int month = 1 + Pick(12);
        ZvTIME t = T(year, month, 1, Pick(24), Pick(60), Pick(60), Pick(1000));
        if (Pick(4) == 0) {
            // The last valid day: the first day that ZvTimeCheck refuses, less one.
            for (int d = 28; d <= 32; ++d) {
                t.day = static_cast<uint8_t>(d);
                if (ZvTimeCheck(&t) != 0) break;
            }
            --t.day;
        } else {
            t.day = static_cast<uint8_t>(1 + Pick(28));
        }
        return t;
    }
    // An amount in [lo, hi].
    int32_t Amount(int64_t lo, int64_t hi) {
        return static_cast<int32_t>(lo + static_cast<int64_t>(rng_() % uint64_t(hi - lo + 1)));
    }
    int Pick(int n) { return static_cast<int>(rng_() % uint64_t(n)); }

  private:
    std::mt19937_64 rng_{0x5EED2014u};
};

TEST(TimePython, RandomDatesAgreeWithDatetime) {
    const std::string python = FindPython();
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";

    Generator gen;
    std::vector<Case> cases;
    for (int i = 0; i < 4000; ++i) {
        Case c{gen.Time(), gen.Time(), 0, 0, 0, 0};
        if (i % 3 == 0) {  // b near a, for small differences of every unit
            c.b = c.a;
            ZvTimeAddEx(&c.b, zvtime::MILLISECONDS, gen.Amount(-200'000'000, 200'000'000));
        }
        // Amounts that keep every result within Python's years 1 to 9999.
        const int y = c.a.year;
        c.months = gen.Amount(-(y - 1) * 12, (9999 - y) * 12);
        c.days = gen.Amount(-(y - 1800) * 365, (9999 - y) * 365);
        c.ms = y < 9999 ? gen.Amount(INT32_MIN, INT32_MAX) : gen.Amount(INT32_MIN, 0);
        c.seconds = y <= 9900 ? gen.Amount(INT32_MIN, INT32_MAX) : gen.Amount(INT32_MIN, 0);
        cases.push_back(c);
    }

    const zvtest::ScratchDir scratch;
    const fs::path& dir = scratch.dir();
    const fs::path script = dir / "oracle.py", input = dir / "cases.txt", output = dir / "out.txt";
    std::ofstream(script) << kScript;
    {
        std::ofstream in(input);
        for (const Case& c : cases) {
            Write(in, c.a);
            Write(in, c.b);
            in << c.months << ' ' << c.days << ' ' << c.ms << ' ' << c.seconds << '\n';
        }
    }
    ASSERT_EQ(RunPython(python, {script.string(), input.string(), output.string()}), 0);

    std::ifstream answers(output);
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(answers, line)) << "python gave fewer answers than cases";
        std::istringstream is(line);
        const ZvTIME by_months = Read(is), by_days = Read(is), by_ms = Read(is),
                     by_seconds = Read(is);
        long long diff[5] = {};
        for (long long& d : diff) is >> d;
        int wday = -1, sign = 2;
        is >> wday >> sign;
        ASSERT_FALSE(is.fail()) << line;

        const std::string what = testing::PrintToString(c.a) + " / " + testing::PrintToString(c.b);
        auto added = [&](int32_t unit, int32_t amount) {
            ZvTIME t = c.a;
            ZvTimeAddEx(&t, unit, amount);
            return t;
        };
        EXPECT_EQ(added(zvtime::MONTHS, c.months), by_months) << what << " months " << c.months;
        EXPECT_EQ(added(zvtime::DAYS, c.days), by_days) << what << " days " << c.days;
        EXPECT_EQ(added(zvtime::MILLISECONDS, c.ms), by_ms) << what << " ms " << c.ms;
        EXPECT_EQ(added(zvtime::SECONDS, c.seconds), by_seconds) << what << " s " << c.seconds;
        const int32_t units[5] = {zvtime::DAYS, zvtime::HOURS, zvtime::MINUTES, zvtime::SECONDS,
                                  zvtime::MILLISECONDS};
        for (int u = 0; u < 5; ++u)
            EXPECT_EQ(ZvTimeDiffEx(&c.a, &c.b, units[u]), Saturate(diff[u]))
                << what << " unit " << units[u];
        EXPECT_EQ(ZvTimeGetWDay(&c.a), wday) << what;
        EXPECT_EQ(Sign(ZvTimeCmp(&c.a, &c.b)), sign) << what;
        if (HasFailure()) break;  // one case's report is enough
    }
}

}  // namespace
