// CZvFutInfoDataStream: the futures reference data of VALMO_FUTINFO_REPL
// (scheme "FutInfo", 15 tables), made by the application early in its
// start-up on the "base" connection, before the session-contents stores.
//
// Every table is kept as row buffers (ext/row.h). Where a table is kept,
// what a deleted row (replAct not 0) erases and what a clear-deleted of a
// revision erases (rows below it):
//   0 session           sessions (by replID); the session listeners are
//                       told of every row, live or deleted
//   1 fut_vcb           contracts (by code_vcb)
//   2 fut_instruments   instruments (by replID) and the instrument map
//                       (isin_id): a deletion erases the first map entry,
//                       in id order, whose row's replID is the deleted
//                       row's replAct
//   3 diler             firms (by replID) and the firm map (client_code,
//                       live rows with a code): a deletion as above
//   4 investr           all clients, each firm's clients and each firm's
//                       visible clients (by client_code); the firm is the
//                       first 4 characters of the code; a row without a
//                       code is ignored; a live client the user hid is not
//                       added to the visible list
//   5 usd_online        dollar rates; a live row with id 1 sets g_dUsdRate
//   6, 7, 14            transfer accounts, their map, trade modes
//   8 fut_bond_registry bond map (bond_id), a deletion as for instruments
//   9, 10, 11           per isin_id (fut_bond_isin) or bond_id (nkd,
//                       nominal) a list by replID
//   12 RF               RF map (code), a deletion as for instruments
//   13 prohibition      all prohibitions and the filtered ones, both in
//                       the order of the current comparator (at first
//                       ascending prohib_id); identity is the replID; a
//                       live row with is_legacy 0 is not kept (it takes
//                       the place of nothing and removes its replID's
//                       row); the three distinct-value lists follow the
//                       filtered rows
// Texts and text keys compare as byte strings. A deletion that matches no
// map entry changes nothing there.
//
// A life-number change empties every container of the tables and keeps the
// clients the user hid, the prohibition filter and order, the distinct-value
// lists, the session listeners and g_dUsdRate.
//
// Threads and lock: rows and notifications arrive on the connection's
// message thread under the stream's lock; the windows read the containers
// through a lock reader; every operation below takes the lock itself (it is
// re-entrant).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/stores/keyed_row_list.h"
#include "base/stores/store_rows.h"
#include "ext/data_stream.h"
#include "ext/listener_list.h"
#include "ext/schemes/fut_info.h"
#include "ext/scoped_lock.h"

namespace futinfo {

namespace t = ext::schemes::fut_info;

template <class Table>
using row = ext::row_buffer<Table>;
template <class Table>
using by_replid = stores::keyed_row_list<row<Table>>;
template <class Table>
using single_map = std::map<int32_t, stores::row_ref<Table>>;
template <class Table>
using list_map = std::map<int32_t, by_replid<Table>>;

using contract_list = stores::keyed_row_list<
    row<t::fut_vcb>, stores::text_key<t::fut_vcb::code_vcb.offset, t::fut_vcb::code_vcb.chars>>;
using client_list =
    stores::keyed_row_list<row<t::investr>, stores::text_key<t::investr::client_code.offset,
                                                             t::investr::client_code.chars>>;
using prohibition_ref = stores::row_ref<t::prohibition>;
using prohibition_list = std::vector<prohibition_ref>;
// A strict less-than over two prohibitions: the order of the lists.
using prohibition_less = bool (*)(const prohibition_ref&, const prohibition_ref&);
using client_ref = stores::row_ref<t::investr>;

// What the prohibitions window filters prohibitions by.
struct prohibition_filter {
    bool by_second_code = false;  // client_code from its fifth character
    bool by_contract = false;     // code_vcb
    bool by_instrument = false;   // isin_id
    bool by_mask = false;         // group_mask
    std::string client_prefix;    // client_code begins with it
    std::string second_code;
    std::string contract;
    int32_t isin_id = 0;
    int64_t group_mask = 0;
};

}  // namespace futinfo

class CZvFutInfoDataStream : public ext::CZvDataStreamBase {
  public:
    explicit CZvFutInfoDataStream(CZvMQConnection* connection);
    ~CZvFutInfoDataStream() override;

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // Session listeners, told newest first with the address of each session
    // row's buffer, on the message thread under the lock.
    template <class Owner>
    void AddSessionListener(Owner* owner, void (Owner::*handler)(const void* row)) {
        ext::scoped_lock lock(GetLock());
        m_session_listeners.add(owner, handler);
    }
    // Every listener bound to `owner`: the session listeners and the base's.
    void RemoveListener(const void* owner);

    // Whether the firm's hidden list holds a client with the row's
    // client_code (its first 8 bytes).
    bool IsInvestorHidden(const std::string& firm, const futinfo::row<futinfo::t::investr>& client);
    // The firm's visible list made again: its clients less those the user
    // hid, in client_code order. Nothing for a firm without a visible list.
    void RebuildVisibleInvestors(const std::string& firm);
    // Replaces the clients the user hid of the firm (rows of investr,
    // filed in client_code order); the caller rebuilds the visible list.
    void SetHiddenInvestors(const std::string& firm, std::vector<futinfo::client_ref> clients);

    // The prohibition filter; RebuildProhibitionList applies it.
    void SetProhibitionFilter(const futinfo::prohibition_filter& filter);
    futinfo::prohibition_filter GetProhibitionFilter();
    bool ProhibitionMatchesFilter(const futinfo::row<futinfo::t::prohibition>& row);
    // The filtered list and the three distinct-value lists made again from
    // every prohibition.
    virtual void RebuildProhibitionList();
    // The prohibitions window's filter: each setter rebuilds only when the
    // filter really changes (a Set of a filter already on with the same
    // value, a Clear of a filter already off, change nothing).
    void SetClientFilter(const std::string& second_code);
    void ClearClientFilter();
    void SetBaseAssetFilter(const std::string& code_vcb);
    void ClearBaseAssetFilter();
    void SetInstrumentFilter(int32_t isin_id);
    void ClearInstrumentFilter();
    void SetGroupFilter(int64_t group_mask);
    void ClearGroupFilter();
    void SetFirmFilter(const std::string& firm);
    // Makes `less` the order of both lists (stable); nothing when it is
    // already the current one.
    void SortProhibitions(futinfo::prohibition_less less);
    futinfo::prohibition_less CurrentProhibitionOrder();
    // The orders: ascending prohib_id (the first); by the 3-character client
    // code, code_vcb, the instrument's short code and group_mask; by
    // code_vcb, the short code, the client code and group_mask. The short
    // code comes from the day's instruments (InstrumentShortCode, which
    // takes the instruments store's lock: call with this store's lock held,
    // never the other way round); an unknown id sorts as the empty code.
    static bool CompareProhibitionsById(const futinfo::prohibition_ref& a,
                                        const futinfo::prohibition_ref& b);
    static bool CompareProhibitionsByClient(const futinfo::prohibition_ref& a,
                                            const futinfo::prohibition_ref& b);
    static bool CompareProhibitionsByBaseAsset(const futinfo::prohibition_ref& a,
                                               const futinfo::prohibition_ref& b);
    // The client code from its fifth character, and a blank and the client's
    // name when the all-clients list holds a client of that code.
    std::string FormatClientText(std::string_view client_code);
    // The instrument's isin while g_bFullIsin is on, else its short code,
    // through FindFutInstrument; empty for an id the store does not hold.
    std::string GetInstrumentName(int32_t isin_id);

    // Read with the stream's lock held.
    const futinfo::by_replid<futinfo::t::session>& Sessions() const { return m_sessions; }
    const futinfo::contract_list& Contracts() const { return m_contracts; }
    const futinfo::by_replid<futinfo::t::fut_instruments>& Instruments() const {
        return m_instruments;
    }
    const futinfo::single_map<futinfo::t::fut_instruments>& InstrumentMap() const {
        return m_instrument_map;
    }
    const futinfo::by_replid<futinfo::t::diler>& Firms() const { return m_firms; }
    // Under the lock, the firm record of a client code; for a firm the map
    // does not hold, a new all-zero record that is not stored.
    stores::row_ref<futinfo::t::diler> GetDiler(const std::string& code);
    const std::map<std::string, stores::row_ref<futinfo::t::diler>>& FirmMap() const {
        return m_firm_map;
    }
    const futinfo::client_list& AllClients() const { return m_all_clients; }
    const std::map<std::string, futinfo::client_list>& FirmClients() const { return m_clients; }
    const std::map<std::string, futinfo::client_list>& VisibleClients() const { return m_visible; }
    const std::map<std::string, futinfo::client_list>& HiddenClients() const { return m_hidden; }
    const futinfo::by_replid<futinfo::t::usd_online>& DollarRates() const { return m_usd; }
    const futinfo::by_replid<futinfo::t::trf_accounts>& TransferAccounts() const {
        return m_trf_accounts;
    }
    const futinfo::by_replid<futinfo::t::trf_accounts_map>& TransferAccountMap() const {
        return m_trf_accounts_map;
    }
    const futinfo::single_map<futinfo::t::fut_bond_registry>& BondMap() const { return m_bonds; }
    const futinfo::list_map<futinfo::t::fut_bond_isin>& BondIsins() const { return m_bond_isins; }
    const futinfo::list_map<futinfo::t::fut_bond_nkd>& BondNkd() const { return m_bond_nkd; }
    const futinfo::list_map<futinfo::t::fut_bond_nominal>& BondNominals() const {
        return m_bond_nominals;
    }
    const std::map<std::string, stores::row_ref<futinfo::t::RF>>& RFMap() const { return m_rf; }
    const futinfo::prohibition_list& Prohibitions() const { return m_prohibitions; }
    const futinfo::prohibition_list& FilteredProhibitions() const { return m_filtered; }
    const std::vector<std::string>& ProhibitionClients() const { return m_distinct_clients; }
    const std::vector<std::string>& ProhibitionContracts() const { return m_distinct_contracts; }
    const std::vector<std::string>& ProhibitionInstruments() const {
        return m_distinct_instruments;
    }
    const futinfo::by_replid<futinfo::t::trade_modes>& TradeModes() const { return m_trade_modes; }
    const stores::row_ref<futinfo::t::fut_instruments>& EmptyInstrument() const {
        return m_empty_instrument;
    }

  private:
    void FileInstrument(stores::row_ref<futinfo::t::fut_instruments> row);
    void FileFirm(stores::row_ref<futinfo::t::diler> row);
    void FileClient(futinfo::client_ref row);
    void FileDollarRate(stores::row_ref<futinfo::t::usd_online> row);
    void FileProhibition(stores::row_ref<futinfo::t::prohibition> row);
    // `row` placed by the current order (after its equals).
    void PlaceProhibition(futinfo::prohibition_list& rows, futinfo::prohibition_ref row);
    // Erases the holder `row` from `rows`; whether it was there.
    bool EraseProhibition(futinfo::prohibition_list& rows, const futinfo::prohibition_ref& row);
    // The three values of a prohibition in the distinct-value lists.
    void AddDistinct(const futinfo::row<futinfo::t::prohibition>& row);
    void RemoveDistinct(const futinfo::row<futinfo::t::prohibition>& row);
    // The short code of a prohibition's instrument; empty for none.
    std::string ProhibitedInstrument(const futinfo::row<futinfo::t::prohibition>& row);

    ext::row_reader_cache m_reader;
    futinfo::by_replid<futinfo::t::session> m_sessions;
    futinfo::contract_list m_contracts;
    futinfo::by_replid<futinfo::t::fut_instruments> m_instruments;
    futinfo::single_map<futinfo::t::fut_instruments> m_instrument_map;
    futinfo::by_replid<futinfo::t::diler> m_firms;
    std::map<std::string, stores::row_ref<futinfo::t::diler>> m_firm_map;
    futinfo::client_list m_all_clients;
    std::map<std::string, futinfo::client_list> m_clients;
    std::map<std::string, futinfo::client_list> m_visible;
    futinfo::by_replid<futinfo::t::usd_online> m_usd;
    futinfo::by_replid<futinfo::t::trf_accounts> m_trf_accounts;
    futinfo::by_replid<futinfo::t::trf_accounts_map> m_trf_accounts_map;
    futinfo::single_map<futinfo::t::fut_bond_registry> m_bonds;
    futinfo::list_map<futinfo::t::fut_bond_isin> m_bond_isins;
    futinfo::list_map<futinfo::t::fut_bond_nkd> m_bond_nkd;
    futinfo::list_map<futinfo::t::fut_bond_nominal> m_bond_nominals;
    std::map<std::string, stores::row_ref<futinfo::t::RF>> m_rf;
    futinfo::prohibition_list m_prohibitions;
    futinfo::prohibition_list m_filtered;
    // Each kept prohibition by its replID.
    std::unordered_map<int64_t, futinfo::prohibition_ref> m_prohibition_ids;
    futinfo::prohibition_less m_prohibition_less = &CompareProhibitionsById;
    futinfo::by_replid<futinfo::t::trade_modes> m_trade_modes;
    stores::row_ref<futinfo::t::fut_instruments> m_empty_instrument;
    std::map<std::string, futinfo::client_list> m_hidden;
    futinfo::prohibition_filter m_filter;
    std::vector<std::string> m_distinct_clients;
    std::vector<std::string> m_distinct_contracts;
    std::vector<std::string> m_distinct_instruments;
    ext::listener_list<const void*> m_session_listeners;
};

// The fut_instruments row of the id from the store's instrument map, under
// its lock; for an id it does not hold, the store's empty instrument row
// (zero bytes) and the line "isin not found in fut_instruments  : %d", once
// per id in the process's life (the windows ask for such an id with every
// cell they paint). At most 4096 ids are remembered; past that the
// further unknown ids are not logged.
stores::row_ref<futinfo::t::fut_instruments> FindFutInstrument(CZvFutInfoDataStream* store,
                                                               int32_t isin_id);
