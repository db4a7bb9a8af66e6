// Link notifications: packets queued from any thread, walks on the main thread.
#include "frame/link_notif.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "plat/thread.h"
#include "runtime/router_test_support.h"

namespace {

using routertest::FakeConnection;

// The main thread's queue: calls wait until the test runs them.
struct MainThreadServices : routertest::TestServices {
    // Takes a reference before queueing, so the call lives on after the poster lets go of its own;
    // RunMainThread gives that reference back. The lock is needed because one test posts from a
    // second thread.
    void CallInDedicatedThread(ICallInDedicatedThread* call) override {
        call->AddRef();
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(call);
    }
    // Counts title updates so the tests can show there is one for each packet, however many
    // handlers it reaches.
    void UpdateConsoleTitle() override { ++titles; }
    void RunMainThread() {
        // The queue is swapped out under the lock and run without it. A call that queues another
        // one therefore can't deadlock on the mutex, and the new call waits for the next
        // RunMainThread.
        std::vector<ICallInDedicatedThread*> calls;
        {
            std::lock_guard<std::mutex> guard(lock);
            calls.swap(queue);
        }
        for (ICallInDedicatedThread* call : calls) {
            call->Call();
            call->Release();
        }
    }
    std::mutex lock;
    std::vector<ICallInDedicatedThread*> queue;
    int titles = 0;
};

// Two vectors filled in step: threads[i] is the thread that recorded seen[i]. They have no lock,
// so Add must not run on two threads at once.
struct Events {
    std::vector<std::string> seen;
    std::vector<uint32_t> threads;
    void Add(std::string what) {
        seen.push_back(std::move(what));
        threads.push_back(plat::CurrentThreadId());
    }
};

class Handler : public ILinkNotifHandler {
  public:
    Handler(Events& events, std::string name) : m_events(events), m_name(std::move(name)) {}
    void OnLoginSucceeded(IMsgConnection*, bool local, bool, const char* peer) override {
        m_events.Add(m_name + ":ok:" + (local ? "local:" : "") + peer);
    }
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {
        m_events.Add(m_name + ":after");
    }
    // The code is written in decimal, so 0x9001 shows up as 36865 in the expected strings.
    void OnLoginFailed(IMsgConnection*, ZvErrCode code) override {
        m_events.Add(m_name + ":failed:" + std::to_string(code));
        // Runs after the event is recorded and while the manager is still walking its handlers,
        // which lets a test change the list in mid-walk.
        if (on_event) on_event();
    }
    void OnClose(IMsgConnection*, uint32_t code, uint32_t kind, const char* peer) override {
        m_events.Add(m_name + ":close:" + std::to_string(code) + ":" + std::to_string(kind) + ":" +
                     peer);
        if (on_event) on_event();
    }
    // Reads the reference count through the value Release returns: 1 means only the test's own
    // pointer is left, 2 means the manager holds one as well.
    int32_t Count() {
        AddRef();
        return Release();
    }
    std::function<void()> on_event;

  private:
    Events& m_events;
    std::string m_name;
};

class LinkNotif : public ::testing::Test {
  protected:
    CZvRcPtr<Handler> Make(const char* name) {
        return CZvRcPtr<Handler>(new Handler(events, name));
    }

    // Declared before the manager, which gets its address, and so destroyed after it.
    MainThreadServices services;
    CLinkNotifMan manager{&services};
    FakeConnection conn;
    Events events;
};

TEST_F(LinkNotif, AHandlerRemovingItselfIsReleasedOnceAndTheNextStillCalled) {
    auto first = Make("1"), second = Make("2");
    manager.AddHandler(first.get());
    manager.AddHandler(second.get());
    EXPECT_EQ(first->Count(), 2);
    // The handler drops the manager's reference to it from inside its own OnClose, so the walk
    // must neither release it again nor lose its place before the second handler.
    first->on_event = [&] { manager.RemoveHandler(first.get()); };
    manager.PostClose(&conn, 5, 1, "10.0.0.1");
    services.RunMainThread();
    EXPECT_EQ(first->Count(), 1);  // the manager's reference is gone, ours stays
    manager.PostClose(&conn, 6, 1, "10.0.0.1");
    services.RunMainThread();
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"1:close:5:128:10.0.0.1", "2:close:5:128:10.0.0.1",
                                        "2:close:6:128:10.0.0.1"}));
    // Two packets made three handler calls but only two title updates.
    EXPECT_EQ(services.titles, 2);
}

TEST_F(LinkNotif, AHandlerAddedDuringTheLastCallIsCalledByThatWalk) {
    auto first = Make("1"), added = Make("added");
    manager.AddHandler(first.get());
    bool once = false;
    first->on_event = [&] {
        // std::exchange gives back the old value, so just the first event adds the handler and a
        // repeat would not add it twice.
        if (!std::exchange(once, true)) manager.AddHandler(added.get());
    };
    manager.PostLoginFailed(&conn, 0x9001);
    services.RunMainThread();
    EXPECT_EQ(events.seen, (std::vector<std::string>{"1:failed:36865", "added:failed:36865"}));
    manager.RemoveAll();
    EXPECT_EQ(first->Count(), 1);
    EXPECT_EQ(added->Count(), 1);
}

TEST_F(LinkNotif, EventsReachHandlersOnTheMainThreadInTheirOrder) {
    auto handler = Make("h");
    manager.AddHandler(handler.get());
    std::thread io([&] {
        manager.PostLoginFailed(&conn, 3);
        manager.PostClose(&conn, 7, 2, "peer");
    });
    // Joined before any check, so both packets are queued and the test thread can read the counts
    // without a race.
    io.join();
    // One reference is the fixture's own and each of the two waiting packets adds one; running the
    // queue brings it back to 1.
    EXPECT_EQ(conn.rc.load(), 3);  // each packet keeps the connection
    EXPECT_TRUE(events.seen.empty());
    services.RunMainThread();
    EXPECT_EQ(conn.rc.load(), 1);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"h:failed:3", "h:close:7:128:peer"}));
    for (uint32_t id : events.threads) EXPECT_EQ(id, plat::CurrentThreadId());
    // Packets delete themselves with their last reference, so a count left above 0 would mean one
    // leaked.
    EXPECT_EQ(module::InstanceCount(module::Counted::CLinkNotifMan_CPacket_).load(), 0);
}

TEST_F(LinkNotif, LoginSucceededRunsBothWalksWithTheCompletionBetween) {
    struct Completion : ICall {
        explicit Completion(Events& e) : events(e) {}
        void Call() override { events.Add("completion"); }
        Events& events;
    };
    CZvRcPtr<Completion> completion(new Completion(events));
    auto a = Make("a"), b = Make("b");
    manager.AddHandler(a.get());
    manager.AddHandler(b.get());
    // Each handler gets the first notification, then the completion runs once, then each handler
    // gets the second one. The completion must not run between two handlers of the same walk.
    manager.PostLoginSucceeded(&conn, true, false, "local-peer", completion.get());
    services.RunMainThread();
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"a:ok:local:local-peer", "b:ok:local:local-peer",
                                        "completion", "a:after", "b:after"}));
    EXPECT_EQ(services.titles, 1);
    // The same probe as Handler::Count: an answer of 1 shows the packet has let go of the
    // completion.
    completion->AddRef();
    EXPECT_EQ(completion->Release(), 1);
}

// The double removal's line is a trace line (off by default): switched on
// here through the log's trace ini.
TEST_F(LinkNotif, ASecondRemovalIsReported) {
    routertest::TraceCapture capture(
        "[zvsyslog:trace:module]\nHandler 0x%p has been already removed or never existed=2\n");
    auto handler = Make("h");
    manager.AddHandler(handler.get());
    manager.RemoveHandler(handler.get());
    manager.RemoveHandler(handler.get());
    const std::string captured = capture.Stop();
    // A second removal that released again would take the count below the test's own reference.
    EXPECT_EQ(handler->Count(), 1);
    EXPECT_NE(captured.find(";module;;Handler 0x"), std::string::npos) << captured;
    EXPECT_NE(captured.find(" has been already removed or never existed"), std::string::npos);
}

}  // namespace
