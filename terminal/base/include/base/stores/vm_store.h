// CZvVMDataStream: the variation margin of the firm's clients for futures
// and options, from VALMO_VM_REPL (fut_vm, opt_vm), with running totals.
// The application makes it on the "base" connection after the options
// store, with filters that let through the chosen futures session's rows
// on fut_vm and the chosen options session's on opt_vm.
//
// Containers (firm: the first 4 characters of client_code, client: the
// rest; lists by replID):
//   futures list        firm -> fut_vm records;
//   futures totals      firm -> isin_id -> total;
//   futures by client   firm -> isin_id -> client -> record;
//   options list        firm -> opt_vm records;
//   options totals by underlying
//                       firm -> underlying futures id -> total;
//   options totals by underlying and client
//                       firm -> underlying -> client -> total;
//   options totals      firm -> isin_id -> total;
//   options by client   firm -> isin_id -> client -> record.
// A total is a copy of the first record filed under its key with replID,
// replRev, replAct zero and the client emptied (kept in the per-client
// totals), whose vm and vm_real hold the sums of the records under its key.
// The totals are kept by adding and subtracting as rows come, go and are
// replaced; a replaced record leaves the totals of its old keys and joins
// those of its new. An option's underlying is the fut_isin_id of the
// options store's record (0 for an option that store does not know).
//
// Locks: this store's lock, then the options store's (GetRecord, for each
// opt_vm row and each option row a clear-deleted removes).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/record_list.h"
#include "ext/data_stream.h"
#include "ext/records/exchange_records.h"
#include "ext/row_reader.h"

namespace vmstore {

using record_ref = ext::ref_ptr<VmRecord>;
using vm_list = stores::record_list<VmRecord, stores::LessByReplId>;
using lists = std::map<std::string, vm_list>;
using totals = std::map<std::string, std::map<int32_t, VmRecord>>;
using client_totals = std::map<std::string, std::map<int32_t, std::map<std::string, VmRecord>>>;
using by_client = std::map<std::string, std::map<int32_t, std::map<std::string, record_ref>>>;

}  // namespace vmstore

class CZvVMDataStream : public ext::CZvDataStreamBase {
  public:
    CZvVMDataStream(CZvMQConnection* connection,
                    ext::ref_ptr<CZvOptSessContentsDataStream> options);
    ~CZvVMDataStream() override;

    // Lets only the futures session's rows through on fut_vm and the options
    // session's on opt_vm; set before the stream opens.
    void SetSessionFilters(int32_t futures_sess_id, int32_t options_sess_id);

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // Read with the stream's lock held.
    const vmstore::lists& Futures() const { return m_futures; }
    const vmstore::totals& FuturesTotals() const { return m_fut_totals; }
    const vmstore::by_client& FuturesByClient() const { return m_fut_by_client; }
    const vmstore::lists& Options() const { return m_options; }
    const vmstore::totals& OptionsTotalsByUnderlying() const { return m_opt_by_underlying; }
    const vmstore::client_totals& OptionsTotalsByUnderlyingAndClient() const {
        return m_opt_by_underlying_client;
    }
    const vmstore::totals& OptionsTotals() const { return m_opt_totals; }
    const vmstore::by_client& OptionsByClient() const { return m_opt_by_client; }

  private:
    void File(const vmstore::record_ref& record, bool option);
    // Takes the row's replID out of every other firm's list, entries and
    // totals (a row whose client code now names another firm).
    void LeaveOtherFirms(const VmRecord& record, bool option);
    // Adds the record's amounts (sign 1) to its totals or takes them away
    // (sign -1); a missing total is made when adding and left alone when
    // taking away.
    void Count(const VmRecord& record, bool option, int sign);
    int32_t UnderlyingOf(int32_t isin_id);

    ext::row_reader_cache m_reader;
    vmstore::lists m_futures;
    vmstore::totals m_fut_totals;
    vmstore::by_client m_fut_by_client;
    vmstore::lists m_options;
    vmstore::totals m_opt_by_underlying;
    vmstore::client_totals m_opt_by_underlying_client;
    vmstore::totals m_opt_totals;
    vmstore::by_client m_opt_by_client;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options_store;
};
