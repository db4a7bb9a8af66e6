/*
 * Extracts a router's state, log-in id and texts from a ZvMsg, and decides who counts as an
 * administrator. The message readers report a missing or malformed required field by returning
 * false. CAdminList is filled by Rebuild, which replaces the previous content, and is then queried
 * by name or by address. It takes no lock, so a Rebuild must not run beside a lookup.
 */
#include "mq/engine/router_status.h"

#include <cstring>

#include "zvsys/mq_transport.h"

namespace NS_ZvMQ {

namespace {

bool ReadText(ZvMsg* msg, const char* name, std::string* out) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0 || data == nullptr) return false;
    const auto* text = static_cast<const char*>(data);
    // Stops at the first zero byte or at size, so a field without a terminator is still read
    // within its bounds.
    out->assign(text, strnlen(text, size));
    return true;
}

bool ReadU32(ZvMsg* msg, const char* name, uint32_t* out) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0 || data == nullptr || size != 4)
        return false;
    *out = LoadLe32(data);
    return true;
}

}  // namespace

const char* RouterStateText(uint32_t state) {
    switch (state) {
        case kRouterDisconnected:
            return "disconnected";
        case kRouterReconnecting:
            return "reconnecting";
        case kRouterConnected:
            return "connected";
        case kRouterLoginFailed:
            return "loginfailed";
        case kRouterNoConnect:
            return "noconnect";
        default:
            return "unknown";
    }
}

bool ReadRouterState(ZvMsg* msg, uint32_t* state) {
    return msg != nullptr && ReadU32(msg, "Zv_RouterState", state);
}

bool ReadRouterStatus(ZvMsg* msg, RouterStatus* status) {
    if (msg == nullptr) return false;
    const char* category = nullptr;
    uint32_t type = 0;
    if (ZvMsgGetCategory(msg, &category) != 0 || category == nullptr ||
        std::strcmp(category, "Zv_System") != 0 || ZvMsgGetType(msg, &type) != 0 || type != 1)
        return false;
    // The results are ignored, so an absent text leaves the old one in place. The texts are set
    // before the required numbers are checked: a false return can leave status partly filled.
    ReadText(msg, "Zv_ListAdmins", &status->admins);
    ReadText(msg, "Zv_RouterName", &status->router_name);
    return ReadU32(msg, "Zv_RouterState", &status->state) &&
           ReadU32(msg, "Zv_LoginId", &status->login_id);
}

// For "a, b" the items are "a", an empty one between comma and blank, and "b"; the empty one is
// skipped. For "a *,b" the "*" discards "a" and "b" is never looked at.
void CAdminList::Rebuild(std::string_view router_name, std::string_view list) {
    m_names.clear();
    m_all = false;
    m_router.assign(router_name);
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t end = list.find_first_of(" ,", pos);
        const std::string_view item =
            list.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (item == "*") {
            m_all = true;
            m_names.clear();
            return;
        }
        if (!item.empty()) m_names.emplace(item);
        // Needed because npos + 1 wraps to 0, which would start the scan again from the beginning.
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
}

bool CAdminList::IsAdmin(std::string_view name) const {
    return m_all || m_names.find(name) != m_names.end();
}

// Only the part before the first point counts: "n1.app.x" is judged as "n1". Unlike IsAdmin, this
// also accepts the router's own name.
bool CAdminList::AcceptsStatSender(std::string_view address) const {
    const size_t point = address.find('.');
    if (point == std::string_view::npos) return false;
    const std::string_view node = address.substr(0, point);
    return m_all || (!node.empty() && node == m_router) || m_names.find(node) != m_names.end();
}

}  // namespace NS_ZvMQ
