/*
 * Builds deal records from raw replication rows. The user-deal builder reads both sides with their
 * codes, logins, fees and comments, and keeps a side's client code only if the caller may see it.
 * It then derives the kind code from the status of a side whose client code was kept. The builder
 * for the other scheme has no sides to read, so only the non-system mark can give its records a
 * kind.
 */
#include "base/trade/deal_record.h"

#include <cinttypes>
#include <string_view>

#include "ext/log.h"
#include "ext/records/time_value.h"
#include "ext/row.h"
#include "ext/schemes/deals.h"
#include "ext/schemes/fut_user_deal.h"
#include "ext/wire_text.h"
#include "zvsys/trace.h"

namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// The first matching test wins, so a status with several bits set still yields one code. With
// 0x2000 alone the result is "1"; 0x6000 adds the 0x4000 bit and gives "2". With no match and
// nosystem other than 1 the code is empty.
std::string DealKindCode(int32_t status, int32_t nosystem) {
    const uint32_t s = static_cast<uint32_t>(status);
    const bool second = (s & 0x4000u) != 0;
    // Both bits of 0xC are needed here; 0x4 or 0x8 alone falls through to the later tests.
    if ((s & 0xCu) == 0xCu) return "R";
    if (s & 0x20u) return "E";
    if (s & 0x800000u) return "D";
    if (s & 0x800u) return "P";
    if (s & 0x2000u) return second ? "2" : "1";
    if (s & 0x20000u) return second ? "R2" : "R1";
    if (s & 0x40000u) return second ? "S2" : "S1";
    if (nosystem == 1) return "N";
    return {};
}

ext::ref_ptr<DealRecord> DealRecord::FromUserDeal(const void* row, bool all_code,
                                                  const std::string& login) {
    namespace f = ext::schemes::fut_user_deal;
    using T = f::user_deal;
    ext::ref_ptr<DealRecord> d = ext::make_ref<DealRecord>();
    d->replRev = ext::ReadField(row, T::replRev);
    d->id_deal = ext::ReadField(row, T::id_deal);
    d->isin_id = ext::ReadField(row, T::isin_id);
    d->amount = ext::ReadField(row, T::amount);
    d->seller_ext_id = ext::ReadField(row, T::ext_id_sell);
    d->buyer_ext_id = ext::ReadField(row, T::ext_id_buy);
    d->price = ext::ReadField(row, T::price);
    d->seller_fee = ext::ReadField(row, T::fee_sell);
    d->buyer_fee = ext::ReadField(row, T::fee_buy);
    const int8_t nosystem = ext::ReadField(row, T::nosystem);
    d->non_system = nosystem != 0;

    const std::string_view code_buy = ext::TextView(row, T::code_buy);
    const std::string_view code_sell = ext::TextView(row, T::code_sell);
    // Each text is made in its place in the record.
    std::string& login_buy = d->buyer_login;
    std::string& login_sell = d->seller_login;
    ext::FromWireText(ext::TextView(row, T::login_buy), &login_buy);
    ext::FromWireText(ext::TextView(row, T::login_sell), &login_sell);
    // Blanks around the wire login are ignored for the comparison only; the record keeps the text
    // as it came. A non-system deal shows both of its sides whatever the login.
    const bool buyer_seen = all_code || d->non_system || Trim(login_buy) == login;
    const bool seller_seen = all_code || d->non_system || Trim(login_sell) == login;
    ext::SplitClientCode(code_buy, &d->buyer_firm, buyer_seen ? &d->buyer_client : nullptr);
    if (!buyer_seen)
        ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                 "Received deal from another login (login_buy %s)", login_buy.c_str());
    ext::SplitClientCode(code_sell, &d->seller_firm, seller_seen ? &d->seller_client : nullptr);
    if (!seller_seen)
        ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                 "Received deal from another login (login_sell %s)", login_sell.c_str());

    // The fallback is filled in after the visibility tests, so that it takes no part in the login
    // comparison.
    if (login_buy.empty()) ext::FromWireText(ext::TextView(row, T::code_vqn_buy), &login_buy);
    if (login_sell.empty()) ext::FromWireText(ext::TextView(row, T::code_vqn_sell), &login_sell);
    ext::FromWireText(ext::TextView(row, T::comment_buy), &d->buyer_comment);
    ext::FromWireText(ext::TextView(row, T::comment_sell), &d->seller_comment);
    d->moment = ext::TimeValueOf(ext::ReadField(row, T::moment));

    // The buyer's status has priority when both client codes were kept. A deal with neither can
    // only be marked as non-system.
    if (!d->buyer_client.empty())
        d->kind = DealKindCode(ext::ReadField(row, T::status_buy), nosystem);
    else if (!d->seller_client.empty())
        d->kind = DealKindCode(ext::ReadField(row, T::status_sell), nosystem);
    else if (nosystem == 1)
        d->kind = "N";
    return d;
}

ext::ref_ptr<DealRecord> DealRecord::FromDeal(const void* row) {
    using T = ext::schemes::deals::deal;
    ext::ref_ptr<DealRecord> d = ext::make_ref<DealRecord>();
    d->replRev = ext::ReadField(row, T::replRev);
    d->id_deal = ext::ReadField(row, T::id_deal);
    d->isin_id = ext::ReadField(row, T::isin_id);
    d->price = ext::ReadField(row, T::price);
    d->amount = ext::ReadField(row, T::amount);
    d->moment = ext::TimeValueOf(ext::ReadField(row, T::moment));
    const int8_t nosystem = ext::ReadField(row, T::nosystem);
    d->non_system = nosystem != 0;
    if (nosystem == 1) d->kind = "N";
    return d;
}
