// The messaging environment: its settings, the attempt suffix, and the
// libraries it starts and stops.
#include "ext/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext/errors.h"
#include "testing/ext_fixture.h"

namespace {

using exttest::ExtTest;

// Builds environments from written settings and checks the values read, the defaults in their
// place and the effect of the attempt suffix. The last test swaps the library calls for recorders
// that append their names to g_calls, then compares that list with the expected order of starts
// and stops. g_failing picks the one call that fails, so both globals must be reset before each
// environment is built there.
class Environment : public ExtTest {};

TEST_F(Environment, SettingsAndTheirDefaults) {
    const struct {
        const char* name;
        std::string mq, repl;
        std::string conn;
        // Each value has its own key: in the second case timeout=11 gives ConnectTimeout, the
        // first section's reconnect_timeout=22 gives ReconnectPause, and the second section's 55
        // gives StreamServiceInterval.
        int32_t connect, pause, receive, send, interval;
    } cases[] = {
        {"no options:mq", "", "", "", 3000, 1000, 500, 30000, 3000},
        {"every key",
         "data_connecton_string=APPNAME=X;PORT=4001\ntimeout=11\nreconnect_timeout=22\n"
         "get_msg_timeout=33\nsend_msg_timeout=44",
         "reconnect_timeout=55", "APPNAME=X;PORT=4001", 11, 22, 33, 44, 55},
        // reconnect_timeout of each section sets its own value only.
        {"repl only", "", "reconnect_timeout=77", "", 3000, 1000, 500, 30000, 77},
        {"mq only", "reconnect_timeout=66", "", "", 3000, 66, 500, 30000, 3000},
        {"key spelled right is not read", "data_connection_string=APPNAME=Y", "", "", 3000, 1000,
         500, 30000, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZvEnvironment env(WriteSettings(c.mq, c.repl).c_str());
        EXPECT_EQ(env.ConnectionString(), c.conn);
        EXPECT_EQ(env.ConfiguredConnectionString(), c.conn);
        EXPECT_EQ(env.ConnectTimeout(), c.connect);
        EXPECT_EQ(env.ReconnectPause(), c.pause);
        EXPECT_EQ(env.ReceiveTimeout(), c.receive);
        EXPECT_EQ(env.SendTimeout(), c.send);
        EXPECT_EQ(env.StreamServiceInterval(), c.interval);
    }
}

// A negative time-out would be an endless wait of the libraries.
TEST_F(Environment, NegativeTimeoutsTakeTheirDefaults) {
    CZvEnvironment env(
        WriteSettings("get_msg_timeout=-1\ntimeout=-5", "reconnect_timeout=-2").c_str());
    EXPECT_EQ(env.ReceiveTimeout(), 500);
    EXPECT_EQ(env.ConnectTimeout(), 3000);
    EXPECT_EQ(env.StreamServiceInterval(), 3000);
    // One message names the refused settings with their sections, in the environment's own order:
    // timeout comes first although the text written has get_msg_timeout before it.
    EXPECT_NE(Log().find("Negative time-outs in the settings; their defaults are used: "
                         "[options:mq] timeout=-5 [options:mq] get_msg_timeout=-1 "
                         "[options:repl] reconnect_timeout=-2"),
              std::string::npos)
        << Log();
}

TEST_F(Environment, AttemptSuffixStartsFromTheConfiguredString) {
    {
        CZvEnvironment env(
            WriteSettings("data_connecton_string=APPNAME=X;PORT=1;APPNAME=Z").c_str());
        env.SetAppNameSuffix(1);
        EXPECT_EQ(env.ConnectionString(), "APPNAME=1_X;PORT=1;APPNAME=1_Z");
        // The second suffix replaces the first: X becomes 2_X and not 2_1_X, since each call works
        // on the configured string. Both APPNAME entries change.
        env.SetAppNameSuffix(2);
        EXPECT_EQ(env.ConnectionString(), "APPNAME=2_X;PORT=1;APPNAME=2_Z");
        EXPECT_EQ(env.ConfiguredConnectionString(), "APPNAME=X;PORT=1;APPNAME=Z");
    }
    CZvEnvironment plain(WriteSettings("data_connecton_string=HOST=h;PORT=1").c_str());
    plain.SetAppNameSuffix(1);
    EXPECT_EQ(plain.ConnectionString(), "HOST=h;PORT=1");
}

TEST_F(Environment, AnEmptyPathIsRefused) {
    try {
        CZvEnvironment env("");
        FAIL() << "no exception";
    } catch (const ext::zv_error& e) {
        EXPECT_EQ(e.code(), zverr::COMMON_WRONG_ARGUMENTS);
    }
}

// The library calls in the order they were made, with one that fails.
std::vector<std::string> g_calls;
// Name of the recorded call that is to fail; once cleared, it matches none of them.
std::string g_failing;

// The name is noted before the result is chosen, so a failing call is in the list too.
ZvErrCode Record(const char* name) {
    g_calls.push_back(name);
    return g_failing == name ? zverr::COMMON_INTERNAL_ERROR : 0;
}

ext::library_calls RecordingCalls() {
    ext::library_calls calls = ext::DefaultLibraryCalls();
    calls.ZvIniOpen = [](const char*) { return Record("IniOpen"); };
    calls.ZvIniIsOpened = [] { return 1; };
    calls.ZvIniClose = [] { return Record("IniClose"); };
    calls.ZvIniCustGetInt = [](ZvIniHandle, const char*, const char*, int32_t def) { return def; };
    calls.ZvIniCustGetStr = [](ZvIniHandle, char* buffer, uint32_t, const char*, const char*,
                               const char*) {
        buffer[0] = '\0';
        return 0u;
    };
    calls.ZvLogOpen = [](const char*) { return Record("LogOpen"); };
    calls.ZvLogIsOpened = [] { return 1; };
    calls.ZvLogClose = [] { Record("LogClose"); };
    calls.ZvMQStartup = [] { return Record("MQStartup"); };
    // As with LogClose, this call returns nothing, so Record's result is dropped and naming it in
    // g_failing would fail nothing.
    calls.ZvMQCleanup = [] { Record("MQCleanup"); };
    calls.ZvDBStartup = [] { return Record("DBStartup"); };
    calls.ZvDBCleanup = [] { return Record("DBCleanup"); };
    calls.ZvReplStartup = [] { return Record("ReplStartup"); };
    calls.ZvReplCleanup = [] { return Record("ReplCleanup"); };
    return calls;
}

// A library whose start failed gets no stop of its own: when MQStartup fails, LogClose and
// IniClose follow, but not MQCleanup.
TEST(EnvironmentSteps, AFailedStartStopsWhatStartedInReverse) {
    const ext::library_calls calls = RecordingCalls();
    using V = std::vector<std::string>;
    const struct {
        const char* failing;
        V expected;
    } cases[] = {
        {"IniOpen", V{"IniOpen"}},
        {"LogOpen", V{"IniOpen", "LogOpen", "IniClose"}},
        {"MQStartup", V{"IniOpen", "LogOpen", "MQStartup", "LogClose", "IniClose"}},
        {"DBStartup",
         V{"IniOpen", "LogOpen", "MQStartup", "DBStartup", "MQCleanup", "LogClose", "IniClose"}},
        {"ReplStartup", V{"IniOpen", "LogOpen", "MQStartup", "DBStartup", "ReplStartup",
                          "DBCleanup", "MQCleanup", "LogClose", "IniClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        g_calls.clear();
        g_failing = c.failing;
        try {
            CZvEnvironment env("settings.ini", calls);
            // Unlike FAIL, this does not return, so the list is still compared and the remaining
            // cases run.
            ADD_FAILURE() << "no exception";
        } catch (const ext::zv_error& e) {
            EXPECT_EQ(e.code(), zverr::COMMON_INTERNAL_ERROR);
        }
        // An object whose constructor throws gets no destructor call, so the stops in this list
        // were made while the constructor was failing.
        EXPECT_EQ(g_calls, c.expected);
    }

    g_calls.clear();
    g_failing.clear();
    { CZvEnvironment env("settings.ini", calls); }
    // The environment was destroyed at the end of its block, so the list holds the full start and
    // the full stop.
    EXPECT_EQ(g_calls, (V{"IniOpen", "LogOpen", "MQStartup", "DBStartup", "ReplStartup",
                          "ReplCleanup", "DBCleanup", "MQCleanup", "LogClose", "IniClose"}));
}

}  // namespace
