// What the desks of the exchange model share: the server's tables to read
// (Reference), the sink their rows go into, the options, who a login
// trades for, and the reply codes with the checks of values that every
// desk makes.
#pragma once

#include <cstdint>
#include <string>

#include "market/row_sink.h"
#include "model/decimal.h"
#include "model/reference.h"
#include "repl_server.h"
#include "trade/tx_call.h"

namespace exchsim {

struct ModelOptions {
    std::string rf;            // the settlement firm whose brokerage firms a login trades for
    std::string client_login;  // empty, or the one client (7 characters) every login is
    std::string update_url;    // where the newest terminal version lies
    std::string user_code;     // empty, or the trading code FutGetUserProp answers
};

// The firm a terminal names when its user has none.
inline constexpr const char* kNoFirm = "****";

// Reply codes, as the terminals word them.
namespace code {
inline constexpr int32_t kUnregistered = 1;
inline constexpr int32_t kNotYourFirm = 2;
inline constexpr int32_t kNoSession = 3;
inline constexpr int32_t kFailed = 5;
inline constexpr int32_t kNoRights = 6;
inline constexpr int32_t kOtherAccount = 7;
inline constexpr int32_t kOthersOrder = 8;
inline constexpr int32_t kNoFunds = 10;
inline constexpr int32_t kNoOrder = 14;
inline constexpr int32_t kOwnAccountAll = 16;
inline constexpr int32_t kClientsAll = 19;
inline constexpr int32_t kOwnAccountContract = 22;
inline constexpr int32_t kClientsContract = 25;
inline constexpr int32_t kPriceLimit = 32;
inline constexpr int32_t kNoClient = 34;
inline constexpr int32_t kBadInput = 35;
inline constexpr int32_t kBadCounterparty = 40;
inline constexpr int32_t kClientLimit = 680;
}  // namespace code

struct ModelContext {
    ModelContext(zvexch::ReplServer& s, RowSink& k, ModelOptions o)
        : server(s), sink(k), ref(s), options(std::move(o)) {}

    // Whether the login trades for the brokerage firm: a firm of the
    // settlement firm, or the client's own firm for a client login.
    bool TradesFor(const std::string& firm) const;
    // 0 when firm + client (3 characters) is a client the login may act
    // for; else 34 (no such client of the firm) or 7 (another client than
    // the client login's), with the reason.
    int32_t CheckClient(const std::string& firm, const std::string& client,
                        std::string* reason) const;

    // Whether stream.table holds as many live rows as the model lets
    // transactions make (kMaxRows): a bound on what requests can grow.
    bool Full(const std::string& stream, const std::string& table) const;
    static constexpr size_t kMaxRows = 100000;

    zvexch::ReplServer& server;
    RowSink& sink;
    Reference ref;
    const ModelOptions options;
};

inline TxResult Bad(std::string reason) {
    return TxResult::Refused(code::kBadInput, std::move(reason));
}

// A text without control characters.
bool PlainText(const std::string& text);

// A limit or amount text of a transaction: "" and "-1" leave the value as
// it is (kKeep); any other text must be a decimal of `type` not below zero.
enum class LimitText { kKeep, kSet, kBad };
LimitText ReadLimit(const std::string& text, int type, ZvBCDII* out);
// A whole number text for an i4 field: "-1" or digits (0 to 2147483647).
bool ReadCount(const std::string& text, int32_t* out);
// "YYYYMMDD" as a day at midnight; false for anything else.
bool ReadDate(const std::string& text, ZvTIME* out);

}  // namespace exchsim
