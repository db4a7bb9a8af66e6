/*
 * Turns contract and bond records into the texts and flags of a contract specification.
 * FindBaseFutures and the two bond lookups read the shared store under its lock and hand results
 * back through output parameters or by value. MakeContractTexts takes no lock itself: it works on
 * one session record and delegates number layout to the format helpers. Its currency_rate argument
 * is of the kind FindBaseFutures reports in BaseFutures, which suits calling that one first.
 */
#include "base/contract_spec.h"

#include <algorithm>
#include <cstdio>

#include "base/base_bond_table.h"
#include "base/format_helpers.h"
#include "base/pending_order.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"

namespace {

namespace t = futinfo::t;

void CutTrailingBlanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Takes its text by value because DivideOnTriads edits in place. Padding goes too, since blanks
// are removed before grouping: "     10000" becomes "10 000".
std::string Grouped(std::string text) {
    DivideOnTriads(text);
    CutTrailingBlanks(text);
    return text;
}

// A date of the record; the empty record's 0 has none.
std::string DateText(int64_t t) {
    // Without this test a missing date would be shown as a day around the start of 1970.
    return t == 0 ? std::string() : FormatShortDate(t);
}

std::string PriceOf(const FutSessContentsRecord& contract, double price) {
    return Grouped(contract.FormatPrice(price, false));
}

}  // namespace

bool IsDeliverableBond(const futinfo::row<t::fut_bond_registry>& bond) {
    return (ext::ReadField(bond.data(), t::fut_bond_registry::bond_type) & 0x2) != 0;
}

// The list is emptied before the lookup, so a contract without bonds gives an empty list and not
// the bonds of an earlier call.
void GetDeliverableBonds(CZvFutInfoDataStream& store, int32_t isin_id,
                         std::vector<BondRow>& bonds) {
    bonds.clear();
    // Held until return, so that holders of the same lock cannot change either map between the two
    // lookups.
    ext::scoped_lock lock(store.GetLock());
    const auto listed = store.BondIsins().find(isin_id);
    if (listed == store.BondIsins().end()) return;
    for (const auto& row : listed->second) {
        const int32_t bond_id = ext::ReadField(row->data(), t::fut_bond_isin::bond_id);
        const auto bond = store.BondMap().find(bond_id);
        // A bond that is listed for the contract but has no registry row is left out.
        if (bond != store.BondMap().end()) bonds.push_back(bond->second);
    }
    // The stable sort keeps bonds with equal names in the order in which the contract lists them.
    std::stable_sort(bonds.begin(), bonds.end(), &CBaseBondTable::CompareBondNames);
}

// A result of 0 means that the contract or the bond was not found; with duplicate rows the first
// match wins.
double GetBondConversionFactor(CZvFutInfoDataStream& store, int32_t isin_id, int32_t bond_id) {
    ext::scoped_lock lock(store.GetLock());
    const auto listed = store.BondIsins().find(isin_id);
    if (listed == store.BondIsins().end()) return 0;
    for (const auto& row : listed->second)
        if (ext::ReadField(row->data(), t::fut_bond_isin::bond_id) == bond_id)
            return ext::ReadField(row->data(), t::fut_bond_isin::coeff_conversion);
    return 0;
}

std::string ConversionFactorText(double factor) {
    std::string text;
    return FormatDoubleTrimmed(text, factor);
}

namespace contract_spec {

uint32_t SettlementTypeString(char exec_type) {
    switch (exec_type) {
        case 'A':
            return kAlternative;
        case 'D':
            return kDelivery;
        case 'I':
            return kIndex;
        case 'S':
            return kStandard;
        default:
            return 0;
    }
}

uint32_t TradeFormString(char trade_scheme) {
    switch (trade_scheme) {
        case 'F':
            return kFullGuarantee;
        case 'G':
            return kPledge;
        default:
            return 0;
    }
}

// On false, out is left untouched, so a caller must test the result before reading it.
bool FindBaseFutures(CZvFutInfoDataStream& store, const std::string& code, int index,
                     BaseFutures& out) {
    using vcb = t::fut_vcb;
    ext::scoped_lock lock(store.GetLock());
    const futinfo::contract_list& rows = store.Contracts();
    // A plain pointer into a row of the store; it is used while the lock is held, and the fields
    // are copied to out before return.
    const futinfo::row<vcb>* found = nullptr;
    for (const auto& row : rows) {
        if (ext::ReadField(row->data(), vcb::code_vcb) == code) {
            found = row.get();
            break;
        }
    }
    // The code has priority, and the index is a fallback for a code that matches no row. The sign
    // is tested first because a negative index cast to size_t would become huge.
    if (!found && index >= 0 && static_cast<size_t>(index) < rows.size()) found = rows[index].get();
    if (!found) return false;
    const void* data = found->data();
    const std::string exec_type = ext::ReadField(data, vcb::exec_type);
    const std::string scheme = ext::ReadField(data, vcb::trade_scheme);
    out.code = ext::ReadField(data, vcb::code_vcb);
    out.name = ext::ReadField(data, vcb::name);
    // An empty field has no first character, so '\0' is passed instead and falls to the default
    // case, 0.
    out.settlement = SettlementTypeString(exec_type.empty() ? '\0' : exec_type[0]);
    out.unit = ext::ReadField(data, vcb::curr);
    out.trade_form = TradeFormString(scheme.empty() ? '\0' : scheme[0]);
    out.fee_scalped = ext::ReadField(data, vcb::exch_pay_scalped) != 0;
    out.currency_rate = ext::ReadField(data, vcb::rate_id) != 0;
    return true;
}

ContractTexts MakeContractTexts(const FutSessContentsRecord& c, bool currency_rate) {
    ContractTexts out;
    out.exch_pay = FormatFixed(c.exch_pay, 5);
    // The indicator has a text for kinds 1 and 2, while the enabled flag below is set for any
    // nonzero kind.
    if (c.is_percent == 1 || c.is_percent == 2) out.basic_indicator = FormatFixed(c.percent_rate, 2);
    out.basic_indicator_enabled = c.is_percent != 0;
    out.contract_type = c.is_percent == 1   ? kPercentContract
                        : c.is_percent == 2 ? kWeatherContract
                                            : kUsualContract;
    out.name = c.name;
    char volume[32];
    // The width of 10 pads short numbers with blanks, which Grouped then removes.
    std::snprintf(volume, sizeof volume, "%10ld", static_cast<long>(c.lot_volume));
    out.volume = Grouped(volume);
    out.tick = PriceOf(c, c.min_step);
    out.tick_value = Grouped(FormatFixed(c.step_price, 5));
    out.two_part = (c.signs & 0x100) != 0;
    // The rate labels need both bits: 0x1000 without 0x100 leaves the labels at their defaults.
    if (out.two_part && (c.signs & 0x1000) != 0) {
        out.tick_label = kRateTick;
        out.tick_value_label = kRateTickValue;
    }
    // Without limits both texts stay empty, which differs from a limit of zero.
    if (c.is_limited) {
        out.lower_limit = PriceOf(c, GetPriceLimit(c, false));
        out.upper_limit = PriceOf(c, GetPriceLimit(c, true));
    }
    out.sell_margin = Grouped(FormatFixed(c.sell_deposit, 2));
    out.buy_margin = Grouped(FormatFixed(c.buy_deposit, 2));
    out.last_day = DateText(c.d_pg);
    out.last_quote = PriceOf(c, c.last_cl_quote);
    // A two-part contract shows the expiry of each part in place of its own first and settlement
    // days. A part that cannot be found leaves its date empty.
    if (out.two_part) {
        const auto first = c.GetInstrumentRd();
        const auto second = c.GetInstrumentRb();
        out.first_part_settlement = first ? DateText(first->d_exp) : std::string();
        out.second_part_settlement = second ? DateText(second->d_exp) : std::string();
    } else {
        out.first_day = DateText(c.d_start);
        out.settlement_day = DateText(c.d_exp);
    }
    if (currency_rate) {
        out.interclr_tick_value = Grouped(FormatFixed(c.step_price_interclr, 5));
        out.clr_tick_value = Grouped(FormatFixed(c.step_price_clr, 5));
    }
    return out;
}

}  // namespace contract_spec
