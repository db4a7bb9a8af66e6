// The completion port and its worker pool, run for real in-process.
#include "runtime/iocp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "plat/event.h"
#include "router_test_support.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"

namespace {

using routertest::FnTask;
using routertest::NewTask;
using routertest::TaskPtr;
using routertest::TestServices;

// Owns the port under test and the captured log. Tests make the port through Create, or by hand
// when they need a target for socket reports, and most stop it themselves before they check counts
// that the workers still change.
class IocpTest : public ::testing::Test {
  protected:
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override {
        // The port goes before the log is read, so that what it logs while ending is captured, and
        // before the services it points to.
        port.reset();
        log = zvtest::GetCapturedLog();
    }
    // The first number limits how many workers run at once, the second is the size of the pool.
    // There is no socket target here, so this port is for tasks and bare completions.
    void Create(uint32_t concurrency = 2, uint32_t threads = 3) {
        port = std::make_unique<iocp::CIocp>(&services);
        ASSERT_EQ(port->Create(nullptr, concurrency, threads), 0u);
    }
    std::string StopAndLog() {
        // Stop joins the workers, so their last lines are in the log and what they wrote can be
        // read without a lock afterwards.
        port->Stop();
        return log = zvtest::GetCapturedLog();
    }

    TestServices services;
    std::unique_ptr<iocp::CIocp> port;
    std::string log;
};

TEST_F(IocpTest, PoolThreadsAreWatchedAndLogTheirLife) {
    // Local to the test and known to the port only by pointer, so the pool has to be stopped while
    // it still exists.
    routertest::RecordingWatchDog watchdog;
    services.watchdog = &watchdog;
    Create(2, 3);
    TaskPtr task = NewTask();
    port->Post(task.get());
    ASSERT_TRUE(task->WaitRuns(1));
    const std::string text = StopAndLog();
    // One task was posted, yet all three threads register: watching belongs to the thread's life
    // and not to the work it gets. The vectors are read without their lock because the threads
    // have ended.
    ASSERT_EQ(watchdog.registered.size(), 3u);
    for (const auto& r : watchdog.registered) {
        EXPECT_EQ(r.category, "Pool");
        EXPECT_EQ(r.warning_ms, 30000u);
        EXPECT_EQ(r.error_ms, 300000u);
    }
    EXPECT_EQ(watchdog.unregistered.size(), 3u);
    EXPECT_GT(watchdog.busy.load(), 0);
    for (const char* line : {"IOCP created;iocp 0x", "Threads pool started;size 3",
                             "Pool thread started", "Pool thread stopped", "Threads pool stopped"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(IocpTest, PostIfNotQueuedQueuesATaskOnce) {
    Create(1, 1);
    plat::Event release(plat::Event::Mode::ManualReset);
    // The wait has a limit, so a test that fails before Set still lets the worker go after ten
    // seconds and the port can stop.
    TaskPtr blocker = NewTask([&] { release.Wait(10000); });
    port->Post(blocker.get());  // holds the only worker
    TaskPtr task = NewTask();
    EXPECT_TRUE(port->PostIfNotQueued(task.get()));
    EXPECT_FALSE(port->PostIfNotQueued(task.get()));
    // RefCount adds a reference and returns what is left after dropping it, so the probe itself is
    // not in the number. A refused second post must not have added one, or this would be 3.
    EXPECT_EQ(task->RefCount(), 2);  // ours and the queue's
    release.Set();
    ASSERT_TRUE(task->WaitRuns(1));
    // WaitRuns returns from inside Execute, when the worker may still hold the queue's reference.
    // Only after the join is the count sure to be back at 1.
    port->Stop();
    EXPECT_EQ(task->runs.load(), 1);
    EXPECT_EQ(task->RefCount(), 1);
}

// Unlike PostIfNotQueued, Post treats a task that is already waiting as an error and logs it.
// Linking it a second time could cut off what is queued behind it, so b, queued after a, has to be
// reached all the same.
TEST_F(IocpTest, StrictPostOfAQueuedTaskIsRefusedAndTheQueueStaysIntact) {
    Create(1, 1);
    plat::Event release(plat::Event::Mode::ManualReset);
    TaskPtr blocker = NewTask([&] { release.Wait(10000); });
    port->Post(blocker.get());
    TaskPtr a = NewTask(), b = NewTask();
    port->Post(a.get());
    port->Post(b.get());
    port->Post(a.get());  // already waiting
    EXPECT_EQ(a->RefCount(), 2);
    release.Set();
    // With one worker and a queue served in order, b having run means that a was taken before it.
    ASSERT_TRUE(b->WaitRuns(1));
    const std::string text = StopAndLog();
    EXPECT_EQ(a->runs.load(), 1);
    EXPECT_EQ(b->runs.load(), 1);
    EXPECT_NE(text.find(";CQueueMan;error;"), std::string::npos) << text;
    EXPECT_NE(text.find("Push called for element already existed;0x"), std::string::npos);
}

TEST_F(IocpTest, TasksQueuedAtStopAreReleasedUnrun) {
    Create(1, 1);
    plat::Event entered(plat::Event::Mode::ManualReset);
    plat::Event release(plat::Event::Mode::ManualReset);
    TaskPtr blocker = NewTask([&] {
        entered.Set();
        release.Wait(10000);
    });
    port->Post(blocker.get());
    // Until the worker is known to be inside the blocker, it could still pick up the waiting task,
    // and the test would prove nothing.
    ASSERT_TRUE(entered.Wait(10000));
    TaskPtr waiting = NewTask();
    port->Post(waiting.get());
    EXPECT_EQ(waiting->RefCount(), 2);
    // Stop blocks until the worker ends, so another thread has to free it. The 50 ms give Stop
    // time to announce itself first; a worker freed earlier could go on to run the waiting task.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.Set();
    });
    port->Stop();  // the worker finishes the blocker, then sees its stop
    releaser.join();
    EXPECT_EQ(waiting->runs.load(), 0);
    EXPECT_EQ(waiting->RefCount(), 1);
}

// The free functions post to whichever port is running. Before Create and after Stop there is
// none, and then they must take no reference, since nobody would give it back.
TEST_F(IocpTest, PostTaskOutsideARunningPortLeavesTheCallersReference) {
    TaskPtr task = NewTask();
    iocp::PostTask(task.get());  // no port yet
    EXPECT_FALSE(iocp::PostTaskIfNotQueued(task.get()));
    EXPECT_EQ(task->RefCount(), 1);

    Create(1, 1);
    iocp::PostTask(task.get());
    ASSERT_TRUE(task->WaitRuns(1));
    port->Stop();
    iocp::PostTask(task.get());
    EXPECT_FALSE(iocp::PostTaskIfNotQueued(task.get()));
    // A null task is ignored, on a stopped port as here.
    port->Post(nullptr);
    EXPECT_EQ(task->RefCount(), 1);
    EXPECT_EQ(task->runs.load(), 1);
}

TEST_F(IocpTest, StrayCompletionKeysAreLoggedAndIgnored) {
    Create(1, 1);
    // A stop key alone does not end a worker; it must also have been told to stop. The second key,
    // 5000, lies beyond the highest socket key, which is 2000. Each is logged as one error, and
    // the worker carries on.
    port->PostCompletion(iocp::kStopKey);  // the worker was not told to stop
    port->PostCompletion(5000);
    while (port->PendingCompletions() > 0) std::this_thread::yield();
    TaskPtr task = NewTask();  // the one worker gets to it after both strays
    port->Post(task.get());
    ASSERT_TRUE(task->WaitRuns(1));
    const std::string text = StopAndLog();
    size_t errors = 0;
    // Counts the matches by searching on from one past the last hit. Two strays must give two
    // errors, so neither is swallowed nor reported twice.
    for (size_t at = text.find(";iocp;error;Error in "); at != std::string::npos;
         at = text.find(";iocp;error;Error in ", at + 1))
        ++errors;
    EXPECT_EQ(errors, 2u) << text;
}

TEST_F(IocpTest, AtMostConcurrencyWorkersRunAtOnce) {
    Create(2, 4);
    std::atomic<int> running{0}, peak{0};
    // A task is born with one reference, which stands for the ownership here. The queue adds and
    // drops its own, so the count does not reach zero and the unique_ptr is the one to delete it.
    std::vector<std::unique_ptr<FnTask>> tasks;
    for (int i = 0; i < 40; ++i) {
        tasks.push_back(std::make_unique<FnTask>([&] {
            const int now = ++running;
            int seen = peak.load();
            // Raises the peak without a lock. A failed exchange reloads seen, so the loop either
            // stores now or ends because another task has recorded as much: with now 2 and seen 1
            // it tries again until the peak is at least 2.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Long enough for tasks to overlap. The check below wants exactly 2, so it fails both
            // when a third worker gets in and when the work runs one at a time.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --running;
        }));
        port->Post(tasks.back().get());
    }
    for (auto& t : tasks) ASSERT_TRUE(t->WaitRuns(1));
    port->Stop();
    EXPECT_EQ(peak.load(), 2);
}

// Tasks that take a lock of their own before giving up the dispatch lock
// start in the order they were queued.
class OrderedTask : public iocp::CIocpTask {
  public:
    struct Shared {
        CCSI lock;
        // Sized for all posters before the first one starts, so the outer vector does not move
        // while workers append to the inner ones.
        std::vector<std::vector<uint32_t>> seen;  // per poster, in start order
        std::atomic<uint64_t> runs{0};
    };
    OrderedTask(Shared& shared, uint32_t poster, uint32_t seq)
        : m_shared(shared), m_poster(poster), m_seq(seq) {}
    void Execute(ICs* dispatch) override {
        // The order of these two lines is the point of the class. The task's own lock is taken
        // while the dispatch lock still keeps other workers from starting the next task; unlocking
        // first would let a later task overtake this one and append its number earlier.
        m_shared.lock.Lock();
        dispatch->Unlock();
        m_shared.seen[m_poster].push_back(m_seq);
        m_shared.lock.Unlock();
        // Counted last, so once the count reaches kTasks every number has been appended.
        m_shared.runs.fetch_add(1);
    }
    const char* GetName() override { return "OrderedTask"; }

  private:
    Shared& m_shared;
    uint32_t m_poster, m_seq;
};

TEST_F(IocpTest, ManyPostersEachTaskRunsOnceInQueueOrder) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds are much slower and get a tenth of the work. Either number must divide
    // evenly by kPosters (12,500 or 125,000 each), since the test waits for kTasks runs and the
    // posters together make kPosters times the quotient.
    constexpr uint32_t kTasks = 100'000;
#else
    constexpr uint32_t kTasks = 1'000'000;
#endif
    constexpr uint32_t kPosters = 8;
    Create(2, 3);
    OrderedTask::Shared shared;
    shared.seen.resize(kPosters);
    {
        // The jthreads join at the end of this block, so all posting is over before the wait for
        // the runs begins.
        std::vector<std::jthread> posters;
        for (uint32_t p = 0; p < kPosters; ++p)
            posters.emplace_back([&, p] {
                for (uint32_t i = 0; i < kTasks / kPosters; ++i) {
                    auto* task = new OrderedTask(shared, p, i);
                    iocp::PostTask(task);
                    task->Release();  // the queue keeps its own
                }
            });
    }
    while (shared.runs.load() < kTasks) std::this_thread::yield();
    port->Stop();
    // Order is checked for each poster on its own; how the eight interleave is left to chance.
    for (uint32_t p = 0; p < kPosters; ++p) {
        const auto& seen = shared.seen[p];
        ASSERT_EQ(seen.size(), kTasks / kPosters);
        for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << "poster " << p;
    }
    // The posters gave up their references and the queue its own, so no task object may be left
    // once the port has stopped.
    EXPECT_EQ(module::InstanceCount(module::Counted::iocp_CIocpTask).load(), 0);
}

// Socket completions: a receive and a gather-send armed on a socket pair.
struct Target : iocp::ISocketCompletion {
    // Keeps each report with the thread that brought it. Success is stored with err 0 and failure
    // with 0 bytes, so an end of stream (0 bytes, err 0) can be told from an error.
    void OnIoDone(uint64_t key, iocp::COverlapped* op, uint64_t tag, uint32_t bytes) override {
        std::lock_guard<std::mutex> guard(lock);
        done.push_back({key, op, tag, bytes, 0, std::this_thread::get_id()});
        cv.notify_all();
    }
    void OnIoError(uint64_t key, iocp::COverlapped* op, uint64_t tag, int err) override {
        std::lock_guard<std::mutex> guard(lock);
        done.push_back({key, op, tag, 0, err, std::this_thread::get_id()});
        cv.notify_all();
    }
    // n counts all reports since the test began, not new ones, as the list is not cleared between
    // waits.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> guard(lock);
        return cv.wait_for(guard, std::chrono::milliseconds(zvtest::Scaled(10000)),
                           [&] { return done.size() >= n; });
    }
    struct Report {
        uint64_t key;
        iocp::COverlapped* op;
        uint64_t tag;
        uint32_t bytes;
        int err;
        std::thread::id thread;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Report> done;
};

TEST_F(IocpTest, SocketOperationsCompleteToTheTarget) {
    Target target;
    port = std::make_unique<iocp::CIocp>(&services);
    ASSERT_EQ(port->Create(&target, 2, 2), 0u);
    int fds[2];
    // Both ends are non-blocking: the port needs it for its own end, and the read loop below
    // relies on it to yield when the peer's side is empty.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    plat::UniqueFd ours(fds[0]), peer(fds[1]);
    ASSERT_EQ(port->AssociateSocket(ours.get(), 7), 0u);

    // A gather-send larger than the socket buffer completes once, whole.
    std::string big(4 << 20, 'x'), tail = "end";
    // 4,194,304 bytes and then 3 more. Partial writes have to carry on across the border between
    // the buffers, and the report comes only with the full 4,194,307.
    plat::IoBuffer parts[2] = {{big.data(), big.size()}, {tail.data(), tail.size()}};
    iocp::COverlapped send{iocp::COverlapped::kSend, parts, 2};
    ASSERT_EQ(port->Arm(7, &send), 0u);
    // Nobody has read from the peer yet, so the first send is still waiting and the refusal does
    // not depend on timing.
    EXPECT_EQ(port->Arm(7, &send), zverr::COMMON_WRONG_ARGUMENTS);  // one send at a time
    std::string got;
    char buf[65536];
    while (got.size() < big.size() + tail.size()) {
        const ssize_t n = ::read(peer.get(), buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else
            std::this_thread::yield();
    }
    ASSERT_TRUE(target.WaitFor(1));
    EXPECT_EQ(target.done[0].op, &send);
    EXPECT_EQ(target.done[0].bytes, big.size() + tail.size());
    EXPECT_EQ(got.substr(got.size() - 3), "end");

    // A send the socket takes whole leaves at once, and a worker reports it.
    plat::IoBuffer small{tail.data(), tail.size()};
    iocp::COverlapped quick{iocp::COverlapped::kSend, &small, 1};
    ASSERT_EQ(port->Arm(7, &quick), 0u);
    // Read without waiting for any report: the 3 bytes can be there only because Arm wrote them
    // itself. The report still comes from a worker, so a caller is not called back from within
    // Arm.
    EXPECT_EQ(::read(peer.get(), buf, sizeof buf), 3);
    ASSERT_TRUE(target.WaitFor(2));
    EXPECT_EQ(target.done[1].op, &quick);
    EXPECT_EQ(target.done[1].bytes, 3u);
    EXPECT_NE(target.done[1].thread, std::this_thread::get_id());
    // Drops the report of the quick send, so the receive below lands at index 1 again.
    target.done.pop_back();

    // A receive reports what arrived, then 0 bytes when the peer closes.
    char in[16];
    plat::IoBuffer into{in, sizeof in};
    iocp::COverlapped recv{iocp::COverlapped::kRecv, &into, 1};
    ASSERT_EQ(port->Arm(7, &recv), 0u);
    ASSERT_EQ(::write(peer.get(), "hello", 5), 5);
    ASSERT_TRUE(target.WaitFor(2));
    EXPECT_EQ(target.done[1].key, 7u);
    EXPECT_EQ(target.done[1].bytes, 5u);
    EXPECT_EQ(std::memcmp(in, "hello", 5), 0);
    peer.reset();
    // An operation may be armed again once it has been reported. The closed peer then counts as a
    // normal completion with 0 bytes, not as an error.
    ASSERT_EQ(port->Arm(7, &recv), 0u);
    ASSERT_TRUE(target.WaitFor(3));
    EXPECT_EQ(target.done[2].bytes, 0u);
    EXPECT_EQ(target.done[2].err, 0);

    // Sending to a closed peer reports the failure.
    plat::IoBuffer again{tail.data(), tail.size()};
    iocp::COverlapped broken{iocp::COverlapped::kSend, &again, 1};
    // Arm accepts the send although the peer is gone; the failure arrives as a report, so a caller
    // has one place to handle it.
    ASSERT_EQ(port->Arm(7, &broken), 0u);
    ASSERT_TRUE(target.WaitFor(4));
    EXPECT_EQ(target.done[3].err, EPIPE);
    port->DissociateSocket(7);
    port->Stop();
}

// A link re-arms its receive from the report, as the router's do: a worker
// reads on at once while data is there, and past its share of reads in one
// turn it leaves the socket to the poller. Nothing is lost or reordered.
TEST_F(IocpTest, AReceiveReArmedFromItsReportReadsOnInOrder) {
    struct Rearming : Target {
        iocp::CIocp* port = nullptr;
        std::string got;
        char in[1024];
        plat::IoBuffer into{in, sizeof in};
        iocp::COverlapped recv{iocp::COverlapped::kRecv, &into, 1};
        void OnIoDone(uint64_t key, iocp::COverlapped* op, uint64_t tag, uint32_t bytes) override {
            {
                // The lock ends with this block because Target::OnIoDone takes the same mutex. The
                // bytes must be copied out before Arm, after which another worker may already be
                // filling the buffer again.
                std::lock_guard<std::mutex> guard(lock);
                got.append(in, bytes);
            }
            // Armed before this report is recorded, so the next one may enter the list first. The
            // 0-byte report is not armed again, which ends the chain.
            if (bytes > 0) port->Arm(key, op);
            Target::OnIoDone(key, op, tag, bytes);
        }
    } target;
    port = std::make_unique<iocp::CIocp>(&services);
    ASSERT_EQ(port->Create(&target, 2, 2), 0u);
    target.port = port.get();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    plat::UniqueFd ours(fds[0]), peer(fds[1]);
    ASSERT_EQ(port->AssociateSocket(ours.get(), 7), 0u);
    std::string sent;
    // Running numbers, so that a lost or swapped piece shows in the comparison. The text comes to
    // exactly 40 * 1024 = 40,960 bytes: 3,890 for 0 to 999 and 5 for each of the 7,414 numbers
    // after that.
    for (int i = 0; sent.size() < 40 * sizeof target.in; ++i) sent += std::to_string(i) + ",";
    ASSERT_EQ(::write(peer.get(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // Closing now loses nothing: the data already written stays readable, and the end of stream
    // follows it.
    peer.reset();
    ASSERT_EQ(port->Arm(7, &target.recv), 0u);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(target.lock);
        // 40 buffers and the close, whose report may be in before the one
        // that re-armed for it.
        return target.done.size() >= 41 &&
               std::any_of(target.done.begin(), target.done.end(),
                           [](const Target::Report& r) { return r.bytes == 0; });
    }));
    std::lock_guard<std::mutex> guard(target.lock);
    EXPECT_EQ(target.got, sent);
    port->DissociateSocket(7);
    port->Stop();
}

// A receive and a send reported from one readiness: the receive's report
// may end the link and free both operations, so the send's report carries
// what was taken from its operation before (its bytes and its stamp), and
// nothing of it is read after.
TEST_F(IocpTest, ASendReportReadsNothingOfItsOperationAfterTheReceiveReport) {
    // Stands in for a link that is freed by its receive report. It spoils the send's fields from
    // within that report, so anything read from the operation later would show as 12345 bytes or
    // tag 99.
    struct FreeingTarget : Target {
        iocp::COverlapped* send = nullptr;
        void OnIoDone(uint64_t key, iocp::COverlapped* op, uint64_t tag,
                      uint32_t bytes) override {
            if (op->op == iocp::COverlapped::kRecv) {
                // What a freed and reused link would leave there.
                send->transferred = 12345;
                send->iov = nullptr;
                send->tag = 99;
            }
            Target::OnIoDone(key, op, tag, bytes);
        }
    } target;
    port = std::make_unique<iocp::CIocp>(&services);
    // A single worker, so the two reports come one after the other and holding it keeps both
    // operations pending.
    ASSERT_EQ(port->Create(&target, 1, 1), 0u);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    plat::UniqueFd ours(fds[0]), peer(fds[1]);
    ASSERT_EQ(port->AssociateSocket(ours.get(), 7), 0u);
    ASSERT_EQ(::write(peer.get(), "hello", 5), 5);
    // A full socket: the send cannot go when it is armed, and waits.
    char fill[4096] = {};
    size_t filled = 0;
    // Writes until the socket takes no more and keeps the total, which is exactly what the peer
    // has to read back to make room for the send.
    for (ssize_t n; (n = ::write(ours.get(), fill, sizeof fill)) > 0;)
        filled += static_cast<size_t>(n);

    // With the only worker held, both are ready when it next looks.
    plat::Event entered(plat::Event::Mode::ManualReset);
    plat::Event release(plat::Event::Mode::ManualReset);
    TaskPtr blocker = NewTask([&] {
        entered.Set();
        release.Wait(10000);
    });
    port->Post(blocker.get());
    ASSERT_TRUE(entered.Wait(10000));
    char in[16];
    plat::IoBuffer into{in, sizeof in};
    iocp::COverlapped recv{iocp::COverlapped::kRecv, &into, 1};
    std::string out = "abc";
    plat::IoBuffer from{out.data(), out.size()};
    iocp::COverlapped send{iocp::COverlapped::kSend, &from, 1};
    recv.tag = 41;
    send.tag = 42;
    target.send = &send;
    ASSERT_EQ(port->Arm(7, &recv), 0u);
    ASSERT_EQ(port->Arm(7, &send), 0u);
    // Empties the socket while the worker is still held, so that the send is ready together with
    // the receive, whose data has been waiting from the start. Reads are capped at what was filled
    // in.
    for (size_t drained = 0; drained < filled;) {
        const ssize_t n = ::read(peer.get(), fill, std::min(sizeof fill, filled - drained));
        ASSERT_GT(n, 0);
        drained += static_cast<size_t>(n);
    }
    release.Set();
    ASSERT_TRUE(target.WaitFor(2));
    // The receive has to be reported first, or its report would spoil nothing that matters. The
    // send must then still give 3 bytes and tag 42.
    ASSERT_EQ(target.done[0].op, &recv);
    EXPECT_EQ(target.done[0].bytes, 5u);
    EXPECT_EQ(target.done[0].tag, 41u);
    ASSERT_EQ(target.done[1].op, &send);
    EXPECT_EQ(target.done[1].bytes, 3u);
    EXPECT_EQ(target.done[1].tag, 42u);
    port->DissociateSocket(7);
    port->Stop();
}

// Valid keys run from 1 to 2000. A key outside that range has its own error code, while a key in
// use and a bad descriptor both come back as a failed association.
TEST_F(IocpTest, SocketKeysOutsideTheTableAreRefused) {
    Create(1, 1);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    plat::UniqueFd a(fds[0]), b(fds[1]);
    EXPECT_EQ(port->AssociateSocket(a.get(), 0), zverr::CONN_INVALID_KEY);
    EXPECT_EQ(port->AssociateSocket(a.get(), 2001), zverr::CONN_INVALID_KEY);
    EXPECT_EQ(port->AssociateSocket(a.get(), 2000), 0u);
    EXPECT_EQ(port->AssociateSocket(b.get(), 2000), zverr::CONN_IOCP_ASSOCDEV);  // key taken
    EXPECT_EQ(port->AssociateSocket(-1, 3), zverr::CONN_IOCP_ASSOCDEV);
    const std::string text = StopAndLog();
    EXPECT_NE(text.find("Invalid IOCP key specified for socket;key 2001"), std::string::npos);
    EXPECT_NE(text.find("Socket associated with IOCP;sock 0x"), std::string::npos);
    EXPECT_NE(text.find("Couldn't associate socket with IOCP;sys_err "), std::string::npos);
}

// A worker that does not end within the join time ends the process with 1.
TEST(IocpDeathTest, AWorkerBlockedPastTheJoinEndsTheProcess) {
    // This style runs the test program anew for the child instead of only forking, which matters
    // as the child starts threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zvtest::CaptureLog();
            ZvLogCustSetWriter(
                ZV_LOG_PROCESS,
                [](ZvLogHandle, const ZvTIME*, uint32_t, const char* line) -> ZvErrCode {
                    // The death test matches its pattern against the child's stderr, so the log
                    // lines have to be sent there.
                    std::fprintf(stderr, "%s\n", line);
                    return 0;
                });
            iocp::CIocp port;
            port.Create(nullptr, 1, 1);
            plat::Event never(plat::Event::Mode::ManualReset);
            plat::Event entered(plat::Event::Mode::ManualReset);
            TaskPtr stuck = NewTask([&] {
                // Stop must find the worker already inside the task; otherwise it could end in
                // time, and the child would leave with 0.
                entered.Set();
                never.Wait(-1);
            });
            port.Post(stuck.get());
            entered.Wait(10000);
            port.Stop();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Couldn't stop thread [0-9]+, 'PoolThread'. Process stopped");
}

}  // namespace
