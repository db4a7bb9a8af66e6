// NS_RouterAsNs::CAuthDriver, the built-in authentication driver of the
// scheme "NS", registered in the program's driver registry as "RouterAsNS"
// (driver string ":RouterAsNS:"). It holds the router's credentials (user
// name, which is the node name, and password) and the settings of section
// [AS:NS] of the router ini, and gives every connection its link object.
//
// At most one driver exists in a process (GetService refuses a second); the
// cryptographic provider is started with it and stopped when it goes. The
// lock guards the credentials and the settings while they are written; the
// link objects read the settings without it after start-up.
#pragma once

#include <cstdint>
#include <string>

#include "asns/link_world.h"
#include "module/auth_driver_interface.h"
#include "runtime/lock.h"

namespace NS_RouterAsNs {

// CRC_ALGO codes.
enum : int32_t {
    kCrcNone = 0,
    kCrcMd2 = 100,
    kCrcMd4 = 101,
    kCrcMd5 = 102,
    kCrcSha = 103,
    kCrcRipemd160 = 104,
    kCrcSha2 = 105
};

class CAuthDriver final : public IAuthDriver, public CCSI {
  public:
    explicit CAuthDriver(IModuleServices* services);
    ~CAuthDriver();

    ZvErrCode ReadSettings(char* node_name, size_t size) override;
    ZvErrCode SetAuthData(const char* credentials, uint64_t length, char* node_name,
                          size_t size) override;
    void ClearAuthData() override;
    ZvErrCode CreateConnCrypto(IConnHandler** handler, IConnCrypto** crypto,
                               IConnection* connection, ICryptoConnHandler* dispatcher,
                               bool is_default) override;
    void GetCryptoHandler(IConnCrypto* crypto, ICryptoConnHandler** handler) override;

    // The stored credentials (either output may be null); MQCRYPT:NO_AUTH_INFO
    // when no user name is stored.
    ZvErrCode GetCredentials(std::string* user_name, std::string* password);

    // Settings, as ReadSettings stored them.
    int32_t crc_algo = kCrcSha;
    uint64_t crc_frame_size = 1024;
    bool up_crypt_use = true;
    int32_t up_crypt_algo = 8;  // Blowfish
    int32_t up_crypt_mode = 3;  // CFB
    bool down_crypt_use = true;
    bool down_crypt_loyal = false;
    int32_t down_crypt_algo = 8;
    int32_t down_crypt_mode = 3;
    uint32_t protocol_version = 2u << 24;
    int32_t peer_reply_timeout = 15000;
    int32_t server_reply_timeout = 15000;
    int32_t server_resolve_timeout = 15000;
    int32_t tokens_lifetime = -1;
    std::string auth_service_name = "ASNS";

  private:
    void ReadOtherSettings();

    IModuleServices* m_services;
    CModuleLinkWorld m_world;
    std::string m_user_name;
    std::string m_password;
};

// The entry points the registry holds.
bool GetService(IModuleServices* services, void** service);
void FreeService(void* service);
// The process's driver (null while none exists).
CAuthDriver* ProcessDriver();

// Keeps the driver's registration in a program that links the modules
// (called by the composition root, shell/builtin_modules.cpp).
void LinkBuiltinDriver();

}  // namespace NS_RouterAsNs
