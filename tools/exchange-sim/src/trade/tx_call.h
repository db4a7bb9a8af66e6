// One transaction as the trading service hands it on, what comes back, and
// who carries it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trade/tx_body.h"
#include "trade/tx_catalogue.h"
#include "zvsys/zv_time.h"

namespace exchsim {

// The moment of a transaction: local time for the rows, a monotonic count
// of milliseconds for what happens later.
struct TxClock {
    ZvTIME local{};
    int64_t ms = 0;
};

struct TxCall {
    const TxRow* row = nullptr;
    std::string login;  // the node of the sender's address
    TxFields fields;
    TxClock now;
};

struct TxResult {
    int32_t code = 0;
    std::string text;    // the reply's text
    std::string reason;  // why, for the log line
    // The reply's fields after the code and the text; missing ones go out
    // as 0 or empty.
    std::vector<TxValue> values;

    static TxResult Refused(int32_t code, std::string reason) {
        TxResult r;
        r.code = code;
        r.reason = std::move(reason);
        return r;
    }
};

class ITxExecutor {
  public:
    virtual ~ITxExecutor() = default;
    virtual TxResult Execute(const TxCall& call) = 0;
};

}  // namespace exchsim
