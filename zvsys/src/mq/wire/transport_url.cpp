#include "mq/wire/transport_url.h"

#include <system_error>

#include "mq/wire/conn_string.h"
#include "zvsys/errors.h"

namespace NS_ZvMQ {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

[[noreturn]] void Refuse(const std::string& what) {
    throw std::system_error(static_cast<int>(zverr::COMMON_WRONG_ARGUMENTS), zverr::category(),
                            what);
}

}  // namespace

CTransportUrl::CTransportUrl(std::string_view url) {
    std::string text;
    text.reserve(url.size());
    // Whitespace is dropped inside values too: "a = b c" is stored as "bc" under "a".
    for (char c : url)
        if (!IsSpace(c)) text += c;

    const size_t scheme_end = text.find("://");
    // Without a type the missing-part messages could not name it: such a
    // text is no URL at all.
    if (scheme_end == std::string::npos || scheme_end == 0) return;
    m_parts["__type__"] = text.substr(0, scheme_end);

    std::string_view rest = std::string_view(text).substr(scheme_end + 3);
    const std::string_view address = rest.substr(0, rest.find(';'));
    const size_t colon = address.find(':');
    if (colon != std::string_view::npos) {
        m_parts["__ip__"] = std::string(address.substr(0, colon));
        m_parts["__port__"] = std::string(address.substr(colon + 1));
        rest.remove_prefix(address.size());
    }
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view item = rest.substr(0, end);
        const size_t equals = item.find('=');
        // Items without "=" are ignored. A repeated key keeps its last value, unlike in connect
        // strings, where the first wins.
        if (equals != std::string_view::npos)
            m_parts[Lowered(item.substr(0, equals))] = std::string(item.substr(equals + 1));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

const std::string* CTransportUrl::Find(std::string_view key) const {
    if (m_parts.empty()) Refuse("incorrect url");
    const auto it = m_parts.find(Lowered(key));
    return it == m_parts.end() || it->second.empty() ? nullptr : &it->second;
}

std::string CTransportUrl::GetStr(std::string_view key, std::string_view def) const {
    const std::string* value = Find(key);
    return value ? *value : std::string(def);
}

std::string CTransportUrl::GetRequiredStr(std::string_view key) const {
    const std::string* value = Find(key);
    // The type is present here: Find has already thrown for an empty map, and the constructor
    // stores the type before any other part.
    if (!value) Refuse(m_parts.at("__type__") + " url: no required parameter " + Lowered(key));
    return *value;
}

// Throws only for a missing or empty value; text that is not a number reads as 0.
int32_t CTransportUrl::GetRequiredInt(std::string_view key) const {
    return ReadDecimal(GetRequiredStr(key));
}

int32_t CTransportUrl::GetInt(std::string_view key, int32_t def) const {
    const std::string* value = Find(key);
    return value ? ReadDecimal(*value) : def;
}

}  // namespace NS_ZvMQ
