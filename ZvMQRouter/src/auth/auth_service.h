// NS_RouterCrypto::CAuthService, the router's authentication service. It
// owns the router's credentials and the node name that follows from them,
// decides which local programs may log the router in and out, keeps the
// local password store, and stands between the connections and the
// authentication driver it loads at start-up ([ZvMQROUTER] AS, default "NS";
// [ZvMQCRYPTO] <scheme>, default ":RouterAsNS:").
//
// States: not logged in (no node name), logged in (node name from the ini
// or from a program), login failed (node name kept, every new router link
// closed at its login). Logout returns to not logged in; the login id only
// grows and is never 0.
//
// Threads: ReadAuthData runs in the start-up path; SetAuthDataByUser,
// Logout and the link notifications on the main thread; CreateConnCrypto,
// GetCryptoHandler and VerifyLocalPassword on connection threads. The lock
// guards the node name, the flags, the login id and the permitted set; the
// routing module and the driver's SetAuthData are called without it. The
// password store has its own lock.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "auth/local_passwords.h"
#include "module/auth_driver_interface.h"
#include "module/module_interfaces.h"
#include "module/router_interfaces.h"
#include "runtime/lock.h"
#include "servicedriver/service_driver.h"

namespace module {
class CModule;
}

namespace NS_RouterCrypto {

class CAuthService final : public IAuthService,
                           public IMQPluginImpl<5, 0, IModuleServices>,
                           public ILinkNotifHandler {
  public:
    explicit CAuthService(IModuleServices* services);
    ~CAuthService() override;

    // Binds the driver of the configured scheme: 0, MQCRYPT:ASDLL_NAME_NOT_SET
    // or MQCRYPT:LOAD_ASDLL.
    ZvErrCode LoadAuthDriver();

    // IAuthService
    ZvErrCode ReadAuthData() override;
    ZvErrCode SetAuthDataByUser(const void* data, uint64_t length,
                                ILoginCallback* callback) override;
    void Logout(ILogoutCallback* callback) override;
    ZvErrCode CreateConnCrypto(IConnHandler** handler, IConnCrypto** crypto,
                               IConnection* connection, ICryptoConnHandler* dispatcher,
                               bool is_default) override;
    void GetCryptoHandler(IConnCrypto* crypto, ICryptoConnHandler** handler) override;
    ZvErrCode VerifyLocalPassword(const char* application, const char* password,
                                  bool local) override;

    // ILinkNotifHandler
    void OnLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def,
                          const char* peer) override;
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginFailed(IMsgConnection* connection, ZvErrCode code) override;
    void OnClose(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                 const char* peer) override;

    IAuthDriver* Driver() const { return m_driver; }

  private:
    // Lock held. 0, or the failure (logged) when the scrambling key setting
    // is malformed or the router ini holds secrets others may reach.
    ZvErrCode CheckSettings(PasswordKey* key);
    // Lock held. The application name of a local program's connection (empty
    // when it has none).
    static std::string AppName(IMsgConnection* connection);
    uint32_t NextLoginId();
    ZvErrCode SetRouterNode(const char* node, uint32_t login_id);

    IModuleServices* m_services;
    CServiceDriver m_driver_record;
    IAuthDriver* m_driver = nullptr;
    CCSI m_lock;
    std::string m_node_name;
    bool m_login_failed = false;
    uint32_t m_login_id = 0;
    // Compared only; no reference is held.
    IMsgConnection* m_login_connection = nullptr;
    CLocalPasswords m_passwords;
    bool m_restrict_local_login = true;
    std::set<std::string> m_login_apps;
};

// The module's row in the router's built-in table.
bool LoadAuthModule(module::CModule* host);
void UnloadAuthModule(module::CModule* host);

}  // namespace NS_RouterCrypto
