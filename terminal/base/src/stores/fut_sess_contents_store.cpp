#include "base/stores/fut_sess_contents_store.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/app_globals.h"
#include "base/stores/store_rows.h"
#include "ext/row_reader.h"
#include "ext/scoped_lock.h"

namespace ext {

namespace {

namespace tables = schemes::fut_sess_contents;

constexpr char kStreamName[] = "VALMO_FUTINFO_REPL";
constexpr char kDisplayName[] = "VALMO_FUTINFO_REPL (fut_sess_contents, multileg_dict)";

bool IsSelected(uint32_t signs) {
    return (signs & 0x10u) != 0 && (signs & (0x40u | 0x01u)) != 0;
}

}  // namespace

CZvFutSessContentsDataStream::CZvFutSessContentsDataStream(CZvMQConnection* connection)
    : CZvDataStreamBase(connection), m_empty(new FutSessContentsRecord(this)) {
    m_name = kStreamName;
    SetInstrumentShortCodes(this);
}

CZvFutSessContentsDataStream::~CZvFutSessContentsDataStream() {
    if (GetInstrumentShortCodes() == this) SetInstrumentShortCodes(nullptr);
    scoped_lock wait_for_holders(GetLock());
}

void CZvFutSessContentsDataStream::SetSessionFilter(int32_t sess_id) {
    const std::string filter = stores::SessionFilter(sess_id);
    scoped_lock lock(GetLock());
    m_filtered_tables = {tables::fut_sess_contents::kIndex, tables::multileg_dict::kIndex};
    m_filters = {filter, filter};
}

basic_string<char> CZvFutSessContentsDataStream::GetName() {
    return kDisplayName;
}

ZvErrCode CZvFutSessContentsDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateFutSessContentsScheme(scheme);
}

void CZvFutSessContentsDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    scoped_lock lock(GetLock());
    NS_ZvSysScheme::ZvDBTableScheme* const table = m_tables.Get(m_scheme, index);
    if (table == nullptr) return;
    if (index >= m_next_revisions.size() ||
        (index != tables::fut_sess_contents::kIndex && index != tables::multileg_dict::kIndex)) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    if (index == tables::multileg_dict::kIndex) {
        m_legs.upsert(stores::ReadStoreRow<tables::multileg_dict>(m_reader, record, m_scheme, table,
                                                                  m_next_revisions[index]));
        return;
    }
    stores::ReadStoreRowInto<tables::fut_sess_contents>(m_reader, record, m_scheme, table, m_row,
                                                        m_next_revisions[index]);
    FileInstrument(m_row.data());
}

void CZvFutSessContentsDataStream::FileInstrument(const void* row) {
    using Row = tables::fut_sess_contents;
    if (ReadField(row, Row::replAct) != 0) {
        // A deletion keeps what the store holds (a row it could not read is
        // refused all the same).
        FutSessContentsRecord{row, this};
        return;
    }
    const auto known = m_entries.find(ReadField(row, Row::isin_id));
    if (known != m_entries.end()) {
        // What the update looks at and writes, asked of memory at once
        // rather than one miss after another: the record and its count, and
        // the nodes of the code maps.
        const instrument_entry& entry = known->second;
        entry.current.prefetch(sizeof(FutSessContentsRecord));
        __builtin_prefetch(&*entry.short_code);
        __builtin_prefetch(&*entry.code);
        __builtin_prefetch(&*entry.id, 1);
    }
    bool settled = false;
    if (known != m_entries.end() && CanReadInPlace(known->second, row, settled)) {
        const record_ref& current = known->second.current;
        current->Read(row);
        const uint64_t arrival = ++m_arrivals;
        if (!settled) UpdateInstrument(known->second, current, arrival);
        KeepCodes(known->second, row);
        return;
    }
    const record_ref record(new FutSessContentsRecord(row, this));
    const uint64_t arrival = ++m_arrivals;
    if (known == m_entries.end()) {
        KeepCodes(AddInstrument(record, arrival), row);
    } else {
        UpdateInstrument(known->second, record, arrival);
        KeepCodes(known->second, row);
    }
}

void CZvFutSessContentsDataStream::KeepCodes(instrument_entry& entry, const void* row) {
    std::memcpy(entry.codes.data(), static_cast<const unsigned char*>(row) + kCodesAt,
                entry.codes.size());
}

// The instrument's latest record may take the row in place when the store
// alone holds it and every container that holds it would take the new
// record: its codes stay (an entry under a code left behind keeps the older
// record), and it is not left in the selected list by an instrument that
// stops qualifying. `settled`: the containers need no change (each holds the
// record where the update would put it, and the selected list takes
// nothing). The entry, the id map and the instruments list always hold the
// latest record, and the entry knows whether the selected list does: only
// the code maps, whose entries other instruments may take over, are looked
// at.
bool CZvFutSessContentsDataStream::CanReadInPlace(instrument_entry& entry, const void* row,
                                                  bool& settled) {
    using Row = tables::fut_sess_contents;
    const record_ref& current = entry.current;
    // The codes' bytes as the latest record's row had them: the same bytes
    // are the same codes, and the record need not be looked at.
    if (std::memcmp(entry.codes.data(), static_cast<const unsigned char*>(row) + kCodesAt,
                    entry.codes.size()) != 0 &&
        (current->short_isin != ReadField(row, Row::short_isin) ||
         current->isin != ReadField(row, Row::isin)))
        return false;
    const bool selected = IsSelected(static_cast<uint32_t>(ReadField(row, Row::signs)));
    int32_t references = 3;  // the entry's, the id map's and the instruments list's
    int32_t elsewhere = 0;   // containers that would take the record
    const auto count = [&](bool holds) { holds ? ++references : ++elsewhere; };
    count(entry.short_code->second == current);
    count(entry.code->second == current);
    if (entry.selected && entry.selected_current) {
        if (!selected) return false;
        ++references;
    } else if (selected) {
        ++elsewhere;
    }
    settled = elsewhere == 0;
    return current.held_only_by(references);
}

CZvFutSessContentsDataStream::instrument_entry& CZvFutSessContentsDataStream::AddInstrument(
    const record_ref& record, uint64_t arrival) {
    instrument_entry entry;
    entry.instrument = place{record->sort_order, arrival};
    if (IsSelected(record->signs)) {
        entry.selected = true;
        entry.selected_current = true;
        entry.in_selected = entry.instrument;
    }
    entry.current = record;
    entry.id = m_ids.insert_or_assign(record->isin_id, record).first;
    entry.short_code = m_short_codes.insert_or_assign(record->short_isin, record).first;
    entry.code = m_codes.insert_or_assign(record->isin, record).first;
    m_instruments.insert(entry.instrument, record, entry.instrument_at);
    if (entry.selected) m_selected.insert(entry.in_selected, record, entry.selected_at);
    return m_entries.emplace(record->isin_id, std::move(entry)).first->second;
}

void CZvFutSessContentsDataStream::UpdateInstrument(instrument_entry& entry,
                                                    const record_ref& record, uint64_t arrival) {
    m_instruments.replace(entry.instrument, record, entry.instrument_at);
    if (IsSelected(record->signs)) {
        if (entry.selected) {
            m_selected.replace(entry.in_selected, record, entry.selected_at);
        } else {
            entry.in_selected = place{record->sort_order, arrival};
            m_selected.insert(entry.in_selected, record, entry.selected_at);
            entry.selected = true;
        }
        entry.selected_current = true;
    } else if (entry.current != record) {
        // The selected list keeps the older record.
        entry.selected_current = false;
    }
    entry.current = record;
    entry.id->second = record;
    const auto set_code = [&record](code_map& map, code_map::iterator& at,
                                    const std::string& code) {
        if (at->first == code)
            at->second = record;
        else
            at = map.insert_or_assign(code, record).first;
    };
    set_code(m_short_codes, entry.short_code, record->short_isin);
    set_code(m_codes, entry.code, record->isin);
}

void CZvFutSessContentsDataStream::OnDataEnd() {
    scoped_lock lock(GetLock());
    m_instruments.merge();
    m_selected.merge();
    CZvDataStreamBase::OnDataEnd();
}

void CZvFutSessContentsDataStream::LifeNumChanged(uint32_t life_num) {
    scoped_lock lock(GetLock());
    CZvDataStreamBase::LifeNumChanged(life_num);
}

void CZvFutSessContentsDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    scoped_lock lock(GetLock());
    if (table == tables::multileg_dict::kIndex)
        m_legs.erase_below(revision);
    else if (table != tables::fut_sess_contents::kIndex)
        stores::LogUnexpectedIndex(table);
    CZvDataStreamBase::ClearDeleted(table, revision);
}

CZvFutSessContentsDataStream::record_ref CZvFutSessContentsDataStream::GetInstrument(
    int32_t isin_id) {
    scoped_lock lock(GetLock());
    const auto found = m_ids.find(isin_id);
    return found != m_ids.end() ? found->second : m_empty;
}

CZvFutSessContentsDataStream::record_ref CZvFutSessContentsDataStream::FindInstrumentByCode(
    const std::string& code) {
    scoped_lock lock(GetLock());
    // An instrument without one of its codes is filed under the empty text,
    // which names no instrument.
    if (code.empty()) return m_empty;
    if (const auto found = m_short_codes.find(code); found != m_short_codes.end())
        return found->second;
    if (const auto found = m_codes.find(code); found != m_codes.end()) return found->second;
    return m_empty;
}

std::string CZvFutSessContentsDataStream::GetInstrumentName(int32_t isin_id) {
    const record_ref record = GetInstrument(isin_id);
    return g_bFullIsin.load(std::memory_order_relaxed) ? record->isin : record->short_isin;
}

std::string CZvFutSessContentsDataStream::FormatPrice(int32_t isin_id, double price,
                                                      bool five_decimals) {
    return GetInstrument(isin_id)->FormatPrice(price, five_decimals);
}

std::string CZvFutSessContentsDataStream::ShortCode(int32_t isin_id) const {
    return const_cast<CZvFutSessContentsDataStream*>(this)->GetInstrument(isin_id)->short_isin;
}

}  // namespace ext
