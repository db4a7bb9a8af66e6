/*
 * Turns the byte stream of one link into frames for the router's services, and sends the router's
 * frames back through the link's crypto object. Received chunks are parsed under the main lock
 * into records, which one thread at a time hands on after that lock is released; a chunk arriving
 * meanwhile is copied and left for that thread. Outgoing frames go into a queue that Send empties
 * on the caller's thread and Post through the completion port, though nothing leaves before the
 * login has completed. Attach has to come first, a successful login opens both directions, OnClose
 * shuts them and drops what is queued, and Detach breaks the reference cycle with the periodic
 * check task.
 */
#include "net/data_disp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "frame/block_pool.h"
#include "frame/bytes_wlen.h"
#include "frame/frame_slice.h"
#include "frame/ll_msg_type_proc.h"
#include "frame/stat_block.h"
#include "module/module_interfaces.h"
#include "zvsys/ini.h"
#include "zvsys/msg_block.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

namespace {

constexpr const char* kCat = "datadisp";
constexpr const char* kUndefinedHost = "_Undefined_";
constexpr uint32_t kConnCheckType = 0x1005;
constexpr uint32_t kLinkUndefined = 0x80;
constexpr uint32_t kFlagMsgBlock = 2;
constexpr size_t kAddrSize = 1025;
// Scan limit for an address that does not point into the message body, where the bytes left cannot
// be computed.
constexpr size_t kNoBodyScan = 1024;

// Copies at most size - 1 characters and terminates (size > 0).
void CopyText(char* buffer, size_t size, const char* text) {
    // With size 0 the subtraction would wrap to a huge count, so callers test the size first. A
    // text of 10 characters put into a buffer of 8 is cut to 7 plus the terminator.
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------- OwnedBuffer

ZvErrCode OwnedBuffer::Alloc() {
    // An earlier body is overwritten here without being given back, so the record must hold no
    // block of its own on entry. When the pool has nothing left, owned goes back to false and Free
    // then has nothing to return.
    owned = true;
    body = nullptr;
    capacity = 0;
    if (header.size == 0) return 0;
    body = static_cast<unsigned char*>(CBlockPool::Frames().Take(header.size, &capacity));
    if (!body) {
        owned = false;
        return zverr::COMMON_NO_MEMORY;
    }
    return 0;
}

// Turns a body that still points into the received chunk into a pool copy, so that the record can
// outlive the chunk. A record that is already owned or has no body stays as it is.
ZvErrCode OwnedBuffer::MakeOwned() {
    if (owned || !body) return 0;
    // Alloc overwrites body, so the source address has to be kept aside for the copy.
    const unsigned char* borrowed = body;
    if (ZvErrCode rc = Alloc()) return rc;
    std::memcpy(body, borrowed, header.size);
    return 0;
}

// A borrowed body is merely forgotten; an owned one goes back with the capacity the pool reported,
// which may differ from header.size. Clearing owned makes a second call do nothing.
void OwnedBuffer::Free() {
    if (owned) CBlockPool::Frames().Give(body, capacity);
    body = nullptr;
    owned = false;
    capacity = 0;
}

// -------------------------------------------------------------- COutSendQueue

IBytesWLen* COutSendQueue::Pop(bool) {
    return m_fifo.Pop();
}

void COutSendQueue::Clear(bool) {
    m_fifo.Drain();
}

bool COutSendQueue::Push(IBytesWLen* buffer, bool) {
    // The queue's reference is taken before the push: once the frame is in the queue, another
    // thread may pop and release it at once. A refused push gives the reference back.
    buffer->AddRef();
    if (m_fifo.PushStrict(buffer)) return true;
    buffer->Release();
    return false;
}

// ------------------------------------------------------------------ CDataDisp

// The completion of a link's login as the link notifications run it: the
// crypto object's own completion (which makes it ready for sending), then
// the dispatcher's, which lets the frames that waited for it go.
class CDataDisp::CLoginCompletion final
    : public module::CCounted<ICall, module::Counted::CDataDisp_CLoginCompletion> {
  public:
    // Holds references to both objects, so the dispatcher and the crypto object's completion
    // outlive the wait in the notification queue.
    CLoginCompletion(CDataDisp* disp, ICall* completion, uint32_t login)
        : m_disp(CZvRcPtr<CDataDisp>::Share(disp)),
          m_completion(CZvRcPtr<ICall>::Share(completion)),
          m_login(login) {}
    void Call() override {
        // In the reverse order the waiting frames could reach a crypto object that still refuses
        // them, and SendNow answers a refusal by clearing the whole queue.
        m_completion->Call();
        m_disp->OnLoginCompleted(m_login);
    }

  private:
    CZvRcPtr<CDataDisp> m_disp;
    CZvRcPtr<ICall> m_completion;
    uint32_t m_login;
};

CDataDisp::CDataDisp(IModuleServices* services, CLinkNotifMan* notif, bool is_default)
    : m_services(services), m_notif(notif), m_is_default(is_default) {
    const int32_t delay =
        ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "connection_check_delay", 10000);
    // A configured delay below 1000 is raised to it: 200 becomes 1000, while 5000 stays.
    m_check_delay = delay < 1000 ? 1000 : delay;
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Datadisp object created;iMsgConn 0x%p;is_def %d",
                 static_cast<void*>(this), is_default ? 1 : 0);
}

// Runs when the last reference is gone. The check task holds a reference of its own, so an
// attached dispatcher gets here after Detach has cleared that task, which is why neither job nor
// task is handled here.
CDataDisp::~CDataDisp() {
    UnregisterNameStat();
    if (m_stat_handle && m_services && m_services->GetStat())
        m_services->GetStat()->UnregisterModule(m_stat_handle);
    if (m_crypto) m_crypto->Release();
    m_current.Free();
    if (m_hosts_info) m_hosts_info->Release();
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Datadisp object destroyed;iMsgConn 0x%p",
                 static_cast<void*>(this));
    m_out.Clear(true);
    for (OwnedBuffer& b : m_pending) b.Free();
}

int32_t CDataDisp::Release() {
    // The result is computed from the value before the decrement, because the object may be
    // deleted by the time it is returned. Acquire-release ordering lets the deleting thread see
    // what the other holders wrote.
    const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) delete this;
    return before - 1;
}

// Takes a reference while the count is still above zero. At zero the destructor is already due,
// and a plain AddRef would bring back an object about to vanish. A failed exchange reloads n, so
// the loop tests the fresh count.
bool CDataDisp::TryAddRef() {
    int32_t n = m_rc.load(std::memory_order_relaxed);
    while (n > 0)
        if (m_rc.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
    return false;
}

// Returns with the main lock held. A caller's own lock is released after m_hand_over has been
// taken, so callers coming from the same lock reach the main lock in the order in which they held
// theirs.
void CDataDisp::HandOver(ICs* held) {
    if (!held) {
        Lock();
        return;
    }
    std::lock_guard<std::mutex> section(m_hand_over);
    held->Unlock();
    Lock();
}

void CDataDisp::Attach(IConnCrypto* crypto) {
    Lock();
    // The new reference comes before the old one is released, so attaching the same object again
    // cannot destroy it in between.
    crypto->AddRef();
    if (m_crypto) m_crypto->Release();
    m_crypto = crypto;
    m_attached = true;
    m_luid = crypto->GetConnectionId();
    m_outgoing = crypto->IsOutgoing();
    {
        // GetHost and GetPort read m_hosts_info without the main lock, so replacing it needs this
        // lock as well.
        std::lock_guard<std::mutex> guard(m_host_lock);
        IConnectionHostsInfo* info = crypto->GetHostsInfo();
        if (info) info->AddRef();
        if (m_hosts_info) m_hosts_info->Release();
        m_hosts_info = info;
        ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                     "Datadisp attached to the encryptor;iMsgConn 0x%p-%d;iCrypto 0x%p;LUID "
                     "0x%I64X;outgoing %d;host '%s';port %u",
                     static_cast<void*>(this), m_rc.load(), static_cast<void*>(crypto), m_luid,
                     m_outgoing ? 1 : 0, info ? info->GetHost() : kUndefinedHost,
                     info ? info->GetPort() : 0u);
    }

    auto* disconnect = new IStatFunctorDisconnect(false, this);
    auto* disconnect_dead = new IStatFunctorDisconnect(true, this);
    const StatBlockEntry entries[] = {
        {"Messages Received", zvmqstat::INT64, 8, &m_msgs_received, nullptr},
        {"Messages Sent", zvmqstat::INT64, 8, &m_msgs_sent, nullptr},
        {"LUID", zvmqstat::UINT64, 8, &m_luid, nullptr},
        {"disconnect", zvmqstat::ACTION, 0, nullptr, disconnect},
        {"disconnect_dead", zvmqstat::ACTION, 0, nullptr, disconnect_dead},
    };
    // The block is registered once and kept over later attaches. Its entries point at the counters
    // and the LUID themselves, so it needs no update when they change.
    if (!m_stat_handle)
        RegisterStatBlock(m_services, "LLMsg@Connection", &m_stat_handle, entries, 5,
                          static_cast<IMsgConnection*>(this));
    disconnect->Release();
    disconnect_dead->Release();

    IScheduler* scheduler = m_services ? m_services->GetScheduler() : nullptr;
    // The task takes a reference to this object and its pointer is simply stored, so a new attach
    // expects the previous task to have been taken away by Detach. If scheduling fails, the task
    // stays without a job until Detach releases it.
    m_check_task = new CSchDummyPingTask(this);
    const int64_t start = -10000000;  // 1 s from now
    const ZvErrCode rc =
        scheduler ? scheduler->Schedule(m_check_task, &start, m_check_delay, &m_check_job)
                  : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't start scheduler job for connecetion check;iConn 0x%p-%d",
                 static_cast<void*>(this), m_rc.load());
        m_check_job = nullptr;
    }
    Unlock();
}

// With a non-null argument the reference to the crypto object passes to the caller; otherwise it
// is released here. The caller needs its own reference to the dispatcher, since clearing the task
// may drop the last other one.
void CDataDisp::Detach(IConnCrypto** crypto) {
    Lock();
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "Datadisp detached from the encryptor;iMsgConn 0x%p-%d;iCrypto 0x%p",
                 static_cast<void*>(this), m_rc.load(), static_cast<void*>(m_crypto));
    if (crypto)
        *crypto = m_crypto;
    else if (m_crypto)
        m_crypto->Release();
    m_crypto = nullptr;
    m_attached = false;
    // Taking both pointers out under the lock makes a second Detach find nulls. The cancelling and
    // releasing follow after Unlock, so the object is not destroyed with its own lock held.
    ISchJob* job = std::exchange(m_check_job, nullptr);
    CSchDummyPingTask* task = std::exchange(m_check_task, nullptr);
    Unlock();
    if (job) {
        if (IScheduler* scheduler = m_services->GetScheduler()) scheduler->Cancel(job);
        job->Release();
    }
    if (task) {
        // Clear drops the task's reference to this object even if someone else still holds the
        // task. After it only the local pointer is used, no longer a member.
        task->Clear();
        task->Release();
    }
}

// ------------------------------------------------------------ IMsgConnection

uint64_t CDataDisp::GetRouteKey() {
    // Zero stands for no key yet: it is not cached, so the next call asks the router again.
    const uint64_t key = m_route_key.load(std::memory_order_acquire);
    if (key) return key;
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    const uint64_t found = router ? router->GetConnKey(this) : 0;
    if (found) {
        Lock();
        // OnClose locks sending and zeroes the key under the main lock. Testing the flag under the
        // same lock keeps a lookup that overlapped the close from putting the old key back.
        if (!m_send_locked.load()) m_route_key.store(found, std::memory_order_release);
        Unlock();
    }
    return found;
}

const char* CDataDisp::GetHost(char* buffer, size_t size) {
    if (!buffer || size == 0) return kUndefinedHost;
    std::lock_guard<std::mutex> guard(m_host_lock);
    const char* host = m_hosts_info ? m_hosts_info->GetHost() : nullptr;
    // The text is copied under the lock because it belongs to the host list, which Attach may
    // replace and release as soon as the lock is free.
    CopyText(buffer, size, host ? host : kUndefinedHost);
    return buffer;
}

uint32_t CDataDisp::GetPort() {
    std::lock_guard<std::mutex> guard(m_host_lock);
    return m_hosts_info ? m_hosts_info->GetPort() : 0;
}

void CDataDisp::GetName(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::lock_guard<std::mutex> guard(m_name_lock);
    CopyText(buffer, size, m_peer_name.c_str());
}

// Decides whether a message-block frame may pass, by comparing the node part of its sender address
// with what the login established about the link. It needs a current login; a body whose address
// cannot be read is refused.
bool CDataDisp::CheckSender(uint32_t system_type, const void* body, uint32_t size) {
    if (!IsLoggedIn()) return false;
    const bool local = m_local.load(), trusted = m_trusted.load();
    // A local program speaks for this node; a router link never does.
    if (local && trusted) return true;

    const char* from = nullptr;
    const ZvErrCode rc = ZvMsgGetStandartFieldsFromBlock(body, size, nullptr, nullptr, nullptr,
                                                         &from, nullptr, nullptr, nullptr, nullptr);
    if (rc) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Invalid message received: couldn't get addr_from; llmsg_type %d; pIMsgConn "
                 "0x%p; LUID 0x%I64X;",
                 static_cast<int>(system_type), static_cast<void*>(this), m_luid);
        return false;
    }
    if (!from) from = "";
    const auto* b = static_cast<const char*>(body);
    // Bounds the scan by the end of the body: with a body of 40 bytes and the address at offset
    // 10, 30 bytes may be read.
    const size_t limit =
        from >= b && from < b + size ? static_cast<size_t>(b + size - from) : kNoBodyScan;
    // Length of the address up to its first dot, terminator or the limit: "alpha.q" gives 5.
    // Reaching the limit means the name has no end inside the body.
    size_t node = 0;
    while (node < limit && from[node] && from[node] != '.') ++node;
    const bool node_ended = node < limit;
    // Used for the log line alone, so that an address without a terminator is not printed as a
    // string.
    const bool terminated = std::memchr(from, 0, limit) != nullptr;

    bool pass;
    std::string peer;
    {
        std::lock_guard<std::mutex> guard(m_name_lock);
        // A copy, so that the comparison and the log line work without the name lock while a close
        // may clear the name.
        peer = m_peer_name;
    }
    // The order of the cases matters. A link that is not local is refused first for an empty or
    // unended node name or for this node's own name, even with m_trusted set. After that m_trusted
    // admits other names, and without it the name must equal the peer's: for peer "alpha",
    // "alpha.q" passes (5 and 5), "alphabet.q" does not (8 and 5).
    if (!local && (node == 0 || !node_ended || [&] {
            char own[kAddrSize];
            IRouter* router = m_services ? m_services->GetRouter() : nullptr;
            return router && router->GetNodeName(own, sizeof own) == 0 &&
                   std::strlen(own) == node && std::memcmp(own, from, node) == 0;
        }()))
        pass = false;
    else if (trusted)
        pass = true;
    else
        pass = node_ended && node == peer.size() && std::memcmp(peer.data(), from, node) == 0;
    if (!pass)
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "msg from untrusted node skipped; node '%s'; msg_type 0x%x; addr_from '%s'; "
                 "pIMsgConn 0x%p; LUID 0x%I64X;",
                 peer.c_str(), system_type, terminated ? from : "BAD_STR_WITHOUT_ZERO",
                 static_cast<void*>(this), m_luid);
    return pass;
}

ZvErrCode CDataDisp::Connect(ICs* held) {
    HandOver(held);
    if (!m_crypto) {
        Unlock();
        return zverr::COMMON_OBJECT_NOT_INITED;
    }
    // The call goes out with the main lock still held and this object as the lock to hand over,
    // hence no Unlock on this path. The extra reference keeps the crypto object alive if Detach
    // runs once the lock is free.
    CZvRcPtr<IConnCrypto> crypto = CZvRcPtr<IConnCrypto>::Share(m_crypto);
    return crypto->Connect(this);
}

void CDataDisp::Disconnect(bool set_dead, bool graceful, ICs* held) {
    HandOver(held);
    if (!m_crypto) {
        Unlock();
        return;
    }
    CZvRcPtr<IConnCrypto> crypto = CZvRcPtr<IConnCrypto>::Share(m_crypto);
    crypto->Disconnect(set_dead, graceful, this);
}

bool CDataDisp::IsPeerGone() {
    Lock();
    if (!m_attached || !m_crypto) {  // detached: its close is under way
        Unlock();
        return true;
    }
    // The question is asked after Unlock; the reference taken under the lock keeps the object
    // valid if the link is detached meanwhile.
    CZvRcPtr<IConnCrypto> crypto = CZvRcPtr<IConnCrypto>::Share(m_crypto);
    Unlock();
    return crypto->IsPeerGone();
}

ZvErrCode CDataDisp::SendLLMsg(uint32_t system_type, const void* body, uint32_t size, ICs* held,
                               uint32_t flags) {
    IBytesWLen* frame = MakeSendFrame(system_type, body, size, flags);
    const ZvErrCode rc = Send(frame, held);
    // The queue has taken its own reference on the push, so the one from MakeSendFrame ends here
    // whatever the result.
    if (frame) frame->Release();
    return rc;
}

ZvErrCode CDataDisp::PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                               uint32_t flags) {
    IBytesWLen* frame = MakeSendFrame(system_type, body, size, flags);
    const ZvErrCode rc = Post(frame);
    if (frame) frame->Release();
    return rc;
}

// Post calls this without the main lock, so it relies on the atomic flag and the queue alone. A
// null frame is accepted and queues nothing, which lets Send be used just to push out what waits.
ZvErrCode CDataDisp::QueueForSend(IBytesWLen* frame) {
    if (m_send_locked.load(std::memory_order_acquire)) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Couldn't add message for send - sending locked;IMsgConn 0x%p; LUID 0x%I64X",
                 static_cast<void*>(this), m_luid);
        return zverr::CONN_INVSTATE_MSGCONNECTION;
    }
    if (!frame) return 0;
    if (frame->GetLength() > NS_ZvMQ::kLLMsgMaxSize) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Couldn't add message for send - size too big;len %u",
                 static_cast<uint32_t>(frame->GetLength()));
        return zverr::CONN_LL_SIZE_TOOBIG;
    }
    m_out.Push(frame, true);
    return 0;
}

// The main lock is held from the queueing through to SendNow, which releases it. The counter goes
// up when a frame is accepted, which may be before it leaves.
ZvErrCode CDataDisp::Send(IBytesWLen* frame, ICs* held) {
    HandOver(held);
    const ZvErrCode rc = QueueForSend(frame);
    if (rc) {
        Unlock();
        return rc;
    }
    if (frame) m_msgs_sent.fetch_add(1, std::memory_order_relaxed);
    return SendNow();
}

// Takes no main lock: the frame is queued and the sending left to Execute on the completion port.
ZvErrCode CDataDisp::Post(IBytesWLen* frame) {
    const ZvErrCode rc = QueueForSend(frame);
    if (rc) return rc;
    if (frame) {
        m_msgs_sent.fetch_add(1, std::memory_order_relaxed);
        PostSelf();
    }
    return 0;
}

namespace {

// The dispatchers whose posts a thread's SendBatch holds (each referenced).
constexpr size_t kBatchPosts = 16;
// Kept per thread, so it needs no lock. depth counts the nested SendBatch objects, and count tells
// how many entries of held are in use.
struct HeldPosts {
    int depth = 0;
    size_t count = 0;
    CDataDisp* held[kBatchPosts] = {};
};
thread_local HeldPosts t_held_posts;

}  // namespace

SendBatch::SendBatch() {
    ++t_held_posts.depth;
}

SendBatch::~SendBatch() {
    // An inner batch leaves the posts to the outermost one: with two nested, the depth goes from 2
    // to 1 without a flush and from 1 to 0 with one.
    if (--t_held_posts.depth == 0) Flush();
}

void SendBatch::Flush() {
    HeldPosts& posts = t_held_posts;
    while (posts.count != 0) {
        // The entry leaves the list before its dispatcher is called, so a post added during these
        // calls finds a consistent list and is picked up by the same loop.
        CDataDisp* disp = posts.held[--posts.count];
        disp->PostSelfNow();
        disp->Release();
    }
}

// Outside a batch the post goes out at once. Inside one the dispatcher is noted a single time
// however many frames it gets, since one run of Execute serves its whole queue.
void CDataDisp::PostSelf() {
    HeldPosts& posts = t_held_posts;
    if (posts.depth == 0) return PostSelfNow();
    for (size_t i = 0; i < posts.count; ++i)
        if (posts.held[i] == this) return;
    // A full list is flushed early: with 16 dispatchers held, a 17th sends those 16 on and becomes
    // the first entry of the emptied list.
    if (posts.count == kBatchPosts) SendBatch::Flush();
    // This reference keeps the dispatcher alive until Flush has posted it.
    AddRef();
    posts.held[posts.count++] = this;
}

void CDataDisp::PostSelfNow() {
    if (IIocp* port = m_services ? m_services->GetIocp() : nullptr)
        port->PostIfNotQueued(static_cast<IIocpTask*>(this));
}

void CDataDisp::Execute(ICs* held) {
    HandOver(held);
    if (const ZvErrCode rc = SendNow())
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't send posted message(s);iMsgConn 0x%p-%d",
                 static_cast<void*>(this), m_rc.load());
}

// Entered with the main lock held and left without it: the early exits unlock, and otherwise the
// lock is handed to SendQueue.
ZvErrCode CDataDisp::SendNow() {
    if (!m_attached || !m_crypto) {
        Unlock();
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't send - datadisp not ready;iMsgConn 0x%p-%d",
                 static_cast<void*>(this), m_rc.load());
        return zverr::COMMON_OBJECT_NOT_INITED;
    }
    // Before the login has completed the crypto object refuses frames: they
    // wait here, and the completion sends them.
    if (!m_send_ready || m_out.Empty()) {
        Unlock();
        return 0;
    }
    CZvRcPtr<IConnCrypto> crypto = CZvRcPtr<IConnCrypto>::Share(m_crypto);
    const ZvErrCode rc = crypto->SendQueue(&m_out, this);
    if (rc) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Error in send(SendThis);iMsgConn 0x%p-%d",
                 static_cast<void*>(this), m_rc.load());
        // A link that refuses data is closing or not logged in: what waits
        // here would never leave, and frames routed to it meanwhile would
        // pile up without bound.
        m_out.Clear(true);
        return rc;
    }
    // What was left, or was queued during the call, goes out in another posted run instead of a
    // loop here, so one busy link does not hold the thread.
    if (!m_out.Empty()) PostSelf();
    return 0;
}

void CDataDisp::PostDisconnect(bool set_dead, bool graceful) {
    auto* task = new (std::nothrow) CIocpMsg_post_Disconnect(this, set_dead, graceful);
    if (!task) return;
    if (IIocp* port = m_services ? m_services->GetIocp() : nullptr) port->Post(task);
    task->Release();
}

void CDataDisp::Login(ILoginCallback* callback, IBytesWLen* login_data) {
    Lock();
    if (IsLoggedIn() == 0) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Login connection already closed");
        if (callback) callback->DetachConnection();
    }
    if (m_services) m_services->DedicatedLogin(callback, login_data);
    Unlock();
}

// --------------------------------------------------------- ICryptoConnHandler

void CDataDisp::OnLoginSucceeded(bool local, bool opos_def, bool trusted, const char* peer,
                                 ICs* held, ICall* completion) {
    if (!peer) peer = "";
    HandOver(held);
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Login succeeded;iMsgConn 0x%p-%d;local %d;opos_def %d; trusted %d; opos_addr '%s'",
             static_cast<void*>(this), m_rc.load(), local ? 1 : 0, opos_def ? 1 : 0,
             trusted ? 1 : 0, peer);
    // The registered block points into m_addr_text, and assigning that string may move its buffer,
    // so the old block must go before the names change.
    UnregisterNameStat();
    {
        std::lock_guard<std::mutex> guard(m_name_lock);
        m_peer_name = peer;
        // The dot marks the side: peer "alpha" becomes ".alpha" on a local link and "alpha." on a
        // link to another node.
        m_addr_text = local ? "." + m_peer_name : m_peer_name + ".";
    }
    m_local = local;
    m_trusted = trusted;
    RegisterNameStat();

    // A Post that overlapped the last close may have queued a frame after OnClose cleared the
    // queue, and it must not reach the new session. Clearing comes before sending is unlocked; the
    // other way round would drop frames accepted for this login.
    m_out.Clear(true);
    m_send_locked.store(false, std::memory_order_release);
    // Drops a frame left half read by the earlier session, whose missing bytes would otherwise be
    // taken from the new stream.
    ResetParser();
    m_recv_stopped = false;
    m_logged_in.exchange(1, std::memory_order_acq_rel);
    // Frames routed to the link from now on wait for the login's completion;
    // with no completion to wait for (or no memory for ours) they go at once.
    const uint32_t login = ++m_login_count;
    CZvRcPtr<ICall> own;
    if (completion != nullptr)
        own = CZvRcPtr<ICall>(new (std::nothrow) CLoginCompletion(this, completion, login));
    // If our own completion could not be allocated, the crypto object's is posted bare. Nobody
    // would call OnLoginCompleted then, so the queue must not wait for it.
    m_send_ready = completion == nullptr || !own;
    if (m_notif)
        m_notif->PostLoginSucceeded(this, local, opos_def, peer, own ? own.get() : completion);
    EnablePing(1);
    Unlock();
}

void CDataDisp::OnLoginCompleted(uint32_t login) {
    Lock();
    // A completion of an earlier login (the link was closed meanwhile) is
    // no concern of the current one.
    const bool current = login == m_login_count && m_logged_in.load(std::memory_order_acquire) == 1;
    if (current) m_send_ready = true;
    const bool waiting = current && !m_out.Empty();
    Unlock();
    // The runs posted while the login was pending found m_send_ready false and left their frames
    // queued, so a fresh run is needed to send them.
    if (waiting) PostSelf();
}

void CDataDisp::OnLoginFailed(ZvErrCode code, ICs* held) {
    HandOver(held);
    ZV_TRACE(ZvLogWarningEx, kCat, "Login failed;iMsgConn 0x%p-%d;error 0x%X",
             static_cast<void*>(this), m_rc.load(), code);
    if (m_notif) m_notif->PostLoginFailed(this, code);
    EnablePing(0);
    if (m_crypto) {
        CZvRcPtr<IConnCrypto> crypto = CZvRcPtr<IConnCrypto>::Share(m_crypto);
        // Closes with set-dead and without draining. The main lock passes to the crypto object, so
        // only the other branch unlocks.
        crypto->Disconnect(true, false, this);
    } else {
        Unlock();
    }
}

void CDataDisp::OnClose(uint32_t code, bool, ICs* held) {
    HandOver(held);
    m_recv_stopped = true;
    // Sending is locked before the key is zeroed and the queue cleared, so a later Post is refused
    // and GetRouteKey cannot store a key again.
    m_send_locked.store(true, std::memory_order_release);
    m_send_ready = false;
    m_route_key.store(0, std::memory_order_release);
    m_out.Clear(true);
    UnregisterNameStat();

    // The exchange lets one close per login through: a link that had no login, or is closed a
    // second time, sends no notification.
    if (m_logged_in.exchange(0, std::memory_order_acq_rel) == 1) {
        IRouter* router = m_services ? m_services->GetRouter() : nullptr;
        uint32_t kind = kLinkUndefined;
        ZvErrCode rc = router ? router->GetLinkKind(this, &kind) : zverr::COMMON_OBJECT_NOT_INITED;
        if (rc) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't get type of closed connection;iMsgConn 0x%p;LUID 0x%I64X",
                     static_cast<void*>(this), m_luid);
            // A failed lookup does not suppress the notification: it goes out with the undefined
            // kind, or below with an empty address.
            kind = kLinkUndefined;
        }
        char address[kAddrSize] = {};
        rc = router ? router->GetConnAddress(this, address, sizeof address, kind)
                    : zverr::COMMON_OBJECT_NOT_INITED;
        if (rc) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't get connection address of closed connection ;iMsgConn 0x%p;LUID "
                     "0x%I64X",
                     static_cast<void*>(this), m_luid);
            address[0] = 0;
        }
        if (m_notif) m_notif->PostClose(this, code, kind, address);
    }
    {
        std::lock_guard<std::mutex> guard(m_name_lock);
        m_peer_name.clear();
    }
    EnablePing(0);
    Unlock();
}

// Parses and queues under the main lock, then dispatches without it, so that what handles a frame
// may send on the same link. The records may point into data, so they are dispatched or copied
// before this returns.
void CDataDisp::OnDataReceived(const void* data, uint32_t length, ICs* held) {
    HandOver(held);
    if (!m_attached || m_recv_stopped || length == 0 || !data) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Received data skipped;iMsgConn 0x%p-%d;data 0x%p;len %u;attached %d, "
                 "recv_stopped %d",
                 static_cast<void*>(this), m_rc.load(), data, length, m_attached ? 1 : 0,
                 m_recv_stopped ? 1 : 0);
        Unlock();
        return;
    }
    std::vector<OwnedBuffer> local, work;
    // An estimate to save reallocations, not a limit: 6400 bytes reserve 101 records, and the
    // reservation stops at 1024.
    local.reserve(std::min<size_t>(length / 64 + 1, 1024));
    ZvErrCode rc = Parse(static_cast<const unsigned char*>(data), length, local);
    bool dispatch = false;
    // Done before Unlock: otherwise a following chunk parsed on another thread could be queued
    // ahead of this one.
    const ZvErrCode kept = Enqueue(local, work, &dispatch);
    if (!rc) rc = kept;
    // The position in the stream is lost after an error, so later chunks are skipped until a new
    // login resets the parser.
    if (rc) m_recv_stopped = true;
    Unlock();
    // The frames that arrived whole before a bad header still go on; nothing
    // after it is read.
    if (dispatch) Dispatch(work);
    if (!rc) return;

    // Keeps this object alive through the close, during which other holders may let go of it.
    CZvRcPtr<CDataDisp> self = CZvRcPtr<CDataDisp>::Share(this);
    Lock();
    ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
             "Close connection after error in processing received data;iMsgConn 0x%p-%d",
             static_cast<void*>(this), m_rc.load());
    if (m_crypto) {
        CZvRcPtr<IConnCrypto> crypto = CZvRcPtr<IConnCrypto>::Share(m_crypto);
        // Graceful and not set-dead: queued data may still leave, and the link is not marked dead.
        crypto->Disconnect(false, true, this);
    } else {
        Unlock();
    }
}

// ------------------------------------------------------------- frame parser

void CDataDisp::ResetParser() {
    m_current.Free();
    m_current.header = {};
    m_reading_header = true;
    m_bytes_needed = NS_ZvMQ::kLLMsgHeaderSize;
    m_body_filled = 0;
}

// Cuts the stream into frames, with its state in members because a header or body may end anywhere
// in a chunk. For a body of 100 bytes of which 40 arrive, a block is allocated, 40 bytes are
// copied and 60 stay needed; a next chunk of 80 completes it with 60, and the other 20 begin the
// next header. Needs the main lock.
ZvErrCode CDataDisp::Parse(const unsigned char* data, size_t length,
                           std::vector<OwnedBuffer>& out) {
    const size_t before = out.size();
    struct Count {  // one atomic add per chunk
        std::atomic<int64_t>& counter;
        std::vector<OwnedBuffer>& out;
        size_t before;
        // Being a destructor, it also counts the frames completed before an error return.
        ~Count() { counter.fetch_add(int64_t(out.size() - before), std::memory_order_relaxed); }
    } count{m_msgs_received, out, before};
    auto complete = [&] {
        out.push_back(m_current);
        // The record in out now holds the body, so m_current is blanked without Free, which would
        // give the block back while the record still uses it.
        m_current = OwnedBuffer{};
        m_reading_header = true;
        m_bytes_needed = NS_ZvMQ::kLLMsgHeaderSize;
        m_body_filled = 0;
    };
    while (length) {
        if (m_reading_header) {
            // Bytes of the header kept from earlier chunks; the new ones are appended after them.
            const size_t have = NS_ZvMQ::kLLMsgHeaderSize - m_bytes_needed;
            const size_t n = std::min<size_t>(m_bytes_needed, length);
            std::memcpy(m_header_bytes + have, data, n);
            data += n;
            length -= n;
            m_bytes_needed -= n;
            if (m_bytes_needed) break;
            m_current.header = NS_ZvMQ::ReadLLMsgHeader(m_header_bytes);
            if (ZvErrCode rc = LLMsgHeaderCheck(m_current.header, this)) return rc;
            // A frame without a body is completed at once. Left to the body branch, one whose
            // header ends the chunk would wait until more data came.
            if (m_current.header.size == 0) {
                m_current.body = nullptr;
                m_current.owned = false;
                complete();
                continue;
            }
            m_reading_header = false;
            m_bytes_needed = m_current.header.size;
            m_body_filled = 0;
        } else if (m_body_filled == 0) {
            if (length >= m_bytes_needed) {
                // A body lying whole in the chunk is used in place without a copy; Enqueue copies
                // it if another thread is to dispatch it.
                m_current.Borrow(data);
                data += m_bytes_needed;
                length -= m_bytes_needed;
                complete();
            } else {
                if (ZvErrCode rc = m_current.Alloc()) return rc;
                std::memcpy(m_current.body, data, length);
                m_body_filled = length;
                m_bytes_needed -= length;
                length = 0;
            }
        } else {
            const size_t n = std::min<size_t>(m_bytes_needed, length);
            std::memcpy(m_current.body + m_body_filled, data, n);
            data += n;
            length -= n;
            m_body_filled += n;
            m_bytes_needed -= n;
            if (!m_bytes_needed) complete();
        }
    }
    return 0;
}

// ------------------------------------------------------------ dispatch loop

ZvErrCode CDataDisp::Enqueue(std::vector<OwnedBuffer>& local, std::vector<OwnedBuffer>& work,
                             bool* dispatch) {
    *dispatch = false;
    std::lock_guard<std::mutex> guard(m_pending_lock);
    if (m_dispatching) {
        // Another thread dispatches this link: it takes these after its own,
        // so their bodies must outlive the chunk.
        for (OwnedBuffer& rec : local) {
            if (ZvErrCode rc = rec.MakeOwned()) {
                // Either the whole chunk is queued or none of it; what was pending before stays
                // for the dispatching thread.
                for (OwnedBuffer& r : local) r.Free();
                return rc;
            }
        }
        m_pending.insert(m_pending.end(), local.begin(), local.end());
        return 0;
    }
    if (local.empty() && m_pending.empty()) return 0;
    if (m_pending.empty()) {
        work.swap(local);
    } else {
        work.swap(m_pending);
        work.insert(work.end(), local.begin(), local.end());
    }
    // Set under the same lock as the test above, so two threads cannot both become the dispatcher.
    m_dispatching = true;
    *dispatch = true;
    return 0;
}

void CDataDisp::Dispatch(std::vector<OwnedBuffer>& work) {
    for (;;) {
        for (OwnedBuffer& rec : work) {
            // Only frames with the message-block flag carry a sender to check; the others go on
            // directly.
            const bool skip = (rec.header.flags & kFlagMsgBlock) &&
                              !CheckSender(rec.header.type, rec.body, rec.header.size);
            if (!skip && m_services) m_services->SendLLMsg(&rec.header, rec.body, this);
            // The body is valid just for the duration of SendLLMsg: after this it is back in the
            // pool, or its chunk may be gone.
            rec.Free();
        }
        work.clear();
        std::lock_guard<std::mutex> guard(m_pending_lock);
        // The test and the reset of m_dispatching share one hold of the lock. Between two separate
        // ones, another thread could add frames that nobody would dispatch until the next chunk.
        if (m_pending.empty()) {
            m_dispatching = false;
            return;
        }
        work.swap(m_pending);
    }
}

// ----------------------------------------------------------------- statistics

void CDataDisp::RegisterNameStat() {
    {
        std::lock_guard<std::mutex> guard(m_name_lock);
        // The block reads the text through this pointer, so m_addr_text must stay unchanged while
        // the block is registered.
        m_name_stat_text = m_addr_text.c_str();
    }
    const StatBlockEntry entries[] = {
        {"Name", zvmqstat::TEXT_PTR, 8, &m_name_stat_text, nullptr},
        {"LUID", zvmqstat::UINT64, 8, &m_luid, nullptr},
    };
    RegisterStatBlock(m_services, "Name@Connection", &m_name_stat_handle, entries, 2,
                      static_cast<IMsgConnection*>(this));
}

void CDataDisp::UnregisterNameStat() {
    // The exchange lets the login, the close and the destructor call this in turn; a repeated call
    // finds null.
    ZvMQStatModule* handle = std::exchange(m_name_stat_handle, nullptr);
    if (handle && m_services && m_services->GetStat())
        m_services->GetStat()->UnregisterModule(handle);
    m_name_stat_text = nullptr;
}

void CDataDisp::EnablePing(uint32_t enabled) {
    // After Detach there is no task and nothing to switch. The callers hold the main lock, under
    // which Detach takes the pointer away.
    if (m_check_task) m_check_task->SetEnabled(enabled);
}

// ---------------------------------------------------------- CSchDummyPingTask

CSchDummyPingTask::CSchDummyPingTask(CDataDisp* disp) : m_disp(disp) {
    // The dispatcher holds the task and the task holds the dispatcher; Clear breaks this cycle.
    disp->AddRef();
}

CSchDummyPingTask::~CSchDummyPingTask() {
    Clear();
}

void CSchDummyPingTask::Clear() {
    CDataDisp* disp;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        disp = std::exchange(m_disp, nullptr);
    }
    // Released outside m_lock, because this may be the last reference and so run the dispatcher's
    // destructor. The task's own destructor calls Clear again and finds null.
    if (disp) disp->Release();
}

void CSchDummyPingTask::Execute(ICs* held) {
    if (held) held->Unlock();
    CDataDisp* disp;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        disp = m_disp;
        // The reference is taken under m_lock, so a Clear on another thread cannot destroy the
        // dispatcher between reading the pointer and posting.
        if (disp) disp->AddRef();
    }
    if (!disp) return;
    // An empty frame of the check type, posted while a login is in force: OnLoginSucceeded
    // switches it on, a failed login or a close off.
    if (m_enabled.load()) disp->PostLLMsg(kConnCheckType, nullptr, 0, 0);
    disp->Release();
}

// -------------------------------------------------- CIocpMsg_post_Disconnect

CDataDisp::CIocpMsg_post_Disconnect::CIocpMsg_post_Disconnect(CDataDisp* disp, bool set_dead,
                                                              bool graceful)
    : m_disp(disp), m_set_dead(set_dead), m_graceful(graceful) {
    // Keeps the dispatcher alive while the task waits on the completion port; the destructor gives
    // the reference back.
    disp->AddRef();
}

CDataDisp::CIocpMsg_post_Disconnect::~CIocpMsg_post_Disconnect() {
    m_disp->Release();
}

void CDataDisp::CIocpMsg_post_Disconnect::Execute(ICs* held) {
    m_disp->Disconnect(m_set_dead, m_graceful, held);
}

// ----------------------------------------------------- IStatFunctorDisconnect

char* IStatFunctorDisconnect::Call(bool by_name) {
    // The functor takes no lasting reference, so it must win one first; a dispatcher whose count
    // has reached zero is left alone and null returned.
    if (!by_name || !m_disp->TryAddRef()) return nullptr;
    // Posted and not called directly, so the statistics caller does not take the link's locks on
    // its own thread.
    m_disp->PostDisconnect(m_dead, true);
    char* text = static_cast<char*>(std::malloc(64));
    if (text) ZvSysSNPrintf(text, 64, "Connection %p goes dead", static_cast<void*>(m_disp));
    m_disp->Release();
    return text;
}

void IStatFunctorDisconnect::FreeText(char* text) {
    // Matches the malloc in Call; the text has to come back here and not go to delete.
    std::free(text);
}
