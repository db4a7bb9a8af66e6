// The records of the own-orders stores. Each active order is one record
// shared, through ext::ref_ptr, by the lists that hold it: first the row
// exactly as the record library fills it under the store's scheme, then
// what the store works out of it when the order arrives (the firm code, the
// prices as doubles) and the row-selected mark that the views set and clear
// under the store's lock (the store only zeroes it).
//
//   OwnOrderRecord       a row of orders (snapshot) or orders_log (online),
//                        156 bytes, then the firm, the price and the mark
//   MultilegOrderRecord  a row of multileg_orders_log, 220 bytes, then the
//                        firm, price, rate, swap and deal prices and the mark
//   OrderBookInfoRecord  a row of the snapshot's info table, 52 bytes
//
// The row's fields are read out with memcpy (ext/row.h); `amount` and
// `amount_rest` are written back into the row when a match changes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/order_sort.h"
#include "ext/row.h"
#include "ext/schemes/fut_order_book.h"
#include "ext/schemes/fut_trade_repo_orders.h"

namespace ownorders {

// What both order records share; Table is the row's table of the scheme.
template <class Table>
struct order_row {
    using table = Table;
    static constexpr uint32_t kRowSize = Table::kRowSize;

    unsigned char row[kRowSize] = {};
    // The first 4 characters of client_code, zero-terminated.
    char firm[5] = {};
    double price = 0.0;

    int64_t replRev() const { return ext::ReadField(row, Table::replRev); }
    int64_t id_ord() const { return ext::ReadField(row, Table::id_ord); }
    int32_t status() const { return ext::ReadField(row, Table::status); }
    int8_t action() const { return ext::ReadField(row, Table::action); }
    int32_t isin_id() const { return ext::ReadField(row, Table::isin_id); }
    int8_t dir() const { return ext::ReadField(row, Table::dir); }
    int32_t amount() const { return ext::ReadField(row, Table::amount); }
    int32_t amount_rest() const { return ext::ReadField(row, Table::amount_rest); }
    std::string_view client_code() const { return ext::TextView(row, Table::client_code); }
    std::string_view login_from() const { return ext::TextView(row, Table::login_from); }
    std::string_view broker_to() const { return ext::TextView(row, Table::broker_to); }
    std::string_view firm_code() const { return std::string_view(firm, strnlen(firm, 4)); }
    // The 3 characters of client_code after the firm code (fewer when the
    // code is shorter).
    std::string_view client_key() const {
        const std::string_view code = client_code();
        return code.size() > 4 ? code.substr(4, 3) : std::string_view();
    }

    void set_replRev(int64_t value) { Write(Table::replRev, value); }
    void set_action(int8_t value) { Write(Table::action, value); }
    void set_amount(int32_t value) { Write(Table::amount, value); }
    void set_amount_rest(int32_t value) { Write(Table::amount_rest, value); }

    // Fills the firm code and the price from the row.
    void FillFromRow() {
        const std::string_view code = client_code();
        std::memset(firm, 0, sizeof firm);
        std::memcpy(firm, code.data(), code.size() < 4 ? code.size() : 4);
        price = ext::ReadField(row, Table::price);
    }

  private:
    template <class T>
    void Write(ext::int_field<T> field, T value) {
        std::memcpy(row + field.offset, &value, sizeof value);
    }
};

struct OwnOrderRecord : order_row<ext::schemes::fut_order_book::orders> {
    uint8_t selected = 0;

    OrderSortView SortView() const {
        return OrderSortView{id_ord(), client_code(), firm_code(), isin_id(), price, 0.0};
    }
};

struct MultilegOrderRecord : order_row<ext::schemes::fut_trade_repo_orders::multileg_orders_log> {
    double rate_price = 0.0;
    double swap_price = 0.0;
    double deal_price = 0.0;
    uint8_t selected = 0;
    // The price the order is counted at in the volume indexes, fixed when it
    // is first counted, so that its later updates find the entries it made.
    double index_price = 0.0;
    bool index_price_set = false;

    void FillFromRow() {
        order_row::FillFromRow();
        rate_price = ext::ReadField(row, table::rate_price);
        swap_price = ext::ReadField(row, table::swap_price);
        deal_price = ext::ReadField(row, table::deal_price);
    }
    OrderSortView SortView() const {
        return OrderSortView{id_ord(), client_code(), firm_code(), isin_id(), price, swap_price};
    }
};

using OrderBookInfoRecord = ext::row_buffer<ext::schemes::fut_order_book::info>;
// A row of the snapshot's orders table, kept as it came until the switch.
using OrderBookRow = ext::row_buffer<ext::schemes::fut_order_book::orders>;

static_assert(OrderBookInfoRecord::kSize == 52);
static_assert(OwnOrderRecord::kRowSize == 156);
static_assert(MultilegOrderRecord::kRowSize == 220);

// Ascending order id (signed): the lists' order until a view chooses
// another.
inline bool CompareOrdersById(const OrderSortView& a, const OrderSortView& b) {
    return a.id_ord < b.id_ord;
}

}  // namespace ownorders
