/*
 * Runs the link object that sits between one connection and its dispatcher, from accept or connect
 * through log-in to ready traffic. Connection events come in with a lock of the caller's, which
 * HandOver exchanges for the object lock; bytes received during log-in go to the step object
 * m_end, whose state SyncState copies into m_state. At stAuthenticated receiving is suspended and
 * the dispatcher gets a login call; OnCompleteLogin with that same call makes the link stReady,
 * and the send methods refuse data before that. Where both are needed, m_recv.lock is taken before
 * the object lock. Reject, StartLogin and FinishOutsideCall are entered with the object lock held
 * and end with it given up.
 */
#include "asns/conn_crypto.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <new>
#include <unordered_map>

#include "frame/bytes_wlen.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_RouterAsNs {

namespace {

constexpr const char* kCat = "conn_crypt";

// Wall-clock seconds, used by Now() when the environment brings no clock of its own.
int64_t SystemNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

// The incoming TCP links that are still logging in, by peer address, in the
// order of their accept: the cap on each address, and one log line per
// address and minute for the links let go. The lock is a leaf: nothing in
// here takes a link's lock.
class PendingLogins {
  public:
    // One list serves the whole process, so the cap counts the links of an address whichever
    // driver or caller made them.
    static PendingLogins& Instance() {
        static PendingLogins list;
        return list;
    }

    // Lists `link` under `host`; when the host then has more than `cap`
    // links, answers the oldest other one (taken off the list) with a
    // reference of the caller's own.
    CConnCrypto* Add(CConnCrypto* link, const std::string& host, uint32_t cap) {
        std::lock_guard guard(m_lock);
        // Pruning comes before the look-up below: it erases map entries, and the reference `entry`
        // must stay good until the end of the method.
        if (m_by_host.size() >= kMaxHosts) Prune();
        Host& entry = m_by_host[host];
        entry.links.push_back(link);
        m_host_of[link] = host;
        // With a cap of 2, the third link of a host makes the size 3 and the first one is let go;
        // a call lets go at most one.
        if (entry.links.size() <= cap) return nullptr;
        // The walk goes from the oldest link and stops at the new one, so a link is never told to
        // let itself go.
        for (auto it = entry.links.begin(); it != entry.links.end() && *it != link; ++it) {
            // The plain pointer is still good here: the destructor takes the link off this list,
            // and needs m_lock for that, before the object's memory goes.
            CConnCrypto* oldest = *it;
            // One that is being destroyed leaves by itself.
            if (!oldest->TryAddRef()) continue;
            entry.links.erase(it);
            m_host_of.erase(oldest);
            return oldest;
        }
        // All the older links are being destroyed, so the host stays over its cap until they have
        // left.
        return nullptr;
    }

    // A link that is not listed is ignored, so the several ways out of a log-in (success,
    // rejection, release, destruction) may each call this without checking first.
    void Remove(CConnCrypto* link) {
        std::lock_guard guard(m_lock);
        const auto of = m_host_of.find(link);
        if (of == m_host_of.end()) return;
        // The host's entry is looked up before `of` is erased, because the key of.second lives in
        // that node.
        const auto entry = m_by_host.find(of->second);
        m_host_of.erase(of);
        if (entry == m_by_host.end()) return;
        std::erase(entry->second.links, link);
        // A host whose last line is less than a minute old is kept without links; dropping it
        // would forget the minute and let the next link let go write a line at once.
        if (Idle(entry->second, NowMs())) m_by_host.erase(entry);
    }

    // The host `link` is listed under (empty when it is not listed).
    std::string HostOf(CConnCrypto* link) {
        // The name is copied out under the lock, since the entry may be erased as soon as the lock
        // is released.
        std::lock_guard guard(m_lock);
        const auto of = m_host_of.find(link);
        return of == m_host_of.end() ? std::string() : of->second;
    }

    // Whether a link of `host` let go is to be logged now: the first of
    // each minute is; `quiet` answers how many went without a line since.
    bool TakeLogTurn(const std::string& host, uint32_t& quiet) {
        std::lock_guard guard(m_lock);
        quiet = 0;
        if (m_by_host.size() >= kMaxHosts) Prune();
        Host& entry = m_by_host[host];
        const int64_t now = NowMs();
        // Example: a line is written at 0 s, links let go at 10 s and 20 s only raise `quiet` to
        // 2, and one at 61 s writes a line that reports 2 and starts the count again.
        if (now - entry.last_line_ms < kLinePeriodMs) {
            ++entry.quiet;
            return false;
        }
        entry.last_line_ms = now;
        quiet = std::exchange(entry.quiet, 0);
        return true;
    }

  private:
    static constexpr int64_t kLinePeriodMs = 60000;
    // Hosts kept only for their last line are dropped beyond this many.
    static constexpr size_t kMaxHosts = 4096;

    // What is kept for one peer address: its links in the order of accept, and the state of the
    // one-line-a-minute rule, which outlives the links for a while.
    struct Host {
        std::deque<CConnCrypto*> links;
        // Far enough back that the first link let go is logged at once, yet only half the minimum,
        // because `now` minus the full minimum would overflow int64_t.
        int64_t last_line_ms = std::numeric_limits<int64_t>::min() / 2;
        uint32_t quiet = 0;
    };

    // The steady clock is used so that setting the system time neither silences the log lines nor
    // lets them through early.
    static int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static bool Idle(const Host& entry, int64_t now) {
        return entry.links.empty() && now - entry.last_line_ms >= kLinePeriodMs;
    }
    // Drops the hosts without links whose minute has passed, or, when none
    // has, every host without links.
    void Prune() {
        // Both passes spare hosts that still have links, so the map can grow past kMaxHosts while
        // that many addresses are logging in. The second pass also loses the `quiet` counts of the
        // hosts it drops.
        const int64_t now = NowMs();
        std::erase_if(m_by_host, [now](const auto& e) { return Idle(e.second, now); });
        if (m_by_host.size() >= kMaxHosts)
            std::erase_if(m_by_host, [](const auto& e) { return e.second.links.empty(); });
    }

    std::mutex m_lock;
    // The two maps mirror each other: a link stands in the deque of a host exactly when m_host_of
    // names that host for it. Change both under one hold of m_lock.
    std::unordered_map<std::string, Host> m_by_host;
    std::unordered_map<CConnCrypto*, std::string> m_host_of;
};

}  // namespace

// The step object's view of its link: the connection, the peer time-out and
// the log here, the rest through the world. Runs with the object lock held.
class CConnCrypto::Host final : public handshake::IHandshakeHost {
  public:
    // Only the reference is stored here, as the link is still under construction when its
    // constructor makes this object.
    explicit Host(CConnCrypto& link) : m_link(link) {}

    ZvErrCode SendToPeer(const void* data, size_t size) override {
        // m_conn is null once ReleaseLinks has run; the step object then gets an error instead of
        // a send.
        if (m_link.m_conn == nullptr) return zverr::MQCRYPT_CONN_NOT_READY;
        return m_link.m_conn->SendData(data, size, 0, nullptr);
    }
    void ArmPeerTimeout(int timeout_ms) override {
        m_link.StartPeerTimeout(static_cast<uint32_t>(timeout_ms));
    }
    void CancelPeerTimeout() override { m_link.CancelPeerTimeout(); }
    // With no world set, the answers are fixed: local programs are permitted, remote ones are not,
    // the name and address are empty and the node is not the root.
    bool IncomingLocalPermitted() override {
        return World() ? World()->IncomingLocalPermitted() : true;
    }
    bool IncomingRemotePermitted() override {
        return World() ? World()->IncomingRemotePermitted() : false;
    }
    std::string NodeName() override { return World() ? World()->NodeName() : std::string(); }
    std::string OwnAddress() override { return World() ? World()->OwnAddress() : std::string(); }
    bool IsRootNode() override { return World() ? World()->IsRootNode() : false; }
    void SetOperList(const std::string& node_list) override {
        if (World()) World()->SetOperList(node_list);
    }
    void ClearNodeNameOnMainThread() override {
        if (World()) World()->ClearNodeNameOnMainThread();
    }
    // A program that says it is local is checked as what its connection is.
    ZvErrCode CheckLocalPassword(const std::string& app_name, const std::string& password,
                                 bool is_local) override {
        // Example: a peer that claims to be local over a connection that is not gets local =
        // false, and with no world it is then refused even with an empty password.
        const bool local = is_local && m_link.m_conn != nullptr && m_link.m_conn->IsLocal();
        if (World() == nullptr)
            return password.empty() && local ? 0 : zverr::MQCRYPT_BAD_AUTH_INFO;
        return World()->CheckLocalPassword(app_name, password, local);
    }
    std::string PeerHost() override { return m_link.PeerHostText(); }
    ZvErrCode ResolveService(const std::string& name, int timeout_ms, uint32_t captured_state,
                             uint32_t captured_changes) override {
        if (World() == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
        // The current generation goes along with the request, so that AnswerAcceptor can drop an
        // answer that arrives after Reset has put another step object in place.
        return World()->ResolveService(&m_link, m_link.m_generation, name, timeout_ms,
                                       captured_state, captured_changes);
    }
    ZvErrCode SendToAuthService(const std::string& to, const std::string& from,
                                const handshake::Bytes& body, int timeout_ms,
                                uint64_t& request_id) override {
        if (World() == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
        // The session key's lifetime counts from the request.
        if (auto* acceptor = dynamic_cast<CAcceptorConnCrypto*>(&m_link))
            acceptor->m_time_mark = m_link.Now();
        return World()->SendToAuthService(&m_link, to, from, body, timeout_ms, request_id);
    }
    // Only notes the request; FinishOutsideCall carries it out once the step object's method has
    // returned, because Reject calls into the step object again and gives up the object lock.
    void Close(bool mark_dead, bool graceful) override {
        m_link.m_close_pending = true;
        m_link.m_close_mark_dead = mark_dead;
        m_link.m_close_graceful = graceful;
    }
    // The text is passed as an argument of "%s" and never as the format, since it may hold percent
    // signs that came from a peer.
    void Log(handshake::LogLevel level, const std::string& text) override {
        switch (level) {
            case handshake::LogLevel::kInfo:
                ZV_TRACE(ZvLogInfoEx, kCat, "%s", text.c_str());
                break;
            case handshake::LogLevel::kWarning:
                ZV_TRACE(ZvLogWarningEx, kCat, "%s", text.c_str());
                break;
            case handshake::LogLevel::kError:
                ZV_TRACE(ZvLogErrorEx, kCat, "%s", text.c_str());
                break;
        }
    }

  private:
    // May be null, so each use above checks it and has an answer of its own for that case.
    ILinkWorld* World() const { return m_link.m_env.world; }
    CConnCrypto& m_link;
};

// The table is indexed by the state number, so a new state needs its name at the matching place.
// With nine names, 0 to 8 are found and 9 or more gives "UnknownState".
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
    : m_host(std::make_unique<Host>(*this)), m_handler(handler), m_default_up(default_up),
      m_env(env) {
    // The link holds a reference of its own to the connection, the hosts info and the dispatcher;
    // ReleaseLinks or else the destructor gives them back.
    if (connection) {
        connection->AddRef();
        m_conn = connection;
        m_hosts = connection->GetHostsInfo();
        if (m_hosts) m_hosts->AddRef();
    }
    if (m_handler) m_handler->AddRef();
    m_recv.lock.Cs().SetEnabled(m_recv_lock_enabled);
    m_guard.Cs().SetEnabled(m_guard_enabled);
    // Only a starting capacity, to spare reallocations; the buffer may grow beyond it.
    m_handshake.reserve(kHandshakeReserve);
    ZV_TRACE(ZvLogInfoEx, kCat, "ConnCrypto object created; conn_crypt 0x%p;   %sdefault up link",
             Self(), default_up ? "" : "not ");
}

CConnCrypto::~CConnCrypto() {
    // This comes first because it takes the link off the pending list and cancels the time-out
    // while the object is still whole.
    ReleaseResources();
    // The step object was built on *m_host and m_env.handshake, so it goes before either of them
    // is touched.
    m_end.reset();
    std::string& password = m_env.handshake.password;
    std::fill(password.begin(), password.end(), '\0');
    // These three are already null when ReleaseLinks has run, hence the checks.
    if (m_handler) m_handler->Release();
    if (m_hosts) m_hosts->Release();
    if (m_conn) m_conn->Release();
    ZV_TRACE(ZvLogInfoEx, kCat, "ConnCrypto object destroyed; conn_crypt 0x%p", Self());
}

// Takes a reference only while the count is above zero. Zero means that Release is already
// deleting the object, and raising the count then would not stop it. A failed exchange reloads
// `count`, so the loop tests the fresh value.
bool CConnCrypto::TryAddRef() {
    int32_t count = m_rc.load(std::memory_order_relaxed);
    while (count > 0)
        if (m_rc.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
    return false;
}

int32_t CConnCrypto::Release() {
    // The result is computed from `before`, as the object must not be read after the subtraction:
    // another thread may drop the last reference at once. Acquire-release order lets the deleting
    // thread see what the others wrote.
    const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) delete this;
    return before - 1;
}

// Makes an initiator link for an outgoing connection and an acceptor link for any other. On
// success the caller owns one reference through `out`; on failure `out` is null.
ZvErrCode CreateConnCrypto(IConnection* connection, ICryptoConnHandler* handler,
                           bool default_up, const LinkEnv& env, CConnCrypto** out) {
    *out = nullptr;
    if (connection == nullptr || connection->GetHostsInfo() == nullptr || handler == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    CConnCrypto* link = nullptr;
    if (connection->IsOutgoing()) {
        link = new (std::nothrow) CInitiatorConnCrypto(connection, handler, default_up, env);
    } else {
        // A peer that has not logged in within the router's log-in time is
        // let go: silent connections must not hold the slots.
        LinkEnv accepting = env;
        const int32_t ms =
            ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "login_timeout",
                            handshake::kDefaultLoginTimeoutMs);
        // Zero and negative values fall back to the default, so the ini can change the log-in time
        // but cannot switch it off.
        accepting.handshake.login_timeout_ms = ms > 0 ? ms : handshake::kDefaultLoginTimeoutMs;
        auto* acceptor =
            new (std::nothrow) CAcceptorConnCrypto(connection, handler, default_up, accepting);
        if (acceptor) {
            // The cap follows the same rule: with a value of 0 the default applies, not "no limit"
            // and not "no links".
            const int32_t cap = ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER",
                                                "max_pending_logins_per_address",
                                                kDefaultMaxPendingLoginsPerAddress);
            acceptor->m_pending_cap =
                static_cast<uint32_t>(cap > 0 ? cap : kDefaultMaxPendingLoginsPerAddress);
        }
        link = acceptor;
        std::string& copy = accepting.handshake.password;
        std::fill(copy.begin(), copy.end(), '\0');
    }
    if (link == nullptr) return zverr::COMMON_NO_MEMORY;
    // Reset makes the step object here and not in the constructor, because NewStepObject belongs
    // to the derived classes and a virtual call from the base constructor would not reach them.
    const ZvErrCode rc = link->Reset();
    if (rc != 0) {
        link->Release();
        return rc;
    }
    *out = link;
    return 0;
}

namespace {

// Makes a link whose environment is given nothing but the scheduler. On failure the two outputs
// are left as they were.
ZvErrCode CreateLocalLink(IConnection* connection, ICryptoConnHandler* dispatcher, bool is_default,
                          IScheduler* scheduler, IConnHandler** handler, IConnCrypto** crypto) {
    LinkEnv env;
    env.scheduler = scheduler;
    CConnCrypto* local = nullptr;
    if (const ZvErrCode rc = CreateConnCrypto(connection, dispatcher, is_default, env, &local))
        return rc;
    *handler = local;
    *crypto = local;
    // One object is handed out through two interfaces, and each output carries its own reference;
    // creation gave only one.
    local->AddRef();
    return 0;
}

// The cast is unchecked, so `handler` must be a link object of this module. The caller gets a
// reference from GetDispatcher and has to release it.
ICryptoConnHandler* LinkDispatcher(IConnHandler* handler) {
    return static_cast<CConnCrypto*>(handler)->GetDispatcher();
}

void ReleaseLinkLinks(IConnHandler* handler) {
    static_cast<CConnCrypto*>(handler)->ReleaseLinks();
}

constexpr conn::LinkObjectCalls kLinkObjectCalls{&CreateLocalLink, &LinkDispatcher,
                                                 &ReleaseLinkLinks};

}  // namespace

const conn::LinkObjectCalls& BuiltinLinkObjectCalls() {
    return kLinkObjectCalls;
}

// Puts the link back to stDisconnected with a new step object, keeping the connection and the
// dispatcher. It neither cancels the time-out nor frees the cryptographic objects, so OnClosed
// calls ReleaseResources before it. OnClosed also calls it with the object lock already held, so
// that lock has to be recursive.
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
    // Resolver answers still on their way carry the old number and are dropped by AnswerAcceptor.
    ++m_generation;
    m_close_pending = false;
    NewStepObject();
    return m_end ? 0 : zverr::COMMON_NO_MEMORY;
}

// May run more than once, as OnClosed and the destructor both call it: each pointer is set to null
// as it is given up, and a second run finds nothing to do.
void CConnCrypto::ReleaseResources() {
    std::lock_guard guard(*this);
    PendingLogins::Instance().Remove(this);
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
    // The guard is taken before `held` is released and kept until the object lock is owned. With
    // the guard enabled, a second event that gets `held` next waits behind the first, so events
    // reach the link in the order in which the caller had them.
    if (held) {
        m_guard.Lock();
        held->Unlock();
        Lock();
        m_guard.Unlock();
    } else {
        Lock();
    }
}

// Counting the changes lets an observer notice a state that was left and entered again: the number
// differs although the state is the same. Call it with the object lock held.
void CConnCrypto::SetState(uint32_t state) {
    ++m_change;
    m_state = state;
}

// Ends the link's current use. The object lock must be held on entry and is given up on both
// paths, either here or through Close, which receives it; callers must not unlock again or rely on
// the fields afterwards.
void CConnCrypto::Reject(bool mark_dead, bool graceful) {
    PendingLogins::Instance().Remove(this);
    CancelPeerTimeout();
    // The state is set before the connection is closed, so bytes that still arrive are dropped by
    // OnData.
    SetState(stRejected);
    if (m_end) m_end->Reject();
    if (CZvRcPtr<IConnection> conn = HeldConn())
        conn->Close(mark_dead, graceful, this);
    else
        Unlock();
}

// The result is null after ReleaseLinks; otherwise the caller owns a reference and has to release
// it.
ICryptoConnHandler* CConnCrypto::GetDispatcher() {
    std::lock_guard guard(*this);
    if (m_handler) m_handler->AddRef();
    return m_handler;
}

void CConnCrypto::ReleaseLinks() {
    Lock();
    // A link torn down while it logs in (the router stopping) still has its
    // log-in time-out scheduled; the job holds the link, so it goes first.
    PendingLogins::Instance().Remove(this);
    CancelPeerTimeout();
    IConnection* conn = nullptr;
    IConnectionHostsInfo* hosts = nullptr;
    {
        // m_conn is changed under both locks, because GetConnectionId, IsOutgoing and IsPeerGone
        // read it with only m_conn_lock held.
        std::lock_guard guard(m_conn_lock);
        conn = std::exchange(m_conn, nullptr);
        hosts = std::exchange(m_hosts, nullptr);
    }
    ICryptoConnHandler* handler = std::exchange(m_handler, nullptr);
    Unlock();
    // The references are dropped after both locks are free, since a last release may run a
    // destructor that calls into other code.
    if (hosts) hosts->Release();
    if (conn) conn->Release();
    if (handler) handler->Release();
}

// A null and an empty host give the same text, so TCP peers without a known host share one entry,
// and one cap, in the pending list.
const char* CConnCrypto::PeerHostText() const {
    const char* host = m_hosts ? m_hosts->GetHost() : nullptr;
    return host && *host ? host : "_Undefined_";
}

int64_t CConnCrypto::Now() const {
    return m_env.now ? m_env.now() : SystemNow();
}

uint32_t CConnCrypto::GetState() {
    // Read without the lock, so the state may already have changed when the caller looks at it.
    return m_state.load();
}

int32_t CConnCrypto::GetChangeCount() {
    return m_change.load();
}

ZvErrCode CConnCrypto::GetLastError() {
    std::lock_guard guard(*this);
    return m_last_error;
}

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
    // A failed connect changes nothing in the link; the caller's lock still has to be released
    // here.
    if (held) held->Unlock();
}

// Frees the old session first and then resets, so the dispatcher is told about the close when the
// link is already in stDisconnected. It is called with no lock held and through a reference taken
// under the lock, since ReleaseLinks may drop m_handler meanwhile.
void CConnCrypto::OnClosed(ZvErrCode code, bool final, ICs* held) {
    HandOver(held);
    ReleaseResources();
    Reset();
    ICryptoConnHandler* handler = m_handler;
    if (handler) handler->AddRef();
    Unlock();
    if (handler == nullptr) return;
    handler->OnClose(code, final, nullptr);
    handler->Release();
}

void CConnCrypto::OnData(const void* data, uint32_t length, ICs* held) {
    // Held until the whole block is dealt with, so that blocks are processed one at a time and in
    // order even though the object lock is given up on the way.
    m_recv.lock.Lock();
    HandOver(held);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (;;) {
        // Read again in each round, because a step can change the state in the middle of a block.
        // Example: of 100 bytes a step uses 40, AfterStep answers false, and the next round
        // handles the other 60 in the new state.
        const uint32_t state = m_state.load();
        if (state == stAuthenticated) {
            // Receiving is suspended until the login completes; these bytes
            // go first once it has.
            m_handshake.insert(m_handshake.end(), bytes, bytes + length);
            Unlock();
            break;
        }
        if (state == stReady) {
            // No Unlock follows, as ProcessReadyData gives up the object lock itself.
            ProcessReadyData(bytes, length);
            break;
        }
        if (state == stRejected || length == 0) {
            Unlock();
            break;
        }
        // Bytes that arrive before the link was accepted or connected are a protocol error and
        // close it.
        const int result = state == stDisconnected ? kStepProtocol
                                                   : ReceiveStep(state, bytes, length);
        if (result == kStepDone) {
            if (AfterStep(state, length)) break;
            continue;
        }
        if (result == kStepMore) {
            Unlock();
        } else if (result == kStepRefused) {
            // The dispatcher is called with the object lock released (see
            // ProcessReadyData).
            ICryptoConnHandler* handler = m_handler;
            // Copied while the lock is held, since another event may change m_last_error once it
            // is released.
            const ZvErrCode code = m_last_error;
            if (handler) handler->AddRef();
            Unlock();
            if (handler) {
                handler->OnLoginFailed(code, nullptr);
                handler->Release();
            }
        } else {
            // Only an intrusion marks the peer as dead; other failures just close the connection
            // gracefully.
            Reject(result == kStepIntrusion, true);
        }
        break;
    }
    m_recv.lock.Unlock();
}

// ------------------------------------------------------------------- login

void CConnCrypto::StartLogin() {
    auto* call = new (std::nothrow) CCallOnCompleteLogin(this);
    if (call == nullptr) {
        m_last_error = zverr::COMMON_NO_MEMORY;
        Reject(false, true);
        return;
    }
    // From here on a completion through the older call is ignored, as OnCompleteLogin compares the
    // pointers.
    if (m_login_call) m_login_call->Release();
    m_login_call = call;
    // Without a dispatcher the link waits in stAuthenticated; the call can still be fetched with
    // GetLoginCall.
    if (m_handler == nullptr) {
        Unlock();
        return;
    }
    // The dispatcher is called with the object lock released (see
    // ProcessReadyData); it may complete the login at once.
    call->AddRef();
    // All that the callback needs is copied or referenced before the unlock. If it completes the
    // login at once while OnData is on the stack, OnCompleteLogin takes m_recv.lock a second time
    // on the same thread, so that lock has to be recursive too.
    ICryptoConnHandler* handler = m_handler;
    handler->AddRef();
    const std::string peer = m_peer_name;
    const bool local = m_local, peer_default = m_peer_default, trusted = m_trusted;
    Unlock();
    handler->OnLoginSucceeded(local, peer_default, trusted, peer.c_str(), nullptr, call);
    handler->Release();
    call->Release();
}

void CConnCrypto::OnCompleteLogin(ICall* call) {
    m_recv.lock.Lock();
    Lock();
    // A call left over from an earlier login, or used twice, no longer equals m_login_call and
    // changes nothing.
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
    // The state becomes stReady before receiving resumes, so new bytes go straight to
    // ProcessReadyData. They cannot overtake the stored remainder, because OnData waits for
    // m_recv.lock, which is held until the end of this method.
    SetState(stReady);
    if (m_end) m_end->SetReady();
    if (m_conn) m_conn->ResumeReceive();
    if (m_handshake.empty()) {
        Unlock();
    } else {
        ZV_TRACE(ZvLogInfoEx, kCat, "Process data remainder...;conn_crypt 0x%p", Self());
        // The remainder is moved to a local buffer, as ProcessReadyData gives up the object lock
        // and m_handshake may be used again from then on.
        std::vector<uint8_t> rest;
        rest.swap(m_handshake);
        m_handshake.reserve(kHandshakeReserve);
        ProcessReadyData(rest.data(), static_cast<uint32_t>(rest.size()));
    }
    m_recv.lock.Unlock();
}

// Enters stAuthenticated from given values instead of a handshake. A null blob means that no
// session key is imported. On an error the state stays as it was and the code is returned; the
// object lock is free again on every path.
ZvErrCode CConnCrypto::EnterAuthenticated(const void* blob, uint32_t length, bool crypting,
                                          bool protect, const char* peer) {
    Lock();
    m_crypting = crypting;
    m_protected = protect;
    m_send.encrypt = m_recv.decrypt = crypting;
    m_send.is_protected = m_recv.is_protected = protect;
    ZvErrCode rc = 0;
    if (blob != nullptr) rc = ImportSessionKey(blob, length);
    if (rc == 0 && protect) rc = SetupFrameChecksums();
    if (rc != 0) {
        m_last_error = rc;
        Unlock();
        return rc;
    }
    // A longer name is cut to the size of the buffer and still ends in a null character.
    std::snprintf(m_peer_name, sizeof m_peer_name, "%s", peer ? peer : "");
    SetState(stAuthenticated);
    if (m_conn) m_conn->SuspendReceiveAsync();
    StartLogin();
    return 0;
}

// --------------------------------------------------------------- time-out

ZvErrCode CConnCrypto::StartPeerTimeout(uint32_t ms) {
    // A link has at most one peer time-out; arming again replaces the earlier one.
    CancelPeerTimeout();
    ZvErrCode rc = zverr::COMMON_NO_MEMORY;
    if (auto* task = new (std::nothrow) CPeerTimeoutTask(this)) {
        // The due time is negative with 10000 units to the millisecond, so 15000 ms gives
        // -150000000. The value is widened before the multiplication, because 32 bits would
        // overflow above 429496 ms.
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
    // The member is cleared before the job is cancelled, so a task that is already running finds
    // no job in OnPeerTimeout and gives up.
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
    // GetTask gave a reference of our own, dropped at once because only the address is compared.
    if (current) current->Release();
    if (current != task) {
        Unlock();
        return;
    }
    std::exchange(m_peer_job, nullptr)->Release();
    const uint32_t state = m_state.load();
    // A crowd of silent peers from one address makes one line a minute.
    const std::string host = PendingLogins::Instance().HostOf(this);
    uint32_t quiet = 0;
    if (host.empty())
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Peer disconnected due login timeout; conn_crypt 0x%p; state %s(%d); peerName %s",
                 Self(), StateName(state), static_cast<int>(state), m_peer_name);
    else if (PendingLogins::Instance().TakeLogTurn(host, quiet))
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Peer disconnected due login timeout; conn_crypt 0x%p; state %s(%d); "
                 "peerName %s; host '%s'; not logged since the last line %u",
                 Self(), StateName(state), static_cast<int>(state), m_peer_name,
                 host.c_str(), quiet);
    // The link is closed whether or not a line was written for it.
    Reject(false, true);
}

// Called by the accept of a newer link from the same host, through the reference that
// PendingLogins::Add took.
void CConnCrypto::LetGoOverCap(uint32_t cap) {
    std::lock_guard receive(m_recv.lock);
    Lock();
    const uint32_t state = m_state.load();
    // The link may have logged in or closed between leaving the list and getting its lock here; it
    // is then left alone. The comparison relies on stReady and stRejected being numbered after
    // stAuthenticated.
    if (state == stDisconnected || state >= stAuthenticated) {
        Unlock();
        return;
    }
    const std::string host = PeerHostText();
    uint32_t quiet = 0;
    if (PendingLogins::Instance().TakeLogTurn(host, quiet))
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Peer disconnected: too many connections logging in from its host; conn_crypt "
                 "0x%p; state %s(%d); host '%s'; max %u; not logged since the last line %u",
                 Self(), StateName(state), static_cast<int>(state), host.c_str(), cap, quiet);
    Reject(false, true);
}

// ------------------------------------------------------------ IConnCrypto

int64_t CConnCrypto::GetConnectionId() {
    // Uses m_conn_lock and not the object lock, so it does not wait for an event in progress. The
    // answer is 0 once the links are released.
    std::lock_guard guard(m_conn_lock);
    return m_conn ? m_conn->GetLUID() : 0;
}

bool CConnCrypto::IsOutgoing() {
    std::lock_guard guard(m_conn_lock);
    return m_conn && m_conn->IsOutgoing();
}

bool CConnCrypto::IsPeerGone() {
    IConnection* conn = nullptr;
    {
        std::lock_guard guard(m_conn_lock);
        if (m_conn == nullptr) return true;  // the links are released: closed
        conn = m_conn;
        // The reference keeps the connection alive while it is asked outside the lock, even if
        // ReleaseLinks runs at the same time.
        conn->AddRef();
    }
    const bool gone = conn->IsPeerGone();
    conn->Release();
    return gone;
}

ZvErrCode CConnCrypto::Connect(ICs* held) {
    HandOver(held);
    const uint32_t state = m_state.load();
    // Only a disconnected or rejected link may connect. A link whose connection was released gets
    // the same error as one that is connected already.
    if (CZvRcPtr<IConnection> conn = HeldConn();
        conn && (state == stDisconnected || state == stRejected))
        return conn->Connect(this);
    ZV_TRACE(ZvLogWarningEx, kCat, "Already connected; conn_crypt 0x%p", Self());
    Unlock();
    return zverr::MQCRYPT_ALREADY_CONNECTED;
}

void CConnCrypto::Disconnect(bool mark_dead, bool graceful, ICs* held) {
    HandOver(held);
    Reject(mark_dead, graceful);
}

namespace {

// Both texts take the same three values in the same order: pointer, state name, state number.
// SendFailed passes them, so a new text must keep to that.
constexpr const char* kSendCopyLine =
    "Error occured during sending copy of data; conn_crypt 0x%p; state %s(%d)";
constexpr const char* kSendLine =
    "Error occured during sending data; conn_crypt 0x%p; state %s(%d)";

}  // namespace

// Logs, gives up the object lock and hands the code back, so a caller can return its result
// directly and must not unlock.
ZvErrCode CConnCrypto::SendFailed(const char* line, ZvErrCode code) {
    const uint32_t state = m_state.load();
    ZV_TRACE(ZvLogErrorWithCodeEx, code, kCat, line, Self(), StateName(state),
             static_cast<int>(state));
    Unlock();
    return code;
}

// The result also tells who owns the lock: with 0 the object lock is still held, with an error it
// has been given up by SendFailed or Reject.
ZvErrCode CConnCrypto::CheckReady(const char* line) {
    if (m_state.load() != stReady) return SendFailed(line, zverr::MQCRYPT_CONN_NOT_READY);
    // Local links carry no session key, so no lifetime is checked for them.
    if (m_local) return 0;
    const ZvErrCode rc = CheckSessionKey();
    if (rc != 0) Reject(false, true);
    return rc;
}

ZvErrCode CConnCrypto::SendCopy(const void* data, uint64_t length, uint8_t priority,
                                ICs* held) {
    HandOver(held);
    if (ZvErrCode rc = CheckReady(kSendCopyLine)) return rc;
    CZvRcPtr<IConnection> conn = HeldConn();
    if (!conn) return SendFailed(kSendCopyLine, zverr::MQCRYPT_CONN_NOT_READY);
    if (m_local) return conn->SendData(data, length, 0, this);
    if (data == nullptr && length != 0) return SendFailed(kSendCopyLine, zverr::COMMON_WRONG_ARGUMENTS);
    // ProtectOutgoing changes the buffer in place, so the caller's constant data is copied first.
    auto* copy = new (std::nothrow) CBytesWLenI();
    if (copy == nullptr) return SendFailed(kSendCopyLine, zverr::COMMON_NO_MEMORY);
    ZvErrCode rc = copy->Assign(data, length);
    if (rc == 0) rc = ProtectOutgoing(copy);
    if (rc != 0) {
        copy->Release();
        return SendFailed(kSendCopyLine, rc);
    }
    // The object lock is kept from ProtectOutgoing until the connection receives it, so data goes
    // out in the order in which it was protected; a gap between the two would let another send
    // slip in.
    rc = conn->SendData(copy->GetData(), copy->GetLength(), priority, this);
    copy->Release();
    return rc;
}

// Unlike SendCopy this protects the caller's own buffer, so after a failed send the same buffer
// must not be sent again: it would be protected twice.
ZvErrCode CConnCrypto::Send(IBytesWLen* buffer, ICs* held) {
    HandOver(held);
    if (ZvErrCode rc = CheckReady(kSendLine)) return rc;
    if (!m_local) {
        if (ZvErrCode rc = ProtectOutgoing(buffer)) return SendFailed(kSendLine, rc);
    }
    CZvRcPtr<IConnection> conn = HeldConn();
    if (!conn) return SendFailed(kSendLine, zverr::MQCRYPT_CONN_NOT_READY);
    return conn->Send(buffer, this);
}

ZvErrCode CConnCrypto::SendQueue(IBytesPriorProtPtrList* queue, ICs* held) {
    HandOver(held);
    if (ZvErrCode rc = CheckReady(kSendLine)) return rc;
    CZvRcPtr<IConnection> conn = HeldConn();
    if (!conn) return SendFailed(kSendLine, zverr::MQCRYPT_CONN_NOT_READY);
    // A local link needs no protection and passes the whole queue on as it is.
    if (m_local) return conn->SendQueue(queue, this);
    CBytesQueue batch;
    // Moves at most kMaxQueueBatch buffers per call, which limits how long the lock is held; the
    // rest stays in `queue` for a later call.
    for (uint32_t i = 0; i < kMaxQueueBatch; ++i) {
        IBytesWLen* buffer = queue->Pop(true);
        if (buffer == nullptr) break;
        const ZvErrCode rc = ProtectOutgoing(buffer);
        if (rc == 0) batch.Push(buffer, true);
        buffer->Release();
        if (rc != 0) return SendFailed(kSendLine, rc);
    }
    return conn->SendQueue(&batch, this);
}

// --------------------------------------------------------------- handshake

int CConnCrypto::ReceiveStep(uint32_t, const uint8_t*& data, uint32_t& length) {
    // The step moves `data` forward and lowers `size` by what it used, which is how OnData knows
    // what is left of the block.
    size_t size = length;
    const int result = m_end->Step(data, size);
    length = static_cast<uint32_t>(size);
    // A step without an error leaves the earlier code in place.
    if (m_end->LastError() != 0) m_last_error = m_end->LastError();
    SyncState();
    return result;
}

void CConnCrypto::SyncState() {
    const uint32_t state = m_end->State();
    // Set only on a real difference, as SetState would otherwise count a change that did not
    // happen.
    if (state != m_state.load()) SetState(state);
    // The log-in is over in either state, so the link stops counting against its address and its
    // time-out goes.
    if (state == stRejected || state == stAuthenticated) {
        PendingLogins::Instance().Remove(this);
        CancelPeerTimeout();
    }
}

// Decides what follows a finished step, from the state before it and the bytes left. True means
// that the object lock has been given up and OnData is done with the block; false means that the
// lock is still held and the next round may run.
bool CConnCrypto::AfterStep(uint32_t state, uint32_t length) {
    const uint32_t now = m_state.load();
    if (now == stAuthenticated) {
        EnterFromHandshake();
        return true;
    }
    if (state == stConnectType && now == stConnectType && !m_end->IsLocal()) {
        // The authentication info went to the service; the peer waits for
        // its tokens and sends nothing until then.
        if (CZvRcPtr<IConnection> conn = HeldConn())
            conn->SuspendReceive(this);
        else
            Unlock();
        return true;
    }
    // Bytes left over are worth another round unless the step rejected the link; then they are
    // dropped.
    if (length > 0 && now != stRejected) return false;
    Unlock();
    return true;
}

// Takes over what the handshake agreed on. It is entered with the object lock held, and every path
// gives it up through Reject or StartLogin.
void CConnCrypto::EnterFromHandshake() {
    m_local = m_end->IsLocal();
    m_peer_default = m_end->PeerIsDefault();
    m_trusted = m_local || PeerTrusted();
    std::snprintf(m_peer_name, sizeof m_peer_name, "%s", m_end->PeerName().c_str());
    if (!m_local) {
        m_crypting = m_end->Crypting();
        m_protected = m_end->Protected();
        m_send.encrypt = m_recv.decrypt = m_crypting;
        m_send.is_protected = m_recv.is_protected = m_protected;
        if (m_send.cipher) CryptoProvDestroyObject(m_send.cipher);
        if (m_recv.cipher) CryptoProvDestroyObject(m_recv.cipher);
        // Ownership of both ciphers passes from the step object to the link, which frees them in
        // ReleaseResources; ciphers from before are destroyed first so that they are not lost.
        m_send.cipher = m_end->SendSide().Release();
        m_recv.cipher = m_end->ReceiveSide().Release();
        ZvErrCode rc = 0;
        // Encryption needs a cipher for each direction, so the log-in fails here if either is
        // absent.
        if (m_crypting && (m_send.cipher == nullptr || m_recv.cipher == nullptr))
            rc = zverr::MQASNS_STATE_INVALID;
        if (rc == 0 && m_protected) rc = SetupFrameChecksums();
        if (rc != 0) {
            m_last_error = rc;
            Reject(false, true);
            return;
        }
        // Bytes behind the acceptor's cryptopacket are the first protected ones.
        if (auto* initiator = dynamic_cast<handshake::HandshakeInitiator*>(m_end.get())) {
            const handshake::Bytes& rest = initiator->Leftover();
            m_handshake.insert(m_handshake.end(), rest.begin(), rest.end());
        }
    }
    // The lock is not passed along, unlike SuspendReceive in AfterStep, because StartLogin still
    // needs it.
    if (m_conn) m_conn->SuspendReceiveAsync();
    StartLogin();
}

// Finishes a call into the step object that no received bytes caused: a connect, a resolver answer
// or a reply of the service. It takes over the error and the state, carries out a close asked for
// meanwhile, and gives up the object lock.
void CConnCrypto::FinishOutsideCall() {
    if (m_end->LastError() != 0) m_last_error = m_end->LastError();
    const uint32_t before = m_state.load();
    SyncState();
    if (m_close_pending) {
        m_close_pending = false;
        Reject(m_close_mark_dead, m_close_graceful);
        return;
    }
    const uint32_t now = m_state.load();
    // Undoes the suspension made in AfterStep now that the peer's next packet is awaited. The test
    // for a change keeps a late answer that altered nothing from resuming a second time.
    if (now == stWaitInitiatorCP && before != now && m_conn) m_conn->ResumeReceive();
    Unlock();
}

// Runs `answer` on the acceptor's step object under the object's locks;
// `generation` 0 skips the check that the object was not reset meanwhile.
template <class Answer>
void CConnCrypto::AnswerAcceptor(uint32_t generation, Answer&& answer) {
    // Taking the receive lock as OnData does keeps an answer from running in the step object while
    // received bytes are being processed.
    std::lock_guard receive(m_recv.lock);
    Lock();
    auto* acceptor = dynamic_cast<handshake::HandshakeAcceptor*>(m_end.get());
    // An initiator has no such questions open, so the cast gives null and the answer is dropped,
    // as is one meant for an earlier generation.
    if (acceptor == nullptr || (generation != 0 && generation != m_generation)) {
        Unlock();
        return;
    }
    answer(*acceptor);
    FinishOutsideCall();
}

void CConnCrypto::OnServiceResolved(uint32_t generation, const std::string& address) {
    AnswerAcceptor(generation, [&](handshake::HandshakeAcceptor& a) { a.OnResolved(address); });
}

void CConnCrypto::OnServiceResolveFailed(uint32_t generation, uint32_t captured_state,
                                         uint32_t captured_changes, ZvErrCode code) {
    AnswerAcceptor(generation, [&](handshake::HandshakeAcceptor& a) {
        a.OnResolveFailed(captured_state, captured_changes, code);
    });
}

// A reply is matched to its request by the step object's request id.
void CConnCrypto::OnAuthServiceReply(uint64_t request_id, const std::string& category,
                                     uint32_t result, const std::string& from,
                                     const handshake::Bytes& body) {
    AnswerAcceptor(0, [&](handshake::HandshakeAcceptor& a) {
        a.OnAuthReply(request_id, category, result, from, body);
    });
}

void CConnCrypto::OnAuthServiceReplyFailed(uint64_t request_id, ZvErrCode code) {
    AnswerAcceptor(0, [&](handshake::HandshakeAcceptor& a) {
        a.OnAuthReplyFailed(request_id, code);
    });
}

// ---------------------------------------------------------------- acceptor

CAcceptorConnCrypto::CAcceptorConnCrypto(IConnection* connection, ICryptoConnHandler* handler,
                                         bool default_up, const LinkEnv& env)
    : CConnCrypto(connection, handler, default_up, env) {}

CAcceptorConnCrypto::~CAcceptorConnCrypto() = default;

void CAcceptorConnCrypto::ResetPeerData() {
    // With the mark at 0, any lifetime that is not negative would look expired. The request to the
    // service or SetTimeMark therefore has to set it before the link sends data.
    m_time_mark = 0;
}

void CAcceptorConnCrypto::NewStepObject() {
    // The previous step object is destroyed here, so no pointer into m_end may be kept across
    // Reset.
    m_end = std::make_unique<handshake::HandshakeAcceptor>(*m_host, m_env.handshake);
}

bool CAcceptorConnCrypto::PeerTrusted() {
    // The unchecked cast holds because NewStepObject of this class puts nothing but a
    // HandshakeAcceptor into m_end.
    return static_cast<handshake::HandshakeAcceptor*>(m_end.get())->PeerTrusted();
}

void CAcceptorConnCrypto::SetTimeMark(int64_t seconds) {
    std::lock_guard guard(*this);
    m_time_mark = seconds;
}

ZvErrCode CAcceptorConnCrypto::CheckSessionKey() {
    const int32_t lifetime = m_env.settings.tokens_lifetime;
    // A negative lifetime means that the key does not expire. The last second still counts: with a
    // mark of 1000 and a lifetime of 3600, a send at 4600 passes and one at 4601 fails.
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

void CAcceptorConnCrypto::OnConnected(ICs* held) {
    // An acceptor link never connects out, so this event means that the connection and the link do
    // not fit together; the connection is closed and marked dead.
    HandOver(held);
    ZV_TRACE(ZvLogErrorEx, kCat, "Outgoing connect on acceptor cryptomodule %p", Self());
    Reject(true, false);
}

void CAcceptorConnCrypto::OnAccepted(ICs* held) {
    HandOver(held);
    const uint32_t state = m_state.load();
    // A link can be accepted only once between two resets.
    if (state != stDisconnected) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Attention! Unavailable state %s(%d)!", StateName(state),
                 static_cast<int>(state));
        CancelPeerTimeout();
        Reject(false, false);
        return;
    }
    static_cast<handshake::HandshakeAcceptor*>(m_end.get())->Accepted();
    // The state is copied before the test below, so a link that the step object did not bring to
    // stConnected is not listed.
    SyncState();
    // A TCP peer (a local-queue one has no port) counts against its
    // address's links that are logging in.
    CConnCrypto* oldest = nullptr;
    if (m_state.load() == stConnected && m_hosts != nullptr && m_hosts->GetPort() != 0)
        oldest = PendingLogins::Instance().Add(this, PeerHostText(), m_pending_cap);
    // The lock is released before the older link is closed, since that takes the other link's
    // locks; two accepts that each held their own lock while waiting for the other's would block
    // for ever.
    Unlock();
    if (oldest) {
        oldest->LetGoOverCap(m_pending_cap);
        // Gives back the reference that Add took for this call.
        oldest->Release();
    }
}

// --------------------------------------------------------------- initiator

CInitiatorConnCrypto::CInitiatorConnCrypto(IConnection* connection, ICryptoConnHandler* handler,
                                           bool default_up, const LinkEnv& env)
    : CConnCrypto(connection, handler, default_up, env) {}

CInitiatorConnCrypto::~CInitiatorConnCrypto() = default;

void CInitiatorConnCrypto::ResetPeerData() {}

void CInitiatorConnCrypto::NewStepObject() {
    // The initiator is also told whether this is the default up link, which the acceptor learns
    // about its peer from the handshake.
    m_end = std::make_unique<handshake::HandshakeInitiator>(*m_host, m_env.handshake,
                                                            m_default_up);
}

void CInitiatorConnCrypto::OnConnected(ICs* held) {
    HandOver(held);
    // Packets 1 and 2; a failure asked for the close.
    static_cast<handshake::HandshakeInitiator*>(m_end.get())->StartAuthentication();
    // Does the closing if the start failed, and gives up the object lock in either case.
    FinishOutsideCall();
}

void CInitiatorConnCrypto::OnAccepted(ICs* held) {
    // The mirror of the acceptor's OnConnected: an outgoing link cannot be accepted, so the
    // connection is closed and marked dead.
    HandOver(held);
    ZV_TRACE(ZvLogErrorEx, kCat, "Incoming connect on initiator cryptomodule %p", Self());
    Reject(true, false);
}

}  // namespace NS_RouterAsNs
