/*
 * Keeps the option positions of every firm as sorted lists, per-instrument sums and long and short
 * totals, and updates them row by row from the stream. m_rows, keyed by replID, is the source; the
 * other lists share its row objects, and m_sums holds sum rows of its own. Between data begin and
 * data end only m_rows and the totals follow new rows, and PlaceAllLocked then makes the lists
 * anew. m_pos_lock covers the book and is taken before m_totals_lock. Binary search in the lists
 * relies on the sort keys that Pin holds fixed.
 */
#include "vireza/opt_trade_doc_positions.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <exception>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/log.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "ext/schemes/pos.h"
#include "ext/stream_locker.h"
#include "zvsys/trace.h"

namespace {

void AddSums(PositionRecord& sum, const PositionRecord& p, int sign) {
    sum.open_qty += sign * p.open_qty;
    sum.buys_qty += sign * p.buys_qty;
    sum.sells_qty += sign * p.sells_qty;
    sum.pos += sign * p.pos;
    sum.short_qty += sign * p.short_qty;
    sum.long_qty += sign * p.long_qty;
    sum.net_volume_rur += sign * p.net_volume_rur;
}

// A row's part of the long and short sums.
COptPositionBook::LongShort Contribution(int32_t pos) {
    // Zero takes the else branch and adds nothing; -5 gives short 5. Widening before the negation
    // lets INT32_MIN through without overflow.
    COptPositionBook::LongShort c;
    if (pos > 0)
        c.long_qty = pos;
    else
        c.short_qty = -static_cast<int64_t>(pos);
    return c;
}

void Apply(COptPositionBook::LongShort& to, const COptPositionBook::LongShort& c, int sign) {
    to.long_qty += sign * c.long_qty;
    to.short_qty += sign * c.short_qty;
}

}  // namespace

// --- the record and the stores' look-ups -------------------------------------

ext::ref_ptr<OptPositionRecord> OptPositionRecord::FromPosition(const void* row) {
    ext::ref_ptr<OptPositionRecord> r(new OptPositionRecord);
    static_cast<PositionRecord&>(*r) = *PositionRecord::FromPosition(row);
    // A position of INT32_MIN has no 32-bit negation.
    if (r->pos == INT32_MIN) r->short_qty = INT32_MAX;
    r->opt_type = ext::ReadField(row, ext::schemes::pos::position::opt_type);
    return r;
}

COptStoresPositionLookup::COptStoresPositionLookup(
    ext::ref_ptr<CZvOptSessContentsDataStream> options,
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures)
    : m_options(std::move(options)), m_futures(std::move(futures)) {}

COptStoresPositionLookup::~COptStoresPositionLookup() = default;

// known stays false when there is no store or no record; Pin and the filter test that instead of
// looking for empty names.
IOptPositionLookup::option_info COptStoresPositionLookup::Option(int32_t isin_id) {
    option_info info;
    if (!m_options) return info;
    const auto record = m_options->GetRecord(isin_id);
    if (!record || record->isin_id == 0) return info;
    info.known = true;
    info.short_isin = record->short_isin;
    info.isin = record->isin;
    info.d_pg = record->d_pg;
    info.fut_isin_id = record->fut_isin_id;
    return info;
}

std::string COptStoresPositionLookup::FuturesShortName(int32_t isin_id) {
    if (!m_futures) return {};
    const auto record = m_futures->GetInstrument(isin_id);
    return record ? record->short_isin : std::string();
}

bool COptStoresPositionLookup::HasExpirationOrder(const std::string& firm,
                                                  const std::string& client, int32_t isin_id) {
    if (!m_options) return false;
    // The reader lock is held for the whole search through firm, client and instrument.
    // PassesPosFilter gets here with m_pos_lock held, so the order is that lock first, then the
    // store's.
    ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_options);
    const auto& orders = reader->ExpirationOrders();
    const auto f = orders.find(firm);
    if (f == orders.end()) return false;
    const auto c = f->second.find(client);
    if (c == f->second.end()) return false;
    const auto o = c->second.find(isin_id);
    if (o == c->second.end() || !o->second) return false;
    const int32_t amount =
        ext::ReadField(o->second->data(), ext::schemes::opt_sess_contents::opt_exp_orders::amount);
    // An order whose amount is zero counts as none.
    return amount != 0;
}

// --- order ------------------------------------------------------------------

COptPositionBook::COptPositionBook(IOptPositionLookup* lookup, int32_t sort_mode)
    : m_lookup(lookup), m_mode(sort_mode == 0 || sort_mode == 1 ? sort_mode : 2) {}

// Fixes the code and d_pg by which an instrument sorts at its first use. If they followed the
// store, a name arriving later would put held rows out of order and Find would miss them. An
// unknown instrument sorts under its id as text, and that also stays until OnPosLifeNumChanged
// empties m_pins. Callers keep pointers to entries while more are added, so the entries must not
// move in memory.
const COptPositionBook::pinned& COptPositionBook::Pin(int32_t isin_id) {
    const auto found = m_pins.find(isin_id);
    if (found != m_pins.end()) return found->second;
    pinned pin;
    const auto info = m_lookup->Option(isin_id);
    if (info.known) {
        pin.code = info.short_isin;
        pin.d_pg = info.d_pg;
    } else {
        pin.code = std::to_string(isin_id);
    }
    return m_pins.emplace(isin_id, std::move(pin)).first->second;
}

// The key points at the pinned code and the row's own client text, so it must not outlive either.
COptPositionBook::sort_key COptPositionBook::KeyOf(const PositionRecord& p) {
    const pinned& pin = Pin(p.isin_id);
    return sort_key{pin.d_pg, &pin.code, p.isin_id, &p.client, p.replID};
}

// Mode 0 orders by client, then instrument; mode 1 by instrument, then client; mode 2 puts d_pg
// before the order of mode 1. Instruments compare by code and, for equal codes, by isin_id. replID
// settles the rest, so rows with different replIDs have one definite order.
bool COptPositionBook::Less(int32_t mode, const sort_key& a, const sort_key& b) {
    const auto isin = [&]() -> int {
        if (*a.code != *b.code) return *a.code < *b.code ? -1 : 1;
        if (a.isin_id != b.isin_id) return a.isin_id < b.isin_id ? -1 : 1;
        return 0;
    };
    const auto client = [&]() -> int {
        if (*a.client != *b.client) return *a.client < *b.client ? -1 : 1;
        return 0;
    };
    int c = 0;
    if (mode == 0) {
        c = client();
        if (c == 0) c = isin();
    } else {
        if (mode == 2 && a.d_pg != b.d_pg) return a.d_pg < b.d_pg;
        c = isin();
        if (c == 0) c = client();
    }
    if (c != 0) return c < 0;
    return a.replID < b.replID;
}

void COptPositionBook::Insert(pos_list& list, const pos_ref& row, int32_t mode) {
    const sort_key key = KeyOf(*row);
    const auto at = std::partition_point(
        list.begin(), list.end(), [&](const pos_ref& e) { return Less(mode, KeyOf(*e), key); });
    list.insert(at, row);
}

// The place of the entry with the row's key; the list's size when none.
size_t COptPositionBook::Find(const pos_list& list, const PositionRecord& row, int32_t mode) {
    const sort_key key = KeyOf(row);
    const auto at = std::partition_point(
        list.begin(), list.end(), [&](const pos_ref& e) { return Less(mode, KeyOf(*e), key); });
    // at is the first entry not less than the key; if the key is less than it, the list has no
    // equal entry.
    if (at == list.end() || Less(mode, key, KeyOf(**at))) return list.size();
    return static_cast<size_t>(at - list.begin());
}

// Does nothing when the row isn't in the list, as with a row the filter kept out of m_filtered.
void COptPositionBook::Erase(pos_list& list, const PositionRecord& row, int32_t mode) {
    const size_t at = Find(list, row, mode);
    if (at < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
}

void COptPositionBook::Sort(pos_list& list, int32_t mode) {
    // Each row's key is made once, with numbers in place of texts: the
    // instrument's place among the list's instruments (by code, then id)
    // and the client code packed into eight bytes in their order, so that a
    // comparison compares numbers. A client code longer than eight bytes,
    // or holding a zero byte, keeps the comparison of texts.
    std::unordered_map<int32_t, uint32_t> rank;
    std::vector<std::pair<const pinned*, int32_t>> isins;
    bool packable = true;
    for (const auto& p : list) {
        // The rank is only reserved here; the real places are set after isins is sorted below.
        if (rank.emplace(p->isin_id, 0).second) isins.emplace_back(&Pin(p->isin_id), p->isin_id);
        if (p->client.size() > 8 || p->client.find('\0') != std::string::npos) packable = false;
    }
    if (!packable) {
        std::vector<std::pair<sort_key, pos_ref>> keyed;
        keyed.reserve(list.size());
        // Moving the reference leaves the record where it is, so the client pointer in its key
        // stays good.
        for (auto& p : list) keyed.emplace_back(KeyOf(*p), std::move(p));
        std::sort(keyed.begin(), keyed.end(),
                  [mode](const auto& a, const auto& b) { return Less(mode, a.first, b.first); });
        for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
        return;
    }
    std::sort(isins.begin(), isins.end(), [](const auto& a, const auto& b) {
        if (a.first->code != b.first->code) return a.first->code < b.first->code;
        return a.second < b.second;
    });
    // Codes AA and AB with ids 7 and 3 give rank[7] = 0 and rank[3] = 1, so comparing ranks gives
    // the same result as comparing codes and ids.
    for (uint32_t i = 0; i < isins.size(); ++i) rank[isins[i].second] = i;
    struct packed {
        int64_t d_pg;
        uint32_t isin;
        uint64_t client;
        int64_t replID;
        pos_ref row;
    };
    std::vector<packed> keyed;
    keyed.reserve(list.size());
    for (auto& p : list) {
        uint64_t client = 0;
        // The first character goes into the highest byte and short codes are filled with zeros: AB
        // becomes 0x4142000000000000 and ABC 0x4142430000000000, so AB sorts first, as it does as
        // text. Without unsigned char a byte above 127 could be sign-extended and spoil the higher
        // bytes.
        for (size_t i = 0; i < 8; ++i)
            client = (client << 8) |
                     (i < p->client.size() ? static_cast<unsigned char>(p->client[i]) : 0u);
        // Left at 0 outside mode 2, so d_pg has no say in mode 1.
        const int64_t d_pg = mode == 2 ? Pin(p->isin_id).d_pg : 0;
        const uint32_t isin = rank[p->isin_id];
        const int64_t id = p->replID;
        keyed.push_back(packed{d_pg, isin, client, id, std::move(p)});
    }
    // The tuples repeat the order of Less field by field; a change in one needs the same change in
    // the other, or Find would search lists that Sort left in another order.
    const auto tie = [mode](const packed& k) {
        return mode == 0 ? std::make_tuple(int64_t{0}, k.client, uint64_t{k.isin}, k.replID)
                         : std::make_tuple(k.d_pg, uint64_t{k.isin}, k.client, k.replID);
    };
    std::sort(keyed.begin(), keyed.end(),
              [&tie](const packed& a, const packed& b) { return tie(a) < tie(b); });
    for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].row);
}

// --- filing -------------------------------------------------------------------

void COptPositionBook::OnNewPosRecord(const void* row) {
    if (m_closing.load(std::memory_order_acquire)) return;
    try {
        const pos_ref position = OptPositionRecord::FromPosition(row);
        const int64_t act = ext::ReadField(row, ext::repl_fields::replAct);
        CZvLockGuard lock(m_pos_lock);
        AddLocked(position, act != 0);
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::OnNewPosRecord(). Exception");
    }
}

void COptPositionBook::AddPosition(const pos_ref& row, bool deleted) {
    CZvLockGuard lock(m_pos_lock);
    AddLocked(row, deleted);
}

// Takes one row into the book; the caller holds m_pos_lock. Rows with opt_type 0 only feed the
// futures counters and don't reach m_rows or the lists. For an option row the totals change at
// once, while lists and sums wait if a snapshot is running.
void COptPositionBook::AddLocked(const pos_ref& row, bool deleted) {
    m_changed = true;
    if (row->opt_type == 0) {
        if (deleted) {
            // A deleted futures row is counted as a position of 0: the counters replace the
            // client's part, so this takes the old one out. The change is made on a copy, as the
            // row itself is shared.
            OptPositionRecord gone = *row;
            gone.pos = 0;
            UpdateFutCounters(gone);
        } else {
            UpdateFutCounters(*row);
        }
        return;
    }
    const auto held = m_rows.find(row->replID);
    if (deleted) {
        if (held == m_rows.end()) return;
        const pos_ref old = held->second;
        m_rows.erase(held);
        AddTotals(*old, -1);
        if (!m_snapshot) {
            // The lists come first: SubtractFromSum asks m_by_firm_isin whether other rows of the
            // instrument remain, and the removed row mustn't be found there.
            UnfileSorted(*old);
            SubtractFromSum(*old);
        }
        return;
    }
    pos_ref old;
    if (held != m_rows.end()) {
        old = held->second;
        // For a position that goes from 5 to 8, the old 5 leaves the totals here and the 8 comes
        // in below.
        AddTotals(*old, -1);
        held->second = row;
    } else {
        m_rows.emplace(row->replID, row);
    }
    AddTotals(*row, 1);
    if (m_snapshot) return;  // placed at the snapshot's end
    if (old && old->firm == row->firm && old->client == row->client &&
        old->isin_id == row->isin_id) {
        // The same place in every list: the row takes the old one's.
        ReplaceSorted(*old, row);
        if (pos_ref* sum = FindSum(row->firm, row->isin_id)) {
            AddSums(**sum, *old, -1);
            AddSums(**sum, *row, 1);
        }
        return;
    }
    // Firm, client or instrument changed, so the old row leaves its lists and the new one is
    // filed. Only then do the sums change, when m_by_firm_isin already shows what is left.
    if (old) UnfileSorted(*old);
    FileSorted(row);
    if (old) SubtractFromSum(*old);
    AddToSum(*row);
}

// Needs the same firm, client, instrument and replID in both rows, so that the new row has the old
// one's key and no list has to be re-sorted.
void COptPositionBook::ReplaceSorted(const OptPositionRecord& old, const pos_ref& row) {
    const auto replace = [&](pos_list& list, int32_t mode) {
        const size_t at = Find(list, old, mode);
        if (at < list.size()) list[at] = row;
    };
    replace(m_by_firm[row->firm], m_mode);
    replace(m_by_firm_isin[row->firm], 1);
    replace(m_by_client[row->firm][row->client], 1);
    // The filtered list is apart: a new quantity can change whether the row passes, so it may be
    // replaced, dropped or added here.
    const size_t at = Find(m_filtered, old, m_mode);
    const bool passes = PassesPosFilter(*row);
    if (at < m_filtered.size()) {
        if (passes)
            m_filtered[at] = row;
        else
            m_filtered.erase(m_filtered.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (passes) {
        Insert(m_filtered, row, m_mode);
    }
}

// The firm's sum row of the instrument; null when none.
COptPositionBook::pos_ref* COptPositionBook::FindSum(const std::string& firm, int32_t isin_id) {
    pos_list& sums = m_sums[firm];
    // The probe leaves client and replID at their defaults, as AddToSum does for its sum rows, so
    // the keys agree in each mode.
    OptPositionRecord probe;
    probe.isin_id = isin_id;
    const size_t at = Find(sums, probe, m_mode);
    return at < sums.size() ? &sums[at] : nullptr;
}

// Into the firm's lists and, when it passes the filter, the filtered list.
void COptPositionBook::FileSorted(const pos_ref& row) {
    Insert(m_by_firm[row->firm], row, m_mode);
    Insert(m_by_firm_isin[row->firm], row, 1);
    Insert(m_by_client[row->firm][row->client], row, 1);
    if (PassesPosFilter(*row)) Insert(m_filtered, row, m_mode);
}

void COptPositionBook::UnfileSorted(const OptPositionRecord& row) {
    Erase(m_by_firm[row.firm], row, m_mode);
    Erase(m_by_firm_isin[row.firm], row, 1);
    Erase(m_by_client[row.firm][row.client], row, 1);
    Erase(m_filtered, row, m_mode);
}

void COptPositionBook::AddToSum(const OptPositionRecord& row) {
    if (pos_ref* same = FindSum(row.firm, row.isin_id)) {
        AddSums(**same, row, 1);
        return;
    }
    pos_list& sums = m_sums[row.firm];
    pos_ref sum(new OptPositionRecord);
    sum->firm = row.firm;
    sum->isin_id = row.isin_id;
    sum->opt_type = row.opt_type;
    AddSums(*sum, row, 1);
    // The vector can move its entries here, so a pointer from FindSum doesn't survive it.
    Insert(sums, sum, m_mode);
}

// The held row's quantities leave its instrument's sum; the sum row goes
// with the firm's last row of the instrument.
void COptPositionBook::SubtractFromSum(const OptPositionRecord& row) {
    pos_ref* same = FindSum(row.firm, row.isin_id);
    if (same == nullptr) return;
    if (HasRowsOf(row.firm, row.isin_id)) {
        AddSums(**same, row, -1);
    } else {
        pos_list& sums = m_sums[row.firm];
        sums.erase(sums.begin() + (same - sums.data()));
    }
}

// Searches the list sorted by mode 1 for the lowest key the instrument can have: an empty client
// and the smallest replID. The first entry not below it belongs to the instrument if the firm has
// rows of it at all.
bool COptPositionBook::HasRowsOf(const std::string& firm, int32_t isin_id) {
    const auto f = m_by_firm_isin.find(firm);
    if (f == m_by_firm_isin.end()) return false;
    const pos_list& list = f->second;
    const pinned& pin = Pin(isin_id);
    static const std::string kNone;
    const sort_key first{0, &pin.code, isin_id, &kNone, INT64_MIN};
    const auto at = std::partition_point(
        list.begin(), list.end(), [&](const pos_ref& e) { return Less(1, KeyOf(*e), first); });
    return at != list.end() && (*at)->isin_id == isin_id;
}

// Both levels change under one lock, so a reader that holds m_totals_lock sees firm and clients in
// agreement.
void COptPositionBook::AddTotals(const OptPositionRecord& row, int sign) {
    const LongShort c = Contribution(row.pos);
    CZvLockGuard totals(m_totals_lock);
    Apply(m_opt_firm[row.firm][row.isin_id], c, sign);
    Apply(m_opt_client[row.firm][row.isin_id][row.client], c, sign);
}

// A new futures row replaces the client's earlier part. When the client goes from 5 to -3, the
// firm's long sum drops by 5 and its short sum grows by 3.
void COptPositionBook::UpdateFutCounters(const OptPositionRecord& row) {
    LongShort& client = m_fut_client[row.firm][row.isin_id][row.client];
    LongShort& firm = m_fut_firm[row.firm][row.isin_id];
    Apply(firm, client, -1);
    client = Contribution(row.pos);
    Apply(firm, client, 1);
}

// Every list made anew from the rows held, with one sort each.
void COptPositionBook::PlaceAllLocked() {
    m_by_firm.clear();
    m_sums.clear();
    m_filtered.clear();
    m_by_firm_isin.clear();
    m_by_client.clear();
    std::map<std::pair<std::string, int32_t>, pos_ref> sums;
    for (const auto& [id, row] : m_rows) {
        m_by_firm[row->firm].push_back(row);
        m_by_firm_isin[row->firm].push_back(row);
        m_by_client[row->firm][row->client].push_back(row);
        if (PassesPosFilter(*row)) m_filtered.push_back(row);
        pos_ref& sum = sums[{row->firm, row->isin_id}];
        if (!sum) {
            sum = pos_ref(new OptPositionRecord);
            sum->firm = row->firm;
            sum->isin_id = row->isin_id;
            sum->opt_type = row->opt_type;
        }
        AddSums(*sum, *row, 1);
    }
    for (auto& [key, sum] : sums) m_sums[key.first].push_back(sum);
    for (auto& [firm, list] : m_by_firm) Sort(list, m_mode);
    for (auto& [firm, list] : m_sums) Sort(list, m_mode);
    for (auto& [firm, list] : m_by_firm_isin) Sort(list, 1);
    // These lists and those of m_by_firm_isin keep mode 1 whatever m_mode is, as HasRowsOf and the
    // later searches expect.
    for (auto& [firm, clients] : m_by_client)
        for (auto& [client, list] : clients) Sort(list, 1);
    Sort(m_filtered, m_mode);
}

void COptPositionBook::OnPosDataBegin() {
    CZvLockGuard lock(m_pos_lock);
    // From here on AddLocked skips the sorted lists, which spares an insertion into each of them
    // for every row of a large load.
    m_snapshot = true;
}

void COptPositionBook::OnPosDataEnd() {
    if (m_closing.load(std::memory_order_acquire)) return;
    try {
        CZvLockGuard lock(m_pos_lock);
        if (!m_snapshot) return;
        m_snapshot = false;
        PlaceAllLocked();
        m_changed = true;
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::OnPosDataEnd(). Exception");
    }
}

// Empties the book, since rows held under the earlier life number no longer count. The pins go
// too, so names are fetched afresh. The option totals are set to zero entry by entry, which leaves
// their keys in place.
void COptPositionBook::OnPosLifeNumChanged(uint32_t /*life_num*/) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnPosLifeNumChanged()");
    CZvLockGuard lock(m_pos_lock);
    m_rows.clear();
    m_by_firm.clear();
    m_sums.clear();
    m_filtered.clear();
    m_by_firm_isin.clear();
    m_by_client.clear();
    m_fut_client.clear();
    m_fut_firm.clear();
    m_pins.clear();
    {
        CZvLockGuard totals(m_totals_lock);
        for (auto& [firm, isins] : m_opt_firm)
            for (auto& [isin, t] : isins) t = LongShort{};
        for (auto& [firm, isins] : m_opt_client)
            for (auto& [isin, clients] : isins)
                for (auto& [client, t] : clients) t = LongShort{};
    }
    m_changed = true;
}

void COptPositionBook::OnPosClearDeleted(uint32_t table, int64_t revision) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnPosClearDeleted(%d, %" PRId64 ")",
             static_cast<int>(table), revision);
    if (table != 0) return;
    try {
        CZvLockGuard lock(m_pos_lock);
        // A row with a revision below the given one goes; one equal to it stays.
        const auto old = [&](const pos_ref& p) { return p->replRev < revision; };
        std::vector<pos_ref> gone;
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (old(it->second)) {
                AddTotals(*it->second, -1);
                // Kept until the sums are done, because SubtractFromSum reads the quantities after
                // the row has left m_rows.
                gone.push_back(std::move(it->second));
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
        if (!gone.empty() && !m_snapshot) {
            for (auto& [firm, list] : m_by_firm) std::erase_if(list, old);
            for (auto& [firm, list] : m_by_firm_isin) std::erase_if(list, old);
            for (auto& [firm, clients] : m_by_client)
                for (auto& [client, list] : clients) std::erase_if(list, old);
            std::erase_if(m_filtered, old);
            // The lists have lost the old rows by now. If an instrument has none left, the first
            // of its removed rows takes the sum row away, and the others find no sum and return.
            for (const auto& row : gone) SubtractFromSum(*row);
        }
        m_changed = true;
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::OnPosClearDeleted(). Exception");
    }
}

// --- filter and sort ------------------------------------------------------------

bool COptPositionBook::HasFilterLocked() const {
    return !m_filter_futures.empty() || !m_filter_isin.empty() || !m_filter_client.empty() ||
           m_holders_only || m_exp_orders_only;
}

bool COptPositionBook::HasPosFilter() {
    CZvLockGuard lock(m_pos_lock);
    return HasFilterLocked();
}

std::string COptPositionBook::PosFilterFutures() {
    CZvLockGuard lock(m_pos_lock);
    return m_filter_futures;
}

// Checks the firm first, so m_filtered holds rows of the current firm only and needs a rebuild
// when g_szFirmCode changes. The conditions that are set must all hold; an empty text sets none.
bool COptPositionBook::PassesPosFilter(const OptPositionRecord& row) {
    const std::string firm = g_szFirmCode.Get();
    if (row.firm != firm) return false;
    if (!m_filter_isin.empty() || !m_filter_futures.empty()) {
        const auto info = m_lookup->Option(row.isin_id);
        if (!m_filter_isin.empty()) {
            const bool full = g_bFullIsin.load(std::memory_order_relaxed);
            // An unknown option has an empty name and so fails a filter by name.
            const std::string name = !info.known ? std::string()
                                     : full      ? info.isin
                                                 : info.short_isin;
            if (name != m_filter_isin) return false;
        }
        if (!m_filter_futures.empty()) {
            const std::string name =
                info.known ? m_lookup->FuturesShortName(info.fut_isin_id) : std::string();
            if (name != m_filter_futures) return false;
        }
    }
    if (!m_filter_client.empty() && row.client != m_filter_client) return false;
    // Holders are long positions: 1 passes, 0 and -1 don't.
    if (m_holders_only && row.pos < 1) return false;
    if (!m_exp_orders_only) return true;
    return m_lookup->HasExpirationOrder(firm, row.client, row.isin_id);
}

// Reads the current firm's list, already in m_mode order, so the result needs no sort. The caller
// holds m_pos_lock.
void COptPositionBook::RebuildFilteredLocked() {
    m_filtered.clear();
    const auto f = m_by_firm.find(g_szFirmCode.Get());
    if (f != m_by_firm.end())
        for (const auto& p : f->second)
            if (PassesPosFilter(*p)) m_filtered.push_back(p);
    m_changed = true;
}

void COptPositionBook::RebuildFilteredPositions() {
    CZvLockGuard lock(m_pos_lock);
    RebuildFilteredLocked();
}

void COptPositionBook::SetPosFilterFutures(const std::string& text) {
    CZvLockGuard lock(m_pos_lock);
    m_filter_futures = text;
    RebuildFilteredLocked();
}

void COptPositionBook::SetPosFilterInstrument(const std::string& text) {
    CZvLockGuard lock(m_pos_lock);
    m_filter_isin = text;
    RebuildFilteredLocked();
}

void COptPositionBook::SetPosFilterClient(const std::string& text) {
    CZvLockGuard lock(m_pos_lock);
    m_filter_client = text;
    RebuildFilteredLocked();
}

void COptPositionBook::SetPosGroupAll() {
    CZvLockGuard lock(m_pos_lock);
    // Both group flags are set in each of the SetPosGroup methods, so the two are not on together.
    m_holders_only = m_exp_orders_only = false;
    RebuildFilteredLocked();
}

void COptPositionBook::SetPosGroupHolders() {
    CZvLockGuard lock(m_pos_lock);
    m_holders_only = true;
    m_exp_orders_only = false;
    RebuildFilteredLocked();
}

void COptPositionBook::SetPosGroupExpOrders() {
    CZvLockGuard lock(m_pos_lock);
    m_holders_only = false;
    m_exp_orders_only = true;
    RebuildFilteredLocked();
}

void COptPositionBook::ResortPositions(int32_t mode) {
    CZvLockGuard lock(m_pos_lock);
    // A value other than 0 and 1 becomes 2, as in the constructor. The mode and the lists change
    // under one lock, because a search in the new mode would fail in a list still in the old
    // order.
    m_mode = mode == 0 || mode == 1 ? mode : 2;
    for (auto& [firm, list] : m_by_firm) Sort(list, m_mode);
    for (auto& [firm, list] : m_sums) Sort(list, m_mode);
    Sort(m_filtered, m_mode);
    m_changed = true;
}

int32_t COptPositionBook::SortMode() {
    CZvLockGuard lock(m_pos_lock);
    return m_mode;
}

// Reads and clears the flag under one lock, so a change made afterwards sets it again and isn't
// lost. Several changes between two calls count as one.
bool COptPositionBook::TakePositionsChanged() {
    CZvLockGuard lock(m_pos_lock);
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}
