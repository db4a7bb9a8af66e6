/*
 * Turns a connect string into a connection engine. MakeEngine asks ChooseTransport for a device
 * kind, builds that device and hands it to a new MqConn. ChooseTransport looks up plug-in names in
 * CPluginRegistry, so a plug-in has to be registered before a connection that names it is made.
 * The creation function travels in TransportChoice from the lookup to the call.
 */
#include "mq/engine/transport_choice.h"

#include <memory>
#include <new>

#include "mq/engine/mq_conn.h"
#include "mq/mq_log.h"
#include "mq/transport/lrpcq/lrpcq_device.h"
#include "mq/transport/mcast/mcast_device.h"
#include "mq/transport/plugin/plugin_device.h"
#include "mq/transport/tcp/tcp_device.h"
#include "mq/wire/conn_string.h"
#include "mq/wire/secret_mask.h"

namespace NS_ZvMQ {

// Folds only ASCII letters, so the result does not depend on the locale: "Default" matches,
// "DEFAULT1" fails on length.
bool CPluginRegistry::IsDefaultName(std::string_view name) {
    constexpr std::string_view kDefault = "DEFAULT";
    if (name.size() != kDefault.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kDefault[i]) return false;
    }
    return true;
}

ZvErrCode CPluginRegistry::Register(const char* name, ZvMQPluginCreate create) {
    if (name == nullptr || create == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (IsDefaultName(name)) return zverr::COMMON_ALREADY_DEFINED;
    // emplace leaves an existing entry alone, so a second registration cannot replace the first;
    // the name must be unregistered before it can be reused.
    if (!m_plugins.emplace(name, create).second) return zverr::COMMON_ALREADY_DEFINED;
    return 0;
}

ZvErrCode CPluginRegistry::Unregister(const char* name) {
    if (name == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const auto it = m_plugins.find(std::string_view(name));
    if (it != m_plugins.end()) m_plugins.erase(it);
    return 0;
}

ZvMQPluginCreate CPluginRegistry::Find(std::string_view name) const {
    const auto it = m_plugins.find(name);
    return it == m_plugins.end() ? nullptr : it->second;
}

// On failure *choice is left untouched. The order of the checks matters: a named plug-in returns
// first, so its connect string needs neither a port nor APPNAME.
ZvErrCode ChooseTransport(std::string_view s, const CPluginRegistry& plugins,
                          TransportChoice* choice) {
    const std::string port = GetConnectTextValue(s, "PORT");
    const std::string lrpcq_port = GetConnectTextValue(s, "LRPCQ_PORT");
    const std::string plugin = GetConnectTextValue(s, "PLUGIN_NAME");
    const std::string app_name = GetConnectTextValue(s, "APPNAME");
    // No value counts as 1, and any value other than 0 keeps multicast on. It matters only for
    // LRPCQ_PORT; with PORT it is read but has no effect.
    const int32_t multicast = GetConnectIntValue(s, "MULTICAST").value_or(1);

    if (!plugin.empty() && !CPluginRegistry::IsDefaultName(plugin)) {
        const ZvMQPluginCreate create = plugins.Find(plugin);
        if (create == nullptr) {
            ZVMQ_LOG(NS_ZvSys::kLogError, kTraceOn, "No plugin with name '%s'", plugin.c_str());
            return zverr::COMMON_WRONG_ARGUMENTS;
        }
        *choice = {DeviceKind::kPlugin, create};
        return 0;
    }
    if (!port.empty() && !lrpcq_port.empty()) {
        ZVMQ_LOG(NS_ZvSys::kLogError, kTraceOn,
                 "Incorrect connection str; both PORT and LRPCQ_PORT are not empty");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (port.empty() && lrpcq_port.empty()) {
        ZVMQ_LOG(NS_ZvSys::kLogError, kTraceOn,
                 "Incorrect connection str; both PORT and LRPCQ_PORT are empty");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (app_name.empty()) {
        ZVMQ_LOG(NS_ZvSys::kLogError, kTraceOn, "Incorrect connection  str; APPNAME is empty");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    // Exactly one of the two ports is set by now, so an empty LRPCQ_PORT means that PORT was
    // given.
    if (!lrpcq_port.empty())
        *choice = {multicast == 0 ? DeviceKind::kLrpcq : DeviceKind::kLrpcqMulticast, nullptr};
    else
        *choice = {DeviceKind::kTcp, nullptr};
    return 0;
}

// conn_str must not be null, since it is converted to a string_view. *engine is assigned only
// after the device is built, so an error return leaves it as it was.
ZvErrCode MakeEngine(const char* conn_str, uint64_t conn_id, const CPluginRegistry& plugins,
                     CZvRcPtr<IMQConnection>* engine) {
    TransportChoice choice;
    if (const ZvErrCode rc = ChooseTransport(conn_str, plugins, &choice)) return rc;

    // The branches below cover the four kinds ChooseTransport gives. A kind added there needs a
    // branch here too, or MqConn would receive a null device.
    std::unique_ptr<CMqIoDevice> device;
    if (choice.kind == DeviceKind::kPlugin) {
        // The creation function's reference is ours from here on, whatever
        // happens next.
        CZvRcPtr<IZvMQTransport> transport(
            choice.create(nullptr, reinterpret_cast<ZvMQConnHandle>(conn_id)));
        // Tested before the device is made, so CTransportPluginDevice gets a non-null transport;
        // the move then passes our reference to it.
        if (!transport) {
            ZVMQ_LOG(NS_ZvSys::kLogError, kTraceOn, "Plugin '%s' created no transport",
                     GetConnectTextValue(conn_str, "PLUGIN_NAME").c_str());
            return zverr::COMMON_WRONG_ARGUMENTS;
        }
        device = std::make_unique<CTransportPluginDevice>(conn_id, std::move(transport));
    } else if (choice.kind == DeviceKind::kTcp) {
        device = std::make_unique<TCPIoDevice>(conn_id);
    } else if (choice.kind == DeviceKind::kLrpcq) {
        device = std::make_unique<LRPCQIoDevice>(conn_id);
    } else if (choice.kind == DeviceKind::kLrpcqMulticast) {
        device = std::make_unique<LrpcqMulticast_IoDevice>(conn_id);
    }
    *engine = CZvRcPtr<IMQConnection>(new MqConn(conn_id, choice.kind, std::move(device)));
    // The connect string goes through MaskSecretsInConnectString first, because logging it raw
    // could put credentials in the log.
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff, "Connection connID %llu created; conn str %s",
             static_cast<unsigned long long>(conn_id),
             MaskSecretsInConnectString(conn_str).c_str());
    return 0;
}

}  // namespace NS_ZvMQ
