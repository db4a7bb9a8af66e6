/*
 * Holds the router's user name, password and link encryption settings, and creates the crypto
 * object for a connection from them. GetService starts the cryptographic provider and creates the
 * process's one CAuthDriver; FreeService deletes it and then stops the provider. ReadSettings
 * loads everything from the ini, while SetAuthData replaces only the name and password. The driver
 * object is its own lock for these values, and CreateConnCrypto copies them under it before
 * building a link.
 */
#include "asns/auth_driver.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "cryptoprov/crypto_prov.h"
#include "net/conn_handler.h"
#include "servicedriver/service_driver.h"
#include "zvsys/connect_text.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_RouterAsNs {

namespace {

constexpr const char* kCat = "AuthDriver";
constexpr const char* kLinkCat = "conn_crypt";
constexpr const char* kSection = "AS:NS";
constexpr size_t kPasswordMax = 255;
constexpr int32_t kProtocolVersion = 2;

struct CrcName {
    const char* name;
    int32_t code;
};
constexpr CrcName kCrcNames[] = {{"NONE", kCrcNone}, {"MD2", kCrcMd2}, {"MD4", kCrcMd4},
                                 {"MD5", kCrcMd5},   {"SHA", kCrcSha}, {"RIPEMD160", kCrcRipemd160},
                                 {"SHA2", kCrcSha2}};

// Guards the pointer g_driver and the start of the provider; the driver's settings have their own
// lock.
std::mutex g_driver_lock;
CAuthDriver* g_driver = nullptr;

void Wipe(std::string& text) {
    // Writes through a volatile pointer can't be optimized away, though the text is cleared right
    // afterwards.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

std::string ReadString(const char* key, const char* def, uint32_t size) {
    std::string value(size, '\0');
    const uint32_t length = ZvIniCustGetStr(ZV_INI_PROCESS, value.data(), size, kSection, key, def);
    // Cuts the zero-filled buffer down to the length the ini call reported.
    value.resize(length);
    return value;
}

// Case is ignored, so "sha" gives kCrcSha. A name outside the table gives kCrcNone, whereas a
// missing key gives SHA through the default in ReadOtherSettings.
int32_t CrcAlgoCode(const char* name) {
    for (const CrcName& entry : kCrcNames)
        if (strcasecmp(entry.name, name) == 0) return entry.code;
    return kCrcNone;
}

// A negative size gives the default 1024 and 0 stays 0. Other sizes are held within 32 to 16384:
// 20 becomes 32 and 20000 becomes 16384.
uint64_t ClampCrcFrameSize(int32_t value) {
    if (value < 0) return 1024;
    if (value == 0) return 0;
    if (value < 32) return 32;
    if (value > 16384) return 16384;
    return static_cast<uint64_t>(value);
}

// Its constructor runs at program start and registers the two functions under this name.
const CServiceDriverRegistration g_registration("RouterAsNS", &GetService, &FreeService);

}  // namespace

// Empty on purpose: a call to it makes the linker take this object file from a static library, and
// g_registration comes along with it.
void LinkBuiltinDriver() {}

CAuthDriver::CAuthDriver(IModuleServices* services) : m_services(services), m_world(services) {}

CAuthDriver::~CAuthDriver() {
    Wipe(m_password);
    m_user_name.clear();
}

ZvErrCode CAuthDriver::ReadSettings(char* node_name, size_t size) {
    std::lock_guard<CCSI> guard(*this);
    // The buffer is larger than kPasswordMax, so a password that is too long is noticed and
    // refused instead of being cut. The earlier login is still in place at that point.
    std::string password = ReadString("PASSWORD", "", 512);
    if (password.size() > kPasswordMax) {
        Wipe(password);
        ZV_TRACE(ZvLogErrorEx, kCat, "Exceed length of password in section AS:NS");
        return zverr::COMMON_EXITCODE_FATAL;
    }
    // Wiped before the swap, so the local string is left with no password when it goes out of
    // scope.
    Wipe(m_password);
    m_password.swap(password);
    m_user_name = ReadString("USERNAME", "", 512);
    // The size must leave room for the terminating zero: a name of 8 characters needs 9 bytes. On
    // failure the new password stays stored, but without a name GetCredentials won't return it,
    // and the other settings aren't read.
    if (!m_user_name.empty() && (node_name == nullptr || m_user_name.size() >= size)) {
        m_user_name.clear();
        return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    if (node_name != nullptr && size > 0) {
        std::memcpy(node_name, m_user_name.c_str(), m_user_name.size() + 1);
    }
    ReadOtherSettings();
    return 0;
}

// Takes no lock itself; ReadSettings calls it with the driver's lock held.
void CAuthDriver::ReadOtherSettings() {
    const auto get_int = [](const char* key, int32_t def) {
        return ZvIniCustGetInt(ZV_INI_PROCESS, kSection, key, def);
    };
    crc_algo = CrcAlgoCode(ReadString("CRC_ALGO", "SHA", 256).c_str());
    crc_frame_size = ClampCrcFrameSize(get_int("CRC_FRAME_SIZE", 1024));
    // Only the value 1 switches these flags on; 2, for example, counts as off.
    up_crypt_use = get_int("UP_CRYPT_USE", 1) == 1;
    down_crypt_use = get_int("DOWN_CRYPT_USE", 1) == 1;
    down_crypt_loyal = get_int("DOWN_CRYPT_LOYAL", 0) == 1;
    const int32_t version = get_int("PROTOCOL_VERSION", kProtocolVersion);
    if (version > kProtocolVersion)
        ZV_TRACE(ZvLogWarningEx, kLinkCat,
                 " Initiatior protocol version from ini file(%d) is bigger then current(%d). "
                 "Skipped.",
                 version, kProtocolVersion);
    // The version sits in the top byte: 2 is stored as 0x02000000. An ini value of 3 brings the
    // warning and is lowered to 2. CreateConnCrypto shifts it back down by 24 bits.
    protocol_version =
        static_cast<uint32_t>(version < kProtocolVersion ? version : kProtocolVersion) << 24;
    peer_reply_timeout = get_int("PEER_REPLY_TIMEOUT", 15000);
    server_reply_timeout = get_int("SERVER_REPLY_TIMEOUT", 15000);
    server_resolve_timeout = get_int("SERVER_RESOLVE_TIMEOUT", 15000);
    tokens_lifetime = get_int("TOKENS_LIFETIME", -1);
    auth_service_name = ReadString("AUTH_SERVICE_NAME", "ASNS", 1025);
}

ZvErrCode CAuthDriver::SetAuthData(const char* credentials, uint64_t length, char* node_name,
                                   size_t size) {
    if (credentials == nullptr || node_name == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<CCSI> guard(*this);
    // Bounded by `length`, so the credentials need no terminating zero.
    const std::string_view text(credentials, static_cast<size_t>(length));
    const auto value = [&](const char* key) {
        const auto found = zvconn::FindConnectValue(text, key);
        return found ? std::string(*found) : std::string();
    };
    std::string password = value("PASSWORD");
    Wipe(m_password);
    m_password.swap(password);
    m_user_name = value("USERNAME");
    // The old password is already gone here, so a failed call doesn't bring back the earlier
    // login.
    if (m_user_name.empty()) {
        if (size > 0) node_name[0] = '\0';
        return zverr::MQCRYPT_BAD_AUTH_INFO;
    }
    if (m_user_name.size() >= size) {
        m_user_name.clear();
        return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    std::memcpy(node_name, m_user_name.c_str(), m_user_name.size() + 1);
    return 0;
}

void CAuthDriver::ClearAuthData() {
    std::lock_guard<CCSI> guard(*this);
    Wipe(m_password);
    m_user_name.clear();
}

ZvErrCode CAuthDriver::GetCredentials(std::string* user_name, std::string* password) {
    std::lock_guard<CCSI> guard(*this);
    // The name alone decides whether there is a login; an empty password is handed out as it is.
    if (m_user_name.empty()) return zverr::MQCRYPT_NO_AUTH_INFO;
    if (user_name) *user_name = m_user_name;
    if (password) *password = m_password;
    return 0;
}

// An incoming connection (a local program or a router below) gets the
// acceptor, an outgoing one the initiator.
ZvErrCode CAuthDriver::CreateConnCrypto(IConnHandler** handler, IConnCrypto** crypto,
                                        IConnection* connection, ICryptoConnHandler* dispatcher,
                                        bool is_default) {
    if (handler == nullptr || crypto == nullptr || connection == nullptr || dispatcher == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    LinkEnv env;
    env.scheduler = m_services != nullptr ? m_services->GetScheduler() : nullptr;
    env.world = &m_world;
    {
        // The lock covers only the copying. The link is built after its release, so a slow
        // creation doesn't hold up other users of the driver.
        std::lock_guard<CCSI> guard(*this);
        env.settings.crc_algo = crc_algo;
        env.settings.crc_frame_size = crc_frame_size;
        env.settings.tokens_lifetime = tokens_lifetime;
        env.settings.peer_reply_timeout = peer_reply_timeout;
        handshake::HandshakeSettings& hs = env.handshake;
        hs.user_name = m_user_name;
        hs.password = m_password;
        hs.auth_service_name = auth_service_name;
        hs.up_crypt_use = up_crypt_use;
        hs.down_crypt_use = down_crypt_use;
        hs.down_crypt_loyal = down_crypt_loyal;
        hs.protocol_version = protocol_version >> 24;
        hs.peer_reply_timeout_ms = peer_reply_timeout;
        hs.server_reply_timeout_ms = server_reply_timeout;
        hs.server_resolve_timeout_ms = server_resolve_timeout;
    }
    CConnCrypto* link = nullptr;
    const ZvErrCode rc =
        NS_RouterAsNs::CreateConnCrypto(connection, dispatcher, is_default, env, &link);
    // Done before the result is checked, so this copy of the password is cleared on failure too.
    Wipe(env.handshake.password);
    if (rc != 0) return rc;
    // Both out pointers name the same object, hence one more reference than its creation gave.
    link->AddRef();
    *crypto = link;
    *handler = link;
    return 0;
}

// `crypto` must be a CConnCrypto, as CreateConnCrypto hands out, because the cast isn't checked. A
// null one gives a null handler.
void CAuthDriver::GetCryptoHandler(IConnCrypto* crypto, ICryptoConnHandler** handler) {
    if (handler == nullptr) return;
    *handler = crypto != nullptr ? static_cast<CConnCrypto*>(crypto)->GetDispatcher() : nullptr;
}

bool GetService(IModuleServices* services, void** service) {
    if (service == nullptr) return false;
    std::lock_guard<std::mutex> guard(g_driver_lock);
    // A second request fails until FreeService has released the first driver.
    if (g_driver != nullptr) return false;
    if (const ZvErrCode rc = CryptoProvInit()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't start the cryptographic provider");
        return false;
    }
    g_driver = new (std::nothrow) CAuthDriver(services);
    if (g_driver == nullptr) {
        // Undoes the start above, so a failed call leaves no provider start without its stop.
        CryptoProvCleanup();
        return false;
    }
    *service = static_cast<IAuthDriver*>(g_driver);
    return true;
}

void FreeService(void* service) {
    if (service == nullptr) return;
    // GetService stored an IAuthDriver pointer, so the void pointer must go back to that type
    // first. Casting straight to CAuthDriver would skip any base class offset.
    auto* driver = static_cast<CAuthDriver*>(static_cast<IAuthDriver*>(service));
    {
        std::lock_guard<std::mutex> guard(g_driver_lock);
        // Cleared before the delete, so ProcessDriver can't hand out a driver that is being
        // destroyed.
        if (g_driver == driver) g_driver = nullptr;
    }
    delete driver;
    if (const ZvErrCode rc = CryptoProvCleanup())
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't stop the cryptographic provider");
}

// Null while no driver exists. The lock covers only reading the pointer, so a caller must not keep
// using it past FreeService.
CAuthDriver* ProcessDriver() {
    std::lock_guard<std::mutex> guard(g_driver_lock);
    return g_driver;
}

}  // namespace NS_RouterAsNs
