// The option board without a window: which options it shows and how its
// rows are laid out, the texts of its 41 columns and of its header rows, the
// instrument under a cell and the cells' highlight colours.
//
// Rows: for every series, in the order in which the last rebuild first met
// it, a header row, followed, while the series is unfolded, by one row per
// strike of the series in ascending order ({put, call} at that strike, 0
// where the series has no such option). A header row's key is the series
// text and both its ids the underlying futures'; a strike row's key is
// empty; past the end the row is empty with both ids 0.
//
// A rebuild takes the filter's selected options in its order, or without a
// filter every listed option of the store in its order, and keeps those
// that trade in the period the switches give. It runs when the view asks
// (filter set, initial update) and at a refresh whose switches differ from
// those of the last rebuild; options that arrive later wait for the next
// one. A refresh enters a series the folded-state map does not know as
// unfolded and rebuilds the prefix table through which rows are found (the
// first row of every series), so a cell costs one search among the series,
// not a walk from the first.
//
// The texts and colours re-read the records at every call: no market data
// is kept here. The source's look-ups take their stores' locks one at a
// time. GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/color_table.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/records/common_records.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/ref_ptr.h"
#include "vireza/pane_view_filter.h"
#include "vireza/volat_stream.h"

class CZvFutCommonDataStream;
class CZvOptCommonDataStream;

namespace vireza::board {

inline constexpr int kColumnCount = 41;
// The strike column: cells left of it are the call's, right of it the put's.
inline constexpr int kStrikeColumn = 20;

// A column of the board: its title and tip string ids and whether a new
// layout shows it.
struct BoardColumn {
    int title_id;
    int tip_id;
    bool shown;
};
const std::array<BoardColumn, kColumnCount>& Columns();

// The entries of the options terminal's colour table the board uses.
enum BoardColor : size_t {
    kSellUp = 0,
    kSellDown = 1,
    kBuyUp = 2,
    kBuyDown = 3,
    kDealUp = 6,
    kDealEq = 7,
    kDealDown = 8,
    kCentralStrike = 9,
    kStrUsual = 10,
};

// What the board reads. Every look-up of an id the store does not know
// gives a record of zeros (never null).
class IBoardSource {
  public:
    virtual ~IBoardSource() = default;
    // The ids of the listed options in the store's order, read under its lock.
    virtual std::vector<int32_t> ListedOptions() = 0;
    virtual optstore::record_ref Option(int32_t isin_id) = 0;
    virtual ext::ref_ptr<OptCommonRecord> OptCommon(int32_t isin_id) = 0;
    virtual ext::ref_ptr<CommonRecord> FutCommon(int32_t isin_id) = 0;
    virtual ext::ref_ptr<VolatRecord> Volat(int32_t isin_id) = 0;
    virtual ext::ref_ptr<FutSessContentsRecord> Future(int32_t isin_id) = 0;
};

// The application's stores; any of them may be missing (its look-ups then
// give zeros, the listed options none).
class CBoardStores : public IBoardSource {
  public:
    CBoardStores(ext::ref_ptr<CZvOptSessContentsDataStream> options,
                 ext::ref_ptr<CZvOptCommonDataStream> opt_common,
                 ext::ref_ptr<CZvFutCommonDataStream> fut_common,
                 ext::ref_ptr<CZvVolatDataStream> volat,
                 ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures);
    ~CBoardStores() override;

    std::vector<int32_t> ListedOptions() override;
    optstore::record_ref Option(int32_t isin_id) override;
    ext::ref_ptr<OptCommonRecord> OptCommon(int32_t isin_id) override;
    ext::ref_ptr<CommonRecord> FutCommon(int32_t isin_id) override;
    ext::ref_ptr<VolatRecord> Volat(int32_t isin_id) override;
    ext::ref_ptr<FutSessContentsRecord> Future(int32_t isin_id) override;

  private:
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<CZvOptCommonDataStream> m_opt_common;
    ext::ref_ptr<CZvFutCommonDataStream> m_fut_common;
    ext::ref_ptr<CZvVolatDataStream> m_volat;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    optstore::record_ref m_empty_option;
    ext::ref_ptr<OptCommonRecord> m_empty_opt_common;
    ext::ref_ptr<CommonRecord> m_empty_fut_common;
    ext::ref_ptr<VolatRecord> m_empty_volat;
    ext::ref_ptr<FutSessContentsRecord> m_empty_future;
};

// The two display switches: the session switch (the evening session's
// trading flag applies) and ShowAllInstruments.
struct Switches {
    bool session = false;
    bool show_all = false;
    bool operator==(const Switches&) const = default;
};

// How the texts are written: divided into triads, the full ISIN in the code
// columns, the volatility's decimals (nVolatDigit, held to 0..5).
struct TextOptions {
    bool triads = false;
    bool full_isin = false;
    int volat_digits = 3;
};

struct BoardRow {
    std::string key;  // the series text of a header row, else empty
    int32_t put = 0;  // the underlying's id for a header row
    int32_t call = 0;
    bool IsHeader() const { return !key.empty(); }
};

// A cell's colours (COLORREF values).
struct CellColors {
    uint32_t text = 0;
    uint32_t back = 0;
    bool operator==(const CellColors&) const = default;
};

class COptionBoard {
  public:
    using Strikes = std::map<double, std::pair<int32_t, int32_t>>;  // strike -> {put, call}
    using FoldedState = std::map<std::string, uint8_t>;             // series -> unfolded (1)

    explicit COptionBoard(IBoardSource* source);

    // The filter the next rebuild applies (the view's; the document keeps it).
    void SetFilter(PaneViewFilter filter) { m_filter = std::move(filter); }
    const PaneViewFilter& Filter() const { return m_filter; }

    // Empties the series, underlyings and strikes (the folded state stays),
    // takes the switches' snapshot and adds the filter's selected options or
    // every listed option.
    void RebuildBoard(Switches now);
    // Adds an option that trades in the snapshot's period: its series (met
    // first now: at the end of the order), its underlying, its cell; a
    // second option of the series, strike and kind replaces the first.
    void AddOption(int32_t isin_id);

    // The tick: rebuilds when `now` differs from the snapshot, enters new
    // series unfolded, remakes the prefix table; gives the row count.
    int Refresh(Switches now);
    // As of the last refresh (a rebuild or a fold shows at the next).
    int RowCount() const { return m_row_count; }
    BoardRow GetRow(int index) const;

    const std::vector<std::string>& SeriesOrder() const { return m_series; }
    int32_t Underlying(const std::string& series) const;
    const Strikes* StrikesOf(const std::string& series) const;
    Switches Snapshot() const { return m_snapshot; }

    // Folding. Each gives whether the map changed; the view then hands the
    // map to the document and refreshes.
    const FoldedState& Folded() const { return m_folded; }
    void SetExpandedSeries(FoldedState folded) { m_folded = std::move(folded); }
    // A click on row `index`: inverts a header row's series.
    bool ToggleRow(int index);
    // Commands 871 (unfolded) and 872 (folded) on row `index`: only a header row.
    bool SetRowUnfolded(int index, bool unfolded);
    // Command 870: every entry takes the "all" toggle, which then inverts;
    // the first use folds everything, the second unfolds it.
    void ToggleAll();

    // The text of a strike row's column (a header row's columns are empty).
    std::string CellText(const BoardRow& row, int column, const TextOptions& options) const;
    // The band text of a header row: "<series> прод: <sell> куп: <buy> посл: <last>".
    std::string HeaderText(const BoardRow& row, bool triads) const;
    // The option a column of a row stands for: the call left of the strike
    // column, the put right of it, none on it or on a header row.
    static int32_t InstrumentAt(const BoardRow& row, int column);
    // The highlight of a strike row's cell, if it has one: a changed price
    // fading into ColorStrUsual over 10 s of server time, the central
    // strike without fading.
    bool CellColor(const BoardRow& row, int column, const CColorTable& colors, int64_t now,
                   int32_t server_offset, CellColors& out) const;

  private:
    struct Flat {
        double strike;
        int32_t put, call;
    };
    struct SeriesRows {
        std::string series;
        int32_t underlying;
        std::vector<Flat> rows;
    };
    void Flatten();

    IBoardSource* m_source;
    PaneViewFilter m_filter;
    Switches m_snapshot;
    std::vector<std::string> m_series;
    std::map<std::string, int32_t> m_underlying;
    std::map<std::string, Strikes> m_strikes;
    FoldedState m_folded;
    bool m_all = false;
    // Made at a refresh, and all that the rows are read from until the next:
    // each series with its strike rows in order, the first row of each
    // series and the row count.
    std::vector<SeriesRows> m_flat;
    bool m_flat_stale = true;
    std::vector<int> m_first_row;
    int m_row_count = 0;
};

}  // namespace vireza::board
