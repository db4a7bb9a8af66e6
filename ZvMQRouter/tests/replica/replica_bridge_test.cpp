// The replica bridge in-process: a source on the local-queue functions
// talks to the bridge's server; the routing module is a fake that records
// what is posted and answers link kinds; deletions run on a real completion
// port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replica/router_replica.h"
#include "replica_test_support.h"
#include "runtime/router_test_support.h"
#include "zvsys/lrpcq.h"
#include "zvsys/mq_transport.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"
#include "zvtest/router_stub.h"

namespace {

using NS_RouterReplica::RouterReplica;
using repltest::Message;

// One frame as the fake got it, split into header and body and copied, so a test can compare it
// after the bridge has let the frame go.
struct Posted {
    std::string address;
    LLMsgHeader header;
    std::string body;
};

// Used by the test thread and the bridge's channels at once. The lock covers node and posted;
// kinds is read without it, so fill it before any call that may ask for a link kind.
struct Router : zvtest::RouterStub {
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        std::lock_guard<std::mutex> guard(lock);
        // The terminating zero needs room too: a node name of 7 characters takes a buffer of at
        // least 8.
        if (size <= node.size()) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, node.c_str(), node.size() + 1);
        return 0;
    }
    ZvErrCode GetLinkKind(IMsgConnection* c, uint32_t* kind) override {
        // A connection the test did not list, null included, answers 0x80 rather than failing.
        const auto it = kinds.find(c);
        *kind = it == kinds.end() ? 0x80 : it->second;
        return 0;
    }
    // The frame is recorded before post_result is returned, so a refused post still counts in
    // Posts(). The tests of failing posts wait on that count.
    ZvErrCode PostBytes(const char* address, IBytesWLen* frame) override {
        // The frame must hold at least a whole header; the body is whatever follows the first
        // kLLMsgHeaderSize bytes.
        const auto* p = static_cast<const char*>(frame->GetConstData());
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back({address, NS_ZvMQ::ReadLLMsgHeader(p),
                          std::string(p + NS_ZvMQ::kLLMsgHeaderSize,
                                      frame->GetLength() - NS_ZvMQ::kLLMsgHeaderSize)});
        return post_result.load();
    }
    // Hands out a copy taken under the lock, so indexes and references into the result stay good
    // while channels go on posting.
    std::vector<Posted> Posts() {
        std::lock_guard<std::mutex> guard(lock);
        return posted;
    }

    std::mutex lock;
    std::string node;
    std::map<IMsgConnection*, uint32_t> kinds;
    std::vector<Posted> posted;
    std::atomic<ZvErrCode> post_result{0};  // set by the test while the channels post
};

struct Services : routertest::TestServices {
    IRouter* GetRouter() override { return router; }
    IRouter* router = nullptr;
};

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    return zvtest::WaitUntil(done, ms);
}

// A replication source on the local-queue functions.
struct Source {
    // Leaving the scope closes the source's end, which is how the tests let a channel finish
    // without an error.
    ~Source() {
        if (channel) ZvLRPCQFree(channel);
    }
    // Call once per Source: a second call would overwrite the channel pointer, and the destructor
    // frees only the last one.
    ZvErrCode Connect(const std::string& server) {
        ZvLRPCQCreate(&channel);
        return ZvLRPCQConnect(channel, server.c_str(), 3000);
    }
    ZvErrCode Write(const std::string& packet) {
        return ZvLRPCQWrite(channel, packet.data(), static_cast<uint32_t>(packet.size()), 3000);
    }
    // Three packets in fixed order, stopping at the first failed write. For "feed", 14, 1 they are
    // 5 bytes (the name with its zero), 4 bytes and 1 byte. A return of 0 says only that they were
    // written; a refusal by the bridge shows as a closed channel.
    ZvErrCode Handshake(const std::string& name, uint32_t version, uint8_t priority) {
        ZvErrCode rc = Write(name + std::string(1, '\0'));
        if (rc == 0) rc = Write(std::string(reinterpret_cast<const char*>(&version), 4));
        if (rc == 0) rc = Write(std::string(1, static_cast<char>(priority)));
        return rc;
    }
    // True when the bridge closed the channel.
    bool Closed(int ms = 10000) {
        const void* data = nullptr;
        uint32_t size = 0;
        // Only the closed code counts: a timeout or a packet that arrives instead gives false.
        return ZvLRPCQRead(channel, &data, &size, ms) == zverr::LRPCQ_CLOSED;
    }
    CLrpcqChannel* channel = nullptr;
};

// Each test gets its own port, fake router and bridge. SetUp starts no server; a test that needs
// one calls NodeNameChanged first.
class ReplicaBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(port.Create(nullptr, 1, 1), 0u);
        static std::atomic<int> counter{0};
        // Process id plus counter keeps server names apart between tests and between test
        // processes running together: process 4711 uses T4711_0, then T4711_1.
        node = "T" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        router.node = node;
        services.router = &router;
        replica = new RouterReplica(&services);
    }
    void TearDown() override {
        // The order matters: the bridge shuts down and is released while the port still runs,
        // because deletions are carried out there. The router and services are members and outlive
        // both steps.
        replica->Shutdown();
        replica->Release();
        port.Stop();
    }
    std::string Server() const { return std::string("ZvRepl_FastLink_") + node; }
    // A source that connected and handed over its handshake.
    void Open(Source& s, const std::string& name, uint32_t version = 14, uint8_t priority = 1) {
        // A failed ASSERT leaves only this helper, not the test that called it; the test carries
        // on with a source that is not ready.
        ASSERT_EQ(s.Connect(Server()), 0u);
        ASSERT_EQ(s.Handshake(name, version, priority), 0u);
    }

    iocp::CIocp port{nullptr};
    Router router;
    Services services;
    RouterReplica* replica = nullptr;
    std::string node;
};

TEST_F(ReplicaBridgeTest, EachDestinationGroupGoesAloneWithTheCommonFieldsToItsNodeRouter) {
    // Starts the server under the node's name; before this there is nothing for a source to
    // connect to.
    replica->NodeNameChanged(node.c_str(), 0);
    ASSERT_EQ(replica->ServerName(), Server());
    Source s;
    Open(s, "feed");
    const std::string common = Message().Type(5).Body(std::string(200, 'c')).bytes;
    // The explicit length 4 keeps the three zero bytes, which a plain literal would lose.
    const std::string g1 = Message().To(node + ".app1").Fixed(12, std::string("\x01\0\0\0", 4)).bytes;
    const std::string g2 = Message().To("N2.other").Var(5, std::string(200, 'd')).bytes;
    // One packet with the common fields first, then two destination groups and the end mark. The
    // end mark appears in neither expected body.
    ASSERT_EQ(s.Write(common + g1 + g2 + Message().End().bytes), 0u);
    ASSERT_TRUE(WaitFor([&] { return router.Posts().size() == 2; }));

    const auto posts = router.Posts();
    const std::string source = node + ".feed";
    // This node's group is delivered at once, as its router would deliver it.
    EXPECT_EQ(posts[0].address, node + ".app1");
    EXPECT_EQ(posts[0].header.type, 0x12001u);
    EXPECT_EQ(posts[0].header.flags, 1u);  // priority 1: no restriction
    // The header's size counts the body alone, without the header.
    EXPECT_EQ(posts[0].header.size, posts[0].body.size());
    EXPECT_EQ(posts[0].body, repltest::BridgeBody(node + ".router", source, common + g1));
    // A group for another node goes to that node's router; the final address N2.other travels only
    // inside the body.
    EXPECT_EQ(posts[1].address, "N2.router");
    EXPECT_EQ(posts[1].header.type, 0x11000u);
    EXPECT_EQ(posts[1].header.flags, 1u);
    EXPECT_EQ(posts[1].body, repltest::BridgeBody("N2.router", source, common + g2));

    // The receiving side delivers the frame unchanged but for its type.
    LLMsgHeader h = posts[1].header;
    // Plays the receiving node by feeding the second frame back in. The delivery is posted before
    // the call returns, so no wait is needed, and posts is a snapshot that the new post cannot
    // disturb.
    ASSERT_EQ(replica->ProcessLLMsg(&h, posts[1].body.data(), nullptr), 0u);
    const auto delivered = router.Posts();
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[2].address, "N2.other");
    EXPECT_EQ(delivered[2].header.type, 0x12001u);
    EXPECT_EQ(delivered[2].header.flags, h.flags);
    EXPECT_EQ(delivered[2].body, posts[1].body);
}

TEST_F(ReplicaBridgeTest, HandshakeVersionsAndPriorities) {
    replica->NodeNameChanged(node.c_str(), 0);
    struct Case {
        uint32_t version;
        uint8_t priority;
        uint32_t type, flags;
    };
    // The version picks the type: 14 gives 0x11000, 100 and 250 give 0x11001. The priority picks
    // the upper flag bits: 0 gives 0x50000, 1 gives none, 2 gives 0x10000, each with the low bit
    // set.
    const Case cases[] = {{14, 0, 0x11000, 0x50001}, {14, 2, 0x11000, 0x10001},
                          {100, 1, 0x11001, 0x00001}, {250, 1, 0x11001, 0x00001}};
    for (const Case& c : cases) {
        Source s;
        Open(s, "ch", c.version, c.priority);
        // Posts pile up across the cases, so each one waits for a single post more than it found.
        const size_t before = router.Posts().size();
        ASSERT_EQ(s.Write(Message().To("N9.x").bytes), 0u);
        ASSERT_TRUE(WaitFor([&] { return router.Posts().size() == before + 1; }));
        const Posted p = router.Posts().back();
        EXPECT_EQ(p.header.type, c.type) << c.version;
        EXPECT_EQ(p.header.flags, c.flags) << int(c.priority);
    }
    // Extended data is delivered as 0x12000.
    LLMsgHeader h = router.Posts().back().header;
    // The last case left a frame of type 0x11001. It is delivered to N9.x although this node has
    // another name: the address comes from the body, not from the node.
    ASSERT_EQ(replica->ProcessLLMsg(&h, router.Posts().back().body.data(), nullptr), 0u);
    EXPECT_EQ(router.Posts().back().header.type, 0x12000u);
    EXPECT_EQ(router.Posts().back().address, "N9.x");
}

TEST_F(ReplicaBridgeTest, AFailedHandshakeEndsTheChannel) {
    replica->NodeNameChanged(node.c_str(), 0);
    struct Case {
        const char* what;
        std::function<void(Source&)> send;
        ZvErrCode code;
    };
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // Versions 15 and 99 lie just inside the gap between the accepted 14 and 100. Write results
    // are ignored, since the bridge may close the channel before the later packets are sent.
    const Case cases[] = {
        {"version 15", [&](Source& s) { s.Handshake("c", 15, 1); },
         zverr::REPL_PROTOCOL_VERSION_MISMATCH},
        {"version 99", [&](Source& s) { s.Handshake("c", 99, 1); },
         zverr::REPL_PROTOCOL_VERSION_MISMATCH},
        {"name without zero", [&](Source& s) { s.Write("abc"); }, zverr::COMMON_BAD_STRING},
        {"empty name", [&](Source& s) { s.Write(std::string(1, '\0')); }, zverr::COMMON_BAD_STRING},
        {"version of 3 bytes",
         [&](Source& s) {
             // Length 2 sends the name with its zero, a valid first packet, so that the failure
             // comes from the packet after it.
             s.Write(std::string("c\0", 2));
             s.Write("abc");
         },
         zverr::COMMON_INTERNAL_ERROR},
        {"priority 3", [&](Source& s) { s.Handshake("c", 14, 3); }, zverr::COMMON_INTERNAL_ERROR},
        {"priority of 2 bytes",
         [&](Source& s) {
             s.Write(std::string("c\0", 2));
             s.Write(u32(14));
             s.Write(std::string(2, '\1'));
         },
         zverr::COMMON_INTERNAL_ERROR},
    };
    for (const Case& c : cases) {
        // Capturing afresh for each case keeps an earlier case's error text from satisfying this
        // one.
        zvtest::CaptureLog();
        Source s;
        ASSERT_EQ(s.Connect(Server()), 0u);
        c.send(s);
        EXPECT_TRUE(s.Closed()) << c.what;
        ASSERT_TRUE(WaitFor([&] { return replica->ChannelCount() == 0; })) << c.what;
        // The error text may be logged after the channel is gone, hence the wait. Peeking leaves
        // the captured text in place for the checks below.
        EXPECT_TRUE(WaitFor([&] {
            return zvtest::PeekCapturedLog().find(ZvErrGetDescrStr(c.code)) != std::string::npos;
        }));
        const std::string log = zvtest::GetCapturedLog();
        // The search text must match the bridge's log letter for letter, spelling included.
        EXPECT_NE(log.find("Couldn't read initialization info from lrpcq cahnnel"),
                  std::string::npos)
            << c.what;
        EXPECT_NE(log.find(ZvErrGetDescrStr(c.code)), std::string::npos) << c.what << "\n" << log;
    }
    EXPECT_TRUE(router.Posts().empty());
}

TEST_F(ReplicaBridgeTest, PacketsWithoutDestinationKeepTheChannelBadOnesEndIt) {
    replica->NodeNameChanged(node.c_str(), 0);
    {
        Source s;
        Open(s, "keep");
        // Without a destination nothing is posted; the next packet going through shows that the
        // channel survived.
        ASSERT_EQ(s.Write(Message().Type(1).Body("no destination").End().bytes), 0u);
        ASSERT_EQ(s.Write(Message().Type(1).To("N2.a").bytes), 0u);
        ASSERT_TRUE(WaitFor([&] { return router.Posts().size() == 1; }));
        EXPECT_EQ(replica->ChannelCount(), 1u);
        // No route: dropped without a line, the channel stays.
        router.post_result = zverr::ROUTE_NO_ROUTE;
        zvtest::CaptureLog();
        ASSERT_EQ(s.Write(Message().To("N3.a").bytes), 0u);
        // The fake counts the post although it answers with an error, so the total reaches 2.
        ASSERT_TRUE(WaitFor([&] { return router.Posts().size() == 2; }));
        EXPECT_EQ(zvtest::GetCapturedLog().find("Post msg to addr"), std::string::npos);
        // Any other error differs from a missing route only in being logged; the channel stays
        // here too.
        router.post_result = zverr::COMMON_INTERNAL_ERROR;
        zvtest::CaptureLog();
        ASSERT_EQ(s.Write(Message().To("N4.a").bytes), 0u);
        ASSERT_TRUE(WaitFor([&] { return router.Posts().size() == 3; }));
        EXPECT_TRUE(WaitFor([] {
            return zvtest::PeekCapturedLog().find("Post msg to addr 'N4.router' failed") !=
                   std::string::npos;
        }));
        zvtest::GetCapturedLog();
        EXPECT_EQ(replica->ChannelCount(), 1u);
        router.post_result = 0;
    }
    ASSERT_TRUE(WaitFor([&] { return replica->ChannelCount() == 0; }));  // source closed

    const std::string bad[] = {
        Message().Type(1).To("N2.a").Body("xyz").bytes.substr(0, 20),  // truncated field
        Message().To("N2.a").To("nopoint").bytes,                       // no node part
    };
    // Matched by index with the packets in bad.
    const ZvErrCode codes[] = {zverr::MQ_INCORRECT_LLMSG, zverr::MQ_INVALID_DESTINATION};
    for (size_t i = 0; i < 2; ++i) {
        zvtest::CaptureLog();
        Source s;
        Open(s, "bad");
        const size_t before = router.Posts().size();
        ASSERT_EQ(s.Write(bad[i]), 0u);
        EXPECT_TRUE(s.Closed()) << i;
        ASSERT_TRUE(WaitFor([&] { return replica->ChannelCount() == 0; }));
        EXPECT_EQ(router.Posts().size(), before) << i;  // not even the good group
        EXPECT_TRUE(WaitFor([&] {
            return zvtest::PeekCapturedLog().find(ZvErrGetDescrStr(codes[i])) != std::string::npos;
        }));
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_NE(log.find("Error while recv replica msgs"), std::string::npos);
        EXPECT_NE(log.find(ZvErrGetDescrStr(codes[i])), std::string::npos) << log;
    }
}

TEST_F(ReplicaBridgeTest, ReceivedBodiesAreCheckedAndLocalProgramsCannotSendThem) {
    const std::string good = repltest::BridgeBody(node + ".router", "N0.c",
                                                  Message().Type(1).To(node + ".app").bytes);
    // Drops the last byte and appends the source name, so the body ends in a name with no zero
    // behind it.
    std::string no_zero = repltest::BridgeBody(node + ".router", "", "");
    no_zero.pop_back();
    no_zero += "N0.c";
    // Signature and size are kept right, so a refusal can come only from the type, the body or the
    // sender. No server is started: received frames do not need one.
    auto process = [&](uint32_t type, const std::string& body, IMsgConnection* from = nullptr) {
        LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.size()), type, 1};
        return replica->ProcessLLMsg(&h, body.data(), from);
    };
    zvtest::CaptureLog();
    EXPECT_EQ(process(0x11000, no_zero), zverr::MQ_INCORRECT_LLMSG);
    EXPECT_NE(zvtest::GetCapturedLog().find("Can't parse (e)Repl llmsg; 0x11000"),
              std::string::npos);
    EXPECT_EQ(process(0x11002, good), zverr::CONN_LL_INVALID_SYS_TYPE);
    routertest::FakeConnection local{5}, downlink{6};
    // The same good body is refused from a link of kind 8 and accepted from one of kind 2.
    router.kinds = {{&local, 8}, {&downlink, 2}};
    EXPECT_EQ(process(0x11000, good, &local), zverr::CONN_LL_INVALID_SYS_TYPE);
    EXPECT_TRUE(router.Posts().empty());
    EXPECT_EQ(process(0x11001, good, &downlink), 0u);
    ASSERT_EQ(router.Posts().size(), 1u);
    EXPECT_EQ(router.Posts()[0].address, node + ".app");
}

TEST_F(ReplicaBridgeTest, ALocalProgramClosingDeletesTheChannelsNamedAfterIt) {
    replica->NodeNameChanged(node.c_str(), 0);
    // Two sources may hold channels under the same name at once.
    Source a1, a2, b;
    Open(a1, "appA");
    Open(a2, "appA");
    Open(b, "appB");
    // Handshakes done: each channel has forwarded one packet.
    for (Source* s : {&a1, &a2, &b}) ASSERT_EQ(s->Write(Message().To("N2.x").bytes), 0u);
    ASSERT_TRUE(WaitFor([&] { return router.Posts().size() == 3; }));
    ASSERT_EQ(replica->ChannelCount(), 3u);

    routertest::FakeConnection conn{42};
    replica->OnClose(&conn, 0, 2, (node + ".appA").c_str());  // not a local link: nothing
    zvtest::CaptureLog();
    replica->OnClose(&conn, 0, 8, "appA");  // no point
    EXPECT_NE(zvtest::GetCapturedLog().find("Couldn't process close notification;wrong address"),
              std::string::npos);
    EXPECT_EQ(replica->ChannelCount(), 3u);

    // Both appA channels are gone when the call returns, so the count drops from 3 to 1 without a
    // wait.
    replica->OnClose(&conn, 0, 8, (node + ".appA").c_str());
    EXPECT_EQ(replica->ChannelCount(), 1u);
    EXPECT_TRUE(a1.Closed());
    EXPECT_TRUE(a2.Closed());
    ASSERT_EQ(b.Write(Message().To("N2.y").bytes), 0u);
    EXPECT_TRUE(WaitFor([&] { return router.Posts().size() == 4; }));
}

TEST_F(ReplicaBridgeTest, TheServerFollowsTheNodeName) {
    replica->NodeNameChanged(node.c_str(), 0);
    Source s;
    Open(s, "c1");
    ASSERT_EQ(s.Write(Message().To("N2.x").bytes), 0u);
    ASSERT_TRUE(WaitFor([&] { return router.Posts().size() == 1; }));

    zvtest::CaptureLog();
    // A running server is not renamed: another non-empty name is only logged, and the old server
    // and its channel stay.
    replica->NodeNameChanged("OTHER", 0);
    EXPECT_NE(zvtest::GetCapturedLog().find("Unexpected notification ChangeNodeName received;oldname " +
                                            node + ";newname OTHER"),
              std::string::npos);
    EXPECT_EQ(replica->ServerName(), Server());
    replica->NodeNameChanged(node.c_str(), 0);  // the same: nothing
    EXPECT_EQ(replica->ChannelCount(), 1u);

    // The empty name stops the server and drops its channels before the call returns.
    replica->NodeNameChanged("", 0);
    EXPECT_EQ(replica->ServerName(), "");
    EXPECT_EQ(replica->ChannelCount(), 0u);
    EXPECT_TRUE(s.Closed());
    Source late;
    EXPECT_NE(late.Connect(Server()), 0u);

    // Names that make no server name start none; nothing is cut.
    const std::string fit = node + std::string(48 - node.size(), 'x');
    // A slash, a length of 49 and a space are each refused; the long name is not shortened to fit.
    for (const std::string& bad : {std::string("a/b"), fit + "x", std::string("a b")}) {
        zvtest::CaptureLog();
        replica->NodeNameChanged(bad.c_str(), 0);
        EXPECT_EQ(replica->ServerName(), "") << bad;
        EXPECT_NE(zvtest::GetCapturedLog().find("No replica server for node '" + bad + "'"),
                  std::string::npos);
        // Goes back to having no name, so the next one is taken as a first name and not as an
        // unexpected change.
        replica->NodeNameChanged("", 0);
    }
    // 48 characters fit.
    replica->NodeNameChanged(fit.c_str(), 0);
    // The prefix has 16 characters, so the longest server name is 64.
    EXPECT_EQ(replica->ServerName(), "ZvRepl_FastLink_" + fit);
}

}  // namespace
