// The real router program for integration tests: started from build/bin in
// a scratch folder with an owner-only ini (a free port, the log in the
// folder, extra sections of the test), its log read back, and stopped with
// SIGTERM. Optionally logged in under a node name from the ini ([AS:NS]).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "plat/process.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/scratch_dir.h"

namespace routertest {

class RouterProcess {
  public:
    // Starts the router and waits until its local-queue server listens.
    // `node` (may be empty) is the name it logs in under; `sections` are
    // appended to its ini.
    bool Start(const std::string& node, const std::string& sections = "") {
        port = zvtest::FreeTcpPort();
        const std::string ini = dir.Path("router.ini");
        std::string text = "[ZvMQROUTER]\nport=" + std::to_string(port) +
                           "\nthreads=3\nlrpcq_peer_alive_timeout=5000\n[zvsyslog]\nlogfile=" +
                           dir.Path("router.log") + "\nlogtoconsole=0\nlogtosyslog=0\n";
        if (!node.empty())
            text += "[AS:NS]\nUSERNAME=" + node + "\nPASSWORD=Test-Secret\n";
        zvtest::WriteFile(ini, text + sections);
        std::filesystem::permissions(ini, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write);
        child = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/ZvMQRouter64", "/ini:" + ini});
        if (!child) return false;
        if (!WaitForLog("Server 'lrpcqserv_" + std::to_string(port) + "' started")) return false;
        return node.empty() || WaitForLog("Nodename '" + node + "' set");
    }
    // Stops it: true when it ended with 0, said so and reported no leak.
    bool Stop() {
        if (!child) return true;
        child.Kill(SIGTERM);
        const bool exited = child.Wait(30000) == 0;
        const std::string log = Log();
        return exited && log.find("ZvMQRouter stopped.") != std::string::npos &&
               log.find("class ") == std::string::npos;
    }
    std::string Log() const { return zvtest::ReadFile(dir.Path("router.log")); }
    bool WaitForLog(const std::string& text, int timeout_ms = 30000) const {
        for (int waited = 0; waited < timeout_ms; waited += 20) {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Tail() const {
        const std::string log = Log();
        return log.size() > 20000 ? log.substr(log.size() - 20000) : log;
    }
    std::string ConnectString(const std::string& app) const {
        return "APPNAME=" + app + ";LRPCQ_PORT=" + std::to_string(port) + ";MULTICAST=0";
    }

    zvtest::ScratchDir dir;
    uint16_t port = 0;
    zvtest::ChildProcess child;
};

}  // namespace routertest
