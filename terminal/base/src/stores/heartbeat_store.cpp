/*
 * Passes the rows of a single replicated table on to registered listeners, without keeping them in
 * a member. OnData checks the table index, reads the row and notifies while holding the stream's
 * lock, which RemoveListener takes as well, so a listener cannot be removed in the middle of a
 * notification from another thread.
 */
#include "base/stores/heartbeat_store.h"

#include "base/stores/store_rows.h"
#include "ext/schemes/heartbeat.h"

namespace {

namespace t = ext::schemes::heartbeat;

constexpr char kStreamName[] = "VALMO_DEALS_REPL";
constexpr char kDisplayName[] = "VALMO_DEALS_REPL (heartbeat)";

}  // namespace

CZvHeartbeatDataStream::CZvHeartbeatDataStream(CZvMQConnection* connection)
    : CZvDataStreamBase(connection) {
    m_name = kStreamName;
}

CZvHeartbeatDataStream::~CZvHeartbeatDataStream() {
    // RemoveListener takes and releases the lock itself; the second lock then waits for any thread
    // still inside a locked section.
    RemoveListener(this);
    ext::scoped_lock wait_for_holders(GetLock());
}

ext::basic_string<char> CZvHeartbeatDataStream::GetName() {
    return kDisplayName;
}

uint32_t CZvHeartbeatDataStream::GetStreamType() {
    return kTypeOnlyOnline;
}

ZvErrCode CZvHeartbeatDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateHeartbeatScheme(scheme);
}

void CZvHeartbeatDataStream::RemoveListener(const void* owner) {
    ext::scoped_lock lock(GetLock());
    m_listeners.remove(owner);
}

void CZvHeartbeatDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    if (index >= m_next_revisions.size() || index != t::heartbeat::kIndex) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    const auto row = stores::ReadStoreRow<t::heartbeat>(m_reader, record, m_scheme, table.get(),
                                                        m_next_revisions[index]);
    m_listeners.notify(row->data());
}
