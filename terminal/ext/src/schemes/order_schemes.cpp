// The custom schemes of the order streams: "FutOrderBook", "FutOrdersLog",
// "FutTradeOrders", "FutTradeRepoOrders" and the options terminal's
// "OptOrderBook", "OptOrdersLog" and "OptTradeOrders" (the same tables).
#include "ext/schemes/fut_order_book.h"
#include "ext/schemes/fut_orders_log.h"
#include "ext/schemes/fut_trade_orders.h"
#include "ext/schemes/fut_trade_repo_orders.h"
#include "ext/schemes/opt_order_book.h"
#include "ext/schemes/opt_orders_log.h"
#include "ext/schemes/opt_trade_orders.h"
#include "schemes/scheme_image.h"

namespace {

using ext::scheme_image::table_def;
using Key = ZvSchemeImageKey;

// FutOrderBook.orders and FutOrdersLog.orders_log: row buffer 156 bytes.
constexpr Key kFutOrderBookOrders[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id_ord,i8"},
    {"field", "client_code,c7"},
    {"field", "status,i4"},
    {"field", "action,i1"},
    {"field", "isin_id,i4"},
    {"field", "dir,i1"},
    {"field", "price,d16.5"},
    {"field", "amount,i4"},
    {"field", "amount_rest,i4"},
    {"field", "comment,c20"},
    {"field", "ext_id,i4"},
    {"field", "login_from,c20"},
    {"field", "broker_to,c7"},
    {"field", "broker_to_vqn,c7"},
    {"field", "date_exp,t"},
    {"field", "broker_from_vqn,c7"},
    {"index", "IDX_ordersout_log_ID_U,UNIQUE,replID"},
    {"index", "IDX_ordersout_log_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// FutOrderBook.info: row buffer 52 bytes.
constexpr Key kFutOrderBookInfo[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "infoID,i8"},
    {"field", "logRev,i8"},
    {"field", "moment,t"},
    {"index", "info_conv_index_replID,unique,replID"},
    {"index", "info_conv_index_replRev,unique,replRev"},
    {"index", "info_conv_index_key,unique,infoID,replAct"},
    {nullptr, nullptr},
};

constexpr Key kFutOrderBookTables[] = {
    {"table", "orders"},
    {"table", "info"},
    {nullptr, nullptr},
};
constexpr table_def kFutOrderBook[] = {
    {"table:%s:orders", kFutOrderBookOrders},
    {"table:%s:info", kFutOrderBookInfo},
};

constexpr Key kFutOrdersLogTables[] = {
    {"table", "orders_log"},
    {nullptr, nullptr},
};
constexpr table_def kFutOrdersLog[] = {
    {"table:%s:orders_log", kFutOrderBookOrders},
};

// FutTradeOrders.orders_log: row buffer 180 bytes.
constexpr Key kFutTradeOrdersOrdersLog[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id_ord,i8"},
    {"field", "client_code,c7"},
    {"field", "moment,t"},
    {"field", "status,i4"},
    {"field", "action,i1"},
    {"field", "isin_id,i4"},
    {"field", "dir,i1"},
    {"field", "price,d16.5"},
    {"field", "amount,i4"},
    {"field", "amount_rest,i4"},
    {"field", "comment,c20"},
    {"field", "ext_id,i4"},
    {"field", "login_from,c20"},
    {"field", "broker_to,c7"},
    {"field", "broker_to_vqn,c7"},
    {"field", "date_exp,t"},
    {"field", "broker_from_vqn,c7"},
    {"field", "deal_price,d16.5"},
    {"index", "IDX_ordersout_log_ID_U,UNIQUE,replID"},
    {"index", "IDX_ordersout_log_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kFutTradeOrdersTables[] = {
    {"table", "orders_log"},
    {nullptr, nullptr},
};
constexpr table_def kFutTradeOrders[] = {
    {"table:%s:orders_log", kFutTradeOrdersOrdersLog},
};

// FutTradeRepoOrders.multileg_orders_log: row buffer 220 bytes.
constexpr Key kFutTradeRepoOrdersMultilegOrdersLog[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "id_ord,i8"},
    {"field", "client_code,c7"},
    {"field", "moment,t"},
    {"field", "status,i4"},
    {"field", "action,i1"},
    {"field", "isin_id,i4"},
    {"field", "dir,i1"},
    {"field", "price,d16.5"},
    {"field", "amount,i4"},
    {"field", "amount_rest,i4"},
    {"field", "comment,c20"},
    {"field", "ext_id,i4"},
    {"field", "login_from,c20"},
    {"field", "broker_to,c7"},
    {"field", "broker_to_vqn,c7"},
    {"field", "date_exp,t"},
    {"field", "rate_price,d16.5"},
    {"field", "swap_price,d16.5"},
    {"field", "duration,i4"},
    {"field", "broker_from_vqn,c7"},
    {"field", "is_gate,i1"},
    {"field", "id_deal,i8"},
    {"field", "deal_price,d16.5"},
    {"index", "IDX_multileg_orders_log_ID_U,UNIQUE,replID"},
    {"index", "IDX_multileg_orders_log_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

constexpr Key kFutTradeRepoOrdersTables[] = {
    {"table", "multileg_orders_log"},
    {nullptr, nullptr},
};
constexpr table_def kFutTradeRepoOrders[] = {
    {"table:%s:multileg_orders_log", kFutTradeRepoOrdersMultilegOrdersLog},
};

}  // namespace

ZvErrCode CreateFutOrderBookScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_order_book::kName, kFutOrderBook,
                                    kFutOrderBookTables);
}

ZvErrCode CreateFutOrdersLogScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_orders_log::kName, kFutOrdersLog,
                                    kFutOrdersLogTables);
}

ZvErrCode CreateFutTradeOrdersScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_trade_orders::kName, kFutTradeOrders,
                                    kFutTradeOrdersTables);
}

ZvErrCode CreateFutTradeRepoOrdersScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, ext::schemes::fut_trade_repo_orders::kName,
                                    kFutTradeRepoOrders, kFutTradeRepoOrdersTables);
}

ZvErrCode CreateOptOrderBookScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme,
                                    name ? name : ext::schemes::opt_order_book::kDefaultName,
                                    kFutOrderBook, kFutOrderBookTables);
}

ZvErrCode CreateOptOrdersLogScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme,
                                    name ? name : ext::schemes::opt_orders_log::kDefaultName,
                                    kFutOrdersLog, kFutOrdersLogTables);
}

ZvErrCode CreateOptTradeOrdersScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme,
                                    name ? name : ext::schemes::opt_trade_orders::kDefaultName,
                                    kFutTradeOrders, kFutTradeOrdersTables);
}
