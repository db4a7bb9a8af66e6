// Masks the secrets of a connect string for log lines: the value of every
// PASSWORD item becomes "***"; everything else stays as it is. The items
// are found as the connect-string lookup finds them, so whatever a
// connection would read as its password is what gets masked.
//
// Kept apart so that it can move to the log family's shared masking helper.
#pragma once

#include <string>
#include <string_view>

namespace NS_ZvMQ {

std::string MaskSecretsInConnectString(std::string_view conn_str);

}  // namespace NS_ZvMQ
