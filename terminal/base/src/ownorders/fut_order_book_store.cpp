/*
 * Builds the own-orders store from two streams read one after the other by the same object: an
 * order book snapshot, then the orders log from the revision the snapshot names. Snapshot rows are
 * only buffered; when the snapshot closes complete, OnCloseOnComplete turns them into orders and
 * restarts the stream under the log's name. The flag m_switched, guarded by the stream's lock,
 * selects the scheme, the stream type and the row handler, so these have to change together.
 */
#include "base/ownorders/fut_order_book_store.h"

#include <cstring>

#include "ext/log.h"
#include "ext/schemes/fut_orders_log.h"
#include "ext/schemes/opt_order_book.h"
#include "ext/schemes/opt_orders_log.h"
#include "ext/scoped_lock.h"
#include "zvsys/trace.h"

namespace {

namespace book = ext::schemes::fut_order_book;

// The snapshot name is used first and the log name after the switch; the display name stays the
// same in both phases.
struct StoreNames {
    const char* snapshot_stream;
    const char* log_stream;
    const char* display_name;
};
constexpr StoreNames kFutNames{"VALMO_FUTORDERBOOK_REPL", "VALMO_FUTTRADE_REPL", "fut_orders_log"};
constexpr StoreNames kOptNames{"VALMO_OPTORDERBOOK_REPL", "VALMO_OPTTRADE_REPL", "opt_orders_log"};
constexpr uint32_t kSnapshotType = 0x100;

}  // namespace

CZvFutOrderBookDataStream::CZvFutOrderBookDataStream(CZvMQConnection* connection,
                                                     const CSharedCode* firm,
                                                     ext::terminal_kind terminal)
    : order_store(connection, firm), m_options(terminal == ext::terminal_kind::options) {
    m_name = (m_options ? kOptNames : kFutNames).snapshot_stream;
    m_log_name = (m_options ? kOptNames : kFutNames).display_name;
}

// Taking the lock makes destruction wait for a thread that still holds it, while the members are
// still alive.
CZvFutOrderBookDataStream::~CZvFutOrderBookDataStream() {
    ext::scoped_lock wait_for_holders(GetLock());
}

ext::basic_string<char> CZvFutOrderBookDataStream::GetName() {
    return (m_options ? kOptNames : kFutNames).display_name;
}

// The scheme has to fit the current phase, because OnData chooses the row handler by the same
// flag.
ZvErrCode CZvFutOrderBookDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    ext::scoped_lock lock(GetLock());
    if (m_options)
        return m_switched ? CreateOptOrdersLogScheme(nullptr, scheme)
                          : CreateOptOrderBookScheme(nullptr, scheme);
    return m_switched ? CreateFutOrdersLogScheme(scheme) : CreateFutOrderBookScheme(scheme);
}

uint32_t CZvFutOrderBookDataStream::GetStreamType() {
    ext::scoped_lock lock(GetLock());
    return m_switched ? kTypeOnline : kSnapshotType;
}

double CZvFutOrderBookDataStream::IndexPrice(ownorders::OwnOrderRecord& record, bool /*again*/) {
    return record.price;
}

void CZvFutOrderBookDataStream::OnData(ZvDBRecord* record, uint64_t table) {
    ext::scoped_lock lock(GetLock());
    if (m_switched)
        OnOrdersLogData(record, table);
    else
        OnSnapshotData(record, table);
}

void CZvFutOrderBookDataStream::OnOrdersLogData(ZvDBRecord* record, uint64_t table) {
    OnOnlineRow(record, table);
}

void CZvFutOrderBookDataStream::OnSnapshotData(ZvDBRecord* record, uint64_t index) {
    NS_ZvSysScheme::ZvDBTableScheme* table = m_tables.Get(m_scheme, index);
    if (table == nullptr) return;
    // CopyRecord indexes m_next_revisions without a check of its own, so an index out of range has
    // to stop here.
    if (index >= m_next_revisions.size() || index > book::info::kIndex) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    if (index == book::orders::kIndex) {
        snapshot_ref row(new ownorders::OrderBookRow);
        // A row that the reader does not accept is not buffered and is freed with its reference.
        if (CopyRecord(record, table, index, row->data(), row->kSize))
            m_snapshot_rows.push_back(std::move(row));
    } else {
        info_ref row(new ownorders::OrderBookInfoRecord);
        if (CopyRecord(record, table, index, row->data(), row->kSize))
            m_snapshot_info.push_back(std::move(row));
    }
}

bool CZvFutOrderBookDataStream::CopyRecord(ZvDBRecord* record,
                                           NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t index,
                                           void* buffer, uint64_t size) {
    ext::CountRowFields(record);
    return m_reader.Read(record, m_scheme, table, index, buffer, size, m_next_revisions[index],
                         ext::row_failure::raise) == ext::row_read::accepted;
}

void CZvFutOrderBookDataStream::OnCloseOnComplete() {
    ext::scoped_lock lock(GetLock());
    // Only the close of the snapshot causes the switch; a later close of the log changes nothing
    // here.
    if (m_switched) return;
    Close();
    m_switched = true;
    m_name = (m_options ? kOptNames : kFutNames).log_stream;
    if (m_snapshot_info.empty()) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "ORDERBOOK info table empty.");
    } else {
        // The first info row names the log revision that the snapshot corresponds to.
        m_log_rev = ext::ReadField(m_snapshot_info.front()->data(), book::info::logRev);
        ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "Revision number for orders_log is : %I64d",
                 m_log_rev);
    }
    // The log has one table, so one entry remains. With a snapshot at revision 7000 the log is
    // read from 7001, and changes already in the snapshot are not applied again.
    m_next_revisions.assign(1, m_log_rev + 1);
    for (const snapshot_ref& row : m_snapshot_rows) {
        const int8_t action = ext::ReadField(row->data(), book::orders::action);
        // Action 0 creates no order; it only records that nothing remains of that order id.
        if (action == 0) {
            NoteRemainingAmount(ext::ReadField(row->data(), book::orders::id_ord), 0);
            continue;
        }
        if (action != 1 && action != 2) continue;
        record_ref order(new ownorders::OwnOrderRecord);
        // Copies the leading kRowSize bytes as they are, so the snapshot row and the order record
        // must keep the same layout over that length.
        std::memcpy(order->row, row->data(), ownorders::OwnOrderRecord::kRowSize);
        // Stamped with the snapshot's revision, so each row read from the log afterwards is newer.
        order->set_replRev(m_log_rev);
        // A partly filled order is stored as if newly added with what is left: action 2 with
        // amount 10 and rest 4 becomes action 1 with amount 4.
        if (action == 2) {
            order->set_action(1);
            order->set_amount(order->amount_rest());
        }
        AddOrder(order);
    }
    m_snapshot_rows.clear();
    m_snapshot_info.clear();
    // m_switched is already true, so this call merges the orders just added. It takes the lock a
    // second time, which works because the lock is re-entrant.
    OnDataEnd();
    // Must follow OnDataEnd, which resets this flag.
    m_first_log_life = true;
    // A removal requested in the meantime must win; setting kNew would start the stream again.
    const int32_t state = GetState();
    if (state != kRemoveRequested && state != kRemoved) SetState(kNew);
}

void CZvFutOrderBookDataStream::OnDataEnd() {
    ext::scoped_lock lock(GetLock());
    if (m_switched) {
        // Once the log has delivered a full batch, a later life number is a real restart and no
        // longer the first one.
        m_first_log_life = false;
        Merge();
    }
    CZvDataStreamBase::OnDataEnd();
}

// Before the switch the buffered rows belong to the old life and are dropped. After it, the log's
// first life number keeps the orders built from the snapshot, and a later one clears them.
void CZvFutOrderBookDataStream::LifeNumChanged(uint32_t /*life_num*/) {
    ext::scoped_lock lock(GetLock());
    if (!m_switched) {
        m_snapshot_rows.clear();
        m_snapshot_info.clear();
        return;
    }
    if (m_first_log_life) {
        // The base has just reset the revisions for what is the log's first
        // life number: the log is read from the snapshot's revision on.
        m_first_log_life = false;
        m_next_revisions.assign(1, m_log_rev + 1);
        return;
    }
    ClearOrders();
}
