// What the contract specification window shows, without a window: the
// texts of a base futures (a fut_vcb row of the reference data) and of one
// contract of the session (its price limits by GetPriceLimit), and the
// deliverable bonds of a bond-futures contract with their conversion
// factors.
//
// Locks: the functions over the reference-data store take its lock
// themselves and hold no other; the contract texts read the session's
// legs through the record's owner, which takes the session store's lock
// for each look-up. Any thread; the windows call them on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/stores/fut_info_store.h"
#include "ext/records/fut_sess_contents_record.h"

using BondRow = stores::row_ref<futinfo::t::fut_bond_registry>;

// Whether a bond of the registry may be delivered (bit 0x2 of bond_type).
bool IsDeliverableBond(const futinfo::row<futinfo::t::fut_bond_registry>& bond);
// Empties `bonds` and fills it with the registry rows of the bonds that
// fut_bond_isin lists for the contract and the registry holds, stably
// sorted by small_name in the user's collation.
void GetDeliverableBonds(CZvFutInfoDataStream& store, int32_t isin_id, std::vector<BondRow>& bonds);
// coeff_conversion of the contract's fut_bond_isin row of the bond; 0 when
// there is none.
double GetBondConversionFactor(CZvFutInfoDataStream& store, int32_t isin_id, int32_t bond_id);
// The conversion factor's text: "%f" without trailing zeros and point.
std::string ConversionFactorText(double factor);

namespace contract_spec {

// String ids of the texts the window shows.
inline constexpr uint32_t kUsualContract = 7000, kPercentContract = 7001,
                          kWeatherContract = 7002;
inline constexpr uint32_t kTick = 7190, kTickValue = 7191, kRateTick = 7192,
                          kRateTickValue = 7193;
inline constexpr uint32_t kAlternative = 8160, kDelivery = 8161, kIndex = 8162,
                          kStandard = 8163;
inline constexpr uint32_t kFullGuarantee = 8164, kPledge = 8165;

// By exec_type 'A', 'D', 'I', 'S'; 0 (no text) for any other.
uint32_t SettlementTypeString(char exec_type);
// By trade_scheme 'F', 'G'; 0 for any other.
uint32_t TradeFormString(char trade_scheme);

// What a base futures (a fut_vcb row) shows.
struct BaseFutures {
    std::string code;
    std::string name;
    uint32_t settlement = 0;  // string id, 0 for none
    std::string unit;
    uint32_t trade_form = 0;  // string id, 0 for none
    bool fee_scalped = false;
    bool currency_rate = false;  // rate_id is not 0
};
// The first fut_vcb row with the code, else the row at `index` of the
// store's list; false (and `out` as made) when neither exists.
bool FindBaseFutures(CZvFutInfoDataStream& store, const std::string& code, int index,
                     BaseFutures& out);

// What one contract shows; the texts of the empty record are zeros and
// empty texts.
struct ContractTexts {
    std::string exch_pay;         // "%.5f"
    std::string basic_indicator;  // percent_rate "%.2f" for is_percent 1 and 2
    bool basic_indicator_enabled = false;
    uint32_t contract_type = kUsualContract;
    std::string name;
    std::string volume;  // lot_volume in groups of three
    std::string tick;
    std::string tick_value;
    uint32_t tick_label = kTick, tick_value_label = kTickValue;
    std::string lower_limit, upper_limit;  // empty without is_limited
    std::string sell_margin, buy_margin;
    bool two_part = false;  // signs 0x100: the legs' dates in place of the own
    std::string first_day, last_day, last_quote, settlement_day;
    std::string first_part_settlement, second_part_settlement;
    std::string interclr_tick_value, clr_tick_value;  // only with a currency rate
};
// The texts of the contract; `currency_rate` is its base futures' flag.
ContractTexts MakeContractTexts(const FutSessContentsRecord& contract, bool currency_rate);

}  // namespace contract_spec
