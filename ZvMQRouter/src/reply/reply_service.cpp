/*
 * Pairs sends that expect a reply with their answers, on both ends. At the source, Send stores a
 * timed job in m_source and posts a 0x3000 frame; at the destination, ReceiveSendFrame stores one
 * in m_dest and hands the carried message on. PostReply takes the destination job and sends back a
 * 0x3001 frame, which ReceiveReplyFrame matches to the source job or passes to a program. Whoever
 * takes a job out of its table owns the table's reference, and an atomic state in the job's task
 * decides between answer and time-out.
 */
#include "reply/reply_service.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "frame/block_pool.h"
#include "frame/frame_slice.h"
#include "module/module.h"
#include "plat/entropy.h"
#include "reply/reply_frames.h"
#include "zvsys/mq_transport.h"
#include "zvsys/ini.h"
#include "zvsys/msg_block.h"
#include "zvsys/trace.h"

namespace NS_RouterReply {
namespace {

constexpr const char* kCat = "mqreply";
// Splits two kinds of send: NewSendId leaves this bit clear, and ReceiveReplyFrame passes a reply
// whose id has it set to a program instead of searching m_source.
constexpr uint64_t kProgramSendBit = uint64_t{1} << 63;
// Holds the longest result of DestRouterAddress: 1024 characters of node and 8 bytes for ".router"
// with its zero byte make 1032.
constexpr size_t kAddressRoom = 1040;

// The low 32 bits of the time-stamp counter, read once; the kernel's
// generator where the processor has none.
uint32_t IdNodePartNow() {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<uint32_t>(__builtin_ia32_rdtsc());
#else
    uint32_t value = 0;
    plat::KernelRandom(&value, sizeof value);
    return value;
#endif
}

// The extended headers this thread is handing to the processors of their
// carried messages, innermost first (a processor may send to its own node,
// which delivers at once on the same thread). Only these carry a send id
// and a sender: a frame of the same type that came over a link by itself
// has a plain header, and the memory after it is not the service's.
struct Delivering {
    const ReplyExtHeader* ext;
    const Delivering* outer;
};
thread_local const Delivering* t_delivering = nullptr;

// Keeps one header on this thread's list for the length of a block. The list links to m_self by
// address, so a scope must not be copied, and scopes must end in the reverse order of their start,
// as locals do.
class CDeliveringScope {
  public:
    explicit CDeliveringScope(const ReplyExtHeader* ext) : m_self{ext, t_delivering} {
        t_delivering = &m_self;
    }
    ~CDeliveringScope() { t_delivering = m_self.outer; }
    CDeliveringScope(const CDeliveringScope&) = delete;
    CDeliveringScope& operator=(const CDeliveringScope&) = delete;

  private:
    Delivering m_self;
};

// Finds the header by its address, not its content. A copy of the header, a call from another
// thread or a call after the processor has returned therefore gives null, which the callers turn
// into MQ:PROTOCOL_ERROR.
const ReplyExtHeader* Delivered(const LLMsgHeader* header) {
    for (const Delivering* d = t_delivering; d != nullptr; d = d->outer)
        if (&d->ext->header == header) return d->ext;
    return nullptr;
}

size_t NodeLength(const char* address) {
    // An address without a point is a node name as a whole: "n1.app" and "n1" both give 2.
    const char* dot = std::strchr(address, '.');
    return dot ? static_cast<size_t>(dot - address) : std::strlen(address);
}

// A frame of `type` in a new compose buffer: the LL header, then the body
// the composer appends; the header's size is the body's.
template <class Compose>
ZvErrCode BuildFrame(uint32_t type, uint32_t flags, uint64_t body_size, Compose compose,
                     CComposerAsIBytesWLenPriority** out) {
    *out = nullptr;
    // The header's size field has 32 bits.
    if (body_size > 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
    auto* frame = new (std::nothrow) CComposerAsIBytesWLenPriority;
    if (!frame) return zverr::COMMON_NO_MEMORY;
    unsigned char header[NS_ZvMQ::kLLMsgHeaderSize];
    NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion,
                               static_cast<uint32_t>(body_size), type, flags},
                              header);
    // Room for the whole frame is asked for at once, so composing a body of the announced size
    // need not grow the buffer.
    ZvErrCode rc = frame->Start(header, sizeof header, sizeof header + body_size);
    if (rc == 0) rc = compose(&frame->Buffer());
    // The header already states body_size. A body of another length would make the receiver
    // misread the frame, so it is refused here.
    if (rc == 0 && frame->GetLength() != sizeof header + body_size)
        rc = zverr::COMMON_INTERNAL_ERROR;
    if (rc != 0) {
        frame->Release();
        return rc;
    }
    // Bits 8 to 15 of the flags are the priority: flags 0x0500 give priority 5.
    frame->SetPriority(static_cast<uint8_t>((flags >> 8) & 0xFF));
    *out = frame;
    return 0;
}

ZvErrCode BuildReplyFrame(uint64_t send_id, const char* sender, const void* block, uint32_t size,
                          uint32_t flags, CComposerAsIBytesWLenPriority** out) {
    char reply_address[kAddressRoom];
    const char* address = nullptr;
    // Without a sender the address stays in its null form, and the receiving router processes the
    // reply where it arrives. A sender "n1.app" gives "n1.router".
    if (sender) {
        if (const ZvErrCode rc = DestRouterAddress(sender, reply_address, sizeof reply_address))
            return rc;
        address = reply_address;
    }
    const ReplyFrame f{send_id, address, block, block ? size : 0u};
    return BuildFrame(
        kReplyType, flags, ReplyFrameSize(f),
        [&](CZvComposeBuffer* b) { return ComposeReplyFrame(b, f); }, out);
}

}  // namespace

// --- the send buffer ---

CComposerAsIBytesWLenPriority::~CComposerAsIBytesWLenPriority() {
    // Grown past its block, the buffer's storage is the composer's again.
    if (m_pooled && m_buffer.data == m_pooled && m_buffer.capacity == m_pooled_capacity) {
        CBlockPool::Frames().Give(m_pooled, m_pooled_capacity);
        // The member buffer must no longer refer to a block that the pool now holds.
        m_buffer.data = nullptr;
    }
}

// Takes a block for `capacity` bytes and fills the first `size`; the rest is for what the composer
// appends. The block is taken and filled before the old buffer is freed, so a lack of memory
// leaves the old content in place.
ZvErrCode CComposerAsIBytesWLenPriority::Start(const void* data, uint64_t size,
                                               uint64_t capacity) {
    if ((!data && size) || size > capacity || capacity > SIZE_MAX)
        return zverr::COMMON_WRONG_ARGUMENTS;
    size_t room = 0;
    // Pooled blocks are heap blocks: the composer may still grow one.
    void* block = CBlockPool::Frames().Take(static_cast<size_t>(capacity), &room);
    if (!block) return zverr::COMMON_NO_MEMORY;
    if (size) std::memcpy(block, data, static_cast<size_t>(size));
    ZvMsgFreeCompose(&m_buffer);
    ZvMsgInitCompose(&m_buffer);
    m_buffer.data = static_cast<unsigned char*>(block);
    m_buffer.length = size;
    m_buffer.capacity = room;
    // Remembered apart from the buffer: the destructor gives the block to the pool only while
    // address and capacity are both still these.
    m_pooled = block;
    m_pooled_capacity = room;
    return 0;
}

ZvErrCode CComposerAsIBytesWLenPriority::CopyFrom(IBytesWLen* other) {
    if (!other) return zverr::COMMON_WRONG_ARGUMENTS;
    if (other == this) return 0;
    return Assign(other->GetConstData(), other->GetLength());
}

// Builds the new content in a separate buffer and swaps it in, so a failure leaves the old content
// unchanged. Afterwards the data is no longer the pooled block.
ZvErrCode CComposerAsIBytesWLenPriority::Assign(const void* data, uint64_t length) {
    if (!data && length) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvComposeBuffer fresh;
    if (const ZvErrCode rc = ZvMsgInitComposeForAppend2(&fresh, data, length, length)) return rc;
    std::swap(m_buffer.data, fresh.data);
    std::swap(m_buffer.length, fresh.length);
    std::swap(m_buffer.capacity, fresh.capacity);
    return 0;
}

ZvErrCode CComposerAsIBytesWLenPriority::Resize(uint64_t length) {
    // A shorter length keeps the storage and its capacity. Growing changes the capacity, by which
    // the destructor sees that the block no longer belongs to the pool, even if it grew in place.
    // Nothing here fills the added bytes.
    if (length > m_buffer.capacity) {
        void* grown = ZvSysParserMemRealloc(m_buffer.data, length);
        if (!grown) return zverr::COMMON_NO_MEMORY;
        m_buffer.data = static_cast<unsigned char*>(grown);
        m_buffer.capacity = length;
    }
    m_buffer.length = length;
    return 0;
}

// --- job tables ---

bool JobTable::Put(uint64_t send_id, ISchJob* job) {
    // Without a requester the limit of 0 is not looked at.
    return PutFor(send_id, job, Parties{}, 0) == 0;
}

// Stores the job and, for a named requester, counts it against `limit`: with a limit of 2 the
// third waiting send gets COMMON:OVERFLOW. On success the table takes over the caller's job
// reference; on any refusal the caller still holds it and must cancel and release the job.
ZvErrCode JobTable::PutFor(uint64_t send_id, ISchJob* job, Parties parties, uint32_t limit) {
    CZvLockGuard guard(m_lock);
    if (m_jobs.count(send_id) != 0) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!parties.requester.empty()) {
        uint32_t& count = m_per_requester[parties.requester];
        if (count >= limit) {
            // The lookup above created the entry; with a limit of 0 it must not stay behind.
            if (count == 0) m_per_requester.erase(parties.requester);
            return zverr::COMMON_OVERFLOW;
        }
        ++count;
    }
    m_jobs.emplace(send_id, Entry{job, std::move(parties)});
    return 0;
}

// Undoes the count made by PutFor. The caller holds m_lock and must call this before erasing the
// entry, because `entry` refers into the map. Counts that reach 0 are removed, so the map does not
// grow with requesters that are done.
void JobTable::ForgetLocked(const Entry& entry) {
    if (entry.parties.requester.empty()) return;
    const auto it = m_per_requester.find(entry.parties.requester);
    if (it == m_per_requester.end()) return;
    if (--it->second == 0) m_per_requester.erase(it);
}

// Removes the job and hands the table's reference to the caller. Answer and time-out may both try;
// the lock lets one of them have the job and gives the other null.
ISchJob* JobTable::Take(uint64_t send_id) {
    CZvLockGuard guard(m_lock);
    const auto it = m_jobs.find(send_id);
    if (it == m_jobs.end()) return nullptr;
    ISchJob* job = it->second.job;
    ForgetLocked(it->second);
    m_jobs.erase(it);
    return job;
}

// Looks without taking. No reference is added for *job, so once the lock is gone the pointer
// serves to be compared, as TakeExact does, and not to be called through.
bool JobTable::Peek(uint64_t send_id, ISchJob** job, Parties* parties) {
    CZvLockGuard guard(m_lock);
    const auto it = m_jobs.find(send_id);
    if (it == m_jobs.end()) return false;
    *job = it->second.job;
    *parties = it->second.parties;
    return true;
}

// Takes the job only if the id still stands for the job seen earlier. In the meantime it may have
// been answered, or the id may have been used again.
ISchJob* JobTable::TakeExact(uint64_t send_id, ISchJob* job) {
    CZvLockGuard guard(m_lock);
    const auto it = m_jobs.find(send_id);
    if (it == m_jobs.end() || it->second.job != job) return nullptr;
    ForgetLocked(it->second);
    m_jobs.erase(it);
    return job;
}

// Copies the rows so that the caller can do slow work, such as comparing addresses through the
// router, without holding the lock. The job pointers carry no reference; pass them back through
// TakeExact.
std::vector<JobTable::Row> JobTable::Snapshot() {
    CZvLockGuard guard(m_lock);
    std::vector<Row> rows;
    rows.reserve(m_jobs.size());
    for (const auto& [id, entry] : m_jobs) rows.push_back(Row{id, entry.job, entry.parties});
    return rows;
}

uint32_t JobTable::PendingOf(const std::string& requester) {
    CZvLockGuard guard(m_lock);
    const auto it = m_per_requester.find(requester);
    // Requesters with nothing pending have no entry.
    return it == m_per_requester.end() ? 0 : it->second;
}

// Empties the table under the lock, but cancels and releases outside it, so the scheduler is not
// called with the table locked. A time-out that runs meanwhile finds no entry and leaves the
// releasing to this loop. Without a scheduler the jobs are just released.
void JobTable::Clear(IScheduler* scheduler) {
    std::map<uint64_t, Entry> left;
    {
        CZvLockGuard guard(m_lock);
        left.swap(m_jobs);
        m_per_requester.clear();
    }
    for (auto& [id, entry] : left) {
        if (scheduler) scheduler->Cancel(entry.job);
        entry.job->Release();
    }
}

// --- the jobs ---

ReplyCallbackWrapper::ReplyCallbackWrapper(IReplyCallback* callback, JobTable* table,
                                           uint64_t send_id)
    : m_callback(callback), m_table(table), m_send_id(send_id) {
    // Held until the wrapper goes, so the callback is still there for a reply or a time-out
    // already on its way.
    if (m_callback) m_callback->AddRef();
}

ReplyCallbackWrapper::~ReplyCallbackWrapper() {
    if (m_callback) m_callback->Release();
}

// The time-out of a send made here. The passed lock is let go first, so that the callback does not
// run under it. The exchange from 1 to 0 is shared with Deliver: whichever comes first calls the
// callback, and the other returns without doing anything.
void ReplyCallbackWrapper::Execute(ICs* dispatch) {
    if (dispatch) dispatch->Unlock();
    uint32_t expected = 1;
    if (!m_pending.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
    // Finds nothing if the time-out ran before Send stored the job; Send notices that by Pending
    // and removes the entry itself.
    if (ISchJob* job = m_table->Take(m_send_id)) job->Release();
    if (!m_callback) return;
    if (const ZvErrCode rc = m_callback->ReplyFailed(zverr::MQ_TIMEOUT, m_send_id))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't process IReplyCallback::ReplyFailed");
}

// The reply's side of the exchange in Execute. The table is not touched, because ReceiveReplyFrame
// has already taken the job out. An error from the callback is logged and goes no further.
void ReplyCallbackWrapper::Deliver(const LLMsgHeader* header, const void* reply,
                                   IMsgConnection* from) {
    uint32_t expected = 1;
    if (!m_pending.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
    if (!m_callback) return;
    const ZvErrCode rc = m_callback->Reply(header, reply, from);
    if (rc == 0) return;
    char host[256] = "";
    ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
             "Couldn't process IReplyCallback::Reply;iconn 0x%p;LUID 0x%I64X;outgoing %d;is_def "
             "%d;host '%s';port %u",
             static_cast<void*>(from), from ? static_cast<uint64_t>(from->GetLUID()) : 0,
             from ? static_cast<int>(from->IsOutgoing()) : 0,
             from ? static_cast<int>(from->IsDefault()) : 0,
             from ? from->GetHost(host, sizeof host) : host, from ? from->GetPort() : 0u);
}

DestReplyCallbackWrapper::DestReplyCallbackWrapper(JobTable* table, uint64_t send_id,
                                                   IMsgConnection* from, const char* sender,
                                                   uint64_t timeout)
    : m_table(table), m_send_id(send_id), m_connection(from), m_sender(sender), m_timeout(timeout) {
    // Held so that PostReply can still try this connection whenever the answer comes.
    if (m_connection) m_connection->AddRef();
}

DestReplyCallbackWrapper::~DestReplyCallbackWrapper() {
    if (m_connection) m_connection->Release();
}

// The time-out at the destination tells nobody: it marks the send as timed out and removes the
// job, so a later reply no longer finds it. The source router runs its own time-out.
void DestReplyCallbackWrapper::Execute(ICs* dispatch) {
    if (dispatch) dispatch->Unlock();
    uint32_t expected = kPending;
    if (!m_state.compare_exchange_strong(expected, zverr::MQ_TIMEOUT, std::memory_order_acq_rel))
        return;
    if (ISchJob* job = m_table->Take(m_send_id)) job->Release();
}

// Returns 0 to the one caller that moves the state away from kPending. Otherwise the state found
// is returned, MQ_TIMEOUT or kAnswered, and PostReply and ReSend pass it on as their result.
uint32_t DestReplyCallbackWrapper::Answer() {
    uint32_t expected = kPending;
    if (m_state.compare_exchange_strong(expected, kAnswered, std::memory_order_acq_rel)) return 0;
    return expected;
}

// --- the service ---

ReplyService::ReplyService(IModuleServices* services)
    : m_services(services),
      m_max_pending_per_program([] {
          const int32_t value =
              ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "max_pending_sends_per_program",
                              static_cast<int32_t>(kDefaultMaxPendingPerProgram));
          // Zero and negative settings fall back to the default, so the limit cannot be switched
          // off this way.
          return value > 0 ? static_cast<uint32_t>(value) : kDefaultMaxPendingPerProgram;
      }()),
      m_id_node(IdNodePartNow()) {}

// True only if node and application both match. A missing router, a null address or a failed
// comparison counts as different.
bool ReplyService::SameAddress(const char* a, const char* b) {
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    bool same_node = false, same_application = false;
    return router && a && b &&
           router->CompareAddresses(a, b, true, &same_node, &same_application) == 0 &&
           same_node && same_application;
}

// Clears away the pending sends in which a closed program takes part, as requester or as
// destination. Without this they would stay, and count against the requester's limit, until their
// time-out. Nobody is sent a notice.
void ReplyService::DropJobsOf(const char* address) {
    if (!address || !*address) return;
    IScheduler* scheduler = m_services ? m_services->GetScheduler() : nullptr;
    size_t dropped = 0;
    for (const JobTable::Row& row : m_dest.Snapshot()) {
        // Jobs without a requester carry something other than a kMessageType message and have no
        // program addresses to compare.
        if (row.parties.requester.empty()) continue;
        if (!SameAddress(row.parties.requester.c_str(), address) &&
            !SameAddress(row.parties.destination.c_str(), address))
            continue;
        // The snapshot may be out of date: an answer or a time-out that took the job since then
        // leaves null here.
        ISchJob* job = m_dest.TakeExact(row.send_id, row.job);
        if (!job) continue;
        if (scheduler) scheduler->Cancel(job);
        // Its time-out, if already on its way, finds it answered.
        CZvRcPtr<IIocpTask> task(job->GetTask());
        if (task.get()) static_cast<DestReplyCallbackWrapper*>(task.get())->Answer();
        job->Release();
        ++dropped;
    }
    if (dropped)
        ZV_TRACE(ZvLogInfoEx, kCat, "Pending sends of a program that went dropped; addr '%s'; %u",
                 address, static_cast<unsigned>(dropped));
}

// Jobs still waiting are cancelled and released without calling their callbacks.
ReplyService::~ReplyService() {
    IScheduler* scheduler = m_services ? m_services->GetScheduler() : nullptr;
    m_source.Clear(scheduler);
    m_dest.Clear(scheduler);
}

ZvErrCode ReplyService::NewSendId(uint64_t* send_id) {
    if (!send_id) return zverr::COMMON_WRONG_ARGUMENTS;
    // The mask keeps bit 63 of the id clear, which marks the send as the router's own. With the
    // counter at 4 and a node part of 0xABCD1234 the id is 0x00000005ABCD1234. The counter's part
    // starts over after 2^31 ids.
    const uint32_t high = (m_id_counter.fetch_add(1, std::memory_order_relaxed) + 1) & 0x7FFFFFFFu;
    *send_id = (uint64_t{high} << 32) | m_id_node;
    return 0;
}

ZvErrCode ReplyService::GetSendId(const LLMsgHeader* ext, uint64_t* send_id) {
    if (!ext || !send_id) return zverr::COMMON_WRONG_ARGUMENTS;
    const ReplyExtHeader* delivered = Delivered(ext);
    if (!delivered) return zverr::MQ_PROTOCOL_ERROR;
    *send_id = delivered->send_id;
    return 0;
}

ZvErrCode ReplyService::GetSenderAddress(const LLMsgHeader* ext, char* buffer, size_t size) {
    if (!ext) return zverr::COMMON_WRONG_ARGUMENTS;
    const ReplyExtHeader* delivered = Delivered(ext);
    if (!delivered) return zverr::MQ_PROTOCOL_ERROR;
    const char* sender = delivered->sender;
    if (!sender) sender = "";
    const size_t length = std::strlen(sender);
    // The zero byte needs room too: a sender of 9 characters needs a buffer of 10.
    if (!buffer || size <= length) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, sender, length + 1);
    return 0;
}

ZvErrCode ReplyService::OwnRouterAddress(char* buffer, uint32_t size) {
    IRouter* router = m_services->GetRouter();
    if (!router) return zverr::COMMON_INTERNAL_ERROR;
    uint32_t length = size;
    return router->GetRouterAddress(buffer, &length);
}

ZvErrCode ReplyService::SendWithNewId(const char* to, const void* block, uint32_t size,
                                      uint64_t timeout, uint32_t type, IReplyCallback* callback,
                                      uint64_t* send_id, uint32_t flags) {
    uint64_t id = 0;
    // Can fail only on a null pointer, so the result is not looked at.
    NewSendId(&id);
    // Written before sending, because the reply may reach the callback before Send returns.
    if (send_id) *send_id = id;
    return Send(to, block, size, timeout, type, callback, id, flags);
}

// The order matters. The frame is built first, while a failure leaves nothing to undo. The job is
// then scheduled and stored, and only after that is the frame posted, because a reply can arrive
// at once and must find its job in m_source.
ZvErrCode ReplyService::Send(const char* to, const void* block, uint32_t size, uint64_t timeout,
                             uint32_t type, IReplyCallback* callback, uint64_t send_id,
                             uint32_t flags) {
    if (!to || !callback || (!block && size)) return zverr::COMMON_WRONG_ARGUMENTS;
    IRouter* router = m_services->GetRouter();
    IScheduler* scheduler = m_services->GetScheduler();
    if (!router || !scheduler) return zverr::COMMON_INTERNAL_ERROR;
    char dest[kAddressRoom], own[kAddressRoom];
    if (const ZvErrCode rc = DestRouterAddress(to, dest, sizeof dest)) return rc;
    if (const ZvErrCode rc = OwnRouterAddress(own, sizeof own)) return rc;
    // The two lowest flag bits are not passed on; the priority in bits 8 to 15 is.
    flags &= ~3u;
    const SendFrame f{send_id, type, own, to, timeout, block, block ? size : 0u};
    CComposerAsIBytesWLenPriority* frame = nullptr;
    if (const ZvErrCode rc = BuildFrame(
            kSendType, flags, SendFrameSize(f),
            [&](CZvComposeBuffer* b) { return ComposeSendFrame(b, f); }, &frame))
        return rc;
    // Owns the frame from here, so the early returns below need not release it.
    CZvRcPtr<IBytesWLen> frame_ref(frame);

    CZvRcPtr<ReplyCallbackWrapper> wrapper(new (std::nothrow)
                                               ReplyCallbackWrapper(callback, &m_source, send_id));
    if (!wrapper.get()) return zverr::COMMON_NO_MEMORY;
    const int64_t start = RelativeStart(timeout);
    ISchJob* job = nullptr;
    if (const ZvErrCode rc = scheduler->Schedule(wrapper.get(), &start, 0, &job)) return rc;
    if (!m_source.Put(send_id, job)) {
        scheduler->Cancel(job);
        job->Release();
        return zverr::COMMON_WRONG_ARGUMENTS;  // a send id already waiting
    }
    // A very short time-out can run before Put. Its Execute then found no entry to remove, so the
    // one stored since is taken out here. The callback gets ReplyFailed from Execute as well as
    // the caller getting MQ_TIMEOUT.
    if (!wrapper->Pending()) {
        if (ISchJob* left = m_source.Take(send_id)) left->Release();
        return zverr::MQ_TIMEOUT;
    }
    if (const ZvErrCode rc = router->PostBytes(dest, frame)) {
        // Null here means that a reply or the time-out has already taken the job and released it.
        if (ISchJob* left = m_source.Take(send_id)) {
            scheduler->Cancel(left);
            left->Release();
        }
        return rc;
    }
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Send sent; id 0x%I64X; to_addr '%s'", send_id, to);
    return 0;
}

// Posts a program's send without storing a job in m_source: no callback waits here. A reply whose
// id has kProgramSendBit set is passed to the program by ReceiveReplyFrame.
ZvErrCode ReplyService::SendFromLocal(const char* to, const void* block, uint32_t size,
                                      uint64_t timeout, uint32_t type, uint64_t send_id,
                                      uint32_t flags) {
    if (!to || (!block && size)) return zverr::COMMON_WRONG_ARGUMENTS;
    IRouter* router = m_services->GetRouter();
    if (!router) return zverr::COMMON_INTERNAL_ERROR;
    char dest[kAddressRoom], own[kAddressRoom];
    if (const ZvErrCode rc = DestRouterAddress(to, dest, sizeof dest)) return rc;
    if (const ZvErrCode rc = OwnRouterAddress(own, sizeof own)) return rc;
    const SendFrame f{send_id, type, own, dest, timeout, block, block ? size : 0u};
    CComposerAsIBytesWLenPriority* frame = nullptr;
    if (const ZvErrCode rc = BuildFrame(
            kSendType, flags & ~3u, SendFrameSize(f),
            [&](CZvComposeBuffer* b) { return ComposeSendFrame(b, f); }, &frame))
        return rc;
    CZvRcPtr<IBytesWLen> frame_ref(frame);
    // Delivered on this node, the message goes on to the program by reference.
    CFrameInHand in_hand(frame);
    return router->PostBytesByKey(dest, frame, 0);
}

// Takes a destination job, cancels its time-out and returns its task, which the callers put in a
// CZvRcPtr. With `expected` null, whatever job waits under the id is taken. The caller must still
// call Answer, because a time-out already running may have won.
DestReplyCallbackWrapper* ReplyService::TakeDestJob(uint64_t send_id, ISchJob* expected) {
    ISchJob* job = expected ? m_dest.TakeExact(send_id, expected) : m_dest.Take(send_id);
    if (!job) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Destination reply-job was not found; id 0x%I64X", send_id);
        return nullptr;
    }
    if (IScheduler* scheduler = m_services->GetScheduler()) scheduler->Cancel(job);
    // Fetched before the job's reference is given up.
    IIocpTask* task = job->GetTask();
    job->Release();
    // Holds because ReceiveSendFrame stores jobs with this type of task in m_dest.
    return static_cast<DestReplyCallbackWrapper*>(task);
}

ZvErrCode ReplyService::PostReplyFor(const void* block, uint32_t size, const LLMsgHeader* ext) {
    if (!ext) return zverr::COMMON_WRONG_ARGUMENTS;
    const ReplyExtHeader* delivered = Delivered(ext);
    if (!delivered) return zverr::MQ_PROTOCOL_ERROR;
    // ext->flags are those of the received send, so the reply travels with the same priority.
    return PostReply(block, size, delivered->send_id, ext->flags);
}

ZvErrCode ReplyService::PostReply(const void* block, uint32_t size, uint64_t send_id,
                                  uint32_t flags) {
    if (!block && size) return zverr::COMMON_WRONG_ARGUMENTS;
    // A program's send is answered only by the program it went to.
    ISchJob* waiting = nullptr;
    JobTable::Parties parties;
    // Peek leaves the job in place, so a reply refused below does not use up the send: the right
    // program can still answer it.
    if (m_dest.Peek(send_id, &waiting, &parties) && !parties.destination.empty()) {
        const char* from = nullptr;
        if (ZvMsgGetStandartFieldsFromBlock(block, size, nullptr, nullptr, nullptr, &from, nullptr,
                                            nullptr, nullptr, nullptr) == 0 &&
            from != nullptr && !SameAddress(from, parties.destination.c_str())) {
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Reply refused: not from the program the send went to; id 0x%I64X; "
                     "from '%s'; send_to '%s'",
                     send_id, from, parties.destination.c_str());
            // The same code as for an unknown id, so the caller cannot tell that such a send is
            // waiting.
            return zverr::MQ_ORIG_MSG_NOT_FOUND;
        }
    }
    // When Peek found a job, exactly that one is taken. If it was answered, timed out or replaced
    // under the same id since the comparison, nothing is taken.
    CZvRcPtr<DestReplyCallbackWrapper> job(TakeDestJob(send_id, waiting));
    if (!job.get()) return zverr::MQ_ORIG_MSG_NOT_FOUND;
    // From here on the send is used up: if building or sending the reply fails, the error goes to
    // the caller and the id cannot be answered again.
    if (const uint32_t state = job->Answer()) return state;

    CComposerAsIBytesWLenPriority* frame = nullptr;
    if (const ZvErrCode rc =
            BuildReplyFrame(send_id, job->m_sender.c_str(), block, size, flags & ~3u, &frame))
        return rc;
    CZvRcPtr<IBytesWLen> frame_ref(frame);
    // Answering a program of this node, the reply goes on to it by reference.
    CFrameInHand in_hand(frame);
    ZvErrCode rc = 0;
    // The connection the send came by is preferred. If there was none, or it is no longer logged
    // in, the way back is looked up from the sender's router address.
    if (job->m_connection && job->m_connection->IsLoggedIn()) {
        rc = job->m_connection->Send(frame, nullptr);
    } else {
        IRouter* router = m_services->GetRouter();
        if (!router) return zverr::COMMON_INTERNAL_ERROR;
        IMsgConnection* route = nullptr;
        uint32_t kind = 0;
        rc = router->GetRoute(job->m_sender.c_str(), &route, &kind, 0);
        // The sender is this very router: the frame is processed here as if it had arrived, with
        // no connection.
        if (rc == zverr::ROUTE_ME_ITSELF) {
            rc = m_services->ProcessLLMsg(frame, nullptr);
        } else if (rc == 0 && route) {
            rc = route->Send(frame, nullptr);
        }
        if (route) route->Release();
    }
    if (rc == 0)
        ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Reply sent; id 0x%I64X; orig_addr '%s'", send_id,
                     job->m_sender.c_str());
    return rc;
}

ZvErrCode ReplyService::ReSendFor(const char* to, const void* block, uint32_t size,
                                  const LLMsgHeader* ext, uint32_t flags) {
    if (!ext) return zverr::COMMON_WRONG_ARGUMENTS;
    const ReplyExtHeader* delivered = Delivered(ext);
    if (!delivered) return zverr::MQ_PROTOCOL_ERROR;
    // ext->type is the type of the carried message, which the new send frame must carry again.
    return ReSend(to, block, size, ext->type, delivered->send_id, flags);
}

// Passes a received send on to another address instead of answering it. The frame keeps the send
// id and the first sender's router address, so the reply goes straight there and not through this
// node. The job here ends, and the next node starts the time-out again at its full length.
ZvErrCode ReplyService::ReSend(const char* to, const void* block, uint32_t size, uint32_t type,
                               uint64_t send_id, uint32_t flags) {
    if (!to || (!block && size)) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvRcPtr<DestReplyCallbackWrapper> job(TakeDestJob(send_id));
    if (!job.get()) return zverr::MQ_ORIG_MSG_NOT_FOUND;
    if (const uint32_t state = job->Answer()) return state;
    IRouter* router = m_services->GetRouter();
    if (!router) return zverr::COMMON_INTERNAL_ERROR;
    const SendFrame f{send_id,        type,  job->m_sender.c_str(), to,
                      job->m_timeout, block, block ? size : 0u};
    // Body only: PostLLMsg is given the type and the flags separately.
    CZvComposeBuffer body;
    if (const ZvErrCode rc = ComposeSendFrame(&body, f)) return rc;
    if (body.length > 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
    char dest[kAddressRoom];
    if (const ZvErrCode rc = router->GetNodeRouterAddress(to, dest, sizeof dest)) return rc;
    const ZvErrCode rc = router->PostLLMsg(dest, kSendType, body.data,
                                           static_cast<uint32_t>(body.length), flags & ~3u);
    if (rc == 0)
        ZV_TRACE_OFF(ZvLogInfoEx, kCat, "ReSend sent; id 0x%I64X; orig_addr '%s'; to_addr '%s'",
                     send_id, job->m_sender.c_str(), to);
    return rc;
}

ZvErrCode ReplyService::BuildReply(IBytesWLen* buffer, uint64_t send_id, const char* sender,
                                   const void* block, uint32_t size) {
    if (!buffer || (!block && size)) return zverr::COMMON_WRONG_ARGUMENTS;
    CComposerAsIBytesWLenPriority* frame = nullptr;
    if (const ZvErrCode rc = BuildReplyFrame(send_id, sender, block, size, 0, &frame)) return rc;
    // The bytes go into the caller's own buffer, so the frame built here can be released at once.
    const ZvErrCode rc = buffer->Assign(frame->GetConstData(), frame->GetLength());
    frame->Release();
    return rc;
}

// Like BuildReply without the copy: the caller gets the frame itself and has to release it.
ZvErrCode ReplyService::BuildReplyNew(IBytesWLenPriority** out, uint64_t send_id,
                                      const char* sender, const void* block, uint32_t size) {
    if (!out || (!block && size)) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = nullptr;
    CComposerAsIBytesWLenPriority* frame = nullptr;
    if (const ZvErrCode rc = BuildReplyFrame(send_id, sender, block, size, 0, &frame)) return rc;
    *out = frame;
    return 0;
}

// For a caller that may be the message's destination itself. 0 means the message is the caller's
// to process, with `inner` and `message` describing it and no job stored.
// COMMON:MESSAGE_WAS_INTERCEPTED means it was handed on or dropped. `message` points into `body`.
ZvErrCode ReplyService::ReceiveSend(const char* own_application, const LLMsgHeader* header,
                                    const void* body, IMsgConnection* from, LLMsgHeader* inner,
                                    const void** message) {
    if (!own_application || !header || !inner || !message) return zverr::COMMON_WRONG_ARGUMENTS;
    return ReceiveSendFrame(own_application, header, body, from, inner, message);
}

ZvErrCode ReplyService::ProcessLLMsg(const LLMsgHeader* header, const void* body,
                                     IMsgConnection* from) {
    if (!header) return zverr::COMMON_WRONG_ARGUMENTS;
    if (header->type == kSendType) {
        const ZvErrCode rc = ReceiveSendFrame(nullptr, header, body, from, nullptr, nullptr);
        // To the frame's sender a message handed on, or dropped on purpose, is no error.
        return rc == zverr::COMMON_MESSAGE_WAS_INTERCEPTED ? 0 : rc;
    }
    if (header->type == kReplyType) return ReceiveReplyFrame(header, body, from);
    // The registration covers types up to 0x3FFF; the ones not handled above are ignored.
    return 0;
}

ZvErrCode ReplyService::ReceiveSendFrame(const char* own_application, const LLMsgHeader* header,
                                         const void* body, IMsgConnection* from, LLMsgHeader* inner,
                                         const void** message) {
    SendFrame f;
    const ZvErrCode parsed = ParseSendFrame(body, header->size, &f);
    // Filled in even when parsing failed. ParseSendFrame has then reset `f`, so the caller sees
    // size 0, type 0 and a null message, not leftovers.
    if (inner) {
        *inner = LLMsgHeader{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion,
                             static_cast<uint32_t>(f.message_size), f.inner_type, 0};
        *message = f.message;
    }
    if (parsed != 0) return parsed;
    // The inner header and the message functions take 32-bit sizes; the cast below must not cut
    // the value.
    if (f.message_size > 0xFFFFFFFFu) return zverr::MSG_BAD_PARSE_BLOCK;
    const auto message_size = static_cast<uint32_t>(f.message_size);
    // Messages that come over a connection must pass its CheckSender before anything is posted or
    // stored. Frames handed in without a connection skip this.
    if (f.inner_type == kMessageType && from &&
        !from->CheckSender(kMessageType, f.message, message_size))
        return zverr::COMMON_MESSAGE_WAS_INTERCEPTED;
    IRouter* router = m_services->GetRouter();
    IScheduler* scheduler = m_services->GetScheduler();
    if (!router || !scheduler) return zverr::COMMON_INTERNAL_ERROR;
    // Any result other than 0 ends the work here, so no job is stored for a send that this node
    // does not handle itself.
    if (const ZvErrCode rc =
            router->PostToForeign(f.to, kSendType, body, header->size, header->flags))
        return rc;
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Send received; id 0x%I64X; orig_addr '%s'; to_addr '%s'",
                 f.send_id, f.sender, f.to);

    if (f.inner_type == kMessageType) {
        uint32_t type = 0;
        uint64_t sid = 0, rid = 0, body_size = 0;
        const char *msg_from = nullptr, *msg_to = nullptr, *category = nullptr;
        const void* msg_body = nullptr;
        if (ZvMsgGetStandartFieldsFromBlock(f.message, f.message_size, &type, &sid, &rid, &msg_from,
                                            &msg_to, &category, &msg_body, &body_size) != 0 ||
            msg_from == nullptr) {
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Drop the message because couldn't get addr_from; system_type 0x%x",
                     header->type);
            return zverr::COMMON_MESSAGE_WAS_INTERCEPTED;
        }
        // The message must name a sender on the node the frame came from. For "n1.router",
        // "n1.app" passes. Comparing the lengths first keeps "n10.app" from passing on its first
        // two characters.
        const size_t node = NodeLength(msg_from);
        if (node != NodeLength(f.sender) || std::strncmp(msg_from, f.sender, node) != 0) {
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Drop the message because check addr_from failed; orig_addr '%s'; msg_addr "
                     "'%s'; system_type 0x%x",
                     f.sender, msg_from, header->type);
            return zverr::COMMON_MESSAGE_WAS_INTERCEPTED;
        }
        if (own_application && msg_to) {
            const char* dot = std::strchr(msg_to, '.');
            // A message to "n1.app" matches the application "app"; the node part is not compared
            // here. This returns before a job is made, so the caller handles the message without
            // one.
            if (std::strcmp(dot ? dot + 1 : msg_to, own_application) == 0) return 0;
        }
    }

    JobTable::Parties parties;
    // Other carried types leave both names empty: such sends do not count against the limit, are
    // passed over by DropJobsOf and are not compared with the replier in PostReply.
    if (f.inner_type == kMessageType) {
        const char* msg_from = nullptr;
        const char* msg_to = nullptr;
        ZvMsgGetStandartFieldsFromBlock(f.message, f.message_size, nullptr, nullptr, nullptr,
                                        &msg_from, &msg_to, nullptr, nullptr, nullptr);
        parties.requester = msg_from ? msg_from : "";
        parties.destination = msg_to ? msg_to : "";
    }
    CZvRcPtr<DestReplyCallbackWrapper> job(
        new (std::nothrow) DestReplyCallbackWrapper(&m_dest, f.send_id, from, f.sender, f.timeout));
    if (!job.get()) return zverr::COMMON_NO_MEMORY;
    const int64_t start = RelativeStart(f.timeout);
    ISchJob* sch_job = nullptr;
    if (const ZvErrCode rc = scheduler->Schedule(job.get(), &start, 0, &sch_job)) return rc;
    if (const ZvErrCode rc =
            m_dest.PutFor(f.send_id, sch_job, std::move(parties), m_max_pending_per_program)) {
        // Cancelling may come too late for a time-out already on its way. Answer makes that
        // time-out return early; otherwise, for an id delivered twice, it would take the first
        // send's job out of the table.
        scheduler->Cancel(sch_job);
        job->Answer();
        sch_job->Release();
        if (rc == zverr::COMMON_OVERFLOW)
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Send refused: its sender waits on too many sends; id 0x%I64X; limit %u",
                     f.send_id, m_max_pending_per_program);
        return rc;  // COMMON:WRONG_ARGUMENTS: the same send delivered twice
    }
    // Lives on the stack, and `sender` points into the frame's body, so it is valid during the
    // call below and no longer. The frame's flags are copied for the reply's priority.
    ReplyExtHeader ext{{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion, message_size,
                        f.inner_type, header->flags},
                       f.send_id,
                       f.sender};
    ZvErrCode rc = 0;
    {
        // Lets GetSendId, GetSenderAddress, PostReplyFor and ReSendFor recognise the header while
        // the processor runs. The job is already stored, so the processor may answer before
        // SendLLMsg returns.
        CDeliveringScope delivering(&ext);
        rc = m_services->SendLLMsg(&ext.header, f.message, from);
    }
    // Success becomes "intercepted", because 0 tells ReceiveSend's caller to process the message
    // itself.
    return rc == 0 ? zverr::COMMON_MESSAGE_WAS_INTERCEPTED : rc;
}

ZvErrCode ReplyService::ReceiveReplyFrame(const LLMsgHeader* header, const void* body,
                                          IMsgConnection* from) {
    ReplyFrame f;
    if (const ZvErrCode rc = ParseReplyFrame(body, header->size, &f)) return rc;
    if (f.reply_size > 0xFFFFFFFFu) return zverr::MSG_BAD_PARSE_BLOCK;
    IRouter* router = m_services->GetRouter();
    if (!router) return zverr::COMMON_INTERNAL_ERROR;
    // A reply without an address is processed right here. For one with an address, a result other
    // than 0 means there is nothing to do on this node.
    if (f.reply_address) {
        if (const ZvErrCode rc = router->PostToForeign(f.reply_address, kReplyType, body,
                                                       header->size, header->flags))
            return rc;
    }
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Reply received; id 0x%I64X; reply_addr '%s'", f.send_id,
                 f.reply_address ? f.reply_address : "");

    if ((f.send_id & kProgramSendBit) == 0) {
        ISchJob* job = m_source.Take(f.send_id);
        if (!job) {
            ZV_TRACE(ZvLogWarningEx, kCat, "Source reply-job was not found; id 0x%I64X", f.send_id);
            // Usual for a reply that comes after its time-out, so it is logged and not returned as
            // an error.
            return 0;
        }
        if (IScheduler* scheduler = m_services->GetScheduler()) scheduler->Cancel(job);
        CZvRcPtr<IIocpTask> task(job->GetTask());
        job->Release();
        LLMsgHeader reply_header = *header;
        // The callback gets the reply block and not the whole frame. With no address and a 10-byte
        // reply the frame's body has 26 bytes, while the header passed on says 10. Type and flags
        // stay those of the frame.
        reply_header.size = static_cast<uint32_t>(f.reply_size);
        // Holds because Send stores jobs with a ReplyCallbackWrapper in m_source. If the time-out
        // was faster, Deliver does nothing.
        static_cast<ReplyCallbackWrapper*>(task.get())->Deliver(&reply_header, f.reply, from);
        return 0;
    }

    // The answer to a program's own send goes to it as a plain reply frame.
    uint32_t type = 0;
    uint64_t sid = 0, rid = 0, body_size = 0;
    const char *msg_from = nullptr, *msg_to = nullptr, *category = nullptr;
    const void* msg_body = nullptr;
    // The frame names routers, not programs, so the program to answer is read from the reply
    // message's own destination field.
    if (!f.reply ||
        ZvMsgGetStandartFieldsFromBlock(f.reply, f.reply_size, &type, &sid, &rid, &msg_from,
                                        &msg_to, &category, &msg_body, &body_size) != 0 ||
        msg_to == nullptr) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Can't get addr_to from reply msg; system_type 0x%x; id 0x%I64x", header->type,
                 f.send_id);
        return zverr::MQ_INVALID_DESTINATION;
    }
    // The body is the reply block itself: a slice of the reply frame when
    // this node built it, else a copy.
    IBytesWLenPriority* frame =
        MakeSendFrame(kReplyToProgramType, f.reply, static_cast<uint32_t>(f.reply_size), 0);
    if (!frame) return zverr::COMMON_NO_MEMORY;
    CZvRcPtr<IBytesWLen> frame_ref(frame);
    // A failed post is logged and 0 is returned all the same: the reply frame itself was read and
    // handled.
    if (const ZvErrCode rc = router->PostBytesByKey(msg_to, frame, 0))
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Can't post reply to zvmq; err %R; pAddr '%s'; syst 0x%x; reply-id 0x%I64x; ", rc,
                 msg_to, header->type, f.send_id);
    return 0;
}

// --- the module table's row ---

namespace {

// Hands the service the programs of this node that go; detached before the
// service is deleted.
class CProgramsGone final : public ILinkNotifHandler {
  public:
    explicit CProgramsGone(ReplyService* service) : m_service(service) {}
    // Waits for an OnClose that is running, because that one holds the lock through DropJobsOf.
    // After it returns, this object no longer uses the service, even if a late notice arrives.
    void Detach() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_service = nullptr;
    }
    void OnLoginSucceeded(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginFailed(IMsgConnection*, ZvErrCode) override {}
    void OnClose(IMsgConnection*, uint32_t, uint32_t link_kind, const char* peer) override {
        // Links of other kinds, and closings without an address, name no program of this node.
        if (link_kind != kLocalLinkKind || !peer || !*peer) return;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_service) m_service->DropJobsOf(peer);
    }

  private:
    static constexpr uint32_t kLocalLinkKind = 8;
    std::mutex m_lock;
    ReplyService* m_service;
};

// Set by LoadReplyModule and given up by UnloadReplyModule, which releases this reference.
CProgramsGone* g_programs_gone = nullptr;

}  // namespace

bool LoadReplyModule(module::CModule* host) {
    auto* service = new (std::nothrow) ReplyService(host);
    if (!service) return false;
    ZV_TRACE_OFF(ZvLogInfoEx, "reply", "RouteReply loaded.");
    // From here on frames can reach the service, so it is complete before it is registered. If
    // registering fails, nothing else refers to it and it can be deleted.
    if (host->RegisterLLMsgTypes(kSendType, 0x3FFF, service, false) != 0) {
        delete service;
        return false;
    }
    auto* watch = new (std::nothrow) CProgramsGone(service);
    // Without memory for the watcher the module still loads; the pending sends of a closed program
    // then wait for their time-out.
    if (watch) {
        host->AddLinkNotifHandler(watch);
        g_programs_gone = watch;
    }
    host->Modules().reply = service;
    return true;
}

// The order matters: the watcher is removed and detached before the service is deleted, so that a
// program closing at this moment cannot reach a deleted service. The exchange clears the global
// first, so a second call skips this part, and deleting the null pointer then does nothing.
void UnloadReplyModule(module::CModule* host) {
    if (CProgramsGone* watch = std::exchange(g_programs_gone, nullptr)) {
        host->RemoveLinkNotifHandler(watch);
        watch->Detach();
        watch->Release();
    }
    delete static_cast<ReplyService*>(host->Modules().reply);
    host->Modules().reply = nullptr;
}

}  // namespace NS_RouterReply
