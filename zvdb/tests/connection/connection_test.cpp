// Start and stop, driver binding, connect strings, start-up statements and
// releasing connections, over the test driver.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/driver_fixture.h"
#include "zvdb/zvdb.h"

namespace {

using zvdbtest::DriverTest;

// Checks the life of the library and its connections: counted start and stop, loading a driver and
// checking its version, opening from a connection string, running start-up statements from an ini
// file, and releasing shared handles. The connection tests plan the driver's answers through drv,
// call the public functions, then compare result code, log text and the recorded driver calls.
// Their fixture ends each test by requiring that no connection or service of the test driver is
// still alive.
TEST(DBStartup, CleanupCountsStartsAndReportsOpenHandlesAtTheLast) {
    zvtest::CaptureLog();
    EXPECT_EQ(ZvDBCleanup(), zverr::COMMON_NOT_INITIALIZED);
    EXPECT_EQ(ZvDBStartup(), 0u);
    // Two starts need two cleanups: the first cleanup is silent, the second writes to the log, and
    // a third is refused as not initialized.
    EXPECT_EQ(ZvDBStartup(), 0u);
    EXPECT_EQ(ZvDBCleanup(), 0u);
    EXPECT_EQ(zvtest::GetCapturedLog(), "");
    zvtest::CaptureLog();
    EXPECT_EQ(ZvDBCleanup(), 0u);
    EXPECT_NE(zvtest::GetCapturedLog(), "");
    EXPECT_EQ(ZvDBCleanup(), zverr::COMMON_NOT_INITIALIZED);
}

class DBConnectionTest : public DriverTest {
  protected:
    // The counts are read through drv, which points into the driver library, so they are checked
    // before the base class closes its handle.
    void TearDown() override {
        // Nothing a test made is left behind.
        EXPECT_EQ(drv->live_connections, 0);
        EXPECT_EQ(drv->live_services, 0);
        DriverTest::TearDown();
        // With an error code argument, remove reports a failure there instead of throwing out of
        // the teardown.
        std::error_code ec;
        if (!m_ini.empty()) std::filesystem::remove(m_ini, ec);
    }
    // A connection string naming an ini file with this text.
    std::string WithIni(const std::string& text, const std::string& driver_part = "x") {
        // The process id keeps test programs running side by side apart. Within one test a second
        // call overwrites the same file.
        m_ini = (std::filesystem::temp_directory_path() /
                 ("zvdb-conn-" + std::to_string(getpid()) + ".ini"))
                    .string();
        std::ofstream(m_ini) << text;
        return "drv;" + m_ini + ";" + driver_part;
    }

    std::string m_ini;
};

// One connection string with its expected outcome. For a successful open, calls leaves out the
// release that the test itself causes.
struct OpenCase {
    const char* connection;
    ZvErrCode code;
    const char* calls;     // the driver calls, in order
    const char* log_part;  // a text the log holds ("" for none expected)
};

TEST_F(DBConnectionTest, OpenConnectionFollowsTheConnectionString) {
    // What follows the first semicolon goes to Connect as it stands, so "drv;;x" gives
    // "Connect(;x)". A string without any semicolon fails before the driver is asked for a
    // service. A rest without its own semicolon is refused after Connect, so the connection and
    // the service are released again.
    const OpenCase cases[] = {
        {"drv", 2, "", ""},
        {"drv;", 2,
         "GetService;CheckVersion;CreateConnection;Connect();Release;FreeService;",
         ";zvdb;error;zverr 2=0x2 - 'COMMON:WRONG_ARGUMENTS';Wrong DB connection string format ''"},
        {"drv;;x", 0, "GetService;CheckVersion;CreateConnection;Connect(;x);", ""},
        {":x:;;y", 2, "", ";db;error;zverr 2=0x2 - 'COMMON:WRONG_ARGUMENTS';can't load DB driver :x:"},
        {"nosuchdriver;;y", 4, "", "zverr 4=0x4 - 'COMMON:SYSCALL_FAILED';can't load DB driver nosuchdriver"},
        {"drv;USER=a,PASSWORD=s", 2,
         "GetService;CheckVersion;CreateConnection;Connect(USER=a,PASSWORD=s);Release;"
         "FreeService;",
         "Wrong DB connection string format 'USER=a,PASSWORD=***'"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.connection);
        drv->calls.clear();
        // A marker that is no real address: if it is still there after a failed open, the output
        // was left untouched.
        ZvDBConnection* conn = reinterpret_cast<ZvDBConnection*>(0x1);
        EXPECT_EQ(ZvDBOpenConnection(nullptr, c.connection, &conn), c.code);
        const std::string log = Log();
        if (c.code != 0) {
            EXPECT_EQ(conn, reinterpret_cast<ZvDBConnection*>(0x1));
        } else {
            EXPECT_EQ(ZvDBFreeConnection(conn), 0u);
            // Freeing the connection added two entries; dropping them turns six calls into the
            // four that the open made.
            drv->calls.resize(drv->calls.size() - 2);  // Release, FreeService
        }
        EXPECT_EQ(Calls(), c.calls);
        // An empty log_part is found at position 0 of whatever was logged, so such rows put no
        // demand on the log here.
        EXPECT_NE(log.find(c.log_part), std::string::npos) << log;
        EXPECT_EQ(log.find("PASSWORD=s"), std::string::npos) << log;
    }
    const std::string too_long(260, 'd');
    ZvDBConnection* conn = nullptr;
    EXPECT_EQ(ZvDBCreateConnection(too_long.c_str(), &conn), 2u);
    EXPECT_EQ(ZvDBOpenConnection(nullptr, (too_long + ";;x").c_str(), &conn), 2u);
    EXPECT_EQ(ZvDBCreateConnection(nullptr, &conn), 2u);
    EXPECT_EQ(ZvDBOpenConnection(nullptr, "drv;;x", nullptr), 2u);
}

TEST_F(DBConnectionTest, DriverVersionMustBeMajorEight) {
    const struct {
        const char* driver;
        const char* file;
        ZvErrCode code;
        const char* line;
    } cases[] = {
        {"drv7", "libdrv7x64.so", 10, "we want module v.08.00, was loaded v.07.00"},
        {"drv9", "libdrv9x64.so", 10, "we want module v.08.00, was loaded v.09.00"},
        {"drv85", "libdrv85x64.so", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        ZvDBConnection* conn = nullptr;
        EXPECT_EQ(ZvDBCreateConnection(c.driver, &conn), c.code);
        const std::string log = Log();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        if (c.code == 0) {
            EXPECT_NE(log.find(";db;;connection with driver drv85 created"), std::string::npos)
                << log;
            EXPECT_TRUE(zvdbtest::IsLoaded(c.file));
            EXPECT_EQ(ZvDBFreeConnection(conn), 0u);
        } else {
            EXPECT_NE(log.find(std::string("can't get DB service from driver ") + c.driver),
                      std::string::npos);
        }
        // The fixture holds a handle on libdrv64.so, not on these libraries, so they must be
        // unloaded once the connection is refused or freed.
        EXPECT_FALSE(zvdbtest::IsLoaded(c.file));
    }
}

TEST_F(DBConnectionTest, RefusedServicesAndConnectionsLeaveNothingBound) {
    ZvDBConnection* conn = nullptr;
    drv->get_service_fails = true;
    EXPECT_EQ(ZvDBCreateConnection("drv", &conn), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_NE(Log().find("can't get DB service from driver drv"), std::string::npos);
    drv->get_service_fails = false;

    drv->answers["CheckVersion"] = zverr::COMMON_WRONG_BUILD;
    EXPECT_EQ(ZvDBCreateConnection("drv", &conn), zverr::COMMON_WRONG_BUILD);
    // Log() also empties what it returns, so this looks at the second attempt alone. A wrong build
    // is passed on without the extra log line that the unknown code 0x8001 gets below.
    EXPECT_EQ(Log().find("Unknown load error"), std::string::npos);
    drv->answers["CheckVersion"] = 0x8001;
    EXPECT_EQ(ZvDBCreateConnection("drv", &conn), 0x8001u);
    EXPECT_NE(Log().find("Unknown load error"), std::string::npos);
    // CheckVersion has to succeed again, or the planned CreateConnection failure would not be
    // reached.
    drv->answers.clear();

    drv->answers["CreateConnection"] = 0x8000;
    EXPECT_EQ(ZvDBCreateConnection("drv", &conn), 0x8000u);
    EXPECT_NE(Log().find(";db;error;can't open connection with driver drv"), std::string::npos);
    // The list covers all four attempts. The first has no FreeService because no service was
    // handed out; the last has no Release because no connection was made.
    EXPECT_EQ(Calls(),
              "GetService;GetService;CheckVersion;FreeService;GetService;"
              "CheckVersion;FreeService;GetService;CheckVersion;CreateConnection;FreeService;");
}

TEST_F(DBConnectionTest, IniSettingsAndStartupStatements) {
    ZvDBConnection* conn = nullptr;
    // An empty start-up section runs nothing and succeeds.
    ASSERT_EQ(ZvDBOpenConnection(nullptr, WithIni("[zvdb:execute_on_startup]\n").c_str(), &conn),
              0u);
    EXPECT_EQ(Calls(),
              "GetService;CheckVersion;CreateConnection;Connect(" + m_ini +
                  ";x);LoadHintsFromIni;LoadThresholdsFromIni;");
    EXPECT_EQ(ZvDBFreeConnection(conn), 0u);

    // The first failing statement stops the section and fails the connect.
    drv->calls.clear();
    drv->answers["Execute"] = 0x8001;
    // Failing hints are logged but do not decide the result: the open goes on to the statements
    // and returns the code of Execute.
    drv->answers["LoadHintsFromIni"] = 5;
    EXPECT_EQ(ZvDBOpenConnection(
                  nullptr, WithIni("[zvdb:execute_on_startup]\nA=1\nB\n").c_str(), &conn),
              0x8001u);
    const std::string log = Log();
    EXPECT_NE(log.find("Cannot load sql hints from ini-file '" + m_ini + "'"), std::string::npos);
    EXPECT_NE(log.find("0x8001 - 'DB:DRIVER_ERROR';Startup statement 'A=1' from ini-file caused db-error"),
              std::string::npos)
        << log;
    EXPECT_EQ(Calls().find("Execute(B)"), std::string::npos);
    drv->answers.clear();

    // A section past the old 32767-byte limit runs whole.
    std::string big = "[zvdb:execute_on_startup]\n";
    for (int i = 0; i < 4000; ++i) big += "INSERT INTO t VALUES(" + std::to_string(i) + ")\n";
    ASSERT_GT(big.size(), 40000u);
    drv->calls.clear();
    ASSERT_EQ(ZvDBOpenConnection(nullptr, WithIni(big).c_str(), &conn), 0u);
    // Four calls open the connection, two load hints and thresholds, and each of the 4000 lines is
    // one Execute: 4006 in all.
    EXPECT_EQ(drv->calls.size(), 4u + 2u + 4000u);
    EXPECT_EQ(drv->calls.back(), "Execute(INSERT INTO t VALUES(3999))");

    // With the continue flag every line runs; the result is still 0.
    drv->calls.clear();
    drv->answers["Execute"] = 0x8001;
    ZvIniHandle ini = 0;
    ASSERT_EQ(ZvIniCustOpen(&ini, m_ini.c_str()), 0u);
    // The section is named without the "zvdb:" that stands before it in the file. The last
    // argument is the continue flag: every Execute fails here, yet all 4000 are tried.
    EXPECT_EQ(ZvDBExecuteIniSection(conn, ini, "execute_on_startup", 1), 0u);
    EXPECT_EQ(drv->calls.size(), 4000u);
    EXPECT_EQ(ZvDBExecuteIniSection(conn, ini, "absent", 0), 0u);
    EXPECT_EQ(ZvDBExecuteIniSection(conn, ini, std::string(246, 's').c_str(), 0), 2u);
    ZvIniCustClose(ini);
    EXPECT_EQ(ZvDBFreeConnection(conn), 0u);

    // A missing ini file fails the connect.
    EXPECT_NE(ZvDBOpenConnection(nullptr, "drv;/nonexistent/zvdb.ini;x", &conn), 0u);
    EXPECT_NE(Log().find("Cannot open ini-file '/nonexistent/zvdb.ini' with additional"),
              std::string::npos);
}

TEST_F(DBConnectionTest, DuplicatesAndClose) {
    ZvDBConnection* conn = nullptr;
    ASSERT_EQ(ZvDBOpenConnection(nullptr, "drv;;x", &conn), 0u);
    ZvDBConnection* twin = nullptr;
    ASSERT_EQ(ZvDBDuplicateConnectionHandle(conn, &twin), 0u);
    // A duplicate is the same pointer with one more reference, so each handle needs its own free
    // or close. After the first free the connection and its service are still alive.
    EXPECT_EQ(twin, conn);
    EXPECT_EQ(ZvDBFreeConnection(conn), 0u);
    EXPECT_EQ(drv->live_connections, 1);
    EXPECT_EQ(drv->live_services, 1);
    EXPECT_TRUE(zvdbtest::IsLoaded("libdrv64.so"));

    drv->answers["Disconnect"] = 0x8003;
    // A close whose disconnect fails returns that error and keeps the connection, so the handle
    // stays usable and can be closed again.
    EXPECT_EQ(ZvDBCloseConnection(twin), 0x8003u);
    EXPECT_EQ(drv->live_connections, 1);
    drv->answers.clear();
    EXPECT_EQ(ZvDBDisconnect(twin), 0u);
    EXPECT_EQ(ZvDBCloseConnection(twin), 0u);
    EXPECT_EQ(drv->live_connections, 0);
}

}  // namespace
