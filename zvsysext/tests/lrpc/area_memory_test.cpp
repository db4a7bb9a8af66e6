// The area allocator on a plain buffer: block placement, splits and merges
// as exact offsets, its refusals, damaged areas, and threads at once.
#include "lrpc/area_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lrpc/area_layout.h"
#include "zvtest/log_capture.h"

namespace {

using namespace NS_ZvLRPC;

// An area in private memory with its memory mutex beside it.
class Buffer {
  public:
    // The bytes start as 0xAA, so Format has to write everything it relies on and cannot count on
    // zeroed memory. The mutex is set up first, before the area is used.
    explicit Buffer(uint32_t size) : m_bytes(size, 0xAA) {
        std::error_code ec;
        EXPECT_TRUE(plat::SharedMutex::Init(&m_mutex, ec));
        m_memory.Format();
    }
    ~Buffer() { pthread_mutex_destroy(&m_mutex); }
    CAreaMemory& memory() { return m_memory; }
    unsigned char* base() { return m_bytes.data(); }
    uint32_t Word(uint32_t at) { return LoadWord(base(), at); }
    void SetWord(uint32_t at, uint32_t v) { StoreWord(base(), at, v); }
    // The offset of an allocation's block.
    uint32_t Alloc(uint64_t size, ZvErrCode expected = 0) {
        void* p = nullptr;
        EXPECT_EQ(m_memory.AllocBuffer(&p, size, kNone), expected) << size;
        // The allocator returns the address of the data; the block begins kBlockHeader bytes
        // lower. The 0 for a refused request cannot be mistaken for a block, as the first one
        // starts at offset 56.
        return p ? static_cast<uint32_t>(static_cast<unsigned char*>(p) - base()) - kBlockHeader
                 : 0;
    }
    ZvErrCode Free(uint32_t block) { return m_memory.FreeBuffer(base() + block + kBlockHeader); }
    // "offset:size" of each free block in list order.
    std::string FreeList() {
        std::string text;
        // Follows the links without a bound or a check, so it is only for areas whose list is
        // intact.
        for (uint32_t at = Word(kAnchor + kNextAt); at != kNone; at = Word(at + kNextAt))
            text += std::to_string(at) + ":" + std::to_string(Word(at + kSizeAt)) + " ";
        return text;
    }
    std::pair<uint32_t, uint32_t> Info(ZvErrCode expected = 0) {
        uint32_t total = 0, largest = 0;
        EXPECT_EQ(m_memory.GetFreeMemoryInfo(&total, &largest), expected);
        return {total, largest};
    }

  private:
    std::vector<unsigned char> m_bytes;
    pthread_mutex_t m_mutex;
    // Declared last because its initializer uses m_bytes, and members are built in order of
    // declaration. The vector must never be resized, since the allocator keeps working on this
    // address.
    CAreaMemory m_memory{m_bytes.data(), static_cast<uint32_t>(m_bytes.size()), &m_mutex};
};

// Captures the log around each test, so the lines of expected refusals stay out of the test
// output.
class AreaMemory : public testing::Test {
  protected:
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override { zvtest::GetCapturedLog(); }
};

TEST_F(AreaMemory, PlacementSplitsAndMerges) {
    {  // a fresh area: the anchor and one free block
        Buffer b(1000);
        EXPECT_EQ(b.Word(kAnchor), kFreeMark);
        EXPECT_EQ(b.Word(kAnchor + kFifthAt), kUsedMark);
        // The header and the anchor take 56 bytes and leave 1000 - 56 = 944. A block needs 24
        // bytes for itself, so 920 can be requested.
        EXPECT_EQ(b.FreeList(), "56:944 ");
        EXPECT_EQ(b.Info(), std::make_pair(920u, 920u));
    }
    {  // size 0: a 25-byte block with one data byte, from the high end
        Buffer b(1000);
        // Size 0 counts as 1: 24 + 1 = 25 bytes, cut from the high end at 1000 - 25 = 975. The
        // free block keeps its place and shrinks to 944 - 25 = 919.
        EXPECT_EQ(b.Alloc(0), 975u);
        EXPECT_EQ(b.Word(975 + kSizeAt), 25u);
        EXPECT_EQ(b.Word(975 + kPrevAt), kNone);  // the tag
        EXPECT_EQ(b.Word(996), kUsedMark);
        EXPECT_EQ(b.FreeList(), "56:919 ");
    }
    {  // a free block of 100: 51 bytes split it (remainder 25), 52 take it whole
        Buffer b(156);
        // 51 + 24 = 75 bytes leave 25, the smallest possible block, so the free block is split at
        // 156 - 75 = 81. A request for 52 would leave 24, too few for a block, so it gets all 100
        // bytes.
        EXPECT_EQ(b.Alloc(51), 81u);
        EXPECT_EQ(b.FreeList(), "56:25 ");
        EXPECT_EQ(b.Word(81 - 8), 25u);  // the remainder's new end padding
        EXPECT_EQ(b.Word(81 - 4), kFreeMark);
        Buffer c(156);
        EXPECT_EQ(c.Alloc(52), 56u);
        EXPECT_EQ(c.Word(56 + kSizeAt), 100u);  // keeps its size
        EXPECT_EQ(c.FreeList(), "");
        EXPECT_EQ(c.Info(), std::make_pair(0u, 0u));
        c.Alloc(1, zverr::COMMON_NO_MEMORY);  // no fit
    }
    {  // adjacent blocks, the second below the first; a three-way merge
        Buffer b(1000);
        // Each request for 100 takes 124 bytes, so the blocks step down from 1000 to 876, 752, 628
        // and 504, and 504 - 56 = 448 bytes remain free.
        const uint32_t top = b.Alloc(100);     // 1000 - 124
        const uint32_t middle = b.Alloc(100);  // directly below
        const uint32_t low = b.Alloc(100);
        const uint32_t guard = b.Alloc(100);
        EXPECT_EQ(top, 876u);
        EXPECT_EQ(middle, 752u);
        EXPECT_EQ(low, 628u);
        EXPECT_EQ(guard, 504u);
        EXPECT_EQ(b.FreeList(), "56:448 ");
        ASSERT_EQ(b.Free(top), 0u);
        ASSERT_EQ(b.Free(low), 0u);
        // A freed block without a free neighbour goes to the head of the list, so the order is
        // that of freeing, not of addresses. The used middle block keeps these two apart.
        EXPECT_EQ(b.FreeList(), "628:124 876:124 56:448 ");
        ASSERT_EQ(b.Free(middle), 0u);  // merges with both, at the lower's place
        EXPECT_EQ(b.FreeList(), "628:372 56:448 ");
        // Each free block gives up its own 24 bytes: 372 - 24 = 348 and 448 - 24 = 424. The first
        // number is the sum, the second the largest single request.
        EXPECT_EQ(b.Info(), std::make_pair(348u + 424u, 424u));
        // The guard touches free blocks on both sides: 448 + 124 + 372 = 944.
        ASSERT_EQ(b.Free(guard), 0u);  // and now everything is one block again
        EXPECT_EQ(b.FreeList(), "56:944 ");
        EXPECT_EQ(b.Info(), std::make_pair(920u, 920u));
    }
    {  // the first block of the area never merges into the header
        Buffer b(156);
        // 76 + 24 = 100 fills the area, so this block lies directly behind the anchor. Freeing it
        // looks at the lower neighbour, and the anchor has to read as one that cannot be merged
        // with.
        const uint32_t only = b.Alloc(76);
        EXPECT_EQ(only, 56u);
        ASSERT_EQ(b.Free(only), 0u);
        EXPECT_EQ(b.FreeList(), "56:100 ");
        EXPECT_EQ(b.Word(kAnchor + kSizeAt), 0u);
    }
}

TEST_F(AreaMemory, Refusals) {
    Buffer b(1000);
    // Ends the fixture's capture and starts another, so the next comparison sees only the lines of
    // the call under test.
    zvtest::GetCapturedLog();
    zvtest::CaptureLog();
    // 921 bytes could not fit even into a fresh area of this size, so the request is refused as
    // too large and nothing is logged. A request that is merely out of room gets COMMON_NO_MEMORY
    // and a log line.
    b.Alloc(1000 - 79, zverr::COMMON_BUFFER_TOO_LARGE);
    EXPECT_EQ(zvtest::GetCapturedLog(), "");  // no line
    zvtest::CaptureLog();
    // 920 + 24 = 944 takes the whole free block, so the next request finds nothing.
    EXPECT_EQ(b.Alloc(1000 - 80), 56u);  // the largest request
    b.Alloc(1, zverr::COMMON_NO_MEMORY);
    EXPECT_NE(zvtest::GetCapturedLog().find("Cannot alloc block with size 1"), std::string::npos);
    zvtest::CaptureLog();
    // One pointer lies below the first block and the other just past the end, so both have to be
    // refused by their position.
    EXPECT_EQ(b.memory().FreeBuffer(b.base() + 40), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_EQ(b.memory().FreeBuffer(b.base() + 1000), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_NE(zvtest::GetCapturedLog().find("Invalid block to free pointer"), std::string::npos);
    zvtest::CaptureLog();
    // A second free and a pointer inside a block: refused by the marks.
    ASSERT_EQ(b.Free(56), 0u);
    const uint32_t block = b.Alloc(200);
    EXPECT_EQ(b.memory().FreeBuffer(b.base() + block + kBlockHeader + 8),
              zverr::COMMON_INTERNAL_ERROR);
    ASSERT_EQ(b.Free(block), 0u);
    EXPECT_EQ(b.Free(block), zverr::COMMON_INTERNAL_ERROR);
    // The refused calls have changed nothing: the area is one free block again.
    EXPECT_EQ(b.FreeList(), "56:944 ");
    void* p = nullptr;
    EXPECT_EQ(b.memory().AllocBuffer(nullptr, 1, kNone), zverr::COMMON_WRONG_ARGUMENTS);
    // An allocator without an area reports that it is not initialized.
    CAreaMemory none(nullptr, 0, nullptr);
    EXPECT_EQ(none.AllocBuffer(&p, 1, kNone), zverr::COMMON_OBJECT_NOT_INITED);
}

TEST_F(AreaMemory, DamagedAreasGiveCodesNotStrayAccess) {
    // The damage function gets the block to be freed and its higher neighbour. The flag picks the
    // operation that has to notice the damage: a walk of the free list, or freeing block a.
    struct Case {
        const char* name;
        std::function<void(Buffer&, uint32_t a, uint32_t b)> damage;
        bool alloc;  // else free block a
    };
    // The three blocks of 74 bytes start at 926, 852 and 778, so the free block at 56 has 722. The
    // word at a - 4 is the end mark of the block below and a - 8 its size in case it is free. The
    // entry linked to itself requires the walk to have a bound.
    const Case cases[] = {
        {"anchor link past the end", [](Buffer& b, uint32_t, uint32_t) { b.SetWord(44, 5000); },
         true},
        {"anchor link into the header", [](Buffer& b, uint32_t, uint32_t) { b.SetWord(44, 40); },
         true},
        {"free block too large",
         [](Buffer& b, uint32_t, uint32_t) { b.SetWord(56 + kSizeAt, 0x7FFFFFFF); }, true},
        {"free block too small", [](Buffer& b, uint32_t, uint32_t) { b.SetWord(56 + kSizeAt, 3); },
         true},
        {"cycle in the list", [](Buffer& b, uint32_t, uint32_t) { b.SetWord(56 + kNextAt, 56); },
         true},
        {"free mark gone", [](Buffer& b, uint32_t, uint32_t) { b.SetWord(56, 0); }, true},
        {"low padding wrong", [](Buffer& b, uint32_t a, uint32_t) { b.SetWord(a - 4, 7); }, false},
        {"low size past the header",
         [](Buffer& b, uint32_t a, uint32_t) {
             b.SetWord(a - 4, kFreeMark);
             b.SetWord(a - 8, 100000);
         },
         false},
        {"high mark wrong", [](Buffer& b, uint32_t, uint32_t c) { b.SetWord(c, 9); }, false},
        {"used size past the end",
         [](Buffer& b, uint32_t a, uint32_t) { b.SetWord(a + kSizeAt, 0x10000); }, false},
        {"end mark gone",
         [](Buffer& b, uint32_t a, uint32_t) { b.SetWord(a + b.Word(a + kSizeAt) - 4, 0); }, false},
    };
    for (const auto& tc : cases) {
        Buffer b(1000);
        const uint32_t high = b.Alloc(50);
        const uint32_t a = b.Alloc(50);
        // A used block below a, so that a has a used neighbour on either side before the damage.
        b.Alloc(50);
        tc.damage(b, a, high);
        if (tc.alloc) {
            void* p = nullptr;
            // 900 is within the area's limit of 920, so it is not refused at once, but exceeds the
            // 698 bytes the free block can give. The search therefore has to go on to the next
            // link.
            const ZvErrCode rc = b.memory().AllocBuffer(&p, 900, kNone);  // walks the list
            EXPECT_EQ(rc, zverr::COMMON_INTERNAL_ERROR) << tc.name;
            uint32_t total, largest;
            // The result is left open; the call only has to return on a damaged list.
            b.memory().GetFreeMemoryInfo(&total, &largest);
        } else {
            EXPECT_EQ(b.Free(a), zverr::COMMON_INTERNAL_ERROR) << tc.name;
        }
    }
}

TEST_F(AreaMemory, ThreadsAllocatingAndFreeingAtOnce) {
    Buffer b(1 << 20);
    // Taken before the threads start, as the state the area has to come back to.
    const auto fresh = b.Info();
    auto work = [&](int seed) {
        // A fixed seed for each thread repeats its random numbers from run to run, though not how
        // the threads interleave.
        std::mt19937 rng(seed);
        std::vector<void*> held;
        for (int i = 0; i < 20000; ++i) {
            // An empty list forces an allocation, which also keeps the modulo below from dividing
            // by zero. At 40 held blocks a thread has to free one.
            if (held.size() < 40 && (held.empty() || rng() % 2 == 0)) {
                void* p = nullptr;
                // A refused allocation is allowed and simply not kept; a refused free is a
                // failure.
                if (b.memory().AllocBuffer(&p, rng() % 2000, kNone) == 0) held.push_back(p);
            } else {
                const size_t k = rng() % held.size();
                EXPECT_EQ(b.memory().FreeBuffer(held[k]), 0u);
                held.erase(held.begin() + k);
            }
        }
        for (void* p : held) EXPECT_EQ(b.memory().FreeBuffer(p), 0u);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work, t + 1);
    for (auto& t : threads) t.join();
    EXPECT_EQ(b.Info(), fresh);
    // With everything freed, the blocks must have merged back into one. A lost merge or an update
    // made without the lock could leave several pieces or a wrong size.
    EXPECT_EQ(b.FreeList(), "56:" + std::to_string((1 << 20) - 56) + " ");
}

}  // namespace
