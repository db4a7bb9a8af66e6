/*
 * Runs the links that can carry protected traffic. A common base owns state, key objects, locks,
 * login and time-out, while an acceptor and an initiator class supply the steps of their
 * direction. Each event swaps the caller's lock for the object lock; received bytes go to the step
 * of the current state, are stored while a login is pending, and go to ProcessReadyData once the
 * link is ready. Sends need the ready state and, unless the link is local, a session key check and
 * protection of the buffer. The object lock is often passed on to the callee, which then releases
 * it.
 */
#include "ConnCrypto.h"

#include <cstring>
#include <ctime>
#include <new>

#include "BytesWLen.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_RouterAsNs {

namespace {

constexpr const char* kCat = "conn_crypt";

int64_t SystemNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// The state value is the index, so the names must stay in the order of the states. There are nine,
// for 0 to 8; from 9 on the result is "UnknownState".
const char* CConnCrypto::StateName(uint32_t state) {
    static constexpr const char* kNames[] = {
        "stDisconnected",    "stConnected",      "stConnectType",
        "stWaitTokens",      "stWaitInitiatorCP", "stWaitAcceptorCP",
        "stAuthenticated",   "stReady",          "stRejected",
    };
    return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : "UnknownState";
}

// ------------------------------------------------------------ construction

CConnCrypto::CConnCrypto(IConnection* connection, ICryptoConnHandler* handler, bool default_up,
                         const LinkEnv& env)
    : m_handler(handler), m_default_up(default_up), m_env(env) {
    if (connection) {
        connection->AddRef();
        m_conn = connection;
        m_hosts = connection->GetHostsInfo();
        // The host details get a reference of their own, separate from the connection's.
        if (m_hosts) m_hosts->AddRef();
    }
    if (m_handler) m_handler->AddRef();
    m_recv.lock.Cs().SetEnabled(m_recv_lock_enabled);
    m_guard.Cs().SetEnabled(m_guard_enabled);
    m_handshake.reserve(kHandshakeReserve);
    ZV_TRACE(ZvLogInfoEx, kCat, "ConnCrypto object created; conn_crypt 0x%p;   %sdefault up link",
             Self(), default_up ? "" : "not ");
}

CConnCrypto::~CConnCrypto() {
    ReleaseResources();
    if (m_handler) m_handler->Release();
    if (m_hosts) m_hosts->Release();
    if (m_conn) m_conn->Release();
    ZV_TRACE(ZvLogInfoEx, kCat, "ConnCrypto object destroyed; conn_crypt 0x%p", Self());
}

int32_t CConnCrypto::Release() {
    const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) delete this;
    return before - 1;
}

ZvErrCode CreateConnCrypto(IConnection* connection, ICryptoConnHandler* handler,
                           bool default_up, const LinkEnv& env, CConnCrypto** out) {
    *out = nullptr;
    if (connection == nullptr || connection->GetHostsInfo() == nullptr || handler == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    CConnCrypto* link = nullptr;
    if (connection->IsOutgoing())
        link = new (std::nothrow) CInitiatorConnCrypto(connection, handler, default_up, env);
    else
        link = new (std::nothrow) CAcceptorConnCrypto(connection, handler, default_up, env);
    if (link == nullptr) return zverr::COMMON_NO_MEMORY;
    // Reset runs here and not in the base constructor because it calls ResetPeerData, which each
    // kind of link overrides; during base construction the override would not be reached.
    const ZvErrCode rc = link->Reset();
    if (rc != 0) {
        link->Release();
        return rc;
    }
    *out = link;
    return 0;
}

// Puts the fields back to those of an unconnected link. It does not free the key contexts, the
// login call or the time-out job; ReleaseResources does that, so OnClosed needs both.
ZvErrCode CConnCrypto::Reset() {
    std::lock_guard guard(*this);
    ++m_change;
    m_state = stDisconnected;
    m_local = false;
    m_peer_name[0] = '\0';
    m_peer_default = false;
    ResetPeerData();
    m_handshake.clear();
    m_crypting = m_protected = false;
    m_send.encrypt = m_send.is_protected = false;
    m_recv.decrypt = m_recv.is_protected = false;
    m_send.frame_pos = m_recv.frame_pos = 0;
    m_recv.waiting = 0;
    m_last_error = 0;
    return 0;
}

// Each pointer is set to null as it is released, so a second run, such as the destructor's after a
// close, finds nothing left to free.
void CConnCrypto::ReleaseResources() {
    std::lock_guard guard(*this);
    CancelPeerTimeout();
    if (m_login_call) std::exchange(m_login_call, nullptr)->Release();
    for (CryptoProvContext** ctx : {&m_recv.checksum, &m_recv.cipher, &m_send.checksum,
                                    &m_send.cipher, &m_auth_ctx}) {
        if (*ctx) CryptoProvDestroyObject(std::exchange(*ctx, nullptr));
    }
    m_recv.checksum_size = m_send.checksum_size = 0;
}

// ------------------------------------------------------------------- locks

void CConnCrypto::HandOver(ICs* held) {
    // m_guard covers the gap between dropping the caller's lock and getting the object lock. The
    // next thread that obtains the caller's lock queues up here, so events are handled in the
    // order in which they were delivered.
    if (held) {
        m_guard.Lock();
        held->Unlock();
        Lock();
        m_guard.Unlock();
    } else {
        Lock();
    }
}

void CConnCrypto::SetState(uint32_t state) {
    // The count grows with each change and also in Reset, so comparing two counts reveals a change
    // even when the state has come back to the same value.
    ++m_change;
    m_state = state;
}

// Needs the object lock held and hands it to Close, so the caller must neither unlock nor touch
// the state afterwards. The time-out is cancelled first, as a rejected link has no peer left to
// wait for.
void CConnCrypto::Reject(bool mark_dead, bool graceful) {
    CancelPeerTimeout();
    SetState(stRejected);
    m_conn->Close(mark_dead, graceful, this);
}

// An injected clock has to count seconds since the epoch like the system one, because
// CheckSessionKey also formats the time mark as a calendar date.
int64_t CConnCrypto::Now() const {
    return m_env.now ? m_env.now() : SystemNow();
}

uint32_t CConnCrypto::GetState() {
    return m_state.load();
}

int32_t CConnCrypto::GetChangeCount() {
    return m_change.load();
}

ZvErrCode CConnCrypto::GetLastError() {
    std::lock_guard guard(*this);
    return m_last_error;
}

// Returns the pending call with a new reference that the caller must release, or null when no
// login is waiting.
ICall* CConnCrypto::GetLoginCall() {
    std::lock_guard guard(*this);
    if (m_login_call) m_login_call->AddRef();
    return m_login_call;
}

void CConnCrypto::SetLocal(bool local) {
    std::lock_guard guard(*this);
    m_local = local;
}

// ---------------------------------------------------------- connection events

void CConnCrypto::OnConnectFailed(ZvErrCode, ICs* held) {
    if (held) held->Unlock();
}

void CConnCrypto::OnClosed(ZvErrCode code, bool final, ICs* held) {
    HandOver(held);
    // Both calls lock the object again while HandOver's lock is still held, so the object lock
    // must allow repeated locking by one thread.
    ReleaseResources();
    Reset();
    ICryptoConnHandler* handler = m_handler;
    // The handler is pinned and the object lock dropped before OnClose, which leaves the handler
    // free to call back into this link.
    handler->AddRef();
    Unlock();
    handler->OnClose(code, final, nullptr);
    handler->Release();
}

void CConnCrypto::OnData(const void* data, uint32_t length, ICs* held) {
    // Taken before the object lock and kept to the end, because the object lock may be given away
    // halfway through. It keeps received data in order, and OnCompleteLogin takes the two locks in
    // the same order.
    m_recv.lock.Lock();
    HandOver(held);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (;;) {
        const uint32_t state = m_state.load();
        if (state == stAuthenticated) {
            // Receiving is suspended until the login completes; these bytes
            // go first once it has.
            m_handshake.insert(m_handshake.end(), bytes, bytes + length);
            Unlock();
            break;
        }
        if (state == stReady) {
            // ProcessReadyData lets go of the object lock itself, hence no Unlock in this branch.
            ProcessReadyData(bytes, length);
            break;
        }
        // A step moves bytes and length forward as it consumes data. Length 0 means that
        // everything was used and the next piece has to be awaited.
        if (state == stRejected || length == 0) {
            Unlock();
            break;
        }
        // Data that arrives before a connect or accept event counts as a protocol error.
        const int result = state == stDisconnected ? kStepProtocol
                                                   : ReceiveStep(state, bytes, length);
        if (result == kStepDone) {
            // True means the object lock is gone, released or passed on, so the loop must stop.
            // False means it is still held, and the remaining bytes are tried against the new
            // state.
            if (AfterStep(state)) break;
            continue;
        }
        if (result == kStepMore) {
            Unlock();
        } else if (result == kStepRefused) {
            m_handler->OnLoginFailed(m_last_error, this);
        } else {
            // Only an intrusion result marks the peer dead; other protocol errors just close the
            // link.
            Reject(result == kStepIntrusion, true);
        }
        break;
    }
    m_recv.lock.Unlock();
}

// ------------------------------------------------------------------- login

void CConnCrypto::StartLogin() {
    // Entered with the object lock held. The lock leaves with OnLoginSucceeded, or with Reject
    // when memory runs out, so callers do not unlock after StartLogin.
    auto* call = new (std::nothrow) CCallOnCompleteLogin(this);
    if (call == nullptr) {
        m_last_error = zverr::COMMON_NO_MEMORY;
        Reject(false, true);
        return;
    }
    if (m_login_call) m_login_call->Release();
    m_login_call = call;
    call->AddRef();  // for the call below: the dispatcher may complete at once
    m_handler->OnLoginSucceeded(m_local, m_peer_default, m_trusted, m_peer_name, this, call);
    call->Release();
}

void CConnCrypto::OnCompleteLogin(ICall* call) {
    m_recv.lock.Lock();
    Lock();
    // The address ties an answer to the current login. After a close the field is null, and after
    // a new StartLogin it holds another object, so an old answer has no effect.
    if (call != m_login_call) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Ignoring OnCompleteLogin call; conn_crypt 0x%p; exp_CB 0x%p; curr_CB 0x%p;",
                 Self(), static_cast<void*>(m_login_call), static_cast<void*>(call));
        Unlock();
        m_recv.lock.Unlock();
        return;
    }
    const uint32_t state = m_state.load();
    if (state != stAuthenticated) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Unpredictable OnCompleteLogin call; conn_crypt 0x%p; exp_state %s(%d); "
                 "curr_state %s(%d); ",
                 Self(), StateName(stAuthenticated), static_cast<int>(stAuthenticated),
                 StateName(state), static_cast<int>(state));
        Unlock();
        m_recv.lock.Unlock();
        return;
    }
    // The caller holds its own reference to the call.
    std::exchange(m_login_call, nullptr)->Release();
    SetState(stReady);
    // New data may arrive as soon as receiving resumes, but OnData waits for m_recv.lock, which is
    // held until the stored remainder has been processed.
    m_conn->ResumeReceive();
    if (m_handshake.empty()) {
        Unlock();
    } else {
        ZV_TRACE(ZvLogInfoEx, kCat, "Process data remainder...;conn_crypt 0x%p", Self());
        std::vector<uint8_t> rest;
        // The swap empties the member before processing but also takes its capacity away, so the
        // space is reserved anew.
        rest.swap(m_handshake);
        m_handshake.reserve(kHandshakeReserve);
        ProcessReadyData(rest.data(), static_cast<uint32_t>(rest.size()));
    }
    m_recv.lock.Unlock();
}

ZvErrCode CConnCrypto::EnterAuthenticated(const void* blob, uint32_t length, bool crypting,
                                          bool protect, const char* peer) {
    // Held until StartLogin passes it on. On failure it is released here, the code stays in
    // m_last_error and the state is not advanced.
    Lock();
    m_crypting = crypting;
    m_protected = protect;
    m_send.encrypt = m_recv.decrypt = crypting;
    m_send.is_protected = m_recv.is_protected = protect;
    ZvErrCode rc = 0;
    // A null blob means there is no key to import. Checksums are set up after the key, and only if
    // the import went well.
    if (blob != nullptr) rc = ImportSessionKey(blob, length);
    if (rc == 0 && protect) rc = SetupFrameChecksums();
    if (rc != 0) {
        m_last_error = rc;
        Unlock();
        return rc;
    }
    std::snprintf(m_peer_name, sizeof m_peer_name, "%s", peer ? peer : "");
    // The state changes before the suspension is requested, so bytes that still slip in find
    // stAuthenticated and are stored by OnData.
    SetState(stAuthenticated);
    m_conn->SuspendReceiveAsync();
    StartLogin();
    return 0;
}

// --------------------------------------------------------------- time-out

ZvErrCode CConnCrypto::StartPeerTimeout(uint32_t ms) {
    // A new time-out replaces the running one, so at most one job exists for a link.
    CancelPeerTimeout();
    ZvErrCode rc = zverr::COMMON_NO_MEMORY;
    if (auto* task = new (std::nothrow) CPeerTimeoutTask(this)) {
        // A negative start is relative and counts 100-ns units: 30000 ms become -300000000. The
        // cast comes first because the product would overflow 32 bits from about 430000 ms on.
        const int64_t due = -static_cast<int64_t>(ms) * 10000;
        rc = m_env.scheduler ? m_env.scheduler->Schedule(task, &due, 0, &m_peer_job)
                             : zverr::COMMON_WRONG_ARGUMENTS;
        task->Release();
    }
    if (rc != 0) {
        m_peer_job = nullptr;
        const uint32_t state = m_state.load();
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't start scheduler job for peer post; conn_crypt 0x%p; state %s(%d); "
                 "peerName %s",
                 Self(), StateName(state), static_cast<int>(state), m_peer_name);
    }
    return rc;
}

void CConnCrypto::CancelPeerTimeout() {
    ISchJob* job = std::exchange(m_peer_job, nullptr);
    if (job == nullptr) return;
    if (m_env.scheduler) m_env.scheduler->Cancel(job);
    job->Release();
}

void CConnCrypto::OnPeerTimeout(IIocpTask* task, ICs* dispatch) {
    HandOver(dispatch);
    // A task already handed to the port when its job was cancelled (or
    // replaced) finds another job, or none, here and does nothing.
    IIocpTask* current = m_peer_job ? m_peer_job->GetTask() : nullptr;
    // Only the address is needed for the comparison. The task being run is still alive, so no
    // other task can have the same address.
    if (current) current->Release();
    if (current != task) {
        Unlock();
        return;
    }
    // The one-shot job has done its work, so it is released without Cancel, and the
    // CancelPeerTimeout inside Reject finds nothing to do.
    std::exchange(m_peer_job, nullptr)->Release();
    const uint32_t state = m_state.load();
    ZV_TRACE(ZvLogWarningEx, kCat,
             "Peer disconnected due login timeout; conn_crypt 0x%p; state %s(%d); peerName %s",
             Self(), StateName(state), static_cast<int>(state), m_peer_name);
    Reject(false, true);
}

// ------------------------------------------------------------ IConnCrypto

int64_t CConnCrypto::GetConnectionId() {
    return m_conn->GetLUID();
}

bool CConnCrypto::IsOutgoing() {
    return m_conn->IsOutgoing();
}

ZvErrCode CConnCrypto::Connect(ICs* held) {
    HandOver(held);
    const uint32_t state = m_state.load();
    // A rejected link may connect again just like a disconnected one. The connection takes over
    // the object lock in this case; the refusal below has to release it itself.
    if (state == stDisconnected || state == stRejected) return m_conn->Connect(this);
    ZV_TRACE(ZvLogWarningEx, kCat, "Already connected; conn_crypt 0x%p", Self());
    Unlock();
    return zverr::MQCRYPT_ALREADY_CONNECTED;
}

void CConnCrypto::Disconnect(bool mark_dead, bool graceful, ICs* held) {
    HandOver(held);
    Reject(mark_dead, graceful);
}

namespace {

constexpr const char* kSendCopyLine =
    "Error occured during sending copy of data; conn_crypt 0x%p; state %s(%d)";
constexpr const char* kSendLine =
    "Error occured during sending data; conn_crypt 0x%p; state %s(%d)";

}  // namespace

// Logs the state, then releases the object lock, so it must be the last thing a send method does.
ZvErrCode CConnCrypto::SendFailed(const char* line, ZvErrCode code) {
    const uint32_t state = m_state.load();
    ZV_TRACE(ZvLogErrorWithCodeEx, code, kCat, line, Self(), StateName(state),
             static_cast<int>(state));
    Unlock();
    return code;
}

// Zero means the object lock is still held and the send may go on. With any other value the lock
// is already gone, through SendFailed or through Reject, and the caller must simply return. Local
// links have no session key to check.
ZvErrCode CConnCrypto::CheckReady(const char* line) {
    if (m_state.load() != stReady) return SendFailed(line, zverr::MQCRYPT_CONN_NOT_READY);
    if (m_local) return 0;
    const ZvErrCode rc = CheckSessionKey();
    if (rc != 0) Reject(false, true);
    return rc;
}

ZvErrCode CConnCrypto::SendCopy(const void* data, uint64_t length, uint8_t priority,
                                ICs* held) {
    HandOver(held);
    if (ZvErrCode rc = CheckReady(kSendCopyLine)) return rc;
    // A local link passes the caller's bytes on as they are. The path below works on a copy
    // because ProtectOutgoing changes the buffer it is given.
    if (m_local) return m_conn->SendData(data, length, 0, this);
    // A null pointer is refused only with a length; null with length 0 is a valid empty message.
    if (data == nullptr && length != 0) return SendFailed(kSendCopyLine, zverr::COMMON_WRONG_ARGUMENTS);
    auto* copy = new (std::nothrow) CBytesWLenI();
    if (copy == nullptr) return SendFailed(kSendCopyLine, zverr::COMMON_NO_MEMORY);
    ZvErrCode rc = copy->Assign(data, length);
    if (rc == 0) rc = ProtectOutgoing(copy);
    if (rc != 0) {
        copy->Release();
        return SendFailed(kSendCopyLine, rc);
    }
    rc = m_conn->SendData(copy->GetData(), copy->GetLength(), priority, this);
    copy->Release();
    return rc;
}

ZvErrCode CConnCrypto::Send(IBytesWLen* buffer, ICs* held) {
    HandOver(held);
    if (ZvErrCode rc = CheckReady(kSendLine)) return rc;
    if (!m_local) {
        // The protection is applied to the caller's own buffer, so its content differs afterwards.
        if (ZvErrCode rc = ProtectOutgoing(buffer)) return SendFailed(kSendLine, rc);
    }
    return m_conn->Send(buffer, this);
}

ZvErrCode CConnCrypto::SendQueue(IBytesPriorProtPtrList* queue, ICs* held) {
    HandOver(held);
    if (ZvErrCode rc = CheckReady(kSendLine)) return rc;
    if (m_local) return m_conn->SendQueue(queue, this);
    CBytesQueue batch;
    // Takes at most kMaxQueueBatch buffers per call, which bounds the time spent under the object
    // lock; what is left stays in the queue.
    for (uint32_t i = 0; i < kMaxQueueBatch; ++i) {
        IBytesWLen* buffer = queue->Pop(true);
        if (buffer == nullptr) break;
        const ZvErrCode rc = ProtectOutgoing(buffer);
        if (rc == 0) batch.Push(buffer, true);
        // Gives back the reference that came with Pop, on success and on failure alike. The batch
        // keeps its own for a buffer that was pushed.
        buffer->Release();
        if (rc != 0) return SendFailed(kSendLine, rc);
    }
    return m_conn->SendQueue(&batch, this);
}

// ---------------------------------------------------------------- acceptor

CAcceptorConnCrypto::CAcceptorConnCrypto(IConnection* connection, ICryptoConnHandler* handler,
                                         bool default_up, const LinkEnv& env)
    : CConnCrypto(connection, handler, default_up, env) {}

CAcceptorConnCrypto::~CAcceptorConnCrypto() {
    // The base destructor can no longer reach this override, so a request still pending is
    // released here.
    ResetPeerData();
}

void CAcceptorConnCrypto::ResetPeerData() {
    m_time_mark = 0;
    m_initiator_random = m_acceptor_random = 0;
    if (m_pending_request) std::exchange(m_pending_request, nullptr)->Release();
}

void CAcceptorConnCrypto::SetTimeMark(int64_t seconds) {
    std::lock_guard guard(*this);
    m_time_mark = seconds;
}

ZvErrCode CAcceptorConnCrypto::CheckSessionKey() {
    const int32_t lifetime = m_env.settings.tokens_lifetime;
    // A negative lifetime switches expiry off. The limit itself is still valid: with a mark of
    // 1000 and a lifetime of 3600 the key passes at 4600 and is expired at 4601.
    if (lifetime < 0 || Now() - m_time_mark <= lifetime) return 0;
    const time_t start = static_cast<time_t>(m_time_mark);
    struct tm parts = {};
    // The question mark stays in the log line if the time cannot be converted.
    char text[32] = "?";
    if (localtime_r(&start, &parts)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    ZV_TRACE(ZvLogWarningEx, kCat, "Session key expired; conn_crypt 0x%p; start %s; lifetime %d",
             Self(), text, lifetime);
    return zverr::MQASNS_TOKEN_EXPIRED;
}

// An acceptor is made for incoming connections only, so this event contradicts its direction and
// the peer is marked dead.
void CAcceptorConnCrypto::OnConnected(ICs* held) {
    HandOver(held);
    ZV_TRACE(ZvLogErrorEx, kCat, "Outgoing connect on acceptor cryptomodule %p", Self());
    Reject(true, false);
}

void CAcceptorConnCrypto::OnAccepted(ICs* held) {
    HandOver(held);
    const uint32_t state = m_state.load();
    if (state != stDisconnected) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Attention! Unavailable state %s(%d)!", StateName(state),
                 static_cast<int>(state));
        CancelPeerTimeout();
        Reject(false, false);
        return;
    }
    SetState(stConnected);
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Incoming connect, state changed; conn_crypt 0x%p; old_state %s(%d); new_state "
             "%s(%d)",
             Self(), StateName(state), static_cast<int>(state), StateName(stConnected),
             static_cast<int>(stConnected));
    Unlock();
}

// The packets of each state are read by the handshake; until a state's
// packet is understood its bytes are a protocol error.
int CAcceptorConnCrypto::ReceiveStep(uint32_t state, const uint8_t*&, uint32_t& length) {
    switch (state) {
        case stConnectType:
            // No handshake packet is larger than the handshake buffer.
            if (m_handshake.size() + length > kHandshakeReserve) return kStepProtocol;
            return kStepProtocol;
        case stWaitTokens:
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Wrong incoming data at acceptor cryptomodule %p in stWaitTokens state",
                     Self());
            return kStepProtocol;
        case stWaitInitiatorCP:
            CancelPeerTimeout();
            return kStepProtocol;
        default:
            return kStepProtocol;
    }
}

bool CAcceptorConnCrypto::AfterStep(uint32_t state) {
    if (state == stConnectType) {
        // A local peer logs in at once. For any other the link stops receiving, and SuspendReceive
        // takes the object lock over.
        if (m_local) {
            StartLogin();
        } else {
            m_conn->SuspendReceive(this);
        }
        return true;
    }
    if (state == stWaitInitiatorCP) {
        StartLogin();
        return true;
    }
    return false;
}

// --------------------------------------------------------------- initiator

CInitiatorConnCrypto::CInitiatorConnCrypto(IConnection* connection, ICryptoConnHandler* handler,
                                           bool default_up, const LinkEnv& env)
    : CConnCrypto(connection, handler, default_up, env) {}

CInitiatorConnCrypto::~CInitiatorConnCrypto() = default;

void CInitiatorConnCrypto::ResetPeerData() {
    m_own_random = m_acceptor_random = 0;
    m_time_mark = 0;
    m_user_name[0] = '\0';
}

void CInitiatorConnCrypto::OnConnected(ICs* held) {
    HandOver(held);
    // The authentication info that follows is the handshake's first packet.
    SetState(stConnected);
    Unlock();
}

void CInitiatorConnCrypto::OnAccepted(ICs* held) {
    HandOver(held);
    ZV_TRACE(ZvLogErrorEx, kCat, "Incoming connect on initiator cryptomodule %p", Self());
    Reject(true, false);
}

int CInitiatorConnCrypto::ReceiveStep(uint32_t state, const uint8_t*&, uint32_t&) {
    if (state == stWaitTokens || state == stWaitAcceptorCP) CancelPeerTimeout();
    return kStepProtocol;
}

// Keeps the same contract as the acceptor's method: true after the object lock was released or
// passed on through StartLogin, false while it is still held so that OnData can go on.
bool CInitiatorConnCrypto::AfterStep(uint32_t state) {
    if (state == stWaitTokens) {
        Unlock();
        return true;
    }
    if (state == stWaitAcceptorCP) {
        StartLogin();
        return true;
    }
    return false;
}

}  // namespace NS_RouterAsNs
