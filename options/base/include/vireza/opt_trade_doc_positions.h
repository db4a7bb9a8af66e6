// The options trade document's positions: the rows of VALMO_POS_REPL as the
// options terminal files them. Option rows (opt_type not 0) are kept; a
// futures row (opt_type 0) only sets the futures counters of its firm,
// instrument and client.
//
// Containers (the positions lock):
//   rows             every option row by replID;
//   by firm          each firm's rows in the sort mode (0 client, then
//                    instrument; 1 instrument, then client; 2 the option's
//                    last trading day d_pg, then instrument, then client);
//   by firm, by firm and client
//                    the same rows in mode 1 whatever the mode;
//   instrument sums  one sum row per firm and instrument (replID 0, empty
//                    client), in the sort mode; it goes with the firm's
//                    last row of the instrument;
//   filtered         the rows of the user's firm (g_szFirmCode) that passed
//                    the position filter when they were filed or the
//                    filter was last set, in the sort mode;
//   futures counters long and short per firm, instrument and client, and
//                    their sums per firm and instrument.
// The option totals (the totals lock, taken inside the positions lock and
// by the order-book windows alone): long and short sums per firm and
// instrument and per firm, instrument and client. A life-number change sets
// them to 0 and keeps their entries.
//
// An instrument is ordered by its short code and d_pg as the options store
// gave them when the instrument was first filed (an unknown one by its
// decimal id and day 0), then by its id; rows of equal keys by replID. The
// order is total, so a row is found again by bisection.
//
// A snapshot (between the stream's data-begin and data-end) files its rows
// by replID and into the totals and counters only; data-end places them
// with one sort per list, which gives the lists and sums that filing them
// one by one gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/trade/position_record.h"
#include "ext/ref_ptr.h"
#include "zvsys/lock.h"

class CZvOptSessContentsDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}

// A position of VALMO_POS_REPL with its option type (0 for futures).
struct OptPositionRecord : PositionRecord {
    // From a row buffer of position (ext/schemes/pos.h).
    static ext::ref_ptr<OptPositionRecord> FromPosition(const void* row);

    int8_t opt_type = 0;
};

// What the positions' order and filter ask of the session contents.
class IOptPositionLookup {
  public:
    struct option_info {
        bool known = false;
        std::string short_isin, isin;
        int64_t d_pg = 0;
        int32_t fut_isin_id = 0;
    };
    virtual option_info Option(int32_t isin_id) = 0;
    // The futures instrument's short code; empty when unknown.
    virtual std::string FuturesShortName(int32_t isin_id) = 0;
    // An expiration order of the firm's client for the option with an
    // amount other than 0.
    virtual bool HasExpirationOrder(const std::string& firm, const std::string& client,
                                    int32_t isin_id) = 0;

  protected:
    ~IOptPositionLookup() = default;
};

// The look-ups on the application's options and futures session-contents
// stores (either may be empty: nothing known); each takes its store's lock.
class COptStoresPositionLookup : public IOptPositionLookup {
  public:
    COptStoresPositionLookup(ext::ref_ptr<CZvOptSessContentsDataStream> options,
                             ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures);
    ~COptStoresPositionLookup();
    option_info Option(int32_t isin_id) override;
    std::string FuturesShortName(int32_t isin_id) override;
    bool HasExpirationOrder(const std::string& firm, const std::string& client,
                            int32_t isin_id) override;

  private:
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
};

class COptPositionBook {
  public:
    using pos_ref = ext::ref_ptr<OptPositionRecord>;
    using pos_list = std::vector<pos_ref>;
    using pos_map = std::map<std::string, pos_list>;
    struct LongShort {
        int64_t long_qty = 0, short_qty = 0;
        bool operator==(const LongShort&) const = default;
    };
    using by_isin = std::map<int32_t, LongShort>;
    using by_isin_client = std::map<int32_t, std::map<std::string, LongShort>>;
    // firm -> instrument (-> client) -> long and short.
    using firm_totals = std::map<std::string, by_isin>;
    using client_totals = std::map<std::string, by_isin_client>;

    // `lookup` must outlive the book; `sort_mode` other than 0 or 1 is 2.
    COptPositionBook(IOptPositionLookup* lookup, int32_t sort_mode);

    // The stream's listeners (the "base" connection's thread); each takes
    // the positions lock and catches its exceptions.
    void OnNewPosRecord(const void* row);
    void OnPosLifeNumChanged(uint32_t life_num);
    void OnPosClearDeleted(uint32_t table, int64_t revision);
    void OnPosDataBegin();
    void OnPosDataEnd();
    // Nothing is filed any more (the document goes).
    void SetClosing() { m_closing.store(true, std::memory_order_release); }

    // Files a row: a deleted one removes the row held under its replID (the
    // held row's quantities leave the sums and totals), another inserts or
    // replaces it. Takes the positions lock.
    void AddPosition(const pos_ref& row, bool deleted);

    // The position filter; each setter stores its value and rebuilds the
    // filtered list. An empty text does not filter.
    void SetPosFilterFutures(const std::string& text);
    void SetPosFilterInstrument(const std::string& text);
    void SetPosFilterClient(const std::string& text);
    void SetPosGroupAll();
    void SetPosGroupHolders();
    void SetPosGroupExpOrders();
    bool HasPosFilter();
    // The futures filter text (the positions view's remembered choice).
    std::string PosFilterFutures();
    // The filter's steps for one row (the caller may hold the lock).
    bool PassesPosFilter(const OptPositionRecord& row);
    void RebuildFilteredPositions();
    // Stores the mode (other than 0 or 1 is 2) and re-sorts the firms' rows,
    // the sums and the filtered list.
    void ResortPositions(int32_t mode);
    int32_t SortMode();

    // Set on every change; cleared by the read.
    bool TakePositionsChanged();

    // Readers: with PositionsLock() held (the totals with TotalsLock()).
    CZvLock& PositionsLock() { return m_pos_lock; }
    CZvLock& TotalsLock() { return m_totals_lock; }
    const std::unordered_map<int64_t, pos_ref>& Rows() const { return m_rows; }
    const pos_map& ByFirm() const { return m_by_firm; }
    const pos_map& Sums() const { return m_sums; }
    const pos_list& Filtered() const { return m_filtered; }
    const pos_map& ByFirmIsin() const { return m_by_firm_isin; }
    const std::map<std::string, pos_map>& ByClient() const { return m_by_client; }
    const client_totals& FutClientCounters() const { return m_fut_client; }
    const firm_totals& FutFirmCounters() const { return m_fut_firm; }
    const client_totals& OptClientTotals() const { return m_opt_client; }
    const firm_totals& OptFirmTotals() const { return m_opt_firm; }

  private:
    struct pinned {
        std::string code;
        int64_t d_pg = 0;
    };
    struct sort_key {
        int64_t d_pg = 0;
        const std::string* code = nullptr;
        int32_t isin_id = 0;
        const std::string* client = nullptr;
        int64_t replID = 0;
    };
    const pinned& Pin(int32_t isin_id);
    sort_key KeyOf(const PositionRecord& p);
    static bool Less(int32_t mode, const sort_key& a, const sort_key& b);
    void Insert(pos_list& list, const pos_ref& row, int32_t mode);
    size_t Find(const pos_list& list, const PositionRecord& row, int32_t mode);
    void Erase(pos_list& list, const PositionRecord& row, int32_t mode);
    void ReplaceSorted(const OptPositionRecord& old, const pos_ref& row);
    pos_ref* FindSum(const std::string& firm, int32_t isin_id);
    void Sort(pos_list& list, int32_t mode);

    void AddLocked(const pos_ref& row, bool deleted);
    void FileSorted(const pos_ref& row);
    void UnfileSorted(const OptPositionRecord& row);
    void AddToSum(const OptPositionRecord& row);
    void SubtractFromSum(const OptPositionRecord& row);
    bool HasRowsOf(const std::string& firm, int32_t isin_id);
    void AddTotals(const OptPositionRecord& row, int sign);
    void UpdateFutCounters(const OptPositionRecord& row);
    bool HasFilterLocked() const;
    void RebuildFilteredLocked();
    void PlaceAllLocked();

    IOptPositionLookup* const m_lookup;
    std::atomic<bool> m_closing{false};

    CZvLock m_pos_lock;
    int32_t m_mode = 1;
    bool m_snapshot = false;
    bool m_changed = false;
    std::string m_filter_futures, m_filter_isin, m_filter_client;
    bool m_holders_only = false, m_exp_orders_only = false;
    std::unordered_map<int32_t, pinned> m_pins;
    std::unordered_map<int64_t, pos_ref> m_rows;
    pos_map m_by_firm;
    pos_map m_sums;
    pos_list m_filtered;
    pos_map m_by_firm_isin;
    std::map<std::string, pos_map> m_by_client;
    client_totals m_fut_client;
    firm_totals m_fut_firm;

    CZvLock m_totals_lock;
    client_totals m_opt_client;
    firm_totals m_opt_firm;
};
