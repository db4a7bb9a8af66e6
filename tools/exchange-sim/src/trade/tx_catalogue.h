// TxCatalogue: the 26 transactions of the trading service, one row each:
// the request type and body format, the reply type and body format, and
// what the second request field carries. The one source of the service's
// parser, its replies and the tests.
//
// Every reply body starts with the code (i4) and a text (c255); a request
// the service cannot take is answered with a system error instead (type
// 100, "i4c255": an error code and its reason).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exchsim {

// The second request field: a session id of the open trading day, or
// something else (an action, a flag, an instrument).
enum class TxSession { kNone, kFutures, kOptions };

struct TxRow {
    const char* name;
    uint32_t type;
    const char* format;
    uint32_t reply_type;
    const char* reply_format;
    TxSession session;
    // The terminal sends it before the user has chosen the day: session 0
    // passes too.
    bool before_day_chosen;
    // The caller words a refusal by its code: the reply text stays empty.
    bool worded_by_code;
};

// One token of a body format ("c25": letter c, size 25).
struct TxToken {
    char letter = 0;
    uint32_t size = 0;
    std::string text;
};

class TxCatalogue {
  public:
    static const std::vector<TxRow>& Rows();
    // Null for a type or name not in the catalogue.
    static const TxRow* Find(uint32_t type);
    static const TxRow* Find(std::string_view name);
    // The tokens of a format; false for a format the message library does
    // not read.
    static bool Tokens(const char* format, std::vector<TxToken>* out);
};

// The system error reply and its codes.
inline constexpr uint32_t kSystemErrorReply = 100;
inline constexpr const char* kSystemErrorFormat = "i4c255";
inline constexpr int32_t kUnknownTransaction = 16;

}  // namespace exchsim
