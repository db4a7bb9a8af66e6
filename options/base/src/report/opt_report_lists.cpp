// The options current report's current-instruments, market-maker and
// account-state lists.
#include <algorithm>
#include <cstdio>

#include "base/format_helpers.h"
#include "base/marketmaker/mm_doc.h"
#include "base/res_string.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/records/common_records.h"
#include "ext/records/exchange_records.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "vireza/opt_report.h"

namespace vireza {

namespace {

constexpr int32_t kLeft = 0, kRight = 1, kCentre = 2;

// The current-instruments window's captions without its expiration column
// (8221) and current quote (8233).
ListColumnDef g_opt_common_columns[] = {
    {nullptr, kLeft, 8220, 1, nullptr, 8250},  {nullptr, kRight, 8222, 1, nullptr, 8252},
    {nullptr, kRight, 8223, 1, nullptr, 8253}, {nullptr, kRight, 8224, 1, nullptr, 8254},
    {nullptr, kRight, 8225, 1, nullptr, 8255}, {nullptr, kRight, 8226, 1, nullptr, 8256},
    {nullptr, kRight, 8227, 1, nullptr, 8257}, {nullptr, kRight, 8228, 1, nullptr, 8258},
    {nullptr, kRight, 8229, 1, nullptr, 8259}, {nullptr, kRight, 8230, 1, nullptr, 8260},
    {nullptr, kRight, 8231, 1, nullptr, 8261}, {nullptr, kRight, 8232, 1, nullptr, 8262},
    {nullptr, kRight, 8234, 1, nullptr, 8264}, {nullptr, kRight, 8235, 1, nullptr, 8265},
    {nullptr, kRight, 8236, 1, nullptr, 8266}, {nullptr, kRight, 8237, 1, nullptr, 8267},
    {nullptr, kRight, 8238, 1, nullptr, 8268}, {nullptr, kRight, 8239, 1, nullptr, 8269},
    {nullptr, kRight, 8240, 1, nullptr, 8270}, {nullptr, 0, 0, 0, nullptr, 0},
};

// A row's place in this table is the column number that CellText switches on. Columns 0, 10 and 11
// are filled by the options code, and 1 to 9 go to ObligationCell under the same number, so rows
// cannot be moved on their own.
ListColumnDef g_opt_mm_columns[] = {
    {nullptr, kLeft, 2591, 1, nullptr, 0},  {nullptr, kRight, 2592, 1, nullptr, 0},
    {nullptr, kRight, 2593, 1, nullptr, 0}, {nullptr, kRight, 2594, 1, nullptr, 0},
    {nullptr, kRight, 2595, 1, nullptr, 0}, {nullptr, kRight, 2596, 1, nullptr, 0},
    {nullptr, kRight, 2597, 1, nullptr, 0}, {nullptr, kRight, 2598, 1, nullptr, 0},
    {nullptr, kRight, 2599, 1, nullptr, 0}, {nullptr, kLeft, 2600, 1, nullptr, 0},
    {nullptr, kRight, 2603, 1, nullptr, 0}, {nullptr, kCentre, 2604, 1, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

ListColumnDef g_opt_money_columns[] = {
    {nullptr, kLeft, 2581, 1, nullptr, 0},  {nullptr, kRight, 2582, 1, nullptr, 0},
    {nullptr, kRight, 2583, 1, nullptr, 0}, {nullptr, kRight, 2585, 1, nullptr, 0},
    {nullptr, kRight, 2586, 1, nullptr, 0}, {nullptr, kRight, 2587, 1, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Never returns null: an id with no option, or no lookup at all, gives a blank record, which lets
// the callers dereference the result without a check.
option_ref OptionOf(const OptReportOptions& options, int32_t isin_id) {
    option_ref o = options.option ? options.option(isin_id) : option_ref();
    if (!o)
        o = ext::make_ref<OptSessContentsRecord>(static_cast<ext::ISeriesStrikeLookup*>(nullptr));
    return o;
}

std::string NameOf(const OptReportOptions& options, const OptSessContentsRecord& o) {
    return options.short_isin_names ? o.isin : o.short_isin;
}

std::string UsdText(const OptReportOptions& options, const OptSessContentsRecord& o, double price) {
    // Decimals are held between 0 and 5, so a setting of 8 prints five and -1 prints none. A
    // missing rate source counts as rate 0, for which OptUsdValue gives 0.
    return FormatFixed(OptUsdValue(o, price, options.usd_rate ? options.usd_rate() : 0),
                       std::clamp(options.profit_digits, 0, 5));
}

}  // namespace

// With no document both functions stay unset, and the list then has no rows. The lambdas keep the
// bare pointer, so the document has to outlive the stores.
void AddMarketMakerStores(OptListStores& s, CMarketMakerDoc* market_maker) {
    if (market_maker == nullptr) return;
    s.mm_count = [market_maker] {
        auto reader = market_maker->LockStream();
        return reader ? static_cast<int>(reader->OptRecords().size()) : 0;
    };
    s.mm_record = [market_maker](int index) -> ext::ref_ptr<OptMMInfoRecord> {
        auto reader = market_maker->LockStream();
        if (!reader) return {};
        // The list is borrowed by reference, so the reader must stay alive until the element has
        // been taken from it.
        const auto& list = reader->OptRecords();
        // The count and the record are fetched by separate calls, and the list can shrink between
        // them, so the index is tested again.
        if (index < 0 || static_cast<size_t>(index) >= list.size()) return {};
        return list[static_cast<size_t>(index)];
    };
}

// Either source may be absent; its functions then stay unset, which the list treats as having
// nothing to show. The options pointer is kept bare and has to outlive the stores, while common is
// asked for its stream on each lookup, so a replaced stream is picked up.
void AddCurrentInstrumentStores(OptListStores& s, CZvOptSessContentsDataStream* options,
                                std::function<ext::ref_ptr<CZvOptCommonDataStream>()> common) {
    if (options != nullptr) {
        s.option_count = [options] {
            ext::scoped_lock lock(options->GetLock());
            return static_cast<int>(options->Options().size());
        };
        s.option_id_at = [options](int index) -> int32_t {
            ext::scoped_lock lock(options->GetLock());
            const auto& list = options->Options();
            // An id of 0 stands for no instrument, both outside the list and for an empty slot;
            // CellText turns it into an empty cell.
            if (index < 0 || static_cast<size_t>(index) >= list.size()) return 0;
            const auto& o = list[static_cast<size_t>(index)];
            return o ? o->isin_id : 0;
        };
    }
    if (common) {
        s.common = [common](int32_t isin_id) -> ext::ref_ptr<OptCommonRecord> {
            const ext::ref_ptr<CZvOptCommonDataStream> stream = common();
            if (!stream) return {};
            // Declared after the stream reference, so the lock is released before that reference
            // is dropped.
            ext::scoped_lock lock(stream->GetLock());
            const auto it = stream->GetIdMap().find(isin_id);
            return it == stream->GetIdMap().end() ? ext::ref_ptr<OptCommonRecord>() : it->second;
        };
    }
}

int COptReportCommonList::RowCount() const {
    return m_stores.option_count ? m_stores.option_count() : 0;
}

// Goes from the row to an instrument id, then to its market data, then to the option. A missing id
// or missing market data blanks the cell; a missing option does not, because OptionOf supplies a
// blank record.
std::string COptReportCommonList::CellText(int row, int column) const {
    if (row < 0 || column < 0 || column >= ColumnCount() || !m_stores.option_id_at ||
        !m_stores.common)
        return {};
    const int32_t isin_id = m_stores.option_id_at(row);
    if (isin_id == 0) return {};
    const ext::ref_ptr<OptCommonRecord> held = m_stores.common(isin_id);
    if (!held || held->isin_id == 0) return {};
    const option_ref o = OptionOf(m_options, isin_id);
    if (column == 0) return NameOf(m_options, *o);
    // The futures list's fields without the expiration and the current
    // quote.
    using F = currentreport::MarketDataField;
    // Column 0 is the name, so fields run one behind the columns until field 11, the current
    // quote, is skipped. Column 1 is field 0, column 11 is field 10, and column 12 is already
    // field 12.
    const F field = static_cast<F>(column <= 11 ? column - 1 : column);
    return currentreport::MarketDataCell(
        *held, field, [&o](double p) { return o->FormatPrice(p); },
        [&](double p) { return UsdText(m_options, *o, p); });
}

ListColumnDef* COptReportCommonList::Columns() const {
    return g_opt_common_columns;
}

int COptReportMarketMakerList::RowCount() const {
    return m_stores.mm_count ? m_stores.mm_count() : 0;
}

std::string COptReportMarketMakerList::CellText(int row, int column) const {
    if (!m_stores.mm_record || row < 0) return {};
    const ext::ref_ptr<OptMMInfoRecord> held = m_stores.mm_record(row);
    if (!held) return {};
    const OptMMInfoRecord& r = *held;
    const option_ref o = OptionOf(m_options, r.isin_id);
    auto price = [&o](double p) { return o->FormatPrice(p); };
    switch (column) {
        case 0:
            return NameOf(m_options, *o);
        case 10:
            return price(r.cstrike_offset);
        case 11:
            // Only a put of exactly 1 picks 7760; any other value gets 7761.
            return currentreport::AnsiToUtf8Text(LoadResString(o->put == 1 ? 7760 : 7761));
        default:
            return currentreport::ObligationCell(r, column, price);
    }
}

int COptReportMarketMakerList::ImageOf(int row) const {
    const ext::ref_ptr<OptMMInfoRecord> r =
        m_stores.mm_record ? m_stores.mm_record(row) : ext::ref_ptr<OptMMInfoRecord>();
    // A row whose record has gone since the count was taken gets image 0.
    return r ? currentreport::ObligationImage(r->spread_sign, r->amount_sign) : 0;
}

ListColumnDef* COptReportMarketMakerList::Columns() const {
    return g_opt_mm_columns;
}

ListColumnDef* COptReportMoneyList::Columns() const {
    return g_opt_money_columns;
}

}  // namespace vireza
