// The remote log against a real collector: the test starts rsyslogd with a
// configuration of its own (UDP on a loopback port, every message into a
// file in the test's folder, its own pid file and work folder), sends lines
// through a log in remote mode and reads them back from rsyslogd's file:
// priorities, host and application name, text, and the cut at 1,016 bytes.
// The system's own rsyslog is never touched. Skipped without rsyslogd.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvtest/free_port.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string FindRsyslogd() {
    for (const char* path : {"/usr/sbin/rsyslogd", "/sbin/rsyslogd"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

// A UDP port on loopback that nobody uses at this moment.
void SendProbe(int port, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string HostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// One message as rsyslogd wrote it: "PRI|HOSTNAME|APP-NAME|MSG|".
struct Received {
    int priority = -1;
    std::string host, app, text;
};

bool Parse(const std::string& line, Received& out) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
    if (parts.size() != 4) return false;
    out.priority = std::stoi(parts[0]);
    out.host = parts[1];
    out.app = parts[2];
    // The blank after the tag's colon stays with the message.
    out.text = !parts[3].empty() && parts[3][0] == ' ' ? parts[3].substr(1) : parts[3];
    return true;
}

class RsyslogCollector : public testing::Test {
  protected:
    void SetUp() override {
        m_rsyslogd = FindRsyslogd();
        if (m_rsyslogd.empty())
            GTEST_SKIP() << "rsyslogd is not installed (Debian package rsyslog): "
                            "the remote log is not checked against a real collector";
        m_dir = fs::temp_directory_path() / ("zvrsyslog-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_port = zvtest::FreeUdpPort();
        ASSERT_NE(m_port, 0);
        std::ofstream(m_dir / "rsyslog.conf")
            << "global(workDirectory=\"" << m_dir.string() << "\" maxMessageSize=\"8k\")\n"
            << "module(load=\"imudp\")\n"
            << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << m_port << "\")\n"
            << "template(name=\"zvtest\" type=\"string\" "
               "string=\"%PRI%|%HOSTNAME%|%APP-NAME%|%msg%|\\n\")\n"
            << "*.* action(type=\"omfile\" file=\"" << (m_dir / "out.log").string()
            << "\" template=\"zvtest\")\n";
        StartCollector();
    }

    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (::waitpid(m_pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }

    void StartCollector() {
        const std::string conf = (m_dir / "rsyslog.conf").string();
        const std::string pidfile = (m_dir / "rsyslogd.pid").string();
        const std::string output = (m_dir / "rsyslogd.out").string();
        std::vector<std::string> args{m_rsyslogd, "-n", "-f", conf, "-i", pidfile};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int rc =
            ::posix_spawn(&m_pid, m_rsyslogd.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "cannot start " << m_rsyslogd;

        // Ready once a probe comes out in its file.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
            SendProbe(m_port, "<14>May  1 12:00:00 probe probe: ready " + std::to_string(i));
            std::this_thread::sleep_for(100ms);
            for (const std::string& line : ReadLines(m_dir / "out.log"))
                if (line.find("ready") != std::string::npos) return;
        }
        std::ifstream out(output);
        std::stringstream text;
        text << out.rdbuf();
        FAIL() << "rsyslogd did not come up; it said: " << text.str();
    }

    // The received messages whose text contains `marker`, waiting for
    // `count` of them.
    std::vector<Received> Wait(const std::string& marker, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::vector<Received> found;
        while (std::chrono::steady_clock::now() < deadline) {
            found.clear();
            for (const std::string& line : ReadLines(m_dir / "out.log")) {
                Received r;
                if (Parse(line, r) && r.text.find(marker) != std::string::npos) found.push_back(r);
            }
            if (found.size() >= count) break;
            std::this_thread::sleep_for(50ms);
        }
        return found;
    }

    std::string m_rsyslogd;
    fs::path m_dir;
    int m_port = 0;
    pid_t m_pid = 0;
};

TEST_F(RsyslogCollector, ReceivesTheLinesWithTheirPrioritiesAndTheCut) {
    const std::string ini_path = (m_dir / "log.ini").string();
    std::ofstream(ini_path) << "[zvsyslog]\nremote_log=both\nremote_ip=127.0.0.1\nremote_port="
                            << m_port << "\nremote_log_appname=zvtest\nlogfile="
                            << (m_dir / "local.log").string()
                            << "\nlogtoconsole=0\nlogtosyslog=0\ntraceini=NUL\naddthreadid=0\n";
    ZvIniHandle ini = 0;
    ASSERT_EQ(ZvIniCustOpen(&ini, ini_path.c_str()), 0u);
    ZvLogHandle log = nullptr;
    ASSERT_EQ(ZvLogCustOpenEx(&log, "zvsyslog", ini), 0u);

    ZvLogCustInfoEx(log, "zvtest", "marker info %d", 1);
    ZvLogCustWarningEx(log, "zvtest", "marker warning");
    ZvLogCustErrorEx(log, "zvtest", "marker error");
    ZvLogCustFatalEx(log, "zvtest", "marker fatal");
    const std::string long_text = "marker long " + std::string(2000, 'x');
    ZvLogCustInfoEx(log, "zvtest", "%s", long_text.c_str());
    ZvLogCustClose(log);
    ZvIniCustClose(ini);

    const std::vector<Received> got = Wait("marker", 5);
    ASSERT_EQ(got.size(), 5u);
    const int priorities[] = {14, 12, 11, 10, 14};
    const char* const parts[] = {";zvtest;;marker info 1", ";zvtest;warning;marker warning",
                                 ";zvtest;error;marker error", ";zvtest;fatal;marker fatal",
                                 ";zvtest;;marker long "};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].priority, priorities[i]);
        EXPECT_EQ(got[i].host, HostName());
        EXPECT_EQ(got[i].app, "zvtest");
        // After the time prefix (23 characters) comes the category part.
        ASSERT_GT(got[i].text.size(), 23u);
        EXPECT_EQ(got[i].text.substr(23, std::strlen(parts[i])), parts[i]);
    }
    // Everything before the datagram's zero byte was cut at 1,016 bytes:
    // the header "<14>Mmm dd hh:mm:ss host zvtest: " and the line's start.
    const size_t header = std::string("<14>May  1 12:34:56 ").size() + HostName().size() +
                          std::string(" zvtest: ").size();
    EXPECT_EQ(got[4].text.size(), 1016 - header);
    EXPECT_EQ(got[4].text.substr(23), (";zvtest;;" + long_text).substr(0, 1016 - header - 23));

    // Remote and local: the file has the lines too.
    EXPECT_EQ(ReadLines(m_dir / "local.log").size(), 6u);  // with the open's own line
}

}  // namespace
