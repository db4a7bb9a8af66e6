/*
 * Gives connections slots in a fixed table and turns slot and LUID into a key and back. Assign
 * takes the first usable slot, KeyOf finds the connection's slot and builds the key afresh, and
 * Decode goes straight to the slot and compares the LUID. Keys are not stored, so base and LUID
 * must stay the same while a key is in use.
 */
#include "route/route_conn_keys.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "plat/entropy.h"
#include "zvsys/errors.h"
#include "zvsys/router_services.h"
#include "zvsys/trace.h"

namespace RouterRoute {

uint64_t ConnKeyTable::ProcessBase() {
    // A static local is initialised once, even with several threads calling, so tables built by
    // the default constructor share one base.
    static const uint64_t base = [] {
        uint64_t value = 0;
#if defined(__x86_64__) || defined(__i386__)
        value = __rdtsc();
#else
        if (!plat::KernelRandom(&value, sizeof value)) value = 0;
#endif
        return value & kLuidMask;
    }();
    return base;
}

ConnKeyTable::ConnKeyTable() : m_base(ProcessBase()) {}

uint64_t ConnKeyTable::KeyAt(size_t slot, IMsgConnection* connection) const {
    const uint64_t luid = static_cast<uint64_t>(connection->GetLUID());
    // The sum wraps within 48 bits and cannot spill into the slot: slot 3, LUID 5 and base 0x10
    // give 0x0003000000000015.
    return (uint64_t(slot) << 48) | ((luid + m_base) & kLuidMask);
}

bool ConnKeyTable::Assign(IMsgConnection* connection) {
    const uint64_t luid = static_cast<uint64_t>(connection->GetLUID());
    if (luid > kLuidMask) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_WRONG_ARGUMENTS, "route",
                 "Couldn't assign key to connection");
        return false;
    }
    // Key 0 means "none", so a connection whose low bits come out as 0 must not get slot 0. With
    // base 0x10 that is LUID 0xFFFFFFFFFFF0.
    const bool zero_at_slot0 = ((luid + m_base) & kLuidMask) == 0;
    size_t slot = 0;
    for (; slot < m_high_water; ++slot)
        if (m_slots[slot] == nullptr && !(slot == 0 && zero_at_slot0)) break;
    // Reached with slot 0 just when the table has no slot in use yet; slot 1 is taken and slot 0
    // stays free for a later connection.
    if (slot == 0 && zero_at_slot0) slot = m_high_water > 1 ? m_high_water : 1;
    if (slot >= kSlots) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_BUFFER_TOO_SMALL, "route",
                 "Couldn't assign key to connection");
        return false;
    }
    m_slots[slot] = connection;
    if (slot >= m_high_water) m_high_water = slot + 1;
    ZV_TRACE(ZvLogInfoEx, "route", "Key 0x%llx assigned to connection %p; LUID 0x%llx",
             static_cast<unsigned long long>(KeyAt(slot, connection)),
             static_cast<void*>(connection), static_cast<unsigned long long>(luid));
    return true;
}

void ConnKeyTable::Clear(IMsgConnection* connection) {
    for (size_t slot = 0; slot < kSlots; ++slot) {
        if (m_slots[slot] != connection) continue;
        m_slots[slot] = nullptr;
        // The mark drops by one slot at most, so free slots may remain below it. It is an upper
        // bound for searches, not a count.
        if (slot + 1 == m_high_water) m_high_water = slot;
        ZV_TRACE_OFF(ZvLogInfoEx, "route", "Key for connection %p cleared; LUID 0x%llx",
                     static_cast<void*>(connection),
                     static_cast<unsigned long long>(connection->GetLUID()));
        return;
    }
}

uint64_t ConnKeyTable::KeyOf(IMsgConnection* connection) const {
    if (connection == nullptr) return 0;
    for (size_t slot = 0; slot < m_high_water; ++slot)
        if (m_slots[slot] == connection) return KeyAt(slot, connection);
    return 0;
}

IMsgConnection* ConnKeyTable::Decode(uint64_t key) const {
    if (key == 0) return nullptr;
    const size_t slot = static_cast<size_t>(key >> 48);
    if (slot >= kSlots || m_slots[slot] == nullptr) return nullptr;
    IMsgConnection* connection = m_slots[slot];
    // Undoes the sum in KeyAt, wrapping the same way: low bits 0x15 less base 0x10 give LUID 5.
    const uint64_t luid = ((key & kLuidMask) - m_base) & kLuidMask;
    return luid == static_cast<uint64_t>(connection->GetLUID()) ? connection : nullptr;
}

}  // namespace RouterRoute
