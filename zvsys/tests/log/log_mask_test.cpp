// Secrets in log text: the maskers of connect strings, log-in texts and
// command lines, and the process line that uses them.
#include "zvsys/log_mask.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "log_test_util.h"

namespace {

// Keys match in any case and with a prefix, as NEWPASSWORD and OLD_PASSWORD show. A value ends at
// ';' or ',', but a second '=' stays inside it, so "a=b" becomes one "***". The blank after
// "PassWord =" counts as part of the value and goes with it.
TEST(LogMask, ConnectStrings) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"APPNAME=x;PASSWORD=s3cret;HOST=h", "APPNAME=x;PASSWORD=***;HOST=h"},
        {"APPNAME=x,password=s3cret,PORT=1", "APPNAME=x,password=***,PORT=1"},
        {"PassWord = s3cret", "PassWord =***"},
        {" NEWPASSWORD=a;OLD_PASSWORD=b", " NEWPASSWORD=***;OLD_PASSWORD=***"},
        {"APPNAME=x;PASSWORD=", "APPNAME=x;PASSWORD="},          // none given stays visible
        {"APPNAME=PASSWORD;HOST=h", "APPNAME=PASSWORD;HOST=h"},  // only keys count
        {"PASSWORD", "PASSWORD"},
        {"", ""},
        {";;", ";;"},
        {"PASSWORD=a=b;X=1", "PASSWORD=***;X=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(zvlog::MaskConnectString(c.in), c.out) << c.in;
}

// The password "a;b,c" is masked whole, where a connect string would have ended it at the first
// ';'.
TEST(LogMask, LogInTextsAndCommandLines) {
    EXPECT_EQ(zvlog::MaskLoginText("USERNAME=ann;PASSWORD=a;b,c"), "USERNAME=ann;PASSWORD=***");
    EXPECT_EQ(zvlog::MaskLoginText("USERNAME=ann;PASSWORD="), "USERNAME=ann;PASSWORD=");
    // Log-in items are separated by ';' only: a ',' belongs to the value.
    EXPECT_EQ(zvlog::MaskLoginText("PASSWORD=a,USERNAME=b"), "PASSWORD=***");
    // In a command line a ',' or a blank ends the value, so HOST=h and -v stay readable.
    EXPECT_EQ(zvlog::MaskCommandLine("/opt/zv/router -c APPNAME=r;PASSWORD=p,HOST=h -v"),
              "/opt/zv/router -c APPNAME=r;PASSWORD=***,HOST=h -v");
    EXPECT_EQ(zvlog::MaskCommandLine("tool password=p other"), "tool password=*** other");
}

class ProcessInfo : public logtest::LogTest {};

TEST_F(ProcessInfo, OneInfoLineAboutTheProcess) {
    const ZvIniHandle ini = Ini(Section("zvsyslog", "logtime=0"));
    ASSERT_EQ(ZvLogOpenEx("zvsyslog", ini), 0u);
    // SetUp has emptied LineCapture, so the single line expected below can only come from this
    // test's log.
    ZvLogCustSetWriter(ZV_LOG_PROCESS, logtest::LineCapture::Writer);
    ZvLogCurrentProcessInfo();
    const std::vector<std::string> lines = logtest::LineCapture::Lines();
    ASSERT_EQ(lines.size(), 1u);
    // regex_match must cover the whole line, so text before or after this form fails too. The log
    // was opened with logtime=0, so the line starts with its empty fields.
    const std::regex form(
        ";;;Current process '.*zvsys_log_tests.*'; PID [0-9]+; affinity 0x[0-9A-F]+; priority "
        "0x[0-9A-F]+; system_affinity 0x[0-9A-F]+");
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
    // The closing ';' keeps PID 123 from matching a line that says 1234.
    EXPECT_NE(lines[0].find("; PID " + std::to_string(::getpid()) + ";"), std::string::npos);
}

}  // namespace
