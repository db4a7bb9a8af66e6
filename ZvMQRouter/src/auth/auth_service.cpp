/*
 * Keeps the router's own login and checks the passwords of local applications, leaving the scheme
 * itself to a driver. LoadAuthDriver must succeed first, since the other methods use m_driver
 * without testing it. A login comes from the ini (ReadAuthData) or from an application
 * (SetAuthDataByUser); either way the driver yields a node name, which is passed to the router
 * with a login id. Logout and OnLoginFailed take the name back from the router. m_lock guards the
 * login state, and the router is called with it released.
 */
#include "auth/auth_service.h"

#include <mutex>
#include <string>
#include <new>
#include <vector>

#include "module/module.h"
#include "plat/file.h"
#include "plat/process.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_RouterCrypto {

namespace {

constexpr const char* kCat = "MqCryptoServ";
constexpr const char* kRouterSection = "ZvMQROUTER";
constexpr const char* kDriverSection = "ZvMQCRYPTO";
constexpr const char* kLocalSection = "AS:Local";
constexpr const char* kDefaultScheme = "NS";
constexpr const char* kDefaultDriver = ":RouterAsNS:";
constexpr uint32_t kNameSize = 256;
constexpr size_t kNodeNameSize = 1025;
constexpr const char* kSourceName = "AuthService.cpp";

constexpr CServiceDriver::ServiceVersion kDriverVersion{20, 1, 'r', 2, &AuthDriverPlugin};

using Guard = std::lock_guard<CCSI>;

// Root counts as trusted besides the user the router runs as, since root can change the file
// whatever its rights say.
bool TrustedOwner(uint32_t uid) {
    return uid == 0 || uid == plat::EffectiveUserId();
}

// The router ini says what the router runs and whom it lets in: nobody but
// this user and root may be able to change it, the file or its folder (a
// folder with the sticky bit keeps others from replacing our file). A check
// that cannot be made refuses.
ZvErrCode CheckIniWriters(const std::string& file) {
    // Logs the reason and gives the one refusal code, so that a failed check is a single return.
    // Where nothing could be examined the callers pass 0 for owner and mode, so those zeros in the
    // log aren't real values. The mask 07777 drops the file type bits from the mode.
    const auto refuse = [&](const char* what, const std::string& path, uint32_t uid,
                            uint32_t mode) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_EXITCODE_FATAL, kCat,
                 "The router ini may be changed by another user: %s;file '%s';owner %u;mode %04o",
                 what, path.c_str(), uid, mode & 07777);
        return zverr::COMMON_EXITCODE_FATAL;
    };
    // Octal 020 is the group's write bit and 002 that of others: mode 0644 & 022 is 0 and passes,
    // 0664 leaves 020 and is refused.
    constexpr uint32_t kGroupOrOthersWrite = 022, kSticky = 01000;
    std::error_code ec;
    if (!plat::CheckOwnPath(file, true, ec))
        return refuse("it, or a folder or link on its path, is not ours alone", file, 0, 0);
    // If the ini is a link, the owner, the mode and the folder checked below are those of the file
    // it leads to, not of the link.
    const std::string real = plat::ResolveIfLink(file);
    plat::FileInfo info;
    if (real.empty() || !plat::StatPath(real, info, true, ec) ||
        info.kind != plat::FileKind::kRegular)
        return refuse("it cannot be examined", file, 0, 0);
    if (!TrustedOwner(info.uid)) return refuse("another user owns it", real, info.uid, info.mode);
    if ((info.mode & kGroupOrOthersWrite) != 0)
        return refuse("its group or others may write it", real, info.uid, info.mode);
    const std::string folder = plat::FolderOf(real);
    // From here info describes the folder; the file's values are overwritten.
    if (!plat::StatPath(folder, info, true, ec))
        return refuse("its folder cannot be examined", folder, 0, 0);
    if (!TrustedOwner(info.uid))
        return refuse("another user owns its folder", folder, info.uid, info.mode);
    // A folder of mode 0777 is refused, one of 01777 passes because of the sticky bit.
    if ((info.mode & kGroupOrOthersWrite) != 0 && (info.mode & kSticky) == 0)
        return refuse("its group or others may write its folder", folder, info.uid, info.mode);
    return 0;
}

// Takes the values of the "app" lines into the set behind user and skips other keys; a repeated
// name is stored once. Running out of memory becomes a return code, so that no exception passes
// through the ini library's enumeration.
int CollectLoginApp(const char*, const char* key, const char* value, void* user) {
    try {
        if (key != nullptr && std::string_view(key) == "app")
            static_cast<std::set<std::string>*>(user)->insert(value != nullptr ? value : "");
    } catch (const std::bad_alloc&) {
        return static_cast<int>(zverr::COMMON_NO_MEMORY);
    }
    return 0;
}

// Counts lines without looking at them, so that the caller learns whether a section has entries
// and no value is copied.
int CountLine(const char*, const char*, const char*, void* user) {
    ++*static_cast<uint32_t*>(user);
    return 0;
}

}  // namespace

CAuthService::CAuthService(IModuleServices* services) : m_services(services) {}

CAuthService::~CAuthService() {
    // m_driver was obtained from the driver record, so the pointer is dropped before the record is
    // freed.
    m_login_apps.clear();
    m_passwords.Clear();
    m_driver = nullptr;
    m_driver_record.Free();
}

// Works in two lookups: the key "AS" of the router section names the scheme, and that name is then
// the key of the driver section that gives the driver. A failure leaves m_driver null.
ZvErrCode CAuthService::LoadAuthDriver() {
    char scheme[kNameSize] = "";
    ZvIniCustGetStr(ZV_INI_PROCESS, scheme, sizeof scheme, kRouterSection, "AS", kDefaultScheme);
    if (scheme[0] == '\0') {
        ZV_TRACE(ZvLogErrorEx, kCat, "Name of DLL for specified AS not set in the INI");
        return zverr::MQCRYPT_ASDLL_NAME_NOT_SET;
    }
    char driver[kNameSize] = "";
    ZvIniCustGetStr(ZV_INI_PROCESS, driver, sizeof driver, kDriverSection, scheme, kDefaultDriver);
    // The default driver serves the scheme "NS" alone. With AS=XY and no line XY in the driver
    // section, the lookup falls back to the default driver and is refused here instead of running
    // another scheme than the one asked for.
    if (std::string_view(scheme) != kDefaultScheme && std::string_view(driver) == kDefaultDriver) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Name of DLL for specified AS not set in the INI;AS '%s'",
                 scheme);
        return zverr::MQCRYPT_ASDLL_NAME_NOT_SET;
    }
    if (m_driver_record.Load(driver))
        m_driver =
            static_cast<IAuthDriver*>(m_driver_record.GetService(m_services, kDriverVersion));
    // Reached both when loading failed and when the record gave no service for this version; Free
    // covers the two cases.
    if (m_driver == nullptr) {
        m_driver_record.Free();
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't load authentication driver;dll '%s'", driver);
        return zverr::MQCRYPT_LOAD_ASDLL;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Authentication driver loaded;AS '%s';dll '%s'", scheme, driver);
    return 0;
}

// Skips 0 when the counter wraps: after 4294967295 comes 1. Both callers hold m_lock, which the
// counter needs.
uint32_t CAuthService::NextLoginId() {
    if (++m_login_id == 0) m_login_id = 1;
    return m_login_id;
}

ZvErrCode CAuthService::SetRouterNode(const char* node, uint32_t login_id) {
    IRouter* router = m_services != nullptr ? m_services->GetRouter() : nullptr;
    // A missing routing module counts as success, so a login isn't undone for lack of a router to
    // tell.
    return router != nullptr ? router->SetNodeName(node, login_id) : 0;
}

std::string CAuthService::AppName(IMsgConnection* connection) {
    // No connection gives an empty name, which both callers treat as an internal error and refuse.
    if (connection == nullptr) return {};
    char name[kNodeNameSize] = "";
    connection->GetName(name, sizeof name);
    return name;
}

// Gives the key for the local passwords and decides whether the ini may be used at all.
// ReadAuthData calls it before it loads a password, so a refusal stops the reading there.
ZvErrCode CAuthService::CheckSettings(PasswordKey* key) {
    char key_text[kNameSize] = "";
    ZvIniCustGetStr(ZV_INI_PROCESS, key_text, sizeof key_text, kRouterSection, "local_password_key",
                    "");
    *key = DefaultPasswordKey();
    // A key that is present but malformed is an error. Falling back to the default key would hide
    // the mistake until passwords failed to match.
    if (key_text[0] != '\0' && !ParsePasswordKey(key_text, key)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_WRONG_ARGUMENTS, kCat,
                 "local_password_key of section ZvMQROUTER is not 12 hexadecimal digits");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }

    std::string file;
    // Without an opened ini the name stays empty, and the file checks here and below are passed
    // over.
    if (ZvIniIsOpened()) {
        uint32_t size = 0;
        // The first call, with no buffer, asks for the length; the extra byte keeps the name
        // terminated. A length of 0 is treated like a failed call.
        ZvIniGetFileName(ZV_INI_PROCESS, nullptr, &size);
        std::vector<char> name(size + 1, '\0');
        if (size == 0 || ZvIniGetFileName(ZV_INI_PROCESS, name.data(), &size) != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_EXITCODE_FATAL, kCat,
                     "The router ini's file name is unknown: it cannot be examined");
            return zverr::COMMON_EXITCODE_FATAL;
        }
        file = name.data();
        if (const ZvErrCode rc = CheckIniWriters(file)) return rc;
    }

    // Secrets in the router ini are kept only in a file of the owner's alone.
    char password[2] = "";
    uint32_t local_lines = 0;
    // Asks whether secrets are present, not what they are: the two-byte buffer has room for one
    // character and the terminator, which is wiped below. A non-empty PASSWORD or a single line in
    // the section of local passwords is enough.
    const bool secrets =
        ZvIniCustGetStr(ZV_INI_PROCESS, password, sizeof password, "AS:NS", "PASSWORD", "") > 0 ||
        (ZvIniCustEnumKeys(ZV_INI_PROCESS, kLocalSection, &CountLine, &local_lines) == 0 &&
         local_lines > 0);
    password[0] = '\0';
    if (!secrets || file.empty()) return 0;
    plat::FileInfo info;
    std::error_code ec;
    if (!plat::StatPath(file, info, true, ec)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_EXITCODE_FATAL, kCat,
                 "The router ini holds passwords but it cannot be examined;file '%s'",
                 file.c_str());
        return zverr::COMMON_EXITCODE_FATAL;
    }
    // Read or write rights of the group or of others.
    constexpr uint32_t kOthers = 066;
    // Stricter than the check for writers, as reading matters too: 0600 & 066 is 0 and passes,
    // while 0644, which CheckIniWriters accepts, leaves 044 and is refused once the file holds
    // passwords.
    if ((info.mode & kOthers) != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_EXITCODE_FATAL, kCat,
                 "The router ini holds passwords but others may read or write it;file '%s';"
                 "mode %04o",
                 file.c_str(), static_cast<unsigned>(info.mode & 07777));
        return zverr::COMMON_EXITCODE_FATAL;
    }
    return 0;
}

// Reloads the local passwords and the permitted applications before it looks whether the router is
// logged in. A call during a login therefore refreshes both and then still returns
// MQCRYPT_ALREADY_LOGED_IN.
ZvErrCode CAuthService::ReadAuthData() {
    char node[kNodeNameSize] = "";
    uint32_t login_id = 0;
    {
        Guard guard(m_lock);
        ZV_TRACE(ZvLogInfoEx, kCat, "Reading authentication data..");
        PasswordKey key{};
        if (const ZvErrCode rc = CheckSettings(&key)) return rc;
        // A failure here is logged and the reading goes on: the router's own login doesn't depend
        // on the local passwords.
        if (const ZvErrCode rc = m_passwords.Load(kLocalSection, ZV_INI_PROCESS, key))
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't load local authentication data");
        // The key isn't needed after the load, so it is wiped from the stack.
        key.fill(0);

        m_restrict_local_login =
            ZvIniCustGetInt(ZV_INI_PROCESS, kRouterSection, "restrict_local_login", 1) != 0;
        // The restriction is on unless the ini sets 0. When it is off the old set stays as it was,
        // which does no harm because the set is consulted only under the restriction.
        if (m_restrict_local_login) {
            m_login_apps.clear();
            if (const ZvErrCode rc = ZvIniCustEnumKeys(ZV_INI_PROCESS, "LoginApps",
                                                       &CollectLoginApp, &m_login_apps)) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                         "Couldn't load data from section 'LoginApps'");
                return rc;
            }
        }
        if (!m_node_name.empty()) {
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Couldn't read authentication data, because module already logged in."
                     ";node_name '%s'",
                     m_node_name.c_str());
            return zverr::MQCRYPT_ALREADY_LOGED_IN;
        }
        if (const ZvErrCode rc = m_driver->ReadSettings(node, sizeof node)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't read authentication data");
            return rc;
        }
        // No node name means that the ini holds no login. That is a success, and the router stays
        // logged out until an application supplies the data.
        if (node[0] == '\0') {
            ZV_TRACE(ZvLogInfoEx, kCat, "Authentication data hasn't been read.");
            return 0;
        }
        // Set before the lock is released, so that a login attempted while the router is being
        // told finds the name and is refused. If the router rejects the name, it is cleared again
        // below.
        m_node_name = node;
        login_id = NextLoginId();
        ZV_TRACE(ZvLogInfoEx, kCat, "Authentication data has been read;node_name '%s';login_id %u",
                 node, login_id);
    }
    if (const ZvErrCode rc = SetRouterNode(node, login_id)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't set router's node name. Authentication data will be cleared");
        Guard guard(m_lock);
        m_driver->ClearAuthData();
        m_node_name.clear();
        return rc;
    }
    return 0;
}

// Logs the router in with data from an application. The right to do so and the absence of a login
// are checked under the lock; then the driver turns the data into a node name, the router takes
// it, and last the login is recorded and reported with its id.
ZvErrCode CAuthService::SetAuthDataByUser(const void* data, uint64_t length,
                                          ILoginCallback* callback) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Setting authentication data by user..");
    uint32_t login_id = 0;
    {
        Guard guard(m_lock);
        // Under the restriction a call without a callback or connection has no application name
        // and fails with COMMON_INTERNAL_ERROR, before the list is consulted.
        if (m_restrict_local_login) {
            IMsgConnection* connection = callback != nullptr ? callback->GetConnection() : nullptr;
            const std::string app = AppName(connection);
            if (connection != nullptr) connection->Release();
            if (app.empty()) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", kSourceName, __LINE__);
                return zverr::COMMON_INTERNAL_ERROR;
            }
            if (m_login_apps.count(app) == 0) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Login by this application not permitted;app '%s'",
                         app.c_str());
                return zverr::MQCRYPT_LOGIN_NOT_PERMITTED;
            }
        }
        if (!m_node_name.empty()) {
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Couldn't set authentication data by user, because module already logged "
                     "in.;node_name '%s'",
                     m_node_name.c_str());
            return zverr::MQCRYPT_ALREADY_LOGED_IN;
        }
        // The id is used up even if the driver or the router then refuses the login, so ids may
        // have gaps.
        login_id = NextLoginId();
    }

    char node[kNodeNameSize] = "";
    if (const ZvErrCode rc =
            m_driver->SetAuthData(static_cast<const char*>(data), length, node, sizeof node)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't set authentication data by user");
        return rc;
    }
    // The driver may accept the data and still give no name; without one there is nothing to log
    // in as.
    if (node[0] == '\0') {
        ZV_TRACE(ZvLogErrorEx, kCat, "Node name not received from user");
        return zverr::MQCRYPT_NO_AUTH_INFO;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Authentication data received from user;node_name '%s';login_id %u",
             node, login_id);
    if (const ZvErrCode rc = SetRouterNode(node, login_id)) {
        // m_node_name hasn't been set yet, so clearing the driver's data is enough to undo the
        // attempt.
        m_driver->ClearAuthData();
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't set router's node name. Authentication data cleared");
        return rc;
    }
    Guard guard(m_lock);
    m_node_name = node;
    IMsgConnection* connection = callback != nullptr ? callback->GetConnection() : nullptr;
    // Kept as a mark of who logged in, without a reference: Logout and OnClose compare the pointer
    // and don't call through it. OnClose must reset it, or a later connection at the same address
    // could pass for the owner.
    m_login_connection = connection;
    if (connection != nullptr) connection->Release();
    if (callback != nullptr) callback->LoginSucceeded(login_id);
    return 0;
}

// Reports its result through the callback, which may be null. The application passes the same
// permission check as for a login, and then must also be the one that logged in, if that one is
// still known.
void CAuthService::Logout(ILogoutCallback* callback) {
    uint32_t login_id = 0;
    {
        Guard guard(m_lock);
        if (m_restrict_local_login) {
            IMsgConnection* connection =
                callback != nullptr ? callback->GetConnectionRef() : nullptr;
            const std::string app = AppName(connection);
            if (connection != nullptr) connection->Release();
            if (app.empty()) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", kSourceName, __LINE__);
                if (callback != nullptr) callback->LogoutFailed(zverr::COMMON_INTERNAL_ERROR);
                return;
            }
            if (m_login_apps.count(app) == 0) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Logout by this application not permitted;app '%s'",
                         app.c_str());
                if (callback != nullptr) callback->LogoutFailed(zverr::MQCRYPT_LOGIN_NOT_PERMITTED);
                return;
            }
        }
        // Logging out when not logged in succeeds, so a repeated call is harmless.
        if (m_node_name.empty()) {
            if (callback != nullptr) callback->LogoutSucceeded();
            return;
        }
        const IMsgConnection* asking = callback != nullptr ? callback->GetConnection() : nullptr;
        // The mark is null after a login from the ini, and after the owner's connection has
        // closed; then another permitted application may log the router out.
        if (m_login_connection != nullptr && m_login_connection != asking) {
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "Couldn't make logout, because module logged in by another application");
            if (callback != nullptr) callback->LogoutFailed(zverr::MQCRYPT_LOGOUT_NOT_BY_OWNER);
            return;
        }
        ZV_TRACE(ZvLogInfoEx, kCat, "Logout;node_name '%s'", m_node_name.c_str());
        m_node_name.clear();
        m_login_failed = false;
        m_login_connection = nullptr;
        // The id is copied under the lock so that the router is told which login ends, even if a
        // new one has begun by the time it is called.
        login_id = m_login_id;
    }
    // The application is answered before the driver and the router are cleared, so a failure of
    // the router is only logged.
    if (callback != nullptr) callback->LogoutSucceeded();
    m_driver->ClearAuthData();
    if (const ZvErrCode rc = SetRouterNode("", login_id))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't clear router's node name on logout");
    if (IUser* user = m_services != nullptr ? m_services->GetUserService() : nullptr)
        user->ClearLoginFailed();
}

ZvErrCode CAuthService::CreateConnCrypto(IConnHandler** handler, IConnCrypto** crypto,
                                         IConnection* connection, ICryptoConnHandler* dispatcher,
                                         bool is_default) {
    return m_driver->CreateConnCrypto(handler, crypto, connection, dispatcher, is_default);
}

void CAuthService::GetCryptoHandler(IConnCrypto* crypto, ICryptoConnHandler** handler) {
    m_driver->GetCryptoHandler(crypto, handler);
}

// Compares with the table that ReadAuthData loaded. The link's handshake arrives here through
// CModuleLinkWorld::CheckLocalPassword.
ZvErrCode CAuthService::VerifyLocalPassword(const char* application, const char* password,
                                            bool local) {
    return m_passwords.Verify(application, password, local);
}

// Concerns remote links alone: one that completes when the router has no valid login of its own is
// closed again. The decision is taken under the lock and the disconnect made after it.
void CAuthService::OnLoginSucceeded(IMsgConnection* connection, bool local, bool, const char*) {
    if (local || connection == nullptr) return;
    bool close = false;
    {
        Guard guard(m_lock);
        close = m_login_failed || m_node_name.empty();
    }
    if (close) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Absent auth info - connection closed");
        connection->Disconnect(false, true, nullptr);
    }
}

void CAuthService::OnLoginFailed(IMsgConnection*, ZvErrCode) {
    uint32_t login_id = 0;
    {
        Guard guard(m_lock);
        // The node name stays set, so a new login is refused as already logged in until Logout
        // clears both the name and this flag.
        m_login_failed = true;
        login_id = m_login_id;
    }
    m_driver->ClearAuthData();
    if (const ZvErrCode rc = SetRouterNode("", login_id))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't clear router's node name on failed login");
}

// Forgets the owner when its connection goes; the login itself stays in force.
void CAuthService::OnClose(IMsgConnection* connection, uint32_t, uint32_t, const char*) {
    Guard guard(m_lock);
    if (connection != nullptr && connection == m_login_connection) m_login_connection = nullptr;
}

// The service is published and registered for link events only after its driver has loaded, so
// callers who find it can rely on m_driver. On failure the reference from new is released and
// nothing stays registered.
bool LoadAuthModule(module::CModule* host) {
    auto* service = new (std::nothrow) CAuthService(host);
    if (service == nullptr) return false;
    if (service->LoadAuthDriver() != 0) {
        service->Release();
        return false;
    }
    host->Modules().auth = service;
    host->AddLinkNotifHandler(service);
    return true;
}

void UnloadAuthModule(module::CModule* host) {
    auto* service = static_cast<CAuthService*>(host->Modules().auth);
    // Taken out of the module table first and then off the link events, so that the service can't
    // be reached by either way when its reference is released. A null pointer means that it was
    // not loaded.
    host->Modules().auth = nullptr;
    if (service == nullptr) return;
    host->RemoveLinkNotifHandler(service);
    service->Release();
}

}  // namespace NS_RouterCrypto
