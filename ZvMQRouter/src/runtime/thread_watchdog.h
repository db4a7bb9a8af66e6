// CThreadWatchDog, the router's IThreadWatchDog: router threads register
// with a category and two limits and mark themselves busy while they work;
// a watchdog thread looks
// at every registered thread every 350 ms, logs each one busy past its
// warning or error limit ("ThreadWatchDog" category) and, on the first error
// of the process, can write a dump of the process ([ZvThreadWatchDog]
// dump_type: 0 none, 2 a core written by gdb, any other value a text report
// of every thread's stack; dump_file_name, "ZvMQRouter.dmp" by default).
//
// Registration and the passes take the watchdog's lock; MarkBusy and
// MarkIdle are single atomic operations on the calling thread's own slot
// and never wait. A thread finds its slot through a thread-local pointer;
// the marks of a thread that is not registered (or whose registration
// failed) do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "module/router_interfaces.h"
#include "runtime/thread.h"
#include "zvsys/errors.h"

class CThreadWatchDog final : public IThreadWatchDog {
  public:
    static constexpr size_t kSlots = 150;
    static constexpr int kPassMs = 350;
    static constexpr size_t kCategorySize = 32;
    static constexpr size_t kFileNameSize = 259;
    enum DumpKind : int { kDumpNormal = 0, kDumpFullMemory = 2 };

    struct Slot {
        uint32_t thread_id;                // 0: free
        std::atomic<uint32_t> busy_since;  // 0: idle; else the tick with bit 0 set
        uint32_t reserved;
        uint32_t warning_ms;
        uint32_t error_ms;
        char category[kCategorySize];  // not terminated when 32 long
    };

    // What a watchdog reads besides the ini: the 32-bit millisecond tick
    // (read once per busy slot in a pass) and the flag that allows one dump
    // attempt per process.
    struct Environment {
        uint32_t (*tick)();
        std::atomic<bool>* dump_attempted;
    };
    static Environment ProcessEnvironment();

    // Reads [ZvThreadWatchDog] of the process ini.
    explicit CThreadWatchDog(Environment environment = ProcessEnvironment());
    ~CThreadWatchDog() override;
    CThreadWatchDog(const CThreadWatchDog&) = delete;
    CThreadWatchDog& operator=(const CThreadWatchDog&) = delete;

    // 0; COMMON:OVERFLOW when all slots are taken; COMMON:WRONG_ARGUMENTS
    // for thread id 0.
    ZvErrCode RegisterThread(uint32_t thread_id, const char* category, uint32_t warning_ms,
                             uint32_t error_ms) override;
    void UnregisterThread() override;
    uint32_t MarkBusy() override;
    void MarkIdle() override;
    // The index under which a thread's slot is found: unique per watchdog.
    uint32_t GetTlsIndex() override { return m_index; }

    // Starts the watchdog thread ("WatchDogThread", not watched itself): 0 or
    // the code of ThreadCreate.
    ZvErrCode Start();
    // Stops the thread and joins it; a thread that does not end within
    // 1000 ms ends the process with exit code 1.
    void Stop();

    // Writes a dump of the process to `file` (empty: "dump.dmp") on a
    // thread of its own, which the dump leaves out. Takes the lock (the
    // watched threads are reported as they are), so a pass waits for it.
    bool WriteProcessDump(const char* file, DumpKind kind);

    int DumpType() const { return m_dump_type; }
    const char* DumpFileName() const { return m_dump_file_name; }

  private:
    Slot* OwnSlot() const;
    static uint32_t WatchDogThreadProc(void* self);
    void Pass();
    bool WriteDump(const char* file, DumpKind kind, uint32_t now);
    std::string WatchedThreadsReport(uint32_t now) const;

    const Environment m_env;
    const uint32_t m_index;
    std::mutex m_lock;
    Slot m_slots[kSlots] = {};
    int m_dump_type = 0;
    char m_dump_file_name[kFileNameSize] = {};
    CThreadWithStop m_thread{"WatchDogThread"};
};
