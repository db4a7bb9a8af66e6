// CZvFutOrderBookDataStream: the own-orders store of the orders-log
// document (order_store.h for the lists and the merge). It first reads the
// order-book snapshot VALMO_FUTORDERBOOK_REPL (scheme "FutOrderBook",
// tables orders and info, type 0x100), keeping its rows as they come; when
// the snapshot is complete (OnCloseOnComplete) it closes the stream, makes
// an active order of every row of action 1 or 2 (a match leaves amount =
// amount_rest) with the info row's logRev as revision, merges them, and
// sets state 0: the connection's thread creates the stream again as
// VALMO_FUTTRADE_REPL (scheme "FutOrdersLog", table orders_log, type
// 0x101) and asks for the orders log from logRev + 1. From then on it
// applies every order action of the log.
//
// A snapshot row of an old revision is dropped, as an online one is: kept,
// it would become a second active order with the same id. A new life
// number before the switch drops the snapshot rows read so far (the
// snapshot comes again from its start); after it, it empties the store.
//
// The options terminal's store is the same on its own streams: the snapshot
// VALMO_OPTORDERBOOK_REPL (scheme "OptOrderBook"), then VALMO_OPTTRADE_REPL
// (scheme "OptOrdersLog"), display name "opt_orders_log".
//
// Locks: see order_store.h; the store's own lock only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ownorders/order_store.h"
#include "ext/streams/record_stream.h"

class CZvFutOrderBookDataStream : public ownorders::order_store<ownorders::OwnOrderRecord> {
  public:
    using info_ref = ext::ref_ptr<ownorders::OrderBookInfoRecord>;
    using snapshot_ref = ext::ref_ptr<ownorders::OrderBookRow>;

    explicit CZvFutOrderBookDataStream(CZvMQConnection* connection,
                                       const CSharedCode* firm = nullptr,
                                       ext::terminal_kind terminal = ext::terminal_kind::futures);
    ~CZvFutOrderBookDataStream() override;

    ext::basic_string<char> GetName() override;
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void OnCloseOnComplete() override;
    void LifeNumChanged(uint32_t life_num) override;
    void OnDataEnd() override;
    uint32_t GetStreamType() override;
    void OnData(ZvDBRecord* record, uint64_t table) override;
    virtual void OnSnapshotData(ZvDBRecord* record, uint64_t table);
    virtual void OnOrdersLogData(ZvDBRecord* record, uint64_t table);

    // Read with the lock held.
    bool IsSwitched() const { return m_switched; }
    int64_t GetSnapshotLogRev() const { return m_log_rev; }
    const std::vector<snapshot_ref>& GetSnapshotRows() const { return m_snapshot_rows; }
    const std::vector<info_ref>& GetSnapshotInfoRows() const { return m_snapshot_info; }

  protected:
    double IndexPrice(ownorders::OwnOrderRecord& record, bool again) override;

  private:
    // Copies a snapshot row of table `index` into `buffer` (the table's row
    // size); true when its revision is new. Failures are logged and thrown
    // as ext::zv_error with code 3.
    bool CopyRecord(ZvDBRecord* record, NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t index,
                    void* buffer, uint64_t size);

    const bool m_options;
    std::vector<snapshot_ref> m_snapshot_rows;
    std::vector<info_ref> m_snapshot_info;
    int64_t m_log_rev = 0;
    bool m_switched = false;
    // Set at the switch until the orders log's first block: the life number
    // the stream reported before is the snapshot's, and the log's own
    // number, when it differs, is its first one, not a new one.
    bool m_first_log_life = false;
};
