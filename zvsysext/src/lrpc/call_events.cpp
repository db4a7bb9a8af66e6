/*
 * Pairs a process's own semaphores with flag bytes in shared memory, so that a slot's state is
 * read from both together. Create and Open share one path, which must succeed before an event can
 * be taken, looked up or given back. A claimed event goes to its caller as a plain pointer owned
 * by the list, and publishing lets a wait handle share that ownership. Closing drops the list's
 * share and lets it be filled again.
 */
#include "lrpc/call_events.h"

#include <chrono>

#include "lrpc/lrpc_log.h"
#include "lrpc/wait_handles.h"

namespace NS_ZvLRPC {

namespace {

constexpr ZvErrCode kSyscall = zverr::COMMON_SYSCALL_FAILED;

}  // namespace

ZvErrCode CCallEventList::Create(const std::string& prefix, uint32_t count, unsigned char* flags) {
    return Fill(prefix, count, flags, true);
}

ZvErrCode CCallEventList::Open(const std::string& prefix, uint32_t count, unsigned char* flags) {
    return Fill(prefix, count, flags, false);
}

// Collects the semaphores in a local vector and assigns the members only after the last one is
// made. A failure at index 3 drops the three before it with the vector, and the list stays
// uninitialised.
ZvErrCode CCallEventList::Fill(const std::string& prefix, uint32_t count, unsigned char* flags,
                               bool create) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_initialised) return zverr::COMMON_ALREADY_INITIALIZED;
    std::vector<std::shared_ptr<plat::FifoSemaphore>> events;
    events.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::error_code ec;
        const std::string path = prefix + std::to_string(i);
        events.push_back(std::make_shared<plat::FifoSemaphore>(
            create ? plat::FifoSemaphore::Create(path, 0, true, ec)
                   : plat::FifoSemaphore::Open(path, ec)));
        if (!*events.back()) {
            if (create)
                ZV_LRPC_ERROR(kSyscall, "Cannot create call event;system err %r", ec.value());
            else
                ZV_LRPC_ERROR(kSyscall, "Cannot open call event;system err %r", ec.value());
            return kSyscall;
        }
        // An opener leaves the bytes alone, since calls already in flight may hold them.
        if (create) flags[i] = 0;
    }
    m_events = std::move(events);
    m_flags = flags;
    m_initialised = true;
    return 0;
}

ZvErrCode CCallEventList::CheckIndex(uint32_t index) const {
    if (!m_initialised) return zverr::COMMON_NOT_INITIALIZED;
    if (index >= m_events.size()) {
        ZV_LRPC_ERROR(zverr::COMMON_INTERNAL_ERROR, "Invalid event index %d,event list size %d",
                      static_cast<int>(index), static_cast<int>(m_events.size()));
        return zverr::COMMON_INTERNAL_ERROR;
    }
    return 0;
}

ZvErrCode CCallEventList::TakeFree(uint32_t* index, plat::FifoSemaphore** event, bool quiet) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_initialised) return zverr::COMMON_NOT_INITIALIZED;
    for (uint32_t i = 0; i < m_events.size(); ++i) {
        if (m_flags[i] != 0) continue;
        plat::FifoSemaphore& e = *m_events[i];
        // With its flag clear only the server's answer (under the call
        // mutex, held here) raises the count and only the caller's one wait
        // lowers it, from 2 to 1: 0 is free, 1 is seen and drained, 2 is
        // done and not yet seen.
        const uint32_t count = e.Count();
        // Say slot 0 has flag 0 and count 2, and slot 1 flag 0 and count 1: slot 0 is passed over,
        // slot 1 is drained to 0 and claimed, and index 1 goes out.
        if (count >= 2) continue;
        if (count == 1) {
            std::error_code ec;
            if (!e.Wait(std::chrono::milliseconds(0), ec)) {
                // A zero wait that finds nothing returns false with ec clear, so ec alone tells a
                // failure.
                if (ec) {
                    ZV_LRPC_ERROR(kSyscall, "Cannot check event;sys err %r", ec.value());
                    return kSyscall;
                }
                // Taken meanwhile by a late wait: free all the same.
            }
        }
        m_flags[i] = 1;
        *index = i;
        *event = &e;
        return 0;
    }
    if (!quiet) ZV_LRPC_ERROR(zverr::COMMON_NO_MEMORY, "Cannot find free event handle");
    return zverr::COMMON_NO_MEMORY;
}

ZvErrCode CCallEventList::Get(uint32_t index, plat::FifoSemaphore** event) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (ZvErrCode rc = CheckIndex(index)) return rc;
    *event = m_events[index].get();
    return 0;
}

// Clears the flag only; an event whose count is still 2 stays out of TakeFree's reach until its
// waiter has lowered it.
ZvErrCode CCallEventList::GiveBack(uint32_t index) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (ZvErrCode rc = CheckIndex(index)) return rc;
    m_flags[index] = 0;
    return 0;
}

// Searches by address because the table needs the shared owner and callers hold a raw pointer. An
// event not in the list adds nothing.
void CCallEventList::Publish(const plat::FifoSemaphore* event) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& e : m_events)
        if (e.get() == event) WaitHandles::Add(e);
}

void CCallEventList::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Table entries go first, so a lookup no longer yields a semaphore the list has dropped.
    for (const auto& e : m_events) WaitHandles::Remove(e.get());
    // Each descriptor closes with its semaphore's last holder: here, or a
    // wait on it that is still running.
    m_events.clear();
    m_flags = nullptr;
    m_initialised = false;
}

}  // namespace NS_ZvLRPC
