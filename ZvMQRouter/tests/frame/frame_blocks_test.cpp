// Frame blocks reused from the bounded pool, and frames that carry the body
// of a frame in hand by reference.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/block_pool.h"
#include "frame/bytes_wlen.h"
#include "frame/frame_slice.h"
#include "frame/ll_msg_type_proc.h"
#include "runtime/instance_count.h"

namespace {

// Covers the memory under a frame and the frames built on it: pooled blocks, a resizable byte
// buffer, and send frames that either refer to another frame's bytes or copy them. The frame tests
// name an owner with CFrameInHand, call MakeSendFrame inside that scope and compare the result
// with Expected, which builds the same frame by plain copying. kHeader is where the body starts in
// such a frame.
constexpr size_t kHeader = NS_ZvMQ::kLLMsgHeaderSize;

TEST(BlockPool, ReusesBlocksOfAClassAndKeepsNoMoreThanItsBound) {
    CBlockPool pool(64 << 10);
    struct Case {
        size_t size, capacity;
        bool pooled;
    };
    // Sizes below kMinBlock or above kMaxBlock get exactly what was asked. Those between are
    // rounded up to a class: 20000 becomes 32 KiB and 65556 becomes 128 KiB.
    const Case cases[] = {
        {1, 1, false},
        {CBlockPool::kMinBlock - 1, CBlockPool::kMinBlock - 1, false},
        {CBlockPool::kMinBlock, CBlockPool::kMinBlock, true},
        {65556, 128 << 10, true},  // past the bound: taken, never kept
        {20000, 32 << 10, true},
        {CBlockPool::kMaxBlock + 1, CBlockPool::kMaxBlock + 1, false},
    };
    // The rows share one pool, so a block kept by one row still counts against the bound in the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        size_t capacity = 0;
        void* block = pool.Take(c.size, &capacity);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(capacity, c.capacity);
        // Writes the whole capacity, not just the requested size, since a caller may use the
        // rounded-up part too.
        std::memset(block, 0x5A, capacity);
        const size_t idle = pool.IdleBytes();
        pool.Give(block, capacity);
        // The bound covers all idle blocks together. A 128 KiB block exceeds 64 KiB by itself and
        // is never kept; a 32 KiB block is kept while at most 32 KiB is idle.
        const bool kept = c.pooled && idle + capacity <= (64u << 10);
        EXPECT_EQ(pool.IdleBytes(), kept ? idle + capacity : idle);
        size_t again = 0;
        void* second = pool.Take(c.size, &again);
        // Only a kept block promises the same address; the system may or may not return the old
        // one.
        if (kept) {
            EXPECT_EQ(second, block);
        }
        EXPECT_EQ(again, capacity);
        EXPECT_EQ(pool.IdleBytes(), idle);
        pool.Give(second, again);
    }
    // Full: what comes back beyond the bound goes to the system.
    std::vector<std::pair<void*, size_t>> taken;
    // Six blocks of 16 KiB are out at the same time, 96 KiB in all, so giving them back must run
    // into the bound.
    for (int i = 0; i < 6; ++i) {
        size_t capacity = 0;
        // emplace_back takes capacity by reference, so the pair reads it after Take has filled it
        // in. An argument passed by value could still be 0.
        taken.emplace_back(pool.Take(16 << 10, &capacity), capacity);
    }
    for (auto& [block, capacity] : taken) pool.Give(block, capacity);
    EXPECT_LE(pool.IdleBytes(), size_t{64} << 10);
    // The 20000 row left 32 KiB idle, and one more 16 KiB block makes 48 KiB. A second fits only
    // if nothing else is idle, hence a range instead of one figure.
    EXPECT_GE(pool.IdleBytes(), size_t{48} << 10);
}

TEST(BytesWLen, GrowsAndShrinksAcrossPoolClassesKeepingItsBytes) {
    CBytesWLen bytes;
    std::string expected;
    // The lengths go up and down, through 0 and up again, so bytes have to survive moves to larger
    // and to smaller blocks.
    for (size_t length : {size_t{100}, size_t{5000}, size_t{70000}, size_t{40000}, size_t{300},
                          size_t{1} << 20, size_t{0}, size_t{9000}}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(bytes.Resize(length), 0);
        ASSERT_EQ(bytes.Length(), length);
        // Only the bytes common to both lengths are kept: from 5000 to 70000 the first 5000 are
        // compared, from 40000 to 300 the first 300. Nothing is expected of newly added bytes.
        const size_t kept = std::min(expected.size(), length);
        if (kept) {
            EXPECT_EQ(std::memcmp(bytes.Data(), expected.data(), kept), 0);
        }
        expected.assign(length, '\0');
        // Adding the length changes the pattern each round, so stale bytes show: the first byte is
        // 100 in the first round and 5000 & 255 = 136 in the second.
        for (size_t i = 0; i < length; ++i) expected[i] = static_cast<char>(i * 7 + length);
        if (length) std::memcpy(bytes.Data(), expected.data(), length);
    }
}

// There is no destructor: the test releases the frame itself, at the moment when the slices must
// keep the bytes alive.
struct OwnerFrame {
    CBytesWLenPriorityI* frame = new CBytesWLenPriorityI;
    explicit OwnerFrame(size_t length) {
        EXPECT_EQ(frame->Alloc(length), 0);
        auto* b = static_cast<unsigned char*>(frame->GetData());
        for (size_t i = 0; i < length; ++i) b[i] = static_cast<unsigned char>(i * 13);
    }
    const unsigned char* At(size_t offset) const {
        return static_cast<const unsigned char*>(frame->GetConstData()) + offset;
    }
};

// A null body with a size leaves zeros behind the header, so size 64 gives the header and 64 zero
// bytes.
std::string Expected(uint32_t type, const void* body, uint32_t size, uint32_t flags) {
    std::string out(kHeader + size, '\0');
    LLMsgHeader header;
    LLMsgHeaderInit(header, type, size, flags);
    NS_ZvMQ::WriteLLMsgHeader(header, out.data());
    if (size && body) std::memcpy(out.data() + kHeader, body, size);
    return out;
}

// Reads through GetConstData because GetData gives a slice its own copy, which would change the
// frame under test.
std::string Bytes(IBytesWLen* frame) {
    return std::string(static_cast<const char*>(frame->GetConstData()),
                       static_cast<size_t>(frame->GetLength()));
}

TEST(FrameSlice, BodyOfAFrameInHandTravelsByReferenceToEveryDestination) {
    auto& slices = module::InstanceCount(module::Counted::CFrameSlice);
    // The counter is shared by the whole program, so the test compares with its value at the
    // start.
    const int32_t slices_before = slices.load();
    OwnerFrame owner(70000);
    const unsigned char* body = owner.At(100);
    const uint32_t size = 65536;
    IBytesWLenPriority* to_a = nullptr;
    IBytesWLenPriority* to_b = nullptr;
    {
        // The owner is in hand only while the two frames are made; what they need later they must
        // hold themselves. The body covers bytes 100 to 65636, inside the owner's 70000.
        CFrameInHand in_hand(owner.frame);
        to_a = MakeSendFrame(0x4013, body, size, 0x0302);
        to_b = MakeSendFrame(0x4013, body, size, 0x0302);
    }
    ASSERT_NE(to_a, nullptr);
    ASSERT_NE(to_b, nullptr);
    EXPECT_EQ(slices.load(), slices_before + 2);
    EXPECT_EQ(to_a->GetPriority(), 3);
    // Both comparison strings are copied while the owner's builder still holds it, so they do not
    // depend on the slices.
    const std::string expected = Expected(0x4013, body, size, 0x0302);
    const std::string original(reinterpret_cast<const char*>(owner.At(0)), 70000);

    // The owner goes from its builder; the slices keep its bytes alive.
    owner.frame->Release();
    auto* a = dynamic_cast<CFrameSlice*>(static_cast<IBytesWLen*>(to_a));
    ASSERT_NE(a, nullptr);
    const unsigned char *head = nullptr, *from = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(a->Parts(&head, &from, &length));
    // Compares addresses, not contents: the slice points into the owner, so the body was not
    // copied.
    EXPECT_EQ(from, body);
    EXPECT_EQ(length, size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), kHeader), expected.substr(0, kHeader));
    EXPECT_EQ(to_a->GetLength(), expected.size());

    // One destination changes its bytes in place (a link's protection): it
    // works on a copy of its own; the other still reads the owner's bytes.
    auto* writable = static_cast<unsigned char*>(to_a->GetData());
    ASSERT_NE(writable, nullptr);
    // After GetData the frame is one joined block, so it no longer has separate parts to give.
    EXPECT_FALSE(a->Parts(&head, &from, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(writable), expected.size()), expected);
    std::memset(writable + kHeader, 0xEE, size);
    // The body pointer is still readable because to_b holds the owner; the 0xEE bytes must have
    // gone only into the copy of to_a.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), size),
              original.substr(100, size));
    EXPECT_EQ(Bytes(to_b), expected);

    to_a->Release();
    EXPECT_EQ(Bytes(to_b), expected);
    to_b->Release();
    EXPECT_EQ(slices.load(), slices_before);
}

// A frame over the first `length` bytes of memory that goes on behind it.
class ViewFrame final : public IBytesWLen {
  public:
    ViewFrame(unsigned char* data, uint64_t length) : m_data(data), m_length(length) {}
    int32_t AddRef() override { return ++m_rc; }
    // Only counts and never deletes, since the test keeps this object on the stack.
    int32_t Release() override { return --m_rc; }
    ZvErrCode CopyFrom(IBytesWLen*) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode Assign(const void*, uint64_t) override { return zverr::COMMON_NOT_SUPPORTED; }
    void* GetData() override { return m_data; }
    const void* GetConstData() const override { return m_data; }
    uint64_t GetLength() const override { return m_length; }
    ZvErrCode Alloc(uint64_t) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode Resize(uint64_t) override { return zverr::COMMON_NOT_SUPPORTED; }
    // Public so that the test can see whether a frame it made still holds a reference.
    int32_t m_rc = 1;

  private:
    unsigned char* m_data;
    uint64_t m_length;
};

TEST(FrameSlice, OtherBodiesAreCopied) {
    // The memory is longer than the frame's 5000 bytes: the row from 4000 to 6000 runs past the
    // frame but stays readable, so copying it is valid.
    std::vector<unsigned char> memory(8000);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<unsigned char>(i * 3);
    ViewFrame owner(memory.data(), 5000);
    const std::string outside(3000, 'x');
    struct Case {
        const char* what;
        const void* body;
        uint32_t size;
        bool in_hand;
    };
    const Case cases[] = {
        {"no frame in hand", memory.data() + 10, 1000, false},
        {"body outside the frame", outside.data(), 3000, true},
        {"body running past the frame's end", memory.data() + 4000, 2000, true},
        {"no body, zero bytes", nullptr, 64, true},
        {"empty body", memory.data() + 10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IBytesWLenPriority* frame = nullptr;
        {
            CFrameInHand in_hand(c.in_hand ? &owner : nullptr);
            frame = MakeSendFrame(0x4001, c.body, c.size, 0);
        }
        ASSERT_NE(frame, nullptr);
        // A null cast shows that the frame is not a slice, so its bytes are its own.
        EXPECT_EQ(dynamic_cast<CFrameSlice*>(static_cast<IBytesWLen*>(frame)), nullptr);
        EXPECT_EQ(Bytes(frame), Expected(0x4001, c.body, c.size, 0));
        frame->Release();
        // Checked after the release: a copied body must leave no reference on the owner, so the
        // count is 1 as at the start.
        EXPECT_EQ(owner.m_rc, 1);
    }
}

}  // namespace
