// The custom schemes of the reference-data stores: "Info", "FutInfo",
// "FutSessContents" and "OptSessContents".
#include "ext/schemes/fut_info.h"
#include "ext/schemes/fut_sess_contents.h"
#include "ext/schemes/info.h"
#include "ext/schemes/opt_sess_contents.h"
#include "schemes/scheme_image.h"

namespace {

using ext::scheme_image::table_def;
using Key = ZvSchemeImageKey;

// Info.broker_params: row buffer 68 bytes.
constexpr Key kInfoBrokerParams[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "broker_code,c7"},
    {"field", "code_vcb,c25"},
    {"field", "limit_spot_sell,i4"},
    {"field", "used_limit_spot_sell,i4"},
    {"index", "IDX_broker_money_params_ID_U,UNIQUE,replID"},
    {"index", "IDX_broker_money_params_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// Info.client_params: row buffer 80 bytes.
constexpr Key kInfoClientParams[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "client_code,c7"},
    {"field", "code_vcb,c25"},
    {"field", "coeff_go,d16.5"},
    {"field", "limit_spot_sell,i4"},
    {"field", "used_limit_spot_sell,i4"},
    {"index", "IDX_client_money_params_ID_U,UNIQUE,replID"},
    {"index", "IDX_client_money_params_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kInfoTables[] = {
    {"table", "broker_params"},
    {"table", "client_params"},
    {nullptr, nullptr},
};
constexpr table_def kInfo[] = {
    {"table:%s:broker_params", kInfoBrokerParams},
    {"table:%s:client_params", kInfoClientParams},
};

// FutInfo.session: row buffer 144 bytes.
constexpr Key kFutInfoSession[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "sess_id,i4"},
    {"field", "begin,t"},
    {"field", "end,t"},
    {"field", "state,i4"},
    {"field", "opt_sess_id,i4"},
    {"field", "inter_cl_begin,t"},
    {"field", "inter_cl_end,t"},
    {"field", "inter_cl_state,i4"},
    {"field", "eve_on,i1"},
    {"field", "eve_begin,t"},
    {"field", "eve_end,t"},
    {"field", "mon_on,i1"},
    {"field", "mon_begin,t"},
    {"field", "mon_end,t"},
    {"field", "pos_transfer_begin,t"},
    {"field", "pos_transfer_end,t"},
    {"index", "IDX_fut_session_ID,UNIQUE,replID"},
    {"index", "IDX_fut_session_REV_U,UNIQUE,replRev"},
    {"index", "IDX_fut_session_KEYFIELDS_U,UNIQUE,sess_id,replAct"},
    {nullptr, nullptr},
};

// FutInfo.fut_vcb: row buffer 256 bytes.
constexpr Key kFutInfoFutVcb[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "code_vcb,c25"},
    {"field", "name,c75"},
    {"field", "exec_type,c1"},
    {"field", "curr,c3"},
    {"field", "exch_pay,d16.2"},
    {"field", "exch_pay_scalped,i1"},
    {"field", "clear_pay,d16.2"},
    {"field", "clear_pay_scalped,i1"},
    {"field", "sell_fee,d7.3"},
    {"field", "buy_fee,d7.3"},
    {"field", "trade_scheme,c1"},
    {"field", "section,c50"},
    {"field", "exch_pay_spot,d16.5"},
    {"field", "client_code,c7"},
    {"field", "exch_pay_spot_repo,d16.5"},
    {"field", "rate_id,i4"},
    {"index", "IDX_fut_vcb_ID,UNIQUE,replID"},
    {"index", "IDX_fut_vcb_REV_U,UNIQUE,replRev"},
    {"index", "IDX_fut_vcb_KEYFIELDS_U,UNIQUE,client_code,code_vcb,replAct"},
    {nullptr, nullptr},
};

// FutInfo.fut_instruments: row buffer 356 bytes.
constexpr Key kFutInfoFutInstruments[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "short_isin,c25"},
    {"field", "isin,c25"},
    {"field", "name,c75"},
    {"field", "inst_term,i4"},
    {"field", "code_vcb,c25"},
    {"field", "is_limited,i1"},
    {"field", "old_kotir,d16.5"},
    {"field", "roundto,i4"},
    {"field", "min_step,d16.5"},
    {"field", "lot_volume,i4"},
    {"field", "step_price,d16.5"},
    {"field", "d_pg,t"},
    {"field", "is_spread,i1"},
    {"field", "coeff,d9.6"},
    {"field", "d_exp,t"},
    {"field", "is_percent,i1"},
    {"field", "percent_rate,d6.2"},
    {"field", "last_cl_quote,d16.5"},
    {"field", "signs,i4"},
    {"field", "volat_min,d20.15"},
    {"field", "volat_max,d20.15"},
    {"field", "price_dir,i1"},
    {"field", "multileg_type,i4"},
    {"field", "legs_qty,i4"},
    {"field", "step_price_clr,d16.5"},
    {"field", "step_price_interclr,d16.5"},
    {"field", "step_price_curr,d16.5"},
    {"index", "IDX_futinstr_ID,UNIQUE,replID"},
    {"index", "IDX_futinstr_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.diler: row buffer 300 bytes.
constexpr Key kFutInfoDiler[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "client_code,c7"},
    {"field", "name,c200"},
    {"field", "vqn_code,c50"},
    {"field", "status,i4"},
    {"field", "transfer_code,c7"},
    {"field", "signs,i4"},
    {"index", "IDX_fut_diler_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_diler_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.investr: row buffer 240 bytes.
constexpr Key kFutInfoInvestr[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "client_code,c7"},
    {"field", "name,c200"},
    {"field", "status,i4"},
    {"index", "IDX_fut_investr_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_investr_REV_U,UNIQUE,replRev"},
    {"index", "IDX_fut_investr_KEYFIELDS_U,UNIQUE,client_code,replAct"},
    {nullptr, nullptr},
};

// FutInfo.usd_online: row buffer 52 bytes.
constexpr Key kFutInfoUsdOnline[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id,i8"},
    {"field", "rate,d16.4"},
    {"field", "moment,t"},
    {"index", "IDX_usd_online_ID_U,UNIQUE,replID"},
    {"index", "IDX_usd_online_REV_U,UNIQUE,replRev"},
    {"index", "IDX_usd_online_KEYFIELDS_U,UNIQUE,id,replAct"},
    {nullptr, nullptr},
};

// FutInfo.trf_accounts: row buffer 580 bytes.
constexpr Key kFutInfoTrfAccounts[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "client_code,c7"},
    {"field", "name,c200"},
    {"field", "tn_account,c34"},
    {"field", "bank,c200"},
    {"field", "corr_account,c34"},
    {"field", "bic,c20"},
    {"field", "vatin,c50"},
    {"field", "is_multicode,i1"},
    {"index", "IDX_sl_ReturnMoney_ID_U,UNIQUE,replID"},
    {"index", "IDX_sl_ReturnMoney_REV_U,UNIQUE,replRev"},
    {"index", "IDX_sl_ReturnMoney_KEYFIELDS_U,UNIQUE,client_code,replAct"},
    {nullptr, nullptr},
};

// FutInfo.trf_accounts_map: row buffer 68 bytes.
constexpr Key kFutInfoTrfAccountsMap[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "client_code,c7"},
    {"field", "tn_account,c34"},
    {"index", "IDX_transfer_accounts_ID_U,UNIQUE,replID"},
    {"index", "IDX_transfer_accounts_REV_U,UNIQUE,replRev"},
    {"index", "IDX_transfer_accounts_KEYFIELDS_U,UNIQUE,client_code,tn_account,replAct"},
    {nullptr, nullptr},
};

// FutInfo.fut_bond_registry: row buffer 180 bytes.
constexpr Key kFutInfoFutBondRegistry[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "bond_id,i4"},
    {"field", "small_name,c25"},
    {"field", "short_isin,c25"},
    {"field", "name,c75"},
    {"field", "date_redempt,t"},
    {"field", "nominal,d16.5"},
    {"field", "bond_type,i1"},
    {"field", "year_base,i2"},
    {"index", "IDX_fut_bond_registry_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_bond_registry_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.fut_bond_isin: row buffer 40 bytes.
constexpr Key kFutInfoFutBondIsin[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "bond_id,i4"},
    {"field", "coeff_conversion,d5.4"},
    {"index", "IDX_fut_bond_isin_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_bond_isin_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.fut_bond_nkd: row buffer 52 bytes.
constexpr Key kFutInfoFutBondNkd[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "bond_id,i4"},
    {"field", "date,t"},
    {"field", "nkd,d16.7"},
    {"field", "is_cupon,i1"},
    {"index", "IDX_fut_bond_nkd_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_bond_nkd_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.fut_bond_nominal: row buffer 52 bytes.
constexpr Key kFutInfoFutBondNominal[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "bond_id,i4"},
    {"field", "date,t"},
    {"field", "nominal,d16.5"},
    {"index", "IDX_fut_bond_nominal_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_bond_nominal_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.RF: row buffer 36 bytes.
constexpr Key kFutInfoRF[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "code,c2"},
    {"field", "op_input,i4"},
    {"field", "rf_input,i4"},
    {"index", "IDX_fut_bond_nominal_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_bond_nominal_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.prohibition: row buffer 144 bytes.
constexpr Key kFutInfoProhibition[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "prohib_id,i4"},
    {"field", "client_code,c7"},
    {"field", "initiator,i4"},
    {"field", "section,c50"},
    {"field", "group_mask,i8"},
    {"field", "code_vcb,c25"},
    {"field", "isin_id,i4"},
    {"field", "priority,i4"},
    {"field", "type,i4"},
    {"field", "is_legacy,i4"},
    {"index", "IDX_fut_bond_nominal_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_bond_nominal_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutInfo.trade_modes: row buffer 32 bytes.
constexpr Key kFutInfoTradeModes[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "trade_mode_id,i4"},
    {"field", "status,i4"},
    {"index", "IDX_trade_modes_ID_U,UNIQUE,replID"},
    {"index", "IDX_trade_modes_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kFutInfoTables[] = {
    {"table", "session"},
    {"table", "fut_vcb"},
    {"table", "fut_instruments"},
    {"table", "diler"},
    {"table", "investr"},
    {"table", "usd_online"},
    {"table", "trf_accounts"},
    {"table", "trf_accounts_map"},
    {"table", "fut_bond_registry"},
    {"table", "fut_bond_isin"},
    {"table", "fut_bond_nkd"},
    {"table", "fut_bond_nominal"},
    {"table", "RF"},
    {"table", "prohibition"},
    {"table", "trade_modes"},
    {nullptr, nullptr},
};
constexpr table_def kFutInfo[] = {
    {"table:%s:session", kFutInfoSession},
    {"table:%s:fut_vcb", kFutInfoFutVcb},
    {"table:%s:fut_instruments", kFutInfoFutInstruments},
    {"table:%s:diler", kFutInfoDiler},
    {"table:%s:investr", kFutInfoInvestr},
    {"table:%s:usd_online", kFutInfoUsdOnline},
    {"table:%s:trf_accounts", kFutInfoTrfAccounts},
    {"table:%s:trf_accounts_map", kFutInfoTrfAccountsMap},
    {"table:%s:fut_bond_registry", kFutInfoFutBondRegistry},
    {"table:%s:fut_bond_isin", kFutInfoFutBondIsin},
    {"table:%s:fut_bond_nkd", kFutInfoFutBondNkd},
    {"table:%s:fut_bond_nominal", kFutInfoFutBondNominal},
    {"table:%s:RF", kFutInfoRF},
    {"table:%s:prohibition", kFutInfoProhibition},
    {"table:%s:trade_modes", kFutInfoTradeModes},
};

// FutSessContents.fut_sess_contents: row buffer 424 bytes.
constexpr Key kFutSessContentsFutSessContents[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "sess_id,i4"},
    {"field", "isin_id,i4"},
    {"field", "isin_id_rd,i4"},
    {"field", "isin_id_rb,i4"},
    {"field", "short_isin,c25"},
    {"field", "isin,c25"},
    {"field", "name,c75"},
    {"field", "inst_term,i4"},
    {"field", "code_vcb,c25"},
    {"field", "is_limited,i1"},
    {"field", "limit_up,d16.5"},
    {"field", "limit_down,d16.5"},
    {"field", "old_kotir,d16.5"},
    {"field", "buy_deposit,d16.2"},
    {"field", "sell_deposit,d16.2"},
    {"field", "roundto,i4"},
    {"field", "min_step,d16.5"},
    {"field", "lot_volume,i4"},
    {"field", "step_price,d16.5"},
    {"field", "d_pg,t"},
    {"field", "is_spread,i1"},
    {"field", "coeff,d9.6"},
    {"field", "d_exp,t"},
    {"field", "is_percent,i1"},
    {"field", "percent_rate,d6.2"},
    {"field", "last_cl_quote,d16.5"},
    {"field", "signs,i4"},
    {"field", "is_trade_evening,i1"},
    {"field", "ticker,i4"},
    {"field", "state,i4"},
    {"field", "price_dir,i1"},
    {"field", "multileg_type,i4"},
    {"field", "legs_qty,i4"},
    {"field", "step_price_clr,d16.5"},
    {"field", "step_price_interclr,d16.5"},
    {"field", "step_price_curr,d16.5"},
    {"field", "sort_order,i4"},
    {"field", "d_start,t"},
    {"field", "exch_pay,d16.5"},
    {"index", "IDX_futscout_ID,UNIQUE,replID"},
    {"index", "IDX_futscout_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutSessContents.multileg_dict: row buffer 40 bytes.
constexpr Key kFutSessContentsMultilegDict[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "sess_id,i4"},
    {"field", "isin_id,i4"},
    {"field", "isin_id_leg,i4"},
    {"field", "qty_ratio,i4"},
    {"index", "IDX_multileg_dict_ID,UNIQUE,replID"},
    {"index", "IDX_multileg_dict_REV_U,UNIQUE,replRev"},
    {"index", "IDX_multileg_dict_KEYFIELDS_U,UNIQUE,sess_id,isin_id,isin_id_leg,replAct"},
    {nullptr, nullptr},
};

constexpr Key kFutSessContentsTables[] = {
    {"table", "fut_sess_contents"},
    {"table", "multileg_dict"},
    {nullptr, nullptr},
};
constexpr table_def kFutSessContents[] = {
    {"table:%s:fut_sess_contents", kFutSessContentsFutSessContents},
    {"table:%s:multileg_dict", kFutSessContentsMultilegDict},
};

// OptSessContents.opt_sess_contents: row buffer 380 bytes.
constexpr Key kOptSessContentsOptSessContents[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "sess_id,i4"},
    {"field", "isin_id,i4"},
    {"field", "isin,c25"},
    {"field", "short_isin,c25"},
    {"field", "name,c75"},
    {"field", "code_vcb,c25"},
    {"field", "fut_isin_id,i4"},
    {"field", "is_limited,i1"},
    {"field", "limit_up,d16.5"},
    {"field", "limit_down,d16.5"},
    {"field", "old_kotir,d16.5"},
    {"field", "bgo_c,d16.2"},
    {"field", "bgo_nc,d16.2"},
    {"field", "europe,i1"},
    {"field", "put,i1"},
    {"field", "strike,d16.5"},
    {"field", "roundto,i4"},
    {"field", "min_step,d16.5"},
    {"field", "lot_volume,i4"},
    {"field", "step_price,d16.5"},
    {"field", "d_pg,t"},
    {"field", "d_exec_beg,t"},
    {"field", "d_exec_end,t"},
    {"field", "signs,i4"},
    {"field", "last_cl_quote,d16.5"},
    {"field", "bgo_buy,d16.2"},
    {"field", "base_isin_id,i4"},
    {"field", "sort_order,i4"},
    {"field", "d_start,t"},
    {"field", "exch_pay,d16.2"},
    {"index", "IDX_opt_sess_con_ID_U,UNIQUE,replID"},
    {"index", "IDX_opt_sess_con_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// OptSessContents.opt_vcb: row buffer 200 bytes.
constexpr Key kOptSessContentsOptVcb[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "code_vcb,c25"},
    {"field", "name,c75"},
    {"field", "exec_type,c1"},
    {"field", "curr,c3"},
    {"field", "exch_pay,d16.2"},
    {"field", "exch_pay_scalped,i1"},
    {"field", "clear_pay,d16.2"},
    {"field", "clear_pay_scalped,i1"},
    {"field", "sell_fee,d7.3"},
    {"field", "buy_fee,d7.3"},
    {"field", "trade_scheme,c1"},
    {"field", "coeff_out,d7.3"},
    {"field", "is_spec,i1"},
    {"field", "spec_spread,d16.5"},
    {"field", "min_vol,i4"},
    {"field", "client_code,c7"},
    {"index", "IDX_opt_vcb_ID,UNIQUE,replID"},
    {"index", "IDX_opt_vcb_REV_U,UNIQUE,replRev"},
    {"index", "IDX_opt_vcb_KEYFIELDS_U,UNIQUE,client_code,code_vcb,replAct"},
    {nullptr, nullptr},
};

// OptSessContents.opt_exp_orders: row buffer 68 bytes.
constexpr Key kOptSessContentsOptExpOrders[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "exporder_id,i8"},
    {"field", "client_code,c7"},
    {"field", "isin_id,i4"},
    {"field", "amount,i4"},
    {"field", "sess_id,i4"},
    {"field", "date,t"},
    {"field", "amount_apply,i4"},
    {"index", "IDX_opt_exp_orders_ID_U,UNIQUE,replID"},
    {"index", "IDX_opt_exp_orders_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// OptSessContents.opt_exprule: row buffer 96 bytes.
constexpr Key kOptSessContentsOptExprule[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "broker_code,c4"},
    {"field", "code_vcb,c25"},
    {"field", "fut_isin_id,i4"},
    {"field", "X_type,i4"},
    {"field", "X,d16.5"},
    {"field", "is_deny_out_money,i4"},
    {"field", "exp_price,d16.5"},
    {"field", "pr_active,i4"},
    {"index", "IDX_opt_exprule_ID_U,UNIQUE,replID"},
    {"index", "IDX_opt_exprule_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kOptSessContentsTables[] = {
    {"table", "opt_sess_contents"}, {"table", "opt_vcb"}, {"table", "opt_exp_orders"},
    {"table", "opt_exprule"},       {nullptr, nullptr},
};
constexpr table_def kOptSessContents[] = {
    {"table:%s:opt_sess_contents", kOptSessContentsOptSessContents},
    {"table:%s:opt_vcb", kOptSessContentsOptVcb},
    {"table:%s:opt_exp_orders", kOptSessContentsOptExpOrders},
    {"table:%s:opt_exprule", kOptSessContentsOptExprule},
};

}  // namespace

ZvErrCode CreateInfoScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::info::kName, kInfo, kInfoTables);
}

ZvErrCode CreateFutInfoScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_info::kName, kFutInfo,
                                    kFutInfoTables);
}

ZvErrCode CreateFutSessContentsScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_sess_contents::kName,
                                    kFutSessContents, kFutSessContentsTables);
}

ZvErrCode CreateOptSessContentsScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::opt_sess_contents::kName,
                                    kOptSessContents, kOptSessContentsTables);
}
