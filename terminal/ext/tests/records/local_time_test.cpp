// Local times against mktime and python3: the time values of row dates
// around changes of the offset and of random dates, and the series texts of
// random expirations, in time zones with daylight saving history, each equal
// to what mktime, python3's zoneinfo (fold 0) and its time module (strftime)
// make of the same fields. A time the clock shows twice or skips is read in
// the offset before the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ext/records.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

const char* const kZones[] = {"Europe/Berlin", "Europe/Moscow"};

// Sets the zone for the test (null: the system's) and puts back the one
// there was.
class Zone {
  public:
    explicit Zone(const char* zone) {
        const char* before = std::getenv("TZ");
        m_had = before != nullptr;
        if (m_had) m_before = before;
        ext::SetTimeZone(zone);
    }
    ~Zone() { ext::SetTimeZone(m_had ? m_before.c_str() : nullptr); }

  private:
    std::string m_before;
    bool m_had = false;
};

// The lines python3 prints for `input`.
std::vector<std::string> Python(const char* mode, const char* zone, const std::string& input) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("input.txt");
    zvtest::WriteFile(path, input);
    std::string output;
    EXPECT_EQ(zvtest::RunProgram({ZV_PYTHON3, ZV_LOCAL_TIME_SCRIPT, mode, zone, path}, &output), 0)
        << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int64_t Mktime(const ZvTIME& d) {
    std::tm parts{};
    parts.tm_year = d.year - 1900;
    parts.tm_mon = d.month - 1;
    parts.tm_mday = d.day;
    parts.tm_hour = d.hour;
    parts.tm_min = d.minute;
    parts.tm_sec = d.second;
    parts.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&parts));
}

// The date whose fields are `local` seconds read as UTC.
ZvTIME DateOf(int64_t local) {
    const std::time_t at = static_cast<std::time_t>(local);
    std::tm parts{};
    gmtime_r(&at, &parts);
    return {static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint8_t>(parts.tm_mon + 1),
            static_cast<uint8_t>(parts.tm_mday),        static_cast<uint8_t>(parts.tm_hour),
            static_cast<uint8_t>(parts.tm_min),         static_cast<uint8_t>(parts.tm_sec),
            0,                                          0};
}

int64_t LocalSecondsOf(const ZvTIME& d) {
    std::tm parts{};
    parts.tm_year = d.year - 1900;
    parts.tm_mon = d.month - 1;
    parts.tm_mday = d.day;
    parts.tm_hour = d.hour;
    parts.tm_min = d.minute;
    parts.tm_sec = d.second;
    return static_cast<int64_t>(timegm(&parts));
}

// mktime's value of `d` with a time the clock shows twice or skips read in
// the offset before the change. mktime reads such a time by the offset of
// its last conversion, so it is asked after converting a date three days
// before.
int64_t MktimeFromBefore(const ZvTIME& d) {
    Mktime(DateOf(LocalSecondsOf(d) - 3 * 86400));
    return Mktime(d);
}

// The converted values of `dates`, in that order, by a new thread (which
// starts knowing nothing of the zone).
std::vector<int64_t> ConvertOnNewThread(const std::vector<ZvTIME>& dates) {
    return std::async(std::launch::async, [&] {
               std::vector<int64_t> values;
               for (const ZvTIME& d : dates) values.push_back(ext::TimeValueOf(d));
               return values;
           })
        .get();
}

// Each of `dates` converted as MktimeFromBefore has it, in the order
// given, by a new thread.
void ExpectAsMktime(const std::vector<ZvTIME>& dates) {
    const std::vector<int64_t> got = ConvertOnNewThread(dates);
    int differences = 0;
    for (size_t i = 0; i < dates.size(); ++i) {
        const ZvTIME& d = dates[i];
        const int64_t expected = MktimeFromBefore(d);
        if (got[i] != expected && ++differences <= 5)
            ADD_FAILURE() << d.year << "-" << int{d.month} << "-" << int{d.day} << " "
                          << int{d.hour} << ":" << int{d.minute} << ":" << int{d.second} << ": "
                          << got[i] << " against mktime's " << expected;
    }
    EXPECT_EQ(differences, 0);
}

// With TZ unset (the system's zone) each thread keeps its conversions: each
// equals mktime's, when first converted, when repeated, and after the kept
// conversions outgrew their bound and started again.
TEST(LocalTime, SystemZoneConversionsRepeatAsMktime) {
    Zone system(nullptr);
    std::mt19937 random(20240229);
    std::vector<ZvTIME> dates;
    for (int i = 0; i < 6000; ++i)
        dates.push_back(
            {static_cast<uint16_t>(1970 + random() % 68), static_cast<uint8_t>(1 + random() % 12),
             static_cast<uint8_t>(1 + random() % 28), static_cast<uint8_t>(random() % 24),
             static_cast<uint8_t>(random() % 60), static_cast<uint8_t>(random() % 60), 0,
             static_cast<uint16_t>(random() % 1000)});
    for (int pass = 0; pass < 2; ++pass) {
        for (const ZvTIME& d : dates) {
            ASSERT_EQ(ext::TimeValueOf(d), MktimeFromBefore(d))
                << d.year << "-" << int{d.month} << "-" << int{d.day} << " pass " << pass;
        }
    }
}

// A zone the program sets is taken by every thread at its next
// conversion, of dates it converted before as of new ones: Moscow (UTC+4
// in 2013) is two hours ahead of Berlin on this summer date.
TEST(LocalTime, ASetZoneReachesEveryThreadsKeptConversions) {
    const ZvTIME date{2013, 6, 21, 18, 45, 0, 0, 0};
    const Zone berlin("Europe/Berlin");
    const int64_t in_berlin = ext::TimeValueOf(date);
    std::promise<void> converted, zone_set;
    std::future<int64_t> later = std::async(std::launch::async, [&] {
        EXPECT_EQ(ext::TimeValueOf(date), in_berlin);
        converted.set_value();
        zone_set.get_future().wait();
        return ext::TimeValueOf(date);
    });
    converted.get_future().wait();
    {
        const Zone moscow("Europe/Moscow");
        zone_set.set_value();
        EXPECT_EQ(ext::TimeValueOf(date), in_berlin - 7200);
        EXPECT_EQ(later.get(), in_berlin - 7200);
    }
    EXPECT_EQ(ext::TimeValueOf(date), in_berlin);
}

// Around changes of the offset (the hour skipped, the hour or half hour
// shown twice, a day skipped, a zone's lasting changes, changes after 2037
// that the zone's rule gives) and far from them, local times 7 min 13 s
// apart (every minute and second comes round) convert as mktime converts
// them, whichever date a thread converts first: forwards, backwards and
// shuffled.
TEST(LocalTime, DatesAroundOffsetChangesConvertAsMktime) {
    struct Around {
        const char* zone;
        ZvTIME day;
    };
    const Around cases[] = {
        {"Europe/Berlin", {2024, 3, 31, 0, 0, 0, 0, 0}},
        {"Europe/Berlin", {2024, 10, 27, 0, 0, 0, 0, 0}},
        {"Europe/Berlin", {2101, 3, 27, 0, 0, 0, 0, 0}},
        {"Europe/Berlin", {2101, 10, 30, 0, 0, 0, 0, 0}},
        {"Europe/Berlin", {1980, 4, 6, 0, 0, 0, 0, 0}},
        {"America/New_York", {2024, 3, 10, 0, 0, 0, 0, 0}},
        {"America/New_York", {2024, 11, 3, 0, 0, 0, 0, 0}},
        {"Australia/Lord_Howe", {2024, 4, 7, 0, 0, 0, 0, 0}},
        {"Australia/Lord_Howe", {2024, 10, 6, 0, 0, 0, 0, 0}},
        {"Pacific/Apia", {2011, 12, 30, 0, 0, 0, 0, 0}},
        {"Antarctica/Vostok", {1994, 2, 1, 0, 0, 0, 0, 0}},
        {"Europe/Moscow", {2011, 3, 27, 0, 0, 0, 0, 0}},
        {"Europe/Moscow", {2014, 10, 26, 0, 0, 0, 0, 0}},
        {"Europe/Moscow", {2026, 7, 1, 0, 0, 0, 0, 0}},
        {"Europe/Berlin", {9999, 7, 1, 0, 0, 0, 0, 0}},
    };
    for (const Around& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.day.year) + "-" +
                     std::to_string(c.day.month) + "-" + std::to_string(c.day.day));
        const Zone zone(c.zone);
        const int64_t middle = LocalSecondsOf(c.day);
        std::vector<ZvTIME> dates;
        for (int64_t s = -2 * 86400; s <= 2 * 86400; s += 433) dates.push_back(DateOf(middle + s));
        std::vector<ZvTIME> backwards(dates.rbegin(), dates.rend()), shuffled = dates;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(c.day.year));
        for (const std::vector<ZvTIME>* order : {&dates, &backwards, &shuffled})
            ExpectAsMktime(*order);
    }
}

// Random dates of any year to 9999, days past the month's end among them,
// convert as mktime converts them, the first of a thread anywhere.
TEST(LocalTime, DatesOfAnyYearConvertAsMktime) {
    for (const char* zone : {"Europe/Berlin", "America/Sao_Paulo", "UTC"}) {
        SCOPED_TRACE(zone);
        const Zone local(zone);
        std::mt19937 random(9999);
        std::vector<ZvTIME> dates;
        while (dates.size() < 6000) {
            const bool near = dates.size() % 2 == 0;
            dates.push_back(
                {static_cast<uint16_t>(near ? 1970 + random() % 200 : 1970 + random() % 8030),
                 static_cast<uint8_t>(1 + random() % 12), static_cast<uint8_t>(1 + random() % 31),
                 static_cast<uint8_t>(random() % 24), static_cast<uint8_t>(random() % 60),
                 static_cast<uint8_t>(random() % 60), 0, 0});
        }
        ExpectAsMktime(dates);
    }
}

TEST(LocalTime, RowDatesConvertAsPythonsZoneinfo) {
    if (std::string(ZV_PYTHON3).empty()) GTEST_SKIP() << "python3 is not installed";
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        std::mt19937 random(20130621);
        std::vector<ZvTIME> dates = {
            // The hours daylight saving skips and repeats.
            {2013, 3, 31, 2, 30, 0, 0, 0}, {2013, 10, 27, 2, 30, 0, 0, 0},
            {2011, 3, 27, 2, 30, 0, 0, 0}, {1981, 4, 1, 0, 30, 0, 0, 0},
            {1970, 1, 1, 0, 0, 0, 0, 0},   {2037, 12, 31, 23, 59, 59, 0, 999},
        };
        while (dates.size() < 10000) {
            dates.push_back(
                {static_cast<uint16_t>(1970 + random() % 68),
                 static_cast<uint8_t>(1 + random() % 12), static_cast<uint8_t>(1 + random() % 31),
                 static_cast<uint8_t>(random() % 24), static_cast<uint8_t>(random() % 60),
                 static_cast<uint8_t>(random() % 60), 0, static_cast<uint16_t>(random() % 1000)});
        }
        std::ostringstream input;
        for (const ZvTIME& d : dates)
            input << d.year << ' ' << int{d.month} << ' ' << int{d.day} << ' ' << int{d.hour} << ' '
                  << int{d.minute} << ' ' << int{d.second} << '\n';
        const std::vector<std::string> expected = Python("local", zone, input.str());
        ASSERT_EQ(expected.size(), dates.size());
        const Zone local(zone);
        int differences = 0;
        for (size_t i = 0; i < dates.size(); ++i) {
            const std::string ours = std::to_string(ext::TimeValueOf(dates[i]));
            if (ours != expected[i] && ++differences <= 5)
                ADD_FAILURE() << "date " << i << ": " << ours << " against " << expected[i];
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST(LocalTime, SeriesTextsAsPythonsStrftimeGivesThem) {
    if (std::string(ZV_PYTHON3).empty()) GTEST_SKIP() << "python3 is not installed";
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        std::mt19937_64 random(20130621);
        std::vector<std::pair<int64_t, int32_t>> series;
        const int64_t until_2038 = 2145916800;
        while (series.size() < 2000)
            series.emplace_back(static_cast<int64_t>(random() % until_2038),
                                static_cast<int32_t>(random() % 3));
        std::ostringstream input;
        for (const auto& [value, flag] : series) input << value << ' ' << flag << '\n';
        const std::vector<std::string> expected = Python("series", zone, input.str());
        ASSERT_EQ(expected.size(), series.size());
        const Zone local(zone);
        int differences = 0;
        for (size_t i = 0; i < series.size(); ++i) {
            const OptSeriesRecord s(1, 1, series[i].first, "ABC", "RTS", 0, series[i].second);
            if (s.displayText != expected[i] && ++differences <= 5)
                ADD_FAILURE() << series[i].first << ": " << s.displayText << " against "
                              << expected[i];
        }
        EXPECT_EQ(differences, 0);
    }
}

}  // namespace
