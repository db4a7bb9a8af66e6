// What the replication client hands a stream: rows (timed, with per-table
// statistics) and notifications (each code's step, then the reopen rule).
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "ext/data_stream.h"
#include "ext/library_calls.h"
#include "ext/log.h"
#include "ext/scoped_lock.h"
#include "plat/clock.h"
#include "zvsys/compose.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

namespace ext {

namespace {

// The count saturates rather than overflow on a stream that runs for weeks;
// the means go on as running means.
void AddTo(int32_t& records, double& average, double& minimum, double& maximum, double ms) {
    // The mean is updated before the count moves on: 2 records averaging 3.0 ms and a new time of
    // 6.0 ms give (2 * 3 + 6) / 3 = 4.0. Adding 1 to a double keeps the divisor from overflowing
    // at INT32_MAX.
    average = (records * average + ms) / (static_cast<double>(records) + 1);
    if (records < INT32_MAX) ++records;
    if (ms < minimum) minimum = ms;
    if (ms > maximum) maximum = ms;
}

// Frees the scheme on the way out of the scope, by return or by exception.
struct SchemeRef {
    NS_ZvSysScheme::ZvDBScheme* p = nullptr;
    ~SchemeRef() { ZvSchemeFreeScheme(p); }
};

// Frees the parser on the way out once `open` is set; until ZvMsgInitParse has succeeded there is
// nothing to free.
struct ParseRef {
    CZvParseState state;
    bool open = false;
    ~ParseRef() {
        if (open) ZvMsgFreeParse(&state);
    }
};

}  // namespace

void CZvDataStreamBase::table_statistics::add(double ms) {
    AddTo(block_records, block_average, block_minimum, block_maximum, ms);
    AddTo(total_records, total_average, total_minimum, total_maximum, ms);
}

// `user` is the stream that Open passed. A message marks a notification, and record and table are
// then ignored; without one the call carries a row.
void CZvDataStreamBase::DataStreamCallback(ZvDBRecord* record, uint64_t table, ZvMsg* message,
                                           void* user, uint64_t /*size*/) {
    auto* stream = static_cast<CZvDataStreamBase*>(user);
    if (stream == nullptr) return;
    if (message != nullptr)
        stream->OnNotification(message);
    else
        stream->OnRow(record, table);
}

// OnData is called without m_lock being taken here; the lock is held only to add the time to the
// statistics. A dropped row has moved m_last_row_start but is not counted in the statistics.
void CZvDataStreamBase::OnRow(ZvDBRecord* record, uint64_t table) {
    const uint64_t start = plat::SpanTicks();
    // Relaxed order is enough, as GetTimeSinceLastData reads this one number and nothing that
    // depends on it.
    m_last_row_start.store(start, std::memory_order_relaxed);
    // Any failure of one row costs that row only: an exception must not
    // reach the replication client or the message thread's receive loop.
    try {
        OnData(record, table);
    } catch (const std::exception& e) {
        LogDroppedRow(table, e.what());
        return;
    } catch (...) {
        LogDroppedRow(table, "unexpected exception");
        return;
    }
    const uint64_t end = plat::SpanTicks();
    // At 2000 ticks per ms, a row of 500 ticks took 0.25 ms. A zero rate, or a counter that has
    // not advanced, counts as 0.
    const double ms =
        m_ticks_per_ms != 0 && end > start ? static_cast<double>(end - start) / m_ticks_per_ms : 0;
    scoped_lock lock(&m_lock);
    if (table < m_statistics.size()) m_statistics[table].add(ms);
}

// Runs inside OnRow's catch blocks, where a new exception would escape to the client. GetName
// returns a string by value and can itself run out of memory, hence the catch that swallows
// everything under noexcept.
void CZvDataStreamBase::LogDroppedRow(uint64_t table, const char* what) noexcept {
    try {
        ZV_TRACE(ZvLogErrorEx, kLogCategory,
                 "Record of table %P dropped; datastream %s; exception : %s", table,
                 GetName().c_str(), what);
    } catch (...) {
    }
}

// Holds m_lock for the whole notification, listeners included, so that other threads taking the
// lock see revisions, address and state change as one step. The methods called from here lock
// again. An exception is logged and can end the step before the reopen rule is applied.
void CZvDataStreamBase::OnNotification(ZvMsg* message) {
    scoped_lock lock(&m_lock);
    try {
        const std::string name = GetName();
        uint32_t code = 0;
        // Stays true when the code cannot be read, so an unreadable notification leads to the
        // reopen rule just as a failure does.
        bool reopen = true;
        if (const ZvErrCode rc = ZvMsgCopyFieldUINT32(message, "Zv_Type", &code))
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                     "Couldn't get repl notification; datastream %s", name.c_str());
        else
            reopen = HandleNotification(code, message, name);
        if (reopen) ApplyReopenRule();
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "CZvDataStreamBase::OnNotification: %s", e.what());
    } catch (...) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory,
                 "CZvDataStreamBase::OnNotification: unexpected exception");
    }
}

void CZvDataStreamBase::ApplyReopenRule() {
    // A stream its owner asked to close, or that is closed, stays so: a
    // failure reported late (the client's own time-out or error racing the
    // close) must not turn the close into an open that keeps the channel.
    const int32_t state = GetState();
    // HandleNotification sets kClosedOnComplete just before this runs, so leaving that state out
    // keeps a finished stream from starting again.
    if (state != kNew && state != kClosedOnComplete && !IsClosing()) SetState(kReopenRequested);
}

// Returns whether the reopen rule is to be applied: true for failures, closes and unusable
// messages, false for normal progress. OPENED sends the filters, SCHEME_IS_SET requests the data,
// DATA_BEGIN and DATA_END frame a block of rows, and ONLINE stores the server's revisions. The
// caller holds m_lock.
bool CZvDataStreamBase::HandleNotification(uint32_t code, ZvMsg* message, const std::string& name) {
    const char* n = name.c_str();
    switch (code) {
        case ZvREPL_CLIENT_NOTIF_OPENED:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_OPENED received; datastream %s", n);
            OnOpened(name);
            return false;
        case ZvREPL_CLIENT_NOTIF_OPEN_FAILED:
            ZV_TRACE(ZvLogErrorEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_OPEN_FAILED received; datastream %s", n);
            return true;
        case ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET received; datastream %s", n);
            OnSchemeIsSet(name);
            return false;
        case ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED:
            ZV_TRACE(ZvLogErrorEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED received; datastream %s", n);
            return true;
        case ZvREPL_CLIENT_NOTIF_ONLINE:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_ONLINE received; datastream %s", n);
            OnOnline(message, name);
            return false;
        case ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER received; datastream %s", n);
            return OnClosedByServer(message, name);
        case ZvREPL_CLIENT_NOTIF_ERROR:
            ZV_TRACE(ZvLogErrorEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_ERROR received; datastream %s", n);
            return true;
        case ZvREPL_CLIENT_NOTIF_TIMEOUT:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_TIMEOUT received; datastream %s", n);
            return true;
        case ZvREPL_CLIENT_NOTIF_REQUEST_FAILED:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_REQUEST_FAILED received; datastream %s", n);
            return true;
        case ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE received; datastream %s", n);
            // The low two type bits mark the online types, for which this code is only logged
            // before the reopen rule applies. Another type moves to kClosedOnComplete, unless its
            // owner is closing it, and the reopen rule leaves that state alone.
            if (GetStreamType() & 3u)
                ZV_TRACE(ZvLogErrorEx, kLogCategory,
                         "Don't know how to process CLOSE_ON_COMPLETE notif for "
                         "ZvREPL_DATASTREAM_TYPE_ONLINE or ZvREPL_DATASTREAM_TYPE_ONLY_ONLINE "
                         "datastream %s",
                         n);
            else if (!IsClosing())
                SetState(kClosedOnComplete);
            OnCloseOnComplete();
            return true;
        case ZvREPL_CLIENT_NOTIF_DATA_BEGIN:
            // Every data message brings one: off unless the ini turns it on.
            ZV_TRACE_OFF(ZvLogInfoEx, kLogCategory,
                         "ZvREPL_CLIENT_NOTIF_DATA_BEGIN received; datastream %s", n);
            for (table_statistics& s : m_statistics) s.reset_block();
            OnDataBegin();
            return false;
        case ZvREPL_CLIENT_NOTIF_DATA_END:
            // Every data message brings one: off unless the ini turns it on.
            ZV_TRACE_OFF(ZvLogInfoEx, kLogCategory,
                         "ZvREPL_CLIENT_NOTIF_DATA_END received; datastream %s", n);
            OnDataEndNotification(name);
            return false;
        case ZvREPL_CLIENT_NOTIF_CLEAR_DELETED:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_CLEAR_DELETED received; datastream %s", n);
            return OnClearDeletedNotification(message, name);
        case ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED received; datastream %s", n);
            OnLifeNumNotification(name);
            return false;
        case ZvREPL_CLIENT_NOTIF_TABLE_EOF:
            ZV_TRACE(ZvLogInfoEx, kLogCategory,
                     "ZvREPL_CLIENT_NOTIF_TABLE_EOF received; datastream %s", n);
            return false;
        default:
            return false;
    }
}

// Runs at each OPENED, so the filters are sent again after a reopen. Lists of unequal length send
// no filter, as a text could not be matched to its table.
void CZvDataStreamBase::OnOpened(const std::string& name) {
    if (m_filters.empty()) return;
    if (m_filters.size() != m_filtered_tables.size()) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "Filters and FilteredTables count not match");
        return;
    }
    std::vector<const char*> texts;
    texts.reserve(m_filters.size());
    for (size_t i = 0; i < m_filters.size(); ++i) {
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Table %d is filtered with this filter : %s",
                 static_cast<int>(m_filtered_tables[i]), m_filters[i].c_str());
        texts.push_back(m_filters[i].c_str());
    }
    if (const ZvErrCode rc =
            m_calls.ZvReplSetFilter(m_data_stream, static_cast<uint32_t>(texts.size()),
                                    m_filtered_tables.data(), texts.data()))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "ZvReplSetFilter() error; datastream %s",
                 name.c_str());
}

void CZvDataStreamBase::OnSchemeIsSet(const std::string& name) {
    for (size_t t = 0; t < m_next_revisions.size(); ++t)
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Revision of table %d is %I64d", static_cast<int>(t),
                 m_next_revisions[t]);
    // Passes one stored revision per table, in table order: 0 for a new table or after a changed
    // life number, otherwise the last one taken from ONLINE.
    if (const ZvErrCode rc = m_calls.ZvReplRequestDatastream(
            m_data_stream, m_next_revisions.data(), static_cast<uint32_t>(m_next_revisions.size())))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                 "ZvReplRequestDatastream() error; datastream %s", name.c_str());
}

void CZvDataStreamBase::OnOnline(ZvMsg* message, const std::string& /*name*/) {
    const void* data = nullptr;
    uint64_t size = 0;
    const ZvErrCode rc = ZvMsgGetBinaryField(message, "ZvReplRevs", &data, &size);
    if (rc != 0 || (data == nullptr && size != 0)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Couldn't get ZvReplRevs");
    } else {
        // One revision per table: the server's revisions replace those they
        // cover, and the list keeps the scheme's length (the requests read
        // one revision per table).
        const size_t count = std::min<uint64_t>(size / 8, m_next_revisions.size());
        // A revision is 8 bytes: a field of 20 bytes for 3 tables gives min(2, 3) = 2, so tables 0
        // and 1 are replaced and table 2 keeps its own. memcpy is used because the field need not
        // be aligned for int64_t.
        for (size_t t = 0; t < count; ++t)
            std::memcpy(&m_next_revisions[t], static_cast<const char*>(data) + t * 8, 8);
    }
    for (size_t t = 0; t < m_next_revisions.size(); ++t)
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Revision of table %d is %I64d", static_cast<int>(t),
                 m_next_revisions[t]);
    // Has to follow the storing of the revisions: on a snapshot server this closes the datastream
    // and asks for a reopen, and the next SCHEME_IS_SET requests with these revisions.
    SwitchToOnlineServer();
    m_online.store(true, std::memory_order_release);
}

// Returns true on each path, so the reopen rule applies: at the redirect address when the message
// names one, else at the address already set. The reason code only affects the log.
bool CZvDataStreamBase::OnClosedByServer(ZvMsg* message, const std::string& name) {
    const void* address = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(message, "Zv_Redirect_Address", &address, &size) == 0 &&
        address != nullptr) {
        const auto* text = static_cast<const char*>(address);
        // The field is binary and may lack an end mark: strnlen stops at a zero byte or at the
        // field's size, and std::string adds the terminator that the callee reads up to.
        SwitchToSnapshotServer(std::string(text, strnlen(text, size)).c_str());
        return true;
    }
    ZV_TRACE(ZvLogErrorEx, kLogCategory,
             "ZvMsgGetBinaryField(ZvREPL_PROP_REDIRECT_ADDRESS) failed; datastream %s",
             name.c_str());
    uint32_t reason = 0;
    if (const ZvErrCode rc = ZvMsgCopyFieldUINT32(message, "Zv_Body", &reason)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory,
                 "Couldn't get ZvMSG_PROP_BODY datastream %s", name.c_str());
        return true;
    }
    if (reason != zverr::REPL_REDIRECT_TO_SNAPSHOT_SERVER)
        ZV_TRACE(ZvLogErrorWithCodeEx, reason, kLogCategory,
                 "uiMsgErr <> ZvERR_REPL_REDIRECT_TO_SNAPSHOT_SERVER datastream %s", name.c_str());
    return true;
}

// Tables without rows in this block are left out of the log. OnDataEnd comes last and runs for an
// empty block too.
void CZvDataStreamBase::OnDataEndNotification(const std::string& name) {
    for (size_t t = 0; t < m_statistics.size(); ++t) {
        const table_statistics& s = m_statistics[t];
        if (s.block_records == 0) continue;
        // Once per data message: off unless the ini turns it on.
        ZV_TRACE_OFF(ZvLogInfoEx, kLogCategory,
                     "Performance statistics; stream %s; table %d; records %d; average time %.3f "
                     "msec; min time %.3f msec; max time %.3f msec;)",
                     name.c_str(), static_cast<int>(t), s.block_records, s.block_average,
                     s.block_minimum, s.block_maximum);
    }
    OnDataEnd();
}

// Close calls this inside its try, before OnClose, so an exception here does not stop the
// datastream from being closed. Tables without rows are left out.
void CZvDataStreamBase::LogCloseStatistics(const std::string& name) {
    for (size_t t = 0; t < m_statistics.size(); ++t) {
        const table_statistics& s = m_statistics[t];
        if (s.total_records == 0) continue;
        ZV_TRACE(ZvLogInfoEx, kLogCategory,
                 "Global performance statistics; stream %s; table %d; records %d; average time "
                 "%.3f msec; min time %.3f msec; max time %.3f msec;",
                 name.c_str(), static_cast<int>(t), s.total_records, s.total_average,
                 s.total_minimum, s.total_maximum);
    }
}

// The body is a u4 count followed by that many pairs of u4 table and i8 revision. The result is
// true, and so the reopen rule applies, when the body is missing, cannot be parsed or has a count
// of 0.
bool CZvDataStreamBase::OnClearDeletedNotification(ZvMsg* message, const std::string& name) {
    const void* body = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBody(message, &body, &size) != 0 || body == nullptr || size == 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, 0, kLogCategory, "Couldn't get msg body");
        return true;
    }
    // The pointer-mode parser reads inside the body only: a count larger
    // than the entries it holds fails at the first missing entry.
    ParseRef parse;
    if (ZvMsgInitParse(&parse.state, body, size) != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, 0, kLogCategory, "Parse error");
        return true;
    }
    parse.open = true;
    uint32_t count = 0;
    if (ZvMsgParseGetPointer(&parse.state, "u4", &count) != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, 0, kLogCategory, "Parse error");
        return true;
    }
    if (count == 0) {
        ZV_TRACE(ZvLogInfoEx, kLogCategory,
                 "CLEAR_DELETED request without table(s) received;stream %s", name.c_str());
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t table = 0;
        int64_t revision = 0;
        // Pairs are applied as they are read: a count of 3 with only two pairs gives two
        // ClearDeleted calls and then the break, with no reopen.
        if (ZvMsgParseGetPointer(&parse.state, "u4i8", &table, &revision) != 0) {
            ZV_TRACE(ZvLogInfoEx, kLogCategory, "ZvMsgParseGetPointer (ClearDeleted)");
            break;
        }
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "ClearDeleted in table %d and revision %I64d",
                 static_cast<int>(table), revision);
        ClearDeleted(table, revision);
    }
    return false;
}

// Compares the life number of the server's scheme with the stored one; a scheme or number that
// cannot be read counts as 0. An equal number ends the method, so a repeated notification does not
// reset the revisions.
void CZvDataStreamBase::OnLifeNumNotification(const std::string& /*name*/) {
    SchemeRef server;
    int32_t life = 0;
    if (m_calls.ZvReplGetDatastreamSrvScheme(m_data_stream, &server.p) != 0 ||
        ZvSchemeGetLifeNum(server.p, &life) != 0)
        life = 0;
    const auto new_life = static_cast<uint32_t>(life);
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "New life num is %d Current life num is %d",
             static_cast<int>(new_life), static_cast<int>(m_life_num));
    if (new_life == m_life_num) return;
    // A change from 0 is only stored: 0 to 7 keeps the revisions, while 7 to 8 sets them to 0, so
    // that the next request does not use revisions of the old life, and calls LifeNumChanged.
    if (m_life_num != 0) {
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Reset revisions");
        std::fill(m_next_revisions.begin(), m_next_revisions.end(), 0);
        LifeNumChanged(new_life);
    } else {
        ZV_TRACE(ZvLogInfoEx, kLogCategory,
                 "Typicaly first time life num changing after datastream open.");
    }
    // Stored after LifeNumChanged, so during that call GetLifeNum still returns the old number,
    // and the new one comes as the argument.
    m_life_num = new_life;
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "LifeNumChanged(%d)", static_cast<int>(new_life));
}

}  // namespace ext
