// The exchange's command line:
//   exchsim --connect <text> [--data <folder>] [--life-num <n>] [--list]
//           [--connect-timeout <ms>] [--client-login <code>]
//           [--update-url <text>]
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
};

// False with the reason for a command line it cannot take.
bool ParseOptions(int argc, const char* const* argv, Options* out, std::string* error);
extern const char* const kUsage;

}  // namespace exchsim
