// A process whose watched thread gets stuck past its error limit.
// Usage: zvwatchdog_dump_child <ini>. Ends with 0 once the watchdog's one
// dump attempt is over (its outcome is on standard output).
#include <unistd.h>

#include <atomic>
#include <thread>

#include "plat/thread.h"
#include "runtime/thread_watchdog.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"

std::atomic<bool> g_release{false};

extern "C" __attribute__((visibility("default"), noinline)) void ZvWatchDogProbeStuck() {
    while (!g_release) ::usleep(1000);
    asm volatile("");
}

int main(int argc, char** argv) {
    if (argc != 2 || ZvIniOpen(argv[1]) != 0 || ZvLogOpen("zvsyslog") != 0) return 2;
    CThreadWatchDog watchdog;
    if (watchdog.Start() != 0) return 3;
    std::thread stuck([&] {
        plat::SetCurrentThreadName("zv-stuck");
        watchdog.RegisterThread(plat::CurrentThreadId(), "Stuck", 100, 200);
        watchdog.MarkBusy();
        ZvWatchDogProbeStuck();
        watchdog.MarkIdle();
        watchdog.UnregisterThread();
    });
    std::atomic<bool>* attempted = CThreadWatchDog::ProcessEnvironment().dump_attempted;
    for (int i = 0; i < 60000 && !*attempted; ++i) ::usleep(1000);
    // The pass holds the lock until the dump is over.
    watchdog.RegisterThread(plat::CurrentThreadId(), "Main", 1000000, 1000000);
    watchdog.UnregisterThread();
    g_release = true;
    stuck.join();
    watchdog.Stop();
    ZvLogClose();
    ZvIniClose();
    return *attempted ? 0 : 4;
}
