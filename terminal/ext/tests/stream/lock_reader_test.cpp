// Lock readers: a reader taken on another thread while the message thread
// handles a notification waits until it is handled; a reader keeps its
// stream alive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ext/stream_locker.h"
#include "testing/stream_fixture.h"

namespace streamtest {
namespace {

// A data-begin listener that holds the message thread inside the
// notification until the test lets it go.
struct Blocker {
    void OnBegin() {
        std::unique_lock<std::mutex> lock(mutex);
        if (done) return;
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        events.push_back("notification handled");
        done = true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false, done = false;
    std::vector<std::string> events;
};

TEST_F(StreamTest, AReaderWaitsForTheNotificationInHand) {
    const auto s = Add();
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));
    Blocker blocker;
    s->AddDataBeginListener(&blocker, &Blocker::OnBegin);
    struct Unregister {
        ~Unregister() { stream->RemoveDataBeginListener(owner); }
        TestStream* stream;
        const void* owner;
    } unregister{s.get(), &blocker};

    ASSERT_TRUE(m_server->Change(kStream, 0, "insert", 100));
    {
        std::unique_lock<std::mutex> lock(blocker.mutex);
        ASSERT_TRUE(blocker.changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return blocker.entered; }));
    }
    std::atomic<bool> locking{false}, locked{false};
    std::thread reader([&] {
        locking = true;
        ext::CZvDSLockReader<TestStream> r(s);
        locked = true;
        {
            std::lock_guard<std::mutex> lock(blocker.mutex);
            blocker.events.push_back("reader in");
        }
        (void)r->Rows();
    });
    ASSERT_TRUE(exttest::WaitUntil([&] { return locking.load(); }));
    // The reader cannot get in while the notification is handled.
    EXPECT_FALSE(exttest::WaitUntil([&] { return locked.load(); }, 200));
    {
        std::lock_guard<std::mutex> lock(blocker.mutex);
        blocker.release = true;
    }
    blocker.changed.notify_all();
    reader.join();
    std::lock_guard<std::mutex> lock(blocker.mutex);
    EXPECT_EQ(blocker.events, (std::vector<std::string>{"notification handled", "reader in"}));
}

// The stream lives while a reader holds it, and other threads wait for the
// reader; the reader's own thread may take the lock again.
TEST_F(StreamTest, AReaderHoldsItsStreamAndItsLock) {
    ext::ref_ptr<TestStream> s(new TestStream(m_conn.get(), kStream));
    std::atomic<bool> other_in{false};
    std::thread other;
    {
        ext::CZvDSLockReader<TestStream> reader(s);
        EXPECT_EQ(s.use_count(), 2);
        ext::CZvDSLockReader<TestStream> again(s);
        const ext::ref_ptr<Stream> base(s);
        other = std::thread([base, &other_in] {
            ext::CZvDataStreamLocker locker(base);
            other_in = true;
        });
        EXPECT_FALSE(exttest::WaitUntil([&] { return other_in.load(); }, 100));
        s.reset();
        EXPECT_EQ(reader->GetName(), kStream);
    }
    other.join();  // the last reference goes with that thread
    EXPECT_TRUE(other_in);
    const ext::CZvDSLockReader<TestStream> empty{ext::ref_ptr<TestStream>()};
    EXPECT_FALSE(empty);
}

}  // namespace
}  // namespace streamtest
