// The remote log: the datagram's form, lines sent over loopback UDP in
// remote-only and remote-and-local mode, the filter, failed set-ups and
// their reports, and passwords kept out of every datagram.
#include "log/log_remote.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_test_util.h"
#include "plat/fd.h"

namespace {

using logtest::LogTest;
using logtest::SystemLogCapture;
using logtest::T;
using NS_ZvSysLog::RemoteLogImpl;

std::string HostName() {
    // The zeroed array and the size less one keep the last byte zero, so a cut name still ends
    // properly.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// A collector on a loopback port.
class Collector {
  public:
    Collector() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads
        // back which one. If either call fails, m_port stays 0.
        if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&at), &size) == 0)
            m_port = ntohs(at.sin_port);
    }
    int Port() const { return m_port; }
    // The next datagram whole (its zero byte included), or "" after the wait.
    std::string Next(int timeout_ms = 2000) {
        // Only a result of 1 means a datagram is there. A time-out (0) and an error (-1) both give
        // "", so a test cannot tell them apart.
        pollfd p{m_fd.get(), POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return {};
        // Larger than the biggest UDP payload over IPv4 (65,507 bytes), so recv cuts nothing off.
        char buffer[70000];
        const ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

  private:
    plat::UniqueFd m_fd;
    int m_port = 0;
};

class RemoteLog : public LogTest {
  protected:
    // The caller's keys go first because the first entry of a key wins: "logasync=1" here beats
    // the logasync=0 that Section adds later.
    ZvLogHandle OpenRemote(const std::string& mode, const std::string& keys = "") {
        return Open(keys + "\nremote_log=" + mode + "\nremote_ip=127.0.0.1\nremote_port=" +
                    std::to_string(m_collector.Port()) + "\nremote_log_appname=tester\nlogtime=0");
    }
    // The time is the one SetUp gives the test clock, with the day padded to two places by a
    // blank. The zero byte needs a string of length 1, since appending the literal "\0" would add
    // nothing.
    std::string Datagram(const std::string& priority, const std::string& line) const {
        return "<" + priority + ">May  1 12:34:56 " + HostName() + " tester: " + line +
               std::string(1, '\0');
    }

    // Destroyed with the fixture, after TearDown has closed the logs, so the port stays bound as
    // long as a log may send to it.
    Collector m_collector;
};

// The number in <> is facility 1 times 8 plus the syslog level: severity 0 gives 8+6=14, 1 gives
// 12, 2 gives 11 and 3 gives 10. The unknown severity 9 falls back to 14, like 0.
TEST(RemoteDatagram, FormOfTheBsdSyslog) {
    struct Case {
        ZvTIME time;
        uint32_t severity;
        const char* expected;
    } const cases[] = {
        {T(2024, 5, 1, 12, 34, 56), 2, "<11>May  1 12:34:56 host app: text"},
        {T(2024, 12, 15, 1, 2, 3), 3, "<10>Dec 15 01:02:03 host app: text"},
        {T(2024, 1, 9, 23, 59, 59), 1, "<12>Jan  9 23:59:59 host app: text"},
        {T(2024, 7, 10, 0, 0, 0), 0, "<14>Jul 10 00:00:00 host app: text"},
        {T(2024, 2, 29, 0, 0, 0), 9, "<14>Feb 29 00:00:00 host app: text"},
    };
    for (const Case& c : cases) {
        char out[1024];
        const size_t n = RemoteLogImpl::Datagram(out, c.time, c.severity, "host", "app", "text");
        // The returned length counts the zero byte, so the expected text needs one as well.
        EXPECT_EQ(std::string(out, n), std::string(c.expected) + '\0');
    }
    // A long line: everything before the zero byte is cut at 1,016 bytes.
    char out[1024];
    const std::string line(16 * 1024, 'x');
    const size_t n =
        RemoteLogImpl::Datagram(out, T(2024, 5, 1, 12, 34, 56), 0, "host", "app", line.c_str());
    // The head takes 30 bytes, so 986 of the 16,384 x's fit before the cut at 1,016. The zero byte
    // makes 1,017.
    EXPECT_EQ(n, 1017u);
    EXPECT_EQ(out[1016], '\0');
    EXPECT_EQ(std::string(out, 30), "<14>May  1 12:34:56 host app: ");
}

TEST_F(RemoteLog, LinesGoToTheCollectorAndInBothModeToTheFile) {
    ZvLogHandle both = OpenRemote("both", "logasync=1");
    ASSERT_NE(both, nullptr);
    ZvLogCustInfo(both, "hello %d", 1);
    ZvLogCustErrorEx(both, "cat", "bad");
    ZvLogCustFatal(both, "worse");
    // An asynchronous log announces its settings in a line of its own, which is sent before the
    // first line of the test and makes the file's count four instead of three.
    EXPECT_EQ(m_collector.Next(), Datagram("14",
                                           ";zvsyslog;;Use async writing mode; "
                                           "msg_pool_size: 2048; logthread_affinity 0x0"));
    EXPECT_EQ(m_collector.Next(), Datagram("14", ";;;hello 1"));
    EXPECT_EQ(m_collector.Next(), Datagram("11", ";cat;error;bad"));
    EXPECT_EQ(m_collector.Next(), Datagram("10", ";;fatal;worse"));
    Close(both);
    // Read only after Close, because a datagram that has arrived does not prove that the writing
    // thread has finished with the file.
    EXPECT_EQ(ReadLines(PathOf("run.log")).size(), 4u);

    // This log names the same run.log, so an unchanged count of four shows that nothing was added
    // locally.
    ZvLogHandle only = OpenRemote("only", "logasync=0");
    ASSERT_NE(only, nullptr);
    ZvLogCustWarning(only, "remote only");
    EXPECT_EQ(m_collector.Next(), Datagram("12", ";;warning;remote only"));
    Close(only);
    EXPECT_EQ(ReadLines(PathOf("run.log")).size(), 4u);  // nothing more in the file
}

TEST_F(RemoteLog, TheFilterKeepsLowerLinesBack) {
    ZvLogHandle log = OpenRemote("only", "remote_log_filter=error");
    ASSERT_NE(log, nullptr);
    ZvLogCustInfo(log, "info");
    ZvLogCustWarning(log, "warning");
    ZvLogCustError(log, "error");
    // Datagrams are read in order, so an info or warning line that slipped through would turn up
    // here in place of the error.
    EXPECT_EQ(m_collector.Next(), Datagram("11", ";;error;error"));
    // A short wait, because this call is expected to run into its time-out.
    EXPECT_EQ(m_collector.Next(200), "");
}

TEST_F(RemoteLog, BothModeStillFlushesTheFile) {
    ZvLogHandle log = OpenRemote("both", "logfilecache=32767");
    ASSERT_NE(log, nullptr);
    ZvLogCustInfo(log, "buffered");
    // With this cache the line stays in the buffer, so the file is empty until the flush below.
    EXPECT_TRUE(ReadLines(PathOf("run.log")).empty());
    ASSERT_EQ(ZvLogCustFlush(log), 0u);
    EXPECT_EQ(ReadLines(PathOf("run.log")), std::vector<std::string>{";;;buffered"});
}

TEST_F(RemoteLog, AFailedSetUpIsReportedAndTheLogWritesItsFile) {
    struct Case {
        const char* keys;
        std::vector<std::string> reports;
    } const cases[] = {
        {"remote_log=yes", {"Invalid ini value: yes "}},
        {"remote_log=only\nremote_ip=", {}},
        {"remote_log=only\nremote_ip=255.255.255.255", {"Not valid ip address (255.255.255.255)"}},
        {"remote_log=only\nremote_ip=0.0.0.0", {"Not valid ip address (0.0.0.0)"}},
        {"remote_log=only\nremote_ip=localhost", {"Not valid ip address (localhost)"}},
        {"remote_log=only\nremote_ip=127.0.0.1\nremote_port=70000", {"Not valid port (70000)"}},
    };
    // Each case gets a file of its own, or the one-line check at the end would also see the lines
    // of earlier cases.
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Reports add up over the loop, and the comparison below is exact.
        SystemLogCapture::Clear();
        testing::internal::CaptureStdout();
        const std::string file = "run" + std::to_string(run++) + ".log";
        ZvLogHandle log = Open(std::string(c.keys) + "\nlogtime=0", 0, file);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(log, nullptr);
        std::vector<std::string> reports = c.reports;
        // The specific report, if there is one, comes first and this general one last. An empty
        // remote_ip gives only the general one.
        reports.push_back("Init Remote Log failed with err LOG:INVALID_INI_VALUE");
        std::vector<std::string> got;
        for (const logtest::Report& r : SystemLogCapture::Reports()) got.push_back(r.message);
        EXPECT_EQ(got, reports);
        // Even with remote_log=only the line must reach the file once the remote set-up has
        // failed.
        ZvLogCustError(log, "local");
        EXPECT_EQ(ReadLines(PathOf(file)), std::vector<std::string>{";;error;local"});
    }
}

TEST_F(RemoteLog, NoDatagramCarriesAPassword) {
    ZvLogHandle log = Open(
        "remote_log=only\nremote_ip=127.0.0.1\nremote_port=" + std::to_string(m_collector.Port()) +
        "\nremote_log_appname=app PASSWORD=topsecret\nlogtime=0");
    ASSERT_NE(log, nullptr);
    // One password ends at a ';' and the other has blanks around its '='. The name in the
    // datagram's head carries a third, so the head has to be masked as well as the text.
    ZvLogCustInfo(log, "login USERNAME=u;PASSWORD=pw1;HOST=h, password = pw2");
    const std::string datagram = m_collector.Next();
    EXPECT_EQ(datagram, "<14>May  1 12:34:56 " + HostName() +
                            " app PASSWORD=***: ;;;login USERNAME=u;PASSWORD=***;HOST=h, "
                            "password =***" +
                            std::string(1, '\0'));
    Close(log);

    // The command line as the name: the program's file name and its arguments.
    log = Open("remote_log=only\nremote_ip=127.0.0.1\nremote_port=" +
               std::to_string(m_collector.Port()) + "\nremote_log_appname=:command_line:");
    ASSERT_NE(log, nullptr);
    ZvLogCustInfo(log, "x");
    const std::string named = m_collector.Next();
    const std::string prefix = "<14>May  1 12:34:56 " + HostName() + " zvsys_log_tests";
    // Only the start is compared, since the arguments that follow depend on how the test program
    // was run.
    EXPECT_EQ(named.substr(0, prefix.size()), prefix);
}

}  // namespace
