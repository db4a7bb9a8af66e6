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
// --user-code the trading code FutGetUserProp answers (1 to 7 capitals,
//             digits or '*'), whatever the login trades for: a terminal's
//             check of a malformed code
// --empty-table  <stream>.<table> is served without rows (repeatable): a
//             terminal's start over an empty directory
// --update-url    where the newest terminal version lies (FutGetLastVersion;
//             default empty)
// --router-login-file  a file of this user's alone holding the router's
//             log-in ("USERNAME=<name>;PASSWORD=<password>"), given to the
//             router whenever it has no node name
// --ping-interval  the interval the replication server announces to its
//             readers, which give up on a channel after three silent ones
//             (default 10000)
// --silent-limit  milliseconds a reader may stay unheard before its channel
//             gets CLOSE 0xA004 and is dropped (default: 3 times the longer
//             of the ping interval and 10 s, how often an idle reader pings;
//             a shorter limit drops idle readers too)
// --log       the library's log lines go to the file (main; else its
//             warnings and errors to standard error)
// --seed      the market's random numbers (default 1): one seed, one market
// --rate      the bots' events a second (default 5; 0: none), 3 decimals
// --clock     real (default) or virtual: --start the virtual clock's local
//             time ("YYYY-MM-DDTHH:MM[:SS]", or "HH:MM[:SS]" today;
//             default today 12:00), --speed how fast it runs (default 1; 0:
//             it stands still), 3 decimals
// --journal   a file of every row change, a line each
// --otc-accept-delay  milliseconds before the bots take an off-system
//             order addressed to them (default 2000)
// --max-log-rows, --max-tombstones  what a table keeps at most: a log's
//             rows, any table's deleted rows (defaults below; 0: all)
// --max-protocol  the highest replication protocol served: 12, 13 or 14
//             (default 14)
// --compress  none (default), snappy or lz4: how DATA goes out
// --raw-copy  raw copies of the rows (protocol 14)
// --nulls     DATA carries the rows' null flags
// --flood     requests a second one login may send before the flood reply
//             99 (default 0: no limit)
// --snapshot-servers  each stream is also served as "<stream>_SNAP", from
//             the same tables, for redirects to a snapshot server
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvsys/zv_time.h"

namespace exchsim {

struct Options {
    std::string connect;
    std::string data_dir;
    int32_t life_num = -1;  // -1: from the clock
    bool list = false;
    uint32_t connect_timeout_ms = 5000;
    std::string client_login;
    std::string user_code;
    std::vector<std::string> empty_tables;
    std::string update_url;
    std::string router_login_file;
    uint32_t ping_interval_ms = 10000;
    uint32_t silent_limit_ms = 0;  // 0: the default rule
    uint64_t seed = 1;
    int64_t rate_milli = 5000;
    bool virtual_clock = false;
    ZvTIME start{};  // year 0: today 12:00
    int64_t speed_milli = 1000;
    std::string journal;
    int64_t otc_accept_delay_ms = 2000;
    uint32_t max_log_rows = 20000, max_tombstones = 5000;
    uint32_t max_protocol = 14;
    uint32_t compress = 0;  // 0, 2 snappy, 3 LZ4
    bool raw_copy = false;
    bool nulls = false;
    uint32_t flood = 0;
    bool snapshot_servers = false;
};

// False with the reason for a command line it cannot take.
bool ParseOptions(int argc, const char* const* argv, Options* out, std::string* error);
extern const char* const kUsage;

}  // namespace exchsim
