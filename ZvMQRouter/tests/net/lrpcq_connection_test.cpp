// A local-queue connection's own answers, without a channel or a router:
// what it says of itself and how a second end is ignored.
#include "net/lrpcq_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "asns/conn_crypto.h"
#include "runtime/lock.h"
#include "zvsys/lrpcq.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"
#include "zvtest/module_services_stub.h"

namespace {

size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// One client connected to the local-queue server of `name`: the client's
// end and the server's channel for it.
void ConnectClient(CLrpcqServer* server, const std::string& name, CLrpcqChannel** client,
                   CLrpcqChannel** channel) {
    ASSERT_EQ(ZvLRPCQCreate(client), 0);
    ASSERT_EQ(ZvLRPCQSetBufferSize(*client, 64 * 1024), 0);
    ZvErrCode connected = -1;
    std::thread connector(
        [&] { connected = ZvLRPCQConnect(*client, name.c_str(), zvtest::Scaled(5000)); });
    const ZvErrCode listened = ZvLRPCQListen(server, channel, zvtest::Scaled(5000));
    connector.join();
    ASSERT_EQ(listened, 0);
    ASSERT_EQ(connected, 0);
}

TEST(LrpcqConnection, AnswersForALocalIncomingLink) {
    conn::CLRPCQServer server(nullptr, nullptr);
    auto* c = new conn::CLRPCQConnection(7, &server);
    EXPECT_EQ(c->GetLUID(), 7);
    EXPECT_FALSE(c->IsOutgoing());
    EXPECT_TRUE(c->IsLocal());
    EXPECT_STREQ(c->GetHostsInfo()->GetHost(), "127.0.0.1");
    EXPECT_EQ(c->GetHostsInfo()->GetPort(), 0u);
    // Connect refuses and still releases the caller's lock: another thread
    // can take it at once.
    CCSI held;
    held.Lock();
    EXPECT_EQ(c->Connect(&held), zverr::COMMON_NOT_IMPLEMENTED);
    std::thread([&] {
        held.Lock();
        held.Unlock();
    }).join();
    c->Release();
}

TEST(LrpcqConnection, OnlyTheFirstCloseActsAndItsLineFollowsTheKind) {
    struct Case {
        bool graceful;
        bool cleared_line;  // the non-graceful line, even for an empty queue
    };
    for (const Case& k : {Case{false, true}, Case{true, false}}) {
        conn::CLRPCQServer server(nullptr, nullptr);
        auto* c = new conn::CLRPCQConnection(1, &server);
        zvtest::CaptureLog();
        EXPECT_EQ(c->Close(true, k.graceful, nullptr), 0);
        EXPECT_EQ(c->Close(true, !k.graceful, nullptr), 0);
        const std::string log = zvtest::GetCapturedLog();
        const std::string cleared = "cleared send queue with total bytes 0";
        EXPECT_EQ(log.find(cleared) != std::string::npos, k.cleared_line) << log;
        EXPECT_EQ(log.find("gracefully closing"), std::string::npos) << log;
        // The second close did nothing: at most one line of either kind.
        EXPECT_EQ(log.find(cleared), log.rfind(cleared)) << log;
        c->Release();
    }
}

// A started connection on a real channel whose client end the test holds:
// a write that finds room in the client's ring goes straight in and leaves
// the send thread asleep; only a frame that has to wait wakes it.
TEST(LrpcqConnection, OnlyAFrameThatMustWaitSignalsTheSendThread) {
    // The connection's handler chain takes the router's built-in link object.
    conn::SetLinkObjectCalls(&NS_RouterAsNs::BuiltinLinkObjectCalls());
    zvtest::ModuleServicesStub services;
    conn::CLRPCQServer manager(&services, nullptr);
    const std::string name = "lrpcq_sendevt_" + std::to_string(getpid());
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0);
    CLrpcqChannel *client = nullptr, *channel = nullptr;
    ConnectClient(server, name, &client, &channel);
    if (HasFatalFailure()) return;

    auto* c = new conn::CLRPCQConnection(3, &manager);
    ASSERT_EQ(c->Start(channel), 0);
    c->TakeSendSignalled();  // whatever the start did

    const std::string frame(1000, 'f');
    for (int n = 0; n < 20; ++n) {
        ASSERT_EQ(c->SendData(frame.data(), frame.size(), 0, nullptr), 0);
        EXPECT_FALSE(c->TakeSendSignalled()) << n;
        const void* body = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(ZvLRPCQRead(client, &body, &size, 5000), 0);
        EXPECT_EQ(size, frame.size());
        ZvLRPCQFinishReading(client);
    }
    EXPECT_EQ(c->QueuedBytes(), 0u);

    // The client stops reading: once its ring is full a frame is queued and
    // the send thread is woken for it.
    bool signalled = false;
    for (int n = 0; n < 200 && !signalled; ++n) {
        ASSERT_EQ(c->SendData(frame.data(), frame.size(), 0, nullptr), 0);
        signalled = c->TakeSendSignalled();
        EXPECT_EQ(signalled, c->QueuedBytes() > 0) << n;
    }
    EXPECT_TRUE(signalled);

    c->Close(true, false, nullptr);
    c->Release();
    ZvLRPCQFree(client);
    ZvLRPCQFreeServer(server);
}

// Connections whose clients go are closed by the server's own thread, not
// through the completion port (the stub has none, so nothing else would close
// them): each leaves the list and its descriptors are given back.
TEST(LrpcqConnection, ConnectionsWhoseClientsGoAreClosedWithoutTheCompletionPort) {
    conn::SetLinkObjectCalls(&NS_RouterAsNs::BuiltinLinkObjectCalls());
    zvtest::ModuleServicesStub services;
    conn::CLRPCQServer manager(&services, nullptr);
    const std::string name = "lrpcq_closer_" + std::to_string(getpid());
    ASSERT_EQ(manager.Start(name.c_str()), 0);
    const size_t before = OpenDescriptors();
    constexpr int kClients = 8;
    for (int round = 0; round < 2; ++round) {
        CLrpcqChannel* clients[kClients] = {};
        for (CLrpcqChannel*& client : clients) {
            ASSERT_EQ(ZvLRPCQCreate(&client), 0);
            ASSERT_EQ(ZvLRPCQConnect(client, name.c_str(), zvtest::Scaled(5000)), 0);
        }
        ASSERT_TRUE(zvtest::WaitUntil([&] { return manager.ConnectionCount() == kClients; }))
            << manager.ConnectionCount();
        for (CLrpcqChannel* client : clients) ZvLRPCQFree(client);
        EXPECT_TRUE(zvtest::WaitUntil([&] { return manager.ConnectionCount() == 0; }))
            << manager.ConnectionCount();
        EXPECT_TRUE(zvtest::WaitUntil([&] { return OpenDescriptors() == before; }))
            << OpenDescriptors() << " open, " << before << " before";
    }
    manager.Stop();
}

// The same for a connection with a backlog whose client stops reading and
// goes: the thread that finds the end joins the other, busy one.
TEST(LrpcqConnection, AConnectionWithABacklogIsClosedWhenItsClientGoes) {
    conn::SetLinkObjectCalls(&NS_RouterAsNs::BuiltinLinkObjectCalls());
    zvtest::ModuleServicesStub services;
    conn::CLRPCQServer manager(&services, nullptr);
    const std::string name = "lrpcq_backlog_" + std::to_string(getpid());
    ASSERT_EQ(manager.Start((name + "_m").c_str()), 0);
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0);
    const size_t before = OpenDescriptors();
    CLrpcqChannel *client = nullptr, *channel = nullptr;
    ConnectClient(server, name, &client, &channel);
    if (HasFatalFailure()) return;
    auto* c = new conn::CLRPCQConnection(3, &manager);
    ASSERT_EQ(c->Start(channel), 0);
    const std::string frame(1000, 'f');
    for (int n = 0; n < 200 && c->QueuedBytes() == 0; ++n)
        ASSERT_EQ(c->SendData(frame.data(), frame.size(), 0, nullptr), 0);
    EXPECT_GT(c->QueuedBytes(), 0u);
    ZvLRPCQFree(client);
    EXPECT_TRUE(zvtest::WaitUntil([&] { return manager.ConnectionCount() == 0; }));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return c->QueuedBytes() == 0; }));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return OpenDescriptors() == before; }))
        << OpenDescriptors() << " open, " << before << " before";
    c->Release();
    ZvLRPCQFreeServer(server);
    manager.Stop();
}

}  // namespace
