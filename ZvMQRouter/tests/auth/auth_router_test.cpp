// The router program's log-in: credentials from its ini or from a program,
// the programs allowed to log it in and out, the local password store at
// connect, and the settings that end the start. The router runs from
// build/bin in a folder of the test's own with an owner-only ini and a free
// port; the programs are this process's connections on the client library.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/router_process.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a router process of its own and gathers what must be undone or checked at the
// end. Connect records the handles that TearDown frees, and a test puts into m_secrets the texts
// that TearDown then looks for in the finished log.
class AuthRouterTest : public ::testing::Test {
  protected:
    // The client library is started once for all the tests here and cleaned up after the last one,
    // so no test may call the cleanup itself.
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0u); }
    static void TearDownTestSuite() { ZvMQCleanup(); }

    // The router's ini: `router_keys` go into [ZvMQROUTER], `sections` after.
    void WriteIni(const std::string& router_keys, const std::string& sections,
                  fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        // Only writes the file, for tests that use Run and expect the router to exit by itself.
        // The fixed keys and `router_keys` come before `sections`, because a section header among
        // them would move the later keys out of [ZvMQROUTER].
        m_router.WriteIni("threads=2\nlrpcq_peer_alive_timeout=30000\n" + router_keys, sections,
                          mode);
    }
    void StartRouter(const std::string& router_keys, const std::string& sections) {
        m_router.Start("threads=2\nlrpcq_peer_alive_timeout=30000\n" + router_keys, sections);
    }
    // A program's connection; its result in `code` when asked.
    ZvMQConnHandle Connect(const std::string& name, const std::string& password = "",
                           ZvErrCode* code = nullptr) {
        ZvMQConnHandle handle{};
        EXPECT_EQ(ZvMQCreateConnection(&handle), 0u);
        std::string conn = m_router.ConnString(name);
        if (!password.empty()) conn += ";PASSWORD=" + password;
        int fatal = 0;
        const ZvErrCode rc = ZvMQConnectEx(handle, conn.c_str(), 10000, &fatal);
        // A caller that passes `code` judges the result itself; without it a failed connect counts
        // as a test failure.
        if (code)
            *code = rc;
        else
            EXPECT_EQ(rc, 0u) << name;
        // The handle is recorded even when the connect failed, since it was created all the same
        // and has to be freed.
        m_handles.push_back(handle);
        return handle;
    }
    void Free(ZvMQConnHandle handle) {
        ZvMQFreeConnection(handle);
        // Without this, TearDown would free the same handle a second time.
        std::erase(m_handles, handle);
    }
    void TearDown() override {
        // The order matters: connections go first, then the router stops, and only then is the log
        // read, so the search for secrets also covers what the router writes while it shuts down.
        for (ZvMQConnHandle h : m_handles) ZvMQFreeConnection(h);
        m_router.Stop();
        const std::string log = Log();
        for (const std::string& secret : m_secrets)
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
        m_router.PrintLogOnFailure();
    }

    std::string Log() const { return m_router.Log(); }
    bool WaitForLog(const std::string& text) { return m_router.WaitForLog(text); }

    // True when a message posted by `from` to `to` reaches `receiver`.
    static bool Delivered(ZvMQConnHandle from, const std::string& to, ZvMQConnHandle receiver) {
        CZvMsgPtr msg;
        EXPECT_EQ(ZvMsgCreateMessage(msg.Put()), 0u);
        ZvMsgSetCategory(msg, "AuthTest");
        ZvMsgSetType(msg, 7);
        ZvMsgSetAddrTo(msg, to.c_str());
        // A refused post counts as not delivered, so a false result does not tell refusal from
        // loss.
        if (ZvMQPostMsg(from, msg) != 0) return false;
        // Up to five waits of 300 each. The content of what arrives is not compared, so the
        // receiver must have no other message waiting or the answer is wrongly true.
        for (int tries = 0; tries < 5; ++tries) {
            CZvMsgPtr got;
            if (ZvMQGetMsg(receiver, got.Put(), 300) == 0 && got) return true;
        }
        return false;
    }

    zvtest::RouterProcess m_router;
    std::vector<ZvMQConnHandle> m_handles;
    // Texts the router's log must never show.
    std::vector<std::string> m_secrets;
};

TEST_F(AuthRouterTest, SettingsThatEndTheStartWithThirteen) {
    // One character over the limit: a password of 255 is accepted in the next test.
    const std::string long_password(256, 'q');
    struct Case {
        std::string router_keys, sections;
        fs::perms mode;
        std::vector<std::string> lines;
    };
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"AS=KRB\n",
         "",
         owner,
         {"Name of DLL for specified AS not set in the INI;AS 'KRB'", "Couldn't load auth module"}},
        {"",
         "[AS:NS]\nUSERNAME=N1\nPASSWORD=" + long_password + "\n",
         owner,
         {"Exceed length of password in section AS:NS", "Couldn't start authenticator"}},
        {"",
         "[AS:NS]\nUSERNAME=N1\nPASSWORD=Mode-Secret\n",
         owner | fs::perms::group_read | fs::perms::others_read,
         {"router.ini';mode 0644", "Couldn't start authenticator"}},
        {"",
         "[AS:Local]\napp1=Local-Secret\n",
         owner | fs::perms::group_write,
         {";mode 0620", "Couldn't start authenticator"}},
        {"local_password_key=00112233445\n",
         "",
         owner,
         {"local_password_key of section ZvMQROUTER", "Couldn't start authenticator"}},
    };
    for (const Case& c : cases) {
        WriteIni(c.router_keys, c.sections, c.mode);
        // A log left by the previous case could otherwise satisfy the search for this case's
        // lines. Removing a file that does not exist yet is not an error.
        fs::remove(m_router.LogPath());
        EXPECT_EQ(m_router.Run(30000), 13) << c.router_keys << c.sections;
        const std::string log = Log();
        for (const std::string& line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // Eight characters of the long password are enough to look for, so a shortened copy in the
        // log would be found too.
        for (const char* secret : {"qqqqqqqq", "Mode-Secret", "Local-Secret"})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(AuthRouterTest, IniCredentialsLogTheRouterIn) {
    const std::string password(255, 'k');
    // Only the first 40 characters are searched for, which also catches a password that was cut
    // before it was logged.
    m_secrets = {password.substr(0, 40)};
    StartRouter("", "[AS:NS]\nUSERNAME=N1\nPASSWORD=" + password + "\n[LoginApps]\napp=app1\n");
    // The programs connect only after the name is set, because app1 reads the node name it was
    // given at connect.
    ASSERT_TRUE(WaitForLog("Nodename 'N1' set")) << Log();
    EXPECT_NE(Log().find("Authentication data has been read;node_name 'N1';login_id 1"),
              std::string::npos);
    const ZvMQConnHandle app1 = Connect("app1"), app2 = Connect("app2");
    // A program learns the node's name from the router at connect.
    char node[64] = "";
    // Goes in as the room in `node`, terminating zero included.
    uint64_t size = sizeof node;
    EXPECT_EQ(ZvMQGetNodeName(app1, node, &size), 0u);
    EXPECT_STREQ(node, "N1");
    // The node's name addresses its programs.
    EXPECT_TRUE(Delivered(app2, "N1.app1", app1));
    EXPECT_FALSE(Delivered(app2, "N9.app1", app1));
    uint32_t id = 0;
    // A login taken from the ini blocks a program's login just as another program's would, even
    // for a program listed in [LoginApps].
    EXPECT_EQ(ZvMQLogin(app1, "USERNAME=N2;PASSWORD=other", &id), zverr::MQCRYPT_ALREADY_LOGED_IN);
    // Logged in from the ini, the router may be logged out by a permitted program.
    EXPECT_EQ(ZvMQLogout(app2), zverr::MQCRYPT_LOGIN_NOT_PERMITTED);
    EXPECT_EQ(ZvMQLogout(app1), 0u);
    EXPECT_TRUE(WaitForLog("Logout;node_name 'N1'")) << Log();
}

TEST_F(AuthRouterTest, PermittedProgramsLogTheRouterInAndOut) {
    m_secrets = {"Pw-Launcher", "Pw-Admin"};
    // The third entry is spelled `App`, and the refusal of `other` below shows that the key is
    // matched by case.
    StartRouter("", "[LoginApps]\napp=launcher\napp=admin\nApp=other\n");
    EXPECT_TRUE(WaitForLog("Authentication data hasn't been read.")) << Log();
    const ZvMQConnHandle launcher = Connect("launcher"), admin = Connect("admin"),
                         other = Connect("other");
    uint32_t id = 0;
    EXPECT_EQ(ZvMQLogin(other, "USERNAME=N2;PASSWORD=Pw-Launcher", &id),
              zverr::MQCRYPT_LOGIN_NOT_PERMITTED);
    ASSERT_EQ(ZvMQLogin(launcher, "USERNAME=N2;PASSWORD=Pw-Launcher", &id), 0u);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(Delivered(admin, "N2.launcher", launcher));
    EXPECT_EQ(ZvMQLogin(admin, "USERNAME=N3;PASSWORD=Pw-Admin", &id),
              zverr::MQCRYPT_ALREADY_LOGED_IN);
    // admin is permitted but does not own the login. `other` on the next line gets the permission
    // error instead, so permission is checked before ownership.
    EXPECT_EQ(ZvMQLogout(admin), zverr::MQCRYPT_LOGOUT_NOT_BY_OWNER);
    EXPECT_EQ(ZvMQLogout(other), zverr::MQCRYPT_LOGIN_NOT_PERMITTED);

    // Once the program that logged in is gone, any permitted one may log out.
    Free(launcher);
    // The router notices the closed connection in its own time. A log-out sent before that would
    // still be refused as not by the owner.
    ASSERT_TRUE(WaitForLog("Incoming local connection closed;name 'launcher'")) << Log();
    EXPECT_EQ(ZvMQLogout(admin), 0u);
    EXPECT_TRUE(WaitForLog("Logout;node_name 'N2'")) << Log();
    uint32_t second_id = 0;
    EXPECT_EQ(ZvMQLogin(admin, "USERNAME=N3;PASSWORD=Pw-Admin", &second_id), 0u);
    // Login ids keep growing across log-outs, so the second login can be told from the first.
    EXPECT_GT(second_id, id);
}

TEST_F(AuthRouterTest, UnrestrictedLoginsLetEveryProgramIn) {
    StartRouter("restrict_local_login=0\n", "[LoginApps]\napp=launcher\n");
    const ZvMQConnHandle anyone = Connect("anyone"), second = Connect("second");
    uint32_t id = 0;
    ASSERT_EQ(ZvMQLogin(anyone, "USERNAME=N4", &id), 0u);
    // Lifting the restriction removes only the check against [LoginApps]; the login still belongs
    // to the program that made it.
    EXPECT_EQ(ZvMQLogout(second), zverr::MQCRYPT_LOGOUT_NOT_BY_OWNER);
    EXPECT_EQ(ZvMQLogout(anyone), 0u);
    // Sent after the log-out, so the refusal is about the missing USERNAME and not about an
    // existing login. A missing PASSWORD was accepted above.
    EXPECT_EQ(ZvMQLogin(second, "PASSWORD=x", &id), zverr::MQCRYPT_BAD_AUTH_INFO);
}

TEST_F(AuthRouterTest, LocalPasswordsAtConnect) {
    zvtest::WriteFile(m_router.Path("in.txt"), "4f70656e2d5061737331\n");  // "Open-Pass1"
    // The router below is started without local_password_key, so the key argument given to the
    // script has to match what the router uses in that case.
    ASSERT_EQ(zvtest::RunProgram({"python3", ZV_SCRAMBLE_SCRIPT, "6679524EBD73",
                                  m_router.Path("in.txt"), m_router.Path("out.txt")}),
              0);
    std::string scrambled = zvtest::ReadFile(m_router.Path("out.txt"));
    // Drops the line end so that it does not break the ini line built below. If the text had no
    // other characters, npos + 1 wraps to 0 and the whole string is erased.
    scrambled.erase(scrambled.find_last_not_of("\r\n") + 1);
    m_secrets = {"Open-Pass1", "Plain-Pass2"};
    StartRouter("", "[AS:Local]\nlisted=" + scrambled + "\nplainapp=Plain-Pass2\n");
    EXPECT_TRUE(WaitForLog("Not encrypted local password used;app 'plainapp'")) << Log();
    // The scrambled entry must not draw the warning. The wait above matters here, since it shows
    // that the router has already examined the passwords.
    EXPECT_EQ(Log().find("app 'listed'"), std::string::npos);

    struct Case {
        const char* app;
        const char* password;
        ZvErrCode code;
    };
    // A program without an entry may connect with no password, but offering one is refused because
    // there is nothing to compare it with.
    const Case cases[] = {
        {"unlisted", "", 0},
        {"unlisted2", "any", zverr::MQCRYPT_BAD_AUTH_INFO},
        {"listed", "Open-Pass1", 0},
        {"plainapp", "Plain-Pass2", 0},
    };
    for (const Case& c : cases) {
        // Starts as a value that cannot be mistaken for success if the connect leaves it
        // untouched.
        ZvErrCode code = 0xFFFFFFFF;
        Connect(c.app, c.password, &code);
        EXPECT_EQ(code, c.code) << c.app;
    }
    // A listed program with a wrong password, one differing only in case, or none.
    for (const char* password : {"open-pass1", "Open-Pass", ""}) {
        ZvErrCode code = 0xFFFFFFFF;
        Connect("listed", password, &code);
        EXPECT_EQ(code, zverr::MQCRYPT_BAD_AUTH_INFO) << password;
    }
    EXPECT_NE(Log().find("Local password for application - 'listed' verification failed"),
              std::string::npos);
}

}  // namespace
