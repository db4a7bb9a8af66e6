// Connection keys: a 64-bit handle for each connection registered with the
// routing module, which other modules keep in place of a pointer. Bits 48-63
// are the slot, bits 0-47 the connection's LUID plus a base drawn once per
// process, so a key of a removed connection (or of one whose slot went to
// another connection) decodes to nothing, and keys differ between runs.
//
// Not locked: the routing module changes the table under its exclusive lock
// and reads it under its shared lock. The table holds no references.
#pragma once

#include <cstddef>
#include <cstdint>

class IMsgConnection;

namespace RouterRoute {

class ConnKeyTable {
  public:
    static constexpr size_t kSlots = 2048;
    static constexpr uint64_t kLuidMask = (uint64_t(1) << 48) - 1;

    ConnKeyTable();
    // A table with a chosen base (tests).
    explicit ConnKeyTable(uint64_t base) : m_base(base & kLuidMask) {}

    // False (logged) when the LUID is wider than 48 bits or the table is full.
    bool Assign(IMsgConnection* connection);
    void Clear(IMsgConnection* connection);
    uint64_t KeyOf(IMsgConnection* connection) const;  // 0: none
    IMsgConnection* Decode(uint64_t key) const;        // null: none

    size_t HighWater() const { return m_high_water; }
    uint64_t Base() const { return m_base; }

    // The process's base: the low 48 bits of the time-stamp counter read once.
    static uint64_t ProcessBase();

  private:
    uint64_t KeyAt(size_t slot, IMsgConnection* connection) const;

    uint64_t m_base;
    IMsgConnection* m_slots[kSlots] = {};
    size_t m_high_water = 0;
};

}  // namespace RouterRoute
