/*
 * Keeps a stream's lock depth, state and change counter, and runs its error, close, reset and
 * timer procedures. A close ends in ResetStream, which drops the storage and returns the state to
 * closed, while an error keeps the storage attached. Notify is called on the storage with the lock
 * left completely; OnError, OnClose and SaveState are called with it held. SetState marks each
 * transition in the counter, which is how a step that gave up the lock learns that the stream
 * moved.
 */
#include "stream/stream.h"

#include <cstring>
#include <mutex>

#include "frame/registry.h"
#include "plat/thread.h"
#include "stream/log.h"
#include "stream/pending_notification.h"
#include "stream/tick.h"
#include "zvsys/ini.h"
#include "zvsys/print.h"

namespace nm_ZvReplClient {

// ---- Options.

uint32_t MapProtocolOption(int32_t value, const char* tag) {
    // Small values are choices and not versions: 0 gives 10, 1 and 2 give 12, while 13 and 14
    // stand for themselves. A value such as 7 is logged and becomes 14.
    switch (value) {
        case 0:
            return 10;
        case 1:
        case 2:
            return 12;
        case 13:
        case 14:
            return static_cast<uint32_t>(value);
        default:
            // Below 0 is as wrong as 3 to 12 and 15 or more.
            REPL_ERROR("Wrong value in ini section:'options:zvrepl' key:'new_protocol';%s", tag);
            REPL_INFO("Protocol version was set to %d", 14);
            return 14;
    }
}

namespace {

struct Options {
    uint32_t version = 14;
    uint32_t recv_timeout = 0;
};

const Options& ReadOptions(const char* tag) {
    static std::once_flag once;
    static Options options;
    // The first caller in the process does the reading, and its tag is the one a wrong value is
    // logged under. Later callers get the same values, whatever the ini holds by then.
    std::call_once(once, [tag] {
        options.version = MapProtocolOption(
            ZvIniCustGetInt(ZV_INI_PROCESS, "options:zvrepl", "new_protocol", 14), tag);
        const int32_t t = ZvIniCustGetInt(ZV_INI_PROCESS, "options:zvrepl", "recv_timeout", 0);
        // A negative setting counts as 0, so -5 cannot turn into a huge unsigned timeout.
        options.recv_timeout = t > 0 ? static_cast<uint32_t>(t) : 0;
    });
    return options;
}

}  // namespace

uint32_t OfferedProtocolVersion(const char* tag) {
    return ReadOptions(tag).version;
}

uint32_t ConfiguredRecvTimeout() {
    return ReadOptions("").recv_timeout;
}

// ---- The object.

CStream::CStream() {
    // The tag comes first because the option reading and the log line below use it.
    ZvSysSNPrintf(m_tag, sizeof m_tag, "strm 0x%p", static_cast<void*>(this));
    const uint32_t now = Tick();
    // All three clocks start at the creation time, so the first intervals are not measured from
    // zero.
    m_last_send = m_last_recv = m_last_data = now;
    m_offered_version = OfferedProtocolVersion(m_tag);
    RegisterStreamCounters(m_profile);
    REPL_INFO("Stream created;%s", m_tag);
}

CStream::~CStream() = default;

void CStream::Lock() {
    m_lock.Lock();
    // The depth changes only while the lock is held: raised after entering, lowered before
    // leaving.
    ++m_depth;
}

void CStream::Unlock() {
    --m_depth;
    m_lock.Unlock();
}

int CStream::LeaveAll() {
    // Copied first, because each Unlock lowers m_depth and another thread may change it after the
    // last one. A thread two levels deep leaves twice and gets 2 back to hand to EnterAgain.
    const int depth = m_depth;
    for (int i = 0; i < depth; ++i) Unlock();
    return depth;
}

void CStream::EnterAgain(int depth) {
    for (int i = 0; i < depth; ++i) Lock();
}

void CStream::SetState(uint32_t state) {
    m_state = state;
    m_stat_state.store(state, std::memory_order_relaxed);
    // Counts even when the new state equals the old one, so a close followed by a reopening to the
    // same state still shows as a change.
    ++m_counter;
}

CZvRcPtr<IReplClientStorage> CStream::GetStorage() {
    if (!m_storage) throw NullStoragePointerX{};
    return m_storage;
}

// ---- IStreamTools.

uint32_t CStream::GetState() {
    CStreamLock lock(*this);
    return m_state;
}

bool CStream::Notify(uint32_t code, uint32_t value) {
    return NotifyEx(code, value, 0, nullptr, 0, nullptr, true);
}

bool CStream::NotifyEx(uint32_t code, uint32_t value, uint64_t index, const void* body,
                       uint64_t body_size, ZvDBRecord* record, bool with_message) {
    CStreamLock lock(*this);
    if (!m_storage) {
        REPL_ERROR_CODE(zverr::COMMON_INVALID_OBJECT_STATE, "Cannot notify,storage is NULL;%s",
                        m_tag);
        return false;
    }
    // A local reference keeps the storage alive if another thread resets the stream while the lock
    // is left.
    CZvRcPtr<IReplClientStorage> storage = m_storage;
    const uint32_t state = m_state;
    const uint32_t counter = m_counter;
    // The depth includes the level taken by this method's own lock, so it is at least 1 and the
    // scope's unlock still matches after EnterAgain.
    const int depth = LeaveAll();
    CallStorageNotify(storage.get(), code, value, index, body, body_size, record, with_message, "");
    EnterAgain(depth);
    return m_state == state && m_counter == counter;
}

uint32_t CStream::GetBusyRetryCount() {
    return Globals().busy_retry_count.load(std::memory_order_relaxed);
}

uint32_t CStream::GetBusyRetryOption() {
    return Globals().busy_retry_option.load(std::memory_order_relaxed);
}

void* CStream::GetRowData(ZvDBRecord* record) {
    void* data = nullptr;
    char* nulls = nullptr;
    if (record == nullptr || record->GetBuffers(&data, &nulls) != 0) return nullptr;
    return data;
}

int64_t CStream::GetRecordRevision(ZvDBRecord* record) {
    const auto* row = static_cast<const unsigned char*>(GetRowData(record));
    // A record without a readable row yields the largest revision, not an error.
    if (row == nullptr) return INT64_MAX;
    int64_t revision;
    // The revision is the eight bytes at offsets 8 to 15 of the row, copied out because the row
    // need not be aligned for an int64_t.
    std::memcpy(&revision, row + 8, sizeof revision);
    return revision;
}

// ---- Procedures.

ZvErrCode CStream::SaveBinaryState() {
    // Having no storage, or one that keeps no state, counts as success.
    if (!m_storage || !m_storage->HasState()) return 0;
    CZvComposeBuffer blob;
    if (ZvErrCode rc = m_binary_state.Serialise(&blob)) {
        REPL_ERROR_CODE(rc, "Couldn't get blob data;%s", m_tag);
        return rc;
    }
    if (ZvErrCode rc = m_storage->SaveState(blob.data, static_cast<uint32_t>(blob.length))) {
        REPL_ERROR_CODE(rc, "Couldn't save blob data;%s", m_tag);
        return rc;
    }
    return 0;
}

void CStream::EnterErrorState(ZvErrCode code) {
    CStreamLock lock(*this);
    // A stream already closed or in error is left alone, so a repeated error neither posts CLOSE
    // nor calls OnError again.
    if (m_state == ZvREPL_STATE_CLOSED || m_state == ZvREPL_STATE_ERROR) return;
    if (m_state >= ZvREPL_STATE_OPENED)
        if (ZvErrCode rc = PostClose(code))
            REPL_ERROR_CODE(rc, "Couldn't post CLOSE msg;%s", m_tag);
    if (m_storage) {
        if (ZvErrCode rc = m_storage->OnError(code))
            REPL_WARN("Couldn't process error;err %R;%s", rc, m_tag);
        // Revisions are taken from the storage only from this state on, and the binary state is
        // saved only if that update succeeded.
        if (m_state >= ZvREPL_STATE_SCHEME_SET) {
            if (ZvErrCode rc = m_binary_state.UpdateRevisions(m_storage.get()))
                REPL_ERROR_CODE(rc, "Couldn't update revs in binary state object;%s", m_tag);
            else
                SaveBinaryState();
        }
    } else {
        REPL_ERROR_CODE(zverr::COMMON_INVALID_OBJECT_STATE,
                        "Cannot set error state,storage is NULL;%s", m_tag);
    }
    // The state changes last, since the checks above depend on the state in which the error found
    // the stream.
    SetState(ZvREPL_STATE_ERROR);
}

ZvErrCode CStream::CloseStream(ZvErrCode reason) {
    CStreamLock lock(*this);
    ZvErrCode result = 0;
    if (m_storage) {
        if (ZvErrCode rc = m_storage->OnClose(reason)) {
            REPL_ERROR_CODE(rc, "Error while processing datastream close;%s", m_tag);
            // Only a failure of OnClose reaches the caller; a failed revision update or state save
            // is logged and the close goes on.
            result = rc;
        }
        // Before SCHEME_SET the binary state is saved as it stands; from there on its revisions
        // are refreshed first, and a failed refresh skips the save.
        if (m_binary_state.HoldsScheme()) {
            ZvErrCode rc = 0;
            if (m_state >= ZvREPL_STATE_SCHEME_SET &&
                (rc = m_binary_state.UpdateRevisions(m_storage.get())) != 0)
                REPL_ERROR_CODE(rc, "Couldn't update revs in binary state object;%s", m_tag);
            if (rc == 0) SaveBinaryState();
        }
    } else {
        REPL_ERROR("Cannot notify,storage is NULL; tid %u;%s",
                   static_cast<unsigned>(plat::CurrentThreadId()), m_tag);
    }
    // Must follow the save, because it drops the storage that the save writes to.
    ResetStream();
    RegistryRemove(this);
    return result;
}

ZvErrCode CStream::CloseByCaller() {
    CStreamLock lock(*this);
    // Closing twice is harmless: the second call returns 0 without reaching the storage.
    if (m_state == ZvREPL_STATE_CLOSED) return 0;
    m_profile.Report();
    // CLOSE is posted before CloseStream, whose reset clears the connection, channel and session.
    if (m_state > 14)
        if (ZvErrCode rc = PostClose(0)) REPL_ERROR_CODE(rc, "Couldn't post CLOSE msg;%s", m_tag);
    return CloseStream(0);
}

// Drops what belongs to one connection and its agreed schemes. The service name, binary state and
// filters are not touched and so outlast the close.
void CStream::ResetStream() {
    CStreamLock lock(*this);
    m_stats.Reset();
    m_table_map.clear();
    m_field_maps.clear();
    m_raw_plans.clear();
    m_layouts.clear();
    m_server_to_client.clear();
    m_records.clear();
    m_connection = nullptr;
    m_server_scheme.Reset();
    m_desired_scheme.Reset();
    m_storage = CZvRcPtr<IReplClientStorage>();
    m_flags = 0xFFFFFFFFu;
    // The counter moves here too, so a ReplyHolder taken before the reset is no longer current.
    SetState(ZvREPL_STATE_CLOSED);
    m_channel = ~uint64_t{0};
    m_session = 0xFFFFFFFFu;
    m_server_version = 0xFFFFFFFFu;
    m_resume_mode = false;
    m_life_num_changed = false;
}

void CStream::CheckTimers() {
    // Takes the lock for the whole check; each return below lets its destructor deliver what was
    // set.
    PendingNotification pn(*this);
    if (m_state < ZvREPL_STATE_SCHEME_SET) return;
    const uint32_t now = Tick();
    // Unsigned subtraction stays right when the tick count wraps: now 5 and last 0xFFFFFFFB give
    // 10.
    const uint32_t since_recv = now - m_last_recv;
    const uint32_t since_send = now - m_last_send;
    const uint32_t since_data = now - m_last_data;
    const bool requested = m_state == ZvREPL_STATE_REQUESTED;
    // Leaves early when nothing is due. The ping falls due at exactly 10000, whereas a receive
    // timeout needs more than its limit. Data silence counts only in the REQUESTED state.
    if (since_recv <= m_recv_timeout && since_send < kPingAfterMs &&
        (!requested || since_data <= m_recv_timeout))
        return;
    // The server may still be sending other messages while the snapshot stands still, so this has
    // its own clock. After a successful new request the checks below still run.
    if (requested && since_data > m_recv_timeout) {
        REPL_WARN("No data from server in snapshot. Starting new session..;%s", m_tag);
        if (ZvErrCode rc = PostRequest()) {
            REPL_ERROR_CODE(rc, "Data request failed;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_REQUEST_FAILED, rc, true);
            return;
        }
    }
    // Tested before the ping, so a stream that has timed out goes to the error procedure without
    // posting one.
    if (now - m_last_recv > m_recv_timeout) {
        REPL_ERROR("Timeout;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_TIMEOUT, zverr::REPL_CHANNEL_DISCONNECT_ON_TIMEOUT, true);
        return;
    }
    m_stats.CloseMinutes();
    if (now - m_last_send >= kPingAfterMs) {
        if (ZvErrCode rc = PostPing()) {
            REPL_ERROR_CODE(rc, "Couldn't post ping;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
        m_profile.Report();
    }
}

}  // namespace nm_ZvReplClient
