/*
 * Reads single items out of a connect string and appends new ones, each lookup building on the one
 * before: a view, then a copied string or a clamped number.
 */
#include "mq/wire/conn_string.h"

#include <limits>

#include "zvsys/connect_text.h"

namespace NS_ZvMQ {

std::optional<std::string_view> FindConnectValue(std::string_view s, std::string_view key) {
    return zvconn::FindConnectValue(s, key);
}

std::string GetConnectTextValue(std::string_view conn_str, std::string_view key) {
    return std::string(FindConnectValue(conn_str, key).value_or(std::string_view()));
}

std::optional<int32_t> GetConnectIntValue(std::string_view conn_str, std::string_view key) {
    const auto value = FindConnectValue(conn_str, key);
    // An empty value stops here because ReadDecimal would turn it into 0, and "PORT=" could then
    // not be told from "PORT=0".
    if (!value || value->empty()) return std::nullopt;
    return ReadDecimal(*value);
}

int32_t ReadDecimal(std::string_view text) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int64_t value = 0;
    // One above the int32 maximum, since a negative number may reach 2147483648. Digits past this
    // point are skipped, which keeps the int64 from overflowing: "-99999999999" stops growing at
    // 9999999999 and is then held at -2147483648.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        if (value < kLimit) value = value * 10 + (text[pos] - '0');
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

ZvErrCode AppendConnectItem(std::string& conn_str, std::string_view key, std::string_view value) {
    if (value.find_first_of(";,") != std::string_view::npos) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!conn_str.empty()) conn_str += ';';
    conn_str.append(key).append("=").append(value);
    return 0;
}

}  // namespace NS_ZvMQ
