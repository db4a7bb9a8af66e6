// The low-level message layer: header check, buffers, the type registry and
// the stack of processors.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "frame/bytes_wlen.h"
#include "frame/ll_msg_type_proc.h"
#include "runtime/router_test_support.h"
#include "zvtest/log_capture.h"

namespace {

using routertest::FakeConnection;

// Arguments go type, size, flags, while the struct itself is laid out signature, version, size,
// type, flags, as the brace initialiser in the check test shows.
LLMsgHeader Header(uint32_t type, uint32_t size = 0, uint32_t flags = 0) {
    LLMsgHeader h;
    LLMsgHeaderInit(h, type, size, flags);
    return h;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LLMsgHeader, CheckTestsTheSignatureFirstThenTheSize) {
    struct Case {
        uint32_t sign, ver, size, type;
        ZvErrCode expected;
    };
    // The first row breaks both rules and must answer with the signature error, which fixes the
    // order of the checks. The next two sit on either side of the size limit: 0x1000000 is still
    // accepted, one byte more is not.
    const Case cases[] = {
        {0x28292D3B, 1, 0x1000001, 0x4003, zverr::CONN_LL_BAD_SIGNATURE},  // 3B 2D 29 28
        {NS_ZvMQ::kLLMsgSignature, 1, 0x1000000, 0x4003, 0},
        {NS_ZvMQ::kLLMsgSignature, 1, 0x1000001, 0x4003, zverr::CONN_LL_SIZE_TOOBIG},
        {NS_ZvMQ::kLLMsgSignature, 7, 0, 0, 0},  // neither ver nor type is looked at
    };
    FakeConnection conn(0x1234);
    zvtest::CaptureLog();
    for (const Case& c : cases) {
        const LLMsgHeader h{c.sign, c.ver, c.size, c.type, 0};
        EXPECT_EQ(LLMsgHeaderCheck(h, &conn), c.expected) << std::hex << c.sign << " " << c.size;
    }
    const std::string log = zvtest::GetCapturedLog();
    // Two of the four cases fail and each writes one line. The LUID given as 0x1234 is logged in
    // decimal, 4660.
    EXPECT_EQ(Count(log, "Received LL-message with incorrect header;iMsgConn 0x"), 2u) << log;
    EXPECT_NE(log.find(";LUID 4660"), std::string::npos);

    unsigned char wire[20];
    // Five little-endian 32-bit fields make 20 bytes: signature, version 1, size 5, type 0x4003 as
    // 03 40 and flags 0x0300 as 00 03. Comparing bytes rather than fields pins the wire layout
    // itself.
    NS_ZvMQ::WriteLLMsgHeader(Header(0x4003, 5, 0x0300), wire);
    const unsigned char expected[20] = {0x3B, 0x2D, 0x29, 0x29, 1, 0, 0, 0, 5, 0,
                                        0,    0,    0x03, 0x40, 0, 0, 0, 3, 0, 0};
    EXPECT_EQ(std::memcmp(wire, expected, 20), 0);
}

TEST(LLMsgBuffers, InlineHeapAndPriority) {
    {
        CZvRcPtr<CLLMsgBuffer> b(new CLLMsgBuffer);
        ASSERT_EQ(b->Assign("0123456789", 10), 0u);
        // The address is kept to tell the two storages apart: it must differ after growing to 1000
        // bytes and be the same again after shrinking to 4.
        const void* inline_area = b->GetData();
        ASSERT_EQ(b->Resize(1000), 0u);  // to the heap, content kept
        EXPECT_NE(b->GetData(), inline_area);
        EXPECT_EQ(std::memcmp(b->GetData(), "0123456789", 10), 0);
        ASSERT_EQ(b->Resize(4), 0u);  // back inline, first 4 kept
        EXPECT_EQ(b->GetData(), inline_area);
        EXPECT_EQ(std::memcmp(b->GetData(), "0123", 4), 0);
        EXPECT_EQ(b->GetLength(), 4u);
        // This buffer class ignores a priority that is set on it and goes on answering 0.
        b->SetPriority(9);
        EXPECT_EQ(b->GetPriority(), 0);
        // A null source is an error only when there are bytes to copy; with length 0 it is a valid
        // way to empty the buffer.
        EXPECT_EQ(b->Assign(nullptr, 3), zverr::COMMON_WRONG_ARGUMENTS);
        EXPECT_EQ(b->Assign(nullptr, 0), 0u);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)  // they stop on it
        // A size that can't be met has to come back as an error code, not as an exception.
        EXPECT_EQ(b->Alloc(uint64_t{1} << 62), zverr::COMMON_NO_MEMORY);
#endif

        CZvRcPtr<CBytesWLenPriorityI> p(new CBytesWLenPriorityI(5));
        ASSERT_EQ(b->Assign("abcdef", 6), 0u);
        // Copies the content but not the priority: the source answers 0, and the copy keeps the 5
        // from its constructor.
        ASSERT_EQ(p->CopyFrom(b.get()), 0u);
        EXPECT_EQ(p->GetLength(), 6u);
        EXPECT_EQ(std::memcmp(p->GetConstData(), "abcdef", 6), 0);
        EXPECT_EQ(p->GetPriority(), 5);
        ASSERT_EQ(p->Resize(3), 0u);
        EXPECT_EQ(std::memcmp(p->GetConstData(), "abc", 3), 0);
        ASSERT_EQ(p->Assign(nullptr, 0), 0u);
        EXPECT_EQ(p->GetConstData(), nullptr);

        CZvRcPtr<CBytesWLenI> i(new CBytesWLenI);
        ASSERT_EQ(i->Assign("xy", 2), 0u);
        // Copying a buffer onto itself must keep its content; releasing the old bytes before
        // reading the source would lose them.
        ASSERT_EQ(i->CopyFrom(i.get()), 0u);
        EXPECT_EQ(i->GetLength(), 2u);
        // Only b is counted here, since the other two classes have counters of their own.
        EXPECT_EQ(module::InstanceCount(module::Counted::CLLMsgBuffer).load(), 1);
    }
    // The block above has ended and its pointers have let go, so each counter must be back at 0.
    for (auto id : {module::Counted::CLLMsgBuffer, module::Counted::CBytesWLenPriorityI,
                    module::Counted::CBytesWLenI})
        EXPECT_EQ(module::InstanceCount(id).load(), 0) << module::InstanceCountName(id);
}

// Header-form processor that records what it is given. The body is copied by the header's size, so
// it may hold zero bytes.
struct TypeProc : ILLMsgTypeProc {
    ZvErrCode ProcessLLMsg(const LLMsgHeader* h, const void* body, IMsgConnection*) override {
        // In the frame form the header starts out as raw bytes in a buffer, so the registry must
        // hand over one that is aligned for direct field access.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % alignof(LLMsgHeader), 0u);
        types.push_back(h->type);
        bodies.emplace_back(static_cast<const char*>(body), h->size);
        return result;
    }
    std::vector<uint32_t> types;
    std::vector<std::string> bodies;
    ZvErrCode result = 0;
};

// Frame-form processor: it gets header and body in one buffer, so the body starts at offset 20. A
// frame without the priority interface adds no entry to priorities, which may then be shorter than
// types.
struct BufferProc : ILLMsgBufferProc {
    ZvErrCode ProcessLLMsg(IBytesWLen* frame, IMsgConnection*) override {
        const LLMsgHeader h = NS_ZvMQ::ReadLLMsgHeader(frame->GetConstData());
        types.push_back(h.type);
        bodies.emplace_back(static_cast<const char*>(frame->GetConstData()) + 20, h.size);
        if (auto* p = dynamic_cast<IBytesWLenPriority*>(frame))
            priorities.push_back(p->GetPriority());
        return 0;
    }
    std::vector<uint32_t> types;
    std::vector<std::string> bodies;
    std::vector<int> priorities;
};

class TypeRegistry : public ::testing::Test {
  protected:
    // Capture is open for the whole test and TearDown closes it. A test that reads the log halfway
    // therefore has to start a new capture before it ends.
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override { zvtest::GetCapturedLog(); }

    // Both dispatch forms; they must agree.
    ZvErrCode Send(uint32_t type, const std::string& body = "", uint32_t flags = 0) {
        // One Send dispatches twice, first as header and body, then as a single frame, so a
        // processor records two entries for each call. The header form's answer is returned once
        // the other has been compared with it.
        const LLMsgHeader h = Header(type, static_cast<uint32_t>(body.size()), flags);
        const ZvErrCode header_form = registry.Dispatch(&h, body.data(), &conn);
        CZvRcPtr<CLLMsgBuffer> frame(new CLLMsgBuffer);
        frame->Alloc(20 + body.size());
        NS_ZvMQ::WriteLLMsgHeader(h, frame->GetData());
        std::memcpy(static_cast<char*>(frame->GetData()) + 20, body.data(), body.size());
        EXPECT_EQ(registry.Dispatch(frame.get(), &conn), header_form) << std::hex << type;
        return header_form;
    }

    CLLMsgTypeRegistry registry;
    FakeConnection conn;
    TypeProc a, c;
    BufferProc b;
};

TEST_F(TypeRegistry, RangesAreClippedToTheBlockAndRefusalsChangeNothing) {
    // Ends the fixture's capture, so that the trace capture below has the log to itself; the
    // fixture's form is started again afterwards.
    zvtest::GetCapturedLog();
    {
        // The success line is a trace line, off by default.
        routertest::TraceCapture capture(
            "[zvsyslog:trace:type_processor]\n"
            "types 0x%x - 0x%x succesfully registered;  proc 0x%p=2\n");
        // The request covers 0x1000 types, but the block holds only two, so it succeeds for 0x3000
        // and 0x3001 and the log shows the clipped range.
        EXPECT_TRUE(registry.RegisterTypeProc(0x3000, 0x3FFF, &a, false));
        const std::string log = capture.Stop();
        EXPECT_NE(log.find("types 0x3000 - 0x3001 succesfully registered;  proc 0x"),
                  std::string::npos)
            << log;
    }
    zvtest::CaptureLog();
    EXPECT_TRUE(registry.RegisterTypeProc(0x8000, 0x8004, &a, false));
    EXPECT_EQ(Send(0x3000, "x"), 0u);
    EXPECT_EQ(Send(0x3001), 0u);
    EXPECT_EQ(Send(0x8003), 0u);
    EXPECT_EQ((a.types), (std::vector<uint32_t>{0x3000, 0x3000, 0x3001, 0x3001, 0x8003, 0x8003}));
    EXPECT_EQ(a.bodies[0], "x");
    a.types.clear();
    zvtest::GetCapturedLog();

    struct Refusal {
        uint32_t first, last;
        const char* line;
    };
    // In order: a range crossing from one 0x1000 block into the next, one above the known blocks,
    // a reversed one, one starting past the end of its block, a block without types, and a type
    // that is taken. For the fourth, 0x17 is 23 and the block has 23 types, so the last valid one
    // is 0x4016.
    const Refusal refusals[] = {
        {0x4FFF, 0x5001, "Couldn't register incorrect range 0x4fff - 0x5001"},
        {0x14000, 0x14001, "Couldn't register incorrect range 0x14000 - 0x14001"},
        {0x4005, 0x4001, "Couldn't register incorrect range 0x4005 - 0x4001"},
        {0x4017, 0x4020, "Couldn't register range 0x4017 - 0x4020; range size 23"},
        {0x2000, 0x2001, "Couldn't register range 0x2000 - 0x2001; range size 0"},
        {0x3001, 0x3001, "Couldn't register range 0x3001 - 0x3001; type 3001 already registered"},
    };
    for (const Refusal& r : refusals) {
        zvtest::CaptureLog();
        EXPECT_FALSE(registry.RegisterTypeProc(r.first, r.last, &c, false));
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_NE(log.find(";type_processor;error;" + std::string(r.line)), std::string::npos)
            << log;
        // A refusal writes exactly one line, so a range is not reported once per type.
        EXPECT_EQ(Count(log, "\n"), 1u) << log;
    }
    zvtest::CaptureLog();
    EXPECT_EQ(Send(0x3001), 0u);  // still a's
    // The list was cleared earlier, so these two entries are the two forms of the single Send
    // above.
    EXPECT_EQ(a.types.size(), 2u);
    EXPECT_TRUE(c.types.empty());
}

TEST_F(TypeRegistry, UnknownAndUnregisteredTypesAnswerThree) {
    EXPECT_TRUE(registry.RegisterTypeProc(0x8000, 0x8004, &a, false));
    // 0x8004 was part of the range asked for, but its block ends at 0x8003, so it is as unknown as
    // a type from no block at all.
    for (uint32_t type : {0x8004u, 0x2000u, 0x14000u, 0xFFFFFFFFu})
        EXPECT_EQ(Send(type), zverr::COMMON_INTERNAL_ERROR) << std::hex << type;
    // A type the block does have but nobody registered: the answer is the same code, with a
    // different log text.
    EXPECT_EQ(Send(0x4010), zverr::COMMON_INTERNAL_ERROR);
    const std::string log = zvtest::GetCapturedLog();
    // Two lines for one type, because Send tries both dispatch forms.
    EXPECT_EQ(Count(log, "Unknown type processor for system_type 0x8004"), 2u) << log;
    EXPECT_EQ(Count(log, "Unknown type processor for system_type 0x14000"), 2u);
    EXPECT_NE(log.find(";type_processor;error;No registered type procesor for system_type 0x4010"),
              std::string::npos);
    EXPECT_NE(log.find(";datadisp;error;No registered type processor for system_type 0x4010"),
              std::string::npos);
    EXPECT_TRUE(a.types.empty());
    zvtest::CaptureLog();
}

TEST_F(TypeRegistry, ReplaceTakesEveryTypeAndDropsTheOtherKind) {
    EXPECT_TRUE(registry.RegisterBufferProc(0x6000, 0x6FFF, &b, false));
    // Both kinds of processor share one place per type, so without the replace flag a type held by
    // a buffer processor is refused to a header-form one as well.
    EXPECT_FALSE(registry.RegisterTypeProc(0x6000, 0x6FFF, &c, false));
    EXPECT_NE(zvtest::GetCapturedLog().find("type 6000 already registered"), std::string::npos);
    zvtest::CaptureLog();
    // The header form reaches a buffer processor with a copy whose priority
    // is bits 8..15 of the flags.
    EXPECT_EQ(Send(0x6002, "body", 0x00AB0102), 0u);
    EXPECT_EQ(b.bodies, (std::vector<std::string>{"body", "body"}));
    EXPECT_EQ(b.priorities, (std::vector<int>{0x01, 0}));  // the test's own frame is a CLLMsgBuffer

    EXPECT_TRUE(registry.RegisterTypeProc(0x6000, 0x6FFF, &c, true));
    for (uint32_t type = 0x6000; type <= 0x6004; ++type) EXPECT_EQ(Send(type), 0u);
    // Five types, each sent in two forms, make ten calls, while the buffer processor stays at the
    // two it had before it was replaced.
    EXPECT_EQ(c.types.size(), 10u);
    EXPECT_EQ(b.types.size(), 2u);

    registry.UnregisterTypeProc(&c);
    EXPECT_EQ(Send(0x6000), zverr::COMMON_INTERNAL_ERROR);
    // Takes just two of the five types. The last registration then asks for all five without the
    // replace flag, so it succeeds only if both removals freed their types.
    EXPECT_TRUE(registry.RegisterBufferProc(0x6000, 0x6001, &b, false));
    registry.UnregisterBufferProc(&b);
    EXPECT_TRUE(registry.RegisterTypeProc(0x6000, 0x6004, &a, false));  // all free again
}

// Gives a fixed answer and counts its calls, which shows how far the walk got.
struct StackProc : ILLMsgStackProc {
    explicit StackProc(ZvErrCode answer) : answer(answer) {}
    ZvErrCode ProcessLLMsg(const LLMsgHeader*, const void*, IMsgConnection*) override {
        ++calls;
        return answer;
    }
    ZvErrCode answer;
    int calls = 0;
};

TEST(LLMsgStack, TheFirstNonZeroAnswerEndsTheWalk) {
    CLLMsgStackProcList stack;
    const LLMsgHeader h = Header(0x4003);
    EXPECT_EQ(stack.Run(&h, nullptr, nullptr), 0u);  // empty
    StackProc pass(0), take(zverr::COMMON_MESSAGE_WAS_INTERCEPTED), after(0);
    zvtest::CaptureLog();
    stack.Add(&pass);
    // A null processor is skipped with a warning when it is added, so the walk below goes straight
    // from pass to take.
    stack.Add(nullptr);
    stack.Add(&take);
    stack.Add(&after);
    EXPECT_NE(zvtest::GetCapturedLog().find(";datadisp;warning;Zero LLMsg stack processor skipped"),
              std::string::npos);
    // The first processor answers 0 and the walk goes on; the second answer is not 0, so it
    // becomes the result and the third is not called.
    EXPECT_EQ(stack.Run(&h, nullptr, nullptr), zverr::COMMON_MESSAGE_WAS_INTERCEPTED);
    EXPECT_EQ(pass.calls, 1);
    EXPECT_EQ(take.calls, 1);
    EXPECT_EQ(after.calls, 0);
}

// Registrations while 8 threads dispatch: each lookup finds the old or the
// new processor, never none.
TEST(TypeRegistryThreads, RegistrationsDuringDispatchNeverLoseAType) {
    CLLMsgTypeRegistry registry;
    // One object is called from eight threads at once, so the counter is atomic. Relaxed order is
    // enough, since only the total matters.
    struct Counting : ILLMsgTypeProc {
        ZvErrCode ProcessLLMsg(const LLMsgHeader*, const void*, IMsgConnection*) override {
            calls.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        std::atomic<int> calls{0};
    } first, second;
    struct CountingBuffer : ILLMsgBufferProc {
        ZvErrCode ProcessLLMsg(IBytesWLen*, IMsgConnection*) override {
            calls.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        std::atomic<int> calls{0};
    } third;
    // Registered before the threads start, so even the first dispatch has a processor to find.
    ASSERT_TRUE(registry.RegisterTypeProc(0x4001, 0x400F, &first, false));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            const LLMsgHeader h = Header(0x4003);
            while (!stop)
                if (registry.Dispatch(&h, nullptr, nullptr) != 0) ++failures;
        });
    // Runs at least 300 rounds and goes on until the processors have had 10000 calls together.
    // Without the second condition, threads that start slowly might hardly overlap with the
    // registrations.
    for (int i = 0; i < 300 || first.calls + second.calls + third.calls < 10000; ++i) {
        registry.RegisterTypeProc(0x4001, 0x400F, i % 2 ? &first : &second, true);
        // Hands 0x4003, the type the threads send, to the other kind of processor; the next
        // round's line above takes it back. Both the change of processor and the change of kind
        // thus happen during lookups.
        registry.RegisterBufferProc(0x4003, 0x4003, &third, true);
        std::this_thread::yield();
    }
    stop = true;
    // Destroying a jthread joins it, so after this nobody dispatches and the failure count is
    // final. The flag has to be set first, or the join would wait for ever.
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
