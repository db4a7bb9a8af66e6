/*
 * Receives replicated market maker rows and holds them in three sorted lists: futures, options and
 * rules. OnData reads a row, makes a record and notifies listeners; a rule is filed by the stream
 * itself, while futures and options records reach their lists when InsertFutRecord or
 * InsertOptRecord is called, as a listener may do from within the notification. The lists are
 * guarded by the stream's lock, which nested calls take again, so it has to be re-entrant.
 * Clearing by revision and a new life number shrink the lists.
 */
#include "base/marketmaker/mm_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/stores/store_rows.h"
#include "ext/row.h"
#include "ext/schemes/mm.h"
#include "ext/scoped_lock.h"

namespace {

namespace t = ext::schemes::mm;

constexpr char kStreamName[] = "VALMO_MM_REPL";

// -1, 0 or 1 as a is less than, equal to or greater than b.
template <class T>
int Compare(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares up to the first null character and by byte value, then reduces the result to -1, 0 or
// 1.
int CompareCodes(const std::string& a, const std::string& b) {
    const int c = std::strcmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A NaN is never less, and nothing is less than a NaN.
int CompareStrikes(double a, double b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

}  // namespace

namespace mm {

// Orders by client code, then the instrument's code_vcb, then d_exp, and last by replID. The
// instrument steps are skipped without a lookup object or when both records have the same isin_id.
// An unknown instrument counts as an empty code with date 0, so it sorts ahead of known ones of
// the same client.
bool FutMMRecordLess::operator()(const FutMMInfoRecord& a, const FutMMInfoRecord& b) const {
    if (const int c = CompareCodes(a.client_code, b.client_code); c != 0) return c < 0;
    if (instruments != nullptr && a.isin_id != b.isin_id) {
        const auto ia = instruments->FutInstrument(a.isin_id);
        const auto ib = instruments->FutInstrument(b.isin_id);
        static const std::string kNone;
        const std::string& ca = ia ? ia->code_vcb : kNone;
        const std::string& cb = ib ? ib->code_vcb : kNone;
        if (const int c = CompareCodes(ca, cb); c != 0) return c < 0;
        if (const int c = Compare(ia ? ia->d_exp : 0, ib ? ib->d_exp : 0); c != 0) return c < 0;
    }
    return a.replID < b.replID;
}

// Same scheme as for futures, with two more keys after the date: put, where 0 comes before 1, and
// then strike. An unknown series counts as empty code and zeros.
bool OptMMRecordLess::operator()(const OptMMInfoRecord& a, const OptMMInfoRecord& b) const {
    if (const int c = CompareCodes(a.client_code, b.client_code); c != 0) return c < 0;
    if (instruments != nullptr && a.isin_id != b.isin_id) {
        const auto sa = instruments->OptSeries(a.isin_id);
        const auto sb = instruments->OptSeries(b.isin_id);
        static const std::string kNone;
        const std::string& ca = sa ? sa->code_vcb : kNone;
        const std::string& cb = sb ? sb->code_vcb : kNone;
        if (const int c = CompareCodes(ca, cb); c != 0) return c < 0;
        if (const int c = Compare(sa ? sa->d_exec_end : 0, sb ? sb->d_exec_end : 0); c != 0)
            return c < 0;
        if (const int c = Compare(sa ? sa->put : 0, sb ? sb->put : 0); c != 0) return c < 0;
        if (const int c = CompareStrikes(sa ? sa->strike : 0.0, sb ? sb->strike : 0.0); c != 0)
            return c < 0;
    }
    return a.replID < b.replID;
}

// Adds, replaces or deletes one record in a sorted list, as its replAct and replID say. With
// replIDs 3, 5, 9 and other keys equal, 12 is appended without a search, and 5 replaces the old 5,
// or erases it when replAct is nonzero. A deletion of 7 lands on 9, does not match, and changes
// nothing.
template <class Record, class Less>
void InsertSorted(std::vector<ext::ref_ptr<Record>>& records, const ext::ref_ptr<Record>& record,
                  const Less& less) {
    auto at = records.end();
    // Skips the binary search when the new record sorts after the last one; at then stays at the
    // end and no match is possible.
    if (!records.empty() && !less(*records.back(), *record))
        at = std::lower_bound(records.begin(), records.end(), record,
                              [&less](const ext::ref_ptr<Record>& r,
                                      const ext::ref_ptr<Record>& k) { return less(*r, *k); });
    const bool same = at != records.end() && (*at)->replID == record->replID;
    if (record->replAct != 0) {
        if (same) records.erase(at);
    } else if (same) {
        *at = record;
    } else {
        records.insert(at, record);
    }
}

// The template's body is in a source file, so other sources can link only against the types
// instantiated here. A new record type needs its own line.
template void InsertSorted(std::vector<fut_ref>&, const fut_ref&, const FutMMRecordLess&);
template void InsertSorted(std::vector<opt_ref>&, const opt_ref&, const OptMMRecordLess&);
template void InsertSorted(std::vector<rule_ref>&, const rule_ref&, const MMRuleRecordLess&);

}  // namespace mm

// The lookup object is held as a plain pointer and must outlive the stream's use of it. Null is
// allowed: the orderings then leave the instrument keys out.
CZvMMDataStream::CZvMMDataStream(CZvMQConnection* connection, mm::IInstruments* instruments)
    : CZvDataStreamBase(connection), m_instruments(instruments) {
    m_name = kStreamName;
}

CZvMMDataStream::~CZvMMDataStream() {
    // Waits until another thread that holds the stream's lock lets it go, so the lists are not
    // emptied under a reader.
    ext::scoped_lock wait_for_holders(GetLock());
    m_fut.clear();
    m_opt.clear();
    m_rules.clear();
}

ext::basic_string<char> CZvMMDataStream::GetName() { return m_name; }

ZvErrCode CZvMMDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateMMScheme(scheme);
}

void CZvMMDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    // The second test protects the m_next_revisions[index] access below. The first keeps later
    // tables out of the default case, which reads the row as cs_mm_rule.
    if (index > t::cs_mm_rule::kIndex || index >= m_next_revisions.size()) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    // The row is read into a zero-filled buffer of its table's size; a row
    // older than what the table holds is dropped.
    const auto read = [&](auto& row) {
        ext::CountRowFields(record);
        return m_reader.Read(record, m_scheme, table.get(), index, row.data(), row.kSize,
                             m_next_revisions[index], ext::row_failure::raise) ==
               ext::row_read::accepted;
    };
    switch (index) {
        case t::fut_MM_info::kIndex: {
            ext::row_buffer<t::fut_MM_info> row;
            // The record is passed on without being stored; with no listener to insert it, the
            // futures list does not change.
            if (read(row)) NotifyFutRecord(mm::fut_ref(new FutMMInfoRecord(row.data())));
            break;
        }
        case t::opt_MM_info::kIndex: {
            ext::row_buffer<t::opt_MM_info> row;
            if (read(row)) NotifyOptRecord(mm::opt_ref(new OptMMInfoRecord(row.data())));
            break;
        }
        default: {
            ext::row_buffer<t::cs_mm_rule> row;
            if (!read(row)) break;
            const mm::rule_ref rule(new CsMMRuleRecord(row.data()));
            // Filed before the notification, so a rule listener already finds the new state in the
            // list.
            InsertRuleRecord(rule);
            NotifyRuleRecord(rule);
            break;
        }
    }
}

// Listeners run with the lock held. A removal takes the same lock, so when it returns to another
// thread, no call to that listener is still under way.
void CZvMMDataStream::NotifyFutRecord(const mm::fut_ref& record) {
    ext::scoped_lock lock(GetLock());
    m_fut_listeners.notify(record);
}

void CZvMMDataStream::NotifyOptRecord(const mm::opt_ref& record) {
    ext::scoped_lock lock(GetLock());
    m_opt_listeners.notify(record);
}

void CZvMMDataStream::NotifyRuleRecord(const mm::rule_ref& record) {
    ext::scoped_lock lock(GetLock());
    m_rule_listeners.notify(record);
}

void CZvMMDataStream::RemoveFutRecordListener(const void* owner) {
    ext::scoped_lock lock(GetLock());
    m_fut_listeners.remove(owner);
}

void CZvMMDataStream::RemoveOptRecordListener(const void* owner) {
    ext::scoped_lock lock(GetLock());
    m_opt_listeners.remove(owner);
}

void CZvMMDataStream::RemoveRuleRecordListener(const void* owner) {
    ext::scoped_lock lock(GetLock());
    m_rule_listeners.remove(owner);
}

// One lock spans all the removals, so no notification can slip in between them and reach an owner
// that is half removed.
void CZvMMDataStream::RemoveAllListeners(const void* owner) {
    ext::scoped_lock lock(GetLock());
    m_fut_listeners.remove(owner);
    m_opt_listeners.remove(owner);
    m_rule_listeners.remove(owner);
    RemoveListenersBoundTo(owner);
}

void CZvMMDataStream::InsertFutRecord(const mm::fut_ref& record) {
    ext::scoped_lock lock(GetLock());
    mm::InsertSorted(m_fut, record, mm::FutMMRecordLess{m_instruments});
}

void CZvMMDataStream::InsertOptRecord(const mm::opt_ref& record) {
    ext::scoped_lock lock(GetLock());
    mm::InsertSorted(m_opt, record, mm::OptMMRecordLess{m_instruments});
}

void CZvMMDataStream::InsertRuleRecord(const mm::rule_ref& record) {
    ext::scoped_lock lock(GetLock());
    mm::InsertSorted(m_rules, record, mm::MMRuleRecordLess{});
}

// Erases rows strictly below the given revision: with 100, a row at 99 goes and one at 100 stays.
// False means the table is not one of the three.
bool CZvMMDataStream::EraseOlderRevisions(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    const auto older = [revision](const auto& r) { return r->replRev < revision; };
    switch (table) {
        case t::fut_MM_info::kIndex: std::erase_if(m_fut, older); return true;
        case t::opt_MM_info::kIndex: std::erase_if(m_opt, older); return true;
        case t::cs_mm_rule::kIndex: std::erase_if(m_rules, older); return true;
        default: return false;
    }
}

void CZvMMDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    // An unknown table is only logged; the base class still gets the call.
    if (!EraseOlderRevisions(table, revision)) stores::LogUnexpectedIndex(table);
    CZvDataStreamBase::ClearDeleted(table, revision);
}

// Empties the three lists under the same lock as the base class's own handling, so no reader sees
// old rows with the new life number.
void CZvMMDataStream::LifeNumChanged(uint32_t life_num) {
    ext::scoped_lock lock(GetLock());
    m_fut.clear();
    m_opt.clear();
    m_rules.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}
