// Helpers of the log tests: a clock the test sets, a sink that keeps the
// system-log reports, a writer that keeps lines, and a scratch folder with
// ini files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_clock.h"
#include "log/log_system.h"
#include "time/time_test_util.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace logtest {

namespace fs = std::filesystem;

using ::T;  // time values by their parts

// The test clock: the wall clock is a ZvTIME packed into a number that
// grows by 10,000 (1 ms in 100-ns units) per millisecond; the counter runs
// at 1 GHz, as the system's does, and is set by the test.
class TestClock {
  public:
    static void Install(uint64_t frequency = 1'000'000'000) {
        s_clock.frequency = frequency;
        NS_ZvSysLog::SetClock(&s_clock);
    }
    static void Remove() { NS_ZvSysLog::SetClock(nullptr); }

    static void Set(const ZvTIME& t) { s_now.store(Pack(t)); }
    static void SetCounter(uint64_t ticks) { s_counter.store(ticks); }

    static int64_t Pack(const ZvTIME& t) {
        int64_t v = t.year;
        v = v * 13 + t.month;
        v = v * 32 + t.day;
        v = v * 24 + t.hour;
        v = v * 60 + t.minute;
        v = v * 60 + t.second;
        v = v * 1000 + t.millisecond;
        return v * 10'000;
    }
    static ZvTIME Unpack(int64_t v) {
        v /= 10'000;
        ZvTIME t{};
        t.millisecond = static_cast<uint16_t>(v % 1000);
        v /= 1000;
        t.second = static_cast<uint8_t>(v % 60);
        v /= 60;
        t.minute = static_cast<uint8_t>(v % 60);
        v /= 60;
        t.hour = static_cast<uint8_t>(v % 24);
        v /= 24;
        t.day = static_cast<uint8_t>(v % 32);
        v /= 32;
        t.month = static_cast<uint8_t>(v % 13);
        t.year = static_cast<uint16_t>(v / 13);
        return t;
    }

  private:
    static int64_t Now() { return s_now.load(); }
    static ZvTIME Local(int64_t v) { return Unpack(v); }
    static uint64_t Counter() { return s_counter.load(); }

    static inline std::atomic<int64_t> s_now{Pack(T(2024, 5, 1, 12, 34, 56, 789))};
    static inline std::atomic<uint64_t> s_counter{0};
    static inline NS_ZvSysLog::LogClock s_clock{Now, Local, Counter, 1'000'000'000};
};

struct Report {
    uint32_t severity;
    std::string category;
    std::string message;
};

// Keeps the system-log reports.
class SystemLogCapture {
  public:
    static void Install() {
        Clear();
        NS_ZvSysLog::SetSystemLogSink(Take);
    }
    static void Remove() { NS_ZvSysLog::SetSystemLogSink(nullptr); }
    static std::vector<Report> Reports() {
        std::lock_guard<std::mutex> guard(s_mutex);
        return s_reports;
    }
    static void Clear() {
        std::lock_guard<std::mutex> guard(s_mutex);
        s_reports.clear();
    }

  private:
    static void Take(uint32_t severity, const char* category, const char* message) {
        std::lock_guard<std::mutex> guard(s_mutex);
        s_reports.push_back({severity, category, message});
    }
    static inline std::mutex s_mutex;
    static inline std::vector<Report> s_reports;
};

// A writer that keeps the lines it is given.
class LineCapture {
  public:
    static ZvErrCode Writer(ZvLogHandle, const ZvTIME* time, uint32_t severity, const char* line) {
        std::lock_guard<std::mutex> guard(s_mutex);
        s_lines.push_back(line);
        s_times.push_back(*time);
        s_severities.push_back(severity);
        return 0;
    }
    static std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(s_mutex);
        return s_lines;
    }
    static std::vector<ZvTIME> Times() {
        std::lock_guard<std::mutex> guard(s_mutex);
        return s_times;
    }
    static void Clear() {
        std::lock_guard<std::mutex> guard(s_mutex);
        s_lines.clear();
        s_times.clear();
        s_severities.clear();
    }

  private:
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_lines;
    static inline std::vector<ZvTIME> s_times;
    static inline std::vector<uint32_t> s_severities;
};

// A fresh folder per test; ini files written into it; every log and ini
// the test opened is closed afterwards.
class LogTest : public testing::Test {
  protected:
    void SetUp() override {
        m_scratch = std::make_unique<zvtest::ScratchDir>();
        m_dir = m_scratch->dir();
        // Logs named after the program are made in the current folder.
        m_cwd = fs::current_path();
        fs::current_path(m_dir);
        TestClock::Install();
        TestClock::Set(T(2024, 5, 1, 12, 34, 56, 789));
        TestClock::SetCounter(0);
        SystemLogCapture::Install();
        LineCapture::Clear();
    }
    void TearDown() override {
        for (ZvLogHandle h : m_logs) ZvLogCustClose(h);
        while (ZvLogIsOpened()) ZvLogClose();
        for (ZvIniHandle h : m_inis) ZvIniCustClose(h);
        SystemLogCapture::Remove();
        TestClock::Remove();
        std::error_code ec;
        fs::current_path(m_cwd, ec);
        m_scratch.reset();
    }

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        zvtest::WriteFile(path, bytes);
    }
    static std::string ReadFile(const std::string& path) { return zvtest::ReadFile(path); }
    static std::vector<std::string> ReadLines(const std::string& path) {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(path));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The names of the files in the folder, sorted.
    std::vector<std::string> Files(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir / sub))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // An ini file "<name>.ini" holding `text`, opened; its handle.
    ZvIniHandle Ini(const std::string& text, const std::string& name = "log") {
        const std::string path = PathOf(name + ".ini");
        WriteFile(path, text);
        ZvIniHandle handle = 0;
        EXPECT_EQ(ZvIniCustOpen(&handle, path.c_str()), 0u);
        m_inis.push_back(handle);
        return handle;
    }

    // The quiet settings the tests start from: synchronous, no console, no
    // system log, a thread-id suffix only where asked for. The given keys
    // come first, so they win.
    std::string Section(const std::string& name, const std::string& keys,
                        const std::string& file = "run.log") const {
        return "[" + name + "]\n" + keys + "\nlogfile=" + PathOf(file) +
               "\nlogasync=0\nlogtoconsole=0\nlogtosyslog=0\naddthreadid=0\n";
    }

    // Opens a custom log from the section text; null when the open failed.
    ZvLogHandle Open(const std::string& keys, ZvErrCode expected = 0,
                     const std::string& file = "run.log") {
        const ZvIniHandle ini =
            Ini(Section("zvsyslog", keys, file), "cust" + std::to_string(m_next++));
        ZvLogHandle handle = nullptr;
        EXPECT_EQ(ZvLogCustOpenEx(&handle, "zvsyslog", ini), expected);
        if (handle) m_logs.push_back(handle);
        return handle;
    }
    // Closes a custom log opened by Open.
    void Close(ZvLogHandle handle) {
        ZvLogCustClose(handle);
        m_logs.erase(std::remove(m_logs.begin(), m_logs.end(), handle), m_logs.end());
    }

    std::unique_ptr<zvtest::ScratchDir> m_scratch;
    fs::path m_dir;
    fs::path m_cwd;
    std::vector<ZvLogHandle> m_logs;
    std::vector<ZvIniHandle> m_inis;
    int m_next = 0;
};

}  // namespace logtest
