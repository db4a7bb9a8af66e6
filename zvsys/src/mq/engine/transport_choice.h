// From a connect string to a connection engine: the choice between a
// registered transport plug-in (PLUGIN_NAME other than "DEFAULT"), the local
// queue (LRPCQ_PORT; with a multicast input unless MULTICAST=0) and TCP
// (PORT), and the registry of plug-ins.
//
// Both run under the connection table's lock; the registry has no lock of
// its own. A plug-in's creation function is called under that lock too.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "mq/transport/io_device.h"
#include "zvsys/mq.h"
#include "zvsys/mq_connection.h"

namespace NS_ZvMQ {

// Plug-in names are compared byte by byte; "DEFAULT" in any case is
// reserved for the built-in transports.
class CPluginRegistry {
  public:
    // COMMON:WRONG_ARGUMENTS for a null argument; COMMON:ALREADY_DEFINED for
    // a taken or the reserved name.
    ZvErrCode Register(const char* name, ZvMQPluginCreate create);
    // 0 whether or not the name was registered.
    ZvErrCode Unregister(const char* name);
    ZvMQPluginCreate Find(std::string_view name) const;

    static bool IsDefaultName(std::string_view name);

  private:
    std::map<std::string, ZvMQPluginCreate, std::less<>> m_plugins;
};

struct TransportChoice {
    DeviceKind kind = DeviceKind::kTcp;
    ZvMQPluginCreate create = nullptr;  // for kPlugin
};

// The transport a connect string asks for. A rejected string gives
// COMMON:WRONG_ARGUMENTS with its error line.
ZvErrCode ChooseTransport(std::string_view conn_str, const CPluginRegistry& plugins,
                          TransportChoice* choice);

// Chooses and builds a new engine (one reference, for *engine) with
// connection id `conn_id`: for a plug-in, over the transport its creation
// function makes (COMMON:WRONG_ARGUMENTS when it makes none).
ZvErrCode MakeEngine(const char* conn_str, uint64_t conn_id, const CPluginRegistry& plugins,
                     CZvRcPtr<IMQConnection>* engine);

}  // namespace NS_ZvMQ
