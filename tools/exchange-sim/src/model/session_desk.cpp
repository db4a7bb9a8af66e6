/*
 * Answers the terminals' start-up and exit calls. TestFirstConnect checks its fields and then
 * keeps the direction per login, which Connected reads back; UserProp and LastVersion build their
 * replies from the options and reference data and leave that map alone.
 */
#include "model/session_desk.h"

namespace exchsim {

namespace {

// What the user's properties carry besides the trading code and its name.
constexpr int32_t kUserKind = 3;
constexpr const char* kUserGroup = "ZVXDEMO";

}  // namespace

TxResult SessionDesk::TestFirstConnect(const TxCall& c) {
    const TxFields& f = c.fields;
    const std::string& direction = f.Text(5);
    if (direction != "+" && direction != "-") return Bad("direction '" + direction + "'");
    // Checked before the map is touched, so a refused call leaves the login's earlier direction as
    // it was.
    for (size_t n = 3; n <= 7; ++n)
        if (!PlainText(f.Text(n)))
            return Bad("field " + std::to_string(n) + " holds a control character");
    const auto it = m_connected.find(c.login);
    // The cap holds back new logins only: with 10000 kept, a known login can still report "-",
    // which overwrites its entry and frees no place.
    if (it == m_connected.end() && m_connected.size() >= kMaxLogins)
        return TxResult::Refused(code::kFailed, "too many logins");
    m_connected[c.login] = direction;
    return {};
}

TxResult SessionDesk::UserProp(const TxCall& c) {
    const std::string& own = m_ctx.options.client_login;
    const std::string& fixed = m_ctx.options.user_code;
    // The configured user code wins, then the client login; failing both, field 1 "AB12" gives
    // "AB12000".
    const std::string code = !fixed.empty() ? fixed : own.empty() ? c.fields.Text(1) + "000" : own;
    TxResult r;
    r.values = {{'c', 0, code, {}},       {'c', 0, m_ctx.ref.ClientName(code), {}},
                {'i', kUserKind, {}, {}}, {'c', 0, kUserGroup, {}},
                {'c', 0, {}, {}},         {'c', 0, {}, {}},
                {'c', 0, {}, {}},         {'i', 0, {}, {}}};
    return r;
}

TxResult SessionDesk::LastVersion(const TxCall&) {
    TxResult r;
    r.text = m_ctx.options.update_url;
    return r;
}

std::string SessionDesk::Connected(const std::string& login) const {
    const auto it = m_connected.find(login);
    return it == m_connected.end() ? std::string() : it->second;
}

}  // namespace exchsim
