// Guaranteed delivery between two nodes, each module on its own SQLite
// file, joined by a stand-in reply service that carries the frames and
// their replies when the test says so; retries run when the test runs the
// scheduled tasks. Covers the source and destination states, a message
// stored once though sent again (also after the destination module is
// closed and opened again), confirmations, and the duplicates.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "grnt/grnt.h"
#include "module/reply_service_stub.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/child_process.h"
#include "zvtest/module_services_stub.h"
#include "zvtest/router_stub.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using NS_RouterGRNT::CGRNT;

std::string Sql(const std::string& db, const std::string& query) {
    std::string out;
    EXPECT_EQ(zvtest::RunSqlite(db, query, &out), 0) << query;
    return out;
}

std::string NodeOf(const std::string& address, const std::string& own) {
    const size_t dot = address.find('.');
    const std::string node = dot == std::string::npos ? address : address.substr(0, dot);
    return node.empty() ? own : node;
}

// A connection that records the frames posted on it.
struct Conn : IMsgConnection {
    explicit Conn(uint32_t kind) : kind(kind) {}
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }  // owned by the test
    int64_t GetLUID() override { return 1; }
    uint64_t GetRouteKey() override { return 0; }
    bool IsOutgoing() override { return false; }
    const char* GetHost(char* b, size_t n) override {
        if (n) b[0] = 0;
        return b;
    }
    uint32_t GetPort() override { return 0; }
    bool IsDefault() override { return false; }
    void GetName(char* b, size_t n) override {
        if (n) b[0] = 0;
    }
    bool CheckSender(uint32_t, const void*, uint32_t) override { return true; }
    ZvErrCode Connect(ICs* h) override { return Unlock(h); }
    void Disconnect(bool, bool, ICs* h) override { Unlock(h); }
    ZvErrCode SendLLMsg(uint32_t, const void*, uint32_t, ICs* h, uint32_t) override {
        return Unlock(h);
    }
    ZvErrCode Send(IBytesWLen*, ICs* h) override { return Unlock(h); }
    ZvErrCode Post(IBytesWLen*) override { return 0; }
    ZvErrCode PostLLMsg(uint32_t type, const void* body, uint32_t size, uint32_t) override {
        frames.push_back({type, std::string(static_cast<const char*>(body), size)});
        return 0;
    }
    void PostDisconnect(bool, bool) override {}
    void Login(ILoginCallback*, IBytesWLen*) override {}
    uint32_t IsLoggedIn() override { return 1; }
    static ZvErrCode Unlock(ICs* h) {
        if (h) h->Unlock();
        return 0;
    }
    int Count(uint32_t type) const {
        int n = 0;
        for (const auto& f : frames) n += f.first == type;
        return n;
    }
    uint32_t kind;
    std::vector<std::pair<uint32_t, std::string>> frames;
};

// One node's routing answers: programs "<node>.<app>" on local links.
struct Router : zvtest::RouterStub {
    Router(std::string node, std::string app) : node(std::move(node)), app(std::move(app)) {}
    ZvErrCode GetRoute(const char* a, IMsgConnection** c, uint32_t* kind, uint8_t) override {
        const std::string address(a);
        if (NodeOf(address, node) != node || address.substr(address.find('.') + 1) != app) {
            *c = nullptr;
            return zverr::ROUTE_NO_ROUTE;
        }
        *c = &program;
        *kind = 8;
        return 0;
    }
    ZvErrCode GetNodeRouterAddress(const char* a, char* b, size_t n) override {
        std::snprintf(b, n, "%s.router", NodeOf(a, node).c_str());
        return 0;
    }
    ZvErrCode GetFullAddress(const char* a, char* b, uint32_t* n) override {
        const std::string full = a[0] == '.' ? node + a : std::string(a);
        std::snprintf(b, *n, "%s", full.c_str());
        return 0;
    }
    ZvErrCode CompareAddresses(const char* a1, const char* a2, bool, bool* n, bool* same) override {
        *n = NodeOf(a1, node) == NodeOf(a2, node);
        *same = *n && std::strchr(a1, '.') && std::strchr(a2, '.') &&
                std::strcmp(std::strchr(a1, '.'), std::strchr(a2, '.')) == 0;
        return 0;
    }
    ZvErrCode GetLinkKind(IMsgConnection* c, uint32_t* kind) override {
        *kind = static_cast<Conn*>(c)->kind;
        return 0;
    }
    ZvErrCode GetConnAddress(IMsgConnection* c, char* b, size_t n, uint32_t) override {
        if (c != &program) return zverr::ROUTE_INVALID_ADDRESS;
        std::snprintf(b, n, "%s.%s", node.c_str(), app.c_str());
        return 0;
    }
    std::string node, app;
    Conn program{8};
};

// Scheduled tasks, run when the test says.
struct Job : ISchJob {
    explicit Job(IIocpTask* t) : task(t) { task->AddRef(); }
    ~Job() override { task->Release(); }
    IIocpTask* GetTask() override {
        task->AddRef();
        return task;
    }
    IIocpTask* task;
    bool cancelled = false;
    int32_t period = 0;
};

struct Scheduler : IScheduler {
    ~Scheduler() {
        for (Job* j : jobs) j->Release();
    }
    ZvErrCode Schedule(IIocpTask* task, const int64_t* start, int32_t period,
                       ISchJob** out) override {
        EXPECT_LE(*start, 0);  // relative
        auto* job = new Job(task);
        job->period = period;
        job->AddRef();
        jobs.push_back(job);
        *out = job;
        return 0;
    }
    void Cancel(ISchJob* job) override { static_cast<Job*>(job)->cancelled = true; }
    // Runs every one-shot task due (not cancelled) once.
    void RunRetries() {
        std::vector<Job*> due;
        for (Job* j : jobs)
            if (!j->cancelled && j->period == 0) due.push_back(j);
        for (Job* j : due) {
            j->cancelled = true;
            j->task->Execute(nullptr);
        }
    }
    std::vector<Job*> jobs;
};

struct Node;

// The reply service of both nodes: frames wait until delivered.
struct Net : ReplyServiceStub {
    struct Frame {
        std::string to;
        std::string body;
        uint32_t type;
        IReplyCallback* callback;
        uint64_t send_id;
    };
    ~Net() override {
        for (Frame& f : pending) f.callback->Release();
    }
    ZvErrCode SendWithNewId(const char* to, const void* block, uint32_t size, uint64_t,
                            uint32_t type, IReplyCallback* callback, uint64_t* sid,
                            uint32_t) override {
        *sid = ++last_id;
        callback->AddRef();
        pending.push_back(
            {to, std::string(static_cast<const char*>(block), size), type, callback, *sid});
        return 0;
    }
    ZvErrCode PostReplyFor(const void* block, uint32_t size, const LLMsgHeader* ext) override {
        EXPECT_EQ(size, 4u);
        std::memcpy(&last_reply, block, 4);
        replied_to = reinterpret_cast<const ReplyExtHeader*>(ext)->send_id;
        return 0;
    }
    ZvErrCode PostReply(const void*, uint32_t, uint64_t, uint32_t) override { return 0; }
    // As the reply service: only the header of the send being presented.
    ZvErrCode GetSendId(const LLMsgHeader* header, uint64_t* id) override {
        if (header != presenting) return zverr::MQ_PROTOCOL_ERROR;
        *id = reinterpret_cast<const ReplyExtHeader*>(header)->send_id;
        return 0;
    }
    ZvErrCode GetSenderAddress(const LLMsgHeader*, char*, size_t) override { return 0; }
    ZvErrCode NewSendId(uint64_t* id) override {
        *id = ++last_id;
        return 0;
    }

    // Hands the frame to the module of its router address; its answer code.
    uint32_t Present(const Frame& f, CGRNT* to) {
        ReplyExtHeader ext{{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion,
                            static_cast<uint32_t>(f.body.size()), f.type, 0},
                           f.send_id,
                           "peer.router"};
        last_reply = 0xFFFFFFFF;
        presenting = &ext.header;
        EXPECT_EQ(to->ProcessLLMsg(&ext.header, f.body.data(), &link), 0u);
        presenting = nullptr;
        EXPECT_EQ(replied_to, f.send_id);
        return last_reply;
    }
    // Delivers the oldest frame and its answer back to the sender.
    uint32_t DeliverOne(const std::map<std::string, CGRNT*>& routers, bool answer = true) {
        Frame f = pending.front();
        pending.pop_front();
        const uint32_t code = Present(f, routers.at(f.to));
        if (answer)
            Answer(f, code);
        else
            f.callback->ReplyFailed(zverr::MQ_TIMEOUT, f.send_id);
        f.callback->Release();
        return code;
    }
    static void Answer(const Frame& f, uint32_t code) {
        LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion, 4, 0x3001, 0};
        f.callback->Reply(&h, &code, nullptr);
    }

    std::deque<Frame> pending;
    uint64_t last_id = 0x100;
    uint32_t last_reply = 0;
    uint64_t replied_to = 0;
    const LLMsgHeader* presenting = nullptr;
    Conn link{1};  // the router link frames arrive on
};

struct Node : zvtest::ModuleServicesStub {
    Node(const std::string& name, const std::string& app, Net* net, const fs::path& dir)
        : router(name, app), net(net), dir(dir), grnt(this) {}
    IRouter* GetRouter() override { return &router; }
    IScheduler* GetScheduler() override { return &scheduler; }
    IReplyService* GetReplyService() override { return net; }
    // Opens the module in its own folder (the database is relative to it).
    void Start() {
        const fs::path here = fs::current_path();
        fs::current_path(dir);
        EXPECT_EQ(grnt.Start(), 0u);
        fs::current_path(here);
    }
    std::string Db() const { return (dir / "ZvMQGrnt3.db").string(); }
    Router router;
    Scheduler scheduler;
    Net* net;
    fs::path dir;
    CGRNT grnt;
};

LLMsgHeader Ack(uint32_t type, uint32_t size) {
    return {NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion, size, type, 0};
}

TEST(GrntTwoNodes, MessageIsStoredOnceConfirmedAndRememberedAsDuplicate) {
    zvtest::ScratchDir scratch;
    fs::create_directories(scratch.Path("n1"));
    fs::create_directories(scratch.Path("n2"));
    Net net;
    Node n1("N1", "A", &net, scratch.Path("n1"));
    Node n2("N2", "B", &net, scratch.Path("n2"));
    n1.Start();
    n2.Start();
    const std::map<std::string, CGRNT*> routers = {{"N1.router", &n1.grnt},
                                                   {"N2.router", &n2.grnt}};

    CZvMsgPtr msg;
    ASSERT_EQ(ZvMsgCreateMessage(msg.Put()), 0);
    ZvMsgSetAddrTo(msg, "N2.B");
    ZvMsgSetAddrFrom(msg, "N1.A");
    ZvMsgSetFieldUINT32(msg, "Zv_Flags", 3);
    ZvMsgSetFieldUINT32(msg, "Zv_GrntRepPeriod", 5);
    ZvMsgSetBodyStr(msg, "hello");
    uint64_t id = 0;
    ASSERT_EQ(n1.grnt.Post(msg, 3, &id), 0u);
    const std::string where = " where grnt_id=" + std::to_string(id);
    EXPECT_EQ(Sql(n1.Db(), "select msg_state from grnt_msg" + where), "10\n");
    ASSERT_EQ(net.pending.size(), 1u);
    EXPECT_EQ(net.pending.front().to, "N2.router");
    EXPECT_EQ(net.pending.front().type, 0x8000u);
    const Net::Frame first = net.pending.front();

    // The destination stores it and posts it; the reply is lost.
    EXPECT_EQ(net.DeliverOne(routers, false), 0u);
    EXPECT_EQ(Sql(n2.Db(), "select msg_state from grnt_msg" + where), "20\n");
    EXPECT_EQ(n2.router.program.Count(0x4010), 1);
    // The destination's module is closed and opened again (its router
    // restarted): it posts the stored message again.
    n2.grnt.Stop();
    n2.Start();
    EXPECT_EQ(n2.router.program.Count(0x4010), 2);
    // The source sends again after the failed reply: answered 0 from the
    // stored message, not delivered again, not stored twice.
    ASSERT_EQ(net.pending.size(), 1u);
    EXPECT_EQ(net.DeliverOne(routers), 0u);
    EXPECT_EQ(n2.router.program.Count(0x4010), 2);
    EXPECT_EQ(Sql(n2.Db(), "select count(*) from grnt_msg"), "1\n");
    EXPECT_EQ(Sql(n1.Db(), "select msg_state from grnt_msg" + where), "11\n");
    EXPECT_EQ(Sql(n1.Db(), "select count(*) from grnt_msg_block"), "0\n");
    // The same frame once more: 0, nothing new.
    EXPECT_EQ(net.Present(first, &n2.grnt), 0u);
    EXPECT_EQ(n2.router.program.Count(0x4010), 2);
    // A retry repeats the post to the program.
    n2.scheduler.RunRetries();
    EXPECT_EQ(n2.router.program.Count(0x4010), 3);

    // Only the receiving program's acknowledgement counts.
    const std::string ack = std::string(4, '\0') + std::string(reinterpret_cast<char*>(&id), 8);
    LLMsgHeader h = Ack(0x8002, 12);
    EXPECT_EQ(n2.grnt.ProcessLLMsg(&h, ack.data(), &net.link), zverr::MQ_PROTOCOL_ERROR);
    EXPECT_EQ(n2.grnt.ProcessLLMsg(&h, ack.data(), &n2.router.program), 0u);
    EXPECT_EQ(Sql(n2.Db(), "select msg_state from grnt_msg" + where), "21\n");
    ASSERT_EQ(net.pending.size(), 1u);
    EXPECT_EQ(net.pending.front().type, 0x8001u);
    EXPECT_EQ(net.pending.front().to, "N1.router");
    const Net::Frame confirmation = net.pending.front();
    EXPECT_EQ(net.DeliverOne(routers), 0u);
    EXPECT_EQ(Sql(n2.Db(),
                  "select (select count(*) from grnt_msg) || (select count(*) from "
                  "grnt_msg_dup" +
                      where + ")"),
              "01\n");
    EXPECT_EQ(Sql(n1.Db(), "select msg_state from grnt_msg" + where), "12\n");
    ASSERT_EQ(n1.router.program.Count(0x4011), 1);
    EXPECT_EQ(n1.router.program.frames.back().second, ack.substr(4));
    // The confirmation again is answered 0 and posted no more.
    EXPECT_EQ(net.Present(confirmation, &n1.grnt), 0u);
    EXPECT_EQ(n1.router.program.Count(0x4011), 1);

    h = Ack(0x8003, 12);
    EXPECT_EQ(n1.grnt.ProcessLLMsg(&h, ack.data(), &n1.router.program), 0u);
    EXPECT_EQ(Sql(n1.Db(),
                  "select (select count(*) from grnt_msg) || (select count(*) from "
                  "grnt_msg_dup" +
                      where + ")"),
              "01\n");
    n1.scheduler.RunRetries();
    n2.scheduler.RunRetries();
    EXPECT_EQ(n1.router.program.Count(0x4011), 1);
    EXPECT_EQ(n2.router.program.Count(0x4010), 3);
    EXPECT_TRUE(net.pending.empty());

    // Later frames for the finished id: from the duplicates, answered 0.
    EXPECT_EQ(net.Present(first, &n2.grnt), 0u);
    EXPECT_EQ(net.Present(confirmation, &n1.grnt), 0u);
    EXPECT_EQ(n2.router.program.Count(0x4010), 3);
    // A confirmation nobody sent: MQ:UNEXPECTED_GRNT_CONF.
    Net::Frame unknown = confirmation;
    const uint64_t other = id + 1000;
    unknown.body.assign(reinterpret_cast<const char*>(&other), 8);
    EXPECT_EQ(net.Present(unknown, &n1.grnt), uint32_t{zverr::MQ_UNEXPECTED_GRNT_CONF});
    // Short bodies.
    unknown.body.resize(7);
    EXPECT_EQ(net.Present(unknown, &n1.grnt), 3u);
    h = Ack(0x8002, 11);
    EXPECT_EQ(n2.grnt.ProcessLLMsg(&h, ack.data(), &n2.router.program), zverr::MQ_PROTOCOL_ERROR);
    h = Ack(0x8004, 0);
    EXPECT_EQ(n2.grnt.ProcessLLMsg(&h, nullptr, &n2.router.program), zverr::MQ_PROTOCOL_ERROR);

    n1.grnt.Stop();
    n2.grnt.Stop();
}

// Two nodes with their modules, and a guaranteed message from N1.A to N2.B
// that wants a confirmation.
struct TwoNodes {
    explicit TwoNodes(const zvtest::ScratchDir& scratch)
        : n1("N1", "A", &net, Folder(scratch, "n1")), n2("N2", "B", &net, Folder(scratch, "n2")) {
        n1.Start();
        n2.Start();
    }
    ~TwoNodes() {
        n1.grnt.Stop();
        n2.grnt.Stop();
    }
    static fs::path Folder(const zvtest::ScratchDir& scratch, const char* name) {
        fs::create_directories(scratch.Path(name));
        return scratch.Path(name);
    }
    uint64_t Post() {
        CZvMsgPtr msg;
        ZvMsgCreateMessage(msg.Put());
        ZvMsgSetAddrTo(msg, "N2.B");
        ZvMsgSetAddrFrom(msg, "N1.A");
        ZvMsgSetFieldUINT32(msg, "Zv_Flags", 3);
        ZvMsgSetBodyStr(msg, "hello");
        uint64_t id = 0;
        EXPECT_EQ(n1.grnt.Post(msg, 3, &id), 0u);
        return id;
    }
    std::map<std::string, CGRNT*> Routers() {
        return {{"N1.router", &n1.grnt}, {"N2.router", &n2.grnt}};
    }
    Net net;
    Node n1, n2;
};

std::string AckBody(uint64_t id) {
    return std::string(4, '\0') + std::string(reinterpret_cast<const char*>(&id), 8);
}

// The destination's confirmation may overtake its answer to the message
// (that answer delayed or lost). It says the message has reached the
// program: the source takes it, confirms to its program and ends the
// message; the late answer changes nothing.
TEST(GrntTwoNodes, AConfirmationThatOvertakesTheAnswerIsTaken) {
    zvtest::ScratchDir scratch;
    TwoNodes t(scratch);
    const uint64_t id = t.Post();
    const std::string where = " where grnt_id=" + std::to_string(id);
    // The destination takes the message; its answer is held back.
    ASSERT_EQ(t.net.pending.size(), 1u);
    const Net::Frame message = t.net.pending.front();
    t.net.pending.pop_front();
    EXPECT_EQ(t.net.Present(message, &t.n2.grnt), 0u);
    LLMsgHeader h = Ack(0x8002, 12);
    const std::string ack = AckBody(id);
    EXPECT_EQ(t.n2.grnt.ProcessLLMsg(&h, ack.data(), &t.n2.router.program), 0u);
    ASSERT_EQ(t.net.pending.size(), 1u);
    EXPECT_EQ(t.net.pending.front().type, 0x8001u);
    // The confirmation reaches the source while it still waits to hear.
    EXPECT_EQ(t.net.DeliverOne(t.Routers()), 0u);
    EXPECT_EQ(Sql(t.n1.Db(), "select msg_state from grnt_msg" + where), "12\n");
    EXPECT_EQ(Sql(t.n1.Db(), "select count(*) from grnt_msg_block"), "0\n");
    EXPECT_EQ(t.n1.router.program.Count(0x4011), 1);
    EXPECT_EQ(Sql(t.n2.Db(), "select count(*) from grnt_msg"), "0\n");
    // The held answer comes: nothing changes, nothing is sent again.
    Net::Answer(message, 0);
    message.callback->Release();
    EXPECT_EQ(Sql(t.n1.Db(), "select msg_state from grnt_msg" + where), "12\n");
    EXPECT_TRUE(t.net.pending.empty());
    h = Ack(0x8003, 12);
    EXPECT_EQ(t.n1.grnt.ProcessLLMsg(&h, ack.data(), &t.n1.router.program), 0u);
    EXPECT_EQ(Sql(t.n1.Db(), "select count(*) from grnt_msg"), "0\n");
    t.n1.scheduler.RunRetries();
    EXPECT_TRUE(t.net.pending.empty());
    EXPECT_EQ(t.n1.router.program.Count(0x4011), 1);
}

// 0x8000 and 0x8001 count only as delivered by the reply service. The same
// frames arriving over a router link by themselves (a plain header: no send
// to answer, no sender checked) are refused and change nothing.
TEST(GrntTwoNodes, FramesThatBypassTheReplyServiceAreRefused) {
    zvtest::ScratchDir scratch;
    TwoNodes t(scratch);
    const uint64_t id = t.Post();
    const Net::Frame message = t.net.pending.front();
    LLMsgHeader plain = Ack(0x8000, static_cast<uint32_t>(message.body.size()));
    t.net.replied_to = 0;
    EXPECT_EQ(t.n2.grnt.ProcessLLMsg(&plain, message.body.data(), &t.net.link),
              zverr::MQ_PROTOCOL_ERROR);
    EXPECT_EQ(t.net.replied_to, 0u);
    EXPECT_EQ(Sql(t.n2.Db(), "select count(*) from grnt_msg"), "0\n");
    EXPECT_EQ(t.n2.router.program.Count(0x4010), 0);
    const std::string id_bytes(reinterpret_cast<const char*>(&id), 8);
    plain = Ack(0x8001, 8);
    EXPECT_EQ(t.n1.grnt.ProcessLLMsg(&plain, id_bytes.data(), &t.net.link),
              zverr::MQ_PROTOCOL_ERROR);
    EXPECT_EQ(Sql(t.n1.Db(), "select msg_state from grnt_msg where grnt_id=" + std::to_string(id)),
              "10\n");
    EXPECT_EQ(t.n1.router.program.Count(0x4011), 0);
    // Through the reply service the same message is taken.
    EXPECT_EQ(t.net.DeliverOne(t.Routers()), 0u);
    EXPECT_EQ(t.n2.router.program.Count(0x4010), 1);
}

}  // namespace
