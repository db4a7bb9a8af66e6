// Frames a real client library wrote (recorded by the test peer on loopback)
// pass the router's header check and reach the processor of their type with
// their body.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "frame/ll_msg_type_proc.h"
#include "mq_test_peer.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/deadline.h"

namespace {

// A client session is played against a test peer, and the frames the peer received are then put
// through the router's header check and type registry. Recorder stands in for the processors: it
// copies each body under its frame type, so the test can compare what arrived with what was sent.
// The session has to be finished first, because the loop works on the complete list of received
// frames.
struct Recorder : ILLMsgTypeProc {
    ZvErrCode ProcessLLMsg(const LLMsgHeader* h, const void* body, IMsgConnection*) override {
        seen[h->type].emplace_back(static_cast<const uint8_t*>(body),
                                   static_cast<const uint8_t*>(body) + h->size);
        return 0;
    }
    std::map<uint32_t, std::vector<zvpeer::Bytes>> seen;
};

// Type 7 is only a default that a caller may change afterwards, as the confirmed message does with
// type 3.
CZvMsgPtr Message(const char* to, const char* body) {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetType(m, 7);
    ZvMsgSetCategory(m, "test");
    ZvMsgSetAddrTo(m, to);
    ZvMsgSetBodyStr(m, body);
    return m;
}

TEST(ClientFrames, PassTheCheckAndReachTheirProcessor) {
    ASSERT_EQ(ZvMQStartup(), 0u);
    zvpeer::CMqTestPeer peer;
    ZvMQConnHandle h = nullptr;
    ASSERT_EQ(ZvMQCreateConnection(&h), 0u);
    ASSERT_EQ(ZvMQConnectEx(h, peer.ConnectString("app").c_str(), 5000, nullptr), 0u);
    uint32_t login_id = 0;
    ASSERT_EQ(ZvMQLogin(h, "USERNAME=u", &login_id), 0u);
    CZvMsgPtr post = Message("node1.other", "posted");
    ASSERT_EQ(ZvMQPostMsg(h, post), 0u);  // a message block, 0x4004
    CZvMsgPtr confirmed = Message("node1.other", "confirmed");
    ZvMsgSetType(confirmed, 3);
    ASSERT_EQ(ZvMQPostMsg(h, confirmed), 0u);  // 0x4003
    CZvMsgPtr request = Message("node1.other", "asked"), answer;
    ASSERT_EQ(ZvMQSendMsg(h, request, answer.Put(), 5000), 0u);
    CZvMsgPtr incoming = Message("node1.app", "to app");
    // The peer now plays the other side: this message comes from node1.other with a send id, and
    // the client answers it below with ZvMQPostReplyMsg.
    ZvMsgSetAddrFrom(incoming, "node1.other");
    ZvMsgSetSendId(incoming, 0x1234);
    ASSERT_TRUE(peer.Send(zvpeer::MessageFrame(0x4004, incoming, 3)));
    CZvMsgPtr got;
    ASSERT_EQ(ZvMQGetMsg(h, got.Put(), zvtest::kWaitScaled), 0u);
    CZvMsgPtr reply = Message("node1.other", "replied");
    ASSERT_EQ(ZvMQPostReplyMsg(h, got, reply), 0u);
    zvpeer::Bytes last;
    // Waits until the reply has reached the peer; freeing the connection earlier could leave that
    // frame out of the list.
    ASSERT_TRUE(peer.WaitFrame(0x4005, 0, 5000, &last));
    ZvMQFreeConnection(h);
    ZvMQCleanup();

    CLLMsgTypeRegistry registry;
    Recorder recorder;
    // The two ranges leave 0x4010 and 0x4011 without a processor.
    ASSERT_TRUE(registry.RegisterTypeProc(0x4001, 0x400F, &recorder, false));
    ASSERT_TRUE(registry.RegisterTypeProc(0x4012, 0x4016, &recorder, false));
    std::set<uint32_t> types;
    for (const zvpeer::Bytes& frame : peer.Received()) {
        // The header is read and the body addressed at offset 20 without further checks, so a
        // shorter frame must stop the test here.
        ASSERT_GE(frame.size(), 20u);
        const LLMsgHeader header = NS_ZvMQ::ReadLLMsgHeader(frame.data());
        EXPECT_EQ(LLMsgHeaderCheck(header, nullptr), 0u) << std::hex << header.type;
        // The size field counts the body alone: a 120-byte frame says 100. Recorder copies that
        // many bytes, so a larger value would read past the frame.
        ASSERT_EQ(header.size, frame.size() - 20);
        if (CLLMsgTypeRegistry::Index(header.type) < 0) continue;  // not a router-side type
        ASSERT_EQ(registry.Dispatch(&header, frame.data() + 20, nullptr), 0u)
            << std::hex << header.type;
        const zvpeer::Bytes body(frame.begin() + 20, frame.end());
        // Dispatch has just appended this body, so the last entry for the type is the one to
        // compare.
        EXPECT_EQ(recorder.seen[header.type].back(), body);
        types.insert(header.type);
    }
    // Guards against a loop that passed because frames were absent or skipped: each of these types
    // must have been dispatched.
    for (uint32_t type : {0x4001u, 0x4003u, 0x4004u, 0x4005u, 0x4015u})
        EXPECT_TRUE(types.count(type)) << std::hex << type;
}

}  // namespace
