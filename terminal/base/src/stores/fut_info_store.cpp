/*
 * Keeps the futures reference tables of one replication stream in memory: sessions, contracts,
 * instruments, firms, clients, bonds, the dollar rate and prohibitions. OnData reads a row by its
 * table index and files it in a list, a map keyed for lookup, or both. Prohibitions also feed a
 * filtered list and sorted lists of distinct values, which the filter setters rebuild and
 * FileProhibition updates row by row. Public calls take the store's lock and call one another
 * while holding it, so that lock has to be re-entrant. ClearDeleted trims by revision, and
 * LifeNumChanged drops the stream's rows.
 */
#include "base/stores/fut_info_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "base/app_globals.h"
#include "base/instrument_codes.h"
#include "ext/log.h"
#include "ext/row_reader.h"
#include "zvsys/trace.h"

using namespace futinfo;

namespace {

constexpr char kStreamName[] = "VALMO_FUTINFO_REPL";

// The firm of a client: the first 4 characters of its code.
// The firm of a client code as the row holds it (one byte a character),
// as program text.
std::string FirmOf(std::string_view client_code) {
    std::string firm;
    ext::SplitClientCode(client_code, &firm, nullptr);
    return firm;
}

// A client code from its fifth character.
std::string_view SecondCode(std::string_view client_code) {
    // A code of just the four firm characters has no second part. The size test also keeps substr
    // from throwing on shorter codes.
    return client_code.size() > 4 ? client_code.substr(4) : std::string_view();
}

// Erases the first entry, in key order, whose row's replID is `repl_id`.
template <class Map>
void EraseByReplId(Map& map, int64_t repl_id) {
    // The maps are keyed by business values such as isin_id, not by replID, so the row is found by
    // a linear scan.
    const auto at = std::find_if(map.begin(), map.end(), [repl_id](const auto& entry) {
        return stores::ReplIdOf(*entry.second) == repl_id;
    });
    if (at != map.end()) map.erase(at);
}

template <class Row>
int64_t ReplActOf(const Row& row) {
    // On a deletion row the callers use this value as the replID of the stored row to remove:
    // replAct 57 erases the entry whose replID is 57.
    return ext::ReadField(row.data(), ext::repl_fields::replAct);
}

// Entries whose row's revision is below `revision`.
template <class Map>
void EraseMapBelow(Map& map, int64_t revision) {
    std::erase_if(map,
                  [revision](const auto& e) { return stores::ReplRevOf(*e.second) < revision; });
}
template <class Map>
void EraseListsBelow(Map& map, int64_t revision) {
    // Lists that become empty stay under their keys.
    for (auto& [key, list] : map) list.erase_below(revision);
}

void AddSorted(std::vector<std::string>& values, std::string value) {
    // The vector must already be sorted. The first element not less than the value is either its
    // duplicate, and nothing is inserted, or the place that keeps the order.
    const auto at = std::lower_bound(values.begin(), values.end(), value);
    if (at == values.end() || *at != value) values.insert(at, std::move(value));
}
void RemoveSorted(std::vector<std::string>& values, const std::string& value) {
    const auto at = std::lower_bound(values.begin(), values.end(), value);
    if (at != values.end() && *at == value) values.erase(at);
}

// Whether two rows hold the same bytes in a field.
template <class Row, class Field>
bool SameBytes(const Row& a, const Row& b, const Field& field) {
    // The whole width of the field is compared, so bytes after the end of a text count too.
    return std::memcmp(a.data() + field.offset, b.data() + field.offset, field.size()) == 0;
}

}  // namespace

CZvFutInfoDataStream::CZvFutInfoDataStream(CZvMQConnection* connection)
    : CZvDataStreamBase(connection), m_empty_instrument(new row<t::fut_instruments>) {
    m_name = kStreamName;
}

CZvFutInfoDataStream::~CZvFutInfoDataStream() {
    RemoveListener(this);
    // RemoveListener has released the lock by now. It is taken once more to wait for a thread
    // still working in the store before the members go.
    ext::scoped_lock wait_for_holders(GetLock());
}

ZvErrCode CZvFutInfoDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateFutInfoScheme(scheme);
}

void CZvFutInfoDataStream::RemoveListener(const void* owner) {
    ext::scoped_lock lock(GetLock());
    // Session listeners are kept apart from those the base class knows, so an owner has to be
    // removed from both.
    m_session_listeners.remove(owner);
    RemoveListenersBoundTo(owner);
}

void CZvFutInfoDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    // The bounds are checked before the reference into m_next_revisions is taken below.
    if (index >= m_next_revisions.size() || index > t::trade_modes::kIndex) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    int64_t& next = m_next_revisions[index];
    // The argument is an empty tag that only selects the table type, so each case gets a row of
    // its own type from the same call.
    const auto read = [&]<class Table>(Table) {
        return stores::ReadStoreRow<Table>(m_reader, record, m_scheme, table.get(), next);
    };
    switch (index) {
        case t::session::kIndex: {
            const auto row = read(t::session{});
            m_sessions.upsert(row);
            // Listeners are told after the session is stored, so one that looks into the store
            // finds the new row. The store's lock is held during the call.
            m_session_listeners.notify(row->data());
            break;
        }
        case t::fut_vcb::kIndex:
            m_contracts.upsert(read(t::fut_vcb{}));
            break;
        case t::fut_instruments::kIndex:
            FileInstrument(read(t::fut_instruments{}));
            break;
        case t::diler::kIndex:
            FileFirm(read(t::diler{}));
            break;
        case t::investr::kIndex:
            FileClient(read(t::investr{}));
            break;
        case t::usd_online::kIndex:
            FileDollarRate(read(t::usd_online{}));
            break;
        case t::trf_accounts::kIndex:
            m_trf_accounts.upsert(read(t::trf_accounts{}));
            break;
        case t::trf_accounts_map::kIndex:
            m_trf_accounts_map.upsert(read(t::trf_accounts_map{}));
            break;
        case t::fut_bond_registry::kIndex: {
            const auto row = read(t::fut_bond_registry{});
            // A deletion is matched by replID and not by bond_id, unlike a live row, which
            // replaces whatever the map holds for its bond_id.
            if (stores::IsDeleted(*row))
                EraseByReplId(m_bonds, ReplActOf(*row));
            else
                m_bonds[ext::ReadField(row->data(), t::fut_bond_registry::bond_id)] = row;
            break;
        }
        case t::fut_bond_isin::kIndex: {
            const auto row = read(t::fut_bond_isin{});
            // Rows are grouped in one list per isin_id. Deletions go through upsert as well, so
            // this case needs no branch of its own.
            m_bond_isins[ext::ReadField(row->data(), t::fut_bond_isin::isin_id)].upsert(row);
            break;
        }
        case t::fut_bond_nkd::kIndex: {
            const auto row = read(t::fut_bond_nkd{});
            m_bond_nkd[ext::ReadField(row->data(), t::fut_bond_nkd::bond_id)].upsert(row);
            break;
        }
        case t::fut_bond_nominal::kIndex: {
            const auto row = read(t::fut_bond_nominal{});
            m_bond_nominals[ext::ReadField(row->data(), t::fut_bond_nominal::bond_id)].upsert(row);
            break;
        }
        case t::RF::kIndex: {
            const auto row = read(t::RF{});
            // Handled as the bond registry is: a deletion is matched by replID, a live row takes
            // the place of the entry with the same code.
            if (stores::IsDeleted(*row))
                EraseByReplId(m_rf, ReplActOf(*row));
            else
                m_rf[ext::ReadField(row->data(), t::RF::code)] = row;
            break;
        }
        case t::prohibition::kIndex:
            FileProhibition(read(t::prohibition{}));
            break;
        case t::trade_modes::kIndex:
            m_trade_modes.upsert(read(t::trade_modes{}));
            break;
    }
}

void CZvFutInfoDataStream::FileInstrument(stores::row_ref<t::fut_instruments> row) {
    m_instruments.upsert(row);
    // The list takes live and deleted rows alike, but the map, which lookups by isin_id use, must
    // hold live rows only.
    if (stores::IsDeleted(*row))
        EraseByReplId(m_instrument_map, ReplActOf(*row));
    else
        m_instrument_map[ext::ReadField(row->data(), t::fut_instruments::isin_id)] = row;
}

stores::row_ref<t::diler> CZvFutInfoDataStream::GetDiler(const std::string& code) {
    ext::scoped_lock lock(GetLock());
    const auto found = m_firm_map.find(code);
    if (found != m_firm_map.end()) return found->second;
    // An unknown code gives a newly allocated row rather than null, so callers can read fields
    // without a check.
    return stores::row_ref<t::diler>(new ext::row_buffer<t::diler>);
}

void CZvFutInfoDataStream::FileFirm(stores::row_ref<t::diler> row) {
    m_firms.upsert(row);
    if (stores::IsDeleted(*row)) {
        EraseByReplId(m_firm_map, ReplActOf(*row));
        return;
    }
    std::string code = ext::ReadField(row->data(), t::diler::client_code);
    // A firm without a code stays in m_firms but cannot be looked up by GetDiler.
    if (!code.empty()) m_firm_map[std::move(code)] = row;
}

void CZvFutInfoDataStream::FileClient(client_ref row) {
    const std::string_view code = ext::TextView(row->data(), t::investr::client_code);
    // Without a code there is no firm to file under, so such a row is dropped from all three
    // client lists, deletions included.
    if (code.empty()) return;
    const std::string firm = FirmOf(code);
    m_all_clients.upsert(row);
    m_clients[firm].upsert(row);
    // A deletion is passed on even for a hidden client, so that the visible list hears of it; a
    // live row is withheld while its client is hidden.
    if (stores::IsDeleted(*row) || !IsInvestorHidden(firm, *row)) m_visible[firm].upsert(row);
}

void CZvFutInfoDataStream::FileDollarRate(stores::row_ref<t::usd_online> row) {
    m_usd.upsert(row);
    // Only the live row with id 1 sets the global rate. A deletion leaves the last rate in place.
    // Relaxed order is enough for a single number that guards no other data.
    if (!stores::IsDeleted(*row) && ext::ReadField(row->data(), t::usd_online::id) == 1)
        g_dUsdRate.store(ext::ReadField(row->data(), t::usd_online::rate),
                         std::memory_order_relaxed);
}

void CZvFutInfoDataStream::FileProhibition(stores::row_ref<t::prohibition> row) {
    const int64_t id = stores::ReplIdOf(*row);
    // A row with is_legacy equal to 0 is treated like a deletion: it removes an earlier row of the
    // same replID and is not stored itself.
    const bool keep =
        !stores::IsDeleted(*row) && ext::ReadField(row->data(), t::prohibition::is_legacy) != 0;
    // The row this one replaces or deletes leaves both lists, and its values
    // the distinct lists unless another filtered row still has them.
    if (const auto old = m_prohibition_ids.find(id); old != m_prohibition_ids.end()) {
        // A reference of its own is needed, because erasing the map entry destroys the one in it
        // while the row is still used below.
        const prohibition_ref gone = old->second;
        m_prohibition_ids.erase(old);
        EraseProhibition(m_prohibitions, gone);
        // The row must leave m_filtered first: RemoveDistinct asks the rows that remain there
        // whether a value is still in use.
        if (EraseProhibition(m_filtered, gone)) RemoveDistinct(*gone);
    }
    if (!keep) return;
    // Any earlier entry of this id was erased above, so emplace cannot meet an existing key.
    m_prohibition_ids.emplace(id, row);
    PlaceProhibition(m_prohibitions, row);
    if (!ProhibitionMatchesFilter(*row)) return;
    PlaceProhibition(m_filtered, row);
    AddDistinct(*row);
}

void CZvFutInfoDataStream::PlaceProhibition(prohibition_list& rows, prohibition_ref row) {
    // The upper bound puts a row after those that sort equal to it, so ties stay in order of
    // arrival.
    const auto at = std::upper_bound(rows.begin(), rows.end(), row, m_prohibition_less);
    rows.insert(at, std::move(row));
}

bool CZvFutInfoDataStream::EraseProhibition(prohibition_list& rows, const prohibition_ref& row) {
    // Found by bisection; by a scan when the row no longer sorts where it
    // stands (an instrument's short code changed since it was placed).
    const auto range = std::equal_range(rows.begin(), rows.end(), row, m_prohibition_less);
    // Rows that sort equal are told apart by comparing the references, so that this very row is
    // removed and not a neighbour.
    auto at = std::find(range.first, range.second, row);
    if (at == range.second) at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) return false;
    rows.erase(at);
    return true;
}

void CZvFutInfoDataStream::AddDistinct(const row<t::prohibition>& row) {
    // The list holds display text, not raw codes, so the client's name is part of the value that
    // is sorted and compared.
    AddSorted(m_distinct_clients,
              FormatClientText(ext::TextView(row.data(), t::prohibition::client_code)));
    AddSorted(m_distinct_contracts, ext::ReadField(row.data(), t::prohibition::code_vcb));
    AddSorted(m_distinct_instruments, ProhibitedInstrument(row));
}

std::string CZvFutInfoDataStream::ProhibitedInstrument(const row<t::prohibition>& row) {
    // A prohibition without an instrument (isin_id 0: the whole contract
    // or client) names none; no instrument of that id is looked for.
    const int32_t isin_id = ext::ReadField(row.data(), t::prohibition::isin_id);
    if (isin_id == 0) return {};
    const auto instrument = FindFutInstrument(this, isin_id);
    return ext::ReadField(instrument->data(), t::fut_instruments::short_isin);
}

void CZvFutInfoDataStream::RemoveDistinct(const row<t::prohibition>& row) {
    // Tells whether a row left in the filtered list satisfies the test. Each of the three fields
    // is asked about separately, since a row may share its contract with others but not its
    // client.
    const auto still = [&](auto same) {
        return std::any_of(m_filtered.begin(), m_filtered.end(),
                           [&](const auto& kept) { return same(*kept); });
    };
    if (!still([&](const auto& k) { return SameBytes(k, row, t::prohibition::client_code); }))
        RemoveSorted(m_distinct_clients,
                     FormatClientText(ext::TextView(row.data(), t::prohibition::client_code)));
    if (!still([&](const auto& k) { return SameBytes(k, row, t::prohibition::code_vcb); }))
        RemoveSorted(m_distinct_contracts, ext::ReadField(row.data(), t::prohibition::code_vcb));
    if (!still([&](const auto& k) { return SameBytes(k, row, t::prohibition::isin_id); }))
        RemoveSorted(m_distinct_instruments, ProhibitedInstrument(row));
}

bool CZvFutInfoDataStream::IsInvestorHidden(const std::string& firm,
                                            const row<t::investr>& client) {
    ext::scoped_lock lock(GetLock());
    const auto hidden = m_hidden.find(firm);
    if (hidden == m_hidden.end()) return false;
    // The list is searched by client code. The lower bound is only the first code not less than
    // the wanted one, hence the equality test after it.
    const auto at =
        hidden->second.lower_bound(ext::TextView(client.data(), t::investr::client_code));
    return at != hidden->second.end() && SameBytes(**at, client, t::investr::client_code);
}

void CZvFutInfoDataStream::RebuildVisibleInvestors(const std::string& firm) {
    ext::scoped_lock lock(GetLock());
    const auto visible = m_visible.find(firm);
    // A firm gets its visible list when FileClient files a client of it, so without one there is
    // nothing to rebuild.
    if (visible == m_visible.end()) return;
    visible->second.clear();
    for (const client_ref& client : m_clients[firm])
        if (!IsInvestorHidden(firm, *client)) visible->second.insert_ordered(client);
}

void CZvFutInfoDataStream::SetHiddenInvestors(const std::string& firm,
                                              std::vector<client_ref> clients) {
    ext::scoped_lock lock(GetLock());
    // Replaces the firm's whole hidden list. Clients already in the visible list stay there until
    // RebuildVisibleInvestors is called for the firm.
    client_list& hidden = m_hidden[firm];
    hidden.clear();
    for (client_ref& client : clients) hidden.insert_ordered(std::move(client));
}

void CZvFutInfoDataStream::SetProhibitionFilter(const prohibition_filter& filter) {
    ext::scoped_lock lock(GetLock());
    // Only stores the filter. The filtered and distinct lists follow when RebuildProhibitionList
    // runs, unlike with the single-field setters below, which run it themselves.
    m_filter = filter;
}

prohibition_filter CZvFutInfoDataStream::GetProhibitionFilter() {
    ext::scoped_lock lock(GetLock());
    // Returned by value, so the caller's copy does not change when the filter does.
    return m_filter;
}

bool CZvFutInfoDataStream::ProhibitionMatchesFilter(const row<t::prohibition>& row) {
    ext::scoped_lock lock(GetLock());
    const std::string_view code = ext::TextView(row.data(), t::prohibition::client_code);
    // The conditions are joined by "and": each can only reject. An empty prefix fits every code,
    // which is how the firm condition is switched off without a flag.
    if (!ext::FromWireText(code).starts_with(m_filter.client_prefix)) return false;
    // The whole remainder from the fifth character must be equal. An empty second_code therefore
    // selects the rows that name a firm alone.
    if (m_filter.by_second_code && ext::FromWireText(SecondCode(code)) != m_filter.second_code)
        return false;
    if (m_filter.by_contract &&
        ext::ReadField(row.data(), t::prohibition::code_vcb) != m_filter.contract)
        return false;
    if (m_filter.by_instrument &&
        ext::ReadField(row.data(), t::prohibition::isin_id) != m_filter.isin_id)
        return false;
    if (m_filter.by_mask) {
        const int64_t mask = ext::ReadField(row.data(), t::prohibition::group_mask);
        // A non-zero filter mask needs at least one common bit; a zero one accepts only rows
        // without groups. With filter 6 a row of mask 4 passes (4 & 6 = 4) and one of mask 1 does
        // not (1 & 6 = 0); with filter 0 only mask 0 passes.
        if (m_filter.group_mask != 0 ? (mask & m_filter.group_mask) == 0 : mask != 0) return false;
    }
    return true;
}

void CZvFutInfoDataStream::RebuildProhibitionList() {
    ext::scoped_lock lock(GetLock());
    m_filtered.clear();
    m_distinct_clients.clear();
    m_distinct_contracts.clear();
    m_distinct_instruments.clear();
    // The source list is already in the current order, so appending keeps the filtered list sorted
    // without another sort.
    for (const auto& row : m_prohibitions) {
        if (!ProhibitionMatchesFilter(*row)) continue;
        m_filtered.push_back(row);
        AddDistinct(*row);
    }
}

std::string CZvFutInfoDataStream::FormatClientText(std::string_view client_code) {
    ext::scoped_lock lock(GetLock());
    std::string text = ext::FromWireText(SecondCode(client_code));
    // The lookup uses the full code although the text starts at the fifth character. For "AB01C23"
    // the result is "C23", followed by a space and the name if that client is stored.
    const auto client = m_all_clients.lower_bound(client_code);
    if (client != m_all_clients.end() &&
        ext::TextView((*client)->data(), t::investr::client_code) == client_code)
        text += " " + ext::ReadField((*client)->data(), t::investr::name);
    return text;
}

void CZvFutInfoDataStream::SetClientFilter(const std::string& second_code) {
    ext::scoped_lock lock(GetLock());
    // Setting the value already in force returns early, because a rebuild walks all prohibitions.
    // The other setters do the same.
    if (m_filter.by_second_code && m_filter.second_code == second_code) return;
    m_filter.by_second_code = true;
    m_filter.second_code = second_code;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::ClearClientFilter() {
    ext::scoped_lock lock(GetLock());
    // Clearing only drops the flag; the old second_code stays in the filter but is not looked at
    // while the flag is off.
    if (!m_filter.by_second_code) return;
    m_filter.by_second_code = false;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::SetBaseAssetFilter(const std::string& code_vcb) {
    ext::scoped_lock lock(GetLock());
    // The flag is tested along with the value, since a contract left from a cleared filter may
    // equal the new one and still need a rebuild.
    if (m_filter.by_contract && m_filter.contract == code_vcb) return;
    m_filter.by_contract = true;
    m_filter.contract = code_vcb;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::ClearBaseAssetFilter() {
    ext::scoped_lock lock(GetLock());
    if (!m_filter.by_contract) return;
    m_filter.by_contract = false;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::SetInstrumentFilter(int32_t isin_id) {
    ext::scoped_lock lock(GetLock());
    // Zero is a usable value here: it selects the prohibitions that name no instrument. That is
    // why a separate flag says whether the condition applies.
    if (m_filter.by_instrument && m_filter.isin_id == isin_id) return;
    m_filter.by_instrument = true;
    m_filter.isin_id = isin_id;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::ClearInstrumentFilter() {
    ext::scoped_lock lock(GetLock());
    if (!m_filter.by_instrument) return;
    m_filter.by_instrument = false;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::SetGroupFilter(int64_t group_mask) {
    ext::scoped_lock lock(GetLock());
    // A mask of 0 is a condition too, selecting rows without groups, so it does not switch the
    // filter off; ClearGroupFilter does.
    if (m_filter.by_mask && m_filter.group_mask == group_mask) return;
    m_filter.by_mask = true;
    m_filter.group_mask = group_mask;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::ClearGroupFilter() {
    ext::scoped_lock lock(GetLock());
    if (!m_filter.by_mask) return;
    m_filter.by_mask = false;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::SetFirmFilter(const std::string& firm) {
    ext::scoped_lock lock(GetLock());
    // There is no matching clear method: an empty firm lifts the condition.
    if (m_filter.client_prefix == firm) return;
    m_filter.client_prefix = firm;
    RebuildProhibitionList();
}

void CZvFutInfoDataStream::SortProhibitions(prohibition_less less) {
    ext::scoped_lock lock(GetLock());
    if (less == nullptr || less == m_prohibition_less) return;
    // PlaceProhibition and EraseProhibition bisect with this order, so it must change together
    // with both lists, under one lock. The stable sort leaves rows that tie in their previous
    // order.
    m_prohibition_less = less;
    std::stable_sort(m_prohibitions.begin(), m_prohibitions.end(), less);
    std::stable_sort(m_filtered.begin(), m_filtered.end(), less);
}

prohibition_less CZvFutInfoDataStream::CurrentProhibitionOrder() {
    ext::scoped_lock lock(GetLock());
    return m_prohibition_less;
}

namespace {

// The 3-character client code of a prohibition (empty for a whole firm).
std::string_view ProhibitedClient(const row<t::prohibition>& r) {
    return SecondCode(ext::TextView(r.data(), t::prohibition::client_code)).substr(0, 3);
}

std::string_view ProhibitedAsset(const row<t::prohibition>& r) {
    return ext::TextView(r.data(), t::prohibition::code_vcb);
}

std::string ProhibitedShortCode(const row<t::prohibition>& r) {
    const int32_t isin_id = ext::ReadField(r.data(), t::prohibition::isin_id);
    // No lookup is made for isin_id 0. Its empty text sorts before any code, so rows for a whole
    // contract come ahead of rows for its instruments.
    return isin_id == 0 ? std::string() : InstrumentShortCode(isin_id);
}

int64_t ProhibitedGroup(const row<t::prohibition>& r) {
    return ext::ReadField(r.data(), t::prohibition::group_mask);
}

}  // namespace

bool CZvFutInfoDataStream::CompareProhibitionsById(const prohibition_ref& a,
                                                   const prohibition_ref& b) {
    return ext::ReadField(a->data(), t::prohibition::prohib_id) <
           ext::ReadField(b->data(), t::prohibition::prohib_id);
}

bool CZvFutInfoDataStream::CompareProhibitionsByClient(const prohibition_ref& a,
                                                       const prohibition_ref& b) {
    // The first field that differs decides, and later ones are read only on a tie. The firm part
    // is not compared: "AB01C23" and "CD02C23" tie here and go on to the contract. Rows for a
    // whole firm have an empty client and come first.
    if (const int c = ProhibitedClient(*a).compare(ProhibitedClient(*b)); c != 0) return c < 0;
    if (const int c = ProhibitedAsset(*a).compare(ProhibitedAsset(*b)); c != 0) return c < 0;
    if (const int c = ProhibitedShortCode(*a).compare(ProhibitedShortCode(*b)); c != 0)
        return c < 0;
    return ProhibitedGroup(*a) < ProhibitedGroup(*b);
}

bool CZvFutInfoDataStream::CompareProhibitionsByBaseAsset(const prohibition_ref& a,
                                                          const prohibition_ref& b) {
    // The same four keys as in the order by client, with contract and instrument moved ahead of
    // the client.
    if (const int c = ProhibitedAsset(*a).compare(ProhibitedAsset(*b)); c != 0) return c < 0;
    if (const int c = ProhibitedShortCode(*a).compare(ProhibitedShortCode(*b)); c != 0)
        return c < 0;
    if (const int c = ProhibitedClient(*a).compare(ProhibitedClient(*b)); c != 0) return c < 0;
    return ProhibitedGroup(*a) < ProhibitedGroup(*b);
}

void CZvFutInfoDataStream::LifeNumChanged(uint32_t life_num) {
    // The filter, the sort order and the hidden investors are settings rather than stream rows, so
    // they are kept for the rows that follow.
    ext::scoped_lock lock(GetLock());
    m_sessions.clear();
    m_contracts.clear();
    m_instruments.clear();
    m_instrument_map.clear();
    m_firms.clear();
    m_firm_map.clear();
    m_all_clients.clear();
    m_clients.clear();
    m_visible.clear();
    m_usd.clear();
    m_trf_accounts.clear();
    m_trf_accounts_map.clear();
    m_bond_isins.clear();
    m_bond_nkd.clear();
    m_bond_nominals.clear();
    m_bonds.clear();
    m_rf.clear();
    m_prohibitions.clear();
    m_filtered.clear();
    m_prohibition_ids.clear();
    m_trade_modes.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

void CZvFutInfoDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    switch (table) {
        case t::session::kIndex:
            m_sessions.erase_below(revision);
            break;
        case t::fut_vcb::kIndex:
            m_contracts.erase_below(revision);
            break;
        case t::fut_instruments::kIndex:
            m_instruments.erase_below(revision);
            // The list and the map hold references to the same rows, so both are trimmed at the
            // same revision; otherwise lookups would still find a row the list has dropped.
            EraseMapBelow(m_instrument_map, revision);
            break;
        case t::diler::kIndex:
            m_firms.erase_below(revision);
            EraseMapBelow(m_firm_map, revision);
            break;
        case t::investr::kIndex:
            m_all_clients.erase_below(revision);
            EraseListsBelow(m_clients, revision);
            // The visible lists are trimmed separately, since they hold references of their own to
            // the clients.
            EraseListsBelow(m_visible, revision);
            break;
        case t::usd_online::kIndex:
            m_usd.erase_below(revision);
            break;
        case t::trf_accounts::kIndex:
            m_trf_accounts.erase_below(revision);
            break;
        case t::trf_accounts_map::kIndex:
            m_trf_accounts_map.erase_below(revision);
            break;
        case t::fut_bond_registry::kIndex:
            EraseMapBelow(m_bonds, revision);
            break;
        case t::fut_bond_isin::kIndex:
            EraseListsBelow(m_bond_isins, revision);
            break;
        case t::fut_bond_nkd::kIndex:
            EraseListsBelow(m_bond_nkd, revision);
            break;
        case t::fut_bond_nominal::kIndex:
            EraseListsBelow(m_bond_nominals, revision);
            break;
        case t::RF::kIndex:
            EraseMapBelow(m_rf, revision);
            break;
        case t::prohibition::kIndex: {
            const auto below = [revision](const prohibition_ref& r) {
                return stores::ReplRevOf(*r) < revision;
            };
            std::erase_if(m_prohibitions, below);
            std::erase_if(m_filtered, below);
            // The id index drops the same rows as the two lists, so FileProhibition does not look
            // for a row that is gone from them.
            std::erase_if(m_prohibition_ids, [&](const auto& e) { return below(e.second); });
            break;
        }
        case t::trade_modes::kIndex:
            m_trade_modes.erase_below(revision);
            break;
        default:
            // An unknown table is only logged; the base class is still told below.
            stores::LogUnexpectedIndex(table);
            break;
    }
    CZvDataStreamBase::ClearDeleted(table, revision);
}

stores::row_ref<t::fut_instruments> FindFutInstrument(CZvFutInfoDataStream* store,
                                                      int32_t isin_id) {
    // The store's lock is held to the end of the function, so logged_lock is taken inside it. Code
    // that needs both must keep that order.
    ext::scoped_lock lock(store->GetLock());
    const auto& map = store->InstrumentMap();
    if (const auto found = map.find(isin_id); found != map.end()) return found->second;
    static std::mutex logged_lock;
    static std::unordered_set<int32_t> logged;
    // Limits the memory spent on remembered ids. After 4096 different unknown ids, further new
    // ones are no longer logged.
    constexpr size_t kMaxLogged = 4096;
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(logged_lock);
        // insert reports true only for an id not seen before, so a missing instrument is logged
        // once, whichever store was asked.
        if (logged.size() < kMaxLogged) first = logged.insert(isin_id).second;
    }
    if (first)
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "isin not found in fut_instruments  : %d",
                 isin_id);
    return store->EmptyInstrument();
}

std::string CZvFutInfoDataStream::GetInstrumentName(int32_t isin_id) {
    const auto instrument = FindFutInstrument(this, isin_id);
    if (!instrument) return {};
    // The global switch is read at each call, so names follow a change of it without any rebuild
    // here.
    return ext::ReadField(instrument->data(), g_bFullIsin.load(std::memory_order_relaxed)
                                                  ? t::fut_instruments::isin
                                                  : t::fut_instruments::short_isin);
}
