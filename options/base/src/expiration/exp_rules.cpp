/*
 * Turns the option expiration rules and exercise prices into the texts of table cells, and finds
 * the records behind them by firm and key. RulesOf and PricesOf get a firm's list from the options
 * store; FindRule and FindPrice scan that list in order. The helpers over option series supply
 * code lists and the rounding for a futures id. Nothing here keeps state, and the record and list
 * pointers returned point into the store's own data.
 */
#include "vireza/exp_rules.h"

#include "base/res_string.h"

namespace vireza::expiration {

namespace {

constexpr uint32_t kProhibited = 5152, kAllowed = 5153, kOn = 5154, kOff = 5155;

}  // namespace

// An empty code_vcb stands for the rule on all contracts. The two flags are tested by mask, so
// other bits set in those fields don't change the text.
std::string RuleCellText(const OptExpRuleRecord& rule, int column) {
    switch (column) {
        case 0:
            return rule.code_vcb.empty() ? LoadResString(kAllContracts) : rule.code_vcb;
        case 1:
            return LoadResString((rule.is_deny_out_money & kDenyOutOfMoneyBit) ? kProhibited
                                                                               : kAllowed);
        case 2:
            return LoadResString((rule.pr_active & kActiveBit) ? kOn : kOff);
        default:
            return {};
    }
}

std::string PriceText(double price, int32_t fut_isin_id,
                      ext::CZvFutSessContentsDataStream* futures) {
    if (!futures) return {};
    return futures->GetInstrument(fut_isin_id)->FormatPrice(price, false);
}

std::string PriceCellText(const OptExpPriceRecord& price, int column,
                          ext::CZvFutSessContentsDataStream* futures) {
    switch (column) {
        case 0:
            return futures ? futures->GetInstrument(price.fut_isin_id)->short_isin : std::string();
        case 1:
            return PriceText(price.exp_price, price.fut_isin_id, futures);
        default:
            return {};
    }
}

// Null means the firm has no entry at all, which differs from an entry with an empty list.
const optstore::rule_list* RulesOf(const CZvOptSessContentsDataStream& store,
                                   const std::string& firm) {
    const auto it = store.ExpirationRules().find(firm);
    return it == store.ExpirationRules().end() ? nullptr : &it->second;
}

const optstore::price_list* PricesOf(const CZvOptSessContentsDataStream& store,
                                     const std::string& firm) {
    const auto it = store.ExpirationPrices().find(firm);
    return it == store.ExpirationPrices().end() ? nullptr : &it->second;
}

// The first match wins and null entries are skipped; an empty code finds the all-contracts rule.
const OptExpRuleRecord* FindRule(const CZvOptSessContentsDataStream& store, const std::string& firm,
                                 const std::string& code) {
    if (const optstore::rule_list* rules = RulesOf(store, firm))
        for (const auto& rule : *rules)
            if (rule && rule->code_vcb == code) return rule.get();
    return nullptr;
}

const OptExpPriceRecord* FindPrice(const CZvOptSessContentsDataStream& store,
                                   const std::string& firm, int32_t fut_isin_id) {
    if (const optstore::price_list* prices = PricesOf(store, firm))
        for (const auto& price : *prices)
            if (price && price->fut_isin_id == fut_isin_id) return price.get();
    return nullptr;
}

std::set<std::string> ContractCodes(const std::vector<OptSeriesRecord>& series) {
    std::set<std::string> codes;
    for (const OptSeriesRecord& s : series) codes.insert(s.code_vcb);
    return codes;
}

std::vector<std::string> FuturesCodes(const std::vector<OptSeriesRecord>& series) {
    // The set drops repeats and sorts, so the vector comes out unique and ascending.
    std::set<std::string> codes;
    for (const OptSeriesRecord& s : series) codes.insert(s.futCode);
    return {codes.begin(), codes.end()};
}

int32_t SeriesRoundTo(const std::vector<OptSeriesRecord>& series, int32_t fut_isin_id) {
    // 0 stays when no series matches; among several matches the last one decides.
    int32_t roundto = 0;
    for (const OptSeriesRecord& s : series)
        if (s.fut_isin_id == fut_isin_id) roundto = s.roundto;
    return roundto;
}

bool PriceInRange(double price) {
    // Both limits count as valid; NaN fails the comparisons and is refused.
    return price >= kMinPrice && price <= kMaxPrice;
}

}  // namespace vireza::expiration
