/*
 * Delivers messages between programs with repetition: a message is stored before it is first sent,
 * and its current step is repeated until the other side answers or the message expires. Post puts
 * a message for another node into the source map and sends it there; one for its own node goes
 * straight into the destination map and to the program. Replies, acknowledgement frames and retry
 * timers then move it from state to state. Maps, states and store are shared under one lock.
 * Finished ids can go to the duplicates, by which a repeated frame is recognised.
 */
#include "grnt/grnt.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <new>
#include <vector>

#include "grnt/grnt_log.h"
#include "module/module.h"
#include "zvsys/ini.h"
#include "zvsys/log_mask.h"
#include "zvsys/msg_block.h"
#include "zvsys/trace.h"

namespace NS_RouterGRNT {

namespace {

// Types 0x8000 and 0x8001 travel between routers and are answered with a result code; 0x8002 and
// 0x8003 are acknowledgements from programs and get no answer. 0x4010 and 0x4011 are what
// PostToApp posts to programs. 0x8004 is registered as the end of the range, but ProcessLLMsg
// refuses it as unexpected.
enum : uint32_t {
    kMessageFrame = 0x8000,
    kConfirmationFrame = 0x8001,
    kDestinationAck = 0x8002,
    kSourceAck = 0x8003,
    kLastType = 0x8004,
    kToDestinationApp = 0x4010,
    kToSourceApp = 0x4011,
};

constexpr uint32_t kLocalLink = 8;
// A bit of msg_flags: flags 3 ask for a confirmation, flags 1 do not. Without it a message ends
// once it is delivered; with it the source program is told of the delivery and has to acknowledge
// that as well.
constexpr uint32_t kWantsConfirmation = 2;
constexpr int64_t kUnitsPerSecond = 10000000;  // 100-ns units
constexpr const char* kDefaultConnect = "ZvDBSQLite3;;ZvMQGrnt3.db";

uint32_t LoadU32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Copied with memcpy because a frame body promises no alignment: FindAcknowledged reads an id that
// starts 4 bytes into one.
uint64_t LoadU64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A zero or negative setting gives way to the default with a warning, so with a positive default
// the result lies between 1 and 2147483647. Post needs this for the expiry period, which it
// refuses when it is not positive as a signed number.
uint32_t IniPeriod(const char* key, uint32_t def) {
    const int32_t value = ZvIniCustGetInt(ZV_INI_PROCESS, "grnt", key, static_cast<int32_t>(def));
    if (value <= 0) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Incorrect INI-value of '%s'. Default value used", key);
        return def;
    }
    return static_cast<uint32_t>(value);
}

// Copies an address into a record field; false when it does not fit.
bool CopyAddress(char (&to)[256], const char* from) {
    const size_t length = std::strlen(from);
    // 255 characters and the terminating zero just fill the 256-byte field. Nothing is written for
    // a longer address.
    if (length > 255) return false;
    std::memcpy(to, from, length + 1);
    return true;
}

}  // namespace

// ---- the message in memory ----

class CGRNT::CMsgInfo : public DbRec_Grnt_msg, public IReplyCallback {
  public:
    // The object starts with one reference, which its creator hands to a map. The map holds a
    // plain pointer standing for that reference, so code that erases an entry must either release
    // the message or move the reference elsewhere.
    explicit CMsgInfo(CGRNT* owner) : m_owner(owner) {}

    ZvErrCode Reply(const LLMsgHeader* header, const void* reply, IMsgConnection*) override {
        // OnReply and the steps it starts expect the module lock to be held, so it is taken here,
        // before the message's state is looked at. Whatever the reply leads to, the caller gets 0.
        CZvLockGuard guard(m_owner->Lock());
        m_owner->OnReply(this, header, reply);
        return 0;
    }
    ZvErrCode ReplyFailed(ZvErrCode code, uint64_t) override {
        CZvLockGuard guard(m_owner->Lock());
        m_owner->OnReplyFailed(this, code);
        return 0;
    }

    CGRNT* m_owner;
    // Not part of the stored record; Open works it out again from the two addresses when it loads
    // a row.
    bool m_same_node = false;
    // The pending retry, or null when none is scheduled. The message owns a reference to the job,
    // released by CancelJob or, once the job has fired, by OnRetry.
    ISchJob* m_job = nullptr;
    // Raised whenever a scheduled retry stops being valid, so that a task already on its way can
    // be told from the current one.
    uint32_t m_generation = 0;
    // Router addresses cached by RouterAddressOf; empty until the first successful lookup.
    std::string m_dest_router;
    std::string m_source_router;
};

// One scheduled retry of a message. Its reference keeps the message in memory even if it is
// dropped while the task waits. It remembers the generation it was made for: a task made at
// generation 5 does nothing once the message has reached 6.
class CGRNT::CMsgTimeout : public IIocpTask {
  public:
    CMsgTimeout(CMsgInfo* msg, uint32_t generation) : m_msg(msg), m_generation(generation) {
        m_msg->AddRef();
    }
    ~CMsgTimeout() override { m_msg->Release(); }
    void Execute(ICs* dispatch) override {
        // The lock handed in by the caller is given up before the module lock is taken, so this
        // task does not hold the two together.
        if (dispatch) dispatch->Unlock();
        CZvLockGuard guard(m_msg->m_owner->Lock());
        m_msg->m_owner->OnRetry(m_msg, m_generation);
    }
    const char* GetName() override { return "CMsgTimeout"; }

  private:
    CMsgInfo* m_msg;
    uint32_t m_generation;
};

// Starts the expiry sweep. Unlike CMsgTimeout it takes no module lock, because Sweep takes it
// itself.
class CGRNT::CTimer : public IIocpTask {
  public:
    explicit CTimer(CGRNT* owner) : m_owner(owner) {}
    void Execute(ICs* dispatch) override {
        if (dispatch) dispatch->Unlock();
        m_owner->Sweep();
    }
    const char* GetName() override { return "CTimer"; }

  private:
    CGRNT* m_owner;
};

// ---- the module ----

CGRNT::CGRNT(IModuleServices* services) : m_services(services) {}

CGRNT::~CGRNT() {
    CZvLockGuard guard(m_lock);
    Close();
}

bool CGRNT::RegisterTypes() {
    return m_services->RegisterLLMsgTypes(kMessageFrame, kLastType, this, false) == 0;
}

void CGRNT::ReadSettings() {
    m_expire_period = IniPeriod("expire_period", 2592000);
    m_repeat_period = IniPeriod("repeat_period", 300);
    const uint32_t sweep = IniPeriod("expire_timer_period", 300);
    // Limited to 2147483 s before the multiplication, so the result is at most 2147483000 ms and
    // still fits the signed period that Open passes to the scheduler. The default of 300 s becomes
    // 300000 ms.
    m_sweep_ms = std::min<uint32_t>(sweep, 0x7FFFFFFF / 1000) * 1000;
    char connect[1024] = "";
    ZvIniCustGetStr(ZV_INI_PROCESS, connect, sizeof connect, "grnt", "dbconnect", "");
    m_connect = connect[0] ? connect : kDefaultConnect;
}

// A failed opening is not reported: everything half done is closed again and the result is still
// 0. The module then stays stopped until a message or a frame calls EnsureOpen, which tries again
// without demanding that the store exists.
ZvErrCode CGRNT::Start() {
    CZvLockGuard guard(m_lock);
    if (m_started) return 0;
    const ZvErrCode rc = Open(true);
    if (rc != 0) Close();
    return 0;
}

void CGRNT::Stop() {
    CZvLockGuard guard(m_lock);
    if (!m_started) return;
    Close();
    ZV_TRACE(ZvLogInfoEx, kCat, "GRNT-module stopped");
}

// Opens the module on first use. The caller holds the lock. On failure Close undoes whatever Open
// had reached, so the next call starts from a clean state, and unlike in Start the error goes back
// to the caller.
ZvErrCode CGRNT::EnsureOpen() {
    if (m_started) return 0;
    const ZvErrCode rc = Open(false);
    if (rc != 0) Close();
    return rc;
}

namespace {
struct LoadContext {
    std::vector<DbRec_Grnt_msg>* rows;
};
void CollectRow(void* user, const DbRec_Grnt_msg& rec) {
    static_cast<LoadContext*>(user)->rows->push_back(rec);
}
}  // namespace

// Opens the store, starts the sweep timer and resumes the stored messages, with the lock held by
// the caller. It does not clean up after itself: on an error the timer job, the maps and m_started
// may already be set, and both callers answer that with Close.
ZvErrCode CGRNT::Open(bool must_exist) {
    ReadSettings();
    bool created = false;
    if (const ZvErrCode rc = m_store.Open(m_connect, must_exist, &created)) return rc;
    IScheduler* scheduler = m_services->GetScheduler();
    {
        CZvRcPtr<CTimer> timer(new (std::nothrow) CTimer(this));
        // In units of 100 ns: 300000 ms become -3,000,000,000, which is 300 s, the same length as
        // the period passed with it.
        const int64_t start = -static_cast<int64_t>(m_sweep_ms) * 10000;
        ZvErrCode rc = timer && scheduler ? 0 : zverr::COMMON_NO_MEMORY;
        if (rc == 0)
            rc = scheduler->Schedule(timer.get(), &start, static_cast<int32_t>(m_sweep_ms),
                                     &m_sweep_job);
        if (rc != 0) {
            m_sweep_job = nullptr;
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't start timer");
            return rc;
        }
    }
    m_started = true;
    // A store that has just been created has no rows to resume.
    if (!created) {
        std::vector<DbRec_Grnt_msg> rows;
        LoadContext context{&rows};
        if (const ZvErrCode rc = m_store.LoadRows(&CollectRow, &context)) return rc;
        IRouter* router = m_services->GetRouter();
        for (const DbRec_Grnt_msg& rec : rows) {
            const std::string tail = Tail(rec);
            if (rec.block_size == 0) {
                ZV_TRACE(ZvLogErrorEx, kCat,
                         "Loaded message with zero block size. Incorrect message skipped%s",
                         tail.c_str());
                continue;
            }
            bool same_node = false, same_app = false;
            // Whether both programs are on one node is not stored, yet later steps depend on it:
            // OnDestinationAck and OnSourceAck use it to choose between deleting a message and
            // moving it to the duplicates. A row for which it cannot be found out is therefore
            // skipped.
            if (!router || router->CompareAddresses(rec.addr_to, rec.addr_from, true, &same_node,
                                                    &same_app) != 0) {
                ZV_TRACE(ZvLogErrorEx, kCat,
                         "Couldn't compare addresses of loaded message. Message skipped%s",
                         tail.c_str());
                continue;
            }
            const uint8_t state = rec.msg_state;
            if (state != kSending && state != kWaitConfirmation && state != kConfirming &&
                state != kPosting && state != kConfirmBack) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Loaded message with unknown state. Message skipped%s",
                         tail.c_str());
                continue;
            }
            // The numeric state alone tells the side: values below 19 belong to the source map,
            // the rest to the destination map. A new state must be numbered to match and added to
            // the check above.
            Map& map = state < 19 ? m_source : m_destination;
            // Both maps are searched, because an id may be in one of them only; a message on a
            // single node changes from one map to the other under the same id.
            if (m_source.count(rec.grnt_id) || m_destination.count(rec.grnt_id)) {
                ZV_TRACE(ZvLogErrorEx, kCat,
                         "Loaded message with already existing ID. Message skipped%s",
                         tail.c_str());
                continue;
            }
            auto* msg = new (std::nothrow) CMsgInfo(this);
            if (!msg) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Not enough memory for create new message");
                continue;
            }
            // Only the record part is overwritten; the owner, job and generation set up by the
            // constructor stay as they are.
            static_cast<DbRec_Grnt_msg&>(*msg) = rec;
            msg->m_same_node = same_node;
            map.emplace(rec.grnt_id, msg);
        }
        // Resumed once all are in their maps.
        std::vector<CMsgInfo*> all;
        // The pointers are gathered first because a step can drop its message, which erases it
        // from the map and would break a loop running over that map.
        for (auto& [id, msg] : m_source) all.push_back(msg);
        for (auto& [id, msg] : m_destination) all.push_back(msg);
        for (CMsgInfo* msg : all) {
            // Keeps the message alive through its step, in which Drop may release the map's
            // reference.
            msg->AddRef();
            RepeatStep(msg);
            msg->Release();
        }
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "GRNT-module started");
    return 0;
}

// Also called after an opening that failed halfway, so each part copes with not having been set
// up. The messages are forgotten in memory without a change to their rows, and the next opening
// resumes them from there.
void CGRNT::Close() {
    IScheduler* scheduler = m_services->GetScheduler();
    if (m_sweep_job) {
        if (scheduler) scheduler->Cancel(m_sweep_job);
        m_sweep_job->Release();
        m_sweep_job = nullptr;
    }
    for (Map* map : {&m_source, &m_destination}) {
        for (auto& [id, msg] : *map) {
            // A retry task or a reply may already be waiting for the lock, holding on to this
            // message. The changed generation turns the task away, and the finished state turns
            // the reply away, even if the module has been opened again by then.
            msg->m_generation += 2;
            msg->msg_state = kFinished;
            CancelJob(msg);
            msg->Release();
        }
        map->clear();
    }
    m_store.Close();
    m_started = false;
}

// ---- posting ----

ZvErrCode CGRNT::Post(ZvMsg* msg, uint32_t flags, uint64_t* id) {
    if (id) *id = 0;
    if (!msg) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_lock);
    if (const ZvErrCode rc = EnsureOpen()) return rc;
    IReplyService* reply = m_services->GetReplyService();
    IRouter* router = m_services->GetRouter();
    if (!reply || !router) return zverr::COMMON_OBJECT_NOT_INITED;

    uint64_t grnt_id = 0;
    if (const ZvErrCode rc = reply->NewSendId(&grnt_id)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't create new GRNT_ID");
        return rc;
    }
    // Set as soon as the id exists, so an error further down can return with a non-zero id
    // although no message was accepted.
    if (id) *id = grnt_id;

    uint32_t expire = 0;
    // A missing field is the normal case and takes the configured default, which is also written
    // into the message; any other error ends the call.
    if (const ZvErrCode rc = ZvMsgCopyFieldUINT32(msg, "Zv_GrntExpPeriod", &expire)) {
        if (rc != zverr::MSG_FIELD_NOT_FOUND) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't get field EXPIRE_PERIOD from the new message");
            return rc;
        }
        expire = m_expire_period;
        if (const ZvErrCode set = ZvMsgSetFieldUINT32(msg, "Zv_GrntExpPeriod", expire)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, set, kCat,
                     "Coudln't set field EXPIRE_PERIOD in the new message");
            return set;
        }
    }
    // The period is added to the current time as a signed number of seconds, so values from
    // 2147483648 up are refused along with zero: 3,000,000,000 would turn into -1,294,967,296.
    if (static_cast<int32_t>(expire) <= 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect EXPIRE_PERIOD value");
        return 2;
    }
    uint32_t repeat = 0;
    if (const ZvErrCode rc = ZvMsgCopyFieldUINT32(msg, "Zv_GrntRepPeriod", &repeat)) {
        if (rc != zverr::MSG_FIELD_NOT_FOUND) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't get field REPEAT_PERIOD from the new message");
            return rc;
        }
        // The default must go into the message itself, because the destination router reads the
        // repeat period from the block and refuses a message without it.
        repeat = m_repeat_period;
        if (const ZvErrCode set = ZvMsgSetFieldUINT32(msg, "Zv_GrntRepPeriod", repeat)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, set, kCat,
                     "Couldn't set field REPEAT_PERIOD in the new message");
            return set;
        }
    }
    if (repeat == 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect REPEAT_PERIOD value");
        return 2;
    }

    ZvTIME moment{};
    ZvTimeGetCurrent(&moment);
    ZvTimeAddEx(&moment, zvtime::SECONDS, static_cast<int32_t>(expire));
    // Both fields have to be in place before the block is made below, since that copy is what gets
    // stored and sent. The moment is absolute, so source and destination let the message expire at
    // the same time rather than counting a period from its arrival.
    if (ZvMsgSetFieldUINT64(msg, "Zv_GrntId", grnt_id) != 0 ||
        ZvMsgSetField(msg, "Zv_GrntExpMoment", &moment, sizeof moment) != 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't set additional fields in the new message");
        return zverr::COMMON_INTERNAL_ERROR;
    }

    uint64_t block_size = 0;
    if (const ZvErrCode rc = ZvMsgGetMessageBlockSize(msg, &block_size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get message block size");
        return rc;
    }
    // The record keeps the block's size in 32 bits, so a larger block could not be described.
    if (block_size > 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
    std::string block;
    try {
        block.resize(block_size);
    } catch (const std::bad_alloc&) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Not enough memory for message block;size %u",
                 static_cast<uint32_t>(block_size));
        return 1;
    }
    if (const ZvErrCode rc = ZvMsgSaveMessageToBlock(msg, block.data(), block.size())) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't save message to block");
        return rc;
    }

    char full_to[1025], full_from[1025];
    bool same_node = false;
    if (const ZvErrCode rc = ReadAddresses(block.data(), static_cast<uint32_t>(block.size()),
                                           "Couldn't get address field from new message", full_to,
                                           full_from, &same_node))
        return rc;
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Posting new GRNT-message;grnt_id 0x%" PRIX64
             ";addr_to '%s';addr_from '%s';flags 0x%X",
             grnt_id, full_to, full_from, flags);

    CZvRcPtr<CMsgInfo> info(new (std::nothrow) CMsgInfo(this));
    if (!info) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Not enough memory for create new message");
        return 1;
    }
    info->grnt_id = grnt_id;
    // On a single node there is no other router to send to. The message starts in the state a
    // received one has, waiting in the destination map for its program's acknowledgement.
    info->msg_state = same_node ? kPosting : kSending;
    if (!CopyAddress(info->addr_to, full_to) || !CopyAddress(info->addr_from, full_from)) {
        // A longer address would be cut and reach another program.
        ZV_TRACE(
            ZvLogErrorEx, kCat,
            "Address of the new message longer than 255 characters;addr_to '%s';addr_from '%s'",
            full_to, full_from);
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    info->block_size = static_cast<uint32_t>(block.size());
    info->expire_moment = moment;
    info->repeat_period = repeat;
    info->msg_flags = flags;
    info->llmsg_flags = 0;
    info->m_same_node = same_node;

    Map& map = same_node ? m_destination : m_source;
    if (!map.emplace(grnt_id, info.get()).second) {
        ZV_TRACE(ZvLogErrorEx, kCat, "%s%s",
                 same_node ? "Couldn't add new message to the destination messages map"
                           : "Couldn't add new message to the source messages map",
                 Tail(*info).c_str());
        return 3;
    }
    // Stored before the first send, because retries and a later opening take the block from the
    // store. If storing fails, the map entry is removed; `info` still owns the reference at this
    // point, so the object is freed with it.
    if (const ZvErrCode stored = m_store.StoreMessage(*info, block.data(), false)) {
        map.erase(grnt_id);
        return stored;
    }
    // From here on the message is accepted: a failure in the first step leads to a retry and is
    // not returned. That step may also drop the message, so `kept` is not used after it.
    CMsgInfo* kept = info.detach();  // the map's reference
    if (same_node)
        PostToDestinationApp(kept, &block);
    else
        SendToDestinationNode(kept, &block);
    return 0;
}

// The full destination and source addresses of a message block and whether
// they are on one node.
ZvErrCode CGRNT::ReadAddresses(const void* block, uint32_t size, const char* failure,
                               char (&full_to)[1025], char (&full_from)[1025], bool* same_node) {
    uint32_t type = 0;
    uint64_t sid = 0, rid = 0, body_size = 0;
    const char *from = nullptr, *to = nullptr, *category = nullptr;
    const void* body = nullptr;
    IRouter* router = m_services->GetRouter();
    uint32_t to_length = sizeof full_to, from_length = sizeof full_from;
    ZvErrCode rc = ZvMsgGetStandartFieldsFromBlock(block, size, &type, &sid, &rid, &from, &to,
                                                   &category, &body, &body_size);
    // A block can be readable and still lack one of its addresses; that counts as a missing field.
    if (rc == 0 && (!to || !from)) rc = zverr::MSG_FIELD_NOT_FOUND;
    if (rc == 0 && !router) rc = zverr::COMMON_OBJECT_NOT_INITED;
    if (rc == 0) rc = router->GetFullAddress(to, full_to, &to_length);
    if (rc == 0) rc = router->GetFullAddress(from, full_from, &from_length);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "%s", failure);
        return rc;
    }
    bool same_app = false;
    if (const ZvErrCode cmp =
            router->CompareAddresses(full_to, full_from, true, same_node, &same_app)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, cmp, kCat,
                 "Couldn't compare addresses;addr1 '%s';addr2 '%s'", full_to, full_from);
        return cmp;
    }
    return 0;
}

// ---- the steps ----

ZvErrCode CGRNT::RouterAddressOf(CMsgInfo* msg, bool destination, const char** out) {
    std::string& cached = destination ? msg->m_dest_router : msg->m_source_router;
    // Only a successful lookup is remembered, so a retry after a failure asks the router again.
    // The pointer handed out belongs to the message and is valid as long as the message is.
    if (cached.empty()) {
        IRouter* router = m_services->GetRouter();
        if (!router) return zverr::COMMON_OBJECT_NOT_INITED;
        char buffer[1025];
        if (const ZvErrCode rc = router->GetNodeRouterAddress(
                destination ? msg->addr_to : msg->addr_from, buffer, sizeof buffer))
            return rc;
        cached = buffer;
    }
    *out = cached.c_str();
    return 0;
}

bool CGRNT::BlockFor(CMsgInfo* msg, const std::string* in_hand, std::string* loaded,
                     const std::string** block) {
    // The first attempt has the block at hand and saves a read; repeated ones pass null and load
    // it. `loaded` belongs to the caller because *block may point to it after the return.
    if (in_hand) {
        *block = in_hand;
        return true;
    }
    bool damaged = false;
    if (m_store.LoadBlock(*msg, loaded, &damaged) != 0) {
        // A damaged block will not get better by waiting, so the message is dropped; other
        // failures are tried again later. After false the message may be gone, and callers must
        // return without touching it.
        if (damaged)
            Drop(msg);
        else
            ScheduleRetry(msg);
        return false;
    }
    *block = loaded;
    return true;
}

// Sends the block to the destination's router or the id back to the source's router. After a
// successful send no retry is scheduled: the message itself is the callback, and OnReply or
// OnReplyFailed takes the next step. Only a send that could not start needs the timer.
void CGRNT::SendToNode(CMsgInfo* msg, bool destination, const void* data, uint32_t size) {
    IReplyService* reply = m_services->GetReplyService();
    const char* to = nullptr;
    ZvErrCode rc = reply ? RouterAddressOf(msg, destination, &to) : zverr::COMMON_OBJECT_NOT_INITED;
    uint64_t send_id = 0;
    if (rc == 0)
        rc = reply->SendWithNewId(to, data, size, uint64_t{msg->repeat_period} * kUnitsPerSecond,
                                  destination ? kMessageFrame : kConfirmationFrame, msg, &send_id,
                                  0);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "%s%s",
                 destination ? "Couldn't send message to the destination node"
                             : "Couldn't send confirmation th the source node",
                 Tail(*msg).c_str());
        ScheduleRetry(msg);
    }
}

void CGRNT::SendToDestinationNode(CMsgInfo* msg, const std::string* in_hand) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Sending message to the destination node%s", Tail(*msg).c_str());
    std::string loaded;
    const std::string* block = nullptr;
    if (!BlockFor(msg, in_hand, &loaded, &block)) return;
    SendToNode(msg, true, block->data(), static_cast<uint32_t>(block->size()));
}

void CGRNT::SendConfirmationToSourceNode(CMsgInfo* msg) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Sending confirmation message to the source node%s",
             Tail(*msg).c_str());
    const uint64_t id = msg->grnt_id;
    SendToNode(msg, false, &id, sizeof id);
}

void CGRNT::PostToApp(CMsgInfo* msg, bool destination, const void* data, uint32_t size) {
    IRouter* router = m_services->GetRouter();
    IMsgConnection* conn = nullptr;
    uint32_t kind = 0;
    ZvErrCode rc =
        router ? router->GetRoute(destination ? msg->addr_to : msg->addr_from, &conn, &kind, 0)
               : zverr::COMMON_OBJECT_NOT_INITED;
    const char* what = destination ? "Couldn't post message to the destination app"
                                   : "Couldn't post message to the source app";
    // The address was local when the message was accepted. If its route now leads over another
    // kind of link, nothing is posted, but the message stays and the route is looked up again at
    // the next retry.
    if (rc == 0 && kind != kLocalLink) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::MQ_NODE_NAME_CHANGED, kCat,
                 "%s - node name changed%s", what, Tail(*msg).c_str());
    } else {
        if (rc == 0)
            rc = conn->PostLLMsg(destination ? kToDestinationApp : kToSourceApp, data, size, 0);
        if (rc != 0) ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "%s%s", what, Tail(*msg).c_str());
    }
    if (conn) conn->Release();
    // Scheduled after a successful post too, since a program sends no reply, only a later
    // acknowledgement. Until that arrives the same data is posted again after each repeat period,
    // so a program may see a message more than once.
    ScheduleRetry(msg);
}

void CGRNT::PostToDestinationApp(CMsgInfo* msg, const std::string* in_hand) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Posting message to the destination app%s", Tail(*msg).c_str());
    std::string loaded;
    const std::string* block = nullptr;
    if (!BlockFor(msg, in_hand, &loaded, &block)) return;
    PostToApp(msg, true, block->data(), static_cast<uint32_t>(block->size()));
}

void CGRNT::PostConfirmationToSourceApp(CMsgInfo* msg) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Posting confirmation to the source app%s", Tail(*msg).c_str());
    const uint64_t id = msg->grnt_id;
    PostToApp(msg, false, &id, sizeof id);
}

void CGRNT::CancelJob(CMsgInfo* msg) {
    if (!msg->m_job) return;
    if (IScheduler* scheduler = m_services->GetScheduler()) scheduler->Cancel(msg->m_job);
    msg->m_job->Release();
    msg->m_job = nullptr;
}

void CGRNT::ScheduleRetry(CMsgInfo* msg) {
    // Raised before the old job is cancelled: its task may already be running and waiting for the
    // lock, where cancelling would come too late. The new task is made with the new number.
    ++msg->m_generation;
    CancelJob(msg);
    IScheduler* scheduler = m_services->GetScheduler();
    CZvRcPtr<CMsgTimeout> task(new (std::nothrow) CMsgTimeout(msg, msg->m_generation));
    // 300 s become -3,000,000,000 units of 100 ns. The period passed to Schedule is 0, as each
    // step that needs another retry schedules it anew.
    const int64_t start = -static_cast<int64_t>(msg->repeat_period) * kUnitsPerSecond;
    ZvErrCode rc = task && scheduler ? 0 : zverr::COMMON_NO_MEMORY;
    if (rc == 0) rc = scheduler->Schedule(task.get(), &start, 0, &msg->m_job);
    if (rc != 0) {
        msg->m_job = nullptr;
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't schedule message processing. Message processing stopped%s",
                 Tail(*msg).c_str());
        // With no timer and no reply expected, nothing would move the message on. It leaves memory
        // only; its row is still there for the next opening.
        Drop(msg);
    }
}

// Takes a message out of memory and makes late tasks and replies ignore it, without touching the
// store. The map's reference is released here, so a caller that still needs the message must hold
// one of its own.
void CGRNT::Drop(CMsgInfo* msg) {
    bool owned = false;
    for (Map* map : {&m_source, &m_destination}) {
        auto it = map->find(msg->grnt_id);
        // The entry must be this very object, not just one with the same id. As only a found entry
        // leads to a release, a second Drop of the same message does not release it twice.
        if (it == map->end() || it->second != msg) continue;
        map->erase(it);
        owned = true;
    }
    ++msg->m_generation;
    msg->msg_state = kFinished;
    CancelJob(msg);
    if (owned) msg->Release();
}

// Starts the current step again, after a retry or an opening. Null for the block makes the step
// load it from the store. A message waiting for its confirmation has nothing to repeat and falls
// to the default: the confirmation frame or the sweep ends the wait.
void CGRNT::RepeatStep(CMsgInfo* msg) {
    switch (msg->msg_state) {
        case kSending:
            SendToDestinationNode(msg, nullptr);
            break;
        case kConfirming:
            PostConfirmationToSourceApp(msg);
            break;
        case kPosting:
            PostToDestinationApp(msg, nullptr);
            break;
        case kConfirmBack:
            SendConfirmationToSourceNode(msg);
            break;
        default:
            break;
    }
}

void CGRNT::OnRetry(CMsgInfo* msg, uint32_t generation) {
    if (!m_started || generation != msg->m_generation) return;
    // This job has just fired, so its handle is let go without cancelling. Cleared first, it is
    // also out of the way when the step below schedules the next retry.
    if (msg->m_job) {
        msg->m_job->Release();
        msg->m_job = nullptr;
    }
    CZvRcPtr<CMsgInfo> hold = CZvRcPtr<CMsgInfo>::Share(msg);
    RepeatStep(msg);
}

void CGRNT::DeliveredToDestinationNode(CMsgInfo* msg) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Message delivered to the destination node%s", Tail(*msg).c_str());
    const bool confirm = (msg->msg_flags & kWantsConfirmation) != 0;
    // Removing the block and recording the new state form one transaction: a stop in between must
    // not leave a row that is still to be sent but has no block. The state in memory follows only
    // after the commit.
    ZvErrCode rc = m_store.Begin();
    if (rc == 0) rc = m_store.DeleteBlock(*msg);
    if (rc == 0)
        rc =
            confirm ? m_store.UpdateState(*msg, kWaitConfirmation) : m_store.MoveToDups(*msg, true);
    if (rc == 0) rc = m_store.Commit();
    if (rc != 0) {
        m_store.Rollback();
        // Sending once more does no harm: the destination finds the id in its map or its
        // duplicates and answers 0, which brings the message back here for another attempt at the
        // store.
        SendToDestinationNode(msg, nullptr);
        return;
    }
    if (confirm) {
        ++msg->m_generation;
        CancelJob(msg);
        msg->msg_state = kWaitConfirmation;
    } else {
        Drop(msg);
    }
}

void CGRNT::OnReply(CMsgInfo* msg, const LLMsgHeader* header, const void* reply) {
    if (!m_started) return;
    const uint8_t state = msg->msg_state;
    // Only these two states wait for a router's answer. A reply that arrives after the message has
    // moved on, for instance because the confirmation came first, ends here.
    if (state != kSending && state != kConfirmBack) return;
    CZvRcPtr<CMsgInfo> hold = CZvRcPtr<CMsgInfo>::Share(msg);
    if (!header || header->size != 4 || !reply) {
        ZV_TRACE(ZvLogErrorWithCodeEx, 2, kCat, "Incorrect reply received%s", Tail(*msg).c_str());
        return;
    }
    // The other router's ProcessLLMsg sends its result as this 32-bit code; 0 means that the frame
    // was accepted or had been handled before.
    const ZvErrCode code = LoadU32(reply);
    if (state == kSending) {
        if (code == 0) {
            DeliveredToDestinationNode(msg);
            return;
        }
        ZV_TRACE(ZvLogErrorWithCodeEx, code, kCat,
                 "Message processing on the destination node failed%s", Tail(*msg).c_str());
        SendToDestinationNode(msg, nullptr);
        return;
    }
    if (code == 0) {
        ZV_TRACE(ZvLogInfoEx, kCat, "Confirmation delivered to the source node%s",
                 Tail(*msg).c_str());
        if (m_store.MoveToDups(*msg, false) == 0) {
            Drop(msg);
            return;
        }
    } else {
        ZV_TRACE(ZvLogErrorWithCodeEx, code, kCat,
                 "Confirmation processing on the source node failed%s", Tail(*msg).c_str());
    }
    // Reached when the source refused the confirmation and also when it accepted it but the move
    // to the duplicates failed. In the second case the source recognises the repeated id and
    // answers 0 again.
    SendConfirmationToSourceNode(msg);
}

void CGRNT::OnReplyFailed(CMsgInfo* msg, ZvErrCode code) {
    if (!m_started) return;
    const uint8_t state = msg->msg_state;
    if (state != kSending && state != kConfirmBack) return;
    CZvRcPtr<CMsgInfo> hold = CZvRcPtr<CMsgInfo>::Share(msg);
    ZV_TRACE(ZvLogErrorWithCodeEx, code, kCat, "Reply failed%s", Tail(*msg).c_str());
    if (state == kSending)
        SendToDestinationNode(msg, nullptr);
    else
        SendConfirmationToSourceNode(msg);
}

// ---- frames ----

bool CGRNT::FromLocalLink(IMsgConnection* from) {
    IRouter* router = m_services->GetRouter();
    uint32_t kind = 0;
    return from && router && router->GetLinkKind(from, &kind) == 0 && kind == kLocalLink;
}

bool CGRNT::IsProgramOf(IMsgConnection* from, const char* address) {
    if (!from) return true;  // this router's own call
    IRouter* router = m_services->GetRouter();
    char own[1025];
    if (!router || router->GetConnAddress(from, own, sizeof own, kLocalLink) != 0) return false;
    bool same_node = false, same_app = false;
    // Both must match: another program on the same node may not acknowledge the message.
    return router->CompareAddresses(own, address, true, &same_node, &same_app) == 0 && same_node &&
           same_app;
}

ZvErrCode CGRNT::ProcessLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection* from) {
    if (!header) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint32_t type = header->type;
    if (type != kMessageFrame && type != kConfirmationFrame && type != kDestinationAck &&
        type != kSourceAck) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Unexpected LLMsg received;type:0x%X", type);
        return zverr::MQ_PROTOCOL_ERROR;
    }
    IReplyService* reply = m_services->GetReplyService();
    if (type == kMessageFrame || type == kConfirmationFrame) {
        // Router-to-router frames come through the reply service only: from
        // a program's link, or over a router link by themselves (a plain
        // header, no send to answer, no sender checked), they are refused.
        uint64_t send_id = 0;
        if (FromLocalLink(from) || !reply || reply->GetSendId(header, &send_id) != 0) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Unexpected LLMsg received;type:0x%X", type);
            return zverr::MQ_PROTOCOL_ERROR;
        }
    }
    ZvErrCode rc = 0;
    {
        CZvLockGuard guard(m_lock);
        // The store may still be closed after a failed start. If it cannot be opened now, a router
        // gets the error as its answer and keeps the message for repetition, while an
        // acknowledgement's sender gets no frame and the error is returned.
        rc = EnsureOpen();
        if (rc == 0) {
            switch (type) {
                case kMessageFrame:
                    rc = OnMessageFrame(header, body);
                    break;
                case kConfirmationFrame:
                    rc = OnConfirmationFrame(header, body);
                    break;
                case kDestinationAck:
                    return OnDestinationAck(body, header->size, from);
                default:
                    return OnSourceAck(body, header->size, from);
            }
        } else if (type == kDestinationAck || type == kSourceAck) {
            return rc;
        }
    }
    // Posted after the lock has been released. The processing result travels to the sending router
    // in the reply, so the return value is 0 even when the frame was refused.
    const uint32_t code = rc;
    const ZvErrCode posted =
        reply ? reply->PostReplyFor(&code, sizeof code, header) : zverr::COMMON_OBJECT_NOT_INITED;
    if (posted != 0) ZV_TRACE(ZvLogErrorWithCodeEx, posted, kCat, "Couldn't post reply");
    return 0;
}

ZvErrCode CGRNT::OnMessageFrame(const LLMsgHeader* header, const void* body) {
    const uint32_t size = header->size;
    uint64_t id = 0;
    if (const ZvErrCode rc = ZvMsgCopyFieldFromBlockUINT64(body, size, "Zv_GrntId", &id)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get GRNT_ID from received message");
        return rc;
    }
    // Answered with success: the source repeats a message whose earlier reply was lost, and must
    // learn that it can stop. The duplicates are searched next because a finished message is no
    // longer in the map.
    if (m_destination.count(id)) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Message already received;grnt_id 0x%" PRIX64, id);
        return 0;
    }
    bool in_dups = false;
    if (const ZvErrCode rc = m_store.IsInDups(id, &in_dups)) return rc;
    if (in_dups) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Received message already in DUPS;grnt_id 0x%" PRIX64, id);
        return 0;
    }
    uint32_t repeat = 0;
    if (const ZvErrCode rc =
            ZvMsgCopyFieldFromBlockUINT32(body, size, "Zv_GrntRepPeriod", &repeat)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't get REPEAT_PERIOD field from received message block");
        return rc;
    }
    if (repeat == 0) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect REPEAT_PERIOD field in received message");
        return 2;
    }
    ZvTIME moment{};
    uint64_t moment_size = sizeof moment;
    if (const ZvErrCode rc =
            ZvMsgCopyFieldFromBlock(body, size, "Zv_GrntExpMoment", &moment, &moment_size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't get EXPIRE_MOMENT field from received message block");
        return rc;
    }
    uint32_t flags = 0;
    if (const ZvErrCode rc = ZvMsgCopyFieldFromBlockUINT32(body, size, "Zv_Flags", &flags)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't get FLAGS field from received message block");
        return rc;
    }
    char full_to[1025], full_from[1025];
    bool same_node = false;
    if (const ZvErrCode rc =
            ReadAddresses(body, size, "Couldn't get address field from received message block",
                          full_to, full_from, &same_node))
        return rc;
    CZvRcPtr<CMsgInfo> info(new (std::nothrow) CMsgInfo(this));
    if (!info) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Not enough memory for create new message");
        return 1;
    }
    info->grnt_id = id;
    info->msg_state = kPosting;
    if (!CopyAddress(info->addr_to, full_to) || !CopyAddress(info->addr_from, full_from)) {
        ZV_TRACE(ZvLogErrorEx, kCat,
                 "Address of the received message longer than 255 characters;addr_to "
                 "'%s';addr_from '%s'",
                 full_to, full_from);
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    info->block_size = size;
    info->expire_moment = moment;
    info->repeat_period = repeat;
    info->msg_flags = flags;
    info->m_same_node = same_node;
    ZV_TRACE(ZvLogInfoEx, kCat, "Source message received on destination node%s",
             Tail(*info).c_str());
    if (!m_destination.emplace(id, info.get()).second) {
        ZV_TRACE(ZvLogErrorEx, kCat,
                 "Couldn't add received message to the destination messages map%s",
                 Tail(*info).c_str());
        return 3;
    }
    // The message has to be stored before 0 is returned, because that answer makes the source
    // delete its own block. On an error the entry is removed again and the source keeps its copy.
    if (const ZvErrCode stored = m_store.StoreMessage(*info, body, false)) {
        m_destination.erase(id);
        return stored;
    }
    // The body is copied because the posting step takes a string, the same form in which it gets a
    // block from Post or the store.
    const std::string block(static_cast<const char*>(body), size);
    PostToDestinationApp(info.detach(), &block);
    return 0;
}

ZvErrCode CGRNT::OnConfirmationFrame(const LLMsgHeader* header, const void* body) {
    if (header->size < 8) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect confirmation LLMsg received");
        return 3;
    }
    const uint64_t id = LoadU64(body);
    auto it = m_source.find(id);
    if (it == m_source.end()) {
        bool in_dups = false;
        // An id missing from the map may belong to a message already finished here. If so, 0 lets
        // the destination stop repeating the confirmation; an id unknown to both is an error.
        if (const ZvErrCode rc = m_store.IsInDups(id, &in_dups)) return rc;
        if (in_dups) {
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Received confirmation already in DUPS;grnt_id 0x%" PRIX64, id);
            return 0;
        }
        ZV_TRACE(ZvLogErrorEx, kCat, "Unexpected confirmation received;grnt_id 0x%" PRIX64, id);
        return zverr::MQ_UNEXPECTED_GRNT_CONF;
    }
    CMsgInfo* msg = it->second;
    // Still sending: the destination node's answer to the message is on its
    // way or lost, while its program has the message already. The
    // confirmation says both; answered without a state change, it would be
    // lost for good, the destination having moved the message to its
    // duplicates.
    const bool overtook = msg->msg_state == kSending && (msg->msg_flags & kWantsConfirmation);
    // Any other state means that the confirmation was taken earlier. Answering 0 ends the
    // repetition without posting to the program a second time.
    if (msg->msg_state != kWaitConfirmation && !overtook) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Confirmation already received;grnt_id 0x%" PRIX64, id);
        return 0;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Confirmation message received on source node%s",
             Tail(*msg).c_str());
    // An overtaking confirmation needs two changes, the block removed and the state set, hence a
    // transaction. In the usual case the block went when the send was answered, and the single
    // update stands alone.
    ZvErrCode rc = overtook ? m_store.Begin() : 0;
    if (rc == 0 && overtook) rc = m_store.DeleteBlock(*msg);
    if (rc == 0) rc = m_store.UpdateState(*msg, kConfirming);
    if (rc == 0 && overtook) rc = m_store.Commit();
    if (rc != 0) {
        if (overtook) m_store.Rollback();
        return rc;
    }
    if (overtook) {
        // The send's pending retry and its late answer no longer apply.
        ++msg->m_generation;
        CancelJob(msg);
    }
    msg->msg_state = kConfirming;
    PostConfirmationToSourceApp(msg);
    return 0;
}

// The message a program acknowledges (0x8002 at the destination, 0x8003 at
// the source): at least 12 bytes, the id after the first 4; only the
// message's own program may end it.
ZvErrCode CGRNT::FindAcknowledged(const void* body, uint32_t size, IMsgConnection* from,
                                  bool destination, CMsgInfo** out) {
    *out = nullptr;
    if (size < 12) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect LLMsg received");
        return zverr::MQ_PROTOCOL_ERROR;
    }
    const uint64_t id = LoadU64(static_cast<const char*>(body) + 4);
    const Map& map = destination ? m_destination : m_source;
    auto it = map.find(id);
    // The state is checked as well as the id, so a second acknowledgement, sent because the
    // program got the message twice, changes nothing. The result is 0 with *out null, which is why
    // callers test the pointer and not the code.
    if (it == map.end() || it->second->msg_state != (destination ? kPosting : kConfirming)) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Message state already changed;grnt_id 0x%" PRIX64, id);
        return 0;
    }
    if (!IsProgramOf(from, destination ? it->second->addr_to : it->second->addr_from)) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Acknowledgement from another program refused%s",
                 Tail(*it->second).c_str());
        return zverr::MQ_PROTOCOL_ERROR;
    }
    *out = it->second;
    return 0;
}

// Ends the destination program's part. Without a confirmation the message is finished: deleted on
// a single node, where no router can send it again, or else moved to the duplicates. With one, it
// goes on to the source program directly or through the source's router.
ZvErrCode CGRNT::OnDestinationAck(const void* body, uint32_t size, IMsgConnection* from) {
    CMsgInfo* msg = nullptr;
    if (const ZvErrCode rc = FindAcknowledged(body, size, from, true, &msg); !msg) return rc;
    const uint64_t id = msg->grnt_id;
    ZV_TRACE(ZvLogInfoEx, kCat, "Message delivered to the destination app%s", Tail(*msg).c_str());
    const bool confirm = (msg->msg_flags & kWantsConfirmation) != 0;
    const bool same = msg->m_same_node;
    // One transaction covers the block and the state. If it fails, memory is unchanged and the
    // retry stays scheduled, so the program gets the message again and can acknowledge it once
    // more.
    ZvErrCode rc = m_store.Begin();
    if (rc == 0) rc = m_store.DeleteBlock(*msg);
    if (rc == 0) {
        if (!confirm)
            rc = same ? m_store.DeleteMessage(*msg) : m_store.MoveToDups(*msg, true);
        else
            rc = m_store.UpdateState(*msg, same ? kConfirming : kConfirmBack);
    }
    if (rc == 0) rc = m_store.Commit();
    if (rc != 0) {
        m_store.Rollback();
        return rc;
    }
    // Drop and the steps below may release the map's reference while this method still uses the
    // message.
    CZvRcPtr<CMsgInfo> hold = CZvRcPtr<CMsgInfo>::Share(msg);
    if (!confirm) {
        Drop(msg);
        return 0;
    }
    ++msg->m_generation;
    CancelJob(msg);
    if (!same) {
        msg->msg_state = kConfirmBack;
        SendConfirmationToSourceNode(msg);
        return 0;
    }
    // The message changes maps, and the reference moves with the pointer: erasing releases nothing
    // and inserting adds nothing. FindAcknowledged will look for it in the source map when the
    // source program answers.
    m_destination.erase(id);
    msg->msg_state = kConfirming;
    if (!m_source.emplace(id, msg).second) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't add message to the source messages map%s",
                 Tail(*msg).c_str());
        ++msg->m_generation;
        msg->msg_state = kFinished;
        msg->Release();  // the destination map's reference
        return 3;
    }
    PostConfirmationToSourceApp(msg);
    return 0;
}

ZvErrCode CGRNT::OnSourceAck(const void* body, uint32_t size, IMsgConnection* from) {
    CMsgInfo* msg = nullptr;
    if (const ZvErrCode rc = FindAcknowledged(body, size, from, false, &msg); !msg) return rc;
    ZV_TRACE(ZvLogInfoEx, kCat, "Confirmation delivered to the source app%s", Tail(*msg).c_str());
    const ZvErrCode rc =
        msg->m_same_node ? m_store.DeleteMessage(*msg) : m_store.MoveToDups(*msg, false);
    if (rc != 0) {
        // Waits in the source map for the expiry sweep to move it.
        ++msg->m_generation;
        CancelJob(msg);
        msg->msg_state = kFinished;
        return 0;
    }
    Drop(msg);
    return 0;
}

// ---- the expiry sweep ----

void CGRNT::Sweep() {
    CZvLockGuard guard(m_lock);
    if (!m_started) return;
    ZvTIME now{};
    ZvTimeGetCurrent(&now);
    for (Map* map : {&m_source, &m_destination}) {
        // Collected first, since erasing an entry inside the loop over the map would invalidate
        // its iterator.
        std::vector<CMsgInfo*> expired;
        for (auto& [id, msg] : *map)
            if (ZvTimeCmp(&msg->expire_moment, &now) <= 0) expired.push_back(msg);
        for (CMsgInfo* msg : expired) {
            const ZvTIME& t = msg->expire_moment;
            char moment[64];
            std::snprintf(moment, sizeof moment, ";expire_moment %04u-%02u-%02u %02u:%02u:%02u",
                          unsigned{t.year}, unsigned{t.month}, unsigned{t.day}, unsigned{t.hour},
                          unsigned{t.minute}, unsigned{t.second});
            ZV_TRACE(ZvLogWarningEx, kCat, "Moving expired message the DUPS%s%s",
                     Tail(*msg).c_str(), moment);
            // Each message has its own transaction, so one failure does not undo the others. The
            // failed one stays in its map with its retries running, and the next sweep tries it
            // again.
            ZvErrCode rc = m_store.Begin();
            if (rc == 0) rc = m_store.DeleteBlock(*msg);
            if (rc == 0) rc = m_store.MoveToDups(*msg, true);
            if (rc == 0) rc = m_store.Commit();
            if (rc != 0) {
                m_store.Rollback();
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                         "Couldn't move expired message the DUPS%s%s", Tail(*msg).c_str(), moment);
                continue;
            }
            map->erase(msg->grnt_id);
            // Done by hand instead of through Drop because the map is known here. A late retry or
            // reply is turned away by the generation or the state, and the map's reference is
            // released last.
            msg->m_generation += 2;
            msg->msg_state = kFinished;
            CancelJob(msg);
            msg->Release();
        }
    }
    // Uses the same moment as the loops above and runs even when some of the moves failed.
    m_store.DeleteExpiredDups(now);
}

// ---- the module table's row ----

bool LoadGrntModule(module::CModule* host) {
    auto* grnt = new (std::nothrow) CGRNT(host);
    if (!grnt) return false;
    if (!grnt->RegisterTypes()) {
        host->RemoveFrameProcs(nullptr, grnt);
        delete grnt;
        return false;
    }
    host->Modules().grnt = grnt;
    return true;
}

void UnloadGrntModule(module::CModule* host) {
    auto* grnt = static_cast<CGRNT*>(host->Modules().grnt);
    // The frame types must be given up before the object is deleted, or a frame arriving
    // afterwards would reach a freed processor. The destructor then cancels the jobs and closes
    // the store.
    if (grnt) host->RemoveFrameProcs(nullptr, grnt);
    delete grnt;
    host->Modules().grnt = nullptr;
}

}  // namespace NS_RouterGRNT
