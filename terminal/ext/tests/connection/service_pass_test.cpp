// The service pass over streams in every state, on a connection whose
// message-queue calls are the test's own (no router).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "testing/ext_fixture.h"
#include "zvsys/msg.h"

namespace {

using exttest::ExtTest;
using Stream = ext::CZvDataStreamBase;

std::atomic<int> g_receives{0};
// A wake-up the connection posted to itself, which the next receive brings.
std::atomic<bool> g_posted{false};
// The category of the last wake-up posted; a second post may come while
// the receive of the first reads it.
std::mutex g_category_lock;
std::string g_category;
std::atomic<bool> g_echo{false};

// A connection that is always there and never brings a message but the
// wake-ups posted to it (as the router brings them back).
ext::library_calls QuietCalls() {
    ext::library_calls calls = ext::DefaultLibraryCalls();
    calls.ZvMQCreateConnection = [](ZvMQConnHandle* h) {
        *h = reinterpret_cast<ZvMQConnHandle>(uintptr_t{1});
        return ZvErrCode{0};
    };
    calls.ZvMQFreeConnection = [](ZvMQConnHandle) { return ZvErrCode{0}; };
    calls.ZvMQConnectEx = [](ZvMQConnHandle, const char*, uint32_t, int* fatal) {
        *fatal = 0;
        return ZvErrCode{0};
    };
    calls.ZvMQGetMsg = [](ZvMQConnHandle, ZvMsg** msg, uint32_t) {
        *msg = nullptr;
        ++g_receives;
        if (g_posted.exchange(false)) {
            ZvMsgCreateMessage(msg);
            std::lock_guard guard(g_category_lock);
            ZvMsgSetFieldStr(*msg, "Zv_Category", g_category.c_str());
            return ZvErrCode{0};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return zverr::MQ_TIMEOUT;
    };
    calls.ZvReplProcessMessage = [](ZvMQConnHandle, ZvMsg*) { return 0; };
    // Without an address (g_echo off) nothing is posted.
    const auto name = [](ZvMQConnHandle, char* buffer, uint64_t* size) {
        if (!g_echo) return zverr::MQ_INVALID_CONN_HANDLE;
        std::snprintf(buffer, *size, "N");
        return ZvErrCode{0};
    };
    calls.ZvMQGetNodeName = name;
    calls.ZvMQGetAppName = name;
    calls.ZvMQPostMsg = [](ZvMQConnHandle, ZvMsg* msg) {
        const char* category = nullptr;
        if (ZvMsgGetCategory(msg, &category) == 0 && category) {
            std::lock_guard guard(g_category_lock);
            g_category = category;
        }
        g_posted = true;
        return ZvErrCode{0};
    };
    return calls;
}

// Listeners bound to the connection are those whose owner it is.
class OwnerConnection : public CZvMQConnection {
  public:
    using CZvMQConnection::CZvMQConnection;
    void OnLifeNum(uint32_t) { ++told; }
    void OnClearDeleted(uint32_t, int64_t) { ++told; }
    void OnBlock() { ++told; }
    std::atomic<int> told{0};
};

struct OtherOwner {
    void OnLifeNum(uint32_t) { ++told; }
    int told = 0;
};

class TestStream : public Stream {
  public:
    TestStream(CZvMQConnection* c, std::string name, int32_t state,
               std::vector<std::string>* journal)
        : Stream(c), m_journal(journal) {
        m_name = std::move(name);
        SetState(state);
    }
    void Create() override {
        m_journal->push_back(m_name + ":Create");
        ++creates;
        if (create_to >= 0) SetState(create_to);
    }
    bool Open() override {
        m_journal->push_back(m_name + ":Open");
        ++opens;
        return open_result;
    }
    void Close() override { m_journal->push_back(m_name + ":Close"); }
    void OnData(ZvDBRecord*, uint64_t) override {}

    int32_t create_to = Stream::kCreated;  // -1: left as it was
    bool open_result = true;
    std::atomic<int> creates{0};
    std::atomic<int> opens{0};

  private:
    std::vector<std::string>* m_journal;
};

class ServicePass : public ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_calls = QuietCalls();
        // One pass right after the connect, the next only in ten minutes.
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=APPNAME=X;PORT=1\nget_msg_timeout=20",
                          "reconnect_timeout=600000")
                .c_str(),
            m_calls);
        const int before = g_receives;
        m_conn = std::make_unique<OwnerConnection>(m_env.get(), "base");
        // The thread's own first pass is over once it receives.
        ASSERT_TRUE(exttest::WaitUntil([&] { return g_receives > before; }));
    }
    void TearDown() override {
        m_conn.reset();
        m_env.reset();
        ExtTest::TearDown();
    }

    // `set_up` runs before the stream is registered: the message thread may
    // serve it as soon as it is.
    template <typename SetUp = void (*)(TestStream&)>
    ext::ref_ptr<TestStream> Add(
        const std::string& name, int32_t state, SetUp set_up = [](TestStream&) {}) {
        ext::ref_ptr<TestStream> s(new TestStream(m_conn.get(), name, state, &m_journal));
        set_up(*s);
        m_conn->AddDataStream(s);
        return s;
    }

    ext::library_calls m_calls{};
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<OwnerConnection> m_conn;
    std::vector<std::string> m_journal;
};

TEST_F(ServicePass, EachStateGetsItsCallAndItsNextState) {
    const auto created = Add("new", Stream::kNew);
    const auto not_made = Add("not_made", Stream::kNew);
    not_made->create_to = -1;  // the replication stream could not be made
    const auto failing = Add("failing", Stream::kNew);
    failing->create_to = Stream::kRemoveRequested;
    const auto opened = Add("created", Stream::kCreated);
    const auto refused = Add("refused", Stream::kCreated);
    refused->open_result = false;
    const auto reopened = Add("reopen", Stream::kReopenRequested);
    const auto open = Add("open", Stream::kOpened);
    const auto complete = Add("complete", Stream::kClosedOnComplete);
    const auto to_close = Add("close", Stream::kCloseRequested);
    const auto closed = Add("closed", Stream::kClosed);
    const auto removed = Add("remove", Stream::kRemoveRequested);
    const auto removed_too = Add("remove2", Stream::kRemoveRequested);
    const auto after = Add("after", Stream::kCreated);
    const auto gone = Add("gone", Stream::kRemoved);
    const auto odd = Add("odd", 42);

    // Listeners of the stream to remove: bound to the connection, and one
    // of another owner that stays.
    OtherOwner other;
    removed->AddLifeNumListener(m_conn.get(), &OwnerConnection::OnLifeNum);
    removed->AddClearDeletedListener(m_conn.get(), &OwnerConnection::OnClearDeleted);
    removed->AddDataBeginListener(m_conn.get(), &OwnerConnection::OnBlock);
    removed->AddDataEndListener(m_conn.get(), &OwnerConnection::OnBlock);
    removed->AddLifeNumListener(&other, &OtherOwner::OnLifeNum);
    EXPECT_EQ(removed.use_count(), 2);  // the test's and the connection's

    m_conn->ServiceDataStreams();
    const std::vector<std::string> first = {
        "new:Create",  "not_made:Create", "failing:Create", "created:Open",  "refused:Open",
        "reopen:Open", "close:Close",     "remove:Close",   "remove2:Close", "after:Open"};
    EXPECT_EQ(m_journal, first);
    const struct {
        const ext::ref_ptr<TestStream>& stream;
        int32_t state;
    } states[] = {
        {created, 1},  {not_made, 0},    {failing, 7},  {opened, 3},   {refused, 1},
        {reopened, 3}, {open, 3},        {complete, 4}, {to_close, 6}, {closed, 6},
        {removed, 8},  {removed_too, 8}, {after, 3},    {gone, 8},     {odd, 42},
    };
    for (const auto& s : states) EXPECT_EQ(s.stream->GetState(), s.state) << s.stream->GetName();
    EXPECT_EQ(removed.use_count(), 1);  // the connection let go of it

    removed->NotifyLifeNumChanged(5);
    removed->NotifyClearDeleted(1, 2);
    removed->NotifyDataBegin();
    removed->NotifyDataEnd();
    EXPECT_EQ(m_conn->told, 0);
    EXPECT_EQ(other.told, 1);

    // The next pass: retries, and the stream whose scheme failed goes.
    m_journal.clear();
    m_conn->ServiceDataStreams();
    EXPECT_EQ(m_journal, (std::vector<std::string>{"new:Open", "not_made:Create", "failing:Close",
                                                   "refused:Open"}));
    EXPECT_EQ(failing->GetState(), 8);
    EXPECT_EQ(failing.use_count(), 1);

    m_journal.clear();
    m_conn->CreateDataStreams();
    EXPECT_EQ(m_journal.size(), 12u);  // every stream still registered
}

// A stream registered between two passes (ten minutes apart here) is
// created and opened as soon as the wake-up it posts comes back; one whose
// open failed then waits for the pass, which goes on by state.
TEST_F(ServicePass, NewStreamsOpenOnTheWakeUpAndFailuresWaitForThePass) {
    struct Echo {
        Echo() { g_echo = true; }
        ~Echo() { g_echo = false; }
    } echo;
    const auto a = Add("a", Stream::kNew);
    ASSERT_TRUE(exttest::WaitUntil([&] { return a->opens == 1; }));
    EXPECT_EQ(a->creates, 1);
    EXPECT_EQ(a->GetState(), Stream::kOpened);
    const auto b = Add("b", Stream::kNew, [](TestStream& t) { t.open_result = false; });
    // The replication stream could not be made.
    const auto c = Add("c", Stream::kNew, [](TestStream& t) { t.create_to = -1; });
    ASSERT_TRUE(exttest::WaitUntil([&] { return b->opens == 1 && c->creates == 1; }));
    EXPECT_EQ(b->GetState(), Stream::kCreated);
    EXPECT_EQ(c->GetState(), Stream::kNew);
    // Further receives leave them alone until the next pass.
    const int receives = g_receives;
    ASSERT_TRUE(exttest::WaitUntil([&] { return g_receives > receives + 10; }));
    EXPECT_EQ(b->opens, 1);
    EXPECT_EQ(c->creates, 1);
    m_conn->ServiceDataStreams();
    EXPECT_EQ(b->opens, 2);
    EXPECT_EQ(c->creates, 2);
    EXPECT_EQ(c->opens, 0);
    EXPECT_EQ(a->opens, 1);
}

TEST_F(ServicePass, StateRequestsFromTheOwner) {
    const auto s = Add("s", Stream::kOpened);
    s->RequestReopen();
    EXPECT_EQ(s->GetState(), Stream::kCloseRequested);
    m_conn->ServiceDataStreams();
    EXPECT_EQ(s->GetState(), Stream::kClosed);
    s->RequestReopen();  // closed already
    EXPECT_EQ(s->GetState(), Stream::kClosed);
    s->RequestClose();
    EXPECT_TRUE(s->IsCloseRequested());
    m_conn->ServiceDataStreams();
    EXPECT_TRUE(s->IsClosed());
    s->RequestClose();
    EXPECT_TRUE(s->IsClosed());
    EXPECT_EQ(m_journal, (std::vector<std::string>{"s:Close", "s:Close"}));
}

}  // namespace
