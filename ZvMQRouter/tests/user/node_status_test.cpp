// The node status on test doubles: notifications queued to a hand-run main
// thread, the state rule, and the router-status broadcasts they cause.
#include "user/node_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "user/user_service.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/module_services_stub.h"
#include "zvtest/router_stub.h"

namespace {

using NS_RouterUser::CMqUserService;

struct Router : zvtest::RouterStub {
    // The expectations apply to each broadcast in this file, so no test has to repeat them: a
    // status goes out as type 0x5002, without flags, to selector 8.
    ZvErrCode Broadcast(uint32_t type, const void* body, uint32_t size, uint32_t flags,
                        uint32_t selector) override {
        EXPECT_EQ(type, 0x5002u);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(selector, 8u);
        // The block is binary, so it is stored by its size and not as a terminated string.
        blocks.emplace_back(static_cast<const char*>(body), size);
        return 0;
    }
    uint32_t GetConfiguredLinkCount() override { return configured; }
    ZvErrCode GetOperList(char* buffer, size_t size) override {
        std::snprintf(buffer, size, "%s", "ADM1, ADM2");
        return 0;
    }
    uint32_t configured = 0;
    std::vector<std::string> blocks;
};

struct Services : zvtest::ModuleServicesStub {
    IRouter* GetRouter() override { return &router; }
    // Takes a reference because the call runs only later, when the caller may have given up its
    // own. RunQueued releases it after the call.
    void CallInDedicatedThread(ICallInDedicatedThread* call) override {
        call->AddRef();
        queue.push_back(call);
    }
    // Swaps the queue out before running it, so a call that queues another does not disturb the
    // loop. The new one waits for the next RunQueued.
    void RunQueued() {
        std::vector<ICallInDedicatedThread*> calls;
        calls.swap(queue);
        for (ICallInDedicatedThread* call : calls) {
            call->Call();
            call->Release();
        }
    }
    Router router;
    std::vector<ICallInDedicatedThread*> queue;
};

struct Status {
    uint32_t state = 0, login_id = 0;
    std::string name, admins, from, category;
    uint32_t type = 0;
};

// A field that is missing leaves its member at 0 or empty, so the comparison in the test reports
// it. The binary fields are read as C strings, which relies on each being stored with its
// terminator.
Status ReadStatus(const std::string& block) {
    Status s;
    CZvMsgPtr msg;
    uint64_t used = 0;
    EXPECT_EQ(ZvMsgCreateMessageFromBlock(block.data(), block.size(), msg.Put(), &used), 0u);
    ZvMsgCopyFieldUINT32(msg, "Zv_RouterState", &s.state);
    ZvMsgCopyFieldUINT32(msg, "Zv_LoginId", &s.login_id);
    ZvMsgGetType(msg, &s.type);
    const char* text = nullptr;
    if (ZvMsgGetCategory(msg, &text) == 0 && text) s.category = text;
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, "Zv_RouterName", &data, &size) == 0 && data)
        s.name = static_cast<const char*>(data);
    if (ZvMsgGetBinaryField(msg, "Zv_ListAdmins", &data, &size) == 0 && data)
        s.admins = static_cast<const char*>(data);
    if (ZvMsgGetBinaryField(msg, "Zv_From", &data, &size) == 0 && data)
        s.from = static_cast<const char*>(data);
    return s;
}

class NodeStatusTest : public ::testing::Test {
  protected:
    NodeStatusTest() : m_user(&m_services) {}
    // Runs what is still queued while the user service exists, because the body of the destructor
    // comes before the members are destroyed. This also gives back the references the queue holds.
    ~NodeStatusTest() override { m_services.RunQueued(); }
    CMqUserService& User() { return m_user; }
    std::vector<std::string>& Broadcasts() { return m_services.router.blocks; }
    void Run() { m_services.RunQueued(); }

    // Declared before the user service, which gets its address in the constructor and is destroyed
    // first.
    Services m_services;
    CMqUserService m_user;
};

TEST_F(NodeStatusTest, NotificationsWaitForTheMainThread) {
    User().SetNodeName("N1", 2, 7);
    // SetNodeName has only queued its work so far: state and broadcasts change when the queue
    // runs, not when the notification is made.
    EXPECT_EQ(User().NodeStatus().State(), NS_RouterUser::stDisconnected);
    EXPECT_TRUE(Broadcasts().empty());
    Run();
    EXPECT_EQ(User().NodeStatus().State(), NS_RouterUser::stConnected);
    ASSERT_EQ(Broadcasts().size(), 1u);
    const Status s = ReadStatus(Broadcasts()[0]);
    EXPECT_EQ(s.category, "Zv_System");
    EXPECT_EQ(s.type, 1u);
    // This is stConnected as it appears in the message: node type 2, a name, and no configured
    // links to wait for.
    EXPECT_EQ(s.state, 0x40000u);
    EXPECT_EQ(s.name, "N1");
    EXPECT_EQ(s.login_id, 7u);
    EXPECT_EQ(s.admins, "ADM1, ADM2");
    EXPECT_EQ(s.from, "N1.router");
}

// Each row: the notifications in order, then the state and how many
// broadcasts they caused in all.
TEST_F(NodeStatusTest, StateRule) {
    struct Case {
        const char* name;
        uint32_t configured;
        // Lambdas without captures convert to plain function pointers, so a row can list its steps
        // in place.
        std::vector<void (*)(CMqUserService&)> steps;
        uint32_t state;
        size_t broadcasts;
    };
    // In the disconnect row the connected count goes 0, 1, 0, so the state goes 0x100000, 0x20000,
    // 0x100000 with three broadcasts. After ResetLinkCounts(10), notifications whose second
    // argument is 10 or 9 are ignored and 11 counts. The reset itself broadcasts nothing there, as
    // the single broadcast in the first threshold row comes from the name.
    const std::vector<Case> cases = {
        {"named root connected without links",
         0,
         {[](CMqUserService& u) { u.SetNodeName("ROOT", 2, 1); }},
         0x40000,
         1},
        {"named client without links has no connection",
         1,
         {[](CMqUserService& u) { u.SetNodeName("N1", 0, 1); }},
         0x100000,
         1},
        {"a connected link makes it reconnect",
         1,
         {[](CMqUserService& u) { u.SetNodeName("N1", 0, 1); },
          [](CMqUserService& u) { u.LinkConnected(1, 5); }},
         0x20000,
         2},
        {"all configured links established",
         1,
         {[](CMqUserService& u) { u.SetNodeName("N1", 0, 1); },
          [](CMqUserService& u) { u.LinkConnected(1, 5); },
          [](CMqUserService& u) { u.LinkEstablished(1, 5); }},
         0x40000,
         3},
        {"login failed wins over everything",
         1,
         {[](CMqUserService& u) { u.SetNodeName("N1", 2, 1); },
          [](CMqUserService& u) { u.LinkEstablished(1, 5); },
          [](CMqUserService& u) { u.SetLoginFailed(); }},
         0x80000,
         3},
        {"cleared login failure",
         0,
         {[](CMqUserService& u) { u.SetNodeName("N1", 2, 1); },
          [](CMqUserService& u) { u.SetLoginFailed(); },
          [](CMqUserService& u) { u.ClearLoginFailed(); }},
         0x40000,
         3},
        {"a link at or below the threshold changes nothing",
         1,
         {[](CMqUserService& u) { u.SetNodeName("N1", 0, 1); },
          [](CMqUserService& u) { u.ResetLinkCounts(10); },
          [](CMqUserService& u) { u.LinkConnected(3, 10); },
          [](CMqUserService& u) { u.LinkEstablished(1, 9); }},
         0x100000,
         1},
        {"a link above the threshold counts",
         1,
         {[](CMqUserService& u) { u.SetNodeName("N1", 0, 1); },
          [](CMqUserService& u) { u.ResetLinkCounts(10); },
          [](CMqUserService& u) { u.LinkConnected(1, 11); }},
         0x20000,
         2},
        {"an established count change alone still broadcasts",
         2,
         {[](CMqUserService& u) { u.SetEstablishedCount(1); }},
         0x10000,
         1},
        {"the name cleared drops the root type",
         0,
         {[](CMqUserService& u) { u.SetNodeName("ROOT", 2, 1); },
          [](CMqUserService& u) { u.SetNodeName("", 2, 0); }},
         0x10000,
         2},
        {"a disconnect lowers the count",
         1,
         {[](CMqUserService& u) { u.SetNodeName("N1", 0, 1); },
          [](CMqUserService& u) { u.LinkConnected(1, 5); },
          [](CMqUserService& u) { u.LinkDisconnected(0); }},
         0x100000,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own services and user, so neither counts nor login failure carry over.
        // The configured link count is set before the service is built.
        Services services;
        services.router.configured = c.configured;
        CMqUserService user(&services);
        for (auto step : c.steps) {
            step(user);
            // The queue runs after each step, so every notification takes effect before the next
            // one and the broadcasts can be counted. It also leaves the queue empty of the last
            // step before `user` is destroyed.
            services.RunQueued();
        }
        EXPECT_EQ(user.NodeStatus().State(), c.state);
        EXPECT_EQ(services.router.blocks.size(), c.broadcasts);
        // A wrong count above does not end the test, and back() on an empty vector is undefined,
        // hence the check. The last broadcast must carry the same state that the service reports.
        if (!services.router.blocks.empty()) {
            EXPECT_EQ(ReadStatus(services.router.blocks.back()).state, c.state);
        }
    }
}

TEST_F(NodeStatusTest, NodeNameWithLoginIdZeroKeepsTheId) {
    User().SetNodeName("N1", 2, 42);
    Run();
    // A login id of 0 means no new id: the name changes to N2 while 42 stays. The first
    // notification has already been run, so there is an id to keep.
    User().SetNodeName("N2", 2, 0);
    Run();
    EXPECT_EQ(User().NodeStatus().LoginId(), 42u);
    EXPECT_EQ(User().NodeStatus().NodeName(), "N2");
}

}  // namespace
