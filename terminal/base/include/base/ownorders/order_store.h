// ownorders::order_store<Record>: what the own-orders store and the
// multi-leg orders store share. Each keeps the active orders of the
// "orders" connection in lists sorted by a comparator and applies the order
// actions of a replication data block all at once when the block ends:
//
//   system batch, OTC batch  new orders (action 1) of the block, sorted
//                            (OTC: status bit 0x4)
//   remaining amounts        order id -> remaining amount noted in the block
//                            (a match: amount_rest; a delete: 0)
//   all orders               every active system order, by the system
//                            comparator
//   filtered orders          those that pass the view filter (MatchesFilter)
//   all OTC orders           every active OTC order, by the OTC comparator
//   firm OTC orders          the OTC orders of the current firm or addressed
//                            to it (broker_to)
//   indexes                  counts and volumes of the system orders that
//                            pass the node filter (order_indexes.h)
//
// The merge walks each current list and its batch together (both sorted),
// drops the orders whose remaining amount came to 0, sets the others', and
// builds the next lists, which are then swapped in. Each merge logs its
// time; the running average is logged at close.
//
// The current firm is the process-wide g_szFirmCode (or the code given to
// the constructor): each step (a merge, ApplyFilter, RebuildFirmOrders)
// reads it once and uses that copy to its end, and a change of firm is made
// with the stores' locks held (own_order_stores.h), so no step sees two
// firms.
//
// Locks: everything here runs under the stream's lock, which the public
// operations take themselves (it is re-entrant); other threads read the
// lists and indexes only through a lock reader (ext/stream_locker.h), for
// one step, never across a wait. Lock order: the order store, then (the
// multi-leg store's price key) the instruments store; the instruments store
// never takes a store's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/order_sort.h"
#include "base/ownorders/order_indexes.h"
#include "base/ownorders/order_records.h"
#include "base/shared_code.h"
#include "base/stores/store_rows.h"
#include "ext/data_stream.h"
#include "ext/ref_ptr.h"
#include "ext/row_reader.h"

namespace ownorders {

// What differs between the two kinds of order row.
template <class Record>
struct record_traits;

template <>
struct record_traits<OwnOrderRecord> {
    static constexpr char kLogName[] = "fut_orders_log";
    static constexpr uint32_t kActionField = 6;
    static constexpr uint32_t kAmountRestField = 11;
};

template <>
struct record_traits<MultilegOrderRecord> {
    static constexpr char kLogName[] = "multileg_orders_log";
    static constexpr uint32_t kActionField = 7;
    static constexpr uint32_t kAmountRestField = 12;
};

// Removes trailing blanks (spaces, tabs, line ends).
std::string_view TrimTrailingBlanks(std::string_view text);

template <class Record>
class order_store : public ext::CZvDataStreamBase {
  public:
    using record_ref = ext::ref_ptr<Record>;
    using record_list = std::vector<record_ref>;

    // `firm` is the current firm (its first 4 characters count); null:
    // g_szFirmCode.
    explicit order_store(CZvMQConnection* connection, const CSharedCode* firm = nullptr);
    ~order_store() override;

    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnClose() override;

    // The view filter: the order is the current firm's, of the instrument
    // (0 or -1: any), of the client (the last 3 characters of client_code;
    // empty: any), and was entered from the node (login_from without its
    // trailing blanks; empty: any).
    bool MatchesFilter(const Record& record);
    // Rebuilds the filtered list from the all-orders list.
    void ApplyFilter();
    // Re-sorts the OTC lists and rebuilds the firm's OTC list.
    void RebuildFirmOrders();
    // Counts the all-orders list again.
    void RebuildIndexes();
    // The node text (empty: every node); rebuilds the filtered list and the
    // indexes. Any thread; takes the lock.
    void SetNodeFilter(const std::string& node);
    // The instrument and client parts of the view filter; rebuilds the
    // filtered list.
    void SetViewFilter(int32_t isin_id, const std::string& client);
    // The views' sort orders of the system and the OTC lists (null: by order
    // id); the lists are sorted again and the shown lists rebuilt.
    void SetOrderListSort(OrderLess system, OrderLess otc);
    // The views' sort order of the system lists alone (the OTC one stays);
    // the comparator in use already sorts nothing again.
    void SetViewOrderListSort(OrderLess system);
    // The OTC comparator alone: kept for later insertions and rebuilds, and
    // every OTC list (all, the firm's, the batch and the two spare lists)
    // sorted again by it at once, stably; the system lists stay as they are.
    void SetOtcOrderListSort(OrderLess otc);

    // Read with the lock held (a lock reader).
    const record_list& GetAllOrders() const { return m_all; }
    const record_list& GetFilteredOrders() const { return m_filtered; }
    const record_list& GetAllOtcOrders() const { return m_all_otc; }
    const record_list& GetFirmOtcOrders() const { return m_firm_otc; }
    const order_indexes& GetIndexes() const { return m_indexes; }
    const std::string& GetNodeFilter() const { return m_node; }
    double GetAverageMergeTime() const { return m_average_ms; }
    int32_t GetMergedOrders() const { return m_merged; }

  protected:
    using traits = record_traits<Record>;

    // One row of the online table: a new order goes to its batch, a match
    // or a delete to the remaining amounts.
    void OnOnlineRow(ZvDBRecord* record, uint64_t index);
    // A new order (action 1): firm code and prices filled, into its batch.
    void AddOrder(const record_ref& record);
    void NoteRemainingAmount(int64_t id_ord, int32_t rest) { m_rests[id_ord] = rest; }
    // Applies the batches and the remaining amounts (the data block's end).
    void Merge();
    // Empties every list, the batches, the remaining amounts and indexes.
    void ClearOrders();
    // The price the order is counted at in the volume indexes; `again`
    // when the indexes are being rebuilt.
    virtual double IndexPrice(Record& record, bool again) = 0;

    stores::table_schemes m_tables;
    ext::row_reader_cache m_reader;
    // The table's name in the log texts (the options terminal's store has
    // its own).
    const char* m_log_name = traits::kLogName;

  private:
    bool SystemLess(const Record& a, const Record& b) const;
    bool OtcLess(const Record& a, const Record& b) const;
    std::string CurrentFirm() const;
    bool PassesNode(const Record& record) const;
    bool Matches(const Record& record, std::string_view firm) const;
    static bool IsFirmOtc(const Record& record, std::string_view firm);
    index_key KeyOf(Record& record, bool again);
    // Each takes the record out of the caller's slot (a current list or a
    // batch, both emptied once the merge is over).
    void MergeOrder(record_ref& record, bool is_new, std::string_view firm);
    void MergeOtcOrder(record_ref& record, std::string_view firm);
    // By the OTC or the system comparator.
    void InsertSorted(record_list& list, const record_ref& record, bool otc,
                      bool later_first) const;

    const CSharedCode* m_firm;
    record_list m_system_batch, m_otc_batch;
    std::unordered_map<int64_t, int32_t> m_rests;
    record_list m_all, m_next_all;
    record_list m_filtered, m_next_filtered;
    record_list m_all_otc, m_next_all_otc;
    record_list m_firm_otc, m_next_firm_otc;
    OrderLess m_system_less = nullptr;  // null: by order id
    OrderLess m_otc_less = nullptr;
    int32_t m_filter_isin = 0;
    std::string m_filter_client;
    std::string m_node;
    order_indexes m_indexes;
    double m_average_ms = 0.0;
    int32_t m_merged = 0;
};

extern template class order_store<OwnOrderRecord>;
extern template class order_store<MultilegOrderRecord>;

}  // namespace ownorders
