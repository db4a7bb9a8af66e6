/*
 * Drives a TCP link through its life: an incoming link starts connected, an outgoing one starts
 * closed and connects on a helper thread, and both go over ready to receiving, then through
 * draining or closing back to closed. The link's main lock guards the state, and each state change
 * raises a generation number by which late messages are recognised and dropped. Handler calls are
 * made without that lock, so state and generation are compared again afterwards. Several methods,
 * CloseProgress above all, are entered with the lock held and return with it released. A closed
 * outgoing link that is not dead schedules its next connect.
 */
#include "net/connection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "frame/bytes_wlen.h"
#include "frame/stat_block.h"
#include "net/base_sock.h"
#include "net/conn_manager.h"
#include "net/data_disp.h"
#include "plat/socket_options.h"
#include "plat/tcp_socket.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace conn {

namespace {

constexpr const char* kCat = "conn";
// Bounds both the wait for a connect thread to finish and the join after it.
constexpr uint32_t kStopWaitMs = 1000;
constexpr int32_t kDefaultMaxQueueBytes = 100 * 1024 * 1024;
// A graceful close waits for the queued data to leave while the peer takes
// some of it within this time (any byte counts, also inside a send still
// under way: a slow peer is drained); a peer that takes nothing for this
// long loses the rest.
constexpr uint32_t kDrainStallMs = 30000;

int32_t IniInt(const char* key, int32_t fallback) {
    return ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", key, fallback);
}

// A negative setting counts as 0, since the cast would otherwise turn it into a huge number.
uint64_t IniBytes(const char* key, int32_t fallback) {
    const int32_t v = IniInt(key, fallback);
    return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// The send-queue limit of a link: a peer that does not take its data loses
// the link once this much waits for it. Programs on this host have
// "LocalConn_MaxQueueBytes", remote peers and outgoing links
// "RemoteConn_MaxQueueBytes"; no link is unbounded, 0 or less is the default.
uint64_t MaxQueueBytes(bool outgoing, bool local) {
    // The local limit needs both conditions, so an outgoing link uses the remote one even when its
    // target is this host.
    const int32_t v = IniInt(local && !outgoing ? "LocalConn_MaxQueueBytes"
                                                : "RemoteConn_MaxQueueBytes",
                             kDefaultMaxQueueBytes);
    return static_cast<uint64_t>(v > 0 ? v : kDefaultMaxQueueBytes);
}

}  // namespace

// ---------------------------------------------------------------- hosts info

CConnection::HostsInfo::HostsInfo(const char* description, uint32_t port) {
    // Splits the description at semicolons after dropping white space, and gives each host the
    // same port. The list is never left empty, because m_current indexes it and ChooseNext divides
    // by its size.
    if (description == nullptr || description[0] == '\0') {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_WRONG_ARGUMENTS, kCat,
                 description == nullptr
                     ? "Incorrect parameter for cconnection: hostsDescription is NULL"
                     : "Incorrect parameter for cconnection: hostsDescription is empty");
        m_hosts.emplace_back(std::string(), 0);
    } else {
        std::string text;
        for (const char* p = description; *p; ++p)
            if (!std::isspace(static_cast<unsigned char>(*p))) text.push_back(*p);
        // For "a;;b" the pieces are "a", an empty one that is skipped, and "b". A missing last
        // semicolon makes find return npos, which min turns into the end of the text.
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = std::min(text.find(';', start), text.size());
            if (end > start) m_hosts.emplace_back(text.substr(start, end - start), port);
            start = end + 1;
        }
        if (m_hosts.empty()) m_hosts.emplace_back(std::string(), 0);
    }
    for (const auto& [host, p] : m_hosts)
        ZV_TRACE(ZvLogInfoEx, kCat, "available hosts : %s port %u", host.c_str(), p);
}

const char* CConnection::HostsInfo::GetHost() {
    // The pointer stays good after the lock is released, because the list is filled in the
    // constructor and not changed by the methods here.
    CZvLockGuard guard(m_cs);
    return m_hosts[m_current].first.c_str();
}

uint32_t CConnection::HostsInfo::GetPort() {
    CZvLockGuard guard(m_cs);
    return m_hosts[m_current].second;
}

// The first call keeps the entry the link starts with; later calls go round. With two hosts the
// tries go to 0, 1, 0, 1.
void CConnection::HostsInfo::ChooseNext() {
    CZvLockGuard guard(m_cs);
    if (m_first_choice)
        m_first_choice = false;
    else
        m_current = (m_current + 1) % m_hosts.size();
    ZV_TRACE(ZvLogInfoEx, kCat, "Choose host to connect host %s port %u",
             m_hosts[m_current].first.c_str(), m_hosts[m_current].second);
}

// ---------------------------------------------------------------- tasks

// Completion-port messages found through the key cell and the LUID: they
// hold no reference, so a link may finish while they wait.
class CConnection::CIocpMsg_conn : public iocp::CIocpTask {
  public:
    CIocpMsg_conn(CManager* manager, uint32_t key, int64_t luid, uint32_t value)
        : m_manager(manager), m_key(key), m_luid(luid), m_value(value) {}
    // Drops the dispatcher's lock at once, since the link is looked up afresh. The key alone is
    // not enough: the cell may by now hold a newer link, which the LUID tells apart.
    void Execute(ICs* dispatch) override {
        if (dispatch) dispatch->Unlock();
        CConnection* c = m_manager->GetConnectionByKey(m_key);
        if (c == nullptr) return;
        if (c->GetLUID() == m_luid) Handle(c, m_value);
        c->Release();
    }

  protected:
    // Called without the link's lock but with a reference held; the implementations here lead to
    // methods that lock for themselves.
    virtual void Handle(CConnection* c, uint32_t value) = 0;

  private:
    CManager* m_manager;
    uint32_t m_key;
    int64_t m_luid;
    uint32_t m_value;
};

// Brings the outcome of a connect thread back to the link. The base class's value carries the
// generation of the try, so the link can ignore the result of an earlier one.
class CConnection::CIocpMsg_connectResult final : public CConnection::CIocpMsg_conn {
  public:
    CIocpMsg_connectResult(CManager* m, uint32_t key, int64_t luid, uint32_t generation,
                           bool success, int sys_err)
        : CIocpMsg_conn(m, key, luid, generation), m_success(success), m_error(sys_err) {}
    const char* GetName() override { return "CIocpMsg_connectResult"; }

  protected:
    void Handle(CConnection* c, uint32_t generation) override {
        c->OnConnectResult(generation, m_success, m_error);
    }

  private:
    bool m_success;
    int m_error;
};

// A nudge to the link. Kind 0 goes on with a close, kind 1 sends what is queued, and kind 2 looks
// whether a drain still moves; Notify decides whether it still applies.
class CConnection::CIocpMsg_notif final : public CConnection::CIocpMsg_conn {
  public:
    CIocpMsg_notif(CManager* m, uint32_t key, int64_t luid, uint32_t generation, uint32_t kind)
        : CIocpMsg_conn(m, key, luid, generation), m_kind(kind) {}
    const char* GetName() override { return "CIocpMsg_notif"; }

  protected:
    void Handle(CConnection* c, uint32_t generation) override { c->Notify(m_kind, generation); }

  private:
    uint32_t m_kind;
};

// The delayed start of the next connect. Unlike the messages above it holds a reference, so the
// link exists as long as the task does.
class CConnection::CSchRecTask final
    : public IIocpTask,
      private module::CInstanceCounted<module::Counted::conn_CConnection_CSchRecTask> {
  public:
    CSchRecTask(CConnection* c, uint32_t generation) : m_conn(c), m_generation(generation) {
        c->AddRef();
    }
    ~CSchRecTask() override { m_conn->Release(); }
    void Execute(ICs* dispatch) override {
        // Trades the dispatcher's lock for the link's; ReconnectStep then releases that one.
        m_conn->HandOver(dispatch);
        m_conn->ReconnectStep(m_generation);
    }
    const char* GetName() override { return "CSchRecTask"; }

  private:
    CConnection* m_conn;
    uint32_t m_generation;
};

// Moves a suspend or resume of receiving to a pool thread. It holds a reference to the link, and
// the generation makes it void if the link has changed state since the request.
class CConnection::CSuspRecvIoMsg final
    : public IIocpTask,
      private module::CInstanceCounted<module::Counted::conn_CConnection_CSuspRecvIoMsg> {
  public:
    CSuspRecvIoMsg(CConnection* c, uint32_t generation, bool suspend)
        : m_conn(c), m_generation(generation), m_suspend(suspend) {
        c->AddRef();
    }
    ~CSuspRecvIoMsg() override { m_conn->Release(); }
    void Execute(ICs* dispatch) override {
        m_conn->HandOver(dispatch);
        m_conn->SuspendOrResume(m_generation, m_suspend);
    }
    const char* GetName() override { return "CSuspRecvIoMsg"; }

  private:
    CConnection* m_conn;
    uint32_t m_generation;
    bool m_suspend;
};

// ---------------------------------------------------------------- attempt

bool CConnectAttempt::TryCollect(uint32_t wait_ms) {
    // Returns true when nothing is left to wait for, also for a thread that was never started.
    // After false the thread still uses this record, so the caller must keep it alive.
    if (!thread.Started()) return true;
    // With a wait of 0 this is a mere poll.
    if (!finished.load(std::memory_order_acquire) && wait_ms == 0) return false;
    if (wait_ms > 0 && !finished.load(std::memory_order_acquire)) {
        // The stop event was set by the caller; the thread ends at once
        // unless it is still inside the resolver.
        const uint64_t step = 10;
        // Checks in steps of 10 ms, so a wait of 1000 takes about a hundred looks at most.
        for (uint64_t waited = 0; waited < wait_ms && !finished.load(); waited += step)
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        if (!finished.load(std::memory_order_acquire)) return false;
    }
    // The flag is the thread's last act on the record, so the join has little left to wait for.
    thread.JoinOrDie(kStopWaitMs);
    return true;
}

// ---------------------------------------------------------------- connection

CConnection::CConnection(CManager* manager, uint32_t key, int64_t luid, const char* hosts,
                         uint32_t port, bool local, plat::UniqueFd socket)
    : CConnection(manager, key, luid, hosts, port, local && socket.valid(), !socket.valid(),
                  std::move(socket)) {}

// The public constructor derives the direction from the socket: with one the link is incoming,
// without one outgoing and never local. The socket comes as an rvalue reference so that nothing is
// moved while the delegating call still evaluates socket.valid(). An incoming link begins
// connected, an outgoing one closed.
CConnection::CConnection(CManager* manager, uint32_t key, int64_t luid, const char* hosts,
                         uint32_t port, bool local, bool outgoing, plat::UniqueFd&& socket)
    : CIocpSock(std::move(socket), manager->Settings().recv_buf_size, this, luid,
                MaxQueueBytes(outgoing, local),
                static_cast<uint32_t>(IniBytes("queue_stat_timeout", 0))),
      m_manager(manager),
      m_key(key),
      m_luid(luid),
      m_outgoing(outgoing),
      m_local(local),
      m_hosts(new HostsInfo(hosts, port)),
      m_state(IsValid() ? kConnected : kClosed),
      m_retry_delay(static_cast<uint32_t>(manager->Settings().retry_delay)),
      m_stat_luid(luid) {
    ZvTimeGetCurrent(&m_created_at);
    // Paired with the count taken back in the destructor, as is OutgoingCreated with
    // OutgoingDestroyed.
    manager->CountConnection(1);
    if (m_outgoing) manager->OutgoingCreated(luid);
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Connection object created;LUID 0x%I64X;iConn 0x%p;IOCP_key 0x%P;outgoing %d;"
             "host '%s';port %u;sock 0x%X;IOSocket 0x%p",
             luid, static_cast<void*>(static_cast<IConnection*>(this)), static_cast<uint64_t>(key),
             m_outgoing ? 1 : 0, m_hosts->GetHost(), m_hosts->GetPort(),
             static_cast<uint32_t>(Socket()), static_cast<void*>(static_cast<CIocpSock*>(this)));
    RegisterStats();
}

// The statistics block goes first, since its entries point at members of this object.
CConnection::~CConnection() {
    if (m_stat_module) {
        if (IStat* stat = m_manager->Services() ? m_manager->Services()->GetStat() : nullptr)
            stat->UnregisterModule(m_stat_module);
        m_stat_module = nullptr;
    }
    if (m_handler) m_handler->Release();
    if (m_reconnect_job) m_reconnect_job->Release();
    // A thread that is still connecting keeps using its record, so the manager takes the record
    // over instead of the destructor waiting for it.
    if (m_attempt && !m_attempt->TryCollect(0)) m_manager->AdoptConnectAttempt(m_attempt);
    m_attempt.reset();
    if (m_outgoing) m_manager->OutgoingDestroyed(m_luid);
    m_manager->CountConnection(-1);
    ZV_TRACE(ZvLogInfoEx, kCat, "Connection object destroyed;iConn 0x%p;sock 0x%X",
             static_cast<void*>(static_cast<IConnection*>(this)), static_cast<uint32_t>(Socket()));
    m_hosts->Release();
}

int32_t CConnection::Release() {
    // The return value is worked out from the saved count, because the object may be gone after
    // the delete.
    const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) delete this;
    return before - 1;
}

void CConnection::RegisterStats() {
    IModuleServices* services = m_manager->Services();
    if (services == nullptr || services->GetStat() == nullptr) return;
    // Copied once at construction, so the block goes on showing this host when a later try moves
    // to another.
    std::snprintf(m_stat_host, sizeof m_stat_host, "%s", m_hosts->GetHost());
    m_stat_port = m_hosts->GetPort();
    const StatBlockEntry entries[] = {
        {"Bytes Received", zvmqstat::INT64, 8, &m_bytes_received, nullptr},
        {"Bytes Sent", zvmqstat::INT64, 8, &m_bytes_sent, nullptr},
        {"Create time", zvmqstat::TIME, 10, &m_created_at, nullptr},
        {"Host", zvmqstat::TEXT, sizeof m_stat_host, m_stat_host, nullptr},
        {"Port", zvmqstat::UINT32, 4, &m_stat_port, nullptr},
        {"LUID", zvmqstat::UINT64, 8, &m_stat_luid, nullptr},
    };
    RegisterStatBlock(services, "Network@Connection", &m_stat_module, entries,
                      static_cast<uint32_t>(std::size(entries)), static_cast<IConnection*>(this));
}

// Changes from the caller's lock to the main lock without losing the caller's place. m_handover is
// taken before `held` is released and kept until the main lock is won, so a second caller coming
// from the same lock can't overtake the first, and data sent in order under that lock stays in
// order. With no lock to hand over it simply locks.
void CConnection::HandOver(ICs* held) {
    if (held) {
        m_handover.Lock();
        held->Unlock();
        Lock();
        m_handover.Unlock();
    } else {
        Lock();
    }
}

// The handler runs without the main lock: the chain takes its own locks
// first and the link's after them when it sends, never the other way round.
void CConnection::CallHandler(const std::function<void(IConnHandler*)>& call) {
    // Needs an attached handler and the main lock, and returns with the lock held again. The extra
    // reference keeps the handler alive if it is detached during the call. Callers must compare
    // state and generation afterwards, since the link may have been closed meanwhile.
    IConnHandler* handler = m_handler;
    handler->AddRef();
    Unlock();
    call(handler);
    handler->Release();
    Lock();
}

// Raises the generation even if the state stays the same, which makes void the messages and tasks
// stamped with the old number.
void CConnection::SetState(State state) {
    m_state = state;
    ++m_generation;
}

CConnection::State CConnection::GetState() {
    std::lock_guard<CCSI> guard(*this);
    return m_state;
}

uint32_t CConnection::GetGeneration() {
    std::lock_guard<CCSI> guard(*this);
    return m_generation;
}

IConnectionHostsInfo* CConnection::GetHostsInfo() {
    return m_hosts;
}

void CConnection::AttachHandler(IConnHandler* handler) {
    std::lock_guard<CCSI> guard(*this);
    // The new reference is taken before the old one is dropped, so attaching the same handler
    // again does not destroy it.
    if (handler) handler->AddRef();
    if (m_handler) m_handler->Release();
    m_handler = handler;
    ZV_TRACE(ZvLogInfoEx, kCat, "Connection attached to the handler;iConn 0x%p-%d;handler 0x%p",
             static_cast<void*>(static_cast<IConnection*>(this)), Rc(),
             static_cast<void*>(handler));
}

// Hands the link's reference to the caller, who must release it. A second call gives null, which
// is how RemoveConnection destroys a handler just once.
IConnHandler* CConnection::DetachHandler() {
    std::lock_guard<CCSI> guard(*this);
    ZV_TRACE(ZvLogInfoEx, kCat, "Connection detached from the handler;iConn 0x%p-%d;handler 0x%p",
             static_cast<void*>(static_cast<IConnection*>(this)), Rc(),
             static_cast<void*>(m_handler));
    return std::exchange(m_handler, nullptr);
}

// ---------------------------------------------------------------- options

void CConnection::ApplySocketOptions() {
    // Failures here are logged and the link goes on with the system's values; no option is a
    // condition for using the socket.
    const int fd = Socket();
    void* self = static_cast<IConnection*>(this);
    struct Buf {
        const char* key;
        plat::SocketBuffer which;
        const char* small;
        const char* failed;
        const char* set;
    };
    static const Buf kBufs[] = {
        {"sock_send_bufsize", plat::SocketBuffer::kSend,
         "Socket sndbuf sz ini option is too small (%d); use default; iConn 0x%p-%d",
         "Couldn't set socket sndbuf size %d;sock 0x%d;'%r'",
         "Socket sndbuf sz set to %d;iConn 0x%p-%d;sock 0x%d"},
        {"sock_recv_bufsize", plat::SocketBuffer::kReceive,
         "Socket rcvbufsz ini option is too small (%d); use default; iConn 0x%p-%d",
         "Couldn't set socket rcvbuf size %d;sock 0x%d;'%r'",
         "Socket rcvbuf sz set to %d;iConn 0x%p-%d;sock 0x%d"},
    };
    std::error_code ec;
    for (const Buf& b : kBufs) {
        int32_t size = IniInt(b.key, -1);
        // The value -1 means that the system default stays. Sizes from 1 to 1023 and those below
        // -1 are turned into it with a warning: 500 is refused, 4096 is set, and 0 is passed on to
        // the system call.
        if (size < -1 || (size >= 1 && size <= 1023)) {
            ZV_TRACE(ZvLogWarningEx, kCat, b.small, size, self, Rc());
            size = -1;
        }
        if (size == -1) continue;
        int actual = 0;
        if (!plat::SetSocketBufferSize(fd, b.which, size, &actual, ec)) {
            ZV_TRACE(ZvLogWarningEx, kCat, b.failed, size, fd, ec.value());
            continue;
        }
        // Reports the size read back, which may differ from the one asked for.
        ZV_TRACE(ZvLogInfoEx, kCat, b.set, actual, self, Rc(), fd);
    }
    const bool nodelay =
        m_outgoing ? m_manager->Settings().tcp_nodelay_out : m_manager->Settings().tcp_nodelay_in;
    if (nodelay) {
        if (plat::SetTcpNoDelay(fd, true, ec))
            ZV_TRACE(ZvLogInfoEx, kCat, "TCP_NODELAY option set for socket;iConn 0x%p-%d;sock 0x%X",
                     self, Rc(), static_cast<uint32_t>(fd));
        else
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Couldn't set TCP_NODELAY option for socket;iConn 0x%p-%d;sock 0x%X;"
                     "sock_err %r",
                     self, Rc(), static_cast<uint32_t>(fd), ec.value());
    }
    // Sockets are made close-on-exec where they are created.
}

// ---------------------------------------------------------------- incoming

bool CConnection::StartIncoming() {
    // Returns false when the link can't be used; the caller then removes it. The lock is released
    // on each way out.
    Lock();
    ApplySocketOptions();
    if (m_state != kConnected || Associate(m_manager->SocketIo(), m_key) != 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", __FILE__, __LINE__);
        Unlock();
        return false;
    }
    if (m_handler == nullptr) {
        Unlock();
        return false;
    }
    // Ready comes before the handler call, so the handler may send from inside OnAccepted.
    // Receiving starts after that call, so no data reaches the handler before it has been told of
    // the link.
    SetState(kReady);
    SetSendEnabled(true);
    ZV_TRACE(ZvLogInfoEx, kCat, "Incoming connection ready for send;iConn 0x%p-%d",
             static_cast<void*>(static_cast<IConnection*>(this)), Rc());
    const State state = m_state;
    const uint32_t generation = m_generation;
    CallHandler([](IConnHandler* h) { h->OnAccepted(nullptr); });
    // A difference means that the link was closed or failed during the call. That path has set its
    // own state, which must not be overwritten; the result is still true, as the other path cleans
    // up.
    if (m_state == state && m_generation == generation) {
        SetState(kReceiving);
        ZV_TRACE(ZvLogInfoEx, kCat, "Starting recv through incoming connection;iConn 0x%p-%d",
                 static_cast<void*>(static_cast<IConnection*>(this)), Rc());
        StartRecvIfIdle();
    }
    Unlock();
    return true;
}

// ---------------------------------------------------------------- outgoing

ZvErrCode CConnection::Connect(ICs* held) {
    // From here the caller's lock is released, whatever the result.
    HandOver(held);
    const ZvErrCode rc = DoConnect();
    Unlock();
    return rc;
}

ZvErrCode CConnection::DoConnect() {
    void* self = static_cast<IConnection*>(this);
    // Runs under the main lock and leaves it held. Success means that a connect thread was
    // started; the outcome comes later through OnConnectResult.
    if (!m_outgoing || m_dead) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_INVSTATE_CONNECTION, kCat,
                 "Incorrect call of Connect();iConn 0x%p-%d;outgoing %d;dead %d", self, Rc(),
                 m_outgoing ? 1 : 0, m_dead ? 1 : 0);
        return zverr::CONN_INVSTATE_CONNECTION;
    }
    // Each try turns to the next host of the list, so one dead host does not hold up the others.
    m_hosts->ChooseNext();
    if (m_state != kClosed) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_INVSTATE_CONNECTION, kCat,
                 "Connection not ready for call Connect();iConn 0x%p-%d;state %d", self, Rc(),
                 static_cast<int>(m_state));
        return zverr::CONN_INVSTATE_CONNECTION;
    }
    ZvErrCode rc = CreateSock();
    if (rc == 0) rc = StartAttempt();
    if (rc != 0) {
        // Undoes a half-made try: StartAttempt may already have set connecting, and CreateSock
        // refuses to work while an old socket is attached. Afterwards a new Connect can start from
        // scratch.
        SetState(kClosed);
        if (IsValid()) CIocpSock::Close(0);
    }
    return rc;
}

ZvErrCode CConnection::CreateSock() {
    void* self = static_cast<IConnection*>(this);
    if (!m_outgoing) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, kCat,
                 "Incorrect call of CreateSock();iConn 0x%p-%d;outgoing %d", self, Rc(), 0);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    // Replacing a socket that is in use would pull it from under its pending I/O, so the link has
    // to be closed and without one.
    if (m_state != kClosed || IsValid()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_INVSTATE_CONNECTION, kCat,
                 "Incorrect call of CreateSock();iConn 0x%p-%d;state %d;sock 0x%X", self, Rc(),
                 static_cast<int>(m_state), static_cast<uint32_t>(Socket()));
        return zverr::CONN_INVSTATE_CONNECTION;
    }
    std::error_code ec;
    plat::UniqueFd sock = plat::CreateTcpSocket(ec);
    if (!sock.valid()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_SOCK_CREATE, kCat,
                 "Couldn't create socket for outgoing connection;iConn 0x%p-%d;sock_err %r", self,
                 Rc(), ec.value());
        return zverr::CONN_SOCK_CREATE;
    }
    Attach(std::move(sock));
    ZV_TRACE(ZvLogInfoEx, kCat, "Socket created;iConn 0x%p-%d;sock 0x%X", self, Rc(),
             static_cast<uint32_t>(Socket()));
    // Before the connect, because TCP settles its window scaling in the handshake and a larger
    // receive buffer has to be known by then.
    ApplySocketOptions();
    return 0;
}

ZvErrCode CConnection::StartAttempt() {
    void* self = static_cast<IConnection*>(this);
    // The previous attempt's thread is collected when it has ended, else it
    // is left to finish.
    if (m_attempt && !m_attempt->TryCollect(0)) m_manager->AdoptConnectAttempt(m_attempt);
    m_attempt.reset();

    std::shared_ptr<CConnectAttempt> attempt;
    std::error_code ec;
    try {
        attempt = std::make_shared<CConnectAttempt>();
    } catch (const std::system_error& e) {
        // Out of descriptors: this try fails, the reconnect comes later.
        ec = e.code();
    }
    // The thread works on its own descriptor. The link can close the original at any time without
    // the thread being left with a number the system may have given to something else.
    if (attempt) attempt->socket = plat::DuplicateSocket(Socket(), ec);
    if (!attempt || !attempt->socket.valid()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_SOCK_EVTSELECT, kCat,
                 "Couldn't associate event with connection socket;iConn 0x%p-%d;sock_err %r", self,
                 Rc(), ec.value());
        return zverr::CONN_SOCK_EVTSELECT;
    }
    SetState(kConnecting);
    // Read after SetState, which has just raised it. This number and the copy in the attempt have
    // to agree, or OnConnectResult would drop the result.
    m_attempt_generation = m_generation;
    attempt->host = m_hosts->GetHost();
    attempt->port = m_hosts->GetPort();
    attempt->generation = m_generation;
    attempt->manager = m_manager;
    attempt->key = m_key;
    attempt->luid = m_luid;
    attempt->iconn = self;
    // The thread gets a bare pointer to the record. What keeps the record alive is the shared
    // pointer, held in m_attempt and passed to the manager if the link gives up on the thread.
    const ZvErrCode rc = attempt->thread.StartWithWatchDog(
        &ConnThreadProc, attempt.get(), m_manager->Services(), "OutConnection", 300000, 600000);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't start connect thread;iConn 0x%p-%d;sys_err %r", self, Rc(), errno);
        return rc;
    }
    m_attempt = std::move(attempt);
    return 0;
}

// Runs on the helper thread and takes no lock of the link. It works from the values copied into
// the attempt and answers through the completion port by key and LUID, so the link may be gone by
// the time it finishes.
uint32_t CConnection::ConnThreadProc(void* arg) {
    auto* a = static_cast<CConnectAttempt*>(arg);
    char source[65] = "";
    ZvIniCustGetStr(ZV_INI_PROCESS, source, sizeof source, "ZvMQROUTER", "IpSource", "");
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Connecting thread started to host: '%s'; ipsource '%s'; iConn 0x%p-%d",
             a->host.c_str(), source, a->iconn, 0);
    const int fd = a->socket.get();
    bool success = false;
    int error = 0;
    bool report = true;
    // With a source address configured the socket is bound to it first; port 0 lets the system
    // choose. A failed bind ends the try, so the link does not go out from another address.
    if (source[0] != '\0' && CBaseSock::BindTo(fd, 0, source) != 0) {
        error = errno ? errno : EINVAL;
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't bind socket to '%s'; iConn 0x%p-%d", source,
                 a->iconn, 0);
    } else {
        std::string host = a->host;
        uint16_t port = static_cast<uint16_t>(a->port);
        size_t host_length = 0;
        bool port_ok = a->port != 0 && a->port <= 65535;
        if (a->port == 0 && CBaseSock::SplitHostPort(a->host.c_str(), &port, &host_length)) {
            host.resize(host_length);
            port_ok = port != 0;
        }
        in_addr address{};
        std::error_code ec;
        if (!port_ok || !plat::ResolveIPv4(host, address, ec)) {
            // The error must not be 0 for a failed try: an unusable port gives EINVAL, and a
            // resolver failure without a code gives EHOSTUNREACH.
            error = port_ok ? (ec.value() ? ec.value() : EHOSTUNREACH) : EINVAL;
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Couldn't resolve address - '%s';iConn 0x%p-%d;sock_err %r", a->host.c_str(),
                     a->iconn, 0, error);
        } else {
            plat::Ipv4Endpoint peer;
            peer.address = address;
            peer.port = port;
            // The stop event lets StopAttempt end the wait early. The name lookup above does not
            // watch it, which is why a stopped thread may still take a while.
            switch (plat::ConnectOrStop(fd, peer, a->thread.StopEvent().fd(), ec)) {
                case plat::ConnectOutcome::kConnected:
                    success = true;
                    ZV_TRACE(ZvLogInfoEx, kCat,
                             "Connecting thread exited after success connect ;iConn 0x%p-%d",
                             a->iconn, 0);
                    break;
                case plat::ConnectOutcome::kStopped:
                    ZV_TRACE(ZvLogInfoEx, kCat,
                             "Connecting thread exited after it has been stopped by "
                             "connection;iConn 0x%p-%d",
                             a->iconn, 0);
                    // The link asked for the stop and is already closing, so it needs no result.
                    report = false;
                    break;
                case plat::ConnectOutcome::kFailed:
                    error = ec.value() ? ec.value() : ECONNREFUSED;
                    break;
            }
        }
    }
    if (report) {
        if (success)
            ZV_TRACE(ZvLogInfoEx, kCat,
                     "Outgoing connection established;iConn 0x%p-%d;LUID 0x%I64X;host '%s';"
                     "port %u;sock 0x%X",
                     a->iconn, 0, a->luid, a->host.c_str(), a->port, static_cast<uint32_t>(fd));
        auto* msg =
            new CIocpMsg_connectResult(a->manager, a->key, a->luid, a->generation, success, error);
        // The thread's own reference is dropped after the post, and without a port this frees the
        // message.
        if (IIocp* port = a->manager->Port()) port->Post(msg);
        msg->Release();
        if (!success)
            ZV_TRACE(ZvLogInfoEx, kCat, "Connecting thread exited after error ;iConn 0x%p-%d",
                     a->iconn, 0);
    }
    // The duplicate goes now: the link's own descriptor carries the socket on.
    a->socket.reset();
    // Must stay the last use of the record: once the flag is seen the record may be collected. The
    // release order pairs with the acquire in TryCollect, so the closed duplicate is visible
    // there.
    a->finished.store(true, std::memory_order_release);
    return 0;
}

void CConnection::OnConnectResult(uint32_t generation, bool success, int sys_err) {
    Lock();
    // The link was closed or started another try after this result was posted; its present state
    // has nothing to do with it.
    if (m_state != kConnecting || generation != m_attempt_generation) {
        Unlock();
        return;
    }
    void* self = static_cast<IConnection*>(this);
    if (success) {
        // The thread posts its result before it sets `finished`, so it may need a moment. If it is
        // not done in time the attempt stays and is dealt with at the next try or in the
        // destructor.
        if (m_attempt && m_attempt->TryCollect(kStopWaitMs)) m_attempt.reset();
        SetState(kConnected);
        m_graceful = false;
        if (Associate(m_manager->SocketIo(), m_key) != 0) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", __FILE__, __LINE__);
            // A socket that can't be tied to the port is treated as a failed connect. The code is
            // 0, as no socket error lies behind it.
            success = false;
            sys_err = 0;
        }
    }
    if (success) {
        SetState(kReady);
        // CloseProgress measures from here whether the link lived long enough for a quick
        // reconnect.
        m_connected_at = m_manager->NowMs();
        SetSendEnabled(true);
        ZV_TRACE(ZvLogInfoEx, kCat, "Outgoing connection ready for send;iConn 0x%p-%d", self, Rc());
        if (m_handler) {
            const State state = m_state;
            const uint32_t gen = m_generation;
            CallHandler([](IConnHandler* h) { h->OnConnected(nullptr); });
            // Starts to receive only if the link is still as it was before OnConnected. If it was
            // closed during the call, the closing path owns the state.
            if (m_state == state && m_generation == gen) {
                SetState(kReceiving);
                ZV_TRACE(ZvLogInfoEx, kCat,
                         "Starting recv through outgoing connection;iConn 0x%p-%d", self, Rc());
                StartRecvIfIdle();
            }
        } else {
            // Without a handler the link receives all the same, which is how it notices the peer
            // closing; the data itself is dropped in OnDataReceived.
            SetState(kReceiving);
            StartRecvIfIdle();
        }
        Unlock();
        return;
    }
    ZV_TRACE(ZvLogErrorEx, kCat,
             "Couldn't establish outgoing connection to  host: %s;iConn 0x%p-%d;sock_err %r",
             m_hosts->GetHost(), self, Rc(), sys_err);
    if (m_handler) {
        const State state = m_state;
        const uint32_t gen = m_generation;
        CallHandler([sys_err](IConnHandler* h) {
            h->OnConnectFailed(static_cast<ZvErrCode>(sys_err), nullptr);
        });
        // The handler itself may have closed the link or begun something new, and then there is
        // nothing left to end here.
        if (m_state != state || m_generation != gen) {
            Unlock();
            return;
        }
    }
    // Without a handler the attempt still ends here, so that the link does
    // not stay connecting.
    CloseProgress();
}

// ---------------------------------------------------------------- closing

ZvErrCode CConnection::Close(bool set_dead, bool graceful, ICs* held) {
    // Hands the caller's lock over and returns without the main lock. The close may still be going
    // on then, waiting for sends or pending I/O.
    HandOver(held);
    ZV_TRACE(ZvLogInfoEx, kCat,
             "This router has closed connection;LUID 0x%I64X;iConn 0x%p-%d;setDead %d;"
             "graceful %d;outgoing %d;host '%s';port %u",
             m_luid, static_cast<void*>(static_cast<IConnection*>(this)), Rc(), set_dead ? 1 : 0,
             graceful ? 1 : 0, m_outgoing ? 1 : 0, m_hosts->GetHost(), m_hosts->GetPort());
    // An incoming link can't be opened again from this side, so any close is final for it.
    if (set_dead || !m_outgoing) m_dead = true;
    // Before draining starts the caller's wish counts. During a drain it can be changed to an
    // abrupt close, but a close that is already abrupt is not made graceful again.
    if (m_state < kDraining || m_graceful) m_graceful = graceful;
    // The first reason is kept until the handler has been told. A close asked for by this side is
    // reported with error 0, also if the socket fails later on the way.
    if (!m_close_reason_set) {
        m_close_reason_set = true;
        m_close_error = 0;
    }
    CloseProgress();
    return 0;
}

// Sets the stop event and waits up to a second with the main lock held. A thread stuck in the
// resolver goes to the manager, which collects it later.
void CConnection::StopAttempt() {
    if (!m_attempt) return;
    m_attempt->thread.Stop();
    if (!m_attempt->TryCollect(kStopWaitMs)) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Connect thread left to finish;thread %u, '%s'",
                 m_attempt->thread.ThreadId(), m_attempt->thread.Name().c_str());
        m_manager->AdoptConnectAttempt(m_attempt);
    }
    m_attempt.reset();
}

// Takes the close as far as it can go now. It returns kClosed with the main lock still held, but
// kInProgress with the lock released, so the caller must not touch the link after the latter.
CConnection::Step CConnection::CloseStep() {
    void* self = static_cast<IConnection*>(this);
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Closing connection..;iConn 0x%p-%d;outgoing %d;dead %d;graceful %d;state %d", self,
             Rc(), m_outgoing ? 1 : 0, m_dead ? 1 : 0, m_graceful ? 1 : 0,
             static_cast<int>(m_state));
    if (m_state == kClosed) return Step::kClosed;
    if (m_state == kConnecting) {
        StopAttempt();
    } else {
        if (m_graceful && m_state >= kConnected && m_state <= kReceiving) {
            SetSendEnabled(false);
            if (!IsSending() && IsSendQueueEmpty()) {
                // Nothing is waiting to leave, so the drain is skipped and the close goes on
                // below.
                m_graceful = false;
            } else {
                SetState(kDraining);
                ZV_TRACE(ZvLogInfoEx, kCat,
                         "Closing connection - wait for complete sends..;iConn 0x%p-%d;"
                         "graceful %d;state %d",
                         self, Rc(), m_graceful ? 1 : 0, static_cast<int>(m_state));
                // The mark is what DrainCheck compares with after the stall time. It is read after
                // SetState, and the check is scheduled with the new generation, so leaving the
                // draining state cancels it.
                m_drain_mark = BytesWritten();
                ScheduleDrainCheck();
                // The close goes on from OnAllSent or OnIoClosed, which may
                // run inside this Send.
                m_in_close = false;
                CIocpSock::Send(nullptr);
                return Step::kInProgress;
            }
        }
        // The socket can't be given up while operations on it are still pending. The link closes
        // it once and then looks again every millisecond, through a kind 0 message, until the
        // count is 0.
        if (Outstanding() != 0) {
            ZV_TRACE(ZvLogInfoEx, kCat,
                     "Closing connection - wait while IO active..;iConn 0x%p-%d;state %d", self,
                     Rc(), static_cast<int>(m_state));
            // The first round alone does this. Later rounds find the state already set and keep
            // the generation, which the message below has to match.
            if (m_state != kClosing) {
                SetSendEnabled(false);
                SetState(kClosing);
                CIocpSock::Close(1);
            }
            auto* task = new CIocpMsg_notif(m_manager, m_key, m_luid, m_generation, 0);
            // The scheduler's due time is negative for a delay from now and counts units of 100
            // ns, so 10000 units are 1 ms.
            const int64_t due = -10000;  // 1 ms
            IScheduler* scheduler =
                m_manager->Services() ? m_manager->Services()->GetScheduler() : nullptr;
            const ZvErrCode rc = scheduler ? scheduler->Schedule(task, &due, 0, nullptr)
                                           : zverr::COMMON_OBJECT_NOT_INITED;
            if (rc != 0)
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                         "Couldn't start scheduler job for close; iConn 0x%p-%d", self, Rc());
            task->Release();
            // Lets the next message enter CloseProgress, which would otherwise take the close for
            // one still being worked on.
            m_in_close = false;
            Unlock();
            return Step::kInProgress;
        }
    }
    // Reached with no I/O pending, from a plain close, a finished drain or a stopped connect.
    SetSendEnabled(false);
    CIocpSock::Close(1);
    SetState(kClosed);
    return Step::kClosed;
}

void CConnection::ScheduleDrainCheck() {
    auto* task = new CIocpMsg_notif(m_manager, m_key, m_luid, m_generation, 2);
    // In units of 100 ns: 10000 times 30000 ms is 300,000,000 units, or 30 s.
    const int64_t due = -10000ll * kDrainStallMs;
    IScheduler* scheduler = m_manager->Services() ? m_manager->Services()->GetScheduler() : nullptr;
    const ZvErrCode rc =
        scheduler ? scheduler->Schedule(task, &due, 0, nullptr) : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't start scheduler job for close; iConn 0x%p-%d",
                 static_cast<void*>(static_cast<IConnection*>(this)), Rc());
    task->Release();
}

void CConnection::DrainCheck() {
    // Entered with the main lock held and returns with it released. With a mark of 5000, a count
    // of 5400 starts another 30 s, while a count still at 5000 ends the drain.
    const uint64_t sent = BytesWritten();
    if (sent != m_drain_mark) {
        m_drain_mark = sent;
        ScheduleDrainCheck();
        Unlock();
        return;
    }
    ZV_TRACE(ZvLogWarningEx, kCat,
             "Closing connection - peer took no data for %u ms, the rest is dropped;"
             "iConn 0x%p-%d",
             kDrainStallMs, static_cast<void*>(static_cast<IConnection*>(this)), Rc());
    // Without the graceful flag CloseStep passes by the drain and closes the socket, whatever is
    // still queued.
    m_graceful = false;
    CloseProgress();
}

// The one way through which a close moves on, called again by each event that brings it further.
// It needs the main lock and returns with it released. The caller must also hold a reference,
// since the link may be taken out of the table here.
void CConnection::CloseProgress() {
    const uint64_t now = m_manager->NowMs();
    const uint64_t long_lived = 2ull * static_cast<uint64_t>(m_manager->Settings().retry_delay);
    // A link that held for more than twice the retry delay counts as a good one, so its reconnect
    // starts at once. With 5000 ms that means more than 10 s. Clearing m_connected_at makes this
    // happen once per connection.
    if (m_connected_at != 0 && now - m_connected_at > long_lived) {
        m_reconnect_count = 1;
        m_retry_delay = 0;
        m_connected_at = 0;
    }
    // Another call is inside the close, perhaps in OnClosed with the lock released. It sees the
    // flags this caller has set and finishes the work.
    if (m_in_close) {
        Unlock();
        return;
    }
    m_in_close = true;
    if (CloseStep() == Step::kInProgress) return;

    // A link closed while it waits for its reconnect must not wake up again for it.
    if (m_reconnect_job) {
        if (IScheduler* s = m_manager->Services() ? m_manager->Services()->GetScheduler() : nullptr)
            s->Cancel(m_reconnect_job);
        m_reconnect_job->Release();
        m_reconnect_job = nullptr;
    }
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Connection closed;LUID 0x%I64X;iConn 0x%p-%d;dead %d;outgoing %d;host '%s';"
             "port %u",
             m_luid, static_cast<void*>(static_cast<IConnection*>(this)), Rc(), m_dead ? 1 : 0,
             m_outgoing ? 1 : 0, m_hosts->GetHost(), m_hosts->GetPort());
    // Taken and cleared together, so the next connection's close records its own reason.
    const int error = m_close_reason_set ? m_close_error : 0;
    m_close_reason_set = false;
    m_close_error = 0;
    // With nobody to tell, the close ends here, and no reconnect is planned.
    if (m_handler == nullptr) {
        m_in_close = false;
        Unlock();
        return;
    }
    const State state = m_state;
    const uint32_t generation = m_generation;
    IConnHandler* handler = m_handler;
    handler->AddRef();
    // Tells the handler whether the link may come back. A dead or incoming link does not.
    const bool final = !m_outgoing || m_dead;
    Unlock();
    handler->OnClosed(static_cast<ZvErrCode>(error), final, nullptr);
    Lock();
    // The handler may have called Connect from inside OnClosed, which changes state and
    // generation. The new try is then left alone and no second one is scheduled.
    if (m_state != state || m_generation != generation) {
        m_in_close = false;
        Unlock();
        handler->Release();
        return;
    }
    handler->Release();
    m_in_close = false;
    // m_dead is read afresh: a Close from inside OnClosed returns early at m_in_close but has set
    // it, and the link is then removed instead of reconnected.
    if (m_outgoing && !m_dead && ScheduleReconnect()) {
        Unlock();
        return;
    }
    Unlock();
    // Called without the main lock, as it takes other locks and ends the handler chain. It drops
    // the table's reference.
    m_manager->RemoveConnection(this);
}

// Needs the main lock and keeps it. With a delay of 5000 and an increase of 20 percent, a link
// that had lived long reconnects at once, and if that fails the next waits are 6000, 7200 and 8640
// ms, up to the maximum. False means that no task is waiting, and the caller then removes the
// link.
bool CConnection::ScheduleReconnect() {
    void* self = static_cast<IConnection*>(this);
    const ConnSettings& s = m_manager->Settings();
    ++m_reconnect_count;
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Starting connection reconnect..;iConn 0x%p-%d;count %u;delay %u;delay_inc %u;"
             "delay_max %u",
             self, Rc(), m_reconnect_count, m_retry_delay, static_cast<uint32_t>(s.retry_delay_inc),
             static_cast<uint32_t>(s.retry_delay_max));
    // Stamped with the present generation, so the task does nothing if the link changes state
    // before it runs.
    auto* task = new CSchRecTask(this, m_generation);
    // A delay of 0 is the sign CloseProgress leaves for a long-lived link. The normal delay is put
    // back first, so that a failure of the quick try has a value to grow from.
    if (m_retry_delay == 0) {
        m_retry_delay = static_cast<uint32_t>(s.retry_delay);
        if (m_manager->NowMs() - m_connected_at >= static_cast<uint64_t>(s.retry_delay)) {
            if (IIocp* port = m_manager->Port()) port->Post(task);
            task->Release();
            return true;
        }
    }
    // The first two rounds use the plain delay. The product is formed in 64 bits, so large
    // settings do not overflow before the maximum is applied.
    if (m_reconnect_count > 2) {
        const uint64_t next = static_cast<uint64_t>(m_retry_delay) *
                              static_cast<uint64_t>(s.retry_delay_inc + 100) / 100;
        m_retry_delay = static_cast<uint32_t>(
            std::min<uint64_t>(next, static_cast<uint64_t>(s.retry_delay_max)));
    }
    // Negative again for a delay from now: 6000 ms gives -60,000,000.
    const int64_t due = -10000ll * m_retry_delay;
    ISchJob* job = nullptr;
    IScheduler* scheduler = m_manager->Services() ? m_manager->Services()->GetScheduler() : nullptr;
    const ZvErrCode rc =
        scheduler ? scheduler->Schedule(task, &due, 0, &job) : zverr::COMMON_OBJECT_NOT_INITED;
    task->Release();
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't start scheduler job for reconnect;iConn 0x%p-%d", self, Rc());
        return false;
    }
    // The reference to an earlier job is dropped before the pointer is replaced.
    if (m_reconnect_job) m_reconnect_job->Release();
    m_reconnect_job = job;
    return true;
}

void CConnection::ReconnectStep(uint32_t generation) {
    // The link was connected or closed in another way since the task was made. The lock from
    // HandOver has to be released here too.
    if (generation != m_generation) {
        Unlock();
        return;
    }
    // This job has just fired, so nothing is left to cancel and only the reference is given back.
    if (m_reconnect_job) {
        m_reconnect_job->Release();
        m_reconnect_job = nullptr;
    }
    // A try that can't even start leads to the next wait. If a close is under way it is left to
    // plan the reconnect itself.
    if (DoConnect() != 0 && !m_in_close) {
        if (!ScheduleReconnect()) {
            // RemoveConnection is called without the main lock, and the task's reference keeps the
            // link alive until it returns.
            Unlock();
            m_manager->RemoveConnection(this);
            return;
        }
    }
    Unlock();
}

// The methods called in the branches release the main lock themselves, hence the plain returns;
// messages that no longer apply fall through to the Unlock.
void CConnection::Notify(uint32_t kind, uint32_t generation) {
    Lock();
    if (kind == 0) {
        if (generation == m_generation) {
            CloseProgress();
            return;
        }
    } else if (kind == 1 && (m_state == kReady || m_state == kReceiving)) {
        // Kind 1 does not look at the generation: queued data may go out in either sending state,
        // also when the link moved from ready to receiving after the post.
        CIocpSock::Send(nullptr);
        return;
    } else if (kind == 2 && generation == m_generation && m_state == kDraining) {
        DrainCheck();
        return;
    }
    Unlock();
}

// ---------------------------------------------------------------- socket events

void CConnection::OnDataReceived(const void* data, uint32_t length) {
    // Takes the lock just to fetch the handler with a reference, then calls it unlocked, since the
    // handler may send on this link or close it. Without a handler the bytes are dropped and not
    // counted.
    Lock();
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Data received;iConn 0x%p-%d;data 0x%p;len %u",
                 static_cast<void*>(static_cast<IConnection*>(this)), Rc(), data, length);
    IConnHandler* handler = m_handler;
    if (handler == nullptr) {
        Unlock();
        return;
    }
    handler->AddRef();
    Unlock();
    // Counted before the handler sees the bytes: what it does with them
    // comes after the count.
    m_bytes_received.fetch_add(length, std::memory_order_relaxed);
    m_manager->AddReceived(length);
    {
        // The frames of one chunk that go out on one connection are sent
        // with one wake-up.
        SendBatch chunk;
        handler->OnData(data, length, nullptr);
    }
    handler->Release();
}

void CConnection::OnSent(uint32_t length) {
    // Added twice, for this link and for the router's total; relaxed order is enough, as nothing
    // else depends on the counters.
    m_bytes_sent.fetch_add(length, std::memory_order_relaxed);
    m_manager->AddSent(length);
}

void CConnection::OnIoClosed(int sys_err) {
    if (sys_err != 0)
        ZV_TRACE(ZvLogErrorEx, kCat,
                 "Closing socket by error;LUID 0x%I64X;iConn 0x%p-%d;outgoing %d;host '%s';"
                 "port %u;sock_err %r",
                 m_luid, static_cast<void*>(static_cast<IConnection*>(this)), Rc(),
                 m_outgoing ? 1 : 0, m_hosts->GetHost(), m_hosts->GetPort(), sys_err);
    // A reason set by an earlier Close stays, so an error that merely follows from closing is not
    // reported as the cause.
    if (!m_close_reason_set) {
        m_close_reason_set = true;
        m_close_error = sys_err;
    }
    // The socket takes no more data, so there is nothing to drain. Entered with the main lock
    // held, which CloseProgress releases.
    m_graceful = false;
    CloseProgress();
}

void CConnection::OnAllSent() {
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "All connection data sent;iConn 0x%p-%d",
                 static_cast<void*>(static_cast<IConnection*>(this)), Rc());
    // The queue has emptied during a graceful close, so the close can now finish. In other states
    // the call just gives back the lock it was entered with.
    if (m_state == kDraining) {
        m_graceful = false;
        CloseProgress();
        return;
    }
    Unlock();
}

// ---------------------------------------------------------------- sending

ZvErrCode CConnection::SendData(const void* data, uint64_t length, uint8_t priority, ICs* held) {
    auto* buffer = new CBytesWLenPriorityI(priority);
    ZvErrCode rc = buffer->Assign(data, length);
    // `held` is released whatever happens: Send does it through HandOver, and if the buffer can't
    // be filled it has to be done here.
    if (rc == 0)
        rc = Send(buffer, held);
    else if (held)
        held->Unlock();
    buffer->Release();
    return rc;
}

ZvErrCode CConnection::PostData(const void* data, uint64_t length, uint8_t priority) {
    // As SendData, but through Post, so it takes no caller's lock and the sending happens on a
    // pool thread.
    auto* buffer = new CBytesWLenPriorityI(priority);
    ZvErrCode rc = buffer->Assign(data, length);
    if (rc == 0) rc = Post(buffer);
    buffer->Release();
    return rc;
}

ZvErrCode CConnection::PostBuffer(IBytesWLenPriority* source) {
    // Fills a new buffer from the source with the same priority, so the link queues an object of
    // its own.
    auto* buffer = new CBytesWLenPriorityI(source->GetPriority());
    ZvErrCode rc = buffer->CopyFrom(source);
    if (rc == 0) rc = Post(buffer);
    buffer->Release();
    return rc;
}

ZvErrCode CConnection::SendQueue(IBytesPriorProtPtrList* queue, ICs* held) {
    // Moves the whole queue over under one hold of the lock and then starts one send for all of
    // it, so the buffers stay together and in order.
    HandOver(held);
    void* self = static_cast<IConnection*>(this);
    if (m_state != kReady && m_state != kReceiving) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Connection not ready for send;iConn 0x%p-%d;state %d", self,
                 Rc(), static_cast<int>(m_state));
        Unlock();
        return zverr::CONN_INVSTATE_CONNECTION;
    }
    bool moved = false;
    while (IBytesWLen* buffer = queue->Pop(true)) {
        const bool added = AddToSendQueue(buffer);
        // Gives back the reference that came with Pop, whether or not the buffer was accepted.
        buffer->Release();
        // Stops at the first refusal; what has not been popped stays in the caller's queue.
        if (!added) {
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Couldn't add data for send;iConn 0x%p-%d;state %d;error 0x%X", self, Rc(),
                     static_cast<int>(m_state), zverr::CONN_INVSTATE_CONNECTION);
            Unlock();
            return zverr::CONN_INVSTATE_CONNECTION;
        }
        moved = true;
    }
    // An empty queue is a success and starts no send.
    if (!moved) {
        Unlock();
        return 0;
    }
    return CIocpSock::Send(nullptr);
}

ZvErrCode CConnection::Send(IBytesWLen* buffer, ICs* held) {
    HandOver(held);
    // Only these two states take data. A refused call has still released `held`, and it leaves the
    // main lock free.
    if (m_state != kReady && m_state != kReceiving) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Connection not ready for send;iConn 0x%p-%d;state %d",
                 static_cast<void*>(static_cast<IConnection*>(this)), Rc(),
                 static_cast<int>(m_state));
        Unlock();
        return zverr::CONN_INVSTATE_CONNECTION;
    }
    return CIocpSock::Send(buffer);
}

ZvErrCode CConnection::Post(IBytesWLen* buffer) {
    // Queues the buffer without taking the main lock here and leaves the send to a pool thread.
    // The message passes 0 as its generation, because Notify does not compare it for kind 1.
    if (!AddToSendQueue(buffer)) return zverr::CONN_INVSTATE_CONNECTION;
    auto* task = new CIocpMsg_notif(m_manager, m_key, m_luid, 0, 1);
    if (IIocp* port = m_manager->Port()) port->Post(task);
    task->Release();
    return 0;
}

// ---------------------------------------------------------------- receiving

void CConnection::SuspendReceive(ICs* held) {
    // SuspendRecv releases the main lock that HandOver took.
    HandOver(held);
    SuspendRecv();
}

void CConnection::SuspendOrResume(uint32_t generation, bool suspend) {
    // A request made before a state change does not carry over to the new state, for instance
    // after a reconnect.
    if (m_state == kClosed || generation != m_generation) {
        Unlock();
        return;
    }
    if (suspend) {
        SuspendRecv();
        return;
    }
    // The close of a receive that cannot start calls the handler, which
    // takes its own lock: it runs with this one released (no nesting).
    if (const int err = ResumeRecv()) {
        FailRecv(err);
        return;
    }
    Unlock();
}

void CConnection::SuspendReceiveAsync() {
    Lock();
    // The generation is read under the lock, so it belongs to the state the caller saw. The task
    // is posted after the unlock and our reference dropped; without a port nothing happens.
    auto* task = new CSuspRecvIoMsg(this, m_generation, true);
    Unlock();
    if (IIocp* port = m_manager->Port()) port->Post(task);
    task->Release();
}

void CConnection::ResumeReceive() {
    Lock();
    // Goes through the port just like the suspend, so neither call makes its thread run the link's
    // receive code.
    auto* task = new CSuspRecvIoMsg(this, m_generation, false);
    Unlock();
    if (IIocp* port = m_manager->Port()) port->Post(task);
    task->Release();
}

}  // namespace conn
