/*
 * Maps log handles to references that keep a log alive while the caller uses it. CustOpen
 * configures a log, then enters it in the locked set and in the slot table; a checked Resolve
 * probes the table without the lock and turns to the set after a miss once some log has not
 * fitted. CustClose takes the log out of both, waits for look-ups in progress and then closes it.
 * MakeLogRegistry must have run first: without a registry ResolveLog gives none.
 */
#include "log/log_registry.h"

#include <new>
#include <thread>
#include <utility>

namespace NS_ZvSysLog {

namespace {

LogRegistry* g_registry = nullptr;

// A removed log's slot: passed over by look-ups, reused by later files.
ZvLogImpl* const kGone = reinterpret_cast<ZvLogImpl*>(uintptr_t{1});

// Mixes the address bits, since aligned addresses have the same low bits and would crowd into a
// few slots. The mask works as a modulo because `slots` is a power of two: with 512 it keeps the
// low 9 bits.
size_t SlotOf(const void* log, size_t slots) {
    auto x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(log));
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<size_t>(x) & (slots - 1);
}

// Threads are numbered at their first call and keep that number: with 16 stripes, threads 0 and 16
// share stripe 0.
size_t ThreadStripe(size_t stripes) {
    static std::atomic<size_t> next{0};
    thread_local const size_t mine = next.fetch_add(1, std::memory_order_relaxed);
    return mine % stripes;
}

}  // namespace

LogRegistry* Registry() {
    return g_registry;
}

void MakeLogRegistry() {
    g_registry = new LogRegistry;
}

void DropLogRegistry() {
    delete g_registry;
    g_registry = nullptr;
}

CZvRcPtr<ZvLogImpl> ResolveLog(ZvLogHandle handle, bool check) {
    LogRegistry* registry = Registry();
    return registry ? registry->Resolve(handle, check) : CZvRcPtr<ZvLogImpl>();
}

LogRegistry::LogRegistry() : m_process(new ZvLogImpl(true)) {
    WatchForks();
}

LogRegistry::~LogRegistry() {
    std::set<ZvLogImpl*> custom;
    {
        CZvLockGuard guard(m_lock);
        custom.swap(m_custom);
        for (ZvLogImpl* log : custom) UnfileFast(log);
    }
    WaitForReaders();
    for (ZvLogImpl* log : custom) {
        log->Close(false);
        log->Release();
    }
    m_process->Close(false);
    m_process->Release();
}

CZvRcPtr<ZvLogImpl> LogRegistry::Resolve(ZvLogHandle handle, bool check) {
    if (handle == ZV_LOG_PROCESS) return CZvRcPtr<ZvLogImpl>::Share(m_process);
    if (handle == nullptr) return {};
    if (!check) return CZvRcPtr<ZvLogImpl>::Share(handle);
    {
        std::atomic<int32_t>& readers = m_stripes[ThreadStripe(kStripes)].readers;
        // Sequentially consistent, like the slot accesses and the counter loads in WaitForReaders:
        // either the closer sees this reader, or this reader sees the slot already emptied. A
        // weaker order here could let both miss each other.
        readers.fetch_add(1);
        CZvRcPtr<ZvLogImpl> found;
        for (size_t i = 0, slot = SlotOf(handle, kSlots); i < kSlots;
             ++i, slot = (slot + 1) & (kSlots - 1)) {
            ZvLogImpl* log = m_slots[slot].load();
            // Null ends the probe chain. A removed log therefore leaves kGone, or logs filed
            // further along the chain could no longer be found.
            if (log == nullptr) break;
            if (log == handle) {
                found = CZvRcPtr<ZvLogImpl>::Share(log);
                break;
            }
        }
        readers.fetch_sub(1, std::memory_order_release);
        // m_overflow is not reset, so after one log too many a miss goes on to the locked set.
        if (found || !m_overflow.load()) return found;
    }
    CZvLockGuard guard(m_lock);
    if (m_custom.count(handle) == 0) return {};
    return CZvRcPtr<ZvLogImpl>::Share(handle);
}

void LogRegistry::FileFast(ZvLogImpl* log) {
    for (size_t i = 0, slot = SlotOf(log, kSlots); i < kSlots;
         ++i, slot = (slot + 1) & (kSlots - 1)) {
        ZvLogImpl* held = m_slots[slot].load();
        if (held == nullptr || held == kGone) {
            m_slots[slot].store(log);
            return;
        }
    }
    m_overflow.store(true);
}

void LogRegistry::UnfileFast(ZvLogImpl* log) {
    for (size_t i = 0, slot = SlotOf(log, kSlots); i < kSlots;
         ++i, slot = (slot + 1) & (kSlots - 1)) {
        ZvLogImpl* held = m_slots[slot].load();
        if (held == nullptr) return;
        if (held == log) {
            m_slots[slot].store(kGone);
            return;
        }
    }
}

void LogRegistry::WaitForReaders() {
    for (Stripe& stripe : m_stripes)
        while (stripe.readers.load() != 0) std::this_thread::yield();
}

ZvErrCode LogRegistry::Open(const char* section, ZvIniHandle ini, const ZvLogOption* options) {
    return m_count.Start([&] { return m_process->Configure(section, ini, options); });
}

void LogRegistry::Close() {
    m_count.Stop([&] { m_process->Close(true); });
}

ZvErrCode LogRegistry::CustOpen(ZvLogHandle* handle, const char* section, ZvIniHandle ini) {
    if (handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *handle = nullptr;
    CZvRcPtr<ZvLogImpl> log(new (std::nothrow) ZvLogImpl(false));
    if (!log) return zverr::COMMON_NO_MEMORY;
    // Configured before it is filed, so no checked look-up finds a log that is still being set up.
    if (const ZvErrCode rc = log->Configure(section, ini, nullptr)) return rc;
    try {
        CZvLockGuard guard(m_lock);
        m_custom.insert(log.get());
        FileFast(log.get());
    } catch (const std::bad_alloc&) {
        // The guard has already been released here, so the log is not closed under m_lock.
        log->Close(true);
        return zverr::COMMON_NO_MEMORY;
    }
    *handle = log.detach();
    return zverr::COMMON_OK;
}

void LogRegistry::CustClose(ZvLogHandle handle) {
    if (handle == ZV_LOG_PROCESS) {
        Close();
        return;
    }
    CZvRcPtr<ZvLogImpl> log;
    {
        CZvLockGuard guard(m_lock);
        const auto it = m_custom.find(handle);
        if (it == m_custom.end()) return;
        log = CZvRcPtr<ZvLogImpl>(*it);  // takes over the registry's reference
        m_custom.erase(it);
        UnfileFast(log.get());
    }
    // From here on, a caller that found the log holds its own reference, so dropping ours on
    // return cannot free it under that caller.
    WaitForReaders();
    log->Close(true);
}

}  // namespace NS_ZvSysLog
