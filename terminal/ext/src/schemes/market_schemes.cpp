// The custom schemes of the market-maker, money, traded-contracts, index,
// money-transfer, heartbeat, variation-margin and aggregated order-book
// streams: "MM", "PART", "FutCommon", the options terminal's "OptCommon",
// "VQNIndex", "MoneyTransfers", "Heartbeat", "VM" and "Aggr".
#include "ext/schemes/aggr.h"
#include "ext/schemes/fut_common.h"
#include "ext/schemes/heartbeat.h"
#include "ext/schemes/mm.h"
#include "ext/schemes/money_transfers.h"
#include "ext/schemes/opt_common.h"
#include "ext/schemes/part.h"
#include "ext/schemes/vm.h"
#include "ext/schemes/vqn_index.h"
#include "schemes/scheme_image.h"

namespace {

using ext::scheme_image::table_def;
using Key = ZvSchemeImageKey;

// MM.fut_MM_info: row buffer 136 bytes.
constexpr Key kMmFutMMInfo[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "sess_id,i4"},
    {"field", "spread,d16.5"},
    {"field", "price_edge_sell,d16.5"},
    {"field", "amount_sells,i4"},
    {"field", "price_edge_buy,d16.5"},
    {"field", "amount_buys,i4"},
    {"field", "mm_spread,d16.5"},
    {"field", "mm_amount,i4"},
    {"field", "spread_sign,i1"},
    {"field", "amount_sign,i1"},
    {"field", "percent_time,d6.2"},
    {"field", "period_start,t"},
    {"field", "period_end,t"},
    {"field", "client_code,c7"},
    {"field", "active_sign,i4"},
    {"field", "agmt_id,i4"},
    {"index", "IDX_fut_MM_info_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_MM_info_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// MM.opt_MM_info: row buffer 148 bytes.
constexpr Key kMmOptMMInfo[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "sess_id,i4"},
    {"field", "spread,d16.5"},
    {"field", "price_edge_sell,d16.5"},
    {"field", "amount_sells,i4"},
    {"field", "price_edge_buy,d16.5"},
    {"field", "amount_buys,i4"},
    {"field", "mm_spread,d16.5"},
    {"field", "mm_amount,i4"},
    {"field", "spread_sign,i1"},
    {"field", "amount_sign,i1"},
    {"field", "percent_time,d6.2"},
    {"field", "period_start,t"},
    {"field", "period_end,t"},
    {"field", "client_code,c7"},
    {"field", "cstrike_offset,d16.5"},
    {"field", "active_sign,i4"},
    {"field", "agmt_id,i4"},
    {"index", "IDX_opt_MM_info_ID_U,UNIQUE,replID"},
    {"index", "IDX_opt_MM_info_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// MM.cs_mm_rule: row buffer 40 bytes.
constexpr Key kMmCsMmRule[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "sess_id,i4"},
    {"field", "client_code,c4"},
    {"field", "isin_id,i4"},
    {"index", "IDX_mm_rule_ID_U,UNIQUE,replID"},
    {"index", "IDX_mm_rule_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kMmTables[] = {
    {"table", "fut_MM_info"},
    {"table", "opt_MM_info"},
    {"table", "cs_mm_rule"},
    {nullptr, nullptr},
};
constexpr table_def kMm[] = {
    {"table:%s:fut_MM_info", kMmFutMMInfo},
    {"table:%s:opt_MM_info", kMmOptMMInfo},
    {"table:%s:cs_mm_rule", kMmCsMmRule},
};

// PART.part: row buffer 324 bytes.
constexpr Key kPartPart[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "client_code,c7"},
    {"field", "coeff_go,d16.5"},
    {"field", "coeff_liquidity,d16.5"},
    {"field", "money_old,d26.2"},
    {"field", "money_amount,d26.2"},
    {"field", "money_free,d26.2"},
    {"field", "money_blocked,d26.2"},
    {"field", "pledge_old,d26.2"},
    {"field", "pledge_amount,d26.2"},
    {"field", "pledge_free,d26.2"},
    {"field", "pledge_blocked,d26.2"},
    {"field", "vm_reserve,d26.2"},
    {"field", "vm_intercl,d26.2"},
    {"field", "fee,d26.2"},
    {"field", "fee_reserve,d26.2"},
    {"field", "limit_spot_buy,d26.2"},
    {"field", "limit_spot_buy_used,d26.2"},
    {"field", "is_auto_update_limit,i1"},
    {"field", "is_auto_update_spot_limit,i1"},
    {"field", "no_fut_discount,i1"},
    {"field", "limits_set,i1"},
    {"field", "premium,d26.2"},
    {"field", "balance_money,d26.2"},
    {"field", "money_pledge_amount,d26.2"},
    {"field", "num_clr_2delivery,i4"},
    {"field", "calc_exp_extra_risk,i1"},
    {"index", "IDXPart_ID_U,UNIQUE,replID"},
    {"index", "IDXPart_REV_U,UNIQUE,replRev"},
    {"index", "IDXPart_KEYFIELDS_U,UNIQUE,client_code,replAct"},
    {nullptr, nullptr},
};

constexpr Key kPartTables[] = {
    {"table", "part"},
    {nullptr, nullptr},
};
constexpr table_def kPart[] = {
    {"table:%s:part", kPartPart},
};

// FutCommon.common: row buffer 232 bytes.
constexpr Key kFutCommonCommon[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "best_sell,d16.5"},
    {"field", "best_buy,d16.5"},
    {"field", "price,d16.5"},
    {"field", "trend,d16.5"},
    {"field", "amount,i4"},
    {"field", "deal_time,t"},
    {"field", "min_price,d16.5"},
    {"field", "max_price,d16.5"},
    {"field", "avr_price,d16.5"},
    {"field", "old_kotir,d16.5"},
    {"field", "deal_count,i4"},
    {"field", "contr_count,i4"},
    {"field", "capital,d26.2"},
    {"field", "pos,i4"},
    {"field", "mod_time,t"},
    {"field", "cur_kotir,d16.5"},
    {"field", "cur_kotir_real,d16.5"},
    {"field", "orders_sell_qty,i4"},
    {"field", "orders_sell_amount,i4"},
    {"field", "orders_buy_qty,i4"},
    {"field", "orders_buy_amount,i4"},
    {"field", "open_price,d16.5"},
    {"field", "close_price,d16.5"},
    {"index", "common_row_id_is_un,UNIQUE,replID"},
    {"index", "common_row_rev_is_un,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kFutCommonTables[] = {
    {"table", "common"},
    {nullptr, nullptr},
};
constexpr table_def kFutCommon[] = {
    {"table:%s:common", kFutCommonCommon},
};

// OptCommon.common: row buffer 212 bytes.
constexpr Key kOptCommonCommon[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "best_sell,d16.5"},
    {"field", "best_buy,d16.5"},
    {"field", "price,d16.5"},
    {"field", "trend,d16.5"},
    {"field", "amount,i4"},
    {"field", "deal_time,t"},
    {"field", "min_price,d16.5"},
    {"field", "max_price,d16.5"},
    {"field", "avr_price,d16.5"},
    {"field", "old_kotir,d16.5"},
    {"field", "deal_count,i4"},
    {"field", "contr_count,i4"},
    {"field", "capital,d26.2"},
    {"field", "pos,i4"},
    {"field", "mod_time,t"},
    {"field", "isin_is_spec,i1"},
    {"field", "orders_sell_qty,i4"},
    {"field", "orders_sell_amount,i4"},
    {"field", "orders_buy_qty,i4"},
    {"field", "orders_buy_amount,i4"},
    {"field", "open_price,d16.5"},
    {"field", "close_price,d16.5"},
    {"index", "common_opt_row_id_is_un,UNIQUE,replID"},
    {"index", "common_opt_row_rev_is_un,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kOptCommonTables[] = {
    {"table", "common"},
    {nullptr, nullptr},
};
constexpr table_def kOptCommon[] = {
    {"table:%s:common", kOptCommonCommon},
};

// VQNIndex.vqn_index: row buffer 124 bytes.
constexpr Key kVqnIndexVqnIndex[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "name,c25"},
    {"field", "moment,t"},
    {"field", "value,d18.4"},
    {"field", "prev_close_value,d18.4"},
    {"field", "open_value,d18.4"},
    {"field", "max_value,d18.4"},
    {"field", "min_value,d18.4"},
    {"field", "usd_rate,d10.4"},
    {"index", "IDX_vqn_index_ID_U,UNIQUE,replID"},
    {"index", "IDX_vqn_index_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kVqnIndexTables[] = {
    {"table", "vqn_index"},
    {nullptr, nullptr},
};
constexpr table_def kVqnIndex[] = {
    {"table:%s:vqn_index", kVqnIndexVqnIndex},
};

// MoneyTransfers.money_transfers: row buffer 556 bytes.
constexpr Key kMoneyTransfersMoneyTransfers[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id,i4"},
    {"field", "client_code,c7"},
    {"field", "amount,d16.2"},
    {"field", "moment,t"},
    {"field", "state,i4"},
    {"field", "moment_accepted,t"},
    {"field", "rcv_name,c200"},
    {"field", "tn_account,c20"},
    {"field", "bank,c200"},
    {"field", "corr_account,c20"},
    {"field", "bic,c20"},
    {"field", "vatin,c12"},
    {"field", "sess_id,i4"},
    {"field", "type,i1"},
    {"index", "IDX_money_transfers_ID_U,UNIQUE,replID"},
    {"index", "IDX_money_transfers_REV_U,UNIQUE,replRev"},
    {"index", "IDX_money_transfers_KEYFIELDS_U,UNIQUE,id,replAct"},
    {nullptr, nullptr},
};

constexpr Key kMoneyTransfersTables[] = {
    {"table", "money_transfers"},
    {nullptr, nullptr},
};
constexpr table_def kMoneyTransfers[] = {
    {"table:%s:money_transfers", kMoneyTransfersMoneyTransfers},
};

// Heartbeat.heartbeat: row buffer 36 bytes.
constexpr Key kHeartbeatHeartbeat[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "server_time,t"},
    {"index", "IDX_heartbeat_ID_U,UNIQUE,replID"},
    {"index", "IDX_heartbeat_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kHeartbeatTables[] = {
    {"table", "heartbeat"},
    {nullptr, nullptr},
};
constexpr table_def kHeartbeat[] = {
    {"table:%s:heartbeat", kHeartbeatHeartbeat},
};

// VM.fut_vm: row buffer 64 bytes.
constexpr Key kVmFutVm[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "sess_id,i4"},
    {"field", "client_code,c7"},
    {"field", "vm,d16.5"},
    {"field", "vm_real,d16.5"},
    {"index", "IDX_fut_vm_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_vm_REV_U,UNIQUE,replRev"},
    {"index", "IDX_fut_vm_KEYFIELDS_U,isin_id,sess_id,client_code,replAct"},
    {nullptr, nullptr},
};

// VM.opt_vm: row buffer 64 bytes.
constexpr Key kVmOptVm[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "sess_id,i4"},
    {"field", "client_code,c7"},
    {"field", "vm,d16.5"},
    {"field", "vm_real,d16.5"},
    {"index", "IDX_opt_vm_ID_U,UNIQUE,replID"},
    {"index", "IDX_opt_vm_REV_U,UNIQUE,replRev"},
    {"index", "IDX_opt_vm_KEYFIELDS_U,isin_id,sess_id,client_code,replAct"},
    {nullptr, nullptr},
};

constexpr Key kVmTables[] = {
    {"table", "fut_vm"},
    {"table", "opt_vm"},
    {nullptr, nullptr},
};
constexpr table_def kVm[] = {
    {"table:%s:fut_vm", kVmFutVm},
    {"table:%s:opt_vm", kVmOptVm},
};

// Aggr.orders_aggr: row buffer 52 bytes.
constexpr Key kAggrOrdersAggr[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "price,d16.5"},
    {"field", "volume,i8"},
    {"field", "dir,i1"},
    {"index", "IDX_aggr_ID_U,UNIQUE,replID"},
    {"index", "IDX_aggr_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kAggrTables[] = {
    {"table", "orders_aggr"},
    {nullptr, nullptr},
};
constexpr table_def kAggr[] = {
    {"table:%s:orders_aggr", kAggrOrdersAggr},
};

}  // namespace

ZvErrCode CreateMMScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::mm::kName, kMm, kMmTables);
}

ZvErrCode CreatePartScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::part::kName, kPart, kPartTables);
}

ZvErrCode CreateFutCommonScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_common::kName, kFutCommon,
                                    kFutCommonTables);
}

ZvErrCode CreateOptCommonScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, name ? name : ext::schemes::opt_common::kDefaultName,
                                    kOptCommon, kOptCommonTables);
}

ZvErrCode CreateVQNIndexScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::vqn_index::kName, kVqnIndex,
                                    kVqnIndexTables);
}

ZvErrCode CreateMoneyTransfersScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::money_transfers::kName, kMoneyTransfers,
                                    kMoneyTransfersTables);
}

ZvErrCode CreateHeartbeatScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::heartbeat::kName, kHeartbeat,
                                    kHeartbeatTables);
}

ZvErrCode CreateVMScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::vm::kName, kVm, kVmTables);
}

ZvErrCode CreateAggrScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::aggr::kName, kAggr, kAggrTables);
}
