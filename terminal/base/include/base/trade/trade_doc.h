// CTradeDoc: the document behind the instrument windows with their order
// books, the deals, own-deals and repo-deals windows and the positions view.
// It owns seven replication streams, a connection of its own
// ("aggr_orders") on which the aggregated order books travel, four locks and
// a refresh timer:
//
//   member               class                          connection     type
//   aggregated books     CZvFutAggr5/20/50DataStream    "aggr_orders"  0x101
//   own deals online     CZvUserDealDataStream          "trade"        0x102
//   own deals history    CZvUserDealFromScratchDataStream "trade"      0x101
//   all deals online     CZvDealDataStream              "trade"        0x102
//   all deals history    CZvDealFromScratchDataStream   "trade"        0x101
//   repo deals           CZvMultilegDealDataStream      "trade"        0x101
//   positions            CZvPosDataStream               "base"         0x101
//
// Every stream but the positions carries the session filter of the chosen
// futures session; the positions stream lets the futures positions through.
// The book depth picks the book stream: 1 to 5 the 5-level stream, 6 to 20
// the 20-level one, anything else the 50-level one. With quick start no
// history stream is opened and both history phases count as closed from the
// start; a user without a brokerage firm gets no position stream.
//
// Threads and locks. The GUI thread constructs, opens, re-creates and
// destroys the document; the deal and repo listeners run on the "trade"
// connection's thread, the position listeners on the "base" connection's,
// each inside its stream's lock, and take the document lock of their group
// (deals, repo, positions; the totals lock after it). A stream lock is
// always taken before a document lock: the document adds and removes its
// listeners, asks streams to close and registers them while it holds none
// of its own locks, and the stream makes the removal safe (once it returns
// no listener of that stream runs or can start). Re-creating a group and the
// destructor wait until every stream they asked to close is closed (or the
// close wait ends), pumping the GUI thread's messages; a refresh asked for
// while one runs returns at once.
//
// Deals. Each deal table (own deals, all deals) is read by two streams at
// once: the history stream fills the "from scratch" part of each container,
// the online stream the "online" part. The first deal id seen by both ends
// the history phase: the history stream is asked to close and its later rows
// are ignored. Every container is guarded by the deals lock; inside it the
// instruments store's lock (instrument look-up) and the totals lock may be
// taken, never the other way round. Maps keyed by instrument are ordered by
// the instrument's short code (lower-cased, as it was when the instrument
// was first seen; its decimal id when it was unknown then) and then its id,
// so two instruments sharing a code stay apart and a code changed or learnt
// later does not disturb a map. A reader's look-up
// of a firm, client or instrument a map lacks adds its empty entry.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/column_layout.h"
#include "base/trade/aggr_stream.h"
#include "base/trade/deal_record.h"
#include "base/trade/document.h"
#include "base/trade/position_record.h"
#include "base/trade/trade_settings.h"
#include "ext/mq_connection.h"
#include "ext/ref_ptr.h"
#include "ext/stream_locker.h"
#include "ext/streams/trade_streams.h"
#include "ext/timer_queue_timer.h"
#include "zvsys/lock.h"

struct FutSessContentsRecord;
namespace tinyxml2 {
class XMLElement;
}

// What the trade document asks of an instrument window (GUI thread).
class IFormView {
  public:
    // Stores the list columns' current widths into the window's layouts.
    virtual void StoreColumnWidths() = 0;
    // Applies the appearance settings anew.
    virtual void ApplyProperties() = 0;

  protected:
    ~IFormView() = default;
};

class CTradeDoc : public CZvDocument {
  public:
    using deal_ref = ext::ref_ptr<DealRecord>;
    using deal_list = std::vector<deal_ref>;
    // An instrument as the instrument-ordered maps key it.
    struct isin_key {
        std::string code;  // short code, lower-cased; decimal id when unknown
        int32_t isin_id = 0;
        auto operator<=>(const isin_key&) const = default;
    };
    using isin_map = std::map<isin_key, deal_list>;
    using code_map = std::map<std::string, deal_list>;
    // The deal fields of a totals record (the position fields are the
    // positions' own).
    struct DealTotals {
        int64_t sold = 0;
        double avg_sell = 0;
        int64_t bought = 0;
        double avg_buy = 0;
        int64_t position = 0;
        int64_t abs_position = 0;
    };
    using pos_ref = ext::ref_ptr<PositionRecord>;
    using pos_list = std::vector<pos_ref>;
    using pos_map = std::map<std::string, pos_list>;
    using repo_ref = ext::ref_ptr<RepoDealRecord>;
    using repo_list = std::vector<repo_ref>;
    using repo_map = std::map<std::string, repo_list>;
    // The deal change flags, for the refresh.
    struct DealChanges {
        bool all = false, own = false, non_system = false, last = false;
    };

    // Where another terminal's document differs from the futures terminal's
    // (the defaults): the repo deals stream, what a deal stream's new life
    // clears and tells, and the layout document's element names of the
    // instrument windows' settings.
    struct variant {
        // The repo deals stream is opened (its containers are filled and its
        // windows told).
        bool repo = true;
        // A new life of the own deals clears the all deals too.
        bool own_life_clears_all = true;
        // A new life of either deal stream tells the deals windows (the
        // off-system deals dialog is told by the own deals' in any case).
        bool life_tells_deal_windows = true;
        // The element of a window key, and its two layouts' elements.
        const char* view_element = "FutQuotesColumns";
        const char* first_list = "FutFirstLVColumns";
        const char* second_list = "FutSecondLVColumns";
    };

    // Starts the refresh timer; throws ext::win32_exception when the system
    // refuses it. `settings` must outlive the document.
    explicit CTradeDoc(const CTradeAppSettings& settings) : CTradeDoc(settings, variant{}) {}
    // Closes every stream, waits until they are closed, then lets the
    // document's connection and timer go.
    ~CTradeDoc() override;

    // Opens the document's connection and every stream. False (nothing
    // made) when the base refuses; the connection's exceptions pass.
    bool OnNewDocument() override;

    // Close (and wait for) the group's streams, then make them anew; each
    // logs its own std::exception.
    void InitAggrStream();
    void InitTradeDealsStream();
    void InitTradeRepoDealsStream();
    void InitPosStream();
    // Every stream made anew (the refresh command); returns at once while a
    // refresh runs.
    virtual void ReGetAllData();
    void ClearDealMaps();
    // Asks every stream to close and removes the document's listeners,
    // without waiting (the application's exit, before it deletes the
    // document).
    void CloseStreams();
    // End the own or all deals' history phase: the history stream is asked
    // to close; a second call does nothing. Called on the "trade" thread.
    void CloseDealsFromScratchStream();
    void CloseAllDealsFromScratchStream();

    // A locked reader of the book stream (empty when there is none).
    ext::CZvDSLockReader<CZvAggrDataStream> GetAggrReader();
    // A book stream that its maker feeds itself (a benchmark hands it rows
    // in place of the "aggr_orders" connection); the stream held before is
    // dropped without a close. Null takes it away again.
    void AdoptAggrStream(ext::ref_ptr<CZvAggrDataStream> stream);

    // The streams held (each may be empty), for the windows and tests.
    ext::ref_ptr<CZvAggrDataStream> AggrStream();
    ext::ref_ptr<CZvUserDealDataStream> OwnDealsStream();
    ext::ref_ptr<CZvUserDealFromScratchDataStream> OwnDealsFromScratchStream();
    ext::ref_ptr<CZvDealDataStream> AllDealsStream();
    ext::ref_ptr<CZvDealFromScratchDataStream> AllDealsFromScratchStream();
    ext::ref_ptr<CZvMultilegDealDataStream> RepoStream();
    ext::ref_ptr<CZvPosDataStream> PosStream();
    CZvMQConnection* AggrConnection() const { return m_aggr_connection.get(); }
    // The session filter the book and deal streams carry.
    std::string SessionFilter() const;
    bool IsDealsFromScratchClosed();
    bool IsAllDealsFromScratchClosed();

    // The document's listeners (called on the connections' threads).
    void OnNewDealFromEntry(const void* row);
    void OnNewDealFromScratch(const void* row);
    void OnNewAllDealFromEntry(const void* row);
    void OnNewAllDealFromScratch(const void* row);
    void OnNewRepoDealRecord(const void* row);
    void OnNewPosRecord(const void* row);
    void OnDealsLifeNumChanged(uint32_t life_num);
    void OnAllDealsLifeNumChanged(uint32_t life_num);
    void OnRepoDealsLifeNumChanged(uint32_t life_num);
    void OnPosLifeNumChanged(uint32_t life_num);
    void OnDealsClearDeleted(uint32_t table, int64_t revision);
    void OnAllDealsClearDeleted(uint32_t table, int64_t revision);
    void OnRepoDealsClearDeleted(uint32_t table, int64_t revision);
    void OnPosClearDeleted(uint32_t table, int64_t revision);

    // The refresh timer's call, on the timer-queue thread.
    void UpdateCallback();

    // --- deals: readers (GUI thread; each takes the deals lock). `isin` is
    // an instrument id or -1 for all. A deal index runs over the history
    // part and then the online part; with `ascending` false index 0 is the
    // newest deal. An index out of range gives an empty reference.
    size_t GetDealsCount(int32_t isin, bool with_non_system);
    // The own deals of the user's firm (g_szFirmCode), of one client or
    // (empty code) all of them.
    size_t GetDealsCountByCode(int32_t isin, const std::string& client);
    deal_ref GetDeal(int64_t index, int32_t isin, bool with_non_system, bool ascending);
    deal_ref GetDealByCode(int64_t index, int32_t isin, const std::string& client, bool ascending);
    // The same deals walked instrument by instrument.
    deal_ref GetSessionDeal(int64_t index, bool with_non_system, bool ascending);
    deal_ref GetSessionDealByCode(int64_t index, const std::string& client, bool ascending);
    void CopySessionDeals(deal_list& out, bool with_non_system, bool ascending);
    void CopyDealsByCode(deal_list& out, const std::string& client, bool ascending);
    // Modes 0 to 3 re-sort the non-system lists; other values are ignored.
    void SetDealSortMode(int32_t mode);
    int32_t GetDealSortMode();
    // Set a last-deal filter and look for the last deal again.
    void SetLastDealFilterVCBCode(const std::string& code);
    void SetLastDealFilterInvestorCode(const std::string& code);
    deal_ref GetLastDeal();
    // The change flags, cleared by the read.
    DealChanges TakeDealChanges();
    // Clears one flag: the all deals' (the deals view redrew) or the own
    // deals' (the own deals view redrew); the others stay for their windows.
    void ClearAllDealsChanged();
    void ClearOwnDealsChanged();
    // The last-deal strip showed the newest deal.
    void ClearLastDealChanged();
    // The off-system deals dialog redrew.
    void ClearNonSystemDealsChanged();
    // The non-system lists, read with GetDealsLock() held (the off-system
    // deals dialog).
    CZvLock& GetDealsLock() { return m_deals_lock; }
    const code_map& NonSystemDealsByFirm() const { return m_ns_by_firm; }
    const std::map<std::string, code_map>& NonSystemDealsByClient() const { return m_ns_by_client; }
    // A copy of a totals record (all zero when there is none); an empty
    // client gives the firm's record of the instrument. Takes the totals
    // lock.
    DealTotals GetDealTotals(const std::string& firm, int32_t isin, const std::string& client);

    // --- positions (GUI thread). The containers are read with
    // GetPosLock() held.
    // Takes the sort mode from OptionPosSort (0, 1, any other value 2) and
    // re-sorts the positions.
    void ResortPositions();
    void SetPositionInstrumentFilter(const std::string& text);
    void SetPositionClientFilter(const std::string& text);
    void RebuildFilteredPositions();
    bool HasPositionFilter();
    int32_t GetPositionSortMode();
    CZvLock& GetPosLock() { return m_pos_lock; }
    // Firm to its positions, in the current sort order.
    const pos_map& PositionsByFirm() const { return m_pos_by_firm; }
    // Firm to its instrument sum rows, in the current sort order.
    const pos_map& PositionSumsByFirm() const { return m_pos_sums; }
    // The positions of the user's firm that pass the filters, in order.
    const pos_list& FilteredPositions() const { return m_pos_filtered; }
    // Firm to its positions, and firm to client to positions, both in
    // instrument-then-client order.
    const pos_map& PositionsByFirmByIsin() const { return m_pos_by_firm_isin; }
    const std::map<std::string, pos_map>& PositionsByClient() const { return m_pos_by_client; }
    // The list the positions view shows, with GetPosLock() held: the
    // filtered list while a filter is set; otherwise the instrument sum rows
    // of the user's firm (g_szFirmCode) with grouping 1, else the firm's
    // per-client positions. An empty list when the firm has none.
    const pos_list& GetViewPositions(int32_t grouping) const;
    // The positions changed flag, cleared by the read (the positions view).
    bool TakePositionsChanged();
    // Sets it: positions of the options session changed (any thread).
    void SetPositionsChanged();

    // --- repo deals (GUI thread). The containers are read with
    // GetRepoLock() held.
    // Modes 0 to 3 (as the deal sort modes, by the shown instrument's code)
    // re-sort the non-system lists; other values are ignored.
    void SetRepoDealSortMode(int32_t mode);
    int32_t GetRepoDealSortMode();
    CZvLock& GetRepoLock() { return m_repo_lock; }
    const repo_list& RepoDeals() const { return m_repo_all; }
    const std::map<int32_t, repo_list>& RepoDealsByIsin() const { return m_repo_by_isin; }
    const repo_map& OwnRepoDealsByFirm() const { return m_repo_own_by_firm; }
    const std::map<std::string, std::map<int32_t, repo_list>>& OwnRepoDealsByFirmIsin() const {
        return m_repo_own_by_firm_isin;
    }
    const std::map<std::string, repo_map>& OwnRepoDealsByClient() const {
        return m_repo_own_by_client;
    }
    const std::map<std::string, std::map<int32_t, repo_map>>& OwnRepoDealsByFirmIsinClient() const {
        return m_repo_own_by_firm_isin_client;
    }
    const repo_map& NonSystemRepoDealsByFirm() const { return m_repo_ns_by_firm; }
    const std::map<std::string, repo_map>& NonSystemRepoDealsByClient() const {
        return m_repo_ns_by_client;
    }
    const std::map<std::string, repo_map>& NonSystemRepoDealsByKind() const {
        return m_repo_ns_by_kind;
    }
    const std::map<std::string, std::map<std::string, repo_map>>& NonSystemRepoDealsByKindClient()
        const {
        return m_repo_ns_by_kind_client;
    }
    struct RepoChanges {
        bool all = false, own = false, non_system = false;
    };
    // The repo change flags, cleared by the read.
    RepoChanges TakeRepoChanges();
    // Clears one repo flag: the off-system repo deals dialog's, the repo
    // deals view's or the own repo deals view's.
    void ClearNonSystemRepoChanged();
    void ClearAllRepoChanged();
    void ClearOwnRepoChanged();
    // Files a repo deal; the listener's step, under the repo lock.
    void AddRepoDeal(const repo_ref& deal);

    // --- the instrument windows' settings (GUI thread, no lock).
    struct view_columns {
        CColumnLayout first, second;
    };
    // A key not set reads as 0.
    void SetViewSort(const std::string& key, int32_t sort);
    int32_t GetViewSort(const std::string& key) const;
    // Stores copies of both layouts under the key.
    void SetViewColumns(const std::string& key, const CColumnLayout& first,
                        const CColumnLayout& second);
    // Null for a key not stored.
    const view_columns* GetViewColumns(const std::string& key) const;
    // Writes the settings under `node` (the main frame's "Grids" element):
    // the first element of a key is updated, a key without one gets a new
    // element; elements of other keys stay.
    void SaveColumns(tinyxml2::XMLElement* node);
    // Reads them back from the "Grids" element of the layout document;
    // false (and no settings) without one.
    bool RestoreColumns();
    // The instrument windows register while they exist.
    void AddFormView(IFormView* view);
    void RemoveFormView(IFormView* view);
    void StoreFormViewColumnWidths();
    void UpdateAllFormViews();

    // Files a position row: a row marked deleted removes its position,
    // another inserts or replaces it; the listener's step, under the
    // positions lock.
    void AddPosition(const pos_ref& position, bool deleted);

    // Files a deal into the history (`online` false) or online part, after
    // the overlap test; the listeners' step, under the deals lock.
    void AddDeal(const deal_ref& deal, bool online);

    const variant& Variant() const { return m_variant; }

  protected:
    // Another terminal's document.
    CTradeDoc(const CTradeAppSettings& settings, const variant& kind);

  private:
    // A part's lists of deals hold positions in the part's list of every
    // deal (a deal is stored once per part, its lists take 4 bytes a deal).
    using index_list = std::vector<uint32_t>;
    using isin_index = std::map<isin_key, index_list>;
    using code_index = std::map<std::string, index_list>;
    // A firm's (client empty) or a firm's client's deals of an instrument:
    // the lists a deal is filed into, kept by the filing so that the next
    // deal of the same sides needs no search of the maps. The maps never
    // drop an entry while the part lives, so the pointers stay valid.
    struct filing_probe {
        std::string_view firm, client;
        int32_t isin_id = 0;
    };
    struct filing_key {
        std::string firm, client;
        int32_t isin_id = 0;
    };
    struct filing_hash {
        using is_transparent = void;
        size_t operator()(const filing_probe& k) const noexcept;
        size_t operator()(const filing_key& k) const noexcept {
            return (*this)(filing_probe{k.firm, k.client, k.isin_id});
        }
    };
    struct filing_equal {
        using is_transparent = void;
        static filing_probe Probe(const filing_probe& k) { return k; }
        static filing_probe Probe(const filing_key& k) { return {k.firm, k.client, k.isin_id}; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            const filing_probe x = Probe(a), y = Probe(b);
            return x.isin_id == y.isin_id && x.firm == y.firm && x.client == y.client;
        }
    };
    template <class V>
    using filing_map = std::unordered_map<filing_key, V, filing_hash, filing_equal>;
    // A deal's sides (both firms and clients) and instrument, with their
    // hash made once: what a deal of the same sides is filed into is kept
    // under them, so that it takes one look-up. Such a map is dropped whole
    // when it reaches kSidesKept entries.
    static constexpr size_t kSidesKept = 65536;
    struct sides_probe {
        std::string_view buyer_firm, buyer_client, seller_firm, seller_client;
        int32_t isin_id = 0;
        size_t hash = 0;
    };
    struct sides_key {
        std::string buyer_firm, buyer_client, seller_firm, seller_client;
        int32_t isin_id = 0;
        size_t hash = 0;
    };
    struct sides_hash {
        using is_transparent = void;
        template <class K>
        size_t operator()(const K& k) const noexcept {
            return k.hash;
        }
    };
    struct sides_equal {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return a.hash == b.hash && a.isin_id == b.isin_id && a.buyer_firm == b.buyer_firm &&
                   a.buyer_client == b.buyer_client && a.seller_firm == b.seller_firm &&
                   a.seller_client == b.seller_client;
        }
    };
    template <class V>
    using sides_map = std::unordered_map<sides_key, V, sides_hash, sides_equal>;
    static sides_probe SidesOf(const DealRecord& deal);
    struct filing_lists {
        index_list* all = nullptr;
        index_list* by_isin = nullptr;
    };
    struct all_part {
        deal_list full;  // every deal of the part, in arrival order
        index_list system;
        isin_index system_by_isin, full_by_isin;
        // An instrument's lists (system, full).
        std::unordered_map<int32_t, std::pair<index_list*, index_list*>> filing;
    };
    // The buyer's firm's and client's totals and the seller's (null for a
    // side without a client) of a deal's sides.
    struct sides_totals {
        DealTotals* bought[2] = {};
        DealTotals* sold[2] = {};
    };
    // The lists a deal of one set of sides goes into (up to two firms, each
    // with its own lists and two clients'), and its totals as of the totals'
    // generation `totals_generation` (the totals lock).
    struct sides_lists {
        index_list* lists[12] = {};
        uint8_t count = 0;
        uint64_t totals_generation = 0;
        sides_totals totals;
    };
    struct own_part {
        deal_list own;  // every deal of the part, in arrival order
        code_index by_firm;
        std::map<std::string, isin_index> by_firm_isin;
        std::map<std::string, code_index> by_client;
        std::map<std::string, std::map<std::string, isin_index>> by_client_isin;
        filing_map<filing_lists> filing;
        sides_map<sides_lists> sides;
    };
    // A list of deals as the readers see it: the part's deals at the
    // positions of `at`, or all of them.
    struct deal_view {
        const deal_list* deals = nullptr;
        const index_list* at = nullptr;
        size_t size() const { return at != nullptr ? at->size() : deals->size(); }
        const deal_ref& operator[](size_t i) const {
            return (*deals)[at != nullptr ? (*at)[i] : i];
        }
    };
    using totals_by_isin = std::map<isin_key, DealTotals>;
    // A deal table's hand-over: the ids the history part holds while the
    // phase is open, and the history's deals past the point where the
    // online stream caught up, whose online copies are not filed again.
    struct hand_over {
        std::unordered_set<int64_t> history_ids;
        std::unordered_set<int64_t> ahead;
    };

    // The key of an instrument and its expiry day, taken when the id is
    // first asked for and kept: an instrument unknown then keeps its decimal
    // id and day 0, so that the containers filed under a key stay ordered
    // when the instrument becomes known or changes later.
    struct pinned_key {
        isin_key key;
        int64_t d_pg = 0;
    };
    pinned_key PinnedKeyOf(int32_t isin_id);
    isin_key KeyOf(int32_t isin_id) { return PinnedKeyOf(isin_id).key; }
    // The store's record of the id (its empty record, or none, when unknown).
    ext::ref_ptr<FutSessContentsRecord> Instrument(int32_t isin_id);
    // The own-deal and all-deal listeners' common path.
    void OnOwnDealRow(const void* row, bool online, const char* failure);
    void OnAllDealRow(const void* row, bool online, const char* failure);
    void InsertNonSystemDeal(const deal_ref& deal, int32_t mode);
    bool NonSystemLess(int32_t mode, const DealRecord& a, const DealRecord& b);
    // Adds the deal to its sides' totals (`filed`: what FileOwnDeal kept of
    // them).
    // AddDeal with the deals lock held by the caller.
    void AddDealLocked(const deal_ref& deal, bool online);
    void AddDealToTotals(const DealRecord& deal, sides_lists& filed);
    bool PassesDealFilter(const DealRecord& deal);
    void FindLastDeal();
    // Files the deal at position `at` of the part; what is kept of its sides.
    sides_lists& FileOwnDeal(own_part& part, const DealRecord& deal, uint32_t at);
    void FileAllDeal(all_part& part, const DealRecord& deal, uint32_t at);
    deal_view DealLists(all_part& part, int32_t isin, bool with_non_system);
    deal_view OwnLists(own_part& part, const std::string& firm, int32_t isin,
                       const std::string& client);
    isin_index& OwnIsinMap(own_part& part, const std::string& firm, const std::string& client);
    // Appends the walk (or stops at `index`, returning that deal).
    static deal_ref Walk(const deal_list& scratch_deals, isin_index& scratch,
                         const deal_list& online_deals, isin_index& online, bool ascending,
                         int64_t index, deal_list* out);
    static deal_ref AtIndex(deal_view scratch, deal_view online, int64_t index, bool ascending);

    // A position's sort key in a mode: d_pg (mode 2), short code, client.
    struct pos_key {
        int64_t d_pg = 0;
        std::string code;
        const std::string* client = nullptr;
    };
    pos_key PosKeyOf(const PositionRecord& p);
    static bool PosLess(int32_t mode, const pos_key& a, const pos_key& b);
    void InsertPosition(const pos_ref& position, int32_t mode);
    void SubtractPosition(const PositionRecord& position);
    void RemovePosition(pos_list& list, size_t index);
    bool PassesPositionFilter(const PositionRecord& position);
    bool HasPositionFilterLocked() const {
        return !m_pos_isin_filter.empty() || !m_pos_client_filter.empty();
    }
    void RebuildFilteredPositionsLocked();
    void SortPositions(pos_list& list, int32_t mode);

    bool RepoLess(int32_t mode, const RepoDealRecord& a, const RepoDealRecord& b);
    void InsertNonSystemRepoDeal(const repo_ref& deal, int32_t mode);

    static void TimerProc(void* document);
    // One step of a busy wait.
    void Pump();
    // Waits until every stream given is empty or closed (state 8), or the
    // close wait has passed; false then.
    bool WaitClosed(const std::vector<ext::CZvDataStreamBase*>& streams);
    template <class Stream, class Make>
    void RenewStream(ext::ref_ptr<Stream>& slot, CZvLock& lock, const char* what, Make make);
    // Asks the stream to close and removes the document's listeners.
    void CloseRecordStream(ext::CZvRecordDataStream* stream);
    CZvMQConnection* Connection(CZvMQConnection* connection, const char* role);
    bool Closing() const { return m_closing.load(std::memory_order_acquire) != 0; }

    const CTradeAppSettings& m_settings;
    const variant m_variant;

    std::atomic<uint8_t> m_closing{0};
    std::unique_ptr<CZvMQConnection> m_aggr_connection;
    // Guarded by m_aggr_guard: the GUI thread replaces it, readers copy it.
    ext::ref_ptr<CZvAggrDataStream> m_aggr;
    std::mutex m_aggr_guard;

    // Deal streams (the deals lock).
    ext::ref_ptr<CZvUserDealFromScratchDataStream> m_own_scratch;
    ext::ref_ptr<CZvUserDealDataStream> m_own_online;
    ext::ref_ptr<CZvDealFromScratchDataStream> m_all_scratch;
    ext::ref_ptr<CZvDealDataStream> m_all_online;
    uint8_t m_own_scratch_closed = 0;
    uint8_t m_all_scratch_closed = 0;
    uint8_t m_non_system_deals_changed = 0;
    int32_t m_deal_sort = 0;
    std::string m_last_deal_isin_filter;
    std::string m_last_deal_investor_filter;
    // The deals' containers: [0] history, [1] online.
    all_part m_all[2];
    own_part m_own[2];
    code_map m_ns_by_firm;
    std::map<std::string, code_map> m_ns_by_client;
    deal_ref m_last_deal;
    hand_over m_own_hand_over, m_all_hand_over;
    // Read from the settings when the deal streams are made.
    bool m_all_code = false;
    std::string m_login;
    // Instrument keys and expiry days as first seen (m_keys_guard, taken
    // inside any lock).
    std::unordered_map<int32_t, pinned_key> m_isin_keys;
    std::mutex m_keys_guard;

    // Repo (the repo lock).
    ext::ref_ptr<CZvMultilegDealDataStream> m_repo;
    int32_t m_repo_sort = 0;
    uint8_t m_non_system_repo_changed = 0;
    uint8_t m_all_repo_changed = 0;
    uint8_t m_own_repo_changed = 0;
    repo_list m_repo_all;
    std::map<int32_t, repo_list> m_repo_by_isin;
    repo_map m_repo_own_by_firm;
    std::map<std::string, std::map<int32_t, repo_list>> m_repo_own_by_firm_isin;
    std::map<std::string, repo_map> m_repo_own_by_client;
    std::map<std::string, std::map<int32_t, repo_map>> m_repo_own_by_firm_isin_client;
    repo_map m_repo_ns_by_firm;
    std::map<std::string, repo_map> m_repo_ns_by_client;
    std::map<std::string, repo_map> m_repo_ns_by_kind;
    std::map<std::string, std::map<std::string, repo_map>> m_repo_ns_by_kind_client;

    // Positions (the positions lock).
    ext::ref_ptr<CZvPosDataStream> m_pos;
    int32_t m_pos_sort = 0;
    uint8_t m_pos_changed = 0;
    std::string m_pos_isin_filter;
    std::string m_pos_client_filter;
    pos_map m_pos_by_firm;
    pos_map m_pos_sums;
    pos_list m_pos_filtered;
    pos_map m_pos_by_firm_isin;
    std::map<std::string, pos_map> m_pos_by_client;

    // Totals by firm and instrument, and by firm, instrument and client.
    std::map<std::string, totals_by_isin> m_totals;
    std::map<std::string, std::map<isin_key, std::map<std::string, DealTotals>>> m_client_totals;
    // A firm's client's totals of an instrument, and the firm's (the maps
    // drop no entry until they are cleared, with this).
    filing_map<std::pair<DealTotals*, DealTotals*>> m_totals_filing;
    // Moved on when the totals are cleared (the totals lock).
    uint64_t m_totals_generation = 1;
    CZvLock m_totals_lock;

    // Deal change flags (the deals lock).
    uint8_t m_last_deal_changed = 0;
    uint8_t m_all_deals_changed = 0;
    uint8_t m_own_deals_changed = 0;

    CZvLock m_deals_lock;
    CZvLock m_repo_lock;
    CZvLock m_pos_lock;

    // The instrument windows' settings (GUI thread).
    std::map<std::string, int32_t> m_view_sort;
    std::map<std::string, view_columns> m_view_columns;
    std::vector<IFormView*> m_form_views;

    std::unique_ptr<CTimerQueueTimer> m_timer;
    // Set while ReGetAllData runs (GUI thread).
    bool m_refreshing = false;
};
