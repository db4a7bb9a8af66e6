// Records of the exchange-information, variation-margin and market-maker
// streams: a firm's and a client's limits (broker_params, client_params),
// a variation margin (fut_vm, opt_vm), a market maker's obligations
// (fut_MM_info, opt_MM_info) and rule (cs_mm_rule). Each is built from a row
// buffer of its table and not changed afterwards.
#pragma once

#include <cstdint>
#include <string>

// A row of broker_params. The empty record serves as a look-up key of the
// firm limits (set the texts, then look up).
struct BrokerParamsRecord {
    explicit BrokerParamsRecord(const void* row);
    BrokerParamsRecord() = default;

    int64_t replID = 0, replRev = 0, replAct = 0;
    std::string broker_code, code_vcb;
    int32_t limit_spot_sell = 0, used_limit_spot_sell = 0;
};

// A row of client_params; the empty record is a look-up key as above.
struct ClientParamsRecord {
    explicit ClientParamsRecord(const void* row);
    ClientParamsRecord() = default;

    int64_t replID = 0, replRev = 0, replAct = 0;
    std::string client_code, code_vcb;
    double coeff_go = 0;
    int32_t limit_spot_sell = 0, used_limit_spot_sell = 0;
};

// A row of fut_vm or of opt_vm (the two tables share a layout). The row's
// client_code splits into the firm's code (its first four characters, all
// of a shorter one) and the client's code (the rest).
struct VmRecord {
    explicit VmRecord(const void* row);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t isin_id = 0, sess_id = 0;
    std::string firmCode, clientCode;
    double vm = 0, vm_real = 0;
};

// A row of fut_MM_info. The period dates follow the market makers' rule
// (ext/records/time_value.h): a date before 1970 is its time of day on
// 2000-01-01. A date out of range throws std::invalid_argument.
struct FutMMInfoRecord {
    explicit FutMMInfoRecord(const void* row);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t isin_id = 0, sess_id = 0;
    double spread = 0, price_edge_sell = 0;
    int32_t amount_sells = 0;
    double price_edge_buy = 0;
    int32_t amount_buys = 0;
    double mm_spread = 0;
    int32_t mm_amount = 0;
    int8_t spread_sign = 0, amount_sign = 0;
    double percent_time = 0;
    int64_t period_start = 0, period_end = 0;
    std::string client_code;
    int32_t active_sign = 0, agmt_id = 0;
};

// A row of opt_MM_info: the members of FutMMInfoRecord up to client_code,
// then the strike offset.
struct OptMMInfoRecord {
    explicit OptMMInfoRecord(const void* row);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t isin_id = 0, sess_id = 0;
    double spread = 0, price_edge_sell = 0;
    int32_t amount_sells = 0;
    double price_edge_buy = 0;
    int32_t amount_buys = 0;
    double mm_spread = 0;
    int32_t mm_amount = 0;
    int8_t spread_sign = 0, amount_sign = 0;
    double percent_time = 0;
    int64_t period_start = 0, period_end = 0;
    std::string client_code;
    double cstrike_offset = 0;
    int32_t active_sign = 0, agmt_id = 0;
};

// A row of cs_mm_rule.
struct CsMMRuleRecord {
    explicit CsMMRuleRecord(const void* row);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t sess_id = 0;
    std::string client_code;
    int32_t isin_id = 0;
};
