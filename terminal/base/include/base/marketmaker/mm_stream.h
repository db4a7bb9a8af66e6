// CZvMMDataStream: the market makers' obligations of VALMO_MM_REPL (scheme
// "MM"): fut_MM_info, opt_MM_info and cs_mm_rule, each kept in its display
// order in a vector of record holders.
//
// The futures and options rows are handed to the record listeners (the
// market-maker document files them with InsertFutRecord and
// InsertOptRecord); the stream files the rules itself. Display orders, the
// first key that differs deciding:
//   futures  client_code (byte order), the instrument's code_vcb and d_exp,
//            replID;
//   options  client_code, the series' code_vcb and d_exec_end, calls before
//            puts, strike (a NaN never less), replID;
//   rules    replID.
// A deleted row (replAct not 0) removes the record of its replID and
// changes nothing when there is none; a live row replaces the record of its
// replID in place, else is inserted at its place.
//
// A row whose revision is below the table's next revision is dropped: a
// stale row never replaces a newer record.
//
// Threads and locks: rows, the life number and clear-deleted notices come
// on the connection's message thread under the stream's lock, which also
// guards the three vectors and the three record-listener lists (added and
// removed under it, walked under it, newest first). The instrument
// look-ups of the orders take the instrument stores' own locks: stream
// lock, then the owner's, then the instrument store's.
#pragma once

#include <cstdint>
#include <vector>

#include "ext/data_stream.h"
#include "ext/listener_list.h"
#include "ext/records/exchange_records.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/records/opt_sess_contents_records.h"
#include "ext/ref_ptr.h"
#include "ext/row_reader.h"

namespace mm {

using fut_ref = ext::ref_ptr<FutMMInfoRecord>;
using opt_ref = ext::ref_ptr<OptMMInfoRecord>;
using rule_ref = ext::ref_ptr<CsMMRuleRecord>;

// The instruments the orders look up: the futures instrument and the
// option series of an id (the stores' empty records for an unknown id; an
// empty holder counts as the empty record). Each call takes its store's
// lock.
class IInstruments {
  public:
    virtual ext::ref_ptr<FutSessContentsRecord> FutInstrument(int32_t isin_id) = 0;
    virtual ext::ref_ptr<OptSessContentsRecord> OptSeries(int32_t isin_id) = 0;

  protected:
    ~IInstruments() = default;
};

// The display orders. Without instruments every instrument key is equal.
struct FutMMRecordLess {
    IInstruments* instruments = nullptr;
    bool operator()(const FutMMInfoRecord& a, const FutMMInfoRecord& b) const;
};
struct OptMMRecordLess {
    IInstruments* instruments = nullptr;
    bool operator()(const OptMMInfoRecord& a, const OptMMInfoRecord& b) const;
};
struct MMRuleRecordLess {
    bool operator()(const CsMMRuleRecord& a, const CsMMRuleRecord& b) const {
        return a.replID < b.replID;
    }
};

// The sorted insert: `record` filed into `records`, kept in the order of
// `less` (see the header's comment).
template <class Record, class Less>
void InsertSorted(std::vector<ext::ref_ptr<Record>>& records, const ext::ref_ptr<Record>& record,
                  const Less& less);

}  // namespace mm

class CZvMMDataStream : public ext::CZvDataStreamBase {
  public:
    // `instruments` orders the futures and options vectors; it must outlive
    // the stream (null: instrument keys all equal).
    CZvMMDataStream(CZvMQConnection* connection, mm::IInstruments* instruments);
    ~CZvMMDataStream() override;

    ext::basic_string<char> GetName() override;
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // Record listeners, called on the message thread with the stream's lock
    // held, newest first.
    template <class Owner>
    void AddFutRecordListener(Owner* owner, void (Owner::*handler)(mm::fut_ref)) {
        CZvLockGuard guard(*GetLock());
        m_fut_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddOptRecordListener(Owner* owner, void (Owner::*handler)(mm::opt_ref)) {
        CZvLockGuard guard(*GetLock());
        m_opt_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddRuleRecordListener(Owner* owner, void (Owner::*handler)(mm::rule_ref)) {
        CZvLockGuard guard(*GetLock());
        m_rule_listeners.add(owner, handler);
    }
    void RemoveFutRecordListener(const void* owner);
    void RemoveOptRecordListener(const void* owner);
    void RemoveRuleRecordListener(const void* owner);
    // The three record lists and the base's four.
    void RemoveAllListeners(const void* owner);

    void NotifyFutRecord(const mm::fut_ref& record);
    void NotifyOptRecord(const mm::opt_ref& record);
    void NotifyRuleRecord(const mm::rule_ref& record);

    // Filing, with the stream's lock held (each takes it again).
    void InsertFutRecord(const mm::fut_ref& record);
    void InsertOptRecord(const mm::opt_ref& record);
    void InsertRuleRecord(const mm::rule_ref& record);
    // Removes from the vector of `table` the records whose revision is below
    // `revision`, the order of the rest kept; false for another table.
    bool EraseOlderRevisions(uint32_t table, int64_t revision);

    // Read with the stream's lock held.
    const std::vector<mm::fut_ref>& FutRecords() const { return m_fut; }
    const std::vector<mm::opt_ref>& OptRecords() const { return m_opt; }
    const std::vector<mm::rule_ref>& RuleRecords() const { return m_rules; }

  private:
    mm::IInstruments* m_instruments;
    ext::row_reader_cache m_reader;
    std::vector<mm::fut_ref> m_fut;
    std::vector<mm::opt_ref> m_opt;
    std::vector<mm::rule_ref> m_rules;
    ext::listener_list<mm::fut_ref> m_fut_listeners;
    ext::listener_list<mm::opt_ref> m_opt_listeners;
    ext::listener_list<mm::rule_ref> m_rule_listeners;
};
