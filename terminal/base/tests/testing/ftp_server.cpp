/*
 * Starts a Python FTP server as a child process on a loopback socket that the test opens itself.
 * Both start methods only build a command line and pass it to Launch, which sets the process and
 * port that Url, Pause and Continue rely on.
 */
#include "testing/ftp_server.h"

#include <csignal>

#include "plat/tcp_socket.h"

namespace basetest {

std::string FtpServer::Unavailable() {
    // A static, so the probe runs Python once per test process and later calls reuse the answer.
    static const std::string why = [] {
        const std::string python = ZV_PYTHON3;
        if (python.empty()) return std::string("python3 is not installed");
        if (zvtest::RunProgram({python, "-c", "import pyftpdlib"}) != 0)
            return std::string("python3-pyftpdlib is not installed (scripts/setup installs it)");
        return std::string();
    }();
    return why;
}

bool FtpServer::Start(const std::string& root, const FtpServerOptions& options) {
    std::vector<std::string> argv = {ZV_PYTHON3, ZV_FTP_SERVER_SCRIPT, "--root", root};
    if (options.anonymous) argv.push_back("--anonymous");
    if (!options.user.empty()) {
        argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
    }
    if (!options.masquerade.empty()) argv.insert(argv.end(), {"--masquerade", options.masquerade});
    if (options.nested) argv.push_back("--nested");
    return Launch(argv);
}

bool FtpServer::StartHostile(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ZV_PYTHON3, ZV_HOSTILE_FTP_SERVER_SCRIPT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Launch(argv);
}

bool FtpServer::Launch(const std::vector<std::string>& argv) {
    std::error_code ec;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    if (!listener) return false;
    m_process = zvtest::ChildProcess::Spawn(argv, false, {listener.fd()});
    m_port = listener.port();
    return static_cast<bool>(m_process);
}

// Nothing is escaped, and a path starting with "/" gives a double slash after the port.
std::string FtpServer::Url(const std::string& path, const std::string& user_info) const {
    std::string url = "ftp://";
    if (!user_info.empty()) url += user_info + "@";
    url += "127.0.0.1:" + std::to_string(m_port);
    if (!path.empty()) url += "/" + path;
    return url;
}

void FtpServer::Pause() {
    // A stopped process keeps its sockets open, so clients meet silence rather than a closed
    // connection.
    m_process.Kill(SIGSTOP);
}

void FtpServer::Continue() {
    m_process.Kill(SIGCONT);
}

}  // namespace basetest
