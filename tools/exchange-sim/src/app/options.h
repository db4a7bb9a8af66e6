// The exchange's command line:
//   exchsim --connect <text> [--data <folder>] [--life-num <n>] [--list]
//           [--connect-timeout <ms>] [--client-login <code>]
//           [--update-url <text>] [--router-login-file <file>]
//           [--ping-interval <ms>] [--log <file>]
// --connect   the router's connect string ("APPNAME=exchsim;LRPCQ_PORT=
//             <port>;MULTICAST=0", or HOST and PORT for TCP); APPNAME
//             defaults to exchsim
// --data      the folder of server_schemes.ini and market.ini (default:
//             exchsim-data beside the program)
// --life-num  the streams' life number (default: seconds since 2020-01-01,
//             different at every start)
// --list      print every row of every table at start
// --client-login  every login trades as this one client (7 characters, a
//             client of the market) instead of for the settlement firm
// --update-url    where the newest terminal version lies (FutGetLastVersion;
//             default empty)
// --router-login-file  a file of this user's alone holding the router's
//             log-in ("USERNAME=<name>;PASSWORD=<password>"), given to the
//             router whenever it has no node name
// --ping-interval  the interval the replication server announces to its
//             readers, which give up on a channel after three silent ones
//             (default 10000)
// --log       the library's log lines go to the file (main; else its
//             warnings and errors to standard error)
#pragma once

#include <cstdint>
#include <string>

namespace exchsim {

struct Options {
    std::string connect;
    std::string data_dir;
    int32_t life_num = -1;  // -1: from the clock
    bool list = false;
    uint32_t connect_timeout_ms = 5000;
    std::string client_login;
    std::string update_url;
    std::string router_login_file;
    uint32_t ping_interval_ms = 10000;
};

// False with the reason for a command line it cannot take.
bool ParseOptions(int argc, const char* const* argv, Options* out, std::string* error);
extern const char* const kUsage;

}  // namespace exchsim
