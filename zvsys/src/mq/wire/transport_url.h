// Transport URLs: "type://address:port;key=value;..." (a multicast group,
// for example "mcast://239.1.2.3:4000;subcache_entries=50"). White space is
// removed before parsing; option keys are stored in lower case and a later
// option wins over an earlier one. The pieces before the options are kept
// under the reserved keys "__type__", "__ip__" and "__port__".
//
// Reads raise std::system_error with code COMMON:WRONG_ARGUMENTS in the
// library's error category: "incorrect url" for a text that is not a URL
// (no "://", or nothing before it), "<type> url: no required parameter
// <key>" for a required part that is missing or empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace NS_ZvMQ {

class CTransportUrl {
  public:
    explicit CTransportUrl(std::string_view url);

    const std::map<std::string, std::string>& Parts() const { return m_parts; }

    // The part, or `def` when it is missing or empty.
    std::string GetStr(std::string_view key, std::string_view def) const;
    std::string GetRequiredStr(std::string_view key) const;
    int32_t GetRequiredInt(std::string_view key) const;
    int32_t GetInt(std::string_view key, int32_t def) const;

    std::string Type() const { return GetRequiredStr("__type__"); }
    std::string Address() const { return GetRequiredStr("__ip__"); }
    uint16_t Port() const { return static_cast<uint16_t>(GetRequiredInt("__port__")); }

  private:
    const std::string* Find(std::string_view key) const;

    std::map<std::string, std::string> m_parts;
};

}  // namespace NS_ZvMQ
