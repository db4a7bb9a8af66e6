/*
 * Turns the command line into an Options value, or into false with a reason fit to show the user.
 * ParseOptions walks the arguments once, checks each value as it meets it, and leaves what depends
 * on the whole line, such as a missing --connect, until after the loop. Times and decimal numbers
 * go through two small helpers, which keep decimals as whole thousandths so that no floating point
 * is involved.
 */
#include "app/options.h"

#include <algorithm>

#include "market/values.h"
#include "plat/process.h"
#include "zvsys/connect_text.h"

namespace exchsim {

namespace {

// "YYYY-MM-DDTHH:MM[:SS]" or "HH:MM[:SS]" (year 0: today).
bool ParseStart(const std::string& text, ZvTIME* out) {
    // A full text such as "2024-03-05T09:30" is split at the 'T': the date fills year, month and
    // day, and "09:30" goes on to the clock part. Without a date all three stay 0.
    ZvTIME t{};
    std::string clock = text;
    // More than 10 characters guarantees that the fixed positions 4, 7 and 10 exist. A date with
    // nothing after the 'T' leaves an empty clock, which the length check below refuses.
    if (text.size() > 10 && text[10] == 'T') {
        int64_t y = 0, m = 0, d = 0;
        if (text[4] != '-' || text[7] != '-' || !ParseInt(text.substr(0, 4), 1900, 9999, &y) ||
            !ParseInt(text.substr(5, 2), 1, 12, &m) || !ParseInt(text.substr(8, 2), 1, 31, &d))
            return false;
        t.year = static_cast<uint16_t>(y);
        t.month = static_cast<uint8_t>(m);
        t.day = static_cast<uint8_t>(d);
        clock = text.substr(11);
    }
    int64_t h = 0, mi = 0, s = 0;
    // The length is tested first, so positions 2 and 5 are read only where they exist. "09:30" has
    // no seconds part and leaves s at 0.
    if ((clock.size() != 5 && clock.size() != 8) || clock[2] != ':' ||
        !ParseInt(clock.substr(0, 2), 0, 23, &h) || !ParseInt(clock.substr(3, 2), 0, 59, &mi) ||
        (clock.size() == 8 && (clock[5] != ':' || !ParseInt(clock.substr(6, 2), 0, 59, &s))))
        return false;
    t.hour = static_cast<uint8_t>(h);
    t.minute = static_cast<uint8_t>(mi);
    t.second = static_cast<uint8_t>(s);
    // The ranges above let 31 February through, so a dated time is also checked as a whole. A bare
    // clock time has no date to check yet.
    if (t.year != 0 && ZvTimeCheck(&t) != 0) return false;
    *out = t;
    return true;
}

// A number of at most 3 decimals, in thousandths, within [0, max].
bool ParseMilli(const std::string& text, int64_t max, int64_t* out) {
    // "2.5" becomes 2500, and a max of 100000 allows up to 100000000. The output may already be
    // written when the range test fails, so callers must drop it on false.
    return ParseScaled(text, 3, out) && *out >= 0 && *out <= max * 1000;
}

}  // namespace

// Kept by hand beside the parser: an option added to ParseOptions shows up here only if it is
// written in as well.
const char* const kUsage =
    "usage: exchsim --connect <text> [--data <folder>] [--life-num <n>] [--list]\n"
    "               [--connect-timeout <ms>] [--client-login <code>] [--update-url <text>]\n"
    "               [--user-code <code>] [--empty-table <stream>.<table>]\n"
    "               [--seed <n>] [--rate <events/s>] [--clock real|virtual] [--start <time>]\n"
    "               [--speed <k>] [--journal <file>] [--otc-accept-delay <ms>]\n"
    "               [--max-log-rows <n>] [--max-tombstones <n>]\n"
    "               [--router-login-file <file>] [--ping-interval <ms>] [--silent-limit <ms>]\n"
    "               [--log <file>]\n"
    "               [--max-protocol 12|13|14] [--compress none|snappy|lz4] [--raw-copy]\n"
    "               [--nulls] [--flood <n>] [--snapshot-servers]\n";

bool ParseOptions(int argc, const char* const* argv, Options* out, std::string* error) {
    // Filled locally and moved to the caller at the very end, so a refused command line leaves
    // *out as it was.
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        // Flags without a value are taken before the check for a following argument, so one may
        // stand last. A new flag needs its own branch in the choice below too, or it would set
        // snapshot_servers.
        if (key == "--list" || key == "--raw-copy" || key == "--nulls" ||
            key == "--snapshot-servers") {
            (key == "--list"       ? o.list
             : key == "--raw-copy" ? o.raw_copy
             : key == "--nulls"    ? o.nulls
                                   : o.snapshot_servers) = true;
            continue;
        }
        if (i + 1 >= argc) {
            *error = key + " needs a value";
            return false;
        }
        // The next argument is the value whatever it looks like: "--data --list" names a folder
        // "--list". An option given again replaces its earlier value, except --empty-table, which
        // collects.
        const std::string value = argv[++i];
        // Numbers are read into 64 bits and range-checked before they are narrowed, so the casts
        // below cannot cut a value.
        int64_t n = 0;
        if (key == "--connect") {
            o.connect = value;
        } else if (key == "--data") {
            o.data_dir = value;
        } else if (key == "--life-num") {
            if (!ParseInt(value, 1, INT32_MAX, &n)) {
                *error = "--life-num takes a number of 1 to " + std::to_string(INT32_MAX);
                return false;
            }
            o.life_num = static_cast<int32_t>(n);
        } else if (key == "--connect-timeout") {
            if (!ParseInt(value, 1, 600000, &n)) {
                *error = "--connect-timeout takes milliseconds, 1 to 600000";
                return false;
            }
            o.connect_timeout_ms = static_cast<uint32_t>(n);
        } else if (key == "--ping-interval") {
            if (!ParseInt(value, 100, 600000, &n)) {
                *error = "--ping-interval takes milliseconds, 100 to 600000";
                return false;
            }
            o.ping_interval_ms = static_cast<uint32_t>(n);
        } else if (key == "--silent-limit") {
            if (!ParseInt(value, 100, 3600000, &n)) {
                *error = "--silent-limit takes milliseconds, 100 to 3600000";
                return false;
            }
            o.silent_limit_ms = static_cast<uint32_t>(n);
        } else if (key == "--router-login-file") {
            o.router_login_file = value;
        } else if (key == "--client-login") {
            if (value.size() != 7) {
                *error = "--client-login takes a client code of 7 characters";
                return false;
            }
            o.client_login = value;
        } else if (key == "--user-code") {
            // The emptiness test is needed because all_of is true for an empty text.
            if (value.empty() || value.size() > 7 ||
                !std::all_of(value.begin(), value.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*';
                })) {
                *error = "--user-code takes 1 to 7 capitals, digits or '*'";
                return false;
            }
            o.user_code = value;
        } else if (key == "--empty-table") {
            // Splits at the first dot: both sides must be non-empty, so ".orders" and "orders."
            // are refused.
            const size_t dot = value.find('.');
            if (dot == std::string::npos || dot == 0 || dot + 1 == value.size()) {
                *error = "--empty-table takes <stream>.<table>";
                return false;
            }
            // A name given twice is kept once, and the list stops growing at 64 names without an
            // error.
            if (std::find(o.empty_tables.begin(), o.empty_tables.end(), value) ==
                    o.empty_tables.end() &&
                o.empty_tables.size() < 64)
                o.empty_tables.push_back(value);
        } else if (key == "--seed") {
            if (!ParseInt(value, 0, INT64_MAX / 10, &n)) {
                *error = "--seed takes a whole number";
                return false;
            }
            o.seed = static_cast<uint64_t>(n);
        } else if (key == "--rate") {
            if (!ParseMilli(value, 100000, &o.rate_milli)) {
                *error = "--rate takes events a second, 0 to 100000";
                return false;
            }
        } else if (key == "--clock") {
            if (value != "real" && value != "virtual") {
                *error = "--clock is real or virtual";
                return false;
            }
            o.virtual_clock = value == "virtual";
        } else if (key == "--start") {
            if (!ParseStart(value, &o.start)) {
                *error = "--start takes YYYY-MM-DDTHH:MM[:SS] or HH:MM[:SS]";
                return false;
            }
        } else if (key == "--speed") {
            if (!ParseMilli(value, 100000, &o.speed_milli)) {
                *error = "--speed takes 0 to 100000";
                return false;
            }
        } else if (key == "--journal") {
            o.journal = value;
        } else if (key == "--otc-accept-delay") {
            if (!ParseInt(value, 0, 3600000, &o.otc_accept_delay_ms)) {
                *error = "--otc-accept-delay takes milliseconds, 0 to 3600000";
                return false;
            }
        } else if (key == "--max-log-rows" || key == "--max-tombstones") {
            if (!ParseInt(value, 0, 100000000, &n)) {
                *error = key + " takes a number of rows, 0 to 100000000";
                return false;
            }
            (key == "--max-log-rows" ? o.max_log_rows : o.max_tombstones) =
                static_cast<uint32_t>(n);
        } else if (key == "--max-protocol") {
            if (!ParseInt(value, 12, 14, &n)) {
                *error = "--max-protocol takes 12, 13 or 14";
                return false;
            }
            o.max_protocol = static_cast<uint32_t>(n);
        } else if (key == "--compress") {
            if (value != "none" && value != "snappy" && value != "lz4") {
                *error = "--compress is none, snappy or lz4";
                return false;
            }
            // The check above leaves lz4 as the one value that can reach the last branch.
            o.compress = value == "none" ? 0 : value == "snappy" ? 2 : 3;
        } else if (key == "--flood") {
            if (!ParseInt(value, 0, 1000000, &n)) {
                *error = "--flood takes requests a second, 0 to 1000000";
                return false;
            }
            o.flood = static_cast<uint32_t>(n);
        } else if (key == "--update-url") {
            // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and
            // being refused as control characters where char is signed.
            if (value.size() > 255 || std::any_of(value.begin(), value.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20;
                })) {
                *error = "--update-url takes one line of at most 255 characters";
                return false;
            }
            o.update_url = value;
        } else {
            *error = "unknown option " + key;
            return false;
        }
    }
    // Checked after the loop because options may come in any order; an empty --connect value
    // counts as missing too.
    if (o.connect.empty()) {
        *error = "--connect is missing";
        return false;
    }
    // A command line is readable by every user of the machine.
    if (zvconn::FindConnectValue(o.connect, "PASSWORD")) {
        *error = "--connect must not carry a PASSWORD";
        return false;
    }
    // The default folder lies beside the executable, so it does not depend on the working
    // directory. An empty --data value falls back to it as well.
    if (o.data_dir.empty()) o.data_dir = plat::ExecutableDir() + "/exchsim-data";
    *out = std::move(o);
    return true;
}

}  // namespace exchsim
