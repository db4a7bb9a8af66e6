// Test doubles of the transport's tests: counted buffers, a socket that
// records its four events, a port whose operations the test completes by
// hand, and a completion target that routes the real port's reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "net/iocp_sock.h"
#include "zvtest/deadline.h"

namespace socktest {

inline std::atomic<int> g_live_buffers{0};

class TestBuffer : public IBytesWLen {
  public:
    explicit TestBuffer(size_t size, char fill = 'x') : m_data(size, fill) { ++g_live_buffers; }
    explicit TestBuffer(const std::string& text) : m_data(text.begin(), text.end()) {
        ++g_live_buffers;
    }
    ~TestBuffer() override { --g_live_buffers; }
    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
        const int32_t n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    ZvErrCode CopyFrom(IBytesWLen*) override { return 0; }
    ZvErrCode Assign(const void* data, uint64_t length) override {
        m_data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
        return 0;
    }
    void* GetData() override { return m_data.data(); }
    const void* GetConstData() const override { return m_data.data(); }
    uint64_t GetLength() const override { return m_data.size(); }
    ZvErrCode Alloc(uint64_t length) override {
        m_data.resize(length);
        return 0;
    }
    ZvErrCode Resize(uint64_t length) override { return Alloc(length); }
    int32_t Refs() const { return m_refs; }

  private:
    std::vector<char> m_data;
    std::atomic<int32_t> m_refs{1};
};

// A socket that records what happens to it.
class RecordingSock : public CIocpSock {
  public:
    using CIocpSock::CIocpSock;

    std::mutex m;
    std::condition_variable cv;
    // Calls of Lock, counted before the lock is waited for: a test that
    // holds the lock sees another thread arrive at it.
    std::atomic<int> lock_calls{0};
    std::string received;
    std::vector<int> closed;  // OnIoClosed errors
    int all_sent = 0;
    uint64_t sent = 0;

    template <class Pred>
    bool WaitFor(Pred pred, int ms = 10000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(zvtest::Scaled(ms)), pred);
    }
    std::vector<int> Closed() {
        std::lock_guard<std::mutex> g(m);
        return closed;
    }
    // Sends under the lock, as a connection does.
    ZvErrCode LockAndSend(IBytesWLen* b) {
        Lock();
        return Send(b);
    }

    void Lock() override {
        ++lock_calls;
        CIocpSock::Lock();
    }

  protected:
    void OnDataReceived(const void* data, uint32_t length) override {
        std::lock_guard<std::mutex> g(m);
        received.append(static_cast<const char*>(data), length);
        cv.notify_all();
    }
    void OnIoClosed(int sys_err) override {
        {
            std::lock_guard<std::mutex> g(m);
            closed.push_back(sys_err);
            cv.notify_all();
        }
        Unlock();
    }
    void OnAllSent() override {
        {
            std::lock_guard<std::mutex> g(m);
            ++all_sent;
            cv.notify_all();
        }
        Unlock();
    }
    void OnSent(uint32_t length) override {
        std::lock_guard<std::mutex> g(m);
        sent += length;
    }
};

// The port by hand: Arm records the operation, the test completes it.
struct ManualIo : iocp::ISocketIo {
    iocp::COverlapped* recv = nullptr;
    iocp::COverlapped* send = nullptr;
    std::vector<std::vector<size_t>> sends;  // iov lengths of every armed send
    bool refuse = false;

    ZvErrCode AssociateSocket(int, uint64_t) override { return 0; }
    void DissociateSocket(uint64_t) override { recv = send = nullptr; }
    ZvErrCode Arm(uint64_t, iocp::COverlapped* op) override {
        if (refuse) return zverr::COMMON_WRONG_ARGUMENTS;
        if (op->op == iocp::COverlapped::kRecv) {
            recv = op;
        } else {
            send = op;
            std::vector<size_t> lengths;
            for (int i = 0; i < op->iovcnt; ++i) lengths.push_back(op->iov[i].size);
            sends.push_back(lengths);
        }
        return 0;
    }
    // Completes the armed send with `bytes`.
    void CompleteSend(CIocpSock& s, uint32_t bytes) {
        iocp::COverlapped* op = std::exchange(send, nullptr);
        s.OnIoCompletion(op, op->tag, bytes);
    }
};

// The real port's reports, routed to one socket per key.
struct Router : iocp::ISocketCompletion {
    CIocpSock* socks[8] = {};
    void OnIoDone(uint64_t key, iocp::COverlapped* op, uint64_t tag, uint32_t bytes) override {
        socks[key]->OnIoCompletion(op, tag, bytes);
    }
    void OnIoError(uint64_t key, iocp::COverlapped* op, uint64_t tag, int err) override {
        socks[key]->OnIoError(op, tag, err);
    }
};

}  // namespace socktest
