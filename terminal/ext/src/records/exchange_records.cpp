/*
 * Turns raw replicated rows of the broker, client, variation-margin and market-maker tables into
 * plain records. Each constructor copies fields at the offsets its scheme describes; it cannot
 * tell which table the untyped pointer comes from, so the caller must pair row and record
 * correctly. Most values are copied as they are read, while period times and the margin record's
 * client code are converted on the way. The two market-maker records share one template for their
 * common part.
 */
#include "ext/records/exchange_records.h"

#include "ext/records/time_value.h"
#include "ext/row.h"
#include "ext/schemes/info.h"
#include "ext/schemes/mm.h"
#include "ext/schemes/vm.h"

namespace {

using ext::ReadField;
namespace schemes = ext::schemes;

// The members both market-maker records have up to client_code.
template <class Record, class Row>
void ReadMarketMaker(Record& r, const void* row) {
    // Works for both tables because fields are found by name in Row, so the two layouts may differ
    // in their offsets.
    r.replID = ReadField(row, Row::replID);
    r.replRev = ReadField(row, Row::replRev);
    r.replAct = ReadField(row, Row::replAct);
    r.isin_id = ReadField(row, Row::isin_id);
    r.sess_id = ReadField(row, Row::sess_id);
    r.spread = ReadField(row, Row::spread);
    r.price_edge_sell = ReadField(row, Row::price_edge_sell);
    r.amount_sells = ReadField(row, Row::amount_sells);
    r.price_edge_buy = ReadField(row, Row::price_edge_buy);
    r.amount_buys = ReadField(row, Row::amount_buys);
    r.mm_spread = ReadField(row, Row::mm_spread);
    r.mm_amount = ReadField(row, Row::mm_amount);
    r.spread_sign = ReadField(row, Row::spread_sign);
    r.amount_sign = ReadField(row, Row::amount_sign);
    r.percent_time = ReadField(row, Row::percent_time);
    // The period bounds go through a converter of their own, not the TimeValueOf used for the
    // dates of the session records.
    r.period_start = ext::MarketMakerTimeValueOf(ReadField(row, Row::period_start));
    r.period_end = ext::MarketMakerTimeValueOf(ReadField(row, Row::period_end));
    // Kept whole here, whereas VmRecord splits its code into firm and client.
    r.client_code = ReadField(row, Row::client_code);
    r.active_sign = ReadField(row, Row::active_sign);
    r.agmt_id = ReadField(row, Row::agmt_id);
}

}  // namespace

// Holds the limits of a whole broker, under broker_code; ClientParamsRecord is its counterpart for
// a single client.
BrokerParamsRecord::BrokerParamsRecord(const void* row) {
    using Row = schemes::info::broker_params;
    replID = ReadField(row, Row::replID);
    replRev = ReadField(row, Row::replRev);
    replAct = ReadField(row, Row::replAct);
    broker_code = ReadField(row, Row::broker_code);
    code_vcb = ReadField(row, Row::code_vcb);
    limit_spot_sell = ReadField(row, Row::limit_spot_sell);
    used_limit_spot_sell = ReadField(row, Row::used_limit_spot_sell);
}

// Differs from the broker's record by its key, client_code, and by the additional coeff_go.
ClientParamsRecord::ClientParamsRecord(const void* row) {
    using Row = schemes::info::client_params;
    replID = ReadField(row, Row::replID);
    replRev = ReadField(row, Row::replRev);
    replAct = ReadField(row, Row::replAct);
    client_code = ReadField(row, Row::client_code);
    code_vcb = ReadField(row, Row::code_vcb);
    coeff_go = ReadField(row, Row::coeff_go);
    limit_spot_sell = ReadField(row, Row::limit_spot_sell);
    used_limit_spot_sell = ReadField(row, Row::used_limit_spot_sell);
}

// Serves rows of both the futures and the options margin tables, and keeps no mark of which one a
// row came from.
VmRecord::VmRecord(const void* row) {
    // fut_vm and opt_vm: one layout.
    using Row = schemes::vm::fut_vm;
    // Stops the build if the two schemes drift apart in row size or in the place of client_code or
    // vm_real. The other fields are not compared, so a change to either scheme needs a look at
    // them too.
    static_assert(Row::kRowSize == schemes::vm::opt_vm::kRowSize &&
                  Row::client_code.offset == schemes::vm::opt_vm::client_code.offset &&
                  Row::vm_real.offset == schemes::vm::opt_vm::vm_real.offset);
    replID = ReadField(row, Row::replID);
    replRev = ReadField(row, Row::replRev);
    replAct = ReadField(row, Row::replAct);
    isin_id = ReadField(row, Row::isin_id);
    sess_id = ReadField(row, Row::sess_id);
    // Works on a view into the row and fills the two members, so the undivided code is not kept in
    // the record.
    ext::SplitClientCode(ext::TextView(row, Row::client_code), &firmCode, &clientCode);
    vm = ReadField(row, Row::vm);
    vm_real = ReadField(row, Row::vm_real);
}

FutMMInfoRecord::FutMMInfoRecord(const void* row) {
    // Row appears in no argument and cannot be deduced, so both template arguments are written
    // out.
    ReadMarketMaker<FutMMInfoRecord, schemes::mm::fut_MM_info>(*this, row);
}

OptMMInfoRecord::OptMMInfoRecord(const void* row) {
    using Row = schemes::mm::opt_MM_info;
    // Reads the shared part first; the strike offset below exists only in the options table.
    ReadMarketMaker<OptMMInfoRecord, Row>(*this, row);
    cstrike_offset = ReadField(row, Row::cstrike_offset);
}

// Links a client code to an instrument in a session; the row's remaining values are its
// replication columns.
CsMMRuleRecord::CsMMRuleRecord(const void* row) {
    using Row = schemes::mm::cs_mm_rule;
    replID = ReadField(row, Row::replID);
    replRev = ReadField(row, Row::replRev);
    replAct = ReadField(row, Row::replAct);
    sess_id = ReadField(row, Row::sess_id);
    client_code = ReadField(row, Row::client_code);
    isin_id = ReadField(row, Row::isin_id);
}
