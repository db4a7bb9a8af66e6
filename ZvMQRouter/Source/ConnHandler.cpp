/*
 * Builds the dispatcher and link pair of a connection, takes it apart again, and implements the
 * local link. Connection events come in with the caller's lock, trade it for the object lock and
 * move the link from disconnected through connect type and authenticated to ready, or to rejected.
 * Bytes collect in one buffer until the log-in is through; the dispatcher then answers with a call
 * object, and that answer opens the link for data and sends. State changes and the buffer belong
 * to the object lock, while a small second mutex lets sending threads read the connection pointer.
 */
#include "ConnHandler.h"

#include <algorithm>

#include "DataDisp.h"
#include "ModuleInterfaces.h"
#include "zvsys/connect_text.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace conn {

namespace {

constexpr const char* kLinkCat = "conn_crypt";
constexpr size_t kHandshakeLimit = 8192;

// Brings the dispatcher's answer back to the link. It holds a reference to the link while the link
// holds one to it in m_login_call, so the two keep each other alive until the link drops that
// field, as OnCompleteLogin and OnClosed do.
class CCallOnCompleteLogin final : public ICall {
  public:
    explicit CCallOnCompleteLogin(CLocalLink* link) : m_link(link) { link->AddRef(); }
    ~CCallOnCompleteLogin() override { m_link->Release(); }
    void Call() override { m_link->OnCompleteLogin(this); }

  private:
    CLocalLink* m_link;
};

}  // namespace

// On failure neither output is written, so the caller must go by the returned code and not by the
// pointers.
ZvErrCode CreateConnectionHandler(IModuleServices* services, CLinkNotifMan* notif,
                                  IConnection* connection, bool is_default,
                                  IConnHandler** handler, IMsgConnection** msg_connection) {
    auto* disp = new CDataDisp(services, notif, is_default);
    IAuthService* auth = services != nullptr ? services->GetAuthService() : nullptr;
    IConnHandler* link_handler = nullptr;
    IConnCrypto* link = nullptr;
    if (auth == nullptr) {
        // A router core embedded without its authentication service.
        auto* local = new CLocalLink(connection, disp, nullptr);
        link_handler = local;
        link = local;
        // The object starts with one reference, which becomes the caller's handler. This second
        // one stands for the link pointer and is released after Attach, so both branches reach
        // that point with two references.
        local->AddRef();
    } else if (const ZvErrCode rc =
                   auth->CreateConnCrypto(&link_handler, &link, connection, disp, is_default)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "datadisp",
                 "Couldn't create connection handler;iconn 0x%p;is_def %d;dd 0x%p",
                 static_cast<void*>(connection), is_default ? 1 : 0,
                 static_cast<void*>(static_cast<IMsgConnection*>(disp)));
        disp->Release();
        return rc;
    }
    disp->Attach(link);
    link->Release();  // the dispatcher holds the link object
    ZV_TRACE(ZvLogInfoEx, "datadisp",
             "Connection created;iConn 0x%p;iCrypto 0x%p;iMsgConn 0x%p;LUID 0x%I64X;host "
             "'%s';port %u;outgoing %d;def %d",
             static_cast<void*>(connection), static_cast<void*>(static_cast<IConnCrypto*>(link)),
             static_cast<void*>(static_cast<IMsgConnection*>(disp)), connection->GetLUID(),
             connection->GetHostsInfo()->GetHost(), connection->GetHostsInfo()->GetPort(),
             connection->IsOutgoing() ? 1 : 0, is_default ? 1 : 0);
    if (msg_connection) {
        disp->AddRef();
        *msg_connection = disp;
    }
    disp->Release();  // the link holds the dispatcher
    *handler = link_handler;
    return 0;
}

// The dispatcher and the link refer to each other, so both halves have to be cut: Detach ends the
// dispatcher's hold on the link, ReleaseLinks the link's hold on the dispatcher. The caller's own
// reference keeps the link alive throughout.
void DestroyConnectionHandler(IConnHandler* handler) {
    auto* link = static_cast<CLocalLink*>(handler);
    // GetDispatcher adds a reference, which the last Release of this block gives back. Null means
    // the links were dropped before, and a repeated call then detaches nothing.
    if (auto* disp = static_cast<CDataDisp*>(link->GetDispatcher())) {
        IConnCrypto* crypto = nullptr;
        disp->Detach(&crypto);
        if (crypto) crypto->Release();
        disp->Release();
    }
    link->ReleaseLinks();
    ZV_TRACE(ZvLogInfoEx, "datadisp", "Connection handler destroyed; conn_crypt 0x%p",
             static_cast<void*>(handler));
}

// The connection and the dispatcher are held by reference; auth is kept as a plain pointer, so the
// service must outlive the link.
CLocalLink::CLocalLink(IConnection* connection, ICryptoConnHandler* disp, IAuthService* auth)
    : m_conn(connection), m_disp(disp), m_auth(auth) {
    connection->AddRef();
    disp->AddRef();
}

CLocalLink::~CLocalLink() {
    ReleaseLinks();
    if (m_login_call) m_login_call->Release();
}

int32_t CLocalLink::Release() {
    // fetch_sub gives the count before the decrement, so 1 marks the last reference. The
    // acquire-release order makes what other threads wrote before their Release visible to the
    // destructor.
    const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) delete this;
    return before - 1;
}

// Takes both pointers out under the locks and releases them after unlocking, so destructors that
// run as a result do not run under the object lock. m_conn is cleared under both locks, which is
// why a reader needs only one of them. A second call, such as the destructor's, finds nulls and
// does nothing.
void CLocalLink::ReleaseLinks() {
    Lock();
    IConnection* conn = nullptr;
    {
        std::lock_guard guard(m_conn_lock);
        conn = std::exchange(m_conn, nullptr);
    }
    ICryptoConnHandler* disp = std::exchange(m_disp, nullptr);
    Unlock();
    if (conn) conn->Release();
    if (disp) disp->Release();
}

ICryptoConnHandler* CLocalLink::GetDispatcher() {
    std::lock_guard guard(*this);
    if (m_disp) m_disp->AddRef();
    return m_disp;
}

// Trades the caller's lock for the object lock without letting a later event overtake this one.
// The next thread to get the caller's lock has to wait at m_handover until this thread owns the
// object lock. Without that step two pieces of data could be handled in the wrong order.
void CLocalLink::HandOver(ICs* held) {
    if (held) {
        m_handover.Lock();
        held->Unlock();
        Lock();
        m_handover.Unlock();
    } else {
        Lock();
    }
}

void CLocalLink::OnConnected(ICs* held) {
    if (held) held->Unlock();
    Lock();
    Reject(false);
}

void CLocalLink::OnConnectFailed(ZvErrCode, ICs* held) {
    if (held) held->Unlock();
}

void CLocalLink::OnAccepted(ICs* held) {
    HandOver(held);
    // Only a disconnected link may accept. A rejected one becomes usable again once OnClosed has
    // put it back to kDisconnected.
    if (m_state.load() != kDisconnected) {
        ZV_TRACE(ZvLogWarningEx, kLinkCat, "Attention! Unavailable state %d!",
                 static_cast<int>(m_state.load()));
        Reject(false);
        return;
    }
    m_state.store(kConnected);
    Unlock();
}

void CLocalLink::OnClosed(ZvErrCode code, bool final, ICs* held) {
    HandOver(held);
    m_state.store(kDisconnected);
    m_buffer.clear();
    // With the field cleared, an answer to the old log-in that comes late fails the comparison in
    // OnCompleteLogin and is ignored.
    ICall* call = std::exchange(m_login_call, nullptr);
    ICryptoConnHandler* disp = m_disp;
    // The extra reference keeps the dispatcher alive after the unlock. OnClose is called without
    // the object lock, so it can call back into the link.
    if (disp) disp->AddRef();
    Unlock();
    if (call) call->Release();
    if (disp) {
        disp->OnClose(code, final, nullptr);
        disp->Release();
    }
}

void CLocalLink::OnData(const void* data, uint32_t length, ICs* held) {
    HandOver(held);
    const State state = m_state.load();
    if (state == kReady && m_disp) {
        // Bytes pass unchanged; the dispatcher takes the object lock over.
        m_disp->OnDataReceived(data, length, this);
        return;
    }
    if (state == kRejected || state == kDisconnected) {
        Unlock();
        return;
    }
    if (state == kAuthenticated) {
        // Receiving is suspended until the login completes: this is at most
        // the rest of the packet that carried the log-in text.
        m_buffer.append(static_cast<const char*>(data), length);
        Unlock();
        return;
    }
    // The limit counts what is already waiting plus the new piece: with 8000 bytes stored, 192
    // more are accepted and 193 close the link.
    if (m_buffer.size() + length > kHandshakeLimit) {
        Reject(false);
        return;
    }
    m_buffer.append(static_cast<const char*>(data), length);
    ProcessHandshake();
}

// Runs after each piece of data, so the two texts may arrive split at any point or together. If
// "Local", a zero byte and "APPNAME=a" come in one piece, the zero is found at 5, six bytes are
// erased and the state becomes kConnectType; "APPNAME=a" then waits in the buffer for its own zero
// byte.
void CLocalLink::ProcessHandshake() {
    if (m_state.load() == kConnected) {
        const size_t zero = m_buffer.find('\0');
        if (zero == std::string::npos) {
            Unlock();
            return;
        }
        const std::string type = m_buffer.substr(0, zero);
        m_buffer.erase(0, zero + 1);
        // The comparison is exact, so a different case or an extra space is refused as well.
        if (type != "Local") {
            ZV_TRACE(ZvLogErrorEx, kLinkCat,
                     "Connection type is not supported; conn_crypt 0x%p",
                     static_cast<void*>(static_cast<IConnCrypto*>(this)));
            Reject(false);
            return;
        }
        m_state.store(kConnectType);
    }
    const size_t zero = m_buffer.find('\0');
    if (zero == std::string::npos) {
        Unlock();
        return;
    }
    std::string text = m_buffer.substr(0, zero);
    m_buffer.erase(0, zero + 1);
    const std::string app = zvconn::GetConnectTextValue(text, "APPNAME");
    std::string password = zvconn::GetConnectTextValue(text, "PASSWORD");
    std::fill(text.begin(), text.end(), '\0');
    if (app.empty()) {
        std::fill(password.begin(), password.end(), '\0');
        ZV_TRACE(ZvLogErrorEx, kLinkCat,
                 "Authentication info error (empty APPNAME); conn_crypt 0x%p",
                 static_cast<void*>(static_cast<IConnCrypto*>(this)));
        Reject(false);
        return;
    }
    IConnection* conn = m_conn;
    if (conn == nullptr) {
        std::fill(password.begin(), password.end(), '\0');
        Unlock();
        return;
    }
    // Without the authentication service no password can match.
    uint32_t answer = password.empty() ? 0 : zverr::MQCRYPT_BAD_AUTH_INFO;
    // When the service is there its verdict replaces the default, also for an empty password.
    if (m_auth != nullptr)
        answer = m_auth->VerifyLocalPassword(app.c_str(), password.c_str(), conn->IsLocal());
    std::fill(password.begin(), password.end(), '\0');
    if (answer != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, answer, kLinkCat,
                 "Local password for application - '%s' verification failed; conn_crypt 0x%p",
                 app.c_str(), static_cast<void*>(static_cast<IConnCrypto*>(this)));
    // The code goes out lowest byte first whatever the byte order of the machine: 0x12345678 is
    // sent as 78 56 34 12.
    const unsigned char bytes[4] = {static_cast<unsigned char>(answer),
                                    static_cast<unsigned char>(answer >> 8),
                                    static_cast<unsigned char>(answer >> 16),
                                    static_cast<unsigned char>(answer >> 24)};
    conn->AddRef();
    const ZvErrCode sent = conn->SendData(bytes, sizeof bytes, 0, nullptr);
    conn->Release();
    // The peer has been sent a code at this point, so the close is graceful. The other refusals in
    // this class send nothing first and close with false.
    if (sent != 0 || answer != 0) {
        Reject(true);
        return;
    }
    m_peer = app;
    // The state has to change before the dispatcher is told, because OnCompleteLogin accepts an
    // answer only in kAuthenticated.
    m_state.store(kAuthenticated);
    conn->SuspendReceiveAsync();
    auto* call = new CCallOnCompleteLogin(this);
    if (m_login_call) m_login_call->Release();
    m_login_call = call;
    // The creator's reference now belongs to m_login_call. This one covers the call below, during
    // which the answer may already arrive and release the stored one.
    call->AddRef();
    ICryptoConnHandler* disp = m_disp;
    if (disp == nullptr) {
        Unlock();
        call->Release();
        return;
    }
    // The object lock goes to the dispatcher with this call, so there is no Unlock afterwards.
    disp->OnLoginSucceeded(true, false, true, m_peer.c_str(), this, call);
    call->Release();
}

void CLocalLink::OnCompleteLogin(ICall* call) {
    Lock();
    // Filters out an answer from before a close and a second answer to the same log-in; in both
    // cases the field no longer holds this call.
    if (call != m_login_call || m_state.load() != kAuthenticated) {
        ZV_TRACE(ZvLogWarningEx, kLinkCat, "Ignoring OnCompleteLogin call; conn_crypt 0x%p",
                 static_cast<void*>(static_cast<IConnCrypto*>(this)));
        Unlock();
        return;
    }
    m_login_call = nullptr;
    // Drops the link's own reference. Whoever invokes the call must hold another, as the call
    // object in turn keeps the link alive until this method returns.
    call->Release();
    m_state.store(kReady);
    if (m_conn) m_conn->ResumeReceive();
    // Stored bytes go to the dispatcher before the object lock is let go, so data that arrives
    // after ResumeReceive waits in HandOver and cannot pass them.
    if (!m_buffer.empty() && m_disp) {
        std::string rest;
        rest.swap(m_buffer);
        m_disp->OnDataReceived(rest.data(), static_cast<uint32_t>(rest.size()), this);
        return;
    }
    Unlock();
}

// Entered with the object lock held and left with it released, so callers return at once. The
// added reference keeps the connection valid after the unlock, and Close runs without the lock so
// that a close event it raises can take it.
void CLocalLink::Reject(bool graceful) {
    m_state.store(kRejected);
    IConnection* conn = m_conn;
    if (conn) conn->AddRef();
    Unlock();
    if (conn) {
        conn->Close(false, graceful, nullptr);
        conn->Release();
    }
}

bool CLocalLink::IsOutgoing() {
    std::lock_guard guard(m_conn_lock);
    return m_conn ? m_conn->IsOutgoing() : false;
}

int64_t CLocalLink::GetConnectionId() {
    std::lock_guard guard(m_conn_lock);
    return m_conn ? m_conn->GetLUID() : 0;
}

// An outgoing link connects for real; its handshake is refused in
// OnConnected until routers speak to each other.
ZvErrCode CLocalLink::Connect(ICs* held) {
    IConnection* conn = nullptr;
    {
        std::lock_guard guard(m_conn_lock);
        conn = m_conn;
        if (conn) conn->AddRef();
    }
    // The caller's lock must be released on each path: the connection does it when there is one,
    // and this branch does it otherwise.
    if (conn == nullptr) {
        if (held) held->Unlock();
        return zverr::MQCRYPT_CONN_NOT_READY;
    }
    const ZvErrCode rc = conn->Connect(held);
    conn->Release();
    return rc;
}

void CLocalLink::Disconnect(bool mark_dead, bool graceful, ICs* held) {
    if (held) held->Unlock();
    Lock();
    // From here on sends are refused and incoming bytes dropped, until OnClosed resets the state.
    m_state.store(kRejected);
    IConnection* conn = m_conn;
    if (conn) conn->AddRef();
    Unlock();
    if (conn) {
        conn->Close(mark_dead, graceful, nullptr);
        conn->Release();
    }
}

// Reads the state without the object lock, as senders come with locks of their own. The state may
// change right after the check; the added reference keeps the connection usable even then. On
// success the caller's lock stays held, for the connection's send method to release.
IConnection* CLocalLink::ReadyConnection(ICs* held) {
    IConnection* conn = nullptr;
    if (m_state.load() == kReady) {
        std::lock_guard guard(m_conn_lock);
        conn = m_conn;
        if (conn) conn->AddRef();
    }
    if (conn == nullptr && held) held->Unlock();
    return conn;
}

// The connection is held for the call: the handler chain may be torn down
// meanwhile on another thread.
ZvErrCode CLocalLink::SendCopy(const void* data, uint64_t length, uint8_t, ICs* held) {
    IConnection* conn = ReadyConnection(held);
    if (conn == nullptr) return zverr::MQCRYPT_CONN_NOT_READY;
    const ZvErrCode rc = conn->SendData(data, length, 0, held);
    conn->Release();
    return rc;
}

ZvErrCode CLocalLink::SendQueue(IBytesPriorProtPtrList* queue, ICs* held) {
    IConnection* conn = ReadyConnection(held);
    if (conn == nullptr) return zverr::MQCRYPT_CONN_NOT_READY;
    const ZvErrCode rc = conn->SendQueue(queue, held);
    conn->Release();
    return rc;
}

ZvErrCode CLocalLink::Send(IBytesWLen* buffer, ICs* held) {
    IConnection* conn = ReadyConnection(held);
    if (conn == nullptr) return zverr::MQCRYPT_CONN_NOT_READY;
    const ZvErrCode rc = conn->Send(buffer, held);
    conn->Release();
    return rc;
}

IConnectionHostsInfo* CLocalLink::GetHostsInfo() {
    std::lock_guard guard(m_conn_lock);
    return m_conn ? m_conn->GetHostsInfo() : nullptr;
}

}  // namespace conn
