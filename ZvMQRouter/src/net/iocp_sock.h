// CIocpSock: a TCP link's transport on the completion port.
//
// One receive of the whole receive buffer and one gather-send are
// outstanding at most. Buffers to send (IBytesWLen, referenced, never
// copied) wait in a bank of twelve queues; every buffer goes into queue 3.
// The send window takes buffers from the lowest non-empty queue while it
// holds fewer bytes than its maximum ([ZvMQROUTER] mq_send_max_bufsize,
// 1 MiB by default; a larger buffer goes alone), and one gather-send carries
// up to 1024 of them. A send completion may cover part of the window: the
// buffers sent whole are released and the first one continues from where
// the bytes stopped.
//
// A derived class (the TCP connection) supplies the four events:
// OnDataReceived (without the lock; the next receive starts after it
// returns), OnSent (lock held), OnIoClosed and OnAllSent (lock held; they
// release it). An error or the peer's close marks the socket failed,
// disables sending and calls OnIoClosed once; Close resets the object for
// reuse with a new socket.
//
// Locks: the connection lock (this object's CCSI) guards the state; the
// queue bank's lock and each queue's own are taken inside it, never the
// other way about. The members say which of them they expect held.
// Completions (OnIoCompletion, OnIoError) arrive on pool threads without
// any lock, each with the stamp its operation was armed with: the
// generation, which Close moves on and which no other socket of the process
// ever has, so a late report finds no match here even when this socket took
// the key and the address of the one it was meant for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/send_queue_stat.h"
#include "net/base_sock.h"
#include "runtime/iocp.h"
#include "runtime/lock.h"
#include "runtime/queue_man.h"

namespace iocp {

// Where a socket's operations go: the completion port, or a test's double.
class ISocketIo {
  public:
    virtual ZvErrCode AssociateSocket(int fd, uint64_t key) = 0;
    // Armed operations are dropped unreported; none of their I/O runs after.
    virtual void DissociateSocket(uint64_t key) = 0;
    virtual ZvErrCode Arm(uint64_t key, COverlapped* op) = 0;

  protected:
    ~ISocketIo() = default;
};

// The completion port as ISocketIo.
class CPortSocketIo final : public ISocketIo {
  public:
    explicit CPortSocketIo(CIocp& port) : m_port(port) {}
    ZvErrCode AssociateSocket(int fd, uint64_t key) override {
        return m_port.AssociateSocket(fd, key);
    }
    void DissociateSocket(uint64_t key) override { m_port.DissociateSocket(key); }
    ZvErrCode Arm(uint64_t key, COverlapped* op) override { return m_port.Arm(key, op); }

  private:
    CIocp& m_port;
};

}  // namespace iocp

class CIocpSock : public CBaseSock, public CCSI {
  public:
    static constexpr uint32_t kQueueCount = 12;
    static constexpr uint32_t kSendQueue = 3;
    static constexpr int kMaxSendBuffers = 1024;
    static constexpr uint64_t kDefaultMaxWindow = 0x100000;

    // `sock` may be invalid (an outgoing link not connected yet). Sending
    // starts disabled. max_queue_bytes 0: no limit; stat_interval_ms 0: no
    // timed statistics.
    CIocpSock(plat::UniqueFd sock, uint32_t recv_buffer_size, const void* owner, int64_t luid,
              uint64_t max_queue_bytes, uint32_t stat_interval_ms);
    ~CIocpSock() override;

    // Lock held. Resets for reuse: window and queues released, statistics
    // zeroed, flags cleared, the socket taken off the port, shut down (how)
    // and closed.
    void Close(int how) override;

  protected:
    virtual void OnDataReceived(const void* data, uint32_t length) = 0;
    virtual void OnIoClosed(int sys_err) = 0;
    virtual void OnAllSent() = 0;
    virtual void OnSent(uint32_t length) = 0;

  public:
    // Puts the current socket on the port under `key`; later receives and
    // sends are armed there.
    ZvErrCode Associate(iocp::ISocketIo* io, uint64_t key);

    void SetSendEnabled(bool enabled);
    // Lock held. False when sending is disabled; a buffer of length 0 is
    // skipped (true).
    bool AddToSendQueue(IBytesWLen* buffer);
    // Lock held on entry, released on every path. 0; CONN:INVSTATE_CONNECTION
    // (failed socket, sending disabled, queue limit reached); CONN:SOCK_ERROR
    // (the send could not start). Any failure but the first closes the link.
    ZvErrCode Send(IBytesWLen* buffer);
    // Lock held (kept, also when the start fails and OnIoClosed runs).
    void StartRecvIfIdle();
    // Lock held; releases it.
    void SuspendRecv();
    // Lock held (kept). A receive that cannot start gives its error (else
    // 0): the caller fails the socket with FailRecv once it holds the lock
    // only once, since the close calls the owner's handler without it.
    int ResumeRecv();
    // Lock held once; released (OnIoClosed runs).
    void FailRecv(int sys_err) { Fail(sys_err); }
    // Lock held.
    bool IsSendQueueEmpty();
    // Lock held: a gather-send is under way.
    bool IsSending() const { return m_window_head < m_window.size(); }

    // From the pool threads, without the lock; `tag` is the stamp the port
    // read from the operation while it was armed.
    void OnIoCompletion(iocp::COverlapped* op, uint64_t tag, uint32_t bytes);
    void OnIoError(iocp::COverlapped* op, uint64_t tag, int sys_err);
    // Bytes the peer has taken, also from a send still under way; only grows.
    uint64_t BytesWritten() const { return m_send_ovl.written.load(std::memory_order_relaxed); }

    bool Failed() const { return m_failed; }
    uint32_t Outstanding() const { return m_outstanding.load(std::memory_order_acquire); }
    // Lock held.
    CSendQueueStat& QueueStat() { return m_stat; }
    uint64_t MaxWindowBytes() const { return m_max_window; }

  private:
    bool Stale(uint64_t tag) const;
    int StartRecv();
    int StartSend();
    void RefillWindow();
    IBytesWLen* PopFromBank();
    void ReleaseWindow();
    void ClearBank();
    void Fail(int sys_err);  // lock held; OnIoClosed releases it
    void RecvCompleted(uint32_t bytes);
    void SendCompleted(uint32_t bytes);

    std::atomic<uint32_t> m_outstanding{0};
    bool m_failed = false;

    uint32_t m_recv_size;
    std::unique_ptr<char[]> m_recv_buffer;
    iocp::COverlapped m_recv_ovl;
    plat::IoBuffer m_recv_iov{};
    bool m_recv_pending = false;
    bool m_recv_suspended = false;

    iocp::COverlapped m_send_ovl;
    plat::IoBuffer m_send_iov[kMaxSendBuffers];

    // The window: buffers being sent, oldest first from m_window_head.
    uint64_t m_max_window;
    std::vector<IBytesWLen*> m_window;
    size_t m_window_head = 0;
    uint64_t m_first_sent = 0;
    uint64_t m_window_bytes = 0;

    // The queue bank.
    CZvLock m_bank_cs;
    bool m_send_enabled = false;
    CQueueManRc<IBytesWLen> m_queues[kQueueCount];
    uint32_t m_lowest = kQueueCount;
    CSendQueueStat m_stat;

    iocp::ISocketIo* m_io = nullptr;
    uint64_t m_key = 0;
    bool m_associated = false;
    std::atomic<uint64_t> m_generation;
};
