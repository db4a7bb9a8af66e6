// basetest::FtpServer: pyftpdlib (ftp_server.py) run by Debian's python3 as
// a process of the test, serving a folder on loopback. The test's listening
// socket is handed to it, so the port is known and connections wait in the
// backlog until the server takes them. The process is killed when the
// object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvtest/child_process.h"

namespace basetest {

struct FtpServerOptions {
    bool anonymous = true;
    std::string user;  // with a password, when not empty
    std::string password;
    std::string masquerade;  // the address named in passive replies
    bool nested = false;     // name lists show the names inside folders as "folder/name"
};

class FtpServer {
  public:
    // Why no server can run on this machine; empty when one can.
    static std::string Unavailable();

    bool Start(const std::string& root, const FtpServerOptions& options = {});
    // hostile_ftp_server.py with `arguments` in place of pyftpdlib: a server
    // that trickles, or sends more or less than it announces.
    bool StartHostile(const std::vector<std::string>& arguments);
    uint16_t port() const noexcept { return m_port; }
    // "ftp://" + user_info (with its "@" when not empty) + "127.0.0.1:<port>"
    // + "/" + path when a path is given.
    std::string Url(const std::string& path = {}, const std::string& user_info = {}) const;
    // Stops (SIGSTOP) and continues (SIGCONT) the server process.
    void Pause();
    void Continue();

  private:
    // Runs argv with the listening socket as its descriptor 3.
    bool Launch(const std::vector<std::string>& argv);

    zvtest::ChildProcess m_process;
    uint16_t m_port = 0;
};

}  // namespace basetest
