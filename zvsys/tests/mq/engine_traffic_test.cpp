// Requests, replies and what GetMsg receives, over TCP against the test
// peer: SendMsg and its failed replies, AsyncSendMsg and its callbacks,
// posts, pings and statistics requests answered inside the waits, the
// READERS limit, and many threads on one connection.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "zvsys/mqstat.h"

namespace zvtest {
namespace {

using zvpeer::CMqTestPeer;
using zvpeer::MakeFrame;
using zvpeer::MessageFrame;
using zvpeer::PeerOptions;

// A failed request still makes SendMsg return 0. The failure arrives as a reply message whose code
// FailedCode reads, so a caller who checks only the return value would take a time-out for an
// answer.
TEST_F(MqEngine, SendMsgRepliesAndFailedReplies) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    CZvMsgPtr request = NewMsg();
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(h, request, reply.Put(), 2000), 0u);
    // SendMsg stamps the caller's own message: the send id and the sender address are read back
    // from request, not from a copy. The top bit of the id is set, and the reply is matched to the
    // request by carrying the same id in Zv_ReplyId.
    const uint64_t send_id = U64(request, "Zv_SendId");
    EXPECT_EQ(send_id >> 63, 1u);
    EXPECT_EQ(Text(request, "Zv_From"), "node1.app");
    EXPECT_EQ(U64(reply, "Zv_ReplyId"), send_id);
    EXPECT_EQ(BodyText(reply), "hello");
    EXPECT_EQ(Text(reply, "Zv_To"), "node1.app");

    // The frame: type 0x4015, flags 0, the time-out, then the block.
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(0x4015, 0, 1000, &frame));
    uint64_t block = 0;
    ZvMsgGetMessageBlockSize(request, &block);
    // The size in the header leaves out the 20 header bytes but counts the 4-byte time-out in
    // front of the message block, hence block + 4. The time-out itself is therefore found at
    // offset 20 of the frame.
    EXPECT_EQ(HeaderOf(frame).size, block + 4);
    EXPECT_EQ(HeaderOf(frame).flags, 0u);
    EXPECT_EQ(NS_ZvMQ::LoadLe32(frame.data() + 20), 2000u);

    // The third argument of NewMsg tells the peer how to treat the request. "silent" gets no
    // reply, so its time-out is kept at 100 ms. "fail:1234" must bring back exactly the code 1234,
    // while "failshort" must end in a format error and not in a time-out.
    const struct {
        const char* action;
        uint32_t timeout;
        int64_t code;
    } failures[] = {
        {"silent", 100, zverr::MQ_TIMEOUT},
        {"fail:1234", 2000, 1234},
        {"failshort", 2000, zverr::MQ_INCORRECT_LLMSG},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.action);
        CZvMsgPtr q = NewMsg("node1.peer", "x", f.action);
        ASSERT_EQ(ZvMQSendMsg(h, q, reply.Put(), f.timeout), 0u);
        EXPECT_EQ(FailedCode(reply), f.code);
        // A failed reply carries the send id of its request too, so callers can match it just as
        // they match a real one.
        EXPECT_EQ(U64(reply, "Zv_ReplyId"), U64(q, "Zv_SendId"));
    }
    // Successive send ids differ in their counter only.
    CZvMsgPtr next = NewMsg();
    // Three requests went out between the first one and this one, so the counter has moved by 4.
    // It sits above the low 32 bits, which is why the step is 4 << 32.
    ASSERT_EQ(ZvMQSendMsg(h, next, reply.Put(), 2000), 0u);
    EXPECT_EQ(U64(next, "Zv_SendId"), send_id + (uint64_t{4} << 32));
    // The null message is refused with an error return; no failed reply stands in for it.
    EXPECT_EQ(ZvMQSendMsg(h, nullptr, reply.Put(), 10), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(MqEngine, LateRepliesAreDropped) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    CZvMsgPtr q = NewMsg("node1.peer", "x", "silent");
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(h, q, reply.Put(), 50), 0u);
    EXPECT_EQ(FailedCode(reply), zverr::MQ_TIMEOUT);
    // The reply that comes now has no request: GetMsg drops it.
    CZvMsgPtr late = NewMsg("node1.app", "late");
    // The late reply names the send id of the request that has already timed out, so it looks just
    // like the real answer arriving after the deadline.
    ZvMsgSetReplyId(late, U64(q, "Zv_SendId"));
    ASSERT_TRUE(peer.Send(MessageFrame(0x4005, late)));
    TakeLog();
    CZvMsgPtr got;
    // GetMsg returns 0 with a null message when it used up a frame but has nothing to hand over.
    // Callers must test the pointer as well as the return code.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(got.Get(), nullptr);
    EXPECT_TRUE(Contains(TakeLog(), "reason 'Too late reply skipped'; system_type 0x4005"));
    // A low-level answer nobody waits for.
    ASSERT_TRUE(peer.Send(MakeFrame(0x5000, zvpeer::Le32(999))));
    ASSERT_TRUE(peer.Send(MakeFrame(0x4004, {})));  // ends the wait below
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_TRUE(Contains(TakeLog(), "reason 'Too late msg skipped'; system_type 0x5000; id 0x3e7"));
}

// Records one number per callback: the send id for a real reply, or the code for a failed one.
// FailedCode gives -1 when the reply is no failure. Send ids have their top bit set and turn
// negative as int64_t, so they cannot be mistaken for the positive codes. The vector has no lock,
// so it must be read on the thread on which the callbacks run.
ZvErrCode Count(ZvMsg* reply, void* user) {
    auto* seen = static_cast<std::vector<int64_t>*>(user);
    seen->push_back(FailedCode(reply) == -1 ? static_cast<int64_t>(U64(reply, "Zv_ReplyId"))
                                            : FailedCode(reply));
    return 0;
}

TEST_F(MqEngine, AsyncSendMsgAndItsCallbacks) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    std::vector<int64_t> seen;
    CZvMsgPtr q = NewMsg();
    ASSERT_EQ(ZvMQAsyncSendMsg(h, q, 2000, &Count, &seen), 0u);
    CZvMsgPtr got;
    // The reply arrives during this call and goes to the callback, so GetMsg reports success with
    // no message. A reply is delivered one way or the other, not both.
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(got.Get(), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(static_cast<uint64_t>(seen[0]), U64(q, "Zv_SendId"));

    // Without callbacks the earliest deadline comes first, as failed replies.
    CZvMsgPtr slow = NewMsg("node1.peer", "x", "silent");
    CZvMsgPtr fast = NewMsg("node1.peer", "x", "silent");
    // The request with the long deadline is queued first on purpose. If expiry followed the order
    // of sending, slow would come out before fast and the id check below would fail.
    ASSERT_EQ(ZvMQAsyncSendMsg(h, slow, 400, nullptr, nullptr), 0u);
    ASSERT_EQ(ZvMQAsyncSendMsg(h, fast, 100, nullptr, nullptr), 0u);
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(FailedCode(got), zverr::MQ_TIMEOUT);
    EXPECT_EQ(U64(got, "Zv_ReplyId"), U64(fast, "Zv_SendId"));
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(U64(got, "Zv_ReplyId"), U64(slow, "Zv_SendId"));

    // The router's failure report; a late reply after the deadline.
    seen.clear();
    CZvMsgPtr failing = NewMsg("node1.peer", "x", "fail:77");
    // The two requests run one after the other, each with its own GetMsg, so the order in seen is
    // fixed: 77 from the peer's report, then the time-out that the engine makes itself after 50
    // ms.
    ASSERT_EQ(ZvMQAsyncSendMsg(h, failing, 2000, &Count, &seen), 0u);
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    CZvMsgPtr expiring = NewMsg("node1.peer", "x", "silent");
    ASSERT_EQ(ZvMQAsyncSendMsg(h, expiring, 50, &Count, &seen), 0u);
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(seen, (std::vector<int64_t>{77, zverr::MQ_TIMEOUT}));
    CZvMsgPtr late = NewMsg("node1.app", "late");
    ZvMsgSetReplyId(late, U64(expiring, "Zv_SendId"));
    ASSERT_TRUE(peer.Send(MessageFrame(0x4005, late)));
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    // The callback for this request has already run with the time-out. The size staying at 2 shows
    // that it runs once per request, even when an answer turns up afterwards.
    EXPECT_EQ(seen.size(), 2u);

    // Disconnect completes what is pending; the engine takes no more.
    CZvMsgPtr pending = NewMsg("node1.peer", "x", "silent");
    // The deadline of 5 s is far away, so the callback seen after the disconnect can only have
    // come from the disconnect itself.
    ASSERT_EQ(ZvMQAsyncSendMsg(h, pending, 5000, &Count, &seen), 0u);
    IMQConnection* engine = nullptr;
    // The interface has to be fetched while the handle is still connected. The reference it brings
    // keeps the engine object usable after ZvMQDisconnect, which lets the test call it directly,
    // and it must be given back with Release at the end.
    ASSERT_EQ(ZvMQGetIMQConnectionInterface(h, &engine), 0u);
    ASSERT_EQ(ZvMQDisconnect(h), 0u);
    EXPECT_EQ(seen.back(), zverr::MQ_NOT_CONNECTED_YET);
    EXPECT_EQ(engine->AsyncSendMsg(pending, 100, nullptr, nullptr), zverr::MQ_NOT_CONNECTED_YET);
    engine->Release();
}

TEST_F(MqEngine, WhatGetMsgReceives) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    CZvMsgPtr got;
    EXPECT_EQ(ZvMQGetMsg(h, nullptr, 0), zverr::COMMON_WRONG_ARGUMENTS);
    // With nothing received the result is MQ_TIMEOUT, which sets an idle wait apart from a return
    // of 0 with a null message.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 20), zverr::MQ_TIMEOUT);

    CZvMsgPtr post = NewMsg("node1.app", "posted");
    ASSERT_TRUE(peer.Send(MessageFrame(0x4004, post, 3)));
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(BodyText(got), "posted");

    // A low-level frame goes to its handler; without one it is dropped.
    static Bytes handled;
    // The handler must convert to a plain function pointer, so the lambda can capture nothing.
    // That is why handled is static instead of a local variable.
    ZvLLMsgHandler handler = [](ZvMQConnHandle, const void* body, uint32_t size, void*) {
        const auto* b = static_cast<const uint8_t*>(body);
        handled.assign(b, b + size);
        return ZvErrCode{0};
    };
    ASSERT_EQ(ZvMQRegisterLLMsgHandler(h, 0x12005, handler, nullptr), 0u);
    ASSERT_TRUE(peer.Send(MakeFrame(0x12005, {1, 2, 3})));
    // The handler runs inside GetMsg, on the calling thread, so handled can be checked straight
    // after the call without any waiting.
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(got.Get(), nullptr);
    EXPECT_EQ(handled, (Bytes{1, 2, 3}));
    TakeLog();
    // Each of these frames ends one GetMsg with 0 and no message, and each leaves its own log
    // line. The lines are collected over the whole loop and checked together afterwards.
    for (uint32_t type : {0x12006u, 0x7777u, 0x1002u}) {
        ASSERT_TRUE(peer.Send(MakeFrame(type, {})));
        ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
        EXPECT_EQ(got.Get(), nullptr);
    }
    const std::string log = TakeLog();
    EXPECT_TRUE(Contains(log, "reason 'no registered llmsg handler'; system_type 0x12006")) << log;
    EXPECT_TRUE(
        Contains(log, "reason 'llmsg with unknown system_type received'; system_type 0x7777"));
    EXPECT_TRUE(Contains(log, "another application with this name('app') is connected"));

    // Time synchronisation: dropped unless TIMESYNC is set.
    CZvMsgPtr sync = NewMsg(nullptr, "sync");
    ASSERT_TRUE(peer.Send(MessageFrame(0x10001, sync)));
    // Unlike the frames above, a dropped time synchronisation message does not end the wait:
    // GetMsg goes on until its 100 ms are over. The same frame is returned as a message on the
    // connection opened with TIMESYNC=1.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 100), zverr::MQ_TIMEOUT);
    const ZvMQConnHandle t = Connected(peer, "TIMESYNC=1");
    ASSERT_TRUE(peer.Send(MessageFrame(0x10001, sync)));
    ASSERT_EQ(ZvMQGetMsg(t, got.Put(), zvtest::kWaitScaled), 0u);
    EXPECT_EQ(BodyText(got), "sync");
}

// Type 2 makes a ping the engine accepts; another type gives one it must refuse. The send id, the
// two addresses and the body are fixed values because the answer is checked against them: the
// addresses swapped, the id as reply id, the body unchanged.
CZvMsgPtr Ping(uint32_t type = 2) {
    CZvMsgPtr ping;
    ZvMsgCreateMessage(ping.Put());
    ZvMsgSetCategory(ping, "Zv_System");
    ZvMsgSetType(ping, type);
    ZvMsgSetSendId(ping, 0xABC);
    ZvMsgSetAddrFrom(ping, "router.pinger");
    ZvMsgSetAddrTo(ping, "node1.app");
    ZvMsgSetBodyStr(ping, "are you there");
    return ping;
}

TEST_F(MqEngine, PingsAreAnsweredInsideTheWaits) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    ASSERT_TRUE(peer.Send(MessageFrame(0x4008, Ping())));
    CZvMsgPtr got;
    // The ping is answered during this call but is not reported to the caller, who sees an
    // ordinary time-out. The call is still needed, since it is the read in which the answer gets
    // written.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 100), zverr::MQ_TIMEOUT);
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(0x4014, 0, 1000, &frame));
    EXPECT_EQ(HeaderOf(frame).flags, 0u);
    CZvMsgPtr answer = MessageOf(frame);
    EXPECT_EQ(Text(answer, "Zv_Category"), "Zv_System");
    EXPECT_EQ(Text(answer, "Zv_From"), "node1.app");
    EXPECT_EQ(Text(answer, "Zv_To"), "router.pinger");
    EXPECT_EQ(U64(answer, "Zv_ReplyId"), 0xABCu);
    EXPECT_EQ(BodyText(answer), "are you there");
    const void* when = nullptr;
    uint64_t size = 0;
    // The answer gains a binary field that was not in the ping; only its presence and its length
    // of 10 bytes are checked, as its contents change from run to run.
    EXPECT_EQ(ZvMsgGetBinaryField(answer, "ZvMQPing_RecvTime", &when, &size), 0u);
    EXPECT_EQ(size, 10u);

    // Inside SendMsg, by the thread that leads: GetMsg sees nothing of it.
    const size_t before = peer.ReceivedCount();
    CZvMsgPtr q = NewMsg("node1.peer", "x", "ping");
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQSendMsg(h, q, reply.Put(), 2000), 0u);
    EXPECT_EQ(BodyText(reply), "x");
    EXPECT_TRUE(peer.WaitFrame(0x4014, before, 1000, nullptr));
    // A time-out of 0 only polls. A ping left over from SendMsg, or one queued for GetMsg, would
    // show up here as something other than MQ_TIMEOUT.
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 0), zverr::MQ_TIMEOUT);

    // A ping that is not one is logged, not answered.
    TakeLog();
    ASSERT_TRUE(peer.Send(MessageFrame(0x4008, Ping(3))));
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 100), zverr::MQ_TIMEOUT);
    EXPECT_TRUE(Contains(TakeLog(), "Incorrect PING message received [MQ:INCORRECT_LLMSG]"));
}

// A router that floods pings and reads nothing: the answers fill the
// socket, and GetMsg still returns within its own time-out, the answers it
// could not send dropped with a line instead of waiting the local time-out.
TEST_F(MqEngine, AnswersInsideAReadKeepToTheCallsTimeOut) {
    PeerOptions options;
    options.stall = true;
    CMqTestPeer peer(options);
    // The local time-out is set far above the time-out of the GetMsg calls, so the time measured
    // tells which of the two limits the write of an answer obeyed.
    const ZvMQConnHandle h = Connected(peer, "LOCALTIMEOUT=60000");
    std::atomic<bool> stop{false};
    const Bytes ping = MessageFrame(0x4008, Ping());
    std::thread flood([&] {
        // The loop ends when stop is set or when Send fails, so the thread also finishes by itself
        // once the connection is gone.
        while (!stop && peer.Send(ping)) {
        }
    });
    CZvMsgPtr got;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 1500), zverr::MQ_TIMEOUT);
    const auto took = std::chrono::steady_clock::now() - start;
    // The order matters. The thread looks at stop only between two sends, so the client is dropped
    // before the join; a Send still held up by a full connection would otherwise keep join
    // waiting.
    stop = true;
    peer.DropClient();
    flood.join();
    // Three calls of 1.5 s; one answer waiting out the local time-out alone
    // would take 60 s.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(Contains(TakeLog(), "ping reply dropped"));
}

CZvMsgPtr StatRequest(const char* from) {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetCategory(m, "Zv_MQ_STAT");
    ZvMsgSetSendId(m, 0x77);
    ZvMsgSetAddrFrom(m, from);
    ZvMsgSetAddrTo(m, "node1.app");
    // The length of 12 is the 11 characters of the command plus the terminating zero. A different
    // command needs its own length, such as 24 for the 23 characters used in the next test.
    ZvMsgSetBody(m, "GET MODULES", 12);
    return m;
}

// An ACTION statistic that counts its runs.
struct CountingAction : IStatFunctor {
    std::atomic<int> calls{0};
    // Returning null means there is no text to hand over, so FreeText has nothing to do.
    char* Call(bool) override {
        ++calls;
        return nullptr;
    }
    void FreeText(char*) override {}
    // The object lives on the test's stack, so counting references must not delete it. The
    // constant 1 keeps it alive whatever the callers do, and the test has to unregister the module
    // before the object goes out of scope.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
};

TEST_F(MqEngine, StatisticsActionsRunOnlyForAdministratorsInsideTheReads) {
    PeerOptions options;
    options.admins = "boss";
    CMqTestPeer peer(options);
    const ZvMQConnHandle h = Connected(peer);
    // Only the address of owner is used, as the mark of who registered the module.
    static int owner = 0;
    ZvMQStatModule* module = nullptr;
    ASSERT_EQ(ZvMQStatRegisterModule(&owner, "ActModule", &module), 0u);
    CountingAction act;
    ASSERT_EQ(ZvMQStatAnnounceFunctor(module, "act", &act, 0, 1, nullptr), 0u);

    // The router's own node may ask for statistics but is no administrator:
    // the action does not run and nothing is answered, as through the export.
    ASSERT_EQ(ZvMQIsAdmin("node1", h), 0);
    TakeLog();
    const size_t before = peer.ReceivedCount();
    CZvMsgPtr request = StatRequest("node1.app");
    // The new body replaces the one set by StatRequest and names the module and the statistic
    // registered above, so the counter shows whether this request got as far as the action.
    ZvMsgSetBody(request, "GET STATS ActModule act", 24);
    ASSERT_TRUE(peer.Send(MessageFrame(0x4008, request)));
    CZvMsgPtr got;
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 100), zverr::MQ_TIMEOUT);
    EXPECT_FALSE(peer.WaitFrame(0x4014, before, 200, nullptr));
    EXPECT_EQ(act.calls.load(), 0);
    // The same request is passed through the exported function to show that both ways apply the
    // same rule. Here the caller gets the denial as a return code.
    EXPECT_EQ(ZvMQStatProcessMsg(h, request), zverr::MQ_ACCESS_DENY);
    EXPECT_EQ(act.calls.load(), 0);
    TakeLog();

    // An administrator runs it.
    ZvMsgSetAddrFrom(request, "boss.console");
    ASSERT_TRUE(peer.Send(MessageFrame(0x4008, request)));
    EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 100), zverr::MQ_TIMEOUT);
    // The count from before the refused request can be used again: that request was not answered,
    // so the first 0x4014 frame after it belongs to this one.
    EXPECT_TRUE(peer.WaitFrame(0x4014, before, 1000, nullptr));
    EXPECT_EQ(act.calls.load(), 1);
    EXPECT_EQ(ZvMQStatUnregisterModule(module), 0u);
}

TEST_F(MqEngine, StatisticsRequestsFromAdministratorsOnly) {
    PeerOptions options;
    options.admins = "boss";
    CMqTestPeer peer(options);
    const ZvMQConnHandle h = Connected(peer);
    CZvMsgPtr got;
    // Two senders are accepted for different reasons: boss is in the administrators list, and
    // node1 is the router's own node, which may ask for plain statistics without being listed.
    for (const char* from : {"boss.console", "node1.monitor"}) {
        // The count is taken anew in each round, otherwise the second sender could be checked
        // against the answer to the first.
        const size_t before = peer.ReceivedCount();
        ASSERT_TRUE(peer.Send(MessageFrame(0x4008, StatRequest(from))));
        EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 50), zverr::MQ_TIMEOUT);
        Bytes frame;
        ASSERT_TRUE(peer.WaitFrame(0x4014, before, 1000, &frame)) << from;
        CZvMsgPtr reply = MessageOf(frame);
        EXPECT_EQ(Text(reply, "Zv_Category"), "Zv_MQ_STAT");
        EXPECT_EQ(Text(reply, "Zv_To"), from);
        EXPECT_EQ(U64(reply, "Zv_ReplyId"), 0x77u);
        EXPECT_TRUE(Contains(BodyText(reply), "<ModuleName>"));
    }
    TakeLog();
    // The bare name "boss" is refused although that node is an administrator: the sender must be a
    // full address with an application part, as in "boss.console".
    for (const char* from : {"intruder.app", "boss"}) {
        ASSERT_TRUE(peer.Send(MessageFrame(0x4008, StatRequest(from))));
        EXPECT_EQ(ZvMQGetMsg(h, got.Put(), 50), zverr::MQ_TIMEOUT);
    }
    const std::string log = TakeLog();
    EXPECT_TRUE(
        Contains(log, "Couldn't process stat request from 'intruder.app' [MQ:ACCESS_DENY]"));
    EXPECT_TRUE(Contains(log, "Couldn't process stat request from 'boss' [MQ:ACCESS_DENY]"));

    // A program that reads the request itself answers through the export.
    const size_t before = peer.ReceivedCount();
    CZvMsgPtr request = StatRequest("boss.console");
    // The return value has three meanings: 1 for a request that was answered, 0 for a message that
    // is no statistics request or for a null handle, and an error code for a sender who is
    // refused.
    EXPECT_EQ(ZvMQStatProcessMsg(h, request), 1u);
    Bytes frame;
    // Through the export the answer leaves as a 0x4005 frame, not as the 0x4014 used inside the
    // reads. A 4-byte field precedes the message block here, hence the 4 passed to MessageOf.
    ASSERT_TRUE(peer.WaitFrame(0x4005, before, 1000, &frame));
    EXPECT_EQ(Text(MessageOf(frame, 4), "Zv_To"), "boss.console");
    EXPECT_EQ(ZvMQStatProcessMsg(h, NewMsg()), 0u);
    EXPECT_EQ(ZvMQStatProcessMsg(nullptr, request), 0u);
    EXPECT_EQ(ZvMQStatProcessMsg(h, StatRequest("intruder.app")), zverr::MQ_ACCESS_DENY);
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(request, &size);
    Bytes block(size);
    ZvMsgSaveMessageToBlock(request, block.data(), size);
    EXPECT_EQ(ZvMQStatProcessMsgFromBlock(h, block.data(), static_cast<uint32_t>(size)), 1u);
    // Ten bytes are only the start of the block, so nothing can be parsed, and the result is 0 as
    // for a message that is not a request.
    EXPECT_EQ(ZvMQStatProcessMsgFromBlock(h, block.data(), 10), 0u);
}

TEST_F(MqEngine, PostsAndReplies) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    EXPECT_EQ(ZvMQPostMsg(h, NewMsg(nullptr)), zverr::MQ_INVALID_DESTINATION);
    EXPECT_EQ(ZvMQPostMsg(h, NewMsg("")), zverr::MQ_INVALID_DESTINATION);
    CZvMsgPtr post = NewMsg();
    ASSERT_EQ(ZvMQPostMsg(h, post), 0u);
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(0x4004, 0, 1000, &frame));
    EXPECT_EQ(HeaderOf(frame).flags, 3u);
    EXPECT_EQ(Text(MessageOf(frame), "Zv_From"), "node1.app");
    // The last argument asks for a confirmed post, which uses frame type 0x4003 with flags 0,
    // where the plain post above uses 0x4004 with flags 3.
    EXPECT_EQ(ZvMQPostMsg(h, NewMsg("node1.peer", "x", nullptr, 3)), 0u);  // confirmed
    ASSERT_TRUE(peer.WaitFrame(0x4003, 0, 1000, &frame));
    EXPECT_EQ(HeaderOf(frame).flags, 0u);

    CZvMsgPtr received = NewMsg("node1.app");
    ZvMsgSetAddrFrom(received, "node2.client");
    ZvMsgSetSendId(received, 0x1234);
    CZvMsgPtr answer = NewMsg(nullptr, "answer");
    // The answer is created without a destination. PostReplyMsg takes it from the sender of the
    // received message, and takes the reply id from its send id, so both must be present; the two
    // refusals below remove one each.
    ASSERT_EQ(ZvMQPostReplyMsg(h, received, answer), 0u);
    ASSERT_TRUE(peer.WaitFrame(0x4005, 0, 1000, &frame));
    CZvMsgPtr sent = MessageOf(frame, 4);
    EXPECT_EQ(U64(sent, "Zv_ReplyId"), 0x1234u);
    EXPECT_EQ(Text(sent, "Zv_To"), "node2.client");
    ZvMsgSetSendId(received, 0);
    EXPECT_EQ(ZvMQPostReplyMsg(h, received, answer), zverr::MQ_ORIGMSG_NOT_SEND);
    CZvMsgPtr anonymous = NewMsg();
    ZvMsgSetSendId(anonymous, 5);
    EXPECT_EQ(ZvMQPostReplyMsg(h, anonymous, answer), zverr::MQ_ORIGMSG_BAD_ADDR_FROM);
}

TEST_F(MqEngine, ServiceRequests) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer);
    // Only the low byte of 0x105 goes on the wire, which is why the frame ends in 5.
    EXPECT_EQ(ZvMQServiceRegister2(h, "svc", 0x105), 0u);
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(0x400D, 0, 1000, &frame));
    // The body is read from offset 24, behind the 20-byte header and a 4-byte field. The name is
    // stored as a length that counts its terminating zero, 4 for "svc", followed by the characters
    // and the zero.
    EXPECT_EQ(Bytes(frame.begin() + 24, frame.end()), (Bytes{4, 0, 0, 0, 's', 'v', 'c', 0, 5}));
    EXPECT_EQ(ZvMQServiceUnregister(h, "svc"), 0u);
    EXPECT_EQ(ZvMQServiceRegister(h, "", 1), zverr::COMMON_WRONG_ARGUMENTS);

    // The peer echoes the request, so the "answer" is the request's body.
    const char* params[] = {"a", "bc"};
    char buffer[64];
    // The size is both input and output: the room in the buffer going in, the length of the answer
    // coming out. With 5 the answer does not fit and the call returns the size needed, 25 bytes.
    // It must be set back to the full buffer before the second call.
    uint64_t size = 5;
    EXPECT_EQ(ZvMQServiceResolve(h, "svc", buffer, &size, params, 2),
              zverr::COMMON_REAL_SIZE_RETURNED);
    // The name comes first, then the number of parameters, 2, then each parameter with its own
    // length: 8 + 4 + 6 + 7 bytes make 25.
    const Bytes expected = {4, 0, 0, 0,   's', 'v', 'c', 0, 2, 0,   0,   0, 2,
                            0, 0, 0, 'a', 0,   3,   0,   0, 0, 'b', 'c', 0};
    EXPECT_EQ(size, expected.size());
    size = sizeof buffer;
    ASSERT_EQ(ZvMQServiceResolve(h, "svc", buffer, &size, params, 2), 0u);
    EXPECT_EQ(Bytes(buffer, buffer + size), expected);
    const size_t before = peer.ReceivedCount();
    const char* with_null[] = {"a", nullptr};
    EXPECT_EQ(ZvMQServiceResolve(h, "svc", buffer, &size, with_null, 2),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQServiceResolve(h, "svc", nullptr, &size, nullptr, 0),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQServiceResolve(h, "svc", buffer, nullptr, nullptr, 0),
              zverr::COMMON_WRONG_ARGUMENTS);
    // The bad arguments are found before anything is written; the unchanged count shows that no
    // partial request reached the peer.
    EXPECT_EQ(peer.ReceivedCount(), before);
}

TEST_F(MqEngine, ReadersLimitAndLeaderHandOver) {
    CMqTestPeer peer;
    const ZvMQConnHandle h = Connected(peer, "READERS=2");
    CZvMsgPtr first = NewMsg("node1.peer", "1", "silent");
    CZvMsgPtr second = NewMsg("node1.peer", "2", "silent");
    std::vector<std::string> bodies(2);
    std::vector<std::thread> waiting;
    // The index is captured by value because the loop changes it while the threads run. Each
    // thread writes only its own element of bodies, so no lock is needed, and the vector has its
    // full size before the first thread starts.
    for (int i = 0; i < 2; ++i)
        waiting.emplace_back([&, i] {
            CZvMsgPtr reply;
            ZvMQSendMsg(h, i == 0 ? first : second, reply.Put(), 5000);
            bodies[i] = BodyText(reply);
        });
    // Both requests are out (and waiting); a third finds no reader.
    Bytes a, b;
    // Seeing both frames proves that both threads are inside SendMsg and hold the two reader
    // places. Without this wait the third request could get in first.
    ASSERT_TRUE(peer.WaitFrame(0x4015, 0, 2000, &a));
    ASSERT_TRUE(peer.WaitFrame(0x4015, 1, 2000, &b));
    TakeLog();
    CZvMsgPtr reply;
    const size_t before = peer.ReceivedCount();
    // The refusal comes at once and before the request is written, as the unchanged count shows.
    // Logging out waits for an answer too, so it needs a reader place and is refused in the same
    // way.
    EXPECT_EQ(ZvMQSendMsg(h, NewMsg(), reply.Put(), 100), zverr::COMMON_OBJECT_BUSY);
    EXPECT_EQ(ZvMQLogout(h), zverr::COMMON_OBJECT_BUSY);
    EXPECT_EQ(peer.ReceivedCount(), before);
    EXPECT_TRUE(Contains(TakeLog(), "The limit of concurrent readers is exceeded; max readers 2"));
    // Replies in the reverse order: whichever thread reads hands the other
    // its reply.
    for (const Bytes* f : {&b, &a}) {
        // Which thread sent first is not known, so each reply is built from the captured frame
        // itself, with its body and send id. The 4 skips the time-out in front of the message
        // block.
        CZvMsgPtr q = MessageOf(*f, 4);
        CZvMsgPtr r = NewMsg("node1.app", BodyText(q).c_str());
        ZvMsgSetReplyId(r, U64(q, "Zv_SendId"));
        ASSERT_TRUE(peer.Send(MessageFrame(0x4005, r)));
    }
    // The joins must come before the check, since bodies is written by the threads without a lock.
    // Each text at its own index shows that no thread received the other's reply.
    for (auto& t : waiting) t.join();
    EXPECT_EQ(bodies, (std::vector<std::string>{"1", "2"}));
    // GetMsg does not count against the limit.
    EXPECT_EQ(ZvMQGetMsg(h, reply.Put(), 0), zverr::MQ_TIMEOUT);
}

TEST_F(MqEngine, EightThreadsSendAndReceiveOnOneConnection) {
    CMqTestPeer peer;
    // The traffic and its checks are in the shared function, which takes just a handle and so
    // knows nothing about the kind of transport behind it.
    EightThreadsOnOneConnection(Connected(peer));
}

}  // namespace
}  // namespace zvtest
