// Test doubles around one data dispatcher: the link's crypto object, the
// routing module's answers, a scheduler and a completion port that only
// record, the module services that record every dispatched frame, and a
// link-notification handler that records the events.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frame/link_notif.h"
#include "net/data_disp.h"
#include "runtime/router_test_support.h"
#include "zvsys/mq_transport.h"
#include "zvsys/mqstat.h"
#include "zvtest/router_stub.h"

namespace ddtest {

// Gives one data dispatcher everything it calls out to, so that a test can feed it raw frames and
// see what comes back. Services is the hub: it hands out the router, scheduler and port it owns
// and records each frame dispatched to it, while Crypto stands on the link side and records what
// is sent. Tasks given to Port and calls given to CallInDedicatedThread wait until the test runs
// them. Crypto, Port and Services guard their lists with a mutex of their own; Router, Scheduler
// and Handler have none.
inline std::vector<unsigned char> Frame(uint32_t type, const std::string& body, uint32_t flags = 0,
                                        uint32_t sign = NS_ZvMQ::kLLMsgSignature) {
    std::vector<unsigned char> bytes(NS_ZvMQ::kLLMsgHeaderSize + body.size());
    NS_ZvMQ::WriteLLMsgHeader({sign, 1, static_cast<uint32_t>(body.size()), type, flags},
                              bytes.data());
    std::memcpy(bytes.data() + NS_ZvMQ::kLLMsgHeaderSize, body.data(), body.size());
    return bytes;
}

struct HostsInfo : IConnectionHostsInfo {
    const char* GetHost() override { return host.c_str(); }
    uint32_t GetPort() override { return port; }
    std::string host = "peer.example";
    uint32_t port = 4711;
};

// The link's crypto object: hands the dispatcher's lock back at once, takes
// every queued buffer and remembers what it was asked.
struct Crypto : IConnCrypto {
    int64_t GetConnectionId() override { return 0x2A; }
    bool IsOutgoing() override { return true; }
    ZvErrCode Connect(ICs* held) override {
        held->Unlock();
        return 0;
    }
    // The dispatcher's lock is released before the double's own is taken, here and in SendQueue,
    // so the two are never held together and cannot deadlock.
    void Disconnect(bool mark_dead, bool graceful, ICs* held) override {
        held->Unlock();
        std::lock_guard<std::mutex> guard(lock);
        disconnects.push_back({mark_dead, graceful});
    }
    ZvErrCode SendCopy(const void*, uint64_t, uint8_t, ICs* held) override {
        held->Unlock();
        return 0;
    }
    ZvErrCode SendQueue(IBytesPriorProtPtrList* queue, ICs* held) override {
        // Pops with the dispatcher's lock still held, as the real one does;
        // a closing link refuses without taking anything.
        if (refuse_untaken) {
            // The queue is left as it was, so the buffers still belong to the dispatcher. A
            // failing send_result differs: it is returned after the queue has been emptied.
            held->Unlock();
            return zverr::CONN_INVSTATE_CONNECTION;
        }
        // Buffers are collected first so that parsing and releasing them happen outside the
        // dispatcher's lock.
        std::vector<IBytesWLen*> taken;
        while (IBytesWLen* b = queue->Pop(true)) taken.push_back(b);
        held->Unlock();
        std::lock_guard<std::mutex> guard(lock);
        for (IBytesWLen* b : taken) {
            // Each buffer must begin with a complete message header, since it is read without a
            // length check.
            const auto* p = static_cast<const unsigned char*>(b->GetConstData());
            sent.push_back(NS_ZvMQ::ReadLLMsgHeader(p));
            sent_lengths.push_back(b->GetLength());
            b->Release();
        }
        // Raised only once the whole batch is in sent, so a test can poll the atomic without the
        // mutex and then find the headers there.
        sent_count += taken.size();
        return send_result;
    }
    ZvErrCode Send(IBytesWLen*, ICs* held) override {
        held->Unlock();
        return 0;
    }
    bool IsDefaultUpLink() override { return false; }
    // No reference is added for the caller; the destructor drops the one held here.
    IConnectionHostsInfo* GetHostsInfo() override { return with_hosts ? hosts : nullptr; }

    struct DisconnectCall {
        bool mark_dead, graceful;
    };
    std::mutex lock;
    std::vector<DisconnectCall> disconnects;
    std::vector<LLMsgHeader> sent;
    std::vector<uint64_t> sent_lengths;
    std::atomic<size_t> sent_count{0};
    ZvErrCode send_result = 0;
    bool refuse_untaken = false;
    bool with_hosts = true;
    HostsInfo* hosts = new HostsInfo;
    ~Crypto() override { hosts->Release(); }
};

struct Router : zvtest::RouterStub {
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        if (!buffer) return zverr::COMMON_REAL_SIZE_RETURNED;
        // Equality is already too small because of the terminator: "HERE" has 4 characters and
        // needs a size of 5.
        if (node.size() >= size) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, node.c_str(), node.size() + 1);
        return 0;
    }
    ZvErrCode GetConnAddress(IMsgConnection*, char* buffer, size_t size, uint32_t hint) override {
        // The hint is recorded before the address is looked at, so refused calls show up too.
        hints.push_back(hint);
        if (address.empty()) return zverr::ROUTE_INVALID_ADDRESS;
        // A long address is cut, not refused: with size 6, "NODE1.router" becomes "NODE1". The
        // size must be at least 1, and the terminator is set by hand because strncpy omits it when
        // the source fills the space.
        std::strncpy(buffer, address.c_str(), size - 1);
        buffer[size - 1] = 0;
        return 0;
    }
    uint64_t GetConnKey(IMsgConnection*) override { return key; }
    ZvErrCode GetLinkKind(IMsgConnection*, uint32_t* out) override {
        *out = kind;
        return 0;
    }
    ZvErrCode AcceptLocalConnection(IMsgConnection*, const char*) override { return 0; }
    bool IsOper(const char*) override { return true; }

    std::string node = "HERE";
    std::string address = "NODE1.router";
    uint64_t key = 0x55;
    uint32_t kind = 1;
    std::vector<uint32_t> hints;
};

// Nothing fires by itself: the test takes the kept task and runs it. Only the latest task is
// remembered.
struct Scheduler : IScheduler {
    ZvErrCode Schedule(IIocpTask* t, const int64_t* s, int32_t period_ms, ISchJob** job) override {
        // A preset error returns before anything is recorded and leaves the job pointer unwritten.
        if (result) return result;
        task = CZvRcPtr<IIocpTask>::Share(t);
        start = *s;
        period = period_ms;
        *job = new Job(t);
        return 0;
    }
    // Whichever job is passed, the kept task is dropped.
    void Cancel(ISchJob*) override {
        ++cancels;
        task = CZvRcPtr<IIocpTask>();
    }

    struct Job : ISchJob {
        explicit Job(IIocpTask* t) : task(t) {}
        IIocpTask* GetTask() override {
            // The caller gets a reference of its own and has to release it.
            task->AddRef();
            return task;
        }
        IIocpTask* task;
    };
    CZvRcPtr<IIocpTask> task;
    int64_t start = 0;
    int32_t period = 0;
    int cancels = 0;
    ZvErrCode result = 0;
};

// Keeps posted tasks until the test runs them.
struct Port : IIocp {
    void Post(IIocpTask* t) override {
        std::lock_guard<std::mutex> guard(lock);
        t->AddRef();
        tasks.push_back(t);
    }
    bool PostIfNotQueued(IIocpTask* t) override {
        std::lock_guard<std::mutex> guard(lock);
        // Compares by identity with waiting tasks only; a task that RunAll has already taken out
        // can be queued again, even while it runs.
        for (IIocpTask* q : tasks)
            if (q == t) return false;
        t->AddRef();
        tasks.push_back(t);
        return true;
    }
    // Runs what is queued; returns how many ran.
    size_t RunAll() {
        std::vector<IIocpTask*> run;
        {
            // Swapping the list out lets a running task post again without deadlock. What it posts
            // waits for the next call: if one of two tasks reposts itself, this returns 2 and
            // leaves one queued.
            std::lock_guard<std::mutex> guard(lock);
            run.swap(tasks);
        }
        for (IIocpTask* t : run) {
            t->Execute(nullptr);
            t->Release();
        }
        return run.size();
    }
    ~Port() {
        // Tasks never run are released without being executed.
        for (IIocpTask* t : tasks) t->Release();
    }
    std::mutex lock;
    std::vector<IIocpTask*> tasks;
};

struct Dispatched {
    uint32_t type;
    std::string body;
    // Tells a null body from an empty one, as both leave body empty.
    bool null_body;
    // For comparing addresses only; the buffer may be gone by the time the test looks.
    const void* body_ptr;
};

struct Services : routertest::TestServices {
    IRouter* GetRouter() override { return &router; }
    IScheduler* GetScheduler() override { return &scheduler; }
    IIocp* GetIocp() override { return port_override ? port_override : &port; }
    IStat* GetStat() override { return stat; }
    ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection*) override {
        // Called before the mutex is taken, so the hook may lock it itself; the current frame is
        // not in frames yet.
        if (on_dispatch) on_dispatch(*header, body);
        std::lock_guard<std::mutex> guard(lock);
        frames.push_back({header->type,
                          body ? std::string(static_cast<const char*>(body), header->size) : "",
                          body == nullptr, body});
        return 0;
    }
    void DedicatedLogin(ILoginCallback*, IBytesWLen*) override { ++logins; }
    void CallInDedicatedThread(ICallInDedicatedThread* call) override {
        std::lock_guard<std::mutex> guard(lock);
        call->AddRef();
        queue.push_back(call);
    }
    void RunMainThread() {
        std::vector<ICallInDedicatedThread*> run;
        {
            std::lock_guard<std::mutex> guard(lock);
            // As in Port, calls run outside the mutex, and calls they queue wait for the next
            // round.
            run.swap(queue);
        }
        for (ICallInDedicatedThread* c : run) {
            c->Call();
            c->Release();
        }
    }
    // Pending calls are run here, not dropped, while the members they may use still exist.
    ~Services() { RunMainThread(); }

    Router router;
    Scheduler scheduler;
    Port port;
    IIocp* port_override = nullptr;
    IStat* stat = nullptr;
    std::function<void(const LLMsgHeader&, const void*)> on_dispatch;
    std::mutex lock;
    std::vector<Dispatched> frames;
    std::vector<ICallInDedicatedThread*> queue;
    int logins = 0;
};

struct Handler : ILinkNotifHandler {
    void OnLoginSucceeded(IMsgConnection*, bool local, bool, const char* peer) override {
        // A local login by peer X reads "login local X", otherwise "login X". The peer must not be
        // null, since it is appended to a string.
        events.push_back(std::string("login ") + (local ? "local " : "") + peer);
    }
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginFailed(IMsgConnection*, ZvErrCode code) override {
        events.push_back("failed " + std::to_string(code));
    }
    void OnClose(IMsgConnection*, uint32_t code, uint32_t kind, const char* peer) override {
        events.push_back("close " + std::to_string(code) + " kind " + std::to_string(kind) + " " +
                         peer);
    }
    std::vector<std::string> events;
};

}  // namespace ddtest
