// The router statistics service "@MQ_STAT@", through test doubles of the
// router's interfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zvtest/log_capture.h"
#include "zvtest/module_services_stub.h"
#include "zvtest/router_stub.h"
#include "mqstat/stat_request.h"
#include "mqstat/stat_router.h"
#include "stat_test_util.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

namespace {

using namespace stat_test;
using NS_Stat::CMQStatRouter;

// Stands in for the router's posting side. PostReply records the body, type and receiver of each
// reply, even when `result` makes it fail; the other methods do nothing.
struct FakeUser : IUser {
    ZvErrCode PostMsg(ZvMsg*, uint32_t, uint64_t*) override { return 0; }
    ZvErrCode SendMsg(ZvMsg*, IReplyCallback*, uint32_t, uint64_t*, uint32_t) override { return 0; }
    void LinkConnected(uint32_t, uint64_t) override {}
    void LinkDisconnected(uint32_t) override {}
    void LinkEstablished(uint32_t, uint64_t) override {}
    void SetEstablishedCount(uint32_t) override {}
    void SetLoginFailed() override {}
    void ClearLoginFailed() override {}
    void SetNodeName(const char*, uint32_t, uint32_t) override {}
    void ResetLinkCounts(uint64_t) override {}
    void PostRouterStateTo(IMsgConnection*) override {}
    ZvErrCode PostReply(ZvMsg* reply) override {
        const void* data = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(reply, &data, &size);
        bodies.emplace_back(static_cast<const char*>(data), size);
        uint32_t type = 0;
        ZvMsgGetType(reply, &type);
        types.push_back(type);
        const char* to = nullptr;
        ZvMsgGetAddrTo(reply, &to);
        tos.push_back(to ? to : "");
        return result;
    }
    // What PostReply returns. A test sets it to an error to play a failed post.
    ZvErrCode result = 0;
    std::vector<std::string> bodies, tos;
    std::vector<uint32_t> types;
};

// Queues the calls meant for the main thread until a test runs them. One thread is then enough to
// tell what happens on delivery from what happens later.
struct FakeServices : zvtest::ModuleServicesStub {
    IUser* GetUserService() override { return &user; }
    int64_t NextConnectionId() override { return ++last_id; }
    void CallInDedicatedThread(ICallInDedicatedThread* call) override {
        // A call handed over must not be linked into a queue already.
        EXPECT_EQ(call->m_queue_link, 0u);
        // The queue holds a reference of its own, so the call outlives the delivery that created
        // it. RunMainThread gives it back after the call.
        call->AddRef();
        queue.push_back(call);
    }
    // The main thread: runs every queued call and releases it.
    void RunMainThread() {
        for (ICallInDedicatedThread* c : queue) {
            c->Call();
            c->Release();
        }
        queue.clear();
    }
    // Calls a test left in the queue are still run, so their references are released. The members
    // are alive during this body, so a late reply can still reach `user`.
    ~FakeServices() { RunMainThread(); }

    FakeUser user;
    // Ids are incremented before they are returned, so the first one given out is 41.
    int64_t last_id = 40;
    std::vector<ICallInDedicatedThread*> queue;
};

struct FakeRouter : zvtest::RouterStub {
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        // Without a buffer the name cannot be copied, and this code says so before the size is
        // looked at.
        if (!buffer) return zverr::COMMON_REAL_SIZE_RETURNED;
        if (node.size() >= size) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, node.c_str(), node.size() + 1);
        return 0;
    }
    ZvErrCode GetConnAddress(IMsgConnection*, char*, size_t, uint32_t) override {
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    uint64_t GetConnKey(IMsgConnection*) override { return 0; }
    ZvErrCode GetLinkKind(IMsgConnection*, uint32_t* kind) override {
        *kind = 0x80;
        return 0;
    }
    ZvErrCode AcceptLocalConnection(IMsgConnection* c, const char* app) override {
        // Kept without a reference. A test that uses the pointer after the service is freed has to
        // call AddRef itself.
        accepted = c;
        application = app;
        return 0;
    }
    // An entry "*" makes every name an administrator, whatever else the set holds.
    bool IsOper(const char* name) override { return opers.count(name) || opers.count("*"); }

    std::string node = "here";
    std::set<std::string> opers = {"boss"};
    IMsgConnection* accepted = nullptr;
    std::string application;
};

// Locks nothing and only counts. The tests never call Lock; they pass the object as if it were
// held and check that each delivery unlocks it exactly once.
struct CountingLock : ICs {
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    int locks = 0, unlocks = 0;
};

// A frame buffer: header and body in one block.
struct FrameBuffer : IBytesWLen {
    // `announced` is the body length written into the header. Its default stands for the true
    // length; another value builds a header that contradicts the buffer.
    FrameBuffer(uint32_t type, const std::vector<unsigned char>& body, uint32_t flags = 3,
                uint32_t announced = UINT32_MAX) {
        // Five 32-bit words, 20 bytes in all. The third is the body length, the fourth the frame
        // type and the fifth the flags.
        const uint32_t header[5] = {0x29292D3B, 1,
                                    announced == UINT32_MAX ? uint32_t(body.size()) : announced,
                                    type, flags};
        bytes.resize(20);
        std::memcpy(bytes.data(), header, 20);
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    // The frames live on the test's stack, so references are neither counted nor allowed to delete
    // them.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    ZvErrCode CopyFrom(IBytesWLen*) override { return 0; }
    ZvErrCode Assign(const void*, uint64_t) override { return 0; }
    void* GetData() override { return bytes.data(); }
    const void* GetConstData() const override { return bytes.data(); }
    // Header and body together: a frame with a 100-byte body has length 120.
    uint64_t GetLength() const override { return bytes.size(); }
    ZvErrCode Alloc(uint64_t) override { return 0; }
    ZvErrCode Resize(uint64_t) override { return 0; }
    std::vector<unsigned char> bytes;
};

// Builds a request and saves it as the flat block that a frame carries as its body. Only the
// category may be null here; the query goes in with its terminating zero.
std::vector<unsigned char> Block(const char* query, const char* from,
                                 const char* category = "Zv_MQ_STAT") {
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    if (category) ZvMsgSetCategory(m, category);
    ZvMsgSetAddrFrom(m, from);
    ZvMsgSetAddrTo(m, "here.@MQ_STAT@");
    ZvMsgSetSendId(m, 77);
    ZvMsgSetBody(m, query, std::strlen(query) + 1);
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(m, &size);
    std::vector<unsigned char> block(size);
    EXPECT_EQ(ZvMsgSaveMessageToBlock(m, block.data(), size), 0u);
    return block;
}

struct RouterService : StatFixture {
    void SetUp() override {
        // The modules come first, so Alpha, Alpha, Beta and Statsd get the numbers 1 to 4 that the
        // tests rely on.
        StatFixture::SetUp();
        service = new CMQStatRouter(&services, &reg);
        // The handler has to be in place before the start, because the registry passes the router
        // on to it.
        ASSERT_TRUE(reg.InstallRouterHandler(service));
        ASSERT_EQ(reg.OnRouterStarted(&router), 0u);
        // Capturing begins after the start, so the log holds only what the test itself causes.
        zvtest::CaptureLog();
    }
    void TearDown() override {
        // Queued calls run first, while the service is still installed and the log is still
        // captured. The handler is then removed before the fixture's reference is dropped.
        services.RunMainThread();
        log = zvtest::GetCapturedLog();
        reg.RemoveRouterHandler(service);
        service->Release();
    }
    // Hands out the lines written since the last call and starts a new capture, so each check sees
    // only the newest step.
    std::string Log() {
        log = zvtest::GetCapturedLog();
        zvtest::CaptureLog();
        return log;
    }
    // Delivers a request as the router does: a 0x4008 frame under a held lock.
    ZvErrCode Deliver(const char* query, const char* from, const char* category = "Zv_MQ_STAT") {
        const std::vector<unsigned char> block = Block(query, from, category);
        CountingLock lock;
        const ZvErrCode rc =
            service->SendLLMsg(0x4008, block.data(), uint32_t(block.size()), &lock, 3);
        // The service releases the caller's lock whatever the outcome, so this holds for refused
        // requests too.
        EXPECT_EQ(lock.unlocks, 1);
        return rc;
    }

    FakeServices services;
    FakeRouter router;
    CMQStatRouter* service = nullptr;
    std::string log;
};

TEST_F(RouterService, LooksLikeALocalConnectionNamedMqStat) {
    EXPECT_EQ(router.accepted, service);
    EXPECT_EQ(router.application, "@MQ_STAT@");
    // The fake counts up from 40, so 41 shows that the service took exactly one connection id.
    EXPECT_EQ(service->GetLUID(), 41);
    EXPECT_EQ(service->GetRouteKey(), 0u);
    EXPECT_FALSE(service->IsOutgoing());
    EXPECT_FALSE(service->IsDefault());
    EXPECT_EQ(service->GetPort(), 0u);
    EXPECT_TRUE(service->CheckSender(0x4008, nullptr, 0));
    EXPECT_EQ(service->IsLoggedIn(), 1u);

    // Cut to the buffer, always terminated.
    const struct {
        // The size includes the terminator: 4 leaves three characters, "(12" or "@MQ", and 12 is
        // just enough for the 11 characters of the host.
        size_t size;
        const char* host;
        const char* name;
    } cuts[] = {{1, "", ""},
                {4, "(12", "@MQ"},
                {12, "(127.0.0.1)", "@MQ_STAT@"},
                {64, "(127.0.0.1)", "@MQ_STAT@"}};
    for (const auto& c : cuts) {
        char buf[64];
        // Filled with 'X' so that a missing terminator would show up as extra characters in the
        // comparison.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_STREQ(service->GetHost(buf, c.size), c.host);
        std::memset(buf, 'X', sizeof buf);
        service->GetName(buf, c.size);
        EXPECT_STREQ(buf, c.name);
    }
    EXPECT_STREQ(service->GetHost(nullptr, 0), "(127.0.0.1)");

    CountingLock lock;
    // Connect and Disconnect release the lock they are given, and Connect also accepts none. Three
    // calls with two locks passed make two unlocks.
    EXPECT_EQ(service->Connect(&lock), 0u);
    service->Disconnect(true, true, &lock);
    EXPECT_EQ(service->Connect(nullptr), 0u);
    EXPECT_EQ(lock.unlocks, 2);

    // The count goes from 1 to 2, so the fixture's reference is the only one; neither the registry
    // nor the fake router holds another.
    EXPECT_EQ(service->AddRef(), 2);
    EXPECT_EQ(service->Release(), 1);
}

TEST_F(RouterService, AnswersBinaryModuleQueryOnTheMainThread) {
    char file[] = "/opt/zv/ZvMQRouter64";
    char version[] = "1.202.0";
    ZvMQStatModule* bm = nullptr;
    // The fixture has registered four modules already, so this one appears with index 5 in the
    // reply.
    ASSERT_EQ(reg.RegisterModule(Owner(0x400000), "BinaryModule", &bm), 0u);
    // strlen leaves the terminator out of the value, so the reply shows just the characters.
    reg.AnnounceStatisticForUserData(bm, "Name", zvmqstat::BYTES, file, std::strlen(file), 0,
                                     nullptr);
    reg.AnnounceStatisticForUserData(bm, "Version", zvmqstat::BYTES, version, std::strlen(version),
                                     0, nullptr);

    EXPECT_EQ(Deliver("GET STATS BinaryModule", "here.monitor"), 0u);
    // Nothing is posted on the delivering thread.
    EXPECT_TRUE(services.user.bodies.empty());
    ASSERT_EQ(services.queue.size(), 1u);
    services.RunMainThread();
    ASSERT_EQ(services.user.bodies.size(), 1u);
    EXPECT_EQ(services.user.bodies[0],
              std::string(kStatsHeader) +
                  "BinaryModule; 0x0000000000400000; 5; Name; 0; 10; /opt/zv/ZvMQRouter64\n" +
                  "BinaryModule; 0x0000000000400000; 5; Version; 1; 10; 1.202.0\n" + '\0');
    EXPECT_EQ(services.user.types[0], 0u);
    EXPECT_EQ(services.user.tos[0], "here.monitor");
    EXPECT_NE(Log().find(";MQ_stat_router;;Reply successfully posted; to 'here.monitor'; id 1"),
              std::string::npos);

    // The other query forms, through the buffer deliveries.
    const std::vector<unsigned char> block = Block("GET MODULES 3", "boss.console");
    FrameBuffer frame(0x4008, block);
    CountingLock lock;
    // Send and Post take a whole frame and find the request behind its header. Only Send is given
    // a lock to release.
    EXPECT_EQ(service->Send(&frame, &lock), 0u);
    EXPECT_EQ(lock.unlocks, 1);
    // 0 in place of a module names none in particular. Both Alpha modules have a "count" and give
    // a row each, 42 and 7; Beta and Statsd have none.
    const std::vector<unsigned char> block2 = Block("GET STATS 0 count", "here.x");
    FrameBuffer frame2(0x4008, block2);
    EXPECT_EQ(service->Post(&frame2), 0u);
    services.RunMainThread();
    ASSERT_EQ(services.user.bodies.size(), 3u);
    EXPECT_EQ(services.user.bodies[1], kModulesHeader + std::string(kB) + "\n" + '\0');
    EXPECT_EQ(services.user.bodies[2], kStatsHeader + std::string(kA1) + "; count; 0; 5; 42\n" +
                                           kA2 + "; count; 0; 3; 7\n" + '\0');
}

TEST_F(RouterService, RefusesSendersOfOtherNodesUnlessAdministrators) {
    EXPECT_EQ(Deliver("GET MODULES", "elsewhere.app"), zverr::MQ_ACCESS_DENY);
    EXPECT_EQ(Deliver("GET MODULES", "(.app"), zverr::MQ_ACCESS_DENY);
    // A denied sender gets no reply: the error goes back to the router and nothing is queued.
    EXPECT_TRUE(services.queue.empty());
    EXPECT_EQ(Log().find("elsewhere"), std::string::npos);  // no log line

    EXPECT_EQ(Deliver("GET MODULES", "boss.app"), 0u);
    // With "*" the same sender that was denied above is accepted.
    router.opers = {"*"};
    EXPECT_EQ(Deliver("GET MODULES", "elsewhere.app"), 0u);
    EXPECT_EQ(services.queue.size(), 2u);
}

TEST_F(RouterService, ActionsRunOnlyForAdministrators) {
    // The node is the router's own, so the sender check passes and the request fails only at the
    // action. Unlike a foreign sender, this refusal is logged.
    EXPECT_EQ(Deliver("GET STATS Alpha act", "here.app"), zverr::MQ_ACCESS_DENY);
    EXPECT_NE(Log().find("BAD Req message."), std::string::npos);
    EXPECT_EQ(act.calls, 0);
    EXPECT_TRUE(services.queue.empty());

    EXPECT_EQ(Deliver("GET STATS Alpha act", "boss.app"), 0u);
    // The action has already run during delivery, before the main thread had its turn. Only the
    // posting of the reply is put off.
    EXPECT_EQ(act.calls, 1);
    services.RunMainThread();
    ASSERT_EQ(services.user.bodies.size(), 1u);
    EXPECT_EQ(services.user.bodies[0],
              kStatsHeader + std::string(kA1) + "; act; 6; 15; acted\n" + '\0');
}

TEST_F(RouterService, BadRequestsAreAnsweredOrLogged) {
    // Another category: answered with the error's name.
    EXPECT_EQ(Deliver("GET MODULES", "here.app", "Zv_System"), 0u);
    EXPECT_NE(Log().find("Invalid Query; category Zv_System; from here.app"), std::string::npos);
    // A bad query: the same.
    EXPECT_EQ(Deliver("GET", "here.app"), 0u);
    // No category: no reply.
    EXPECT_EQ(Deliver("GET MODULES", "here.app", nullptr), NS_Stat::kNoCategory);
    EXPECT_NE(Log().find("Invalid message category; from here.app"), std::string::npos);
    services.RunMainThread();
    // Three requests but two replies: the one without a category was only logged.
    ASSERT_EQ(services.user.bodies.size(), 2u);
    // Here a bad query gives the reply an error type and the error's name, whereas ProcessMsgOn
    // answers the same query with type 0 and the bare text.
    EXPECT_EQ(services.user.types,
              (std::vector<uint32_t>{zverr::MQSTAT_INVALID_QUERY, zverr::MQSTAT_INVALID_QUERY}));
    EXPECT_EQ(services.user.bodies[0], std::string("Invalid query; MQSTAT:INVALID_QUERY") + '\0');
    EXPECT_EQ(services.user.bodies[1],
              std::string("Invalid query... \n; MQSTAT:INVALID_QUERY") + '\0');
}

TEST_F(RouterService, FramesOtherThanRequests) {
    const unsigned char body[40] = {0xAB, 0x01};
    CountingLock lock;
    EXPECT_EQ(service->SendLLMsg(0x4004, body, sizeof body, &lock, 2), 0u);
    // The dump covers only the start of the 40-byte body: "AB01" and 64 zeros are 68 hex digits,
    // or 34 bytes.
    EXPECT_NE(Log().find("MQStat supports send-operations only; system_type 0x4004; body "
                         "AB01" +
                         std::string(64, '0') + "; flags 0x2"),
              std::string::npos);
    // A request frame without a body cannot become a message. The error goes to the caller, as it
    // does for the unreadable body below.
    EXPECT_EQ(service->SendLLMsg(0x4008, nullptr, 0, &lock, 2), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_NE(Log().find("Couldn't create message from block; system_type 0x4008; flags 0x2"),
              std::string::npos);
    EXPECT_EQ(service->SendLLMsg(0x4008, body, sizeof body, &lock, 2), zverr::MSG_BAD_PARSE_BLOCK);
    EXPECT_NE(Log().find("len 40; flags 0x2"), std::string::npos);
    EXPECT_EQ(service->SendLLMsg(0x5000, body, sizeof body, &lock, 0), 0u);
    // Too large: refused, and the held lock is still released.
    EXPECT_EQ(service->SendLLMsg(0x4008, body, 0x7FFFFFFF, &lock, 0),
              zverr::COMMON_BUFFER_TOO_LARGE);
    // The announced length is far beyond the 40 bytes of the array, so it has to be refused before
    // the body is read.
    EXPECT_EQ(service->PostLLMsg(0x4008, body, 0x7FFFFFFF, 0), zverr::COMMON_BUFFER_TOO_LARGE);
    // One unlock for each of the five SendLLMsg calls, whether they returned 0 or an error.
    // PostLLMsg takes no lock.
    EXPECT_EQ(lock.unlocks, 5);
    EXPECT_TRUE(services.queue.empty());
}

TEST_F(RouterService, FrameBuffersAreReadWithinTheirLength) {
    CountingLock lock;
    EXPECT_EQ(service->Send(nullptr, &lock), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(service->Post(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    // A header that announces more body than the buffer holds.
    const std::vector<unsigned char> block = Block("GET MODULES", "here.app");
    // Claims 100 bytes more than the buffer holds. Trusting the header would mean reading past its
    // end.
    FrameBuffer lying(0x4008, block, 3, uint32_t(block.size() + 100));
    EXPECT_EQ(service->Send(&lying, &lock), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(service->Post(&lying), zverr::COMMON_WRONG_ARGUMENTS);
    FrameBuffer shorter(0x4008, {});
    // 12 bytes do not even hold the 20-byte header, so its length field must not be relied on
    // either.
    shorter.bytes.resize(12);
    EXPECT_EQ(service->Post(&shorter), zverr::COMMON_WRONG_ARGUMENTS);
    // The two Send calls released the lock although both were refused; the Post calls have none.
    EXPECT_EQ(lock.unlocks, 2);
    EXPECT_TRUE(services.queue.empty());
}

TEST_F(RouterService, FailedPostIsLogged) {
    services.user.result = zverr::MQ_ACCESS_DENY;
    // Delivery still gives 0, because the reply is posted only later on the main thread. By then
    // the failure can be reported only in the log.
    EXPECT_EQ(Deliver("GET MODULES", "here.app"), 0u);
    services.RunMainThread();
    EXPECT_NE(Log().find("Reply posting error; id 1"), std::string::npos);
}

// The process's service, as the router loads it.
struct NoRouterServices : zvtest::ModuleServicesStub {
    IUser* GetUserService() override { return nullptr; }
    // Counts the ids taken, which shows how many times a service was really created.
    int64_t NextConnectionId() override { return ++ids; }
    // Drops the call without taking a reference, so there is nothing to release afterwards.
    void CallInDedicatedThread(ICallInDedicatedThread*) override {}
    int ids = 0;
};

TEST(RouterServiceExports, OneServicePerProcess) {
    NoRouterServices services;
    IStat* stat = nullptr;
    // Both pointers are required; without either one the call fails and no service is created.
    EXPECT_FALSE(ZvMQStatGetService(nullptr, &stat));
    EXPECT_FALSE(ZvMQStatGetService(&services, nullptr));
    ASSERT_TRUE(ZvMQStatGetService(&services, &stat));
    // The caller gets the process-wide registry, not an object of its own. That is why `stat` can
    // still be used below after the service is freed.
    EXPECT_EQ(stat, NS_Stat::Registry());
    EXPECT_EQ(services.ids, 1);
    IStat* second = nullptr;
    EXPECT_FALSE(ZvMQStatGetService(&services, &second));
    // A second load while the first service exists is refused: the output stays null and, as the
    // next check shows, no further id is taken.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(services.ids, 1);

    FakeRouter router;
    EXPECT_EQ(stat->OnRouterStarted(&router), 0u);
    EXPECT_EQ(router.application, "@MQ_STAT@");
    ASSERT_NE(router.accepted, nullptr);
    router.accepted->AddRef();  // the router's own reference

    ZvMQStatFreeService(nullptr);  // nothing
    ZvMQStatFreeService(stat);
    zvtest::CaptureLog();
    // Freeing removed the service from the registry, so a router start finds no handler and fails.
    EXPECT_EQ(stat->OnRouterStarted(&router), zverr::COMMON_EXITCODE_FATAL);
    zvtest::GetCapturedLog();
    // The extra reference kept the service alive through ZvMQStatFreeService. A result of 0 proves
    // that the free call gave up its own reference and no other was left.
    EXPECT_EQ(router.accepted->Release(), 0);  // the last reference

    // Once freed, the service can be loaded again in the same process.
    ASSERT_TRUE(ZvMQStatGetService(&services, &stat));
    ZvMQStatFreeService(stat);
}

}  // namespace
