// The sort orders of the order lists: the own orders and multi-leg own
// orders views (sort combo 775) and the off-system orders and multi-leg
// orders dialogs (sort combo 560). Each predicate answers whether order a
// comes before order b, comparing keys in turn while they are equal:
//
//   client      the 3-character client code after the 4-character firm code,
//               byte by byte
//   instrument  the short codes of the two instruments (instrument_codes.h,
//               one look-up each), case-insensitively in the collation of
//               the current locale (LC_CTYPE, LC_COLLATE)
//   price       lower first; a NaN comes after every number and is level
//               with another NaN, so the order stays a strict weak order
//   order id    smaller first
//   firm        other firms' orders before those of the user's firm
//               (g_szFirmCode)
//   own client  the client key, only when both orders are the user's firm's
//
// When every key is equal the answer is false. Multi-leg lists compare the
// swap price in place of the price. Any thread that may take the
// instruments store's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the sort orders read of an order record.
struct OrderSortView {
    int64_t id_ord = 0;
    std::string_view client_code;  // 7 characters: the firm's 4, then the client's 3
    std::string_view firm;         // the 4-character copy of the firm code
    int32_t isin_id = 0;
    double price = 0.0;
    double swap_price = 0.0;  // multi-leg orders
};

using OrderLess = bool (*)(const OrderSortView& a, const OrderSortView& b);

// Own orders: client, instrument, price, order id / instrument, price, id.
bool CompareOrdersByCode(const OrderSortView& a, const OrderSortView& b);
bool CompareOrdersByIsin(const OrderSortView& a, const OrderSortView& b);
// Multi-leg own orders: the same with the swap price.
bool CompareMultilegOrdersByCode(const OrderSortView& a, const OrderSortView& b);
bool CompareMultilegOrdersByIsin(const OrderSortView& a, const OrderSortView& b);
// Off-system orders: firm, own client, instrument, price, order id /
// instrument, price, firm, own client.
bool CompareNegotiatedOrdersByCode(const OrderSortView& a, const OrderSortView& b);
bool CompareNegotiatedOrdersByIsin(const OrderSortView& a, const OrderSortView& b);
// Off-system multi-leg orders: the same with the swap price.
bool CompareNegotiatedMultilegOrdersByCode(const OrderSortView& a, const OrderSortView& b);
bool CompareNegotiatedMultilegOrdersByIsin(const OrderSortView& a, const OrderSortView& b);

enum class OrderList { kOwn, kMultileg, kNegotiated, kNegotiatedMultileg };
// The predicate of a list's sort combo entry: entry 1 the second of the
// list's pair, any other entry the first.
OrderLess OrderSortForCombo(OrderList list, int entry);

// The instrument key alone: <0, 0 or >0 as code a sorts before, level with
// or after code b (UTF-8 texts).
int CompareShortCodes(std::string_view a, std::string_view b);
