// conn::CConnection: one TCP link of the router, accepted from a peer or
// opened toward a configured host.
//
// States (every change increments the generation; work queued for one
// generation is dropped when it no longer matches):
//   0 closed (an outgoing link waits for its reconnect)  1 connect thread running
//   2 connected, not on the completion port yet          3 ready for sending
//   4 receiving  5 closing, queued data leaving  6 closing, socket closed, I/O finishing
// Incoming: 2 -> 3 -> 4 -> (5) -> (6) -> 0, then removed. Outgoing:
// 0 -> 1 -> 2 -> 3 -> 4 -> ... -> 0 and back to 1 through reconnects, with
// growing delays, until closed with set-dead. A graceful close (5) waits for
// the queued data while the peer takes some of it (counted in bytes, not in
// whole sends): a peer that takes nothing for 30 s loses the rest, and the
// close goes on as a hard one.
//
// The connect thread ("ConnThread", watched as "OutConnection") resolves the
// host and connects a non-blocking duplicate of the link's socket, waiting
// for the outcome and for its stop event together; it reports through the
// completion port to the key cell and the LUID, so it holds no reference to
// the link. A thread still resolving when its link stops waiting for it is
// left to finish; its result is then dropped by the generation check.
//
// Locks: every field lives under the main lock (the socket's CCSI); the
// hand-over lock orders callers that pass a lock of their own. Handler
// calls run after the main lock was released (the chain's locks come before
// the link's), and each re-entry checks the state and generation it saw
// before.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module/router_interfaces.h"
#include "net/iocp_sock.h"
#include "runtime/instance_count.h"
#include "runtime/lock.h"
#include "runtime/thread.h"
#include "zvsys/mqstat.h"
#include "zvsys/zv_time.h"

namespace conn {

class CManager;

// One outgoing attempt's thread and what it needs: shared by the link and
// the thread itself.
class CConnectAttempt {
  public:
    CThreadWithStop thread{"ConnThread", CEvent::Recoverable{}};
    plat::UniqueFd socket;  // a duplicate of the link's socket
    std::string host;
    uint32_t port = 0;
    uint32_t generation = 0;
    CManager* manager = nullptr;
    uint32_t key = 0;
    int64_t luid = 0;
    const void* iconn = nullptr;  // for the log lines
    std::atomic<bool> finished{false};

    // Joins when the thread has ended within wait_ms (0: only looks).
    bool TryCollect(uint32_t wait_ms);
};

class CConnection final : public CIocpSock,
                          public IConnection,
                          private module::CInstanceCounted<module::Counted::conn_CConnection> {
  public:
    enum State : uint32_t {
        kClosed,
        kConnecting,
        kConnected,
        kReady,
        kReceiving,
        kDraining,
        kClosing
    };

    class HostsInfo;
    class CIocpMsg_conn;
    class CIocpMsg_connectResult;
    class CIocpMsg_notif;
    class CSchRecTask;
    class CSuspRecvIoMsg;

    // socket invalid: an outgoing link.
    CConnection(CManager* manager, uint32_t key, int64_t luid, const char* hosts, uint32_t port,
                bool local, plat::UniqueFd socket);
    ~CConnection() override;

    // IRc
    int32_t AddRef() override { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override;

    // IConnection
    int64_t GetLUID() override { return m_luid; }
    bool IsOutgoing() override { return m_outgoing; }
    bool IsLocal() override { return m_local; }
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
    IConnectionHostsInfo* GetHostsInfo() override;

    void AttachHandler(IConnHandler* handler);
    // The handler with its reference (null when none).
    IConnHandler* DetachHandler();
    // Makes an accepted link live; false when starting failed.
    bool StartIncoming();

    uint32_t Key() const { return m_key; }
    // Under the main lock, for tests and statistics.
    State GetState();
    uint32_t GetGeneration();
    int32_t RefCount() const { return m_rc.load(std::memory_order_relaxed); }

    // Main lock held. Closes what is still open; always releases the lock.
    void CloseProgress();
    // The connect thread's report (through the completion port); dropped
    // unless the link still waits for that attempt.
    void OnConnectResult(uint32_t generation, bool success, int sys_err);

  protected:
    // CIocpSock
    void OnDataReceived(const void* data, uint32_t length) override;
    void OnIoClosed(int sys_err) override;
    void OnAllSent() override;
    void OnSent(uint32_t length) override;

  private:
    enum class Step { kClosed, kInProgress };

    CConnection(CManager* manager, uint32_t key, int64_t luid, const char* hosts, uint32_t port,
                bool local, bool outgoing, plat::UniqueFd&& socket);

    void HandOver(ICs* held);
    // Main lock held (and held again on return); m_handler set.
    void CallHandler(const std::function<void(IConnHandler*)>& call);
    void SetState(State state);
    void ApplySocketOptions();
    // Main lock held (kept).
    ZvErrCode DoConnect();
    ZvErrCode CreateSock();
    ZvErrCode StartAttempt();
    void StopAttempt();
    Step CloseStep();
    // Main lock held (kept): a look at a graceful close's progress later.
    void ScheduleDrainCheck();
    // Main lock held; releases it. Ends a drain that made no progress.
    void DrainCheck();
    bool ScheduleReconnect();
    void Notify(uint32_t kind, uint32_t generation);
    void ReconnectStep(uint32_t generation);
    void SuspendOrResume(uint32_t generation, bool suspend);
    void RegisterStats();
    int Rc() const { return m_rc.load(std::memory_order_relaxed); }

    static uint32_t ConnThreadProc(void* arg);

    std::atomic<int32_t> m_rc{1};
    CManager* const m_manager;
    const uint32_t m_key;
    const int64_t m_luid;
    const bool m_outgoing;
    const bool m_local;
    HostsInfo* m_hosts;
    IConnHandler* m_handler = nullptr;
    State m_state;
    uint32_t m_generation = 0;
    bool m_dead = false;
    bool m_close_reason_set = false;
    int m_close_error = 0;
    bool m_graceful = false;
    uint64_t m_drain_mark = 0;  // bytes the peer had taken at the last look at a drain
    std::shared_ptr<CConnectAttempt> m_attempt;
    uint32_t m_attempt_generation = 0;
    bool m_in_close = false;
    uint32_t m_reconnect_count = 1;
    uint32_t m_retry_delay;
    ISchJob* m_reconnect_job = nullptr;
    uint64_t m_connected_at = 0;
    ZvMQStatModule* m_stat_module = nullptr;
    std::atomic<int64_t> m_bytes_received{0};
    std::atomic<int64_t> m_bytes_sent{0};
    ZvTIME m_created_at{};
    char m_stat_host[256] = "";
    uint32_t m_stat_port = 0;
    int64_t m_stat_luid;
    CCSI m_handover;
};

// The host list of a link: one port, hosts separated by ";" (white space
// removed, empty entries skipped). ChooseNext keeps the first host on its
// first call and moves on, wrapping, after that.
class CConnection::HostsInfo final
    : public IConnectionHostsInfo,
      private module::CInstanceCounted<module::Counted::conn_CConnection_HostsInfo> {
  public:
    HostsInfo(const char* description, uint32_t port);
    const char* GetHost() override;
    uint32_t GetPort() override;
    void ChooseNext();
    size_t Count() const { return m_hosts.size(); }

  private:
    CZvLock m_cs;
    std::vector<std::pair<std::string, uint32_t>> m_hosts;
    size_t m_current = 0;
    bool m_first_choice = true;
};

}  // namespace conn
