// NS_RouterAsNs::CConnCrypto: the link object that sits between a connection
// (IConnection) and its data dispatcher (ICryptoConnHandler). It authenticates
// the peer, hands the result to the dispatcher as a login, and from the ready
// state on passes every byte through the link protection (frames of a fixed
// size, each followed by a SHA-1 digest of its plaintext, and the payload
// encrypted with the session key when the link is crypting).
//
// Locks, always taken in this order: the guard lock (only to hand a caller's
// lock over to the object lock), the receive lock (re-entrant; serialises the
// processing of received bytes and the login completion), the object lock
// (CCSI). Every operation that receives a caller's held lock releases it; calls
// into the connection and the dispatcher that pass a lock hand over the
// object lock, so the callee releases it.
//
// The handshake packets that move the object from stConnected to
// stAuthenticated are handled by the variants' Receive... steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asns/handshake/handshake_steps.h"
#include "cryptoprov/crypto_prov.h"
#include "module/router_interfaces.h"
#include "net/data_disp.h"
#include "zvsys/rc.h"
#include "net/link_objects.h"
#include "runtime/instance_count.h"
#include "runtime/lock.h"

namespace NS_RouterAsNs {

// The link settings of section [AS:NS] that the object uses, as the driver
// read them (CAuthDriver::ReadSettings: codes and clamps).
struct LinkSettings {
    int32_t crc_algo = 103;            // CRC_ALGO as a code; 0: no digests
    uint64_t crc_frame_size = 1024;    // CRC_FRAME_SIZE after its clamps; 0: no digests
    int32_t tokens_lifetime = -1;      // TOKENS_LIFETIME, seconds; negative: never expires
    int32_t peer_reply_timeout = 15000;  // PEER_REPLY_TIMEOUT, ms
};

class CConnCrypto;

// The router around a link object during the handshake: the routing
// module, the local password check, the service registry and the
// authentication service. The two requests answer later, on any thread,
// through the link's OnServiceResolved / OnServiceResolveFailed and
// OnAuthServiceReply / OnAuthServiceReplyFailed (the world holds a
// reference to the link until it has answered).
class ILinkWorld {
  public:
    virtual bool IncomingLocalPermitted() = 0;
    virtual bool IncomingRemotePermitted() = 0;
    virtual std::string NodeName() = 0;
    virtual std::string OwnAddress() = 0;
    virtual bool IsRootNode() = 0;
    virtual void SetOperList(const std::string& node_list) = 0;
    virtual void ClearNodeNameOnMainThread() = 0;
    virtual ZvErrCode CheckLocalPassword(const std::string& app_name, const std::string& password,
                                         bool is_local) = 0;
    virtual ZvErrCode ResolveService(CConnCrypto* link, uint32_t generation,
                                     const std::string& name, int timeout_ms,
                                     uint32_t captured_state, uint32_t captured_changes) = 0;
    virtual ZvErrCode SendToAuthService(CConnCrypto* link, const std::string& to,
                                        const std::string& from, const handshake::Bytes& body,
                                        int timeout_ms, uint64_t& request_id) = 0;

  protected:
    ~ILinkWorld() = default;
};

// What the object needs of its surroundings. `now` gives seconds since 1970
// (time(nullptr) when null); tests give their own clock. Without a world
// only local programs without a password are let in.
struct LinkEnv {
    IScheduler* scheduler = nullptr;
    LinkSettings settings;
    int64_t (*now)() = nullptr;
    ILinkWorld* world = nullptr;
    handshake::HandshakeSettings handshake;
};

// Incoming TCP links from one address that may be logging in at a time
// (max_pending_logins_per_address of [ZvMQROUTER]); beyond it the oldest
// is let go.
constexpr int32_t kDefaultMaxPendingLoginsPerAddress = 64;

constexpr uint32_t kHandshakeReserve = 8192;
constexpr uint32_t kWorkBufferSize = 16384;
constexpr uint32_t kMaxQueueBatch = 11;

// The results of a handshake step.
enum StepResult : int { kStepDone = 0, kStepMore = 1, kStepProtocol = 2, kStepRefused = 3,
                        kStepIntrusion = 4 };

class CConnCrypto : public IConnHandler,
                    public IConnCrypto,
                    public CCSI,
                    private module::CInstanceCounted<module::Counted::NS_RouterAsNs_CConnCrypto> {
  public:
    enum State : uint32_t {
        stDisconnected = 0,
        stConnected,
        stConnectType,
        stWaitTokens,
        stWaitInitiatorCP,
        stWaitAcceptorCP,
        stAuthenticated,
        stReady,
        stRejected,
    };
    static const char* StateName(uint32_t state);

    // IRc (one count for the three bases)
    int32_t AddRef() override { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override;

    // IConnHandler
    void OnConnectFailed(ZvErrCode code, ICs* held) override;
    void OnClosed(ZvErrCode code, bool final, ICs* held) override;
    void OnData(const void* data, uint32_t length, ICs* held) override;
    virtual void ResetPeerData() = 0;
    virtual ZvErrCode CheckSessionKey() = 0;

    // IConnCrypto
    int64_t GetConnectionId() override;
    bool IsOutgoing() override;
    ZvErrCode Connect(ICs* held) override;
    void Disconnect(bool mark_dead, bool graceful, ICs* held) override;
    ZvErrCode SendCopy(const void* data, uint64_t length, uint8_t priority, ICs* held) override;
    ZvErrCode SendQueue(IBytesPriorProtPtrList* queue, ICs* held) override;
    ZvErrCode Send(IBytesWLen* buffer, ICs* held) override;
    bool IsDefaultUpLink() override { return m_default_up; }
    IConnectionHostsInfo* GetHostsInfo() override { return m_hosts; }
    bool IsPeerGone() override;

    ZvErrCode Reset();
    void ReleaseResources();
    void OnCompleteLogin(ICall* call);

    // Link protection.
    ZvErrCode ImportSessionKey(const void* blob, uint32_t length);
    ZvErrCode SetupFrameChecksums();
    // Object lock held (kept).
    ZvErrCode ProtectOutgoing(IBytesWLen* buffer);
    // Object lock held; released on return.
    void ProcessReadyData(const void* data, uint32_t length);

    // Arms the peer time-out of `ms` milliseconds (object lock held).
    ZvErrCode StartPeerTimeout(uint32_t ms);
    // Object lock held.
    void CancelPeerTimeout();
    // Runs the time-out of `task` (the dispatch lock handed over).
    void OnPeerTimeout(IIocpTask* task, ICs* dispatch);

    // Places a fresh object in stAuthenticated as the handshake would: the
    // session key blob imported, the two flags set, the frame digests set up,
    // receiving suspended and the login started. `peer` is the peer's name.
    ZvErrCode EnterAuthenticated(const void* blob, uint32_t length, bool crypting,
                                 bool protect, const char* peer);
    // Marks the peer a local application (no protection).
    void SetLocal(bool local);

    // The world's answers to the acceptor's requests (any thread).
    void OnServiceResolved(uint32_t generation, const std::string& address);
    void OnServiceResolveFailed(uint32_t generation, uint32_t captured_state,
                                uint32_t captured_changes, ZvErrCode code);
    void OnAuthServiceReply(uint64_t request_id, const std::string& category, uint32_t result,
                            const std::string& from, const handshake::Bytes& body);
    void OnAuthServiceReplyFailed(uint64_t request_id, ZvErrCode code);

    // A reference of the caller's own unless the object is already being
    // destroyed (false then).
    bool TryAddRef();
    // Lets the link go when it is still logging in: its address has too
    // many links doing so (`cap`).
    void LetGoOverCap(uint32_t cap);

    // The dispatcher with a new reference (null once the links are dropped).
    ICryptoConnHandler* GetDispatcher();
    // Drops the references to the connection and the dispatcher and the
    // log-in time-out (the connection's handler chain is being torn down).
    void ReleaseLinks();

    uint32_t GetState();
    int32_t GetChangeCount();
    ZvErrCode GetLastError();
    ICall* GetLoginCall();  // a new reference, or null

  protected:
    CConnCrypto(IConnection* connection, ICryptoConnHandler* handler, bool default_up,
                const LinkEnv& env);
    ~CConnCrypto() override;

    struct SendSide {
        CryptoProvContext* checksum = nullptr;
        uint32_t checksum_size = 0;
        CryptoProvContext* cipher = nullptr;
        uint64_t frame_pos = 0;
        bool encrypt = false;
        bool is_protected = false;
    };
    struct RecvSide {
        CryptoProvContext* cipher = nullptr;
        CryptoProvContext* checksum = nullptr;
        uint32_t checksum_size = 0;
        uint64_t frame_pos = 0;
        uint8_t received[32] = {};
        uint8_t computed[32] = {};
        uint32_t waiting = 0;
        bool decrypt = false;
        bool is_protected = false;
        CCSI lock;
        uint8_t work[kWorkBufferSize];
    };

    // Takes the object lock, handing over `held` through the guard lock.
    void HandOver(ICs* held);
    // The connection with a reference of the caller's own (object lock
    // held). A call that hands the object lock over to the connection keeps
    // it: the links may be dropped, and the connection freed, as soon as the
    // object lock is free.
    CZvRcPtr<IConnection> HeldConn() const { return CZvRcPtr<IConnection>::Share(m_conn); }
    // Sets the state, counts the change (object lock held).
    void SetState(uint32_t state);
    // Goes to stRejected and closes the connection (object lock held and
    // handed to the close).
    void Reject(bool mark_dead = false, bool graceful = true);
    // Creates the login call and tells the dispatcher (object lock held and
    // handed over).
    void StartLogin();
    int64_t Now() const;
    // The connection's host text ("_Undefined_" when it has none).
    const char* PeerHostText() const;
    void* Self() { return static_cast<IConnCrypto*>(this); }

    // The handshake steps of each state (object lock held, kept). Each
    // consumes what it used from `data`/`length` and answers a StepResult.
    int ReceiveStep(uint32_t state, const uint8_t*& data, uint32_t& length);
    // Runs after a step that succeeded (kStepDone) from `state`: true when
    // it finished OnData (the object lock is then released).
    bool AfterStep(uint32_t state, uint32_t length);
    // Takes the step object's state as the object's own.
    void SyncState();
    // The handshake reached stAuthenticated: the session contexts and the
    // peer taken over, receiving suspended and the login started (object
    // lock handed over).
    void EnterFromHandshake();
    // Ends a call into the step object from outside OnData: a close it
    // asked for, or the lock released.
    void FinishOutsideCall();
    template <class Answer>
    void AnswerAcceptor(uint32_t generation, Answer&& answer);
    // A new step object in its first state.
    virtual void NewStepObject() = 0;
    virtual bool PeerTrusted() { return true; }

    class Host;
    friend class Host;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<handshake::HandshakeEnd> m_end;
    uint32_t m_generation = 0;
    bool m_close_pending = false;
    bool m_close_mark_dead = false;
    bool m_close_graceful = false;
    std::mutex m_conn_lock;  // guards m_conn while the links are dropped

    std::atomic<int32_t> m_rc{1};
    ZvErrCode m_last_error = 0;
    IConnection* m_conn = nullptr;
    IConnectionHostsInfo* m_hosts = nullptr;
    ICryptoConnHandler* m_handler = nullptr;
    bool m_default_up;
    std::atomic<uint32_t> m_state{stDisconnected};
    std::atomic<int32_t> m_change{0};
    bool m_local = false;
    char m_peer_name[1025] = {};
    bool m_peer_default = false;
    CryptoProvContext* m_auth_ctx = nullptr;
    bool m_crypting = false;
    bool m_protected = false;
    ISchJob* m_peer_job = nullptr;
    bool m_trusted = true;
    RecvSide m_recv;
    bool m_recv_lock_enabled = true;
    SendSide m_send;
    std::vector<uint8_t> m_handshake;
    ICall* m_login_call = nullptr;
    CCSI m_guard;
    bool m_guard_enabled = true;
    LinkEnv m_env;

  private:
    ZvErrCode SendFailed(const char* line, ZvErrCode code);
    // Ready-state checks of the three sends; on failure the lock is
    // released and the code returned.
    ZvErrCode CheckReady(const char* line);
};

// The link object of a new connection: the initiator variant for an
// outgoing connection, the acceptor variant otherwise (one reference).
// COMMON:WRONG_ARGUMENTS without a connection, its host information or a
// dispatcher.
ZvErrCode CreateConnCrypto(IConnection* connection, ICryptoConnHandler* handler, bool default_up,
                           const LinkEnv& env, CConnCrypto** out);

// The link object's calls for the core (net/link_objects.h): a link object
// without a world, the dispatcher it holds and the release of its links.
const conn::LinkObjectCalls& BuiltinLinkObjectCalls();

class CAcceptorConnCrypto final : public CConnCrypto {
  public:
    CAcceptorConnCrypto(IConnection* connection, ICryptoConnHandler* handler, bool default_up,
                        const LinkEnv& env);
    ~CAcceptorConnCrypto() override;

    void OnConnected(ICs* held) override;
    void OnAccepted(ICs* held) override;
    void ResetPeerData() override;
    ZvErrCode CheckSessionKey() override;
    // The moment the request to the authentication service was built.
    void SetTimeMark(int64_t seconds);

  protected:
    void NewStepObject() override;
    bool PeerTrusted() override;

  private:
    friend class CConnCrypto;
    friend ZvErrCode CreateConnCrypto(IConnection*, ICryptoConnHandler*, bool, const LinkEnv&,
                                      CConnCrypto**);
    int64_t m_time_mark = 0;
    uint32_t m_pending_cap = kDefaultMaxPendingLoginsPerAddress;
};

class CInitiatorConnCrypto final : public CConnCrypto {
  public:
    CInitiatorConnCrypto(IConnection* connection, ICryptoConnHandler* handler, bool default_up,
                         const LinkEnv& env);
    ~CInitiatorConnCrypto() override;

    void OnConnected(ICs* held) override;
    void OnAccepted(ICs* held) override;
    void ResetPeerData() override;
    ZvErrCode CheckSessionKey() override { return 0; }

  protected:
    void NewStepObject() override;
};

// Finishes a link's login once the main thread has told the modules.
class CCallOnCompleteLogin final
    : public module::CCounted<ICall, module::Counted::NS_RouterAsNs_CCallOnCompleteLogin> {
  public:
    explicit CCallOnCompleteLogin(CConnCrypto* link) : m_link(link) { link->AddRef(); }
    ~CCallOnCompleteLogin() override { m_link->Release(); }
    void Call() override { m_link->OnCompleteLogin(this); }

  private:
    CConnCrypto* m_link;
};

// The peer's answer did not come in time.
class CPeerTimeoutTask final
    : public module::CCounted<IIocpTask, module::Counted::NS_RouterAsNs_CPeerTimeoutTask> {
  public:
    explicit CPeerTimeoutTask(CConnCrypto* link) : m_link(link) { link->AddRef(); }
    ~CPeerTimeoutTask() override { m_link->Release(); }
    void Execute(ICs* dispatch) override { m_link->OnPeerTimeout(this, dispatch); }
    const char* GetName() override { return "CPeerTimeoutTask "; }

  private:
    CConnCrypto* m_link;
};

// A lock-protected list of send buffers, handed to the connection in one call.
class CBytesQueue final
    : public COutSendQueue,
      private module::CInstanceCounted<module::Counted::NS_RouterAsNs_CBytesQueue> {};

}  // namespace NS_RouterAsNs
