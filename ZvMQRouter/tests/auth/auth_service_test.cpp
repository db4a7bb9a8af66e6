// The authentication service and its built-in driver on test doubles: the
// driver binding, the settings of [AS:NS], and the log-in state a program's
// log-ins, log-outs and the link events move through.
#include "auth/auth_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "asns/auth_driver.h"
#include "runtime/router_test_support.h"
#include "zvsys/ini.h"
#include "zvtest/files.h"
#include "zvtest/log_capture.h"
#include "zvtest/router_stub.h"
#include "zvtest/scratch_dir.h"

namespace {

using NS_RouterAsNs::CAuthDriver;
using NS_RouterCrypto::CAuthService;

// Stands in for the routing module and records name and login id before it answers. A call refused
// through `answer` is therefore in `calls` too, and tests that count calls have to allow for it.
struct NodeRouter : zvtest::RouterStub {
    ZvErrCode SetNodeName(const char* node, uint32_t login_id) override {
        calls.emplace_back(node, login_id);
        return answer;
    }
    std::vector<std::pair<std::string, uint32_t>> calls;
    ZvErrCode answer = 0;
};

// Hands the service the recording router. `auth` stays null in these tests, because they call the
// service directly and do not go through this lookup.
struct Services : zvtest::ModuleServicesStub {
    IRouter* GetRouter() override { return &router; }
    IAuthService* GetAuthService() override { return auth; }
    NodeRouter router;
    IAuthService* auth = nullptr;
};

// A program's connection: its application name and whether it was closed.
struct App : routertest::FakeConnection {
    explicit App(const char* name) : name(name) {}
    void GetName(char* buffer, size_t size) override { snprintf(buffer, size, "%s", name.c_str()); }
    // Counts the call instead of closing anything, and passes the caller's section on to Unlocked,
    // so that the base class can account for its release.
    void Disconnect(bool, bool, ICs* held) override {
        ++disconnects;
        Unlocked(held);
    }
    std::string name;
    int disconnects = 0;
};

// Lives on the stack of AuthTest::Login, so AddRef and Release return fixed numbers and delete
// nothing. A refusal needs no record here because SetAuthDataByUser also returns the code.
struct LoginAnswer : ILoginCallback {
    explicit LoginAnswer(IMsgConnection* c) : connection(c) {}
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }
    void LoginSucceeded(uint32_t id) override { login_id = id; }
    void LoginFailed(uint32_t) override {}
    // The connection is returned with an added reference, which the caller has to release. A null
    // connection is returned as it is.
    IMsgConnection* GetConnection() override {
        if (connection) connection->AddRef();
        return connection;
    }
    void DetachConnection() override {}
    IMsgConnection* connection;
    uint32_t login_id = 0;
};

// Also a stack object without real counting. Logout has no return value that the tests use, so the
// result comes only through these callbacks, and the starting value of `code` shows when neither
// was called.
struct LogoutAnswer : ILogoutCallback {
    explicit LogoutAnswer(IMsgConnection* c) : connection(c) {}
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }
    void LogoutSucceeded() override { code = 0; }
    void LogoutFailed(uint32_t c) override { code = c; }
    // No reference is added here, unlike GetConnectionRef just below; a caller must not release
    // what it gets from this one.
    IMsgConnection* GetConnection() override { return connection; }
    IMsgConnection* GetConnectionRef() override {
        connection->AddRef();
        return connection;
    }
    IMsgConnection* connection;
    ZvErrCode code = 0xFFFFFFFF;
};

// A driver of another major version, registered in this program.
struct OldDriver final : IAuthDriver {
    // Returns success and reports version 1.0, so the refusal must come from the service comparing
    // the numbers with the 2.0 it wants. Each output may be null.
    ZvErrCode CheckVersion(int32_t, int32_t, int32_t* major, int32_t* minor, char,
                           char* build) override {
        if (major) *major = 1;
        if (minor) *minor = 0;
        if (build) *build = 'r';
        return 0;
    }
    ZvErrCode ReadSettings(char*, size_t) override { return 0; }
    ZvErrCode SetAuthData(const char*, uint64_t, char*, size_t) override { return 0; }
    void ClearAuthData() override {}
    ZvErrCode CreateConnCrypto(IConnHandler**, IConnCrypto**, IConnection*, ICryptoConnHandler*,
                               bool) override {
        return 1;
    }
    void GetCryptoHandler(IConnCrypto*, ICryptoConnHandler**) override {}
    // Counts calls of the registration's release function, which shows whether a rejected driver
    // is still given back.
    static inline int freed = 0;
};
OldDriver g_old_driver;
// Registered under the name that the ini gives between colons. The driver object is defined first,
// so it is constructed before this. The pointer is converted to IAuthDriver before it becomes
// void, because the receiver can only cast it back to that same type.
const CServiceDriverRegistration g_old_registration(
    "AuthTestOldDriver",
    [](IModuleServices*, void** service) {
        *service = static_cast<IAuthDriver*>(&g_old_driver);
        return true;
    },
    [](void*) { ++OldDriver::freed; });

// The process has one open ini at a time, and m_open tracks it for the helpers. Tests write an ini
// with OpenIni, then build a service on m_services; TearDown closes the ini even after a failed
// assertion.
class AuthTest : public ::testing::Test {
  protected:
    void TearDown() override { CloseIni(); }

    // The process ini with `text` (owner-only).
    void OpenIni(const std::string& text) {
        // The previous ini must be closed before its file is overwritten and opened again, which
        // lets a test call this repeatedly in a loop.
        CloseIni();
        zvtest::WriteFile(m_dir.Path("r.ini"), text);
        // Replaces the whole mode with 0600. A file created under a common umask is readable by
        // others, and the service refuses such an ini when it holds a password.
        std::filesystem::permissions(m_dir.Path("r.ini"), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
        ASSERT_EQ(ZvIniOpen(m_dir.Path("r.ini").c_str()), 0u);
        m_open = true;
    }
    void CloseIni() {
        // Does nothing when no ini is open, so the extra call from TearDown or OpenIni cannot
        // close one twice.
        if (m_open) ZvIniClose();
        m_open = false;
    }

    // `answer` is gone when this returns, so the service must be finished with the callback by
    // then. `login_id` becomes 0 when the login did not succeed.
    ZvErrCode Login(CAuthService& service, App& app, const std::string& credentials,
                    uint32_t* login_id = nullptr) {
        LoginAnswer answer(&app);
        const ZvErrCode rc =
            service.SetAuthDataByUser(credentials.data(), credentials.size(), &answer);
        if (login_id) *login_id = answer.login_id;
        return rc;
    }
    ZvErrCode Logout(CAuthService& service, App& app) {
        LogoutAnswer answer(&app);
        service.Logout(&answer);
        return answer.code;
    }

    zvtest::ScratchDir m_dir;
    bool m_open = false;
    Services m_services;
};

TEST_F(AuthTest, DriverBindingByScheme) {
    struct Case {
        const char* ini;
        ZvErrCode code;
        const char* line;
    };
    // The rows follow the lookup: AS names the scheme, and a key of that name in [ZvMQCRYPTO]
    // names the driver. A name between colons is looked for among the registered drivers, any
    // other is loaded as a library. An ini without these keys ends up with NS and its built-in
    // driver.
    const Case cases[] = {
        {"[ZvMQROUTER]\nAS=KRB\n", zverr::MQCRYPT_ASDLL_NAME_NOT_SET,
         "Name of DLL for specified AS not set in the INI;AS 'KRB'"},
        {"[ZvMQROUTER]\nAS=\n", zverr::MQCRYPT_ASDLL_NAME_NOT_SET,
         "Name of DLL for specified AS not set in the INI"},
        {"[ZvMQROUTER]\nAS=KRB\n[ZvMQCRYPTO]\nKRB=:NoSuchDriver:\n", zverr::MQCRYPT_LOAD_ASDLL,
         "Couldn't load authentication driver;dll ':NoSuchDriver:'"},
        {"[ZvMQROUTER]\nAS=KRB\n[ZvMQCRYPTO]\nKRB=libzv_no_such_driver.so\n",
         zverr::MQCRYPT_LOAD_ASDLL,
         "Couldn't load authentication driver;dll 'libzv_no_such_driver.so'"},
        {"[ZvMQROUTER]\nAS=Old\n[ZvMQCRYPTO]\nOld=:AuthTestOldDriver:\n", zverr::MQCRYPT_LOAD_ASDLL,
         "Version mismatch: we want module v.02.00, was loaded v.01.00"},
        {"", 0, "Authentication driver loaded;AS 'NS';dll ':RouterAsNS:'"},
    };
    for (const Case& c : cases) {
        OpenIni(c.ini);
        zvtest::CaptureLog();
        // Reference counted: the Release at the end of the round destroys the service, and its
        // driver with it. Each case thus starts without a driver in the process.
        CAuthService* service = new CAuthService(&m_services);
        EXPECT_EQ(service->LoadAuthDriver(), c.code) << c.ini;
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.ini << "\n" << log;
        service->Release();
        // The driver went with the service.
        EXPECT_EQ(NS_RouterAsNs::ProcessDriver(), nullptr);
    }
    // The old driver was loaded, rejected for its version and still handed back, exactly once.
    EXPECT_EQ(OldDriver::freed, 1);
}

TEST_F(AuthTest, DriverSettingsAreClamped) {
    void* first = nullptr;
    ASSERT_TRUE(NS_RouterAsNs::GetService(&m_services, &first));
    void* second = nullptr;
    // Only one built-in driver may exist in the process, so a second request fails while the first
    // is alive.
    EXPECT_FALSE(NS_RouterAsNs::GetService(&m_services, &second));
    EXPECT_FALSE(NS_RouterAsNs::GetService(&m_services, nullptr));
    // The void pointer has to be cast back to IAuthDriver first and only then down to the concrete
    // class. A direct cast could give a wrong address if the class has several bases.
    auto* driver = static_cast<CAuthDriver*>(static_cast<IAuthDriver*>(first));

    struct Case {
        const char* keys;
        uint64_t frame;
        int32_t crc;
        bool up;
        uint32_t version;
        bool warning;
    };
    // Frame sizes: 0 stays 0 and turns digests off, 20 is raised to 32, 100000 is cut to 16384,
    // and -5 falls back to 1024. An unknown digest name gives code 0, and UP_CRYPT_USE=2 counts as
    // off. The protocol version sits in the top byte, so 1 becomes 1 << 24, while 3 is too new and
    // is replaced by 2 with a warning.
    const Case cases[] = {
        {"", 1024, NS_RouterAsNs::kCrcSha, true, 2u << 24, false},
        {"CRC_FRAME_SIZE=0\nCRC_ALGO=md5\n", 0, 102, true, 2u << 24, false},
        {"CRC_FRAME_SIZE=20\nCRC_ALGO=Whirlpool\n", 32, 0, true, 2u << 24, false},
        {"CRC_FRAME_SIZE=100000\nUP_CRYPT_USE=2\nPROTOCOL_VERSION=3\n", 16384, 103, false, 2u << 24,
         true},
        {"CRC_FRAME_SIZE=-5\nPROTOCOL_VERSION=1\nCRC_ALGO=sha2\n", 1024, 105, true, 1u << 24,
         false},
    };
    for (const Case& c : cases) {
        OpenIni(std::string("[AS:NS]\nUSERNAME=N1\n") + c.keys);
        char node[1025] = "x";
        zvtest::CaptureLog();
        EXPECT_EQ(driver->ReadSettings(node, sizeof node), 0u);
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_STREQ(node, "N1");
        EXPECT_EQ(driver->crc_frame_size, c.frame) << c.keys;
        EXPECT_EQ(driver->crc_algo, c.crc) << c.keys;
        EXPECT_EQ(driver->up_crypt_use, c.up) << c.keys;
        EXPECT_EQ(driver->protocol_version, c.version) << c.keys;
        // Compares presence with the expected flag, so a warning that appears without cause fails
        // as well. The text is matched letter by letter, spelling included.
        EXPECT_EQ(log.find(" Initiatior protocol version from ini file(3) is bigger then "
                           "current(2). Skipped.") != std::string::npos,
                  c.warning)
            << log;
    }

    // 255 characters are a password, 256 end the start and change nothing.
    OpenIni("[AS:NS]\nUSERNAME=N2\nPASSWORD=" + std::string(255, 'p') + "\n");
    char node[1025] = "";
    EXPECT_EQ(driver->ReadSettings(node, sizeof node), 0u);
    std::string user, password;
    EXPECT_EQ(driver->GetCredentials(&user, &password), 0u);
    EXPECT_EQ(user, "N2");
    EXPECT_EQ(password, std::string(255, 'p'));
    OpenIni("[AS:NS]\nUSERNAME=N3\nPASSWORD=" + std::string(256, 'q') + "\n");
    zvtest::CaptureLog();
    // The failed read leaves the driver with the earlier credentials, which is why the user name
    // read back below is still N2 and not N3.
    EXPECT_EQ(driver->ReadSettings(node, sizeof node), zverr::COMMON_EXITCODE_FATAL);
    EXPECT_NE(zvtest::GetCapturedLog().find("Exceed length of password in section AS:NS"),
              std::string::npos);
    EXPECT_EQ(driver->GetCredentials(&user, nullptr), 0u);
    EXPECT_EQ(user, "N2");
    // A user name that does not fit is not kept.
    char small[2];
    OpenIni("[AS:NS]\nUSERNAME=N4\n");
    // "N4" needs three bytes with its terminating zero. Unlike the overlong password, this failure
    // also drops the credentials stored before, so the next call finds none.
    EXPECT_EQ(driver->ReadSettings(small, sizeof small), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(driver->GetCredentials(nullptr, nullptr), zverr::MQCRYPT_NO_AUTH_INFO);

    // Credentials of a program.
    const std::string good = "PASSWORD=p;w, USERNAME=N5";
    // A semicolon ends the password, so it is `p`, and the stray `w` is passed over. The comma
    // separates as well, the space before USERNAME is skipped, and the order of the keys does not
    // matter.
    EXPECT_EQ(driver->SetAuthData(good.data(), good.size(), node, sizeof node), 0u);
    EXPECT_STREQ(node, "N5");
    EXPECT_EQ(driver->GetCredentials(&user, &password), 0u);
    EXPECT_EQ(password, "p");
    const std::string nameless = "PASSWORD=p";
    // Credentials without a name are refused, and the refusal empties `node` and discards the N5
    // login stored just before.
    EXPECT_EQ(driver->SetAuthData(nameless.data(), nameless.size(), node, sizeof node),
              zverr::MQCRYPT_BAD_AUTH_INFO);
    EXPECT_STREQ(node, "");
    EXPECT_EQ(driver->GetCredentials(&user, nullptr), zverr::MQCRYPT_NO_AUTH_INFO);
    EXPECT_EQ(driver->SetAuthData(nullptr, 0, node, sizeof node), zverr::COMMON_WRONG_ARGUMENTS);

    // Freeing makes room for a new driver, as the next request shows. That one is freed too,
    // because a driver left behind would make LoadAuthDriver fail in a later test of this process.
    NS_RouterAsNs::FreeService(first);
    EXPECT_EQ(NS_RouterAsNs::ProcessDriver(), nullptr);
    ASSERT_TRUE(NS_RouterAsNs::GetService(&m_services, &first));
    NS_RouterAsNs::FreeService(first);
}

TEST_F(AuthTest, ProgramLoginsAndLogouts) {
    OpenIni("[LoginApps]\napp=launcher\napp=admin\nApp=other\n");
    CAuthService* service = new CAuthService(&m_services);
    ASSERT_EQ(service->LoadAuthDriver(), 0u);
    zvtest::CaptureLog();
    // Having no [AS:NS] credentials is not an error: the call returns 0, logs the fact and leaves
    // the router without a name.
    ASSERT_EQ(service->ReadAuthData(), 0u);
    EXPECT_NE(zvtest::GetCapturedLog().find("Authentication data hasn't been read."),
              std::string::npos);
    EXPECT_TRUE(m_services.router.calls.empty());

    App launcher("launcher"), admin("admin"), other("other"), nameless("");
    EXPECT_EQ(Login(*service, other, "USERNAME=N2;PASSWORD=p"), zverr::MQCRYPT_LOGIN_NOT_PERMITTED);
    // The service asks the connection for its application name, and an empty one is an internal
    // error rather than a missing permission.
    EXPECT_EQ(Login(*service, nameless, "USERNAME=N2;PASSWORD=p"), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_EQ(Login(*service, launcher, "PASSWORD=p"), zverr::MQCRYPT_BAD_AUTH_INFO);
    uint32_t id = 0;
    zvtest::CaptureLog();
    EXPECT_EQ(Login(*service, launcher, "USERNAME=N2;PASSWORD=hidden-pw", &id), 0u);
    const std::string log = zvtest::GetCapturedLog();
    // The password must stay out of the log even when the login succeeds.
    EXPECT_EQ(log.find("hidden-pw"), std::string::npos) << log;
    EXPECT_EQ(id, 2u);  // the refused credentials took login id 1
    ASSERT_EQ(m_services.router.calls.size(), 1u);
    EXPECT_EQ(m_services.router.calls[0], std::make_pair(std::string("N2"), 2u));

    EXPECT_EQ(Login(*service, admin, "USERNAME=N3"), zverr::MQCRYPT_ALREADY_LOGED_IN);
    // `other` fails the permission check before ownership is looked at, while the permitted admin
    // on the next line fails on ownership.
    EXPECT_EQ(Logout(*service, other), zverr::MQCRYPT_LOGIN_NOT_PERMITTED);
    EXPECT_EQ(Logout(*service, admin), zverr::MQCRYPT_LOGOUT_NOT_BY_OWNER);
    // Once the program that logged in is gone, any permitted one may log out.
    service->OnClose(&launcher, 0, 8, "launcher");
    EXPECT_EQ(Logout(*service, admin), 0u);
    ASSERT_EQ(m_services.router.calls.size(), 2u);
    // A log-out is passed to the router as an empty name with the id of the login being ended.
    EXPECT_EQ(m_services.router.calls[1], std::make_pair(std::string(""), 2u));
    EXPECT_EQ(Logout(*service, admin), 0u);  // not logged in: nothing to do
    EXPECT_EQ(m_services.router.calls.size(), 2u);

    // A routing module that refuses the name leaves the router logged out.
    m_services.router.answer = zverr::ROUTE_NODE_NAME_YET_ASSIGNED;
    // The driver had accepted these credentials, so the service has to undo that when the router
    // refuses. If it did not, the next login would be answered as already logged in.
    EXPECT_EQ(Login(*service, admin, "USERNAME=N4"), zverr::ROUTE_NODE_NAME_YET_ASSIGNED);
    m_services.router.answer = 0;
    EXPECT_EQ(Login(*service, admin, "USERNAME=N4", &id), 0u);
    // The attempt that the router refused used up id 3.
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(Logout(*service, admin), 0u);
    service->Release();
}

TEST_F(AuthTest, UnrestrictedLoginsAndFailedLinkLogins) {
    OpenIni(
        "[ZvMQROUTER]\nrestrict_local_login=0\n[LoginApps]\napp=launcher\n"
        "[AS:NS]\nUSERNAME=N1\nPASSWORD=pw\n");
    CAuthService* service = new CAuthService(&m_services);
    ASSERT_EQ(service->LoadAuthDriver(), 0u);
    ASSERT_EQ(service->ReadAuthData(), 0u);
    ASSERT_EQ(m_services.router.calls.size(), 1u);
    EXPECT_EQ(m_services.router.calls[0], std::make_pair(std::string("N1"), 1u));
    // The credentials count as a login, so reading them again is refused just like a program's
    // second login.
    EXPECT_EQ(service->ReadAuthData(), zverr::MQCRYPT_ALREADY_LOGED_IN);

    App anyone("anyone"), link("N7");
    // Logged in from the ini: no program owns the login.
    EXPECT_EQ(Login(*service, anyone, "USERNAME=N2"), zverr::MQCRYPT_ALREADY_LOGED_IN);
    // The first flag tells a local program, true, from a router link, false. While the router is
    // logged in, neither kind is closed.
    service->OnLoginSucceeded(&link, false, false, "N7");
    EXPECT_EQ(link.disconnects, 0);
    service->OnLoginSucceeded(&link, true, false, "N7");

    // After a failed link login every router link is closed at its login,
    // and the router counts as logged in, until a log-out.
    service->OnLoginFailed(&link, zverr::MQCRYPT_BAD_AUTH_INFO);
    // The failed link login takes the node name away from the router, under the id of the login
    // from the ini.
    EXPECT_EQ(m_services.router.calls.back(), std::make_pair(std::string(""), 1u));
    zvtest::CaptureLog();
    service->OnLoginSucceeded(&link, false, false, "N7");
    EXPECT_NE(zvtest::GetCapturedLog().find("Absent auth info - connection closed"),
              std::string::npos);
    EXPECT_EQ(link.disconnects, 1);
    service->OnLoginSucceeded(&link, true, false, "N7");  // local programs stay
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_EQ(Login(*service, anyone, "USERNAME=N2"), zverr::MQCRYPT_ALREADY_LOGED_IN);
    // Any program may log out here: the restriction is off, and a login from the ini has no owner
    // to check against.
    EXPECT_EQ(Logout(*service, anyone), 0u);
    service->OnLoginSucceeded(&link, false, false, "N7");  // not logged in: closed too
    EXPECT_EQ(link.disconnects, 2);
    EXPECT_EQ(Login(*service, anyone, "USERNAME=N2"), 0u);
    service->OnLoginSucceeded(&link, false, false, "N7");
    // The new login ends the closing of links, so the count stays at 2.
    EXPECT_EQ(link.disconnects, 2);
    service->Release();
}

// The router ini says what the router runs: an ini or folder another user
// could change is refused, with or without secrets in it, and so is an ini
// that cannot be examined.
TEST_F(AuthTest, AnIniAnotherUserCouldChangeIsRefused) {
    namespace fs = std::filesystem;
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    const auto folder_mode = fs::perms::owner_all;
    struct Case {
        const char* what;
        // Changes the file or its folder after the ini was opened, so that ReadAuthData meets the
        // new state.
        std::function<void(const std::string& ini, const std::string& folder)> spoil;
        const char* line;  // null: accepted
    };
    // The second row is accepted because this ini holds no password; the next test shows reading
    // rights refused once there is one. The write cases are refused either way, and write access
    // to the folder counts because it allows the file to be replaced.
    const Case cases[] = {
        {"as written", [](const std::string&, const std::string&) {}, nullptr},
        {"readable by others", [&](const std::string& ini, const std::string&) {
             fs::permissions(ini, owner | fs::perms::group_read | fs::perms::others_read);
         }, nullptr},
        {"group-writable", [&](const std::string& ini, const std::string&) {
             fs::permissions(ini, owner | fs::perms::group_write);
         }, "its group or others may write it"},
        {"folder writable by others", [&](const std::string&, const std::string& folder) {
             fs::permissions(folder, folder_mode | fs::perms::others_write | fs::perms::others_exec);
         }, "may be changed by another user"},
        {"folder writable by the group", [&](const std::string&, const std::string& folder) {
             fs::permissions(folder, folder_mode | fs::perms::group_write | fs::perms::group_exec);
         }, "its group or others may write its folder"},
        {"another user's file", [](const std::string& ini, const std::string&) {
             // Needs root, which is why the loop skips this row for other users. A failed
             // assertion leaves only the lambda, not the test.
             ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
         }, "may be changed by another user"},
        {"gone", [](const std::string& ini, const std::string&) { fs::remove(ini); },
         "it cannot be examined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's file" && ::geteuid() != 0) continue;
        const std::string folder = m_dir.Path("d");
        fs::create_directories(folder);
        fs::permissions(folder, folder_mode);
        const std::string ini = folder + "/router.ini";
        zvtest::WriteFile(ini, "[ProgMon]\n");
        fs::permissions(ini, owner);
        CloseIni();
        // The ini is opened while it is still in order, and only then spoiled. The row that
        // removes the file depends on this, since a missing file could not be opened.
        ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
        m_open = true;
        c.spoil(ini, folder);
        CAuthService* service = new CAuthService(&m_services);
        ASSERT_EQ(service->LoadAuthDriver(), 0u);
        zvtest::CaptureLog();
        const ZvErrCode rc = service->ReadAuthData();
        const std::string log = zvtest::GetCapturedLog();
        if (c.line) {
            EXPECT_EQ(rc, zverr::COMMON_EXITCODE_FATAL);
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        } else {
            EXPECT_EQ(rc, 0u) << log;
        }
        service->Release();
        m_services.router.calls.clear();
        CloseIni();
        // Restores the folder's mode before the removal, and the next round creates it afresh, so
        // no case inherits another's permissions.
        fs::permissions(folder, folder_mode);
        fs::remove_all(folder);
    }
}

TEST_F(AuthTest, SecretsAndTheScramblingKeySetting) {
    namespace fs = std::filesystem;
    struct Case {
        const char* ini;
        fs::perms mode;
        ZvErrCode code;
        const char* line;
    };
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    // Reading rights for others matter only with a secret to protect: the empty PASSWORD passes at
    // mode 0604, a filled one fails at 0640. Rights of the owner, such as execute, are no reason
    // to refuse. A scrambling key of 5 digits is rejected and one of 12 accepted.
    const Case cases[] = {
        {"[AS:NS]\nUSERNAME=N1\nPASSWORD=pw\n", owner | fs::perms::group_read,
         zverr::COMMON_EXITCODE_FATAL, "mode 0640"},
        {"[AS:Local]\napp=pw\n", owner | fs::perms::others_write, zverr::COMMON_EXITCODE_FATAL,
         "mode 0602"},
        {"[AS:NS]\nUSERNAME=N1\nPASSWORD=\n", owner | fs::perms::others_read, 0, nullptr},
        {"[AS:NS]\nUSERNAME=N1\nPASSWORD=pw\n", owner | fs::perms::owner_exec, 0, nullptr},
        {"[ZvMQROUTER]\nlocal_password_key=12345\n", owner, zverr::COMMON_WRONG_ARGUMENTS,
         "local_password_key"},
        {"[ZvMQROUTER]\nlocal_password_key=0102030405ab\n", owner, 0, nullptr},
    };
    for (const Case& c : cases) {
        OpenIni(c.ini);
        // OpenIni has just set the mode to 0600, so the mode under test must be applied after it.
        fs::permissions(m_dir.Path("r.ini"), c.mode);
        CAuthService* service = new CAuthService(&m_services);
        ASSERT_EQ(service->LoadAuthDriver(), 0u);
        zvtest::CaptureLog();
        EXPECT_EQ(service->ReadAuthData(), c.code) << c.ini;
        const std::string log = zvtest::GetCapturedLog();
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
            // The refusal may name the file and its mode but must not quote the password, which is
            // `pw` in the rows that have one.
            EXPECT_EQ(log.find("pw"), std::string::npos) << log;
        }
        service->Release();
        // The accepted logins leave SetNodeName calls in the shared stub; clearing them keeps one
        // case's record out of the next.
        m_services.router.calls.clear();
    }
}

}  // namespace
