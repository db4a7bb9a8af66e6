/*
 * Builds position records and repo deal records from raw replication rows and adds fields derived
 * from them. A position's signed quantity is split into a long and a short part. A repo deal asks
 * the instrument lookup for the id to show and for the expiry dates of its two legs, and takes its
 * kind from status bits. The lookup may be null; the dates are then empty and the shown id is not
 * set.
 */
#include "base/trade/position_record.h"

#include <ctime>
#include <string_view>

#include "base/format_helpers.h"
#include "base/res_string.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/records/time_value.h"
#include "ext/row.h"
#include "ext/schemes/fut_trade_repo_deals.h"
#include "ext/schemes/pos.h"

namespace {

// The expiry date of a known instrument, "%d/%m/%y"; empty when unknown.
std::string ExpiryText(ext::IInstrumentLookup* instruments, int32_t isin_id) {
    if (instruments == nullptr || isin_id == 0) return {};
    const auto instrument = instruments->GetInstrument(isin_id);
    // A found instrument whose own id is zero counts as unknown too.
    if (!instrument || instrument->isin_id == 0) return {};
    return FormatShortDate(instrument->d_exp);
}

}  // namespace

ext::ref_ptr<PositionRecord> PositionRecord::FromPosition(const void* row) {
    using T = ext::schemes::pos::position;
    ext::ref_ptr<PositionRecord> p(new PositionRecord);
    p->replRev = ext::ReadField(row, T::replRev);
    p->replID = ext::ReadField(row, T::replID);
    ext::SplitClientCode(ext::TextView(row, T::client_code), &p->firm, &p->client);
    p->isin_id = ext::ReadField(row, T::isin_id);
    p->open_qty = ext::ReadField(row, T::open_qty);
    p->buys_qty = ext::ReadField(row, T::buys_qty);
    p->sells_qty = ext::ReadField(row, T::sells_qty);
    p->pos = ext::ReadField(row, T::pos);
    // At most one of the two quantities is above zero: a position of -5 gives short 5 and long 0,
    // 7 gives long 7 and short 0, and zero gives 0 for both.
    p->short_qty = p->pos <= 0 ? -p->pos : 0;
    p->long_qty = p->pos > 0 ? p->pos : 0;
    p->net_volume_rur = ext::ReadField(row, T::net_volume_rur);
    return p;
}

ext::ref_ptr<RepoDealRecord> RepoDealRecord::FromMultilegDeal(const void* row,
                                                              ext::IInstrumentLookup* instruments) {
    using T = ext::schemes::fut_trade_repo_deals::multileg_deal;
    ext::ref_ptr<RepoDealRecord> d(new RepoDealRecord);
    d->replRev = ext::ReadField(row, T::replRev);
    d->id_deal = ext::ReadField(row, T::id_deal);
    d->isin_id = ext::ReadField(row, T::isin_id);
    if (instruments != nullptr) {
        const auto instrument = instruments->GetInstrument(d->isin_id);
        // A nonzero ticker is the id to show. Otherwise the id comes from the instrument that
        // GetInstrumentRd returns, or is 0 if there is none.
        if (instrument && instrument->ticker != 0) {
            d->shown_isin_id = instrument->ticker;
        } else if (instrument) {
            const auto rd = instrument->GetInstrumentRd();
            d->shown_isin_id = rd ? rd->isin_id : 0;
        }
    }
    d->near_date = ExpiryText(instruments, ext::ReadField(row, T::isin_id_rd));
    d->far_date = ExpiryText(instruments, ext::ReadField(row, T::isin_id_rb));
    d->amount = ext::ReadField(row, T::amount);
    d->price = ext::ReadField(row, T::price);
    d->swap_price = ext::ReadField(row, T::swap_price);
    d->rate_price = ext::ReadField(row, T::rate_price);
    // The logins are kept apart from the record's fields, which may get the fallback code instead:
    // the choice of the status below needs to know whether the row itself had a login.
    const std::string login_buy = ext::ReadField(row, T::login_buy);
    const std::string login_sell = ext::ReadField(row, T::login_sell);
    d->buyer_login = login_buy.empty() ? ext::ReadField(row, T::code_vqn_buy) : login_buy;
    d->seller_login = login_sell.empty() ? ext::ReadField(row, T::code_vqn_sell) : login_sell;
    // Both client codes are kept whatever the logins are; this builder does no visibility test.
    ext::SplitClientCode(ext::TextView(row, T::code_buy), &d->buyer_firm, &d->buyer_client);
    ext::SplitClientCode(ext::TextView(row, T::code_sell), &d->seller_firm, &d->seller_client);
    const int8_t nosystem = ext::ReadField(row, T::nosystem);
    d->non_system = nosystem != 0;
    d->buyer_comment = ext::ReadField(row, T::comment_buy);
    d->seller_comment = ext::ReadField(row, T::comment_sell);
    d->moment = ext::TimeValueOf(ext::ReadField(row, T::moment));

    // The buyer's status is preferred. With neither login in the row the status stays 0, so no
    // kind text is set.
    int32_t status = 0;
    if (!login_buy.empty())
        status = ext::ReadField(row, T::status_buy);
    else if (!login_sell.empty())
        status = ext::ReadField(row, T::status_sell);
    const uint32_t s = static_cast<uint32_t>(status);
    // If both bits are set, this one wins and the code is "R".
    if (s & 0x20000u) {
        d->kind_text = LoadResString(3224);
        d->kind_code = "R";
    } else if (s & 0x40000u) {
        d->kind_text = LoadResString(3225);
        d->kind_code = "S";
    }
    // The mark goes in front of the code found above, giving "NR", "NS" or a bare "N"; the kind
    // text is not changed.
    if (d->non_system) d->kind_code = "N" + d->kind_code;
    return d;
}
