// The current report's five lists and their sources over the documents.
#include "base/currentreport/report_lists.h"

#include <cstdio>

#include "base/format_helpers.h"
#include "base/marketmaker/mm_doc.h"
#include "base/money/money_doc.h"
#include "base/protocol.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "base/trade/trade_doc.h"
#include "ext/records/time_value.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "zvsys/lock.h"

namespace currentreport {

namespace {

// Alignment codes for the second field of the column tables below. Each table ends with a row of
// nulls and zeros, which must stay last.
constexpr int32_t kLeft = 0, kRight = 1, kCentre = 2;

// The deals list's own table: captions 1330.., tips 2940...
ListColumnDef g_deal_columns[] = {
    {nullptr, kLeft, 1330, 1, nullptr, 2940},
    {nullptr, kRight, 1331, 1, nullptr, 2941},
    {nullptr, kRight, 1332, 1, nullptr, 2942},
    {nullptr, kCentre, 1333, 1, nullptr, 2943},
    {nullptr, kCentre, 1334, 1, nullptr, 2944},
    {nullptr, kLeft, 1335, 1, nullptr, 2945},
    {nullptr, kRight, 1338, 1, nullptr, 2948},
    {nullptr, kLeft, 1339, 1, nullptr, 2949},
    {nullptr, kLeft, 1340, 1, nullptr, 2950},
    {nullptr, kRight, 1343, 1, nullptr, 2953},
    {nullptr, kLeft, 1344, 1, nullptr, 2954},
    {nullptr, kLeft, 1345, 1, nullptr, 2955},
    {nullptr, kCentre, 1346, 1, nullptr, 2956},
    {nullptr, kCentre, 1349, 1, nullptr, 2959},
    {nullptr, kCentre, 1350, 1, nullptr, 2960},
    {nullptr, kRight, 1351, 1, nullptr, 2961},
    {nullptr, kRight, 1352, 1, nullptr, 2962},
    {nullptr, kLeft, 1353, 1, nullptr, 2963},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The traded-contracts view's table (the same ids).
ListColumnDef g_common_columns[] = {
    {nullptr, kLeft, 8220, 1, nullptr, 8250},  {nullptr, kCentre, 8221, 1, nullptr, 8251},
    {nullptr, kRight, 8222, 1, nullptr, 8252}, {nullptr, kRight, 8223, 1, nullptr, 8253},
    {nullptr, kRight, 8224, 1, nullptr, 8254}, {nullptr, kRight, 8225, 1, nullptr, 8255},
    {nullptr, kRight, 8226, 1, nullptr, 8256}, {nullptr, kRight, 8227, 1, nullptr, 8257},
    {nullptr, kRight, 8228, 1, nullptr, 8258}, {nullptr, kRight, 8229, 1, nullptr, 8259},
    {nullptr, kRight, 8230, 1, nullptr, 8260}, {nullptr, kRight, 8231, 1, nullptr, 8261},
    {nullptr, kRight, 8232, 1, nullptr, 8262}, {nullptr, kRight, 8233, 1, nullptr, 8263},
    {nullptr, kRight, 8234, 1, nullptr, 8264}, {nullptr, kRight, 8235, 1, nullptr, 8265},
    {nullptr, kRight, 8236, 1, nullptr, 8266}, {nullptr, kRight, 8237, 1, nullptr, 8267},
    {nullptr, kRight, 8238, 1, nullptr, 8268}, {nullptr, kRight, 8239, 1, nullptr, 8269},
    {nullptr, kRight, 8240, 1, nullptr, 8270}, {nullptr, 0, 0, 0, nullptr, 0},
};

// The positions view's table.
ListColumnDef g_position_columns[] = {
    {nullptr, kLeft, 8100, 1, nullptr, 8120},   {nullptr, kRight, 8101, 1, nullptr, 8121},
    {nullptr, kCentre, 8102, 1, nullptr, 8122}, {nullptr, kRight, 8103, 1, nullptr, 8123},
    {nullptr, kRight, 8104, 1, nullptr, 8124},  {nullptr, kRight, 8105, 1, nullptr, 8125},
    {nullptr, kRight, 8106, 1, nullptr, 8126},  {nullptr, kRight, 8107, 1, nullptr, 8127},
    {nullptr, kRight, 8108, 1, nullptr, 8128},  {nullptr, kRight, 8109, 1, nullptr, 8129},
    {nullptr, kRight, 8110, 1, nullptr, 8130},  {nullptr, kRight, 8111, 1, nullptr, 8131},
    {nullptr, kRight, 8112, 1, nullptr, 8132},  {nullptr, kRight, 8113, 1, nullptr, 8133},
    {nullptr, kRight, 8114, 1, nullptr, 8134},  {nullptr, 0, 0, 0, nullptr, 0},
};

// The futures market-maker view's table.
ListColumnDef g_mm_columns[] = {
    {nullptr, kLeft, 1671, 1, nullptr, 2700},
    {nullptr, kRight, 1672, 1, nullptr, 2701},
    {nullptr, kRight, 1673, 1, nullptr, 2702},
    {nullptr, kRight, 1674, 1, nullptr, 2703},
    {nullptr, kRight, 1675, 1, nullptr, 2704},
    {nullptr, kRight, 1676, 1, nullptr, 2705},
    {nullptr, kRight, 1677, 1, nullptr, 2706},
    {nullptr, kRight, 1678, 1, nullptr, 2707},
    {nullptr, kRight, 1679, 1, nullptr, 2708},
    {nullptr, kLeft, 1680, 1, nullptr, 2709},
    {nullptr, kCentre, 1681, 1, nullptr, 2710},
    {nullptr, kCentre, 1682, 1, nullptr, 2711},
    {nullptr, 0, 0, 0, nullptr, 0},
};

std::string Fixed2(double v) {
    return FormatFixed(v, 2);
}

// A moment that cannot be converted gives an empty text. The result is 8 characters, so 16 bytes
// are enough.
std::string TimeOfDay(int64_t moment) {
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    char text[16];
    return std::string(text, std::strftime(text, sizeof text, "%H:%M:%S", &tm));
}

// Gives a non-null record even for an unknown instrument: a blank one is made when the lookup is
// unset or finds nothing. The cell methods rely on this and dereference the result without a test.
// A caller that must tell the two apart checks isin_id, as the positions list does.
instrument_ref InstrumentOf(const ReportListOptions& options, int32_t isin_id) {
    instrument_ref r =
        options.deals.instrument ? options.deals.instrument(isin_id) : instrument_ref();
    if (!r) r = ext::make_ref<FutSessContentsRecord>(static_cast<ext::IInstrumentLookup*>(nullptr));
    return r;
}

// Follows the same rule as column 6 of DealCellText: no calculator or a thrown exception gives an
// empty cell, and the digits are held to 0..5.
std::string ValueText(const ReportListOptions& options, const instrument_ref& instrument,
                      double price) {
    if (!options.deals.contract_value) return {};
    try {
        return FormatFixed(options.deals.contract_value(instrument, price),
                           std::clamp(options.deals.profit_digits, 0, 5));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// The choices 6, 7 and 11 are the ones that RowCount and DealAt of the deals list handle; a new
// choice has to be added in all three places. Zero means there is no title.
uint32_t DealsTitleId(int32_t deal_choice) {
    switch (deal_choice) {
        case 6:
            return 1384;
        case 7:
            return 1385;
        case 11:
            return 1386;
        default:
            return 0;
    }
}

std::string IntText(long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return text;
}

// Serves columns 3 to 11 of the positions table. The other columns need an instrument or variation
// margin and come from OwnCell, so an unhandled column gives an empty text here.
std::string PositionQuantityCell(const PositionRecord& p, int column) {
    switch (column) {
        case 3:
            return IntText(p.open_qty);
        case 4:
            return IntText(p.sells_qty);
        case 5:
            return IntText(p.buys_qty);
        case 6:
            // The cast comes before the addition, so the sum is made in long long and cannot
            // overflow a narrower field type.
            return IntText(static_cast<long long>(p.buys_qty) + p.sells_qty);
        case 7:
            // Columns 7 and 8 split the signed position into its two sides. A position of -5 shows
            // 5 and 0, a position of 5 shows 0 and 5, and a zero position shows 0 in both.
            return IntText(p.pos <= 0 ? -static_cast<long long>(p.pos) : 0);
        case 8:
            return IntText(p.pos > 0 ? p.pos : 0);
        case 9:
            return IntText(p.pos);
        case 10:
            return IntText(static_cast<long long>(p.open_qty) - p.pos);
        case 11:
            return FormatFixed(p.net_volume_rur, 2);
        default:
            return {};
    }
}

// Picks the image from the pair of signs: (0,0) gives 0, (1,0) gives 1 and (0,1) gives 2.
// Everything else gives 3, which covers (1,1) and also any sign other than 0 or 1, such as -1.
int ObligationImage(int spread_sign, int amount_sign) {
    if (spread_sign == 0 && amount_sign == 0) return 0;
    if (spread_sign == 1 && amount_sign == 0) return 1;
    if (spread_sign == 0 && amount_sign == 1) return 2;
    return 3;
}

// Reports a change in the number of rows, not in their contents: a list whose values changed but
// whose length did not returns false. Until the list is ready the stored count is left alone.
bool CReportListBase::Refresh() {
    if (!m_ready) return false;
    const int count = RowCount();
    const bool changed = count != m_count;
    m_count = count;
    return changed;
}

// --- deals -----------------------------------------------------------------

int CReportDealList::RowCount() const {
    if (m_deals == nullptr) return 0;
    size_t n = 0;
    // Choice 6 counts the deals of one code, while 7 and 11 differ just in whether non-system
    // deals are included. DealAt must make the same selection, or rows would be counted that it
    // cannot find.
    switch (m_choices.deal_choice) {
        case 6:
            n = m_deals->GetDealsCountByCode(m_choices.code_key);
            break;
        case 7:
            n = m_deals->GetDealsCount(false);
            break;
        case 11:
            n = m_deals->GetDealsCount(true);
            break;
        default:
            n = 0;
    }
    // The count is capped before narrowing, so a huge size_t cannot turn into a negative row
    // count.
    return static_cast<int>(std::min<size_t>(n, INT32_MAX));
}

// Sort field 0 reads through the plain getters and any other field through the session ones; the
// direction goes to both. A missing source, a negative row or an unknown choice gives a null
// reference, which callers must test.
deal_ref CReportDealList::DealAt(int64_t row) const {
    if (m_deals == nullptr || row < 0) return {};
    const bool by_time = m_choices.sort_field == 0;
    const bool up = m_choices.ascending;
    switch (m_choices.deal_choice) {
        case 6:
            return by_time ? m_deals->GetDealByCode(row, m_choices.code_key, up)
                           : m_deals->GetSessionDealByCode(row, m_choices.code_key, up);
        case 7:
        case 11: {
            const bool all = m_choices.deal_choice == 11;
            return by_time ? m_deals->GetDeal(row, all, up) : m_deals->GetSessionDeal(row, all, up);
        }
        default:
            return {};
    }
}

std::string CReportDealList::CellText(int row, int column) const {
    try {
        // The deal is looked up anew for each cell, so a row that has gone since the last count
        // yields an empty text.
        const deal_ref deal = DealAt(row);
        if (!deal || column < 0 || column >= kDealColumnCount) return {};
        return DealCellText(*deal, InstrumentOf(m_options, deal->isin_id), column, m_options.deals);
    } catch (const std::exception&) {
        ProtocolMessageBox("CReport::OnLvnGetdispinfoDealListView(). Exception");
        return {};
    }
}

deal_list CReportDealList::CollectDeals() const {
    deal_list out;
    if (m_deals == nullptr) return out;
    // The lock covers the count and all the reads that follow, so that the row numbers refer to
    // one state of the deals. Without it a deal arriving midway could shift rows, and some would
    // be repeated or lost.
    std::lock_guard<CZvLock> hold(m_deals->DealsLock());
    const int n = RowCount();
    out.reserve(static_cast<size_t>(n));
    // Null results are skipped, so the list can be shorter than the count.
    for (int i = 0; i < n; ++i)
        if (deal_ref d = DealAt(i)) out.push_back(std::move(d));
    return out;
}

ListColumnDef* CReportDealList::Columns() const {
    return g_deal_columns;
}

// --- market data -------------------------------------------------------------

int CReportCommonList::RowCount() const {
    return m_stores.instrument_count ? m_stores.instrument_count() : 0;
}

std::string CReportCommonList::CellText(int row, int column) const {
    if (row < 0 || !m_stores.instrument_id_at || !m_stores.common) return {};
    const int32_t isin_id = m_stores.instrument_id_at(row);
    // An id of 0 is how instrument_id_at reports an index out of range or an empty entry, so the
    // row has nothing to show.
    if (isin_id == 0) return {};
    const ext::ref_ptr<CommonRecord> c = m_stores.common(isin_id);
    // A record whose own id is 0 is treated like an absent one, leaving the whole row blank, name
    // included.
    if (!c || c->isin_id == 0) return {};
    const instrument_ref instrument = InstrumentOf(m_options, isin_id);
    switch (column) {
        case 0:
            return m_options.deals.full_isin ? instrument->isin : instrument->short_isin;
        case 1:
            return FormatShortDate(instrument->d_exp);
        default:
            if (column < 2 || column >= ColumnCount()) return {};
            // Columns from 2 on map to MarketDataField by position, so column 5 is field 3; the
            // enum and the column table must keep the same order. The two callbacks format prices
            // and money values for this instrument, which MarketDataCell itself does not receive.
            return MarketDataCell(
                *c, static_cast<MarketDataField>(column - 2),
                [&](double p) { return instrument->FormatPrice(p, false); },
                [&](double p) { return ValueText(m_options, instrument, p); });
    }
}

ListColumnDef* CReportCommonList::Columns() const {
    return g_common_columns;
}

// --- positions -----------------------------------------------------------------

CZvLock* CReportPositionList::PositionsLock() const {
    // Null when there is no positions source, so the caller has to test the pointer before
    // locking.
    return m_positions ? &m_positions->PosLock() : nullptr;
}

const CReportPositionList::rows* CReportPositionList::Rows(const std::string& firm,
                                                           int32_t grouping,
                                                           const std::string* client) const {
    // Requires a positions source; a non-null PositionsLock shows that there is one. The result
    // itself can be null when the firm or client has no rows.
    return m_positions->Rows(firm, grouping, client);
}

// The client is reduced to its last three characters, so "ABCD123" becomes "123", and a shorter
// code is kept whole. This short form is both shown in column 2 and used as the key for the margin
// lookup.
std::string CReportPositionList::OwnCell(const PositionRecord& p, int column) const {
    const std::string client =
        p.client.size() > 3 ? p.client.substr(p.client.size() - 3) : p.client;
    switch (column) {
        case 0:
        case 1: {
            const instrument_ref instrument = InstrumentOf(m_options, p.isin_id);
            // An id of 0 marks the blank record from InstrumentOf. The names and the date are then
            // taken from the futures information instead, and the cell is empty if that does not
            // know the instrument either.
            if (instrument->isin_id != 0) {
                if (column == 1) return FormatRecordDate160(*instrument);
                return m_options.deals.full_isin ? instrument->isin : instrument->short_isin;
            }
            FutInstrumentNames names;
            if (!m_stores.fut_instrument || !m_stores.fut_instrument(p.isin_id, names)) return {};
            if (column == 0) return m_options.deals.full_isin ? names.isin : names.short_isin;
            const std::time_t t = static_cast<std::time_t>(names.last_trading_day);
            std::tm tm{};
            // No date is shown for a zero day, a failed conversion or a year up to 1969. The field
            // tm_year counts from 1900, so 69 is 1969 and is refused while 70 passes.
            if (names.last_trading_day == 0 || localtime_r(&t, &tm) == nullptr ||
                tm.tm_year + 1900 <= 1969)
                return {};
            return FormatShortDate(names.last_trading_day);
        }
        case 2:
            return client;
        case 12:
        case 13:
        case 14: {
            // The firm comes from the options, not from the record. An empty client asks for the
            // firm's totals. Without a margin source a value-initialised result is formatted, so
            // the cell is not left blank.
            const VmValues vm = m_stores.vm
                                    ? m_stores.vm(m_options.deals.firm_code, p.isin_id, client)
                                    : VmValues{};
            return Fixed2(column == 12 ? vm.vm : column == 13 ? vm.vm_real : vm.option_vm);
        }
        default:
            return {};
    }
}

ListColumnDef* CReportPositionList::Columns() const {
    return g_position_columns;
}

// --- account status ------------------------------------------------------------

std::string CReportMoneyList::CellText(int row, int column) const {
    if (!m_stores.money_lock || !m_stores.money_cell) return {};
    std::mutex* lock = m_stores.money_lock();
    if (lock == nullptr) return {};
    // The cell function reads the money document without locking it, so the lock is taken here and
    // held until the text is built. The function must not lock it again, as std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> hold(*lock);
    return m_stores.money_cell(row, column, m_options.money_copeck != 0);
}

ListColumnDef* CReportMoneyList::Columns() const {
    return GetMoneyColumnTable();
}

// --- market maker ----------------------------------------------------------------

int CReportMarketMakerList::RowCount() const {
    return m_stores.mm_count ? m_stores.mm_count() : 0;
}

std::string CReportMarketMakerList::CellText(int row, int column) const {
    if (!m_stores.mm_record || row < 0) return {};
    const ext::ref_ptr<FutMMInfoRecord> held = m_stores.mm_record(row);
    // The row count was taken under an earlier lock, so the record may be gone by now; the cell is
    // then empty.
    if (!held) return {};
    const FutMMInfoRecord& r = *held;
    const instrument_ref instrument = InstrumentOf(m_options, r.isin_id);
    switch (column) {
        case 0:
            return m_options.deals.full_isin ? instrument->isin : instrument->short_isin;
        case 10:
            return TimeOfDay(r.period_start);
        case 11:
            return TimeOfDay(r.period_end);
        default:
            // The remaining columns go to ObligationCell, which gets a callback for prices so that
            // they follow this instrument's format.
            return ObligationCell(r, column,
                                  [&](double p) { return instrument->FormatPrice(p, false); });
    }
}

int CReportMarketMakerList::ImageOf(int row) const {
    const ext::ref_ptr<FutMMInfoRecord> r =
        m_stores.mm_record ? m_stores.mm_record(row) : ext::ref_ptr<FutMMInfoRecord>();
    // A missing record gets image 0, the same as one with both signs zero.
    return r ? ObligationImage(r->spread_sign, r->amount_sign) : 0;
}

ListColumnDef* CReportMarketMakerList::Columns() const {
    return g_mm_columns;
}

// --- the sources over the documents -------------------------------------------------

size_t CTradeDocReportSource::GetDealsCount(bool with_non_system) {
    // The same -1 goes to both counts and both plain getters of this adapter. Changing it in one
    // place could make the number of rows disagree with the rows that can be read. The session
    // getters take no such argument.
    return m_doc.GetDealsCount(-1, with_non_system);
}
size_t CTradeDocReportSource::GetDealsCountByCode(const std::string& code) {
    return m_doc.GetDealsCountByCode(-1, code);
}
deal_ref CTradeDocReportSource::GetDeal(int64_t index, bool with_non_system, bool ascending) {
    return m_doc.GetDeal(index, -1, with_non_system, ascending);
}
deal_ref CTradeDocReportSource::GetDealByCode(int64_t index, const std::string& code,
                                              bool ascending) {
    return m_doc.GetDealByCode(index, -1, code, ascending);
}
deal_ref CTradeDocReportSource::GetSessionDeal(int64_t index, bool with_non_system,
                                               bool ascending) {
    return m_doc.GetSessionDeal(index, with_non_system, ascending);
}
deal_ref CTradeDocReportSource::GetSessionDealByCode(int64_t index, const std::string& code,
                                                     bool ascending) {
    return m_doc.GetSessionDealByCode(index, code, ascending);
}
CZvLock& CTradeDocReportSource::DealsLock() {
    return m_doc.GetDealsLock();
}
CZvLock& CTradeDocReportSource::PosLock() {
    return m_doc.GetPosLock();
}

// A non-null client selects the rows by firm and then client, and the grouping is ignored; an
// empty string is still a client key here. With a null client, grouping 1 gives the firm's
// positions and any other value the sums. An unknown key gives null, not an empty list. The
// pointer leads into the document's own map, so the caller should hold PosLock for as long as it
// uses the rows.
const std::vector<ext::ref_ptr<PositionRecord>>* CTradeDocReportSource::Rows(
    const std::string& firm, int32_t grouping, const std::string* client) {
    if (client != nullptr) {
        const auto& by_client = m_doc.PositionsByClient();
        const auto f = by_client.find(firm);
        if (f == by_client.end()) return nullptr;
        const auto c = f->second.find(*client);
        return c == f->second.end() ? nullptr : &c->second;
    }
    const auto& map = grouping == 1 ? m_doc.PositionsByFirm() : m_doc.PositionSumsByFirm();
    const auto f = map.find(firm);
    return f == map.end() ? nullptr : &f->second;
}

// Builds the functions through which the lists read their data. A null source leaves its functions
// unset, and the lists test for that before calling. The lambdas keep plain pointers, so the
// streams, the documents and the options must outlive the returned object.
ReportStores MakeReportStores(ext::CZvFutSessContentsDataStream* instruments,
                              CZvFutCommonDataStream* common, CZvVMDataStream* vm,
                              CZvFutInfoDataStream* fut_info, CMoneyDoc* money,
                              const ReportListOptions* options, CMarketMakerDoc* market_maker) {
    ReportStores s;
    if (instruments != nullptr) {
        s.instrument_count = [instruments] {
            ext::scoped_lock lock(instruments->GetLock());
            return static_cast<int>(instruments->GetInstruments().size());
        };
        s.instrument_id_at = [instruments](int index) -> int32_t {
            ext::scoped_lock lock(instruments->GetLock());
            const auto& list = instruments->GetInstruments();
            // Count and read take the lock separately, so the list may have shrunk in between. The
            // index is therefore checked again, and 0 is returned for a row that has no
            // instrument.
            if (index < 0 || static_cast<size_t>(index) >= list.size() || !list[index]) return 0;
            return list[static_cast<size_t>(index)]->isin_id;
        };
    }
    if (common != nullptr)
        s.common = [common](int32_t isin_id) { return common->GetCommon(isin_id); };
    if (vm != nullptr) {
        s.vm = [vm](const std::string& firm, int32_t isin_id, const std::string& client) {
            // The values are copied out while the lock is held, since the record pointers found
            // below lead into the stream's maps and must not be used after it is released.
            VmValues out;
            ext::scoped_lock lock(vm->GetLock());
            // Totals are keyed by firm and then instrument. Using find leaves the maps unchanged
            // when a key is absent.
            auto total = [&](const vmstore::totals& map) -> const VmRecord* {
                const auto f = map.find(firm);
                if (f == map.end()) return nullptr;
                const auto i = f->second.find(isin_id);
                return i == f->second.end() ? nullptr : &i->second;
            };
            // The same search with a third level for the client, whose entry may also hold a null
            // reference; that counts as not found.
            auto of_client = [&](const vmstore::by_client& map) -> const VmRecord* {
                const auto f = map.find(firm);
                if (f == map.end()) return nullptr;
                const auto i = f->second.find(isin_id);
                if (i == f->second.end()) return nullptr;
                const auto c = i->second.find(client);
                return c == i->second.end() || !c->second ? nullptr : c->second.get();
            };
            // Futures and options are looked up independently, so an instrument found in one map
            // fills its own values and leaves the others at their initial state.
            const VmRecord* fut =
                client.empty() ? total(vm->FuturesTotals()) : of_client(vm->FuturesByClient());
            const VmRecord* opt =
                client.empty() ? total(vm->OptionsTotals()) : of_client(vm->OptionsByClient());
            if (fut) out.vm = fut->vm, out.vm_real = fut->vm_real;
            if (opt) out.option_vm = opt->vm;
            return out;
        };
    }
    if (fut_info != nullptr) {
        s.fut_instrument = [fut_info](int32_t isin_id, FutInstrumentNames& out) {
            const auto row = FindFutInstrument(fut_info, isin_id);
            if (!row) return false;
            namespace t = ext::schemes::fut_info;
            // The row's own id is compared with the requested one before its names are used, and 0
            // is refused because it stands for no instrument in these lists.
            if (ext::ReadField(row->data(), t::fut_instruments::isin_id) != isin_id || isin_id == 0)
                return false;
            out.isin = ext::ReadField(row->data(), t::fut_instruments::isin);
            out.short_isin = ext::ReadField(row->data(), t::fut_instruments::short_isin);
            // A date that cannot be converted becomes 0 and the call still succeeds, so the
            // positions list can show the name with an empty date.
            try {
                out.last_trading_day =
                    ext::TimeValueOf(ext::ReadField(row->data(), t::fut_instruments::d_pg));
            } catch (const std::exception&) {
                out.last_trading_day = 0;
            }
            return true;
        };
    }
    // The options are needed as well, because the shown row depends on the firm and client chosen
    // there. They are read at each call, so later changes take effect without building the
    // functions again.
    if (money != nullptr && options != nullptr) {
        s.money_lock = [money] { return &money->Lock(); };
        s.money_cell = [money, options](int row, int column, bool copecks) {
            // Runs under the lock that the caller took through money_lock. The reference is kept
            // in a variable so that the row stays alive while its text is made.
            const money::row_ref shown = money->ShownRow(
                options->deals.firm_code, options->client_user, options->user_client_code);
            return MoneyCellText(shown.get(), row, column, copecks);
        };
    }
    if (market_maker != nullptr) {
        s.mm_count = [market_maker] {
            // The reader lives until the return, so the size is taken while the stream is held. No
            // reader counts as no rows.
            auto reader = market_maker->LockStream();
            return reader ? static_cast<int>(reader->FutRecords().size()) : 0;
        };
        s.mm_record = [market_maker](int index) -> ext::ref_ptr<FutMMInfoRecord> {
            auto reader = market_maker->LockStream();
            if (!reader) return {};
            const auto& list = reader->FutRecords();
            if (index < 0 || static_cast<size_t>(index) >= list.size()) return {};
            // The returned reference is made before the reader is destroyed, so the caller keeps
            // the record after the stream is released.
            return list[static_cast<size_t>(index)];
        };
    }
    return s;
}

}  // namespace currentreport
