// Test doubles around a link object: a connection that records what leaves
// it, a dispatcher that records what arrives and a scheduler whose jobs the
// test runs. No test framework inside, so the fuzz target uses them too.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "asns/conn_crypto.h"
#include "frame/bytes_wlen.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

struct Hosts : IConnectionHostsInfo {
    const char* GetHost() override { return "127.0.0.1"; }
    uint32_t GetPort() override { return 7000; }
};

// Every `held` lock is released first, as a real connection's hand-over does.
struct FakeConn : IConnection {
    explicit FakeConn(bool outgoing, bool local = false) : outgoing(outgoing), local(local) {
        hosts.AddRef();  // owned by the connection, never deleted through a count
    }
    int64_t GetLUID() override { return 0x1234; }
    bool IsOutgoing() override { return outgoing; }
    bool IsLocal() override { return local; }
    // Reports success without calling back, so the test itself has to call OnConnected to move the
    // link on.
    ZvErrCode Connect(ICs* held) override {
        Unlock(held);
        ++connects;
        return 0;
    }
    ZvErrCode Close(bool dead, bool graceful, ICs* held) override {
        Unlock(held);
        std::lock_guard guard(mutex);
        closes.emplace_back(dead, graceful);
        return 0;
    }
    ZvErrCode SendData(const void* data, uint64_t length, uint8_t priority, ICs* held) override {
        // The recording mutex is taken before the caller's lock is dropped. Two senders that share
        // that lock are therefore recorded in the order in which they held it; unlocking first
        // would let the second overtake the first.
        std::lock_guard guard(mutex);
        Unlock(held);
        const auto* p = static_cast<const uint8_t*>(data);
        Append(Bytes(p, p + length));
        priorities.push_back(priority);
        return 0;
    }
    // Drains the queue with one entry in `writes` per buffer and one entry in `batches` per call:
    // three queued buffers add three writes and a single 3, an empty queue adds a 0. Priorities
    // are not recorded on this path.
    ZvErrCode SendQueue(IBytesPriorProtPtrList* queue, ICs* held) override {
        std::lock_guard guard(mutex);
        Unlock(held);
        size_t n = 0;
        while (IBytesWLen* b = queue->Pop(true)) {
            const auto* p = static_cast<const uint8_t*>(b->GetConstData());
            Append(Bytes(p, p + b->GetLength()));
            b->Release();
            ++n;
        }
        batches.push_back(n);
        return 0;
    }
    ZvErrCode Send(IBytesWLen* buffer, ICs* held) override {
        std::lock_guard guard(mutex);
        Unlock(held);
        const auto* p = static_cast<const uint8_t*>(buffer->GetConstData());
        Append(Bytes(p, p + buffer->GetLength()));
        return 0;
    }
    ZvErrCode PostData(const void*, uint64_t, uint8_t) override { return 0; }
    ZvErrCode PostBuffer(IBytesWLenPriority*) override { return 0; }
    ZvErrCode Post(IBytesWLen*) override { return 0; }
    // Suspending and resuming just move counters. The fake delivers nothing by itself, so holding
    // data back is up to the test.
    void SuspendReceive(ICs* held) override {
        Unlock(held);
        ++suspends;
    }
    void SuspendReceiveAsync() override { ++suspends; }
    void ResumeReceive() override { ++resumes; }
    IConnectionHostsInfo* GetHostsInfo() override { return &hosts; }

    static void Unlock(ICs* held) {
        if (held) held->Unlock();
    }
    // Under `mutex`.
    void Append(Bytes bytes) {
        // The flat stream is filled first, because the move on the next line gives the buffer
        // away.
        wire.insert(wire.end(), bytes.begin(), bytes.end());
        writes.push_back(std::move(bytes));
    }
    Bytes Wire() {
        std::lock_guard guard(mutex);
        return wire;
    }
    std::vector<std::pair<bool, bool>> Closes() {
        std::lock_guard guard(mutex);
        return closes;
    }

    bool outgoing;
    bool local;
    Hosts hosts;
    std::mutex mutex;
    Bytes wire;
    std::vector<Bytes> writes;
    std::vector<uint8_t> priorities;
    std::vector<size_t> batches;
    std::vector<std::pair<bool, bool>> closes;
    std::atomic<int> connects{0}, suspends{0}, resumes{0};
};

// Keeps each completion call instead of running it, so a login stays pending until the test makes
// the call.
struct FakeDisp : ICryptoConnHandler {
    ~FakeDisp() override {
        for (ICall* call : logins) call->Release();
    }
    void OnLoginSucceeded(bool is_local, bool opos_def, bool is_trusted, const char* peer,
                          ICs* held, ICall* completion) override {
        {
            std::lock_guard guard(mutex);
            local = is_local;
            trusted = is_trusted;
            peer_name = peer;
            (void)opos_def;
            if (completion) completion->AddRef();
            // A null completion is stored as well, so the list grows with every successful login
            // and its readers have to check for null.
            logins.push_back(completion);
        }
        FakeConn::Unlock(held);
    }
    void OnLoginFailed(ZvErrCode code, ICs* held) override {
        FakeConn::Unlock(held);
        failed.push_back(code);
    }
    void OnClose(uint32_t code, bool final, ICs* held) override {
        FakeConn::Unlock(held);
        std::lock_guard guard(mutex);
        closes.emplace_back(code, final);
    }
    void OnDataReceived(const void* data, uint32_t length, ICs* held) override {
        const auto* p = static_cast<const uint8_t*>(data);
        {
            std::lock_guard guard(mutex);
            received.insert(received.end(), p, p + length);
            ++chunks;
        }
        FakeConn::Unlock(held);
        // Called after `mutex` is released, so the callback may use Received(), which takes that
        // non-recursive mutex again.
        if (on_data) on_data(length);
    }
    // The newest login call (a new reference) or null.
    ICall* LastLogin() {
        std::lock_guard guard(mutex);
        if (logins.empty() || !logins.back()) return nullptr;
        logins.back()->AddRef();
        return logins.back();
    }
    Bytes Received() {
        std::lock_guard guard(mutex);
        return received;
    }

    std::mutex mutex;
    bool local = false, trusted = false;
    std::string peer_name;
    std::vector<ICall*> logins;
    std::vector<ZvErrCode> failed;
    std::vector<std::pair<uint32_t, bool>> closes;
    Bytes received;
    size_t chunks = 0;
    std::function<void(uint32_t)> on_data;
};

// Jobs wait until the test runs them.
struct FakeScheduler : IScheduler {
    struct Job : ISchJob {
        explicit Job(IIocpTask* t) : task(t) { task->AddRef(); }
        ~Job() override { task->Release(); }
        // The caller gets a reference of its own to release; the job's reference lasts until its
        // destructor.
        IIocpTask* GetTask() override {
            task->AddRef();
            return task;
        }
        IIocpTask* task;
    };
    ZvErrCode Schedule(IIocpTask* task, const int64_t* start, int32_t period_ms,
                       ISchJob** job) override {
        std::lock_guard guard(mutex);
        // A non-zero `refuse` is returned before anything is created: no job is stored and `*job`
        // is left as it was.
        if (refuse) return refuse;
        auto* j = new Job(task);
        j->AddRef();  // the scheduler's own
        jobs.push_back(j);
        // `start` is read without a check and must not be null. Entries in `starts` and `periods`
        // stay after a job runs or is cancelled, so their indexes follow the order of scheduling,
        // not the positions in `jobs`.
        starts.push_back(*start);
        periods.push_back(period_ms);
        // The reference from creation goes to the caller if it asked for the job and is dropped
        // otherwise; the scheduler's own remains either way.
        if (job) *job = j;
        else j->Release();
        return 0;
    }
    void Cancel(ISchJob* job) override {
        std::lock_guard guard(mutex);
        // Finds a job that is still waiting. For one that RunDue() has already taken out, nothing
        // is released and `cancels` does not move.
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if (*it != job) continue;
            jobs.erase(it);
            job->Release();
            ++cancels;
            return;
        }
    }
    // Runs every waiting job's task once, as the port would.
    size_t RunDue() {
        std::vector<Job*> due;
        {
            std::lock_guard guard(mutex);
            // The list is emptied under the lock and run outside it, so a task may schedule or
            // cancel without deadlocking. A job added meanwhile waits for the next call, and
            // cancelling one already taken out does not stop it. Start times and periods are
            // ignored: a periodic job also runs once and is then dropped.
            due.swap(jobs);
        }
        for (Job* j : due) {
            j->task->Execute(nullptr);
            j->Release();
        }
        return due.size();
    }
    ~FakeScheduler() {
        for (Job* j : jobs) j->Release();
    }
    size_t Pending() {
        std::lock_guard guard(mutex);
        return jobs.size();
    }

    std::mutex mutex;
    std::vector<Job*> jobs;
    std::vector<int64_t> starts;
    std::vector<int32_t> periods;
    int cancels = 0;
    ZvErrCode refuse = 0;
};

}  // namespace linktest
