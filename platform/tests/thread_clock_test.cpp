/*
 * Compares thread names and ids, clock readings and the program's own paths with what the C
 * library and the kernel report. The clock checks use lower bounds, so a slow machine does not
 * fail them.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "plat/clock.h"
#include "plat/process.h"
#include "plat/thread.h"

namespace {

TEST(Thread, NamedThreadCarriesItsNameCutTo15Bytes) {
    std::string seen;
    uint32_t tid = 0;
    {
        // The lambda writes plain variables of this test, so they may be read only after the block
        // has ended and the thread has been joined.
        auto t = plat::StartNamedThread("zvsys-async-writer-0", [&](std::stop_token) {
            seen = plat::CurrentThreadName();
            tid = plat::CurrentThreadId();
        });
    }
    // The kernel keeps 16 bytes for a thread name including the terminator, so the 20 characters
    // given are cut to 15.
    EXPECT_EQ(seen, "zvsys-async-wri");
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, plat::CurrentThreadId());
    EXPECT_EQ(plat::CurrentThreadId(), plat::CurrentProcessId());  // gtest runs on the main thread
}

TEST(Clock, MonotonicAndTicksAdvance) {
    uint64_t a = plat::MonotonicNs();
    uint32_t t0 = plat::TickCount32();
    timespec pause{0, 30'000'000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(plat::MonotonicNs() - a, 30'000'000u);
    // Unsigned subtraction survives a wrap of the counter: from 4294967290 to 24 gives 30. One
    // tick of slack is allowed.
    EXPECT_GE(static_cast<uint32_t>(plat::TickCount32() - t0), 29u);
}

TEST(Clock, LocalTimeAgreesWithLibc) {
    std::time_t now = std::time(nullptr);
    std::tm ref{};
    localtime_r(&now, &ref);
    plat::LocalTime t = plat::NowLocal();
    EXPECT_EQ(t.year, ref.tm_year + 1900);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_LT(t.millisecond, 1000);
    EXPECT_GE(t.weekday, 0);
    EXPECT_LE(t.weekday, 6);
}

TEST(Process, OwnPathAndFolder) {
    const std::string& exe = plat::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_NE(exe.find("platform_tests"), std::string::npos);
    EXPECT_EQ(exe.substr(0, plat::ExecutableDir().size() + 1), plat::ExecutableDir() + "/");
    // The function's code is linked into the test program, so the module holding its address is
    // the executable.
    EXPECT_EQ(plat::ModulePathOf(reinterpret_cast<const void*>(&plat::ExecutableDir)), exe);
}

}  // namespace
