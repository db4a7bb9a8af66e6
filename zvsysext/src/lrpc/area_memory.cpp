/*
 * Hands out and takes back blocks of one shared memory area, with all bookkeeping kept inside that
 * area. Free blocks form a doubly linked list of offsets that starts at an anchor in the area
 * header; Format lays it out and has to run before the first allocation. AllocBuffer takes the
 * first block that fits and cuts the request from its high end. FreeBuffer joins a block with free
 * neighbours, found through the marks at block ends, and puts the result at the front of the list.
 * Both, like GetFreeMemoryInfo, work on the list only between Lock and Unlock.
 */
#include "lrpc/area_memory.h"

#include <chrono>

#include "lrpc/area_layout.h"
#include "lrpc/area_order.h"
#include "lrpc/lrpc_log.h"

namespace NS_ZvLRPC {

namespace {

constexpr ZvErrCode kInternal = zverr::COMMON_INTERNAL_ERROR;
constexpr std::chrono::milliseconds kWaitTimeout{1000};

// Offsets go into "%d" as the signed words the lines have always shown.
int Signed(uint32_t v) {
    // kNone comes out as -1 in the log.
    return static_cast<int>(v);
}

}  // namespace

// Checks no bounds: the caller must know that the four bytes at this offset lie inside the area.
// Offsets need not be multiples of four, since AllocBuffer does not round sizes.
uint32_t CAreaMemory::Word(uint32_t at) const noexcept {
    return LoadWord(m_base, at);
}

void CAreaMemory::SetWord(uint32_t at, uint32_t v) noexcept {
    StoreWord(m_base, at, v);
}

// True when a smallest block of 24 bytes could start here: offsets 56 to 4072 in an area of 4096
// bytes. The size test precedes the subtraction, which would wrap in a smaller area.
bool CAreaMemory::IsBlockOffset(uint32_t at) const noexcept {
    return at >= kHeaderSize && at != kNone && m_size >= kBlockOverhead &&
           at <= m_size - kBlockOverhead;
}

// Looks at the start of the block only. The copies of size and mark at its end are not compared
// here; Free does that for the block below the one it frees.
bool CAreaMemory::IsFreeBlock(uint32_t at) const noexcept {
    if (!IsBlockOffset(at) || Word(at + kMarkAt) != kFreeMark) return false;
    const uint32_t size = Word(at + kSizeAt);
    return size >= kBlockOverhead && size <= m_size - at;
}

// Works from a block or from the anchor, as both keep the link in the same place. The end of the
// list counts as an error and is logged, so callers test for kNone first.
bool CAreaMemory::NextFree(uint32_t at, uint32_t* next) noexcept {
    const uint32_t link = Word(at + kNextAt);
    if (!IsBlockOffset(link)) {
        ZV_LRPC_ERROR(kInternal, "Cannot get next free block - invalid offset %d", Signed(link));
        return false;
    }
    if (!IsFreeBlock(link)) {
        ZV_LRPC_ERROR(kInternal, "Cannot get next free block - invalid pointer");
        return false;
    }
    *next = link;
    return true;
}

bool CAreaMemory::PrevFree(uint32_t at, uint32_t* prev) noexcept {
    const uint32_t link = Word(at + kPrevAt);
    // The anchor is a valid predecessor but would fail both checks: it starts at 36, below the
    // first block offset, and its size is 0.
    if (link != kAnchor && !IsBlockOffset(link)) {
        ZV_LRPC_ERROR(kInternal, "Cannot get prev free block - invalid offset %d", Signed(link));
        return false;
    }
    if (link != kAnchor && !IsFreeBlock(link)) {
        ZV_LRPC_ERROR(kInternal, "Cannot get prev free block - invalid pointer");
        return false;
    }
    *prev = link;
    return true;
}

bool CAreaMemory::Unlink(uint32_t block) noexcept {
    uint32_t prev = 0;
    if (!PrevFree(block, &prev)) return false;
    const uint32_t next = Word(block + kNextAt);
    uint32_t next_block = 0;
    if (next != kNone && !NextFree(block, &next_block)) return false;
    // Both neighbours have been looked up by now, so a refusal above leaves the list as it was. If
    // prev is the anchor, this write moves the head of the list. The removed block keeps its own
    // words, and Free still reads the size of the upper neighbour from them.
    SetWord(prev + kNextAt, next);
    if (next != kNone) SetWord(next + kPrevAt, prev);
    return true;
}

// On 0 the caller holds the mutex and must call Unlock on every path; on any other result it does
// not hold it. in_free only selects the log text for an abandoned mutex.
ZvErrCode CAreaMemory::Lock(bool in_free) noexcept {
    std::error_code ec;
    switch (m_mutex.LockFor(kWaitTimeout, ec)) {
        case plat::SharedMutex::LockResult::kLocked:
            AfterAreaLock(m_base);
            return 0;
        case plat::SharedMutex::LockResult::kTimeout:
            ZV_LRPC_ERROR(kInternal, "Synchronization mutex wait timeout");
            return kInternal;
        case plat::SharedMutex::LockResult::kAbandoned:
            // The dead holder may have left the list half changed: this call
            // gives up, the mutex goes on serving; the checks guard the rest.
            m_mutex.MarkConsistent();
            // Has to follow MarkConsistent: a robust mutex that is unlocked while still
            // inconsistent can never be locked again.
            m_mutex.Unlock();
            if (in_free)
                ZV_LRPC_ERROR(kInternal, "Synchronization mutex wait error");
            else
                ZV_LRPC_ERROR(kInternal, "Synchronization mutex wait abandoned");
            return kInternal;
        default:
            ZV_LRPC_ERROR(kInternal, "Synchronization mutex wait error");
            return kInternal;
    }
}

// A failed release is only logged; the result of the caller's operation stands.
void CAreaMemory::Unlock() noexcept {
    BeforeAreaUnlock(m_base);
    if (!m_mutex.Unlock())
        ZV_LRPC_ERROR(zverr::COMMON_SYSCALL_FAILED, "Cannot release mutex;0x%p",
                      static_cast<void*>(this));
}

// Makes one free block of everything behind the header: in 4096 bytes, a block at 56 with size
// 4040. It takes no lock and checks no size, so the area must have at least 80 bytes and no other
// user yet.
void CAreaMemory::Format() noexcept {
    SetWord(kAnchor + kMarkAt, kFreeMark);
    SetWord(kAnchor + kSizeAt, 0);
    SetWord(kAnchor + kNextAt, kHeaderSize);
    SetWord(kAnchor + kPrevAt, kAnchor);
    // This word lies at 52, right below the first block, where Free looks for the end mark of a
    // lower neighbour. The used mark keeps it from merging into the header.
    SetWord(kAnchor + kFifthAt, kUsedMark);
    const uint32_t size = m_size - kHeaderSize;
    SetWord(kHeaderSize + kMarkAt, kFreeMark);
    SetWord(kHeaderSize + kSizeAt, size);
    SetWord(kHeaderSize + kNextAt, kNone);
    SetWord(kHeaderSize + kPrevAt, kAnchor);
    SetWord(kHeaderSize + kFifthAt, kNone);
    SetWord(m_size - 8, size);
    SetWord(m_size - 4, kFreeMark);
}

ZvErrCode CAreaMemory::AllocBuffer(void** data, uint64_t size, uint32_t tag) noexcept {
    if (!m_base) return zverr::COMMON_OBJECT_NOT_INITED;
    ZV_LRPC_TRACE("AllocBuffer;size %d", static_cast<int>(size));
    if (!data || m_size < kHeaderSize + kBlockOverhead) return zverr::COMMON_WRONG_ARGUMENTS;
    // An empty request still gets a block of its own, 25 bytes long.
    if (size == 0) size = 1;
    // Compared in 64 bits before the narrowing below, so adding the overhead cannot wrap. The
    // limit is what a fresh area can give: 4016 of 4096 bytes.
    if (size > m_size - kHeaderSize - kBlockOverhead) return zverr::COMMON_BUFFER_TOO_LARGE;
    uint32_t wanted = static_cast<uint32_t>(size) + kBlockOverhead;
    ZV_LRPC_TRACE("newBlockSize %d", Signed(wanted));
    if (ZvErrCode rc = Lock(false)) return rc;

    // First fit from the front of the list.
    uint32_t current = kAnchor;
    uint32_t next = 0;
    ZV_LRPC_TRACE("pCurr offset %d", Signed(current));
    for (uint32_t steps = 0;; ++steps) {
        const uint32_t link = Word(current + kNextAt);
        if (link == kNone) {
            ZV_LRPC_ERROR(kInternal, "Cannot get next free block - invalid offset %d",
                          Signed(link));
            ZV_LRPC_ERROR(zverr::COMMON_NO_MEMORY, "Cannot alloc block with size %d",
                          static_cast<int>(size));
            Unlock();
            return zverr::COMMON_NO_MEMORY;
        }
        // No more than m_size / 24 blocks fit in the area, so a longer walk means that the links
        // form a loop. Without the limit the search would spin while holding the mutex.
        if (steps > m_size / kBlockOverhead || !NextFree(current, &next)) {
            ZV_LRPC_ERROR(kInternal, "Cannot alloc block with size %d", static_cast<int>(size));
            Unlock();
            return kInternal;
        }
        ZV_LRPC_TRACE("pNext offset %d", Signed(next));
        ZV_LRPC_TRACE("pNext->m_blockSize %d", Signed(Word(next + kSizeAt)));
        if (Word(next + kSizeAt) >= wanted) break;
        current = next;
    }

    const uint32_t free_size = Word(next + kSizeAt);
    const uint32_t overweight = free_size - wanted;
    ZV_LRPC_TRACE("overweight %d", Signed(overweight));
    uint32_t block;
    // A request of 100 in a fresh 4096-byte area wants 124 and leaves 3916, so the new block
    // starts at 56 + 3916 = 3972 and its data at 3992. The remainder keeps its offset, so no link
    // changes. A request of 4000 would leave only 16, too little for a free block, and gets all
    // 4040 bytes.
    if (overweight >= kMinFreeBlock) {
        // The free block keeps its place and gives up its high end.
        SetWord(next + kSizeAt, overweight);
        SetWord(next + overweight - 8, overweight);
        SetWord(next + overweight - 4, kFreeMark);
        block = next + overweight;
        ZV_LRPC_TRACE("pNewBlock offset %d", Signed(block));
    } else {
        ZV_LRPC_TRACE("overweight %d is less then MINIMUM_FREE_MEM_BLOCK_SIZE %d",
                      Signed(overweight), static_cast<int>(kMinFreeBlock));
        const uint32_t after = Word(next + kNextAt);
        if (after != kNone && !IsFreeBlock(after)) {
            ZV_LRPC_ERROR(kInternal, "Cannot get next next free block");
            Unlock();
            return kInternal;
        }
        SetWord(current + kNextAt, after);
        if (after != kNone) SetWord(after + kPrevAt, current);
        block = next;
        // The block must own the leftover bytes too: Free finds neighbours by size and end mark,
        // and a gap between blocks would break that.
        wanted = free_size;
    }
    SetWord(block + kMarkAt, kUsedMark);
    SetWord(block + kSizeAt, wanted);
    SetWord(block + kNextAt, kNone);
    SetWord(block + kPrevAt, tag);
    SetWord(block + kFifthAt, kNone);
    // Read by Free as the word just below the next block, to learn that this one is in use.
    SetWord(block + wanted - 4, kUsedMark);
    *data = m_base + block + kBlockHeader;
    ZV_LRPC_TRACE("offset %d", Signed(block));
    Unlock();
    return 0;
}

ZvErrCode CAreaMemory::FreeBuffer(void* data) noexcept {
    if (!m_base) return zverr::COMMON_OBJECT_NOT_INITED;
    ZV_LRPC_TRACE("FreeBuffer");
    if (m_size < kHeaderSize + kBlockOverhead) return zverr::COMMON_WRONG_ARGUMENTS;
    const auto* p = static_cast<unsigned char*>(data);
    // The lower bound keeps the block offset at 56 or more. The upper one keeps the 20 header
    // bytes before the data inside the area, so Free can read the size before it checks the
    // offset.
    if (p < m_base + kHeaderSize + kBlockHeader || p >= m_base + m_size) {
        ZV_LRPC_ERROR(kInternal, "Invalid block to free pointer");
        return kInternal;
    }
    if (ZvErrCode rc = Lock(true)) return rc;
    const ZvErrCode rc = Free(static_cast<uint32_t>(p - m_base) - kBlockHeader);
    Unlock();
    return rc;
}

ZvErrCode CAreaMemory::Free(uint32_t block) noexcept {
    // Only the data of a used block: its marks and its size must hold, so a
    // second free or a pointer inside a block is refused.
    uint32_t size = Word(block + kSizeAt);
    if (!IsBlockOffset(block) || Word(block + kMarkAt) != kUsedMark || size < kBlockOverhead ||
        size > m_size - block || Word(block + size - 4) != kUsedMark) {
        ZV_LRPC_ERROR(kInternal, "Invalid block to free pointer");
        return kInternal;
    }
    ZV_LRPC_TRACE("pBlockToFree offset %d", Signed(block));
    ZV_LRPC_TRACE("pBlockToFree size %d", Signed(size));

    // The block below: its end mark, and for a free one its size before it.
    const uint32_t below = Word(block - 4);
    if (below == kFreeMark) {
        const uint32_t low_size = Word(block - 8);
        ZV_LRPC_TRACE("pLowBlockPadding->m_blockSize %d", Signed(low_size));
        const uint32_t low = block - low_size;
        // A free block stores its size at both ends, and the two must agree. The range tests come
        // before IsFreeBlock because the subtraction above wraps when low_size exceeds block.
        if (low_size < kBlockOverhead || low_size > block - kHeaderSize || !IsFreeBlock(low) ||
            Word(low + kSizeAt) != low_size) {
            ZV_LRPC_ERROR(kInternal, "Wrong padding value in low adjoining block");
            return kInternal;
        }
        ZV_LRPC_TRACE("pLow offset %d", Signed(low));
        ZV_LRPC_TRACE("m_pAreaHeader->m_avail.m_nextFreeOffset %d",
                      Signed(Word(kAnchor + kNextAt)));
        ZV_LRPC_TRACE("lowNextFreeOffset %d", Signed(Word(low + kNextAt)));
        ZV_LRPC_TRACE("lowPrewFreeOffset %d", Signed(Word(low + kPrevAt)));
        if (!Unlink(low)) {
            ZV_LRPC_ERROR(kInternal, "Cannot get low prev free block");
            return kInternal;
        }
        size += low_size;
        block = low;
        ZV_LRPC_TRACE("pLow->m_blockSize %d", Signed(size));
    } else if (below != kUsedMark) {
        ZV_LRPC_ERROR(kInternal, "Wrong padding value in low adjoining block");
        return kInternal;
    }

    // Equal to m_size when the block reaches the end of the area; there is then no upper
    // neighbour. An offset too near the end to hold a block yields mark 0 and is refused below.
    const uint32_t high = block + size;
    if (high < m_size) {
        const uint32_t mark = IsBlockOffset(high) ? Word(high + kMarkAt) : 0;
        if (mark == kFreeMark) {
            ZV_LRPC_TRACE("pHigh offset %d", Signed(high));
            if (!IsFreeBlock(high) || !Unlink(high)) {
                ZV_LRPC_ERROR(kInternal, "Cannot get high prev free block");
                return kInternal;
            }
            size += Word(high + kSizeAt);
            ZV_LRPC_TRACE("pHigh offset %d", Signed(block + size));
        } else if (mark != kUsedMark) {
            ZV_LRPC_ERROR(kInternal, "Wrong padding value in high adjoining block");
            return kInternal;
        }
    }

    // Read only after the merges, since Unlink may have changed the head. Freeing the block at
    // 3972 from the example in AllocBuffer first unlinks its lower neighbour at 56; an earlier
    // read would link the merged block to itself.
    const uint32_t first = Word(kAnchor + kNextAt);
    if (first != kNone && !IsFreeBlock(first)) {
        ZV_LRPC_ERROR(kInternal, "Cannot get first free block");
        return kInternal;
    }
    SetWord(block + kMarkAt, kFreeMark);
    SetWord(block + kSizeAt, size);
    SetWord(block + kNextAt, first);
    SetWord(block + kPrevAt, kAnchor);
    SetWord(block + size - 8, size);
    SetWord(block + size - 4, kFreeMark);
    ZV_LRPC_TRACE("pBlockToFree->m_nextFreeOffset %d", Signed(first));
    ZV_LRPC_TRACE("pBlockToFree->m_prevFreeOffset %d", Signed(kAnchor));
    ZV_LRPC_TRACE("pBlockToFree->m_blockSize %d", Signed(size));
    if (first != kNone) {
        SetWord(first + kPrevAt, block);
        ZV_LRPC_TRACE("pOldFirstFreeBlock offset %d", Signed(first));
    }
    SetWord(kAnchor + kNextAt, block);
    return 0;
}

// Reports usable bytes, without the 24 of overhead per block: 4016 for both values in a fresh
// 4096-byte area. The total may be spread over several blocks, so only largest tells what one
// request can get. The outputs are written only on success.
ZvErrCode CAreaMemory::GetFreeMemoryInfo(uint32_t* total, uint32_t* largest) noexcept {
    if (!m_base) return zverr::COMMON_OBJECT_NOT_INITED;
    if (!total || !largest || m_size < kHeaderSize + kBlockOverhead)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = Lock(false)) return rc;
    uint64_t sum = 0;
    uint32_t max = 0;
    ZvErrCode rc = 0;
    uint32_t current = kAnchor;
    for (uint32_t steps = 0; Word(current + kNextAt) != kNone; ++steps) {
        ZV_LRPC_TRACE("GetFreeMemoryInfo: pCurr->m_nextFreeOffset %d",
                      Signed(Word(current + kNextAt)));
        ZV_LRPC_TRACE("GetFreeMemoryInfo: pCurr->m_prevFreeOffset %d",
                      Signed(Word(current + kPrevAt)));
        uint32_t next = 0;
        if (steps > m_size / kBlockOverhead || !NextFree(current, &next)) {
            ZV_LRPC_ERROR(kInternal, "Cannot get next free block for current");
            rc = kInternal;
            break;
        }
        // Cannot wrap, because NextFree accepts only blocks of at least 24 bytes.
        const uint32_t usable = Word(next + kSizeAt) - kBlockOverhead;
        sum += usable;
        if (usable > max) max = usable;
        // Separate blocks cannot add up to the whole area, so such a sum means that links repeat
        // or blocks overlap. The step limit is still needed for a loop of 24-byte blocks, which
        // add 0.
        if (sum >= m_size) {
            ZV_LRPC_ERROR(kInternal, "Invalid totalSize value %d", static_cast<int>(sum));
            rc = kInternal;
            break;
        }
        current = next;
    }
    Unlock();
    if (rc != 0) return rc;
    *total = static_cast<uint32_t>(sum);
    *largest = max;
    return 0;
}

}  // namespace NS_ZvLRPC
