// Frames: the shapes the client writes (byte for byte), the checks of what
// it reads, received frames, routing keys and reply fields; the plug-in
// device over the loopback transport; low-level handler dispatch.
#include "mq/wire/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loopback_transport.h"
#include "mq/engine/ll_handlers.h"
#include "mq/transport/plugin/plugin_device.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/log_capture.h"

namespace {

using namespace NS_ZvMQ;
using zvtest::Bytes;
using zvtest::CLoopbackTransport;
using zvtest::MakeFrame;

// CopyTo is not told how large the buffer is, so the buffer must be made from TotalLength. The
// status is checked first, because a refused descriptor has no frame to copy.
Bytes Written(const CFrameDesc& d) {
    EXPECT_EQ(d.Status(), 0u);
    Bytes out(d.TotalLength());
    EXPECT_EQ(d.CopyTo(out.data()), 0u);
    return out;
}

// Shifting gives little-endian bytes whatever the byte order of the machine: 500 becomes F4 01 00
// 00.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The expected header is put together by hand instead of with WriteLLMsgHeader, so a mistake in
// the writer cannot cancel itself out. It holds the signature bytes, version 1, the body size
// without these 20 bytes, the type and the flags.
Bytes Header(uint32_t size, uint32_t type, uint32_t flags) {
    return Cat({{0x3B, 0x2D, 0x29, 0x29}, Le32(1), Le32(size), Le32(type), Le32(flags)});
}

CZvMsgPtr TestMessage() {
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    ZvMsgSetType(m, 3);
    // Every byte of the reply id is different, so a swapped byte order or a cut to 32 bits shows
    // up in the routing key tests.
    ZvMsgSetReplyId(m, 0x1122334455667788ull);
    ZvMsgSetBodyStr(m, "payload");
    return m;
}

Bytes BlockOf(ZvMsg* m) {
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(m, &size);
    Bytes out(size);
    ZvMsgSaveMessageToBlock(m, out.data(), size);
    return out;
}

TEST(Frame, ShapesAreByteExact) {
    const CZvMsgPtr msg = TestMessage();
    const Bytes block = BlockOf(msg);
    const Bytes text(20, 'u');
    // The descriptors refer to msg and text, which are declared before the table and so outlive
    // it. The log-in case shows how sizes add up: a 4-byte field and 20 bytes of text make 24 in
    // the header and 44 on the wire.
    const struct {
        const char* name;
        CFrameDesc desc;
        Bytes expected;
    } cases[] = {
        {"low-level post", CFrameDesc::Plain(0x12010, 5, "abc", 3),
         Cat({Header(3, 0x12010, 5), {'a', 'b', 'c'}})},
        {"empty body", CFrameDesc::Plain(0x12011, 0, nullptr, 0), Header(0, 0x12011, 0)},
        {"log-in request", CFrameDesc::WithField(0x4001, 7, text.data(), text.size()),
         Cat({Header(24, 0x4001, 0), Le32(7), text})},
        {"log-out request", CFrameDesc::FieldOnly(0x4002, 9), Cat({Header(4, 0x4002, 0), Le32(9)})},
        {"post", CFrameDesc::PlainMessage(0x4004, kPostFlags, msg),
         Cat({Header(uint32_t(block.size()), 0x4004, 3), block})},
        {"send with time-out", CFrameDesc::WithFieldMessage(0x4015, 500, msg),
         Cat({Header(uint32_t(block.size() + 4), 0x4015, 0), Le32(500), block})},
    };
    for (const auto& c : cases) EXPECT_EQ(Written(c.desc), c.expected) << c.name;
    EXPECT_EQ(Written(cases[0].desc).size(), 23u);
    EXPECT_EQ(Written(cases[2].desc).size(), 44u);
}

TEST(Frame, WritersRefuseWhatNoReaderTakes) {
    // One byte is enough for sizes of many megabytes, because building a descriptor does not touch
    // the body. Calling CopyTo on these would read past the array.
    static const char body[1] = {};
    // Only the size is looked at: the body is not read.
    EXPECT_EQ(CFrameDesc::Plain(0x12000, 0, body, kLLMsgMaxSize).Status(), 0u);
    EXPECT_EQ(CFrameDesc::Plain(0x12000, 0, body, kLLMsgMaxSize + 1).Status(),
              zverr::MQ_LL_SIZE_TOOBIG);
    // The 4-byte field counts against the limit as well, so the largest body that may follow it is
    // kLLMsgMaxSize - 4, and one byte more is refused.
    EXPECT_EQ(CFrameDesc::WithField(0x4001, 1, body, kLLMsgMaxSize - 4).Status(), 0u);
    EXPECT_EQ(CFrameDesc::WithField(0x4001, 1, body, kLLMsgMaxSize - 3).Status(),
              zverr::MQ_LL_SIZE_TOOBIG);
    // This size would become 0 if it were cut to 32 bits, so the limit has to be tested on the
    // 64-bit value before it goes into the header.
    EXPECT_EQ(CFrameDesc::Plain(0x12000, 0, body, 0x100000000ull).Status(),
              zverr::MQ_LL_SIZE_TOOBIG);
    // A null body is accepted only together with size 0, as in the empty frame of the test above.
    EXPECT_EQ(CFrameDesc::Plain(0x12000, 0, nullptr, 1).Status(), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(CFrameDesc::PlainMessage(0x4004, 3, nullptr).Status(), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(Frame, ReceivedHeadersAndRecords) {
    // The table fixes the order and the extent of the checks. A wrong signature is reported even
    // if the size is bad too, type 0 counts as a bad signature, a size of exactly 0x1000000 still
    // passes, and the version is not checked.
    const struct {
        const char* name;
        LLMsgHeader header;
        ZvErrCode expected;
    } headers[] = {
        {"good", {kLLMsgSignature, 1, 0, 0x4004, 0}, 0},
        {"signature 3B 2D 29 28", {0x28292D3B, 1, 0, 0x4004, 0}, zverr::MQ_LL_BAD_SIGNATURE},
        {"type 0", {kLLMsgSignature, 1, 0, 0, 0}, zverr::MQ_LL_BAD_SIGNATURE},
        {"size at the limit", {kLLMsgSignature, 1, 0x1000000, 0x4004, 0}, 0},
        {"size above it", {kLLMsgSignature, 1, 0x1000001, 0x4004, 0}, zverr::MQ_LL_SIZE_TOOBIG},
        {"bad signature and size", {0, 1, 0xFFFFFFFF, 1, 0}, zverr::MQ_LL_BAD_SIGNATURE},
        {"version 7", {kLLMsgSignature, 7, 0, 0x4004, 0}, 0},
    };
    for (const auto& c : headers) {
        uint8_t bytes[20];
        WriteLLMsgHeader(c.header, bytes);
        EXPECT_EQ(CheckLLMsgHeader(ReadLLMsgHeader(bytes)), c.expected) << c.name;
    }
    // Reading a header does not judge it: a wrong signature comes back unchanged, and only
    // CheckLLMsgHeader turns it into an error.
    EXPECT_EQ(ReadLLMsgHeader(MakeFrame(0x4004, {}, 0, 0x28292D3B).data()).sign, 0x28292D3Bu);

    // A local-queue record is exactly one frame.
    Bytes thirty = zvtest::MakeFrameWithSize(0x12001, 8, Bytes(10, 0));
    EXPECT_EQ(CheckFrameRecord(thirty.data(), thirty.size()), zverr::MQ_INCORRECT_LLMSG);
    EXPECT_EQ(CheckFrameRecord(thirty.data(), 28), 0u);
    EXPECT_EQ(CheckFrameRecord(thirty.data(), 19), zverr::MQ_INCORRECT_LLMSG);
    EXPECT_EQ(CheckFrameRecord(nullptr, 0), zverr::MQ_INCORRECT_LLMSG);
    // The length of this record is right, so the error comes from its type 0 and not from the
    // length check.
    const Bytes bad = MakeFrame(0, {1, 2});
    EXPECT_EQ(CheckFrameRecord(bad.data(), bad.size()), zverr::MQ_LL_BAD_SIGNATURE);
}

TEST(Frame, WhichTypesCarryAMessage) {
    // The values sit close to the edges: 0x4008 carries a message but 0x4009 does not, 0x4010 does
    // but 0x4011 does not. Fill depends on this to choose between parsing the body and keeping the
    // raw frame.
    for (uint32_t t : {0x4000u, 0x4004u, 0x4005u, 0x4008u, 0x4010u, 0x5002u, 0x10001u})
        EXPECT_TRUE(LLMsgCarriesMessage(t)) << std::hex << t;
    for (uint32_t t : {0x3FFFu, 0x4009u, 0x4011u, 0x5000u, 0x5003u, 0x12001u, 0x1005u})
        EXPECT_FALSE(LLMsgCarriesMessage(t)) << std::hex << t;
}

TEST(Frame, ReceivedFrameFill) {
    const CZvMsgPtr msg = TestMessage();
    const Bytes with_msg = MakeFrame(0x4004, BlockOf(msg));
    LLMsg f;
    // Fill takes the header and the body as separate pointers, the body starting 20 bytes in.
    // After a success either msg or frame is set, never both in these cases, and the type tells
    // which one to expect.
    ASSERT_EQ(f.Fill(with_msg.data(), with_msg.data() + 20), 0u);
    EXPECT_EQ(f.system_type, 0x4004u);
    EXPECT_EQ(f.frame, nullptr);
    ASSERT_NE(f.msg, nullptr);
    uint64_t reply_id = 0;
    ZvMsgGetReplyId(f.msg, &reply_id);
    EXPECT_EQ(reply_id, 0x1122334455667788ull);

    // Refilling frees what the record held; a raw frame is copied whole.
    const Bytes raw = MakeFrame(0x12010, {1, 2, 3}, 5);
    ASSERT_EQ(f.Fill(raw.data(), raw.data() + 20), 0u);
    EXPECT_EQ(f.msg, nullptr);
    ASSERT_NE(f.frame, nullptr);
    EXPECT_EQ(0, std::memcmp(f.frame, raw.data(), raw.size()));
    EXPECT_EQ(f.BodySize(), 3u);
    EXPECT_EQ(f.Header().flags, 5u);

    // A body that is no message block: the parser's code, the type kept.
    const Bytes junk = MakeFrame(0x4005, {1, 2, 3});
    // The type is kept after a failure so the caller can still report what arrived, while both
    // pointers are empty and the record can be filled again, as the next step does.
    EXPECT_NE(f.Fill(junk.data(), junk.data() + 20), 0u);
    EXPECT_EQ(f.system_type, 0x4005u);
    EXPECT_EQ(f.msg, nullptr);
    EXPECT_EQ(f.frame, nullptr);

    // Moves hand the contents over.
    ASSERT_EQ(f.Fill(raw.data(), raw.data() + 20), 0u);
    LLMsg g(std::move(f));
    EXPECT_EQ(f.frame, nullptr);
    EXPECT_EQ(g.BodySize(), 3u);
    // The record f was emptied by the first move and takes contents again here, so a moved-from
    // record can be reused.
    f = std::move(g);
    EXPECT_EQ(f.system_type, 0x12010u);
}

// The result of Fill is ignored, so it suits only frames known to be well formed. A body that
// cannot be parsed would give a record with neither message nor frame.
LLMsg Received(const Bytes& frame) {
    LLMsg f;
    f.Fill(frame.data(), frame.data() + 20);
    return f;
}

TEST(Frame, RoutingKeysAndReplyFields) {
    const CZvMsgPtr msg = TestMessage();
    const Bytes id8 = {1, 2, 3, 4, 5, 6, 7, 8};
    // The key is what links a received frame to a waiting request, and 0 means there is none.
    // Failed sends hold 8 little-endian bytes, so 1 to 8 read as 0x0807060504030201, while results
    // and acknowledgements hold 4. A body too short for its key gives 0 instead of a partial id.
    const struct {
        const char* name;
        Bytes frame;
        uint64_t key;
    } keys[] = {
        {"reply: its Zv_ReplyId", MakeFrame(0x4005, BlockOf(msg)), 0x1122334455667788ull},
        {"failed send: the 64-bit send id", MakeFrame(0x4009, Cat({id8, Le32(0x6004)})),
         0x0807060504030201ull},
        {"failed send, short body", MakeFrame(0x4009, {1, 2, 3, 4, 5, 6, 7}), 0},
        {"result: the request id", MakeFrame(0x5000, Cat({Le32(42), Le32(0)})), 42},
        {"ack", MakeFrame(0x5001, Le32(43)), 43},
        {"log-in result", MakeFrame(0x5003, Le32(44)), 44},
        {"0x5004", MakeFrame(0x5004, Le32(45)), 45},
        {"short result", MakeFrame(0x5000, {1, 2, 3}), 0},
        {"no key", MakeFrame(0x4004, BlockOf(msg)), 0},
    };
    for (const auto& c : keys) EXPECT_EQ(FrameRoutingKey(Received(c.frame)), c.key) << c.name;

    // A log-in answer of id and code only: the code is there, the log-in id
    // is not.
    uint32_t code = 99, login_id = 99;
    const LLMsg short_login = Received(MakeFrame(0x5003, Cat({Le32(1), Le32(0)})));
    EXPECT_EQ(ReplyResultCode(short_login, &code), 0u);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReplyField(short_login, 8, &login_id), zverr::MQ_INCORRECT_LLMSG);
    // Offsets count from the start of the body: the request id at 0, the code at 4, the log-in id
    // at 8. The shorter answer above has 8 bytes, so a field at offset 8 lies just behind its end.
    const LLMsg login = Received(MakeFrame(0x5003, Cat({Le32(1), Le32(0x7001), Le32(77)})));
    EXPECT_EQ(ReplyResultCode(login, &code), 0u);
    EXPECT_EQ(code, 0x7001u);
    EXPECT_EQ(ReplyField(login, 8, &login_id), 0u);
    EXPECT_EQ(login_id, 77u);
    EXPECT_EQ(ReplyResultCode(Received(MakeFrame(0x5000, Le32(1))), &code),
              zverr::MQ_INCORRECT_LLMSG);
}

// The device receives the transport as a counted pointer, while the raw pointer is kept so that
// tests can inject frames and look at what was written. Use it only while the device exists.
class PluginDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        transport = new CLoopbackTransport(reinterpret_cast<ZvMQConnHandle>(uintptr_t{0x51}));
        device =
            std::make_unique<CTransportPluginDevice>(0x51, CZvRcPtr<IZvMQTransport>(transport));
    }
    CLoopbackTransport* transport = nullptr;
    std::unique_ptr<CTransportPluginDevice> device;
};

TEST_F(PluginDeviceTest, WritesWholeFramesAndReadsThemBack) {
    ASSERT_EQ(device->Write(CFrameDesc::Plain(0x12010, 5, "abc", 3), 1000), 0u);
    // Header and body must reach the transport as one write, since a plug-in transport deals in
    // whole frames.
    ASSERT_EQ(transport->Written().size(), 1u);
    EXPECT_EQ(transport->Written()[0], Cat({Header(3, 0x12010, 5), {'a', 'b', 'c'}}));

    LLMsg f;
    ASSERT_EQ(device->Recv(f, 1000), 0u);
    EXPECT_EQ(f.system_type, 0x12010u);
    EXPECT_EQ(f.BodySize(), 3u);
    // The single frame written was used up by the first Recv, so the loopback is empty and the
    // short wait runs out.
    EXPECT_EQ(device->Recv(f, 10), zverr::MQ_TIMEOUT);

    // A bad frame from the peer is refused by the transport's read.
    transport->Inject(MakeFrame(0x4004, {}, 0, 0x28292D3B));
    EXPECT_EQ(device->Recv(f, 1000), zverr::MQ_LL_BAD_SIGNATURE);

    // A frame the writer refuses never reaches the transport.
    EXPECT_EQ(device->Write(CFrameDesc::Plain(0x12010, 0, nullptr, 1), 1000),
              zverr::COMMON_WRONG_ARGUMENTS);
    // The count is still 1: the injected frame went in on the receiving side, and the refused one
    // was stopped by its descriptor's status.
    EXPECT_EQ(transport->Written().size(), 1u);
}

TEST_F(PluginDeviceTest, SmallFramesAreBuiltOnTheStack) {
    // The limit applies to the whole frame, header included. A body of 492 bytes makes 512 and is
    // still built on the stack; 493 makes 513 and is not.
    const Bytes body(513 - 20, 'b');
    ASSERT_EQ(device->Write(CFrameDesc::Plain(0x12000, 0, body.data(), 512 - 20), 1000), 0u);
    ASSERT_EQ(device->Write(CFrameDesc::Plain(0x12000, 0, body.data(), 513 - 20), 1000), 0u);
    const auto written = transport->Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].size(), 512u);
    EXPECT_EQ(written[1].size(), 513u);
    EXPECT_EQ(transport->WrittenFromStack(), (std::vector<bool>{true, false}));
}

TEST_F(PluginDeviceTest, HealthAndIoctl) {
    EXPECT_TRUE(device->IsHealthy());
    transport->SetHealthy(false);
    EXPECT_FALSE(device->IsHealthy());

    ZvMQIoctlRequest join{ZV_MQ_IOCTL_JOIN_MULTICAST_GROUP, "mcast://239.1.1.1:1", 1, 1};
    zvtest::CaptureLog();
    // The request is refused by the device with a log line that names the operation and the
    // connection, the handle 0x51 padded to 16 digits.
    EXPECT_EQ(device->Ioctl(join), zverr::COMMON_NOT_SUPPORTED);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Ioctl 1('JOIN_MULTICAST_GROUP') is not supported on MqPlugin connection; "
                       "mq-conn 0x0000000000000051"),
              std::string::npos)
        << log;
}

struct Seen {
    int calls = 0;
    ZvMQConnHandle handle = nullptr;
    Bytes body;
    void* user = nullptr;
};

// The body is copied because the frame in these tests is a temporary that is gone once Dispatch
// has returned; a stored pointer would dangle. The count lets the test see a handler that was
// called twice or not at all.
ZvErrCode Record(ZvMQConnHandle handle, const void* body, uint32_t size, void* user) {
    Seen* seen = static_cast<Seen*>(user);
    ++seen->calls;
    seen->handle = handle;
    seen->body.assign(static_cast<const uint8_t*>(body), static_cast<const uint8_t*>(body) + size);
    seen->user = user;
    return 5;  // ignored
}

TEST(LowLevelHandlers, DispatchByType) {
    CLLHandlerMap map;
    Seen seen;
    map.Set(0x12010, MakeHandlerRecord(&Record, &seen));
    // A null callback still makes a record, so this type counts as handled and is dropped without
    // a log line. A type with no record at all, such as 0x12006 below, is dropped with one.
    map.Set(0x12005, MakeHandlerRecord(nullptr, nullptr));
    const auto handle = reinterpret_cast<ZvMQConnHandle>(uintptr_t{3});

    zvtest::CaptureLog();
    map.Dispatch(handle, Received(MakeFrame(0x12010, {9, 8, 7})));
    map.Dispatch(handle, Received(MakeFrame(0x12005, {1})));  // swallowed silently
    EXPECT_EQ(zvtest::GetCapturedLog(), "");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.handle, handle);
    EXPECT_EQ(seen.body, (Bytes{9, 8, 7}));
    EXPECT_EQ(seen.user, &seen);

    zvtest::CaptureLog();
    map.Dispatch(handle, Received(MakeFrame(0x12006, {1})));
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("LLMsg skipped; reason 'no registered llmsg handler'; system_type "
                       "0x12006; id 0x0"),
              std::string::npos)
        << log;

    // A later registration replaces the record; records come in type order.
    map.Set(0x12010, MakeHandlerRecord(nullptr, &seen));
    const auto records = map.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, 0x12005u);
    EXPECT_EQ(records[1].second.callback, &ZvMQDefaultLLMsgHandler);
    EXPECT_EQ(records[1].second.user, &seen);
}

}  // namespace
