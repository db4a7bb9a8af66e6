// The 26 transactions of the trading service with valid fields, as text
// (the fields zvtx_probe takes), for a fresh exchange's starting day, in an
// order that works: the orders are added (numbers 1, 2, 3) before they are
// deleted. Formats and reply types are written here as the terminals send
// them, apart from the service's catalogue, so a test can hold one against
// the other. The day's codes come from a listing (exchsim --list).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "row_lines.h"

namespace exchsimtest {

// A price text of the rows ("12345.67000", not negative) in units of 10^-5,
// and back.
inline int64_t Scaled5(const std::string& text) {
    const size_t dot = text.find('.');
    std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    frac.resize(5, '0');
    return std::stoll(text.substr(0, dot)) * 100000 + std::stoll(frac.substr(0, 5));
}
inline std::string Text5(int64_t value) {
    std::string frac = std::to_string(value % 100000);
    return std::to_string(value / 100000) + "." + std::string(5 - frac.size(), '0') + frac;
}

struct DayCodes {
    std::string future, future_price;  // the first outright future of 7001
    // A buy of `future` at its lower price limit: it rests whatever book the
    // day's warm-up left (the warm-up's path differs from day to day).
    std::string future_resting_bid;
    std::string option, option_price;  // the first option of 7101
    int32_t spread_id = 0;
    std::string spread_price;
    int32_t mm_option_id = 0;  // the option of the market maker's obligation
};

inline DayCodes ReadDayCodes(const std::map<std::string, std::vector<RowLine>>& listing) {
    DayCodes d;
    for (const RowLine& r : listing.at("VALMO_FUTINFO_REPL.fut_sess_contents")) {
        if (r.fields.at("sess_id") != "7001") continue;
        if (r.fields.at("is_spread") == "1" && d.spread_id == 0) {
            d.spread_id = std::stoi(r.fields.at("isin_id"));
            d.spread_price = r.fields.at("old_kotir");
        } else if (r.fields.at("is_spread") == "0" && d.future.empty()) {
            d.future = r.fields.at("isin");
            d.future_price = r.fields.at("old_kotir");
            // The lower limit: the last settlement price less the width.
            d.future_resting_bid =
                Text5(Scaled5(r.fields.at("last_cl_quote")) - Scaled5(r.fields.at("limit_down")));
        }
    }
    for (const RowLine& r : listing.at("VALMO_OPTINFO_REPL.opt_sess_contents")) {
        if (r.fields.at("sess_id") != "7101" || !d.option.empty()) continue;
        d.option = r.fields.at("isin");
        d.option_price = r.fields.at("old_kotir");
    }
    d.mm_option_id = std::stoi(listing.at("VALMO_MM_REPL.opt_MM_info").at(0).fields.at("isin_id"));
    return d;
}

struct TxCase {
    std::string name;
    uint32_t type = 0;
    std::string format;
    std::vector<std::string> fields;
    uint32_t reply = 0;
    std::string reply_format;
};

inline std::vector<TxCase> ValidTransactions(const DayCodes& d) {
    const std::string spread = std::to_string(d.spread_id), mm = std::to_string(d.mm_option_id);
    const std::string reply = "i4c255", number = "i4c255i4", order = "i4c255i8";
    return {
        {"FutAddOrder",
         1036,
         "c4i4c25c3i4i4i4c17c20c20i4i4c8i4i4t",
         {"FZ00", "7001", d.future, "001", "1", "1", "2", d.future_price, "probe", "", "0", "0", "",
          "0", "0", "now"},
         1101,
         order},
        {"OptAddOrder",
         1041,
         "c4i4c25c3i4i4i4c17c20c20i4i4i4c8i4i4t",
         {"FZ00", "7101", d.option, "001", "1", "2", "1", d.option_price, "", "", "0", "0", "1", "",
          "0", "0", "now"},
         1109,
         order},
        {"FutAddMultiLegOrder",
         1040,
         "c4i4i4c3i4i4i4c17c17c20i4c20i4i4c8i4i4t",
         {"FZ00", "7001", spread, "001", "1", "1", "1", d.future_price, "0", "", "0", "", "0", "0",
          "", "2", "0", "now"},
         1129,
         order},
        {"FutDelOrder", 1037, "c4i4i8t", {"FZ00", "7001", "1", "now"}, 1102, number},
        {"OptDelOrder", 1042, "c4i4i8t", {"FZ00", "7101", "2", "now"}, 1110, number},
        {"FutDelUserOrders",
         1038,
         "c4i4i4i4c3c25i4i4c25t",
         {"FZ00", "7001", "3", "0", "", "", "0", "11", "", "now"},
         1103,
         number},
        {"OptDelUserOrders",
         1043,
         "c4i4i4i4c3c25i4i4c25t",
         {"FZ00", "7101", "3", "0", "", "", "0", "11", "", "now"},
         1111,
         number},
        {"OptChangeExpiration",
         1012,
         "c4i4i4i4c3c25i4",
         {"FZ00", "7101", "12", "0", "001", d.option, "5"},
         1112,
         number},
        {"FutChangeClientMoney",
         63,
         "c4i4c3c17c17c17c17i4i4c17i4i4i4",
         {"FZ00", "12", "001", "2000000", "", "", "", "-1", "-1", "-1", "-1", "0", "-1"},
         104,
         reply},
        {"FutChangeClientVcb",
         1006,
         "c4i4i4c3c25c17c10",
         {"FZ00", "7001", "12", "001", "FXU", "", "50"},
         1106,
         reply},
        {"FutChangeBFMoney",
         1007,
         "c4i4i4c2c17c17",
         {"FZ00", "7001", "12", "01", "3000000", ""},
         1107,
         reply},
        {"FutChangeBrokerVCB",
         1014,
         "c4i4i4c25c10",
         {"FZ00", "7001", "12", "FXU", "2000"},
         1114,
         reply},
        {"FutChangeMoney",
         1016,
         "c4i4i4c17i4i4",
         {"FZ00", "7001", "12", "400000", "1", "0"},
         1116,
         reply},
        {"FutExchangeBFMoney",
         1034,
         "c4i4i4c2c2c17c17",
         {"FZ00", "7001", "1", "00", "01", "1000.50", ""},
         1130,
         reply},
        {"FutReturnMoney",
         1035,
         "c4i4i4c17c200c20c200c20c20c12c8000",
         {"FZ00", "7001", "3", "300.50", "Client One", "40702810900000000001",
          "Demo Settlement Bank", "30101810400000000225", "044525225", "7700000001",
          "FZ00001|100.25\r\nFZ00002|200.25\r\n"},
         1131,
         reply},
        {"OptRecalcCS", 1045, "c4i4", {"FZ00", mm}, 1132, reply},
        {"FutChangeClientProhibit",
         1015,
         "c4i4i4c3c25c25i4i4",
         {"FZ00", "7001", "12", "001", "IDX", "%", "2", "3"},
         1115,
         reply},
        {"OptChangeClientProhibit",
         1017,
         "c4i4i4c3c25c25i4i4",
         {"FZ00", "7101", "12", "%%%", "%", "%", "26", "27"},
         1117,
         reply},
        {"FutChangeBFTradeModeProhibition",
         1053,
         "c4i4i4i4i8",
         {"FZ00", "7001", "0", "1", "5"},
         1140,
         reply},
        {"FutChangeRFOperatorInput", 1047, "c4i4", {"FZ", "1"}, 1134, reply},
        {"FutChangeBFOperatorInput", 1048, "c4i4", {"FZ01", "1"}, 1135, reply},
        {"OptChangeExpRules",
         1052,
         "c4i4i4c25i4i4c17i4c17i4",
         {"FZ00", "7101", "3", "IDX", "0", "0", "0", "1", "", "2"},
         1139,
         reply},
        {"FutTestFirstConnect",
         1049,
         "c4i4c20c20c1c30c90i4",
         {"FZ00", "0", "Zezize 4.00.0857.0R", "2026.03.19 18:45:00", "+", "probe", "127.0.0.1",
          "1"},
         1136,
         reply},
        {"OptTestFirstConnect",
         1051,
         "c4i4c20c20c1c30c90i4",
         {"FZ00", "7101", "Vireza 4.00.0857.0R", "2026.03.19 18:45:00", "-", "probe", "127.0.0.1",
          "1"},
         1138,
         reply},
        {"FutGetUserProp", 1050, "c4i4", {"FZ00", "7001"}, 1137, "i4c255c7c200i4c50c50c8c8i4"},
        {"FutGetLastVersion", 1028, "c4i4", {"FZ00", "7001"}, 1128, reply},
    };
}

// The valid case of `name` with some fields (numbered from 1) replaced.
inline TxCase ValidTransaction(const DayCodes& d, const std::string& name,
                               const std::map<size_t, std::string>& changes = {}) {
    for (TxCase c : ValidTransactions(d)) {
        if (c.name != name) continue;
        for (const auto& [n, text] : changes) c.fields.at(n - 1) = text;
        return c;
    }
    return {};
}

}  // namespace exchsimtest
