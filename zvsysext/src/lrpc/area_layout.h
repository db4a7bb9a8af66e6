// The byte layout of a call area, shared by every process that maps it:
// a 56-byte header, then blocks, each a 20-byte header, its data and its
// end padding. Integers are 32-bit little-endian; offsets count from the
// start of the area, so they mean the same in every process.
#pragma once

#include <cstdint>
#include <cstring>

namespace NS_ZvLRPC {

constexpr uint32_t kLayoutVersion = 3;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Header fields.
constexpr uint32_t kVersionAt = 0;
constexpr uint32_t kClientPidAt = 4;
constexpr uint32_t kAreaSizeAt = 8;
constexpr uint32_t kSchemeSizeAt = 12;
constexpr uint32_t kSchemeOffsetAt = 16;
constexpr uint32_t kEventsOffsetAt = 20;
constexpr uint32_t kCallCountAt = 24;
constexpr uint32_t kExecHeadAt = 28;
constexpr uint32_t kExecTailAt = 32;
constexpr uint32_t kAnchor = 36;  // the free list's anchor, shaped as a block header
constexpr uint32_t kHeaderSize = 56;

// Block header fields and sizes.
constexpr uint32_t kMarkAt = 0;
constexpr uint32_t kSizeAt = 4;
constexpr uint32_t kNextAt = 8;
constexpr uint32_t kPrevAt = 12;  // the tag of a used block
constexpr uint32_t kFifthAt = 16;
constexpr uint32_t kBlockHeader = 20;
constexpr uint32_t kBlockOverhead = 24;  // header and the used block's end mark
constexpr uint32_t kMinFreeBlock = 25;   // the smallest remainder split off
constexpr uint32_t kFreeMark = 0x2D2D2D2Du;
constexpr uint32_t kUsedMark = 0x2B2B2B2Bu;

constexpr uint32_t kMaxCalls = 54;

inline uint32_t LoadWord(const unsigned char* base, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, base + at, 4);
    return v;
}

inline void StoreWord(unsigned char* base, uint32_t at, uint32_t v) {
    std::memcpy(base + at, &v, 4);
}

}  // namespace NS_ZvLRPC
