// The options terminal's current report over the futures terminal's report
// (base/currentreport/): its settings' defaults, the deal kinds a user is
// offered, the deals list's columns, and the deals' texts and dBASE record
// of an option deal.
//
// An option reaches the futures writers as an instrument record holding
// what they read of it (id, codes, decimals, step and step price, and no
// five-decimal sign, so a price always has the option's own decimals); its
// "USD" value is the option's money value divided by the online USD rate.
// The dBASE TYPE is the type's first character. Every number wider than its
// dBASE field (a 64-bit deal id of 11 digits, say) is written as '*', so
// records keep their 354 bytes, and an existing file is appended to in its
// own code page: both are the futures writer's rules.
//
// Qt-free; the functions given in OptReportOptions take their stores' locks
// themselves.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/currentreport/report_files.h"
#include "base/currentreport/report_lists.h"
#include "base/currentreport/report_settings.h"
#include "ext/records/opt_sess_contents_records.h"
#include "ext/ref_ptr.h"
#include "vireza/opt_trade_doc_positions.h"

class CZvOptSessContentsDataStream;
class CZvOptCommonDataStream;
class CZvVMDataStream;
class CMarketMakerDoc;
struct OptCommonRecord;
struct OptMMInfoRecord;

namespace vireza {

using option_ref = ext::ref_ptr<OptSessContentsRecord>;

// The options terminal's defaults: instrument first, descending, WINDOWS,
// appending, no dBASE file, the text file.
currentreport::ReportSettings OptReportDefaults();
// The stored choices of the terminal's section ("Vireza" once the options
// terminal's names are selected) with those defaults.
currentreport::ReportSettings ReadOptReportSettings(const std::string& ini_file, bool firms);

// The deal kinds of combo 506 in their order: 6, 7 and 11 with brokerage
// firms, else 7 and 11.
std::vector<int32_t> OptDealKinds(bool firms);
// The deals section's title of a kind: 2664, 2665, 2666; 0 for another.
uint32_t OptDealsTitleId(int32_t kind);

// The money value of a contract at `price` (price / min_step * step_price,
// two decimals, halves up) divided by the USD rate; 0 when the step, the
// step price or the rate is 0.
double OptUsdValue(const OptSessContentsRecord& option, double price, double usd_rate);

// The option as the report writers read an instrument; the empty record for
// a null option.
currentreport::instrument_ref OptionAsInstrument(const OptSessContentsRecord* option);

// The application's values the options report reads.
struct OptReportOptions {
    std::string firm_code;          // g_szFirmCode
    bool short_isin_names = false;  // g_bShortIsinNames: the isin is shown when on
    int profit_digits = 0;          // nProfitDigit, 0 to 5
    // The options store's option of an id; null for an unknown one.
    std::function<option_ref(int32_t isin_id)> option;
    // The online USD rate (g_dUsdRate).
    std::function<double()> usd_rate;
};

// The deals' text context of the options terminal.
currentreport::DealTextContext MakeOptDealTextContext(const OptReportOptions& options);

// The deals list with the options terminal's 18 columns (captions 2610..,
// the 18th, 2633, without a text).
class COptReportDealList : public currentreport::CReportDealList {
  public:
    using CReportDealList::CReportDealList;
    ListColumnDef* Columns() const override;
};

// The deals table's 18 captions (UTF-8); the last is empty.
std::vector<std::string> OptDealCaptions();

// What the text report is made of besides the tables.
struct OptTextReportChoices {
    std::tm time{};
    int32_t encoding = currentreport::kEncodingWindows;
    bool firms = false;
    bool market_maker = false;  // bit 1 of the user's market-maker flags
    int32_t deal_kind = 6;
    std::string client_text;  // the clients combo's text
};

// The text report's parts in the options terminal's wording (titles 2660,
// 2661, the kind's title, 2663, 2590; the client line 2677); the caller
// adds the table writers.
currentreport::TextReportParts MakeOptTextReportParts(const OptTextReportChoices& choices);

// What the options positions list reads besides the position book; each
// function takes its store's lock for its own call (a null one: 0).
struct OptPositionStores {
    struct ExpAmounts {
        long long amount = 0, applied = 0;
    };
    // Variation margin of the firm's futures-style options on the
    // instrument, of one client, or of the firm when `client` is empty.
    std::function<double(const std::string& firm, int32_t isin_id, const std::string& client)>
        option_vm;
    // The amounts of the expiration orders (opt_exp_orders) of the firm's
    // client on the instrument, or summed over all the firm's clients when
    // `client` is empty.
    std::function<ExpAmounts(const std::string& firm, int32_t isin_id, const std::string& client)>
        exp_orders;
};

// The functions over the application's stores (either may be null).
OptPositionStores MakeOptPositionStores(CZvOptSessContentsDataStream* options, CZvVMDataStream* vm);

// The positions list (15 columns): the book's rows of the user's firm, per
// client (grouping 1) or summed per instrument (0) when no client code is
// chosen, else the chosen client's rows; read under the book's positions
// lock, inside which the stores take theirs.
class COptReportPositionList : public currentreport::CReportPositionListOf<OptPositionRecord> {
  public:
    COptReportPositionList(COptPositionBook* book, const OptPositionStores& stores,
                           const OptReportOptions& options,
                           const currentreport::ReportChoices& choices)
        : CReportPositionListOf(options.firm_code, choices),
          m_book(book),
          m_stores(stores),
          m_options(options) {}
    ListColumnDef* Columns() const override;

  protected:
    CZvLock* PositionsLock() const override;
    const rows* Rows(const std::string& firm, int32_t grouping,
                     const std::string* client) const override;
    std::string OwnCell(const OptPositionRecord& position, int column) const override;

  private:
    COptPositionBook* m_book;
    const OptPositionStores& m_stores;
    const OptReportOptions& m_options;
};

// What the current-instruments, market-maker and account-state lists read;
// each function takes its store's lock for its own call (a null one: an
// empty list).
struct OptListStores {
    // The options of the current-instruments window in its order: their
    // count and the isin_id of entry i (0 past the end).
    std::function<int()> option_count;
    std::function<int32_t(int index)> option_id_at;
    // The traded-contracts record of an option; null when it has none.
    std::function<ext::ref_ptr<OptCommonRecord>(int32_t isin_id)> common;
    // The market-maker document's option records: the count and record i
    // (null past the end).
    std::function<int()> mm_count;
    std::function<ext::ref_ptr<OptMMInfoRecord>(int index)> mm_record;
};

// The market-maker functions over the document (null: none).
void AddMarketMakerStores(OptListStores& stores, CMarketMakerDoc* market_maker);
// The current-instruments functions: the options store's ordered options
// and the traded-contracts stream `common` answers at each call (null:
// no record).
void AddCurrentInstrumentStores(OptListStores& stores, CZvOptSessContentsDataStream* options,
                                std::function<ext::ref_ptr<CZvOptCommonDataStream>()> common);

// The current-instruments list (19 columns), shown only for an option with
// a traded-contracts record.
class COptReportCommonList : public currentreport::CReportListBase {
  public:
    COptReportCommonList(const OptListStores& stores, const OptReportOptions& options)
        : m_stores(stores), m_options(options) {}
    int RowCount() const override;
    std::string CellText(int row, int column) const override;
    ListColumnDef* Columns() const override;
    int ColumnCount() const override { return 19; }

  private:
    const OptListStores& m_stores;
    const OptReportOptions& m_options;
};

// The market-maker obligations (12 columns, the offset from the central
// strike and "PUT"/"CALL" last).
class COptReportMarketMakerList : public currentreport::CReportListBase {
  public:
    COptReportMarketMakerList(const OptListStores& stores, const OptReportOptions& options)
        : m_stores(stores), m_options(options) {}
    int RowCount() const override;
    std::string CellText(int row, int column) const override;
    ListColumnDef* Columns() const override;
    int ColumnCount() const override { return 12; }
    // 0 both state flags 0, 1 only the first 1, 2 only the second 1, else 3.
    int ImageOf(int row) const;

  private:
    const OptListStores& m_stores;
    const OptReportOptions& m_options;
};

// The account state: the futures terminal's cells under the options
// terminal's captions (2581..2587).
class COptReportMoneyList : public currentreport::CReportMoneyList {
  public:
    using CReportMoneyList::CReportMoneyList;
    ListColumnDef* Columns() const override;
};

}  // namespace vireza
