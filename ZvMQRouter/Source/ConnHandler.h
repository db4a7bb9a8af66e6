// The handler chain of a connection: its data dispatcher and the link object
// between the two.
//
// Until links speak the handshake, the authentication driver gives a
// connection CLocalLink: it speaks the local log-in only. The peer sends
// its connection type "Local" and a zero byte, then its connect text
// ("APPNAME=<app>[;PASSWORD=<password>]") and a zero byte; the link answers
// one 32-bit code (0, or the refusal of the authentication service's local
// password check; without that service any password is refused), logs the
// application in at its dispatcher (local, trusted, not the default link)
// and from then on passes bytes unchanged both ways. Any other connection
// type closes the link.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Lock.h"
#include "RouterInterfaces.h"

class CDataDisp;
class CLinkNotifMan;
class IAuthService;
class IModuleServices;
class IMsgConnection;

namespace conn {

// Makes the dispatcher and the link object for `connection`; gives the
// link's handler (a reference) and, when asked, the dispatcher's
// IMsgConnection (a reference).
ZvErrCode CreateConnectionHandler(IModuleServices* services, CLinkNotifMan* notif,
                                  IConnection* connection, bool is_default,
                                  IConnHandler** handler, IMsgConnection** msg_connection);
// Detaches the link object from its dispatcher; the caller still releases
// its own reference to the handler.
void DestroyConnectionHandler(IConnHandler* handler);

class CLocalLink final : public IConnHandler, public IConnCrypto, public CCSI {
  public:
    enum State : uint32_t { kDisconnected, kConnected, kConnectType, kAuthenticated, kReady,
                            kRejected };

    // `auth` (may be null) checks the local passwords.
    CLocalLink(IConnection* connection, ICryptoConnHandler* disp, IAuthService* auth);
    ~CLocalLink() override;

    int32_t AddRef() override { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override;

    // IConnHandler
    void OnConnected(ICs* held) override;
    void OnConnectFailed(ZvErrCode code, ICs* held) override;
    void OnAccepted(ICs* held) override;
    void OnClosed(ZvErrCode code, bool final, ICs* held) override;
    void OnData(const void* data, uint32_t length, ICs* held) override;

    // IConnCrypto
    int64_t GetConnectionId() override;
    bool IsOutgoing() override;
    ZvErrCode Connect(ICs* held) override;
    void Disconnect(bool mark_dead, bool graceful, ICs* held) override;
    ZvErrCode SendCopy(const void* data, uint64_t length, uint8_t priority, ICs* held) override;
    ZvErrCode SendQueue(IBytesPriorProtPtrList* queue, ICs* held) override;
    ZvErrCode Send(IBytesWLen* buffer, ICs* held) override;
    bool IsDefaultUpLink() override { return false; }
    IConnectionHostsInfo* GetHostsInfo() override;

    // The dispatcher with a new reference (null once detached).
    ICryptoConnHandler* GetDispatcher();
    // Drops the references to the connection and the dispatcher.
    void ReleaseLinks();
    void OnCompleteLogin(ICall* call);
    State GetState() const { return m_state.load(); }

  private:
    void HandOver(ICs* held);
    // Object lock held; released by every path.
    void ProcessHandshake();
    void Reject(bool graceful);
    // The connection with a reference while the link is ready; otherwise
    // null, and `held` released.
    IConnection* ReadyConnection(ICs* held);

    std::atomic<int32_t> m_rc{1};
    std::atomic<State> m_state{kDisconnected};
    IConnection* m_conn;
    // Guards m_conn for the sending threads, which hold other locks.
    std::mutex m_conn_lock;
    ICryptoConnHandler* m_disp;
    IAuthService* m_auth;
    CCSI m_handover;
    std::string m_buffer;
    std::string m_peer;
    ICall* m_login_call = nullptr;
};

}  // namespace conn
