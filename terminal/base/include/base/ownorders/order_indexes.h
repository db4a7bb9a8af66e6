// The own-orders stores' counts and volumes of the active orders, by firm
// (4 characters), instrument (isin_id), client (the 3 characters after the
// firm in client_code) and price:
//
//   counts              firm -> isin -> {sell orders, sell volume,
//                                        buy orders, buy volume}
//   client counts       firm -> isin -> client -> the same four
//   price volume        firm -> isin -> price -> net volume
//   price client volume firm -> isin -> price -> client -> net volume
//   client price volume firm -> isin -> client -> price -> net volume
//
// Net volume adds buy amounts (dir 1) and subtracts sell amounts (dir 2);
// any other dir counts nothing. An entry holds something that is not zero:
// one that comes to zero (all four counts, or a net volume) is removed, and
// so is every map it leaves empty, so the indexes hold exactly the orders
// counted and a later update of an order always finds the volumes it added.
// Not locked: the store's lock guards them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ownorders {

struct order_counts {
    int64_t sell_orders = 0;
    int64_t sell_volume = 0;
    int64_t buy_orders = 0;
    int64_t buy_volume = 0;

    bool empty() const {
        return sell_orders == 0 && sell_volume == 0 && buy_orders == 0 && buy_volume == 0;
    }
    friend bool operator==(const order_counts&, const order_counts&) = default;
};

// Where an order is counted.
struct index_key {
    std::string_view firm;
    int32_t isin_id = 0;
    std::string_view client;
    double price = 0.0;
    int8_t dir = 0;
};

class order_indexes {
  public:
    using counts_map = std::map<std::string, std::map<int32_t, order_counts>>;
    using client_counts_map =
        std::map<std::string, std::map<int32_t, std::map<std::string, order_counts>>>;
    using price_volume_map = std::map<std::string, std::map<int32_t, std::map<double, int64_t>>>;
    using price_client_volume_map =
        std::map<std::string, std::map<int32_t, std::map<double, std::map<std::string, int64_t>>>>;
    using client_price_volume_map =
        std::map<std::string, std::map<int32_t, std::map<std::string, std::map<double, int64_t>>>>;

    // A new order of `amount`.
    void AddToCountIndex(const index_key& key, int64_t amount);
    void AddToVolumeIndex(const index_key& key, int64_t amount);
    // An order of `amount` now has `rest` left (0: it is gone).
    void UpdateCountIndex(const index_key& key, int64_t amount, int64_t rest);
    void UpdateVolumeIndex(const index_key& key, int64_t amount, int64_t rest);
    void Clear();

    const counts_map& Counts() const { return m_counts; }
    const client_counts_map& ClientCounts() const { return m_client_counts; }
    const price_volume_map& PriceVolume() const { return m_price_volume; }
    const price_client_volume_map& PriceClientVolume() const { return m_price_client_volume; }
    const client_price_volume_map& ClientPriceVolume() const { return m_client_price_volume; }

    friend bool operator==(const order_indexes&, const order_indexes&) = default;

  private:
    // Adds the change of one order to the four counts.
    void ChangeCounts(const index_key& key, int64_t orders, int64_t volume);
    // Adds `delta` to the net volume of every volume index.
    void ChangeVolumes(const index_key& key, int64_t delta);

    counts_map m_counts;
    client_counts_map m_client_counts;
    price_volume_map m_price_volume;
    price_client_volume_map m_price_client_volume;
    client_price_volume_map m_client_price_volume;
};

}  // namespace ownorders
