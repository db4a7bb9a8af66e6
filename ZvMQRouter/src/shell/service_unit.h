// The router as a systemd service: /install writes a unit named after the
// service name ("<name>.service", Type=notify) that starts this program with
// "/ini:<absolute ini path>", "/service" and, when given, "/dir:<absolute
// folder>", and enables it; /uninstall stops, disables and removes it.
// A user unit under the installing user's systemd (so the router runs as
// that user, whom its local queues admit), a system unit when run as root.
//
// systemctl is run by absolute path with an argument vector, never through
// a shell. Results: 0 done (or the unit already exists: nothing changes),
// 4 COMMON:SYSCALL_FAILED. Lines go to the process log, category "module".
#pragma once

#include <string>
#include <vector>

#include "zvsys/errors.h"

namespace router_shell {

// Where units live and what manages them.
struct ServiceManager {
    std::string systemctl;  // absolute path
    std::string unit_dir;   // folder of the unit files
    bool user = true;       // systemctl --user
    std::string error;      // why there is none (systemd does not run this machine)
};

// The machine's manager: a user manager for an ordinary user, the system
// manager for root.
ServiceManager DefaultServiceManager();

// A service name usable as a unit name: letters, digits and ":-_.\@", at
// most 200 characters.
bool ValidServiceName(const std::string& name);

// One argument of ExecStart= quoted by systemd's rules: in double quotes,
// with backslash and double quote escaped and "%" and "$" doubled (no
// specifier or variable is expanded). False for a control character, which
// a unit line cannot carry.
bool QuoteExecArg(const std::string& arg, std::string& out);

struct UnitSpec {
    std::string name;     // service name
    std::string program;  // absolute path of this program
    std::string ini;      // absolute
    std::string dir;      // absolute, empty: none
    bool user = true;
};

// The unit file's text; false when a path cannot be written into it.
bool UnitText(const UnitSpec& spec, std::string& out);

ZvErrCode InstallService(const ServiceManager& manager, const std::string& name,
                         const std::string& ini, const std::string& dir);
ZvErrCode UninstallService(const ServiceManager& manager, const std::string& name);

}  // namespace router_shell
