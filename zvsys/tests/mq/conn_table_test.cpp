// The connection table over engines of the test's own: counted starts,
// handles, connect and its fatal flag, disconnect and free, handlers for
// every connection, the multiple-handle calls, and the transport choice with
// its plug-in registry.
#include "mq/api/conn_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_transport.h"
#include "mq/api/null_conn.h"
#include "mq/engine/mq_conn.h"
#include "zvsys/msg.h"
#include "zvtest/log_capture.h"

namespace {

using namespace NS_ZvMQ;

// Handles are plain numbers carried in a pointer type. H and N convert both ways, so a test can
// make up a handle the table has not given out, such as H(12345), and compare real ones with 1, 2,
// 3. Neither reads memory through the pointer.
ZvMQConnHandle H(uint64_t n) {
    return reinterpret_cast<ZvMQConnHandle>(static_cast<uintptr_t>(n));
}
uint64_t N(ZvMQConnHandle h) {
    return reinterpret_cast<uintptr_t>(h);
}

// An engine whose answers the test sets. It connects when its connect
// result is 0; GetMsg hands out queued results; PostMsg answers per message.
class FakeEngine final : public IMQConnection {
  public:
    // The constructor and destructor keep alive equal to the number of existing engines, so a
    // reference that is not given back shows up as a count above 0 in TearDown.
    FakeEngine() { ++alive; }
    ~FakeEngine() override { --alive; }

    // Records what the table passed on, then answers with the result set by the test. A non-zero
    // result leaves connected false, so the engine goes on reporting status 1.
    ZvErrCode Connect(const char* s, uint32_t t, int* fatal) override {
        conn_str = s;
        timeout = t;
        saw_fatal = fatal ? *fatal : -1;
        if (connect_result == 0) connected = true;
        return connect_result;
    }
    // Writes the id to the shared order list, which tells a real disconnect from a mere release.
    // It gives up no reference: alive falls in the destructor alone.
    void Disconnect() override {
        ++disconnects;
        order.push_back(id);
        connected = false;
    }
    ZvErrCode Login(const char*, uint32_t*) override { return 0; }
    ZvErrCode Logout() override { return 0; }
    // Takes one queued result per call and ignores the time-out. With an empty queue it answers
    // MQ_TIMEOUT at once, so any waiting that a test measures was done by the table.
    ZvErrCode GetMsg(ZvMsg** msg, uint32_t) override {
        // Set before the loop below, so a test thread that sees it true knows the call is already
        // inside the engine and will stay there until block_get_msg is cleared.
        in_get_msg = true;
        while (block_get_msg) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        in_get_msg = false;
        if (get_results.empty()) return zverr::MQ_TIMEOUT;
        const ZvErrCode rc = get_results.front();
        get_results.erase(get_results.begin());
        // A message is made for a 0 result alone; with an error the caller's pointer stays as it
        // was.
        if (rc == 0) ZvMsgCreateMessage(msg);
        return rc;
    }
    // Notes the pointer even when the answer is an error, so posted lists the attempts. The
    // pointers are borrowed: the test must keep its messages alive while it compares them.
    // Messages without an entry in post_results succeed.
    ZvErrCode PostMsg(ZvMsg* msg) override {
        posted.push_back(msg);
        auto it = post_results.find(msg);
        return it == post_results.end() ? 0 : it->second;
    }
    ZvErrCode AsyncSendMsg(ZvMsg*, uint32_t, ZvMQMsgCallback, void*) override { return 0; }
    ZvErrCode SendMsg(ZvMsg*, ZvMsg**, uint32_t) override { return 0; }
    ZvErrCode PostReplyMsg(ZvMsg*, ZvMsg*) override { return 0; }
    // Tests use these two values to tell a connected engine from one that failed to connect or was
    // disconnected; an idle handle also answers 1.
    uint32_t GetStatus() override { return connected ? 0x40002 : 1; }
    uint32_t GetLastLoginId() override { return 0; }
    uint32_t GetStateLoginId() override { return 0; }
    ZvErrCode GetNodeName(char*, uint64_t*) override { return 0; }
    ZvErrCode GetAppName(char*, uint64_t*) override { return 0; }
    ZvErrCode ServiceRegister(const char*, uint8_t) override { return 0; }
    ZvErrCode ServiceUnregister(const char*) override { return 0; }
    ZvErrCode ServiceResolve(const char*, char*, uint64_t*, const char* const*, uint32_t,
                             ZvMQMsgCallback, void*) override {
        return 0;
    }
    bool IsAdmin(const char*) override { return true; }
    ZvErrCode GetMsgEx(ZvMsg** msg, uint32_t t, void*) override { return GetMsg(msg, t); }
    // Copies the record, so it stays valid after the caller's has gone, and appends it, so tests
    // can check the order of arrival as well as the content. A null record is not allowed.
    ZvErrCode RegisterLLMsgHandler(uint32_t type, const ZvLLMsgHandlerRecord* r) override {
        handlers.emplace_back(type, *r);
        return 0;
    }
    ZvErrCode PostLLMsg(uint32_t, uint32_t, const void*, uint32_t) override { return 0; }
    ZvErrCode Ioctl(ZvMQIoctlRequest*) override { return 0; }

    uint64_t id = 0;
    std::string conn_str;
    uint32_t timeout = 0;
    // Stays -2 until Connect is called, becomes -1 when Connect got no flag pointer, and otherwise
    // holds the flag's value on entry to the engine.
    int saw_fatal = -2;
    ZvErrCode connect_result = 0;
    bool connected = false;
    int disconnects = 0;
    std::vector<ZvErrCode> get_results;
    // Atomic because the reading thread and the test thread use them at the same time while GetMsg
    // is blocked.
    std::atomic<bool> block_get_msg{false}, in_get_msg{false};
    std::map<ZvMsg*, ZvErrCode> post_results;
    std::vector<ZvMsg*> posted;
    std::vector<std::pair<uint32_t, ZvLLMsgHandlerRecord>> handlers;

    // Shared by all engines and not reset in SetUp: it must come back to 0 by itself, or the next
    // check in TearDown fails too.
    static inline std::atomic<int> alive{0};
    static inline std::vector<uint64_t> order;  // ids in the order of their disconnects
};

// What the engine maker does next, and the engines it made.
struct Maker {
    // Two places to fail: a non-zero next_result stops Make before an engine exists, while
    // next_connect_result is copied into the new engine and comes out of its Connect. Both stay
    // set until a test or SetUp changes them.
    static inline ZvErrCode next_result = 0;
    static inline ZvErrCode next_connect_result = 0;
    // Engines by id; an entry may outlive its engine: look, don't touch.
    static inline std::vector<std::pair<uint64_t, FakeEngine*>> made;

    // Ignores the connect string and the registry. On a refusal neither out nor made is touched,
    // so the size of made counts the engines really created.
    static ZvErrCode Make(const char*, uint64_t id, const CPluginRegistry&,
                          CZvRcPtr<IMQConnection>* out) {
        if (next_result) return next_result;
        auto* e = new FakeEngine;
        e->id = id;
        e->connect_result = next_connect_result;
        // Keeps a raw pointer without a reference, so the list does not prolong an engine's life
        // and cannot hide a leak from the alive count.
        made.emplace_back(id, e);
        *out = CZvRcPtr<IMQConnection>(e);
        return 0;
    }
};

int g_socket_error = 0;
int g_socket_starts = 0, g_socket_stops = 0;
// Counts attempts, failed ones included: one failed start followed by a good one gives
// g_socket_starts 2. Any non-zero g_socket_error makes the start fail.
int StartSockets() {
    ++g_socket_starts;
    return g_socket_error;
}
void StopSockets() {
    ++g_socket_stops;
}

// Googletest builds a new fixture, and so a new table whose handles begin at 1, for each test. The
// fakes' settings and counts are static or global and outlive the fixture, which is why SetUp
// resets them.
class ConnTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Maker::next_result = 0;
        Maker::next_connect_result = 0;
        Maker::made.clear();
        FakeEngine::order.clear();
        g_socket_error = 0;
        g_socket_starts = g_socket_stops = 0;
    }
    // Undoes however many starts the test left, since the table lets go of its engines at the last
    // Cleanup. The engine count can be checked after that loop, not before it; tests therefore
    // need no Cleanup of their own.
    void TearDown() override {
        while (table.StartCount() > 0) table.Cleanup();
        EXPECT_EQ(FakeEngine::alive, 0);
    }

    // Needs a started table. The flag begins at -1, so reading 0 afterwards proves that Connect
    // wrote it.
    ZvMQConnHandle Connected(const char* s = "APPNAME=a;PORT=1") {
        ZvMQConnHandle h = nullptr;
        EXPECT_EQ(table.Create(&h), 0u);
        int fatal = -1;
        EXPECT_EQ(table.Connect(h, s, 100, &fatal), 0u);
        EXPECT_EQ(fatal, 0);
        return h;
    }
    // A handle that was connected twice has two entries, and the later one wins. The result is
    // null if no engine was made for the handle, and may point to a destroyed engine once the
    // table and the callers have let go of it.
    FakeEngine* Engine(ZvMQConnHandle h) {
        FakeEngine* found = nullptr;
        for (const auto& [id, e] : Maker::made)
            if (id == N(h)) found = e;  // the latest
        return found;
    }

    // Both outside dependencies are replaced, so no real sockets are started and each engine the
    // table gets is a FakeEngine.
    CConnTable table{SocketLayer{&StartSockets, &StopSockets}, &Maker::Make};
};

// The start count goes 0, 1, 2, 1, 0, and the socket layer is touched at the first step up and the
// last step down. Handle numbers run on across a restart, so an old handle cannot reach a new
// connection.
TEST_F(ConnTableTest, CountedStartsAndHandlesThatAreNeverReused) {
    ZvMQConnHandle h = nullptr;
    EXPECT_EQ(table.Create(&h), zverr::MQ_NOT_INITIALIZED_YET);
    // The table is still not started here, yet the answer is about the argument: the null pointer
    // is checked before the start count.
    EXPECT_EQ(table.Create(nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    ASSERT_EQ(table.Startup(), 0u);
    ASSERT_EQ(table.Startup(), 0u);
    EXPECT_EQ(g_socket_starts, 1);
    ZvMQConnHandle h1 = nullptr, h2 = nullptr;
    ASSERT_EQ(table.Create(&h1), 0u);
    ASSERT_EQ(table.Create(&h2), 0u);
    EXPECT_EQ(N(h1), 1u);
    EXPECT_EQ(N(h2), 2u);

    // One cleanup of two starts changes nothing.
    table.Cleanup();
    EXPECT_EQ(table.Find(h1)->GetStatus(), 1u);
    EXPECT_EQ(g_socket_stops, 0);

    // The last one drops every handle.
    table.Cleanup();
    EXPECT_EQ(g_socket_stops, 1);
    EXPECT_EQ(table.Find(h1).get(), TheInvalidHandleConnection());
    EXPECT_EQ(table.Find(h1)->GetStatus(), 4u);
    EXPECT_EQ(table.Create(&h), zverr::MQ_NOT_INITIALIZED_YET);
    table.Cleanup();  // nothing started: nothing happens
    EXPECT_EQ(g_socket_stops, 1);

    // Starting again goes on counting.
    ASSERT_EQ(table.Startup(), 0u);
    ASSERT_EQ(table.Create(&h), 0u);
    EXPECT_EQ(N(h), 3u);
}

TEST_F(ConnTableTest, FailedFirstStartLeavesNothingStarted) {
    g_socket_error = 10091;
    zvtest::CaptureLog();
    EXPECT_EQ(table.Startup(), zverr::MQ_WINSOCK_INIT);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't initialize WinSock library;error"), std::string::npos) << log;
    EXPECT_EQ(table.StartCount(), 0);
    ZvMQConnHandle h = nullptr;
    EXPECT_EQ(table.Create(&h), zverr::MQ_NOT_INITIALIZED_YET);

    // The next start really starts.
    g_socket_error = 0;
    ASSERT_EQ(table.Startup(), 0u);
    // The failed attempt counts as the first. Had the failure left the start count at 1, this
    // second Startup would have skipped the socket layer and the number would still be 1.
    EXPECT_EQ(g_socket_starts, 2);
    EXPECT_EQ(table.StartCount(), 1);
    EXPECT_EQ(table.Create(&h), 0u);
}

// Refusals made before the engine's connect set the flag to 1. Setting it to -1 before such a call
// shows that the table wrote it, rather than that an old value was left over.
TEST_F(ConnTableTest, ConnectAndItsFatalFlag) {
    ASSERT_EQ(table.Startup(), 0u);
    ZvMQConnHandle h = nullptr;
    ASSERT_EQ(table.Create(&h), 0u);

    int fatal = -1;
    EXPECT_EQ(table.Connect(H(12345), "APPNAME=a", 100, &fatal), zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(fatal, 1);
    fatal = -1;
    EXPECT_EQ(table.Connect(h, nullptr, 100, &fatal), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(fatal, 1);
    // A string the engine maker refuses: its code, the handle unchanged.
    Maker::next_result = zverr::COMMON_WRONG_ARGUMENTS;
    fatal = -1;
    EXPECT_EQ(table.Connect(h, "APPNAME=a", 100, &fatal), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(fatal, 1);
    // A created handle holds the shared null connection until it gets an engine; a refused connect
    // string must leave that in place so the handle can be tried again.
    EXPECT_EQ(table.Find(h).get(), TheNullConnection());
    Maker::next_result = 0;

    // The engine's connect runs with the flag cleared and the arguments as
    // given; without a flag pointer too.
    ASSERT_EQ(table.Connect(h, "APPNAME=a;PORT=1", 250, &fatal), 0u);
    FakeEngine* e = Engine(h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->saw_fatal, 0);
    EXPECT_EQ(e->conn_str, "APPNAME=a;PORT=1");
    EXPECT_EQ(e->timeout, 250u);
    EXPECT_EQ(table.Find(h)->GetStatus(), 0x40002u);

    // Connected: refused, flag left at 1, engine untouched.
    fatal = -1;
    EXPECT_EQ(table.Connect(h, "APPNAME=a;PORT=1", 100, &fatal), zverr::MQ_ALREADY_CONNECTED);
    EXPECT_EQ(fatal, 1);
    // Still one engine, so the second connect was refused before the maker was asked, and the
    // maker's earlier refusal added no entry either.
    EXPECT_EQ(Maker::made.size(), 1u);

    // After a disconnect the same handle connects again, with a new engine.
    ASSERT_EQ(table.Disconnect(h), 0u);
    EXPECT_EQ(FakeEngine::order, (std::vector<uint64_t>{N(h)}));
    // Disconnect also drops the table's reference, which was the last one, so e must not be used
    // from here on.
    EXPECT_EQ(FakeEngine::alive, 0);
    EXPECT_EQ(table.Find(h)->GetStatus(), 1u);
    EXPECT_EQ(table.Connect(h, "APPNAME=a;PORT=1", 100, nullptr), 0u);
    // Two entries although one engine is alive: made keeps the entry of the engine destroyed by
    // the disconnect.
    EXPECT_EQ(Maker::made.size(), 2u);
    EXPECT_EQ(table.Disconnect(H(12345)), zverr::MQ_INVALID_CONN_HANDLE);
}

TEST_F(ConnTableTest, FailedEngineIsReplacedByTheNextConnect) {
    ASSERT_EQ(table.Startup(), 0u);
    ZvMQConnHandle h = nullptr;
    ASSERT_EQ(table.Create(&h), 0u);
    Maker::next_connect_result = zverr::MQ_TIMEOUT;
    EXPECT_EQ(table.Connect(h, "APPNAME=a;PORT=1", 100, nullptr), zverr::MQ_TIMEOUT);
    // The entry keeps the failed engine; it answers status 1.
    EXPECT_EQ(table.Find(h).get(), Maker::made.at(0).second);
    EXPECT_EQ(FakeEngine::alive, 1);

    Maker::next_connect_result = 0;
    EXPECT_EQ(table.Connect(h, "APPNAME=a;PORT=1", 100, nullptr), 0u);
    // The failed one was released without a disconnect.
    EXPECT_EQ(FakeEngine::alive, 1);
    // Disconnect would have appended the id. The failed engine never connected, so replacing it
    // just releases it: alive stays at 1 because one engine went and one came.
    EXPECT_TRUE(FakeEngine::order.empty());
}

// The time-out is 3000 when the item is missing or empty, otherwise its number. The last case,
// timeout=42 followed by a comma, also covers a lower-case key and the other separator.
TEST_F(ConnTableTest, TimeoutItemOfTheSecondConnect) {
    ASSERT_EQ(table.Startup(), 0u);
    const struct {
        const char* conn_str;
        uint32_t timeout;
    } cases[] = {
        {"APPNAME=a;PORT=1", 3000},
        {"APPNAME=a;PORT=1;TIMEOUT=500", 500},
        {"APPNAME=a;PORT=1;TIMEOUT=", 3000},
        {"timeout=42,APPNAME=a;PORT=1", 42},
    };
    for (const auto& c : cases) {
        // Each case needs its own handle, because a handle that is already connected would be
        // refused with MQ_ALREADY_CONNECTED.
        ZvMQConnHandle h = nullptr;
        ASSERT_EQ(table.Create(&h), 0u);
        ASSERT_EQ(table.ConnectWithTimeoutItem(h, c.conn_str, nullptr), 0u);
        EXPECT_EQ(Engine(h)->timeout, c.timeout) << c.conn_str;
    }
    int fatal = -1;
    // H(1) is the first case's handle and is connected by now, so this also shows that a null
    // string is reported before the handle's state.
    EXPECT_EQ(table.ConnectWithTimeoutItem(H(1), nullptr, &fatal), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(fatal, 1);
}

TEST_F(ConnTableTest, FreeAndInterfaceAccess) {
    ASSERT_EQ(table.Startup(), 0u);
    ZvMQConnHandle idle = nullptr;
    ASSERT_EQ(table.Create(&idle), 0u);
    const ZvMQConnHandle h = Connected();

    // A non-null value that is not dereferenced: the null found after the unknown handle below
    // proves that GetInterface clears the output on that failure.
    IMQConnection* c = reinterpret_cast<IMQConnection*>(1);
    EXPECT_EQ(table.GetInterface(h, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(table.GetInterface(H(999), &c), zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(table.GetInterface(idle, &c), zverr::MQ_NOT_CONNECTED_YET);
    // Success hands the caller a reference of its own, which must be given back with Release; the
    // last part of this test relies on it.
    ASSERT_EQ(table.GetInterface(h, &c), 0u);
    EXPECT_EQ(c, Engine(h));

    // Freed while the caller holds a reference: disconnected at once,
    // destroyed with the last reference.
    ASSERT_EQ(table.Free(h), 0u);
    EXPECT_EQ(Engine(h)->disconnects, 1);
    EXPECT_EQ(FakeEngine::alive, 1);
    c->Release();
    EXPECT_EQ(FakeEngine::alive, 0);
    EXPECT_EQ(table.Free(h), zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(table.Find(h)->GetStatus(), 4u);
    EXPECT_EQ(table.Free(idle), 0u);
}

TEST_F(ConnTableTest, ConnectionFreedDuringAnOperationLivesUntilItEnds) {
    ASSERT_EQ(table.Startup(), 0u);
    const ZvMQConnHandle h = Connected();
    FakeEngine* e = Engine(h);
    e->block_get_msg = true;
    std::thread reader([&] {
        // The object returned by Find is a temporary that lives to the end of the next statement.
        // Its reference keeps the engine alive through GetMsg after Free has dropped the table's.
        CZvMsgPtr msg;
        table.Find(h)->GetMsg(msg.Put(), 0);
    });
    while (!e->in_get_msg) std::this_thread::yield();
    // Free has to return while GetMsg is still blocked. If it waited for the operation to end, the
    // test would hang, since block_get_msg is cleared further down.
    ASSERT_EQ(table.Free(h), 0u);
    EXPECT_EQ(FakeEngine::alive, 1);
    // Last use of e: once the flag is cleared the reader may finish and destroy the engine at any
    // moment. The count is therefore checked after the join.
    e->block_get_msg = false;
    reader.join();
    EXPECT_EQ(FakeEngine::alive, 0);
}

TEST_F(ConnTableTest, LastCleanupDisconnectsEveryConnectionInHandleOrder) {
    ASSERT_EQ(table.Startup(), 0u);
    const ZvMQConnHandle a = Connected();
    ZvMQConnHandle idle = nullptr;
    ASSERT_EQ(table.Create(&idle), 0u);
    const ZvMQConnHandle b = Connected();
    table.Cleanup();
    // The handles are 1, 2 and 3, and the list is {1, 3}: the idle handle 2 has no engine to
    // disconnect.
    EXPECT_EQ(FakeEngine::order, (std::vector<uint64_t>{N(a), N(b)}));
    EXPECT_EQ(FakeEngine::alive, 0);
}

// FakeEngine stores records without calling them, so this function serves as an address to
// compare.
ZvErrCode Handler(ZvMQConnHandle, const void*, uint32_t, void*) {
    return 0;
}

// A null handle means every connection, now and later. Accepted types run from 0x12000 to 0x12FFF:
// both ends are registered in this test, and their neighbours 0x11FFF and 0x13000 are refused.
TEST_F(ConnTableTest, HandlersForEveryConnection) {
    int user = 0;
    // Before the start: only the every-connection map is written.
    ASSERT_EQ(table.RegisterLLMsgHandler(nullptr, 0x12001, &Handler, &user), 0u);
    ASSERT_EQ(table.RegisterLLMsgHandler(nullptr, 0x12004, &Handler, &user), 0u);
    EXPECT_EQ(table.RegisterLLMsgHandler(H(1), 0x12001, &Handler, &user),
              zverr::MQ_INVALID_CONN_HANDLE);
    // The same code comes back for the null handle and for unknown ones, so the type is checked
    // before the handle.
    for (uint32_t bad : {0x11FFFu, 0x13000u, 0u})
        for (uint64_t handle : {0ull, 1ull, 777ull})
            EXPECT_EQ(table.RegisterLLMsgHandler(H(handle), bad, &Handler, &user),
                      zverr::CONN_LL_INVALID_SYS_TYPE);

    // The start puts the default handler under 0x12004, over the earlier one.
    ASSERT_EQ(table.Startup(), 0u);
    ZvMQConnHandle idle = nullptr;
    ASSERT_EQ(table.Create(&idle), 0u);
    EXPECT_EQ(table.RegisterLLMsgHandler(idle, 0x12000, &Handler, &user),
              zverr::MQ_NOT_CONNECTED_YET);

    // A new engine gets every record, in ascending type, before its connect.
    const ZvMQConnHandle h = Connected();
    FakeEngine* e = Engine(h);
    // Two records, 0x12001 and 0x12004. The refused registration of 0x12000 on the idle handle was
    // not kept for later, or it would be here as a third.
    ASSERT_EQ(e->handlers.size(), 2u);
    EXPECT_EQ(e->handlers[0].first, 0x12001u);
    EXPECT_EQ(e->handlers[0].second.callback, &Handler);
    EXPECT_EQ(e->handlers[0].second.user, &user);
    EXPECT_EQ(e->handlers[1].first, 0x12004u);
    EXPECT_EQ(e->handlers[1].second.callback, &ZvMQDefaultLLMsgHandler);
    EXPECT_EQ(e->handlers[1].second.user, nullptr);

    // Later registrations: on that connection only, or on every one; a null
    // callback stands for the default handler.
    EXPECT_EQ(table.RegisterLLMsgHandler(h, 0x12FFF, nullptr, &user), 0u);
    EXPECT_EQ(table.RegisterLLMsgHandler(nullptr, 0x12000, &Handler, nullptr), 0u);
    ASSERT_EQ(e->handlers.size(), 4u);
    EXPECT_EQ(e->handlers[2].first, 0x12FFFu);
    EXPECT_EQ(e->handlers[2].second.callback, &ZvMQDefaultLLMsgHandler);
    EXPECT_EQ(e->handlers[3].first, 0x12000u);
    // The map holds 0x12000, 0x12001 and 0x12004. Type 0x12FFF went to one connection and is not
    // in it, while e has four records: two from its connect and the two added since.
    EXPECT_EQ(table.EveryConnectionHandlers().size(), 3u);

    // The map survives the last cleanup.
    table.Cleanup();
    EXPECT_EQ(table.EveryConnectionHandlers().size(), 3u);
}

TEST_F(ConnTableTest, PostMultipleMessages) {
    ASSERT_EQ(table.Startup(), 0u);
    const ZvMQConnHandle h = Connected();
    CZvMsgPtr m[3];
    for (auto& msg : m) ASSERT_EQ(ZvMsgCreateMessage(msg.Put()), 0u);
    ZvMsg* msgs[3] = {m[0], m[1], m[2]};
    // Filled with 9, a value no case here expects, so a slot that was not written is noticed.
    uint32_t results[3] = {9, 9, 9};

    // The failure sits in the middle: result 0 for the third message shows that posting goes on
    // after an error, and MQ_NOT_ALL_POSTED sums up the mixed outcome.
    Engine(h)->post_results[m[1]] = zverr::MQ_TIMEOUT;
    EXPECT_EQ(table.PostMultipleMsgs(h, msgs, 3, results), zverr::MQ_NOT_ALL_POSTED);
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], zverr::MQ_TIMEOUT);
    EXPECT_EQ(results[2], 0u);

    Engine(h)->post_results.clear();
    EXPECT_EQ(table.PostMultipleMsgs(h, msgs, 3, results), 0u);

    // Bad arguments: nothing is posted.
    Engine(h)->posted.clear();
    // The null comes second, so the empty posted list below proves that the whole array is checked
    // before the first message goes out.
    ZvMsg* with_null[3] = {m[0], nullptr, m[2]};
    EXPECT_EQ(table.PostMultipleMsgs(h, with_null, 3, results), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(table.PostMultipleMsgs(h, msgs, 0, results), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(table.PostMultipleMsgs(h, msgs, 3, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(table.PostMultipleMsgs(h, nullptr, 3, results), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_TRUE(Engine(h)->posted.empty());

    // A connection that cannot post at all: its code, results untouched.
    uint32_t untouched[3] = {9, 9, 9};
    ZvMQConnHandle idle = nullptr;
    ASSERT_EQ(table.Create(&idle), 0u);
    EXPECT_EQ(table.PostMultipleMsgs(idle, msgs, 3, untouched), zverr::MQ_NOT_CONNECTED_YET);
    EXPECT_EQ(table.PostMultipleMsgs(H(999), msgs, 3, untouched), zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(untouched[0], 9u);
}

TEST_F(ConnTableTest, GetMessageFromMultipleHandles) {
    ASSERT_EQ(table.Startup(), 0u);
    const ZvMQConnHandle a = Connected();
    const ZvMQConnHandle b = Connected();
    // The first try on b times out and the second gives a message, while a has nothing at all. The
    // call can succeed only if the table goes round the handles again.
    Engine(b)->get_results = {zverr::MQ_TIMEOUT, 0};

    const ZvMQConnHandle both[2] = {a, b};
    uint64_t count = 2;
    CZvMsgPtr msg;
    EXPECT_EQ(table.GetMsgFromMultiple(&count, both, msg.Put(), 1000), 0u);
    // The count is both input and output: it goes in as the number of handles, 2, and comes back
    // as the index of the handle that answered, here 1 for b. It must be set again before each
    // further call.
    EXPECT_EQ(count, 1u);
    EXPECT_NE(msg.Get(), nullptr);

    // An unknown handle answers at once, with its index.
    const ZvMQConnHandle unknown_first[2] = {H(999), a};
    count = 2;
    EXPECT_EQ(table.GetMsgFromMultiple(&count, unknown_first, msg.Put(), 1000),
              zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(count, 0u);

    // Nothing anywhere: the time-out, after it has passed.
    count = 2;
    const auto start = std::chrono::steady_clock::now();
    // The fake engines answer without waiting, so the 30 ms measured below are spent in the
    // table's own loop.
    EXPECT_EQ(table.GetMsgFromMultiple(&count, both, msg.Put(), 30), zverr::MQ_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    count = 0;
    EXPECT_EQ(table.GetMsgFromMultiple(&count, both, msg.Put(), 0), zverr::COMMON_WRONG_ARGUMENTS);
    count = 1;
    EXPECT_EQ(table.GetMsgFromMultiple(nullptr, both, msg.Put(), 0), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(table.GetMsgFromMultiple(&count, nullptr, msg.Put(), 0),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(table.GetMsgFromMultiple(&count, both, nullptr, 0), zverr::COMMON_WRONG_ARGUMENTS);
}

// Four threads make 50 handles each. Sorted, the 200 numbers must be exactly 1 to 200, which rules
// out both duplicates and gaps.
TEST_F(ConnTableTest, ManyThreadsCreateConnectAndFree) {
    ASSERT_EQ(table.Startup(), 0u);
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    std::mutex seen_mutex;
    std::vector<uint64_t> seen;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                ZvMQConnHandle h = nullptr;
                // A failed ASSERT in a lambda leaves that lambda alone, ending this thread's work
                // but not the test; the size check after the joins would then fail as well.
                ASSERT_EQ(table.Create(&h), 0u);
                {
                    std::lock_guard<std::mutex> guard(seen_mutex);
                    seen.push_back(N(h));
                }
                EXPECT_EQ(table.Find(h)->GetStatus(), 1u);
                // Writes the map shared by every connection from all threads while handles are
                // created and freed, so the two kinds of change overlap.
                table.RegisterLLMsgHandler(nullptr, 0x12100, &Handler, nullptr);
                EXPECT_EQ(table.Free(h), 0u);
            }
        });
    for (auto& t : threads) t.join();
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), size_t{kThreads * kEach});
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
}

// The transport choice and the plug-in registry, with the library's own
// engine maker.
class TransportChoiceTest : public ::testing::Test {
  protected:
    // A creator that makes nothing. It stands for a failing plug-in in the choice test and for any
    // valid function in the registry test.
    static IZvMQTransport* NoTransport(void*, ZvMQConnHandle) { return nullptr; }

    // The engine's device kind, or the refusal's code and log.
    struct Result {
        // The kind has meaning only when rc is 0; after a refusal it is the kTcp that Choose
        // filled in.
        ZvErrCode rc;
        DeviceKind kind;
        std::string log;
    };
    // Captures the log around one MakeEngine call. The engine is released on return, so the result
    // holds copies and no pointer into it. The cast is unchecked and relies on MakeEngine
    // producing MqConn objects.
    Result Choose(const char* s) {
        zvtest::CaptureLog();
        CZvRcPtr<IMQConnection> engine;
        Result r{MakeEngine(s, 7, plugins, &engine), DeviceKind::kTcp, ""};
        r.log = zvtest::GetCapturedLog();
        if (r.rc == 0) r.kind = static_cast<MqConn*>(engine.get())->Kind();
        return r;
    }

    CPluginRegistry plugins;
};

TEST_F(TransportChoiceTest, ChoosesByTheConnectString) {
    ASSERT_EQ(plugins.Register("abc", &zvtest::CLoopbackTransport::Create), 0u);
    ASSERT_EQ(plugins.Register("none", &NoTransport), 0u);
    // A plug-in name other than default decides first: abc needs no APPNAME and may even come with
    // both ports. Otherwise exactly one of PORT and LRPCQ_PORT must have a value, plus APPNAME.
    // With LRPCQ_PORT, multicast is used unless MULTICAST is 0; 2, empty and missing all keep it.
    const struct {
        const char* conn_str;
        ZvErrCode rc;
        DeviceKind kind;
        const char* log;
    } cases[] = {
        {"LRPCQ_PORT=4001;APPNAME=a", 0, DeviceKind::kLrpcqMulticast, ""},
        {"LRPCQ_PORT=4001;APPNAME=a;MULTICAST=0", 0, DeviceKind::kLrpcq, ""},
        {"LRPCQ_PORT=4001;APPNAME=a;MULTICAST=2", 0, DeviceKind::kLrpcqMulticast, ""},
        {"LRPCQ_PORT=4001;APPNAME=a;MULTICAST=", 0, DeviceKind::kLrpcqMulticast, ""},
        {"PORT=4001;APPNAME=a", 0, DeviceKind::kTcp, ""},
        {"appname=a;port=4001", 0, DeviceKind::kTcp, ""},
        {"PLUGIN_NAME=default;PORT=4001;APPNAME=a", 0, DeviceKind::kTcp, ""},
        {"PLUGIN_NAME=abc", 0, DeviceKind::kPlugin, ""},
        {"PLUGIN_NAME=abc;PORT=1;LRPCQ_PORT=2", 0, DeviceKind::kPlugin, ""},
        {"PORT=4001;LRPCQ_PORT=4001;APPNAME=a",
         zverr::COMMON_WRONG_ARGUMENTS,
         {},
         "Incorrect connection str; both PORT and LRPCQ_PORT are not empty"},
        {"APPNAME=a",
         zverr::COMMON_WRONG_ARGUMENTS,
         {},
         "Incorrect connection str; both PORT and LRPCQ_PORT are empty"},
        {"PORT=;LRPCQ_PORT;APPNAME=a",
         zverr::COMMON_WRONG_ARGUMENTS,
         {},
         "Incorrect connection str; both PORT and LRPCQ_PORT are empty"},
        {"PORT=4001",
         zverr::COMMON_WRONG_ARGUMENTS,
         {},
         "Incorrect connection  str; APPNAME is empty"},
        {"PLUGIN_NAME=xyz;PORT=4001;APPNAME=a",
         zverr::COMMON_WRONG_ARGUMENTS,
         {},
         "No plugin with name 'xyz'"},
        {"PLUGIN_NAME=ABC", zverr::COMMON_WRONG_ARGUMENTS, {}, "No plugin with name 'ABC'"},
        {"PLUGIN_NAME=none",
         zverr::COMMON_WRONG_ARGUMENTS,
         {},
         "Plugin 'none' created no transport"},
    };
    for (const auto& c : cases) {
        const Result r = Choose(c.conn_str);
        SCOPED_TRACE(c.conn_str);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(r.kind, c.kind);
            // An accepted string must also log nothing, which the search for a part of the text in
            // the other branch could not show.
            EXPECT_EQ(r.log, "");
        } else {
            EXPECT_NE(r.log.find(c.log), std::string::npos) << r.log;
        }
    }
    EXPECT_EQ(zvtest::CLoopbackTransport::Live(), 0);
}

TEST_F(TransportChoiceTest, PluginEngineHoldsItsTransport) {
    ASSERT_EQ(plugins.Register("loop", &zvtest::CLoopbackTransport::Create), 0u);
    CZvRcPtr<IMQConnection> engine;
    ASSERT_EQ(MakeEngine("PLUGIN_NAME=loop", 7, plugins, &engine), 0u);
    auto* conn = static_cast<MqConn*>(engine.get());
    ASSERT_NE(conn->Device(), nullptr);
    // The id 7 given to MakeEngine reaches the plug-in's creator as its handle, so the transport
    // can be looked up by H(7).
    zvtest::CLoopbackTransport* transport = zvtest::CLoopbackTransport::ForHandle(H(7));
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->Handle(), H(7));
    EXPECT_EQ(zvtest::CLoopbackTransport::Live(), 1);

    // Not connected yet: every operation that needs the router says so;
    // handlers are stored all the same.
    EXPECT_EQ(engine->GetStatus(), 1u);
    EXPECT_EQ(engine->PostLLMsg(0x12010, 5, "abc", 3), zverr::MQ_NOT_CONNECTED_YET);
    // The connection is missing here too, yet the null data is what gets reported: arguments are
    // checked before the connection state.
    EXPECT_EQ(engine->PostLLMsg(0x12010, 5, nullptr, 3), zverr::COMMON_WRONG_ARGUMENTS);
    CZvMsgPtr msg;
    EXPECT_EQ(engine->GetMsg(nullptr, 0), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(engine->GetMsgEx(msg.Put(), 0, nullptr), zverr::MQ_NOT_CONNECTED_YET);
    const ZvLLMsgHandlerRecord record = MakeHandlerRecord(nullptr, nullptr);
    EXPECT_EQ(engine->RegisterLLMsgHandler(0x12005, &record), 0u);
    EXPECT_EQ(conn->Handlers().Records().size(), 1u);
    // Neither the refused calls nor the stored handler sent anything to the transport.
    EXPECT_TRUE(transport->Written().empty());

    // Drops the last reference; the transport goes with its engine, so conn and transport are both
    // dangling after this line.
    engine = {};
    EXPECT_EQ(zvtest::CLoopbackTransport::Live(), 0);
}

// The name default is reserved in any mix of cases, while other names are compared exactly: abc
// and ABC are two entries, and removing one leaves the other.
TEST_F(TransportChoiceTest, PluginRegistry) {
    IZvMQTransport* (*create)(void*, ZvMQConnHandle) = &NoTransport;
    EXPECT_EQ(plugins.Register(nullptr, create), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(plugins.Register("abc", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(plugins.Register("Default", create), zverr::COMMON_ALREADY_DEFINED);
    EXPECT_EQ(plugins.Register("DEFAULT", create), zverr::COMMON_ALREADY_DEFINED);
    EXPECT_EQ(plugins.Register("abc", create), 0u);
    EXPECT_EQ(plugins.Register("abc", create), zverr::COMMON_ALREADY_DEFINED);
    EXPECT_EQ(plugins.Register("ABC", create), 0u);  // another name
    EXPECT_EQ(plugins.Find("abc"), create);
    EXPECT_EQ(plugins.Unregister("abc"), 0u);
    EXPECT_EQ(plugins.Find("abc"), nullptr);
    // Removing a name that is no longer there still succeeds, so callers may unregister twice.
    EXPECT_EQ(plugins.Unregister("abc"), 0u);
    EXPECT_EQ(plugins.Unregister(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_NE(plugins.Find("ABC"), nullptr);
}

}  // namespace
