// The interface of an authentication driver: the scheme that turns the
// router's credentials into its node name and gives every connection its
// link object. The authentication service (auth/auth_service.h) loads one driver
// by its driver string ([ZvMQCRYPTO] <scheme>) and accepts major version 2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/router_interfaces.h"
#include "servicedriver/mq_plugin.h"

class IAuthDriver : public IMQPluginImpl<2, 0, IModuleServices> {
  public:
    // Reads the scheme's settings from the router ini at start-up and gives
    // the node name its credentials name (empty when none are there).
    virtual ZvErrCode ReadSettings(char* node_name, size_t size) = 0;
    // Takes credentials a local program gave ("USERNAME=..;PASSWORD=..")
    // and gives the node name.
    virtual ZvErrCode SetAuthData(const char* credentials, uint64_t length, char* node_name,
                                  size_t size) = 0;
    virtual void ClearAuthData() = 0;
    // The link object of a new connection, given out twice (as the
    // connection's handler and as the dispatcher's crypto object), one
    // reference each.
    virtual ZvErrCode CreateConnCrypto(IConnHandler** handler, IConnCrypto** crypto,
                                       IConnection* connection, ICryptoConnHandler* dispatcher,
                                       bool is_default) = 0;
    // The dispatcher a link object holds, with a new reference (or null).
    virtual void GetCryptoHandler(IConnCrypto* crypto, ICryptoConnHandler** handler) = 0;

  protected:
    ~IAuthDriver() = default;
};

// The service object of a driver binding, as CServiceDriver checks its version.
inline IMQPlugin* AuthDriverPlugin(void* service) {
    return static_cast<IAuthDriver*>(service);
}
