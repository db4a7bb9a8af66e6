/*
 * Turns the rows of four replicated tables into lookups of options, contracts, exp orders, rules
 * and prices. OnData reads a row and files it by table index; an option is also given a series,
 * shared by the options with the same future, expiration and kind. The ordered option lists are
 * merged when OnDataEnd runs. FindSeriesStrike works out a strike for each series on the first
 * request and caches it. The stream's own lock guards this state and is taken before that of the
 * futures stream.
 */
#include "base/stores/opt_sess_contents_store.h"

#include <algorithm>
#include <string>

#include "base/stores/store_rows.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"

namespace {

namespace t = optstore::t;

constexpr char kStreamName[] = "VALMO_OPTINFO_REPL";

// No strike at or above the price was found: 1e20 as a single-precision
// value, widened.
const double kNoUpperStrike = static_cast<double>(1e20f);

// Bit 0x10 is required together with at least one of 0x40 and 0x01: 0x11 and 0x50 pass, 0x10 and
// 0x41 do not.
bool IsSelected(uint32_t signs) {
    return (signs & 0x10u) != 0 && (signs & (0x40u | 0x01u)) != 0;
}

int8_t SeriesKind(uint32_t signs) {
    return (signs & 0x2u) != 0 ? 1 : 0;
}

}  // namespace

bool optstore::price_less::operator()(const OptExpPriceRecord& a,
                                      const OptExpPriceRecord& b) const {
    // Without instruments the ids give the order. With them, two ids that have the same short_isin
    // compare as equivalent.
    if (instruments == nullptr) return a.fut_isin_id < b.fut_isin_id;
    return instruments->GetInstrument(a.fut_isin_id)->short_isin <
           instruments->GetInstrument(b.fut_isin_id)->short_isin;
}

CZvOptSessContentsDataStream::CZvOptSessContentsDataStream(
    CZvMQConnection* connection, ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments)
    : CZvDataStreamBase(connection),
      m_instruments(std::move(instruments)),
      m_empty(new OptSessContentsRecord(this)) {
    m_name = kStreamName;
}

CZvOptSessContentsDataStream::~CZvOptSessContentsDataStream() {
    ext::scoped_lock wait_for_holders(GetLock());
}

void CZvOptSessContentsDataStream::SetSessionFilter(int32_t sess_id) {
    const std::string filter = stores::SessionFilter(sess_id);
    ext::scoped_lock lock(GetLock());
    // The two lists run in parallel: the filter at a position belongs to the table at the same
    // position. The other two tables get no filter here.
    m_filtered_tables = {t::opt_sess_contents::kIndex, t::opt_exp_orders::kIndex};
    m_filters = {filter, filter};
}

ZvErrCode CZvOptSessContentsDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptSessContentsScheme(scheme);
}

void CZvOptSessContentsDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    // The size test protects the m_next_revisions access below, and the upper bound lets the
    // default case treat whatever is left as opt_exprule.
    if (index >= m_next_revisions.size() || index > t::opt_exprule::kIndex) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    int64_t& next_revision = m_next_revisions[index];
    switch (index) {
        case t::opt_sess_contents::kIndex:
            FileOption(stores::ReadStoreRow<t::opt_sess_contents>(m_reader, record, m_scheme,
                                                                  table.get(), next_revision)
                           ->data());
            break;
        case t::opt_vcb::kIndex:
            m_contracts.upsert(stores::ReadStoreRow<t::opt_vcb>(m_reader, record, m_scheme,
                                                                table.get(), next_revision));
            break;
        case t::opt_exp_orders::kIndex:
            FileExpOrder(stores::ReadStoreRow<t::opt_exp_orders>(m_reader, record, m_scheme,
                                                                 table.get(), next_revision));
            break;
        default:
            FileExpRule(stores::ReadStoreRow<t::opt_exprule>(m_reader, record, m_scheme,
                                                             table.get(), next_revision)
                            ->data());
            break;
    }
}

void CZvOptSessContentsDataStream::FileOption(const void* row) {
    const optstore::record_ref record(new OptSessContentsRecord(row, this));
    if (record->replAct != 0) return;  // a deletion keeps every option
    // The series is set before the record is filed, so every list and index below shares a record
    // that already carries it.
    AssignSeries(*record);
    const uint64_t arrival = ++m_arrivals;
    // The arrival number tells apart options that have the same sort_order.
    const place at{record->sort_order, arrival};
    const bool selected = IsSelected(record->signs);
    const auto known = m_entries.find(record->isin_id);
    if (known == m_entries.end()) {
        option_entry entry{at, selected, at};
        m_options.insert(at, record, entry.options_at);
        if (selected) m_selected.insert(at, record, entry.selected_at);
        m_entries.emplace(record->isin_id, entry);
    } else {
        option_entry& entry = known->second;
        // The place of the first filing is passed again, so a later row with another sort_order
        // does not move the option.
        m_options.replace(entry.in_options, record, entry.options_at);
        if (selected && entry.selected) {
            m_selected.replace(entry.in_selected, record, entry.selected_at);
        } else if (selected) {
            m_selected.insert(at, record, entry.selected_at);
            entry.selected = true;
            entry.in_selected = at;
        }
    }
    m_ids.insert_or_assign(record->isin_id, record);
    m_short_codes.insert_or_assign(record->short_isin, record);
    m_codes.insert_or_assign(record->isin, record);
}

// The first option of a key creates the series; later ones copy its number and text from
// m_series_names.
void CZvOptSessContentsDataStream::AssignSeries(OptSessContentsRecord& record) {
    const int8_t kind = SeriesKind(record.signs);
    const optstore::series_key key{record.fut_isin_id, record.d_exec_end, kind};
    if (const auto known = m_series_names.find(key); known != m_series_names.end()) {
        record.seriesNumber = known->second.number;
        record.seriesText = known->second.text;
        return;
    }
    // Without instruments no series can be named, so the record's series fields stay as they were
    // and nothing is cached.
    if (!m_instruments) return;
    const auto futures = m_instruments->GetInstrument(record.fut_isin_id);
    // Numbers follow the count: with four series present the new one gets 5. No method here
    // removes a series, so a number is not given twice.
    OptSeriesRecord series(static_cast<int32_t>(m_series.size()) + 1, record.fut_isin_id,
                           record.d_exec_end, futures->short_isin, record.code_vcb, record.roundto,
                           kind);
    record.seriesNumber = series.number;
    record.seriesText = series.displayText;
    // The name is copied before the series is moved away on the next step. Keeping it by key also
    // means that the sort below, which changes positions in m_series, leaves the numbers valid.
    m_series_names.emplace(key, series_name{series.number, series.displayText});
    m_series.push_back(std::move(series));
    std::stable_sort(m_series.begin(), m_series.end(),
                     [](const OptSeriesRecord& a, const OptSeriesRecord& b) {
                         if (a.code_vcb != b.code_vcb) return a.code_vcb < b.code_vcb;
                         return a.expiration < b.expiration;
                     });
}

void CZvOptSessContentsDataStream::FileExpOrder(const optstore::exp_order_ref& row) {
    const std::string code = ext::ReadField(row->data(), t::opt_exp_orders::client_code);
    const std::string firm = code.substr(0, 4);
    // The first four characters are the firm and the rest is the client: "ABCD123" gives "ABCD"
    // and "123". The size test matters because substr(4) throws on a code shorter than four
    // characters.
    const std::string client = code.size() > 4 ? code.substr(4) : std::string();
    const int32_t isin_id = ext::ReadField(row->data(), t::opt_exp_orders::isin_id);
    auto& orders = m_exp_orders[firm][client];
    if (stores::IsDeleted(*row))
        orders.erase(isin_id);
    else
        orders.insert_or_assign(isin_id, row);
}

void CZvOptSessContentsDataStream::FileExpRule(const void* row) {
    const std::string broker = ext::ReadField(row, t::opt_exprule::broker_code);
    // A row with a nonzero fut_isin_id is a price for that instrument; a row with zero is a rule
    // of the broker as a whole.
    if (ext::ReadField(row, t::opt_exprule::fut_isin_id) != 0) {
        auto found = m_prices.find(broker);
        // The price list has to be built with a comparator that holds the instruments, which
        // operator[] would not supply.
        if (found == m_prices.end())
            found = m_prices
                        .emplace(broker,
                                 optstore::price_list(optstore::price_less{m_instruments.get()}))
                        .first;
        found->second.upsert(ext::ref_ptr<OptExpPriceRecord>(new OptExpPriceRecord(row)));
    } else {
        m_rules[broker].upsert(ext::ref_ptr<OptExpRuleRecord>(new OptExpRuleRecord(row)));
    }
}

void CZvOptSessContentsDataStream::OnDataEnd() {
    ext::scoped_lock lock(GetLock());
    // FileOption does not merge, so both lists are merged here, before the base class handles the
    // end of the data.
    m_options.merge();
    m_selected.merge();
    CZvDataStreamBase::OnDataEnd();
}

// Contracts, exp orders, rules and prices start anew, while options, their indexes, series and
// cached strikes are kept.
void CZvOptSessContentsDataStream::LifeNumChanged(uint32_t life_num) {
    ext::scoped_lock lock(GetLock());
    m_contracts.clear();
    m_exp_orders.clear();
    m_rules.clear();
    m_prices.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

void CZvOptSessContentsDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    switch (table) {
        case t::opt_sess_contents::kIndex:
            // Nothing is erased, in line with FileOption, which ignores deletions of options.
            break;
        case t::opt_vcb::kIndex:
            m_contracts.erase_below(revision);
            break;
        case t::opt_exp_orders::kIndex:
            for (auto& [firm, clients] : m_exp_orders)
                for (auto& [client, orders] : clients)
                    std::erase_if(orders, [revision](const auto& entry) {
                        return stores::ReplRevOf(*entry.second) < revision;
                    });
            break;
        case t::opt_exprule::kIndex:
            for (auto& [broker, rules] : m_rules) rules.erase_below(revision);
            for (auto& [broker, prices] : m_prices) prices.erase_below(revision);
            break;
        default:
            stores::LogUnexpectedIndex(table);
            break;
    }
    CZvDataStreamBase::ClearDeleted(table, revision);
}

// Fills m_strikes for series that have none yet. Cached strikes are left alone, so a later change
// of old_kotir does not alter them. The method reads m_ids without taking the stream's own lock,
// so the caller must hold it, as FindSeriesStrike does.
void CZvOptSessContentsDataStream::RebuildSeriesStrikes() {
    if (!m_instruments) return;
    ext::scoped_lock instruments_lock(m_instruments->GetLock());
    // The options of each missing key, in ascending isin_id.
    std::map<optstore::series_key, std::vector<const OptSessContentsRecord*>> missing;
    for (const auto& [id, record] : m_ids) {
        const optstore::series_key key{record->fut_isin_id, record->d_exec_end, record->europe};
        if (!m_strikes.contains(key)) missing[key].push_back(record.get());
    }
    for (const auto& [key, options] : missing) {
        const double price = m_instruments->GetInstrument(std::get<0>(key))->old_kotir;
        double lower = 0;
        double upper = kNoUpperStrike;
        for (const OptSessContentsRecord* option : options) {
            const double strike = option->strike;
            // Narrows to the nearest strikes on both sides of the price: 90, 100 and 110 around
            // 104 leave 100 and 110. A strike equal to the price becomes both. Zero stands for no
            // lower strike.
            if (price >= strike && strike > lower) lower = strike;
            if (strike >= price && strike < upper) upper = strike;
        }
        double chosen;
        // With one side missing the other is taken, and with both missing the result is 0. Between
        // 100 and 110, a price of 104 gives 4 - 6 = -2 and so 100, 107 gives 7 - 3 = 4 and so 110,
        // and a tie at 105 goes to the lower strike.
        if (upper == kNoUpperStrike)
            chosen = lower;
        else if (lower == 0)
            chosen = upper;
        else
            chosen = (price - lower) - (upper - price) > 0.000001 ? upper : lower;
        m_strikes.emplace(key, chosen);
    }
}

double CZvOptSessContentsDataStream::FindSeriesStrike(int32_t fut_isin_id, int64_t expiration,
                                                      int8_t kind) {
    ext::scoped_lock lock(GetLock());
    const optstore::series_key key{fut_isin_id, expiration, kind};
    if (const auto found = m_strikes.find(key); found != m_strikes.end()) return found->second;
    // A miss rebuilds all missing series at once. A series without options stays missing, so each
    // request for it repeats the scan and returns 0.
    RebuildSeriesStrikes();
    const auto found = m_strikes.find(key);
    return found != m_strikes.end() ? found->second : 0;
}

// An unknown id yields the shared m_empty record, so callers can read fields without testing for
// null.
optstore::record_ref CZvOptSessContentsDataStream::GetRecord(int32_t isin_id) {
    ext::scoped_lock lock(GetLock());
    const auto found = m_ids.find(isin_id);
    return found != m_ids.end() ? found->second : m_empty;
}
