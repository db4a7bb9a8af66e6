#include "app/options.h"

#include <algorithm>

#include "market/values.h"
#include "plat/process.h"
#include "zvsys/connect_text.h"

namespace exchsim {

const char* const kUsage =
    "usage: exchsim --connect <text> [--data <folder>] [--life-num <n>] [--list]\n"
    "               [--connect-timeout <ms>] [--client-login <code>] [--update-url <text>]\n";

bool ParseOptions(int argc, const char* const* argv, Options* out, std::string* error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--list") {
            o.list = true;
            continue;
        }
        if (i + 1 >= argc) {
            *error = key + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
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
        } else if (key == "--client-login") {
            if (value.size() != 7) {
                *error = "--client-login takes a client code of 7 characters";
                return false;
            }
            o.client_login = value;
        } else if (key == "--update-url") {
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
    if (o.connect.empty()) {
        *error = "--connect is missing";
        return false;
    }
    // A command line is readable by every user of the machine.
    if (zvconn::FindConnectValue(o.connect, "PASSWORD")) {
        *error = "--connect must not carry a PASSWORD";
        return false;
    }
    if (o.data_dir.empty()) o.data_dir = plat::ExecutableDir() + "/exchsim-data";
    *out = std::move(o);
    return true;
}

}  // namespace exchsim
