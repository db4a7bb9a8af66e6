// What the expiration rules and exercise prices dialogs show and choose,
// without a window: the cell texts of a firm's rule and price, the rule of
// a contract code, the contract and futures codes of the options series,
// the decimals of a futures' series, and the range a settlement price must
// lie in. The caller holds the options store's lock; the futures store's
// lock is taken inside it (never the other way round).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/stores/opt_sess_contents_store.h"

namespace vireza::expiration {

// "По всем Контрактам": the rule without a contract code.
inline constexpr uint32_t kAllContracts = 5170;
inline constexpr int kRuleColumns = 3, kPriceColumns = 2;
// The bits of a rule: out-of-the-money expiration prohibited, the rule on.
inline constexpr int32_t kDenyOutOfMoneyBit = 1, kActiveBit = 2;
// A settlement price lies in [kMinPrice, kMaxPrice].
inline constexpr double kMinPrice = 1e-10;
inline constexpr double kMaxPrice = 9999999999.9999999999;

// Contract, out-of-the-money expiration, the rule's state.
std::string RuleCellText(const OptExpRuleRecord& rule, int column);
// The futures' short code (empty for a contract the store does not know),
// the price with the futures' decimals.
std::string PriceCellText(const OptExpPriceRecord& price, int column,
                          ext::CZvFutSessContentsDataStream* futures);
// The price's text in the list and the setting dialog.
std::string PriceText(double price, int32_t fut_isin_id,
                      ext::CZvFutSessContentsDataStream* futures);

// The first rule or price of the firm's list (empty key: none).
const OptExpRuleRecord* FindRule(const CZvOptSessContentsDataStream& store, const std::string& firm,
                                 const std::string& code);
const OptExpPriceRecord* FindPrice(const CZvOptSessContentsDataStream& store,
                                   const std::string& firm, int32_t fut_isin_id);
const optstore::rule_list* RulesOf(const CZvOptSessContentsDataStream& store,
                                   const std::string& firm);
const optstore::price_list* PricesOf(const CZvOptSessContentsDataStream& store,
                                     const std::string& firm);

// The distinct contract codes and underlying futures' short codes of the
// series, sorted.
std::set<std::string> ContractCodes(const std::vector<OptSeriesRecord>& series);
std::vector<std::string> FuturesCodes(const std::vector<OptSeriesRecord>& series);
// The decimals of the last series on the futures contract (0 for none).
int32_t SeriesRoundTo(const std::vector<OptSeriesRecord>& series, int32_t fut_isin_id);
bool PriceInRange(double price);

}  // namespace vireza::expiration
