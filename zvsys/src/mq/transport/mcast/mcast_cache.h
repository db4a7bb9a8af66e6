// transport::CMcastSubCache: the records of a multicast stream that arrived
// ahead of a gap, kept until the gap is filled.
//
// A ring of `capacity` slots; slot k from the front holds sequence number
// front + k, or nothing yet. The front is always a held record; an empty
// cache has front 0. Record bytes are copied once into 2 MiB data blocks
// shared by many slots: a block's first 8 bytes count the bytes its slots
// still hold and the bytes used, records follow one after the other. A
// record that does not fit the current block starts a new one; a block whose
// slots are all released is freed, or, when it is the current block, used
// again from its start. A packet whose records would need more slots than
// the ring has is dropped whole (its gap is asked for again later).
//
// Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace NS_ZvMQ::transport {

class CMcastSubCache {
  public:
    static constexpr uint32_t kBlockSize = 2 * 1024 * 1024;
    static constexpr uint32_t kBlockRoom = kBlockSize - 8;

    // Allocates the ring and the first block (std::bad_alloc when it cannot).
    explicit CMcastSubCache(uint32_t capacity);
    ~CMcastSubCache();
    CMcastSubCache(const CMcastSubCache&) = delete;
    CMcastSubCache& operator=(const CMcastSubCache&) = delete;

    bool Empty() const { return m_used == 0; }
    uint64_t Front() const { return m_front; }
    uint32_t Used() const { return m_used; }
    uint32_t Capacity() const { return static_cast<uint32_t>(m_slots.size()); }
    bool Holds(uint64_t seq) const;

    // Stores `count` records numbered from `first`: record i is
    // payload[offsets[i], offsets[i + 1]). Slots that hold a record already
    // keep it (duplicates are ignored). False when the packet was dropped
    // for want of slots or of memory for a block.
    bool Store(uint64_t first, uint32_t count, const unsigned char* payload,
               const uint16_t* offsets);

    // Moves held records from the front into `out` while they fit into
    // `room` bytes; the number moved goes to *records. Returns the bytes.
    size_t TakeFront(unsigned char* out, size_t room, uint32_t* records);

    // Releases every slot below sequence number `n`.
    void ReleaseBelow(uint64_t n);

    // For tests: blocks alive and the bytes their slots hold.
    size_t Blocks() const { return m_blocks.size(); }
    uint64_t HeldBytes() const;

  private:
    struct Block;
    struct Slot {
        Block* block = nullptr;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    Slot& SlotOf(uint64_t seq);
    const Slot& SlotOf(uint64_t seq) const;
    // The bytes of one record copied into the current block, or false.
    bool Copy(const unsigned char* bytes, uint32_t length, Slot& slot);
    void Release(Slot& slot);
    void PopFront();
    void DropEmptyFront();
    void FreeBlock(Block* block);

    std::vector<Slot> m_slots;
    uint64_t m_front = 0;
    size_t m_front_index = 0;
    uint32_t m_used = 0;
    std::vector<std::unique_ptr<Block>> m_blocks;
    Block* m_current = nullptr;
};

}  // namespace NS_ZvMQ::transport
