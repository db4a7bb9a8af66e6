// The current report's five lists as owner data: each keeps the item count
// its last refresh set and answers a cell's text on demand, as the dialog's
// lists show it and as the text report writes it (OneTableToFile reads
// ItemCount and CellText).
//
//   deals (18 columns)        rows by deal choice 6, 7, 11 and sort field
//   market data (21)          the session's instruments, GetCommon
//   positions (15)            the firm's positions, variation margin
//   account status (6 x 3)    the money document's shown part record
//   market maker (12)         the market-maker stream's futures records
//
// Locks. Every store is read through its owner's lock, taken by the
// sources below for as long as they say: the trade document's deals lock
// inside its deal functions (and around CollectDeals); the positions lock
// for a whole positions cell, inside which the instruments, reference-data
// and variation-margin stores are locked in turn; the money document's lock
// for an account-status cell; the market-maker stream's lock while its
// record is taken. The first four are taken before the instrument stores,
// never after. A row past the data present gives empty cells.
//
// A refresh does nothing until SetReady(true) (the dialog's not-ready flag).
// GUI thread; Qt-free.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/currentreport/report_files.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/trade/position_record.h"
#include "ext/records/common_records.h"
#include "ext/records/exchange_records.h"
#include "zvsys/lock.h"

class CTradeDoc;
class CMoneyDoc;
class CMarketMakerDoc;
class CZvFutCommonDataStream;
class CZvVMDataStream;
class CZvFutInfoDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}

namespace currentreport {

// The dialog's choices the lists follow.
struct ReportChoices {
    int32_t deal_choice = 6;  // 6 own deals, 7 without negotiated, 11 all
    int32_t sort_field = 0;   // 0 time, 1 instrument
    bool ascending = true;    // time order 1
    std::string code_key;     // GetSelectedCodePrefix: "" for every own code
    bool all_codes = true;    // IsAllCodesSelected
    int32_t grouping = 0;     // positions: 0 totals per instrument, 1 per client
};

// The application's values the cells read.
struct ReportListOptions {
    DealTextContext deals;         // firm code, OptionFullIsin, nProfitDigit
    int32_t money_copeck = 0;      // OptionMoneyCopeck
    bool client_user = false;      // logs in under a client code
    std::string user_client_code;  // that code (the full code, as part rows hold it)
};

// --- the sources ---------------------------------------------------------

// The trade document's deal functions.
class IReportDeals {
  public:
    virtual size_t GetDealsCount(bool with_non_system) = 0;
    virtual size_t GetDealsCountByCode(const std::string& code) = 0;
    virtual deal_ref GetDeal(int64_t index, bool with_non_system, bool ascending) = 0;
    virtual deal_ref GetDealByCode(int64_t index, const std::string& code, bool ascending) = 0;
    virtual deal_ref GetSessionDeal(int64_t index, bool with_non_system, bool ascending) = 0;
    virtual deal_ref GetSessionDealByCode(int64_t index, const std::string& code,
                                          bool ascending) = 0;
    // The deals lock (re-entrant), held around CollectDeals.
    virtual CZvLock& DealsLock() = 0;

  protected:
    ~IReportDeals() = default;
};

// The trade document's position lists, read with PosLock() held.
class IReportPositions {
  public:
    virtual CZvLock& PosLock() = 0;
    // The firm's totals per instrument (grouping 0), its rows per client
    // and instrument (grouping 1), or one client's rows; null when none.
    virtual const std::vector<ext::ref_ptr<PositionRecord>>* Rows(const std::string& firm,
                                                                  int32_t grouping,
                                                                  const std::string* client) = 0;

  protected:
    ~IReportPositions() = default;
};

// Variation margin of a firm's instrument, of one client when `client` is
// not empty; 0 for a missing record.
struct VmValues {
    double vm = 0, vm_real = 0, option_vm = 0;
};

// An instrument of the futures reference data (fut_instruments).
struct FutInstrumentNames {
    std::string isin, short_isin;
    int64_t last_trading_day = 0;  // 0 when none
};

// The stores the lists read besides the trade document; each function takes
// its store's lock for its own call only.
struct ReportStores {
    // The session's instruments: their count and the isin_id of record i
    // (0 past the end).
    std::function<int()> instrument_count;
    std::function<int32_t(int index)> instrument_id_at;
    // GetCommon: a record whose isin_id is 0 for no market data.
    std::function<ext::ref_ptr<CommonRecord>(int32_t isin_id)> common;
    std::function<VmValues(const std::string& firm, int32_t isin_id, const std::string& client)> vm;
    // False for an id the reference data lacks.
    std::function<bool(int32_t isin_id, FutInstrumentNames& out)> fut_instrument;
    // The money document's lock and its shown part record's cell
    // (MoneyCellText), lock held by the caller; null functions: no record.
    std::function<std::mutex*()> money_lock;
    std::function<std::string(int row, int column, bool copecks)> money_cell;
    // The market maker's futures records: the count, and record i (null
    // past the end), each under the stream's lock.
    std::function<int()> mm_count;
    std::function<ext::ref_ptr<FutMMInfoRecord>(int index)> mm_record;
};

// The sources over the application's documents and stores (any may be
// null: its list stays empty).
class CTradeDocReportSource : public IReportDeals, public IReportPositions {
  public:
    explicit CTradeDocReportSource(CTradeDoc& doc) : m_doc(doc) {}
    size_t GetDealsCount(bool with_non_system) override;
    size_t GetDealsCountByCode(const std::string& code) override;
    deal_ref GetDeal(int64_t index, bool with_non_system, bool ascending) override;
    deal_ref GetDealByCode(int64_t index, const std::string& code, bool ascending) override;
    deal_ref GetSessionDeal(int64_t index, bool with_non_system, bool ascending) override;
    deal_ref GetSessionDealByCode(int64_t index, const std::string& code, bool ascending) override;
    CZvLock& DealsLock() override;
    CZvLock& PosLock() override;
    const std::vector<ext::ref_ptr<PositionRecord>>* Rows(const std::string& firm, int32_t grouping,
                                                          const std::string* client) override;

  private:
    CTradeDoc& m_doc;
};

ReportStores MakeReportStores(ext::CZvFutSessContentsDataStream* instruments,
                              CZvFutCommonDataStream* common, CZvVMDataStream* vm,
                              CZvFutInfoDataStream* fut_info, CMoneyDoc* money,
                              const ReportListOptions* options, CMarketMakerDoc* market_maker);

// --- the lists -------------------------------------------------------------

// What every list shares: the not-ready flag and the count of the last
// refresh.
class CReportListBase {
  public:
    void SetReady(bool ready) { m_ready = ready; }
    bool IsReady() const { return m_ready; }
    int ItemCount() const { return m_count; }
    // Sets the count from the data (nothing while not ready); true when it
    // changed.
    bool Refresh();
    virtual int RowCount() const = 0;
    virtual std::string CellText(int row, int column) const = 0;
    // The column table (ends with an entry whose titleId is 0).
    virtual ListColumnDef* Columns() const = 0;
    virtual int ColumnCount() const = 0;
    virtual ~CReportListBase() = default;

  protected:
    bool m_ready = false;
    int m_count = 0;
};

class CReportDealList : public CReportListBase {
  public:
    CReportDealList(IReportDeals* deals, const ReportListOptions& options,
                    const ReportChoices& choices)
        : m_deals(deals), m_options(options), m_choices(choices) {}
    int RowCount() const override;
    std::string CellText(int row, int column) const override;
    ListColumnDef* Columns() const override;
    int ColumnCount() const override { return kDealColumnCount; }
    // The deal of a row under the current choices (null when none).
    deal_ref DealAt(int64_t row) const;
    // Every deal of the list in its order, under the deals lock.
    deal_list CollectDeals() const;

  private:
    IReportDeals* m_deals;
    const ReportListOptions& m_options;
    const ReportChoices& m_choices;
};

class CReportCommonList : public CReportListBase {
  public:
    CReportCommonList(const ReportStores& stores, const ReportListOptions& options)
        : m_stores(stores), m_options(options) {}
    int RowCount() const override;
    std::string CellText(int row, int column) const override;
    ListColumnDef* Columns() const override;
    int ColumnCount() const override { return 21; }
    // Image requests: always image 0.
    static int ImageOf(int) { return 0; }

  private:
    const ReportStores& m_stores;
    const ReportListOptions& m_options;
};

// A positions row's quantity and money cells: 3 at the session start, 4
// sold, 5 bought, 6 turnover, 7 short, 8 long, 9 current, 10 the start
// minus the current position, 11 net money "%.2f"; empty for another
// column.
std::string PositionQuantityCell(const PositionRecord& position, int column);

// The positions list of any terminal's position records (15 columns): the
// rows of the user's firm the choices select (every client code: per
// client, grouping 1, or summed per instrument, 0; else the chosen code's
// rows), each cell read under the positions lock. The quantity cells are
// the shared ones; a terminal gives its instrument, day, client and margin
// cells (0 to 2, 12 to 14).
template <class Record>
class CReportPositionListOf : public CReportListBase {
  public:
    using rows = std::vector<ext::ref_ptr<Record>>;

    int RowCount() const override {
        CZvLock* lock = PositionsLock();
        if (lock == nullptr) return 0;
        std::lock_guard<CZvLock> hold(*lock);
        const rows* list = SelectedRows();
        return list ? static_cast<int>(list->size()) : 0;
    }
    std::string CellText(int row, int column) const override {
        CZvLock* lock = PositionsLock();
        if (lock == nullptr || row < 0) return {};
        std::lock_guard<CZvLock> hold(*lock);
        const rows* list = SelectedRows();
        if (list == nullptr || static_cast<size_t>(row) >= list->size()) return {};
        const ext::ref_ptr<Record>& held = (*list)[static_cast<size_t>(row)];
        if (!held) return {};
        if (column >= 3 && column <= 11) return PositionQuantityCell(*held, column);
        return OwnCell(*held, column);
    }
    int ColumnCount() const override { return 15; }

  protected:
    CReportPositionListOf(const std::string& firm, const ReportChoices& choices)
        : m_firm(firm), m_choices(choices) {}
    // The source's positions lock; null: no positions.
    virtual CZvLock* PositionsLock() const = 0;
    // The firm's rows summed per instrument (grouping 0) or per client (1)
    // when `client` is null, else that client's rows; null when none.
    virtual const rows* Rows(const std::string& firm, int32_t grouping,
                             const std::string* client) const = 0;
    // The terminal's cells 0 to 2 and 12 to 14, under the positions lock.
    virtual std::string OwnCell(const Record& position, int column) const = 0;

  private:
    const rows* SelectedRows() const {
        const bool all = m_choices.code_key.empty() || m_choices.all_codes;
        return Rows(m_firm, m_choices.grouping, all ? nullptr : &m_choices.code_key);
    }
    const std::string& m_firm;
    const ReportChoices& m_choices;
};

class CReportPositionList : public CReportPositionListOf<PositionRecord> {
  public:
    CReportPositionList(IReportPositions* positions, const ReportStores& stores,
                        const ReportListOptions& options, const ReportChoices& choices)
        : CReportPositionListOf(options.deals.firm_code, choices),
          m_positions(positions),
          m_stores(stores),
          m_options(options) {}
    ListColumnDef* Columns() const override;

  protected:
    CZvLock* PositionsLock() const override;
    const rows* Rows(const std::string& firm, int32_t grouping,
                     const std::string* client) const override;
    std::string OwnCell(const PositionRecord& position, int column) const override;

  private:
    IReportPositions* m_positions;
    const ReportStores& m_stores;
    const ReportListOptions& m_options;
};

class CReportMoneyList : public CReportListBase {
  public:
    CReportMoneyList(const ReportStores& stores, const ReportListOptions& options)
        : m_stores(stores), m_options(options) {}
    int RowCount() const override { return 3; }
    std::string CellText(int row, int column) const override;
    ListColumnDef* Columns() const override;
    int ColumnCount() const override { return 6; }

  private:
    const ReportStores& m_stores;
    const ReportListOptions& m_options;
};

class CReportMarketMakerList : public CReportListBase {
  public:
    CReportMarketMakerList(const ReportStores& stores, const ReportListOptions& options)
        : m_stores(stores), m_options(options) {}
    int RowCount() const override;
    std::string CellText(int row, int column) const override;
    ListColumnDef* Columns() const override;
    int ColumnCount() const override { return 12; }
    // The row's image: 0 both status bytes 0, 1 only the first 1, 2 only
    // the second 1, else 3.
    int ImageOf(int row) const;

  private:
    const ReportStores& m_stores;
    const ReportListOptions& m_options;
};

// The deals title of a deal choice (strings 1384, 1385, 1386; else empty).
uint32_t DealsTitleId(int32_t deal_choice);

// --- the cells every terminal's lists share ---------------------------------
// A terminal's own lists (other records, other columns) take their common
// cells from here, so each rule has one place.

// A count, "%d".
std::string IntText(long long value);

// A market-maker obligation's picture from its two sign bytes: 0 both 0,
// 1 only the first 1, 2 only the second 1, else 3.
int ObligationImage(int spread_sign, int amount_sign);

// A market-maker obligation's cells 1 to 9 (futures or option record):
// spread (empty when not above 0), sell edge, sold amount, buy edge, bought
// amount, percent of time "%.2f", the market maker's spread and amount,
// client code; prices through `price`. Empty for another column.
template <class Obligation, class Price>
std::string ObligationCell(const Obligation& r, int column, const Price& price) {
    switch (column) {
        case 1:
            return r.spread > 0 ? price(r.spread) : std::string();
        case 2:
            return price(r.price_edge_sell);
        case 3:
            return IntText(r.amount_sells);
        case 4:
            return price(r.price_edge_buy);
        case 5:
            return IntText(r.amount_buys);
        case 6:
            return FormatFixed(r.percent_time, 2);
        case 7:
            return price(r.mm_spread);
        case 8:
            return IntText(r.mm_amount);
        case 9:
            return r.client_code;
        default:
            return {};
    }
}

// The traded-contracts values the market-data lists show, in the futures
// list's order from its third column; a record without a current quote
// (the options') leaves that one empty.
enum class MarketDataField {
    best_sell,
    best_sell_value,
    best_buy,
    best_buy_value,
    price,
    trend,
    amount,
    min_price,
    max_price,
    avr_price,
    old_kotir,
    cur_kotir,
    deal_count,
    contr_count,
    pos,
    orders_sell_qty,
    orders_sell_amount,
    orders_buy_qty,
    orders_buy_amount,
};
// A traded-contracts record's value: prices through `price`, the money
// value of a price through `value`, counts "%d".
template <class Record, class Price, class Value>
std::string MarketDataCell(const Record& c, MarketDataField field, const Price& price,
                           const Value& value) {
    using F = MarketDataField;
    switch (field) {
        case F::best_sell:
            return price(c.best_sell);
        case F::best_sell_value:
            return value(c.best_sell);
        case F::best_buy:
            return price(c.best_buy);
        case F::best_buy_value:
            return value(c.best_buy);
        case F::price:
            return price(c.price);
        case F::trend:
            return price(c.trend);
        case F::amount:
            return IntText(c.amount);
        case F::min_price:
            return price(c.min_price);
        case F::max_price:
            return price(c.max_price);
        case F::avr_price:
            return price(c.avr_price);
        case F::old_kotir:
            return price(c.old_kotir);
        case F::cur_kotir:
            if constexpr (requires { c.cur_kotir; }) return price(c.cur_kotir);
            return {};
        case F::deal_count:
            return IntText(c.deal_count);
        case F::contr_count:
            return IntText(c.contr_count);
        case F::pos:
            return IntText(c.pos);
        case F::orders_sell_qty:
            return IntText(c.orders_sell_qty);
        case F::orders_sell_amount:
            return IntText(c.orders_sell_amount);
        case F::orders_buy_qty:
            return IntText(c.orders_buy_qty);
        case F::orders_buy_amount:
            return IntText(c.orders_buy_amount);
    }
    return {};
}

}  // namespace currentreport
