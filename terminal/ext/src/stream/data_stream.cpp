// The stream's life on its connection: construction, the state word,
// Create, Open and Close, the switches between servers, the listener
// lists. Notifications and rows are in notification.cpp.
#include "ext/data_stream.h"

#include <exception>

#include "ext/environment.h"
#include "ext/library_calls.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "plat/clock.h"
#include "zvsys/trace.h"

namespace ext {

namespace {

// A null connection, or one without an environment, falls back to the default table, so the
// constructor gets one in either case.
const library_calls& CallsOf(CZvMQConnection* connection) {
    if (connection != nullptr && connection->GetEnvironment() != nullptr)
        return connection->GetEnvironment()->Calls();
    return DefaultLibraryCalls();
}

}  // namespace

CZvDataStreamBase::CZvDataStreamBase(CZvMQConnection* connection)
    : m_connection(connection),
      m_calls(CallsOf(connection)),
      // Rows are timed by the cheap span counter.
      m_ticks_per_ms(plat::SpanTicksPerMs()),
      m_last_row_start(plat::SpanTicks()) {}

// Taking and releasing m_lock waits out a thread still inside a locked method; the braces let the
// lock go before the member itself is destroyed. The datastream is freed here only if Close has
// not done so, and before m_scheme, which Open handed to it.
CZvDataStreamBase::~CZvDataStreamBase() {
    { scoped_lock wait_for_holders(&m_lock); }
    if (m_data_stream != nullptr) m_calls.ZvReplFreeDatastream(m_data_stream);
    ZvSchemeFreeScheme(m_scheme);
}

basic_string<char> CZvDataStreamBase::GetName() {
    return m_name;
}

// With this body Create logs the error and ends in kRemoveRequested, so a stream needs its own
// CreateScheme to be served.
ZvErrCode CZvDataStreamBase::CreateScheme(NS_ZvSysScheme::ZvDBScheme** /*scheme*/) {
    return zverr::COMMON_NOT_IMPLEMENTED;
}

void CZvDataStreamBase::OnClose() {}
void CZvDataStreamBase::OnCloseOnComplete() {}

void CZvDataStreamBase::LifeNumChanged(uint32_t life_num) {
    NotifyLifeNumChanged(life_num);
}
void CZvDataStreamBase::ClearDeleted(uint32_t table, int64_t revision) {
    NotifyClearDeleted(table, revision);
}
void CZvDataStreamBase::OnDataBegin() {
    NotifyDataBegin();
}
void CZvDataStreamBase::OnDataEnd() {
    NotifyDataEnd();
}

uint32_t CZvDataStreamBase::GetStreamType() {
    return kTypeOnline;
}

// Callers such as RequestClose and Create already hold m_lock when they come here, so the lock has
// to be re-entrant.
void CZvDataStreamBase::SetState(int32_t state) {
    scoped_lock lock(&m_lock);
    m_state.store(state, std::memory_order_release);
}

void CZvDataStreamBase::RequestClose() {
    scoped_lock lock(&m_lock);
    const int32_t state = GetState();
    if (state != kRemoveRequested && state != kRemoved) SetState(kRemoveRequested);
}

// Entry i of one list belongs to entry i of the other. OnOpened sends them, so a filter added to
// an open stream goes out only with the next OPENED notification.
void CZvDataStreamBase::AddFilter(uint64_t table, std::string text) {
    scoped_lock lock(&m_lock);
    m_filtered_tables.push_back(table);
    m_filters.push_back(std::move(text));
}

// Sets kCloseRequested, and only from outside the numeric range kCloseRequested to kRemoved, so a
// close or removal under way is not started over. The order of the state values matters here.
void CZvDataStreamBase::RequestReopen() {
    scoped_lock lock(&m_lock);
    const int32_t state = GetState();
    if (state < kCloseRequested || state > kRemoved) SetState(kCloseRequested);
}

// Counts from the start of the last row, or from construction until the first one, without taking
// m_lock. At 2000 ticks per ms, 5000 ticks give 2.5. A zero rate gives 0, and so does a start
// later than now, where the unsigned difference would wrap.
double CZvDataStreamBase::GetTimeSinceLastData() const {
    if (m_ticks_per_ms == 0) return 0;
    const uint64_t start = m_last_row_start.load(std::memory_order_relaxed);
    const uint64_t now = plat::SpanTicks();
    return now > start ? static_cast<double>(now - start) / m_ticks_per_ms : 0;
}

uint32_t CZvDataStreamBase::GetLifeNum() {
    scoped_lock lock(&m_lock);
    return m_life_num;
}

std::vector<int64_t> CZvDataStreamBase::GetNextRevisions() {
    scoped_lock lock(&m_lock);
    return m_next_revisions;
}

std::string CZvDataStreamBase::GetOpenAddress() {
    scoped_lock lock(&m_lock);
    return m_open_address;
}

bool CZvDataStreamBase::IsOnSnapshot() {
    scoped_lock lock(&m_lock);
    return m_on_snapshot;
}

std::vector<CZvDataStreamBase::table_statistics> CZvDataStreamBase::GetStatistics() {
    scoped_lock lock(&m_lock);
    return m_statistics;
}

// Success ends in kCreated. A failed ZvReplCreateDatastream leaves the state as it was, while a
// scheme failure or an exception sets kRemoveRequested. On a repeated call an existing datastream
// is kept, and the address and scheme are set anew.
void CZvDataStreamBase::Create() {
    scoped_lock lock(&m_lock);
    try {
        const std::string name = GetName();
        if (m_data_stream == nullptr) {
            ZvReplDatastream stream = nullptr;
            if (const ZvErrCode rc = m_calls.ZvReplCreateDatastream(&stream)) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                         "Couldn't create replication datastream.");
                return;  // the next pass tries again
            }
            m_data_stream = stream;
        }
        m_open_address = m_name;
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Loading stream '%s'", name.c_str());
        ZvSchemeFreeScheme(m_scheme);
        // Cleared before CreateScheme runs, so that a failure there does not leave the destructor
        // a pointer that is already freed.
        m_scheme = nullptr;
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        if (const ZvErrCode rc = CreateScheme(&scheme)) {
            ZvSchemeFreeScheme(scheme);
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                     "Couldn't request stream '%s'. Couldn't create scheme. Stream will be closed",
                     name.c_str());
            SetState(kRemoveRequested);
            return;
        }
        m_scheme = scheme;
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Schema was loaded for stream '%s'", name.c_str());
        uint32_t count = 0;
        if (const ZvErrCode rc = ZvSchemeGetTableCount(m_scheme, &count)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                     "Couldn't get table count from custom db-scheme; datastream %s", name.c_str());
            SetState(kRemoveRequested);
            return;
        }
        // resize keeps what is there: revisions {5, 9} with a count of 3 become {5, 9, 0}. A
        // stream created again goes on from its last revisions, and a new table starts at 0.
        m_next_revisions.resize(count, 0);
        m_statistics.resize(count);
        SetState(kCreated);
    } catch (const std::exception& e) {
        // Out of memory: the stream cannot be served.
        ZvLogFatalEx(kLogCategory, "CZvDataStreamBase::Create: %s", e.what());
        SetState(kRemoveRequested);
    }
}

// True means that the datastream was neither closed nor in error, or that the open call was
// accepted; the outcome of the open reaches OnNotification as OPENED or OPEN_FAILED. False leaves
// the state word untouched for the caller to act on. Create must have run first, for m_data_stream
// and m_scheme.
bool CZvDataStreamBase::Open() {
    scoped_lock lock(&m_lock);
    try {
        const std::string name = GetName();
        uint32_t repl_state = 0;
        if (const ZvErrCode rc = m_calls.ZvReplGetDatastreamState(m_data_stream, &repl_state)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                     "Couldn't get repl-datastream state;datastream %s", name.c_str());
            return false;
        }
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "datastream %s state is %d", name.c_str(),
                 static_cast<int>(repl_state));
        if (repl_state == ZvREPL_STATE_ERROR) {
            if (const ZvErrCode rc = m_calls.ZvReplCloseDatastream(m_data_stream)) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                         "Couldn't close repl-datastream; datastream %s", name.c_str());
                return false;
            }
        } else if (repl_state != ZvREPL_STATE_CLOSED) {
            return true;
        }
        const ZvMQConnHandle handle =
            m_connection != nullptr ? m_connection->GetConnectionHandle() : nullptr;
        // `this` comes back as the callback's user pointer, so the stream must stay alive until
        // the datastream is closed.
        if (const ZvErrCode rc = m_calls.ZvReplOpenDatastream(
                m_data_stream, handle, m_open_address.c_str(), GetStreamType(),
                &CZvDataStreamBase::DataStreamCallback, this, m_scheme, nullptr, 0)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                     "Couldn't open repl-datastream;datastream %s", name.c_str());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ZvLogFatalEx(kLogCategory, "CZvDataStreamBase::Open: %s", e.what());
        return false;
    }
}

// The log lines and OnClose may throw; the catches let the method go on, so that the library's
// datastream is closed and freed regardless. The state word is not changed here.
void CZvDataStreamBase::Close() {
    scoped_lock lock(&m_lock);
    std::string name;
    try {
        name = GetName();
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Closing datastream %s", name.c_str());
        LogCloseStatistics(name);
        OnClose();
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "CZvDataStreamBase::Close: %s", e.what());
    } catch (...) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "CZvDataStreamBase::Close: unexpected exception");
    }
    if (m_data_stream == nullptr) return;  // never made
    if (const ZvErrCode rc = m_calls.ZvReplCloseDatastream(m_data_stream))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                 "Couldn't close repl-datastream; datastream %s", name.c_str());
    m_calls.ZvReplFreeDatastream(m_data_stream);
    // The null pointer keeps the destructor from freeing the datastream again and makes a later
    // Create ask for a new one.
    m_data_stream = nullptr;
}

// Changes only the address and the flag. The reopen follows from OnClosedByServer, whose true
// result makes OnNotification apply the reopen rule.
void CZvDataStreamBase::SwitchToSnapshotServer(const char* address) {
    scoped_lock lock(&m_lock);
    m_open_address = address != nullptr ? address : "";
    m_on_snapshot = true;
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "Stream %s switched to snapshot server %s", m_name.c_str(),
             m_open_address.c_str());
}

void CZvDataStreamBase::SwitchToOnlineServer() {
    scoped_lock lock(&m_lock);
    // ONLINE also arrives on a stream that was not redirected, and that one must keep its
    // datastream open.
    if (!m_on_snapshot) return;
    m_on_snapshot = false;
    m_open_address = m_name;
    // Closed but not freed, so that Open can use the same datastream again, at m_open_address,
    // which is now m_name.
    if (const ZvErrCode rc = m_calls.ZvReplCloseDatastream(m_data_stream))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                 "Couldn't close repl-datastream; datastream %s", GetName().c_str());
    if (!IsClosing()) SetState(kReopenRequested);
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "Stream %s switched to online server %s", m_name.c_str(),
             m_open_address.c_str());
}

// The notify calls run under the same lock, so a removal on another thread waits until a
// notification under way has ended.
void CZvDataStreamBase::RemoveLifeNumListener(const void* owner) {
    scoped_lock lock(&m_lock);
    m_life_num_listeners.remove(owner);
}
void CZvDataStreamBase::RemoveClearDeletedListener(const void* owner) {
    scoped_lock lock(&m_lock);
    m_clear_deleted_listeners.remove(owner);
}
void CZvDataStreamBase::RemoveDataBeginListener(const void* owner) {
    scoped_lock lock(&m_lock);
    m_data_begin_listeners.remove(owner);
}
void CZvDataStreamBase::RemoveDataEndListener(const void* owner) {
    scoped_lock lock(&m_lock);
    m_data_end_listeners.remove(owner);
}

// One hold of m_lock covers the four lists, so no notification gets in between while the owner is
// gone from some of them only.
void CZvDataStreamBase::RemoveListenersBoundTo(const void* owner) {
    scoped_lock lock(&m_lock);
    m_life_num_listeners.remove(owner);
    m_clear_deleted_listeners.remove(owner);
    m_data_begin_listeners.remove(owner);
    m_data_end_listeners.remove(owner);
}

void CZvDataStreamBase::NotifyLifeNumChanged(uint32_t life_num) {
    scoped_lock lock(&m_lock);
    m_life_num_listeners.notify(life_num);
}
void CZvDataStreamBase::NotifyClearDeleted(uint32_t table, int64_t revision) {
    scoped_lock lock(&m_lock);
    m_clear_deleted_listeners.notify(table, revision);
}
void CZvDataStreamBase::NotifyDataBegin() {
    scoped_lock lock(&m_lock);
    m_data_begin_listeners.notify();
}
void CZvDataStreamBase::NotifyDataEnd() {
    scoped_lock lock(&m_lock);
    m_data_end_listeners.notify();
}

}  // namespace ext
