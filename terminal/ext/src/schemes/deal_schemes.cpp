// The custom schemes of the deal and position streams: "Deals",
// "FutUserDeal", "FutTradeRepoDeals", "POS" and the options terminal's
// "OptUserDeal".
#include "ext/schemes/deals.h"
#include "ext/schemes/fut_trade_repo_deals.h"
#include "ext/schemes/fut_user_deal.h"
#include "ext/schemes/opt_user_deal.h"
#include "ext/schemes/pos.h"
#include "schemes/scheme_image.h"

namespace {

using ext::scheme_image::table_def;
using Key = ZvSchemeImageKey;

// Deals.deal: row buffer 92 bytes.
constexpr Key kDealsDeal[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "id_deal,i8"},
    {"field", "sess_id,i4"},
    {"field", "moment,t"},
    {"field", "price,d16.5"},
    {"field", "amount,i4"},
    {"field", "id_ord_buy,i8"},
    {"field", "id_ord_sell,i8"},
    {"field", "nosystem,i1"},
    {"field", "pos,i4"},
    {"index", "IDX_trade_ID_U,UNIQUE,replID"},
    {"index", "IDX_trade_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// The null pair ends the list, as it ends the field lists, so another table goes before it. The
// name is also the last part of the "table:%s:deal" key in kDeals; the two are spelt separately
// and have to change together.
constexpr Key kDealsTables[] = {
    {"table", "deal"},
    {nullptr, nullptr},
};
// The order of the fields is the layout of the row. replID, replRev and replAct open every table
// here, which puts replRev at byte 8: the row readers check revisions through one field position
// shared by all tables, so nothing may go in front of these three. Alignment counts too: nosystem
// takes byte 84, pos then starts at 88, not 85, and ends the row at 92.
constexpr table_def kDeals[] = {
    {"table:%s:deal", kDealsDeal},
};

// FutUserDeal.user_deal: row buffer 248 bytes.
constexpr Key kFutUserDealUserDeal[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id_deal,i8"},
    {"field", "isin_id,i4"},
    {"field", "price,d16.5"},
    {"field", "amount,i4"},
    {"field", "moment,t"},
    {"field", "code_sell,c7"},
    {"field", "code_buy,c7"},
    {"field", "ext_id_sell,i4"},
    {"field", "comment_sell,c20"},
    {"field", "status_sell,i4"},
    {"field", "ext_id_buy,i4"},
    {"field", "comment_buy,c20"},
    {"field", "status_buy,i4"},
    {"field", "pos,i4"},
    {"field", "nosystem,i1"},
    {"field", "id_repo,i8"},
    {"field", "login_sell,c20"},
    {"field", "login_buy,c20"},
    {"field", "fee_sell,d26.2"},
    {"field", "fee_buy,d26.2"},
    {"field", "code_vqn_buy,c7"},
    {"field", "code_vqn_sell,c7"},
    {"index", "IDX_user_deal_ID_U,UNIQUE,replID"},
    {"index", "IDX_user_deal_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kFutUserDealTables[] = {
    {"table", "user_deal"},
    {nullptr, nullptr},
};
// The sides change order within the row: code_sell stands before code_buy, but code_vqn_buy before
// code_vqn_sell. Both of a pair have the same type, so swapping them would keep the 248 bytes and
// every other offset while exchanging buyer and seller for a reader that goes by position.
constexpr table_def kFutUserDeal[] = {
    {"table:%s:user_deal", kFutUserDealUserDeal},
};

// FutTradeRepoDeals.multileg_deal: row buffer 252 bytes.
constexpr Key kFutTradeRepoDealsMultilegDeal[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id_deal,i8"},
    {"field", "isin_id,i4"},
    {"field", "isin_id_rd,i4"},
    {"field", "isin_id_rb,i4"},
    {"field", "isin_id_repo,i4"},
    {"field", "price,d16.5"},
    {"field", "amount,i4"},
    {"field", "moment,t"},
    {"field", "code_sell,c7"},
    {"field", "code_buy,c7"},
    {"field", "comment_sell,c20"},
    {"field", "status_sell,i4"},
    {"field", "comment_buy,c20"},
    {"field", "status_buy,i4"},
    {"field", "nosystem,i1"},
    {"field", "id_deal_rd,i8"},
    {"field", "id_deal_rb,i8"},
    {"field", "rate_price,d16.5"},
    {"field", "swap_price,d16.5"},
    {"field", "duration,i4"},
    {"field", "login_sell,c20"},
    {"field", "login_buy,c20"},
    {"field", "code_vqn_buy,c7"},
    {"field", "code_vqn_sell,c7"},
    {"index", "IDX_multileg_deal_ID_U,UNIQUE,replID"},
    {"index", "IDX_multileg_deal_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kFutTradeRepoDealsTables[] = {
    {"table", "multileg_deal"},
    {nullptr, nullptr},
};
// A d16.5 takes 11 bytes: two for the type word and 16 / 2 + 1 = 9 for the digits, the extra one
// because the scale is odd. The last text ends at byte 250, and the row is filled up to 252, a
// multiple of four.
constexpr table_def kFutTradeRepoDeals[] = {
    {"table:%s:multileg_deal", kFutTradeRepoDealsMultilegDeal},
};

// POS.position: row buffer 72 bytes.
constexpr Key kPosPosition[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "opt_type,i1"},
    {"field", "client_code,c7"},
    {"field", "open_qty,i4"},
    {"field", "buys_qty,i4"},
    {"field", "sells_qty,i4"},
    {"field", "pos,i4"},
    {"field", "net_volume_rur,d26.2"},
    {"index", "IDXPosition_ID_U,UNIQUE,replID"},
    {"index", "IDXPosition_REV_U,UNIQUE,replRev"},
    {"index", "IDXPosition_ACT_U,replAct"},
    {nullptr, nullptr},
};

// Of the three indexes on position, the one on replAct is not UNIQUE: many rows may carry the same
// replAct, while replID and replRev each tell one row from another.
constexpr Key kPosTables[] = {
    {"table", "position"},
    {nullptr, nullptr},
};
// A c7 takes eight bytes with its terminator, so client_code fills bytes 29 to 36 and open_qty
// starts at 40. The d26.2 at the end takes 2 + 13 = 15 bytes from 56 to 71, and one byte of
// padding makes 72.
constexpr table_def kPos[] = {
    {"table:%s:position", kPosPosition},
};

// OptUserDeal.user_deal: row buffer 240 bytes.
constexpr Key kOptUserDealUserDeal[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id_deal,i8"},
    {"field", "isin_id,i4"},
    {"field", "price,d16.5"},
    {"field", "amount,i4"},
    {"field", "moment,t"},
    {"field", "code_sell,c7"},
    {"field", "code_buy,c7"},
    {"field", "ext_id_sell,i4"},
    {"field", "comment_sell,c20"},
    {"field", "status_sell,i4"},
    {"field", "ext_id_buy,i4"},
    {"field", "comment_buy,c20"},
    {"field", "status_buy,i4"},
    {"field", "pos,i4"},
    {"field", "nosystem,i1"},
    {"field", "login_sell,c20"},
    {"field", "login_buy,c20"},
    {"field", "fee_sell,d26.2"},
    {"field", "fee_buy,d26.2"},
    {"field", "code_vqn_buy,c7"},
    {"field", "code_vqn_sell,c7"},
    {"index", "IDX_user_deal_ID_U,UNIQUE,replID"},
    {"index", "IDX_user_deal_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kOptUserDealTables[] = {
    {"table", "user_deal"},
    {nullptr, nullptr},
};
// The same fields as FutUserDeal's user_deal in the same order, less id_repo, so the two share
// offsets only up to nosystem. Without id_repo and the three bytes of padding before it, the last
// field ends at 237 instead of 248, and the row is filled up to 240. A reader made for one table
// can't serve the other.
constexpr table_def kOptUserDeal[] = {
    {"table:%s:user_deal", kOptUserDealUserDeal},
};

}  // namespace

// Build's code goes back to the caller unchanged, here and in the functions below, so a failure
// has to be handled there.
ZvErrCode CreateDealsScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::deals::kName, kDeals, kDealsTables);
}

ZvErrCode CreateFutUserDealScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_user_deal::kName, kFutUserDeal,
                                    kFutUserDealTables);
}

ZvErrCode CreateFutTradeRepoDealsScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_trade_repo_deals::kName,
                                    kFutTradeRepoDeals, kFutTradeRepoDealsTables);
}

ZvErrCode CreatePosScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::pos::kName, kPos, kPosTables);
}

// Unlike the other schemes, this one can be given its name by the caller. Only a null name selects
// the default; an empty string is passed on as it is.
ZvErrCode CreateOptUserDealScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, name ? name : ext::schemes::opt_user_deal::kDefaultName,
                                    kOptUserDeal, kOptUserDealTables);
}
