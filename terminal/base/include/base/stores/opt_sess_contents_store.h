// CZvOptSessContentsDataStream: the options of the day's options session
// and the data around them, from VALMO_OPTINFO_REPL: the options
// (opt_sess_contents), the options contract codes (opt_vcb), the clients'
// expiration orders (opt_exp_orders) and the firms' expiration rules and
// prices (opt_exprule). The application makes it on the "base" connection,
// after the instruments store of the day, with a filter on tables 0 and 2
// that lets only the chosen options session's rows through.
//
// Containers, written on the connection's message thread and read by the
// windows and the variation-margin store through a lock reader:
//   contract codes   opt_vcb rows by code_vcb (byte order), identity replID;
//   options          every option once, in ascending sort_order, the later
//                    arrival first among equal (stores::ordered_records);
//   selected         the same, of the options whose signs had bit 0x10 and
//                    one of 0x40 and 0x01 when the record was filed;
//   id map, short-code map, code map: isin_id, short_isin and isin to the
//                    option's latest record;
//   series           one OptSeriesRecord per (underlying, expiration, bit
//                    0x2 of signs), numbered 1, 2, ... in order of
//                    appearance, kept stably sorted by contract code, then
//                    expiration; an option carries its series' number and
//                    text;
//   strike cache     per (underlying, expiration, europe): the strike of
//                    that key nearest to the underlying's price (the lower
//                    of two equally near), made on the first question and
//                    kept for the run;
//   expiration orders firm (first 4 characters of client_code) -> client
//                    (the rest) -> isin_id -> opt_exp_orders row;
//   expiration rules broker_code -> rules by code_vcb (opt_exprule rows
//                    with fut_isin_id 0);
//   expiration prices broker_code -> prices by the short code of their
//                    underlying (the other opt_exprule rows).
// Options are never forgotten: a deleted row files nothing, and a
// life-number change keeps the options, their lists and maps, the series
// and the strike cache (it clears the other four containers).
//
// Locks: this store's lock, then the instruments store's (series made in
// OnData, the expiration prices' order, the strike cache's rebuild). The
// variation-margin store takes its own lock before this one; the
// instruments store never takes this one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/keyed_row_list.h"
#include "base/stores/ordered_records.h"
#include "base/stores/record_list.h"
#include "ext/data_stream.h"
#include "ext/records/opt_sess_contents_records.h"
#include "ext/row_reader.h"
#include "ext/schemes/opt_sess_contents.h"

namespace optstore {

namespace t = ext::schemes::opt_sess_contents;

using record_ref = ext::ref_ptr<OptSessContentsRecord>;
using record_list = std::vector<record_ref>;
using id_map = std::map<int32_t, record_ref>;
using code_map = std::map<std::string, record_ref>;
using contract_list = stores::keyed_row_list<
    ext::row_buffer<t::opt_vcb>,
    stores::text_key<t::opt_vcb::code_vcb.offset, t::opt_vcb::code_vcb.chars>>;
using exp_order_ref = ext::ref_ptr<ext::row_buffer<t::opt_exp_orders>>;
using exp_orders = std::map<std::string, std::map<std::string, std::map<int32_t, exp_order_ref>>>;

struct rule_less {
    bool operator()(const OptExpRuleRecord& a, const OptExpRuleRecord& b) const {
        return a.code_vcb < b.code_vcb;
    }
};
// By the short code of the underlying futures, asked of the instruments
// store (which takes its own lock); by the id without that store.
struct price_less {
    ext::CZvFutSessContentsDataStream* instruments = nullptr;
    bool operator()(const OptExpPriceRecord& a, const OptExpPriceRecord& b) const;
};
using rule_list = stores::record_list<OptExpRuleRecord, rule_less>;
using price_list = stores::record_list<OptExpPriceRecord, price_less>;

// (underlying futures id, expiration, kind), compared in that order.
using series_key = std::tuple<int32_t, int64_t, int8_t>;

}  // namespace optstore

class CZvOptSessContentsDataStream : public ext::CZvDataStreamBase,
                                     public ext::ISeriesStrikeLookup {
  public:
    CZvOptSessContentsDataStream(CZvMQConnection* connection,
                                 ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments);
    ~CZvOptSessContentsDataStream() override;

    // Lets only the rows of the options session `sess_id` through, on
    // tables opt_sess_contents and opt_exp_orders; set before the stream
    // opens.
    void SetSessionFilter(int32_t sess_id);

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void OnDataEnd() override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // The cached strike of the key, made on a miss; 0 when no option has the
    // key. Takes the lock, then the instruments store's; any thread.
    double FindSeriesStrike(int32_t fut_isin_id, int64_t expiration, int8_t kind) override;
    // Fills the strike cache's missing keys; the caller holds the lock.
    void RebuildSeriesStrikes();
    // The option of the id, or the empty option record; never empty. Takes
    // the lock.
    optstore::record_ref GetRecord(int32_t isin_id);

    // Read with the stream's lock held.
    const optstore::contract_list& Contracts() const { return m_contracts; }
    const optstore::record_list& Options() const { return m_options.list(); }
    const optstore::record_list& SelectedOptions() const { return m_selected.list(); }
    const optstore::id_map& IdMap() const { return m_ids; }
    const optstore::code_map& ShortCodeMap() const { return m_short_codes; }
    const optstore::code_map& CodeMap() const { return m_codes; }
    const std::vector<OptSeriesRecord>& Series() const { return m_series; }
    const std::map<optstore::series_key, double>& StrikeCache() const { return m_strikes; }
    const optstore::exp_orders& ExpirationOrders() const { return m_exp_orders; }
    const std::map<std::string, optstore::rule_list>& ExpirationRules() const { return m_rules; }
    const std::map<std::string, optstore::price_list>& ExpirationPrices() const { return m_prices; }

  private:
    using place = stores::arrival_place;
    struct option_entry {
        place in_options;
        bool selected = false;
        place in_selected{};
        // Where the places were last found in the lists.
        size_t options_at = SIZE_MAX;
        size_t selected_at = SIZE_MAX;
    };
    struct series_name {
        int32_t number;
        std::string text;
    };

    void FileOption(const void* row);
    void AssignSeries(OptSessContentsRecord& record);
    void FileExpOrder(const optstore::exp_order_ref& row);
    void FileExpRule(const void* row);

    ext::row_reader_cache m_reader;
    optstore::contract_list m_contracts;
    stores::ordered_records<OptSessContentsRecord> m_options;
    stores::ordered_records<OptSessContentsRecord> m_selected;
    std::unordered_map<int32_t, option_entry> m_entries;
    optstore::id_map m_ids;
    optstore::code_map m_short_codes;
    optstore::code_map m_codes;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_instruments;
    std::map<optstore::series_key, double> m_strikes;
    std::vector<OptSeriesRecord> m_series;
    std::map<optstore::series_key, series_name> m_series_names;
    optstore::record_ref m_empty;
    optstore::exp_orders m_exp_orders;
    std::map<std::string, optstore::rule_list> m_rules;
    std::map<std::string, optstore::price_list> m_prices;
    uint64_t m_arrivals = 0;
};
