/*
 * Holds records that arrive ahead of a gap in a ring of slots, each pointing at bytes copied into
 * a large shared block. Store widens the window of slots and copies records in; TakeFront and
 * ReleaseBelow empty it from the front through PopFront, which gives blocks back as their last
 * record goes. Each of these paths restores the rule that a non-empty window starts with a held
 * record.
 */
#include "mq/transport/mcast/mcast_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace NS_ZvMQ::transport {

struct CMcastSubCache::Block {
    // Space inside a block is not reused record by record: `used` goes back to 0 only after `held`
    // has dropped to 0.
    uint32_t held = 0;  // bytes of records that slots still hold
    uint32_t used = 0;  // bytes taken from the start of `bytes`
    unsigned char bytes[kBlockRoom];
};

CMcastSubCache::CMcastSubCache(uint32_t capacity) : m_slots(capacity) {
    static_assert(sizeof(Block) == kBlockSize);
    m_blocks.emplace_back(new Block);
    m_current = m_blocks.back().get();
}

CMcastSubCache::~CMcastSubCache() = default;

// Needs seq >= m_front, as the difference is unsigned. With 8 slots and front 100 at index 6,
// number 103 is at (6 + 3) % 8 = 1.
CMcastSubCache::Slot& CMcastSubCache::SlotOf(uint64_t seq) {
    return m_slots[(m_front_index + (seq - m_front)) % m_slots.size()];
}

const CMcastSubCache::Slot& CMcastSubCache::SlotOf(uint64_t seq) const {
    return m_slots[(m_front_index + (seq - m_front)) % m_slots.size()];
}

bool CMcastSubCache::Holds(uint64_t seq) const {
    return m_used != 0 && seq >= m_front && seq - m_front < m_used && SlotOf(seq).block != nullptr;
}

uint64_t CMcastSubCache::HeldBytes() const {
    uint64_t sum = 0;
    for (const auto& b : m_blocks) sum += b->held;
    return sum;
}

bool CMcastSubCache::Store(uint64_t first, uint32_t count, const unsigned char* payload,
                           const uint16_t* offsets) {
    if (count == 0 || m_slots.empty()) return count == 0;
    const uint64_t end = first + count;
    const uint64_t new_front = m_used ? std::min(m_front, first) : first;
    const uint64_t new_end = m_used ? std::max(m_front + m_used, end) : end;
    // The span counts the hole between window and packet too: front 100 with 5 used and a packet
    // of 110 and 111 needs 12 slots. Refusing here leaves the cache unchanged.
    if (new_end - new_front > m_slots.size()) return false;

    // Slots outside the ones in use are always empty, so growing the window
    // at either end only has to move its bounds.
    if (m_used == 0) m_front = first;
    if (end > m_front + m_used) m_used = static_cast<uint32_t>(end - m_front);
    if (first < m_front) {
        const size_t more = static_cast<size_t>(m_front - first);
        // The size is added first so that the unsigned index cannot drop below zero: index 1 moved
        // back by 3 in 8 slots gives 6.
        m_front_index = (m_front_index + m_slots.size() - more) % m_slots.size();
        m_front = first;
        m_used += static_cast<uint32_t>(more);
    }
    for (uint32_t i = 0; i < count; ++i) {
        Slot& slot = SlotOf(first + i);
        if (slot.block != nullptr) continue;
        if (!Copy(payload + offsets[i], offsets[i + 1] - offsets[i], slot)) {
            // Records copied before the failure stay held; only empty slots opened at the front
            // are given up.
            DropEmptyFront();
            return false;
        }
    }
    return true;
}

bool CMcastSubCache::Copy(const unsigned char* bytes, uint32_t length, Slot& slot) {
    // A record always fits an empty block, since its 16-bit offsets keep it under 64 KiB.
    if (length > kBlockRoom - m_current->used) {
        // The current block still holds records (an emptied current block
        // starts again from 0), so it is freed when they are released.
        std::unique_ptr<Block> block(new (std::nothrow) Block);
        if (!block) return false;
        m_blocks.push_back(std::move(block));
        m_current = m_blocks.back().get();
    }
    std::memcpy(m_current->bytes + m_current->used, bytes, length);
    slot = {m_current, m_current->used, length};
    m_current->used += length;
    m_current->held += length;
    return true;
}

void CMcastSubCache::Release(Slot& slot) {
    Block* block = slot.block;
    if (block == nullptr) return;
    block->held -= slot.length;
    slot = {};
    if (block->held != 0) return;
    // The current block is kept even when empty, because Copy uses m_current without a null check.
    if (block == m_current)
        block->used = 0;
    else
        FreeBlock(block);
}

void CMcastSubCache::FreeBlock(Block* block) {
    const auto it = std::find_if(m_blocks.begin(), m_blocks.end(),
                                 [&](const std::unique_ptr<Block>& b) { return b.get() == block; });
    if (it != m_blocks.end()) m_blocks.erase(it);
}

void CMcastSubCache::PopFront() {
    Release(m_slots[m_front_index]);
    m_front_index = (m_front_index + 1) % m_slots.size();
    ++m_front;
    if (--m_used == 0) m_front = 0;
}

void CMcastSubCache::DropEmptyFront() {
    while (m_used != 0 && m_slots[m_front_index].block == nullptr) PopFront();
}

size_t CMcastSubCache::TakeFront(unsigned char* out, size_t room, uint32_t* records) {
    size_t bytes = 0;
    *records = 0;
    while (m_used != 0) {
        const Slot& slot = m_slots[m_front_index];
        // With room 1458 and records of 800 and 700 bytes, the second stops the loop, as only 658
        // bytes are left.
        if (slot.block == nullptr || slot.length > room - bytes) break;
        std::memcpy(out + bytes, slot.block->bytes + slot.offset, slot.length);
        bytes += slot.length;
        ++*records;
        // This clears the slot that `slot` refers to, so its length must be used before.
        PopFront();
    }
    DropEmptyFront();
    return bytes;
}

void CMcastSubCache::ReleaseBelow(uint64_t n) {
    while (m_used != 0 && m_front < n) PopFront();
    DropEmptyFront();
}

}  // namespace NS_ZvMQ::transport
