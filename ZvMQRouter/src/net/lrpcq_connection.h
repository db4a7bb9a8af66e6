// Local-queue connections: the router's side of the ZvLRPCQ channels that
// programs on this machine open to reach it without TCP.
//
// conn::CLRPCQServer listens under "lrpcqserv_<port>" on its own thread and
// makes one conn::CLRPCQConnection per accepted channel. A connection has two
// private threads: the receive thread hands every packet, in place in the
// shared ring, to the handler chain (zero-copy; released after the handler
// returns), and the send thread writes the backlog that a full ring left
// behind. A send with an empty backlog writes straight into the ring on the
// caller's thread. A connection holds five descriptors, the channel's socket
// and its four ring events, and its threads poll them with no set of their
// own. Each thread is woken through the event it waits on anyway, which only
// this side waits on: the receive thread through the data event of the ring
// it reads (its stop, the end of a suspension), the send thread through the
// space event of the ring it writes (its stop, a frame added to the
// backlog). A wake-up of either kind only makes the thread look again. A
// connection never reconnects: when it ends, its threads are joined, the
// handler chain and the channel are freed, and the last reference destroys
// it. A thread of the connection that finds its end stops and joins the
// other one and frees the channel at once, so its descriptors go without
// waiting for anyone; the server's closing thread then joins that thread and
// frees the handler chain, not behind the completion port's other work.
//
// Locks: the main lock guards the backlog, the flags and the write side of
// the channel; the hand-over lock only orders callers that pass a lock of
// their own. The handler is called without the main lock. No thread is ever
// killed: threads that do not end in time delay the destruction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "frame/send_queue_stat.h"
#include "module/router_interfaces.h"
#include "runtime/event.h"
#include "runtime/lock.h"
#include "runtime/thread.h"
#include "zvsys/lrpcq.h"

class CLinkNotifMan;

namespace conn {

class CLRPCQServer;

// A router thread whose join may time out without ending the process.
class CLrpcqThread : public CThreadWithStop {
  public:
    using CThreadWithStop::CThreadWithStop;
    // 0 joined (or never started), COMMON:TIMEOUT still running.
    ZvErrCode TryJoin(uint32_t timeout_ms);
};

// A connection's thread: its stop is a flag and a signal of the event the
// thread watches anyway (an eventfd of the channel), so it has no event of
// its own.
class CLrpcqConnThread : public CBaseThread {
  public:
    using CBaseThread::CBaseThread;
    // `wake_fd` stays open until the thread has been joined.
    ZvErrCode Start(ThreadRoutine routine, void* arg, int wake_fd);
    void Stop();
    bool StopRequested() const { return m_stopping.load(std::memory_order_acquire); }
    // 0 joined (or never started), COMMON:TIMEOUT still running.
    ZvErrCode TryJoin(uint32_t timeout_ms);

  private:
    int m_wake_fd = -1;
    std::atomic<bool> m_stopping{false};
};

class CLRPCQConnection final : public IConnection {
  public:
    CLRPCQConnection(int64_t luid, CLRPCQServer* manager);
    ~CLRPCQConnection() override;

    int64_t GetLUID() override { return m_luid; }
    bool IsOutgoing() override { return false; }
    bool IsLocal() override { return true; }
    ZvErrCode Connect(ICs* held) override;
    ZvErrCode Close(bool set_dead, bool graceful, ICs* held) override;
    ZvErrCode SendData(const void* data, uint64_t length, uint8_t priority, ICs* held) override;
    ZvErrCode SendQueue(IBytesPriorProtPtrList* queue, ICs* held) override;
    ZvErrCode Send(IBytesWLen* buffer, ICs* held) override;
    ZvErrCode PostData(const void* data, uint64_t length, uint8_t priority) override;
    ZvErrCode PostBuffer(IBytesWLenPriority* source) override;
    ZvErrCode Post(IBytesWLen* buffer) override;
    void SuspendReceive(ICs* held) override;
    void SuspendReceiveAsync() override;
    void ResumeReceive() override;
    IConnectionHostsInfo* GetHostsInfo() override { return m_host; }
    bool IsPeerGone() override;

    // Takes the channel over when it returns 0 (the channel is then freed by
    // the connection); on failure the caller still owns it.
    ZvErrCode Start(CLrpcqChannel* channel);
    ZvErrCode SetPeerAliveTimeout(uint32_t ms);
    void EnableSend(bool enabled);
    void Disconnect(bool graceful, ZvErrCode error);
    void CompleteDisconnect(ZvErrCode error);
    void AsyncDisconnect(bool graceful, ZvErrCode error);

    // For tests: the send event was signalled since the last look.
    bool TakeSendSignalled() { return m_send_signalled.exchange(false); }
    uint64_t QueuedBytes();

    class CIocpMsg_LRPCQDisconnect;
    class CIocpMsg_DestroyLRPCQConnection;

  private:
    class HostInfo final : public IConnectionHostsInfo {
      public:
        const char* GetHost() override { return "127.0.0.1"; }
        uint32_t GetPort() override { return 0; }
    };

    // Main lock held.
    ZvErrCode QueueOrWrite(IBytesWLen* buffer);
    void Append(IBytesWLen* buffer);
    void HandOver(ICs* held);
    bool OnOwnThread() const;
    // Closes the connection from one of its threads whose loop has ended
    // with `error` (unless a close is under way already).
    void EndOnOwnThread(ZvErrCode error);
    // Failures a connection survives (the frame alone is dropped).
    static bool KeepsConnection(ZvErrCode code) { return code == zverr::COMMON_OVERFLOW; }

    static uint32_t RecvThreadProc(void* self);
    static uint32_t SendThreadProc(void* self);
    ZvErrCode ReceiveLoop();
    ZvErrCode SendLoop();

    // Counted: a dispatcher may keep it after the connection has gone.
    HostInfo* m_host = nullptr;
    CLrpcqChannel* m_channel = nullptr;
    IConnHandler* m_handler = nullptr;
    const int64_t m_luid;
    CLRPCQServer* m_manager;
    std::atomic<uint32_t> m_peer_alive_ms{0};
    CLrpcqConnThread m_recv_thread{"LRPCQRecvThread"};
    CLrpcqConnThread m_send_thread{"LRPCQSendThread"};
    std::deque<IBytesWLen*> m_queue;
    CSendQueueStat m_stat;
    std::atomic<uint32_t> m_recv_suspended{1};
    uint32_t m_closing = 0;
    // Graceful end: the send thread writes the backlog, then ends.
    std::atomic<bool> m_draining{false};
    bool m_send_enabled = true;
    std::atomic<bool> m_send_signalled{false};
    // An asynchronous close was handed on (once is enough).
    std::atomic<bool> m_async_queued{false};
    CCSI m_lock;
    CCSI m_handover;
    int m_read_fd = -1;
    int m_write_fd = -1;
    int m_closed_fd = -1;
};

// The local-queue server and the list of live local-queue connections (one
// reference each); the connection manager owns the server.
class CLRPCQServer {
  public:
    CLRPCQServer(IModuleServices* services, CLinkNotifMan* notif);
    ~CLRPCQServer();

    ZvErrCode Start(const char* name);
    // Stops listening, closes every connection gracefully and waits (bounded)
    // for them to go.
    void Stop();

    IModuleServices* Services() const { return m_services; }
    CLinkNotifMan* Notifications() const { return m_notif; }
    uint32_t PeerAliveTimeout() const { return m_peer_alive_ms; }
    void SetPeerAliveTimeoutForNew(uint32_t ms) { m_peer_alive_ms = ms; }

    // Closes every connection (set-dead); each leaves the list as it ends.
    void CloseConnections(bool graceful);

    void Add(CLRPCQConnection* connection);
    void Remove(CLRPCQConnection* connection);
    size_t ConnectionCount();

    // Closes `connection` on the server's closing thread (it takes a
    // reference); false when that thread does not run.
    bool Close(CLRPCQConnection* connection, bool graceful, ZvErrCode error);
    // The same for a connection that closed itself on one of its threads:
    // its threads are joined and its handler chain freed there.
    bool CompleteClose(CLRPCQConnection* connection, ZvErrCode error);

  private:
    struct Closing {
        CLRPCQConnection* connection;
        bool complete;  // closed itself: only completed here
        bool graceful;
        ZvErrCode error;
    };

    bool Queue(Closing closing);

    static uint32_t ListenerThreadProc(void* self);
    void ListenLoop();
    static uint32_t CloserThreadProc(void* self);
    void CloseLoop();
    void StopCloser();

    IModuleServices* m_services;
    CLinkNotifMan* m_notif;
    uint32_t m_listen_wait_ms = 500;
    uint32_t m_peer_alive_ms = 180000;
    CLrpcqServer* m_server = nullptr;
    CLrpcqThread m_thread{"LRPCQListenerThread"};
    std::mutex m_list_lock;
    std::vector<CLRPCQConnection*> m_connections;
    // Closes handed on by connections (asynchronous ones, and the last part
    // of those a connection's own thread began), done in turn by one thread
    // of the server's, not behind the completion port's other work. At most
    // one of each kind per connection: the queue is bounded by them.
    CLrpcqConnThread m_closer{"LRPCQCloseThread"};
    std::mutex m_closing_lock;
    std::condition_variable m_closing_cv;
    std::deque<Closing> m_closing;
    bool m_closer_running = false;  // under m_closing_lock
};

}  // namespace conn
