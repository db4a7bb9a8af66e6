/*
 * Checks and builds the names used to set up a connection. A server name must pass the character
 * check before it is joined to the runtime folder, so it can't contain a slash and lead out of it.
 * Base names are made from a clock and checked again when taken from a request.
 */
#include "lrpcq/protocol.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "lrpcq/lrpcq_log.h"
#include "plat/clock.h"
#include "plat/runtime_dir.h"

namespace NS_ZvSys {

namespace {

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsValidServerName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!IsAlnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

ZvErrCode ServerSocketPath(const char* name, std::string& path) {
    if (!IsValidServerName(name)) {
        LrpcqLog(kLogError, zverr::COMMON_WRONG_ARGUMENTS, "Bad server name '%.80s'", name);
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    std::error_code ec;
    std::string note;
    std::string dir = plat::UserRuntimeDir(ec, &note);
    if (!note.empty()) {
        // The exchange lets one caller through, so the note is logged once per process even with
        // several threads.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            LrpcqLog(kLogWarning, zverr::OK, "Runtime folder: %s", note.c_str());
    }
    if (dir.empty()) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "No private runtime folder; %s",
                 ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    path = dir + "/" + name;
    return zverr::OK;
}

std::string NewBaseName() {
    static std::atomic<uint64_t> last{0};
    uint64_t prev = last.load();
    uint64_t stamp;
    do {
        const uint64_t now = plat::MonotonicNs();
        // A clock that has not moved still gives a new stamp: last 1000 and now 1000 make 1001. If
        // another thread stored first, the failed exchange reloads prev and the loop tries again.
        stamp = now > prev ? now : prev + 1;
    } while (!last.compare_exchange_weak(prev, stamp));
    char text[kLrpcqBaseNameSize];
    // The high and low 32 bits are printed apart: stamp 0x10000000a gives "01_a".
    std::snprintf(text, sizeof text, "0%x_%x", static_cast<unsigned>(stamp >> 32),
                  static_cast<unsigned>(stamp));
    return text;
}

bool BaseNameOf(const LrpcqConnectRequest& request, std::string& name) {
    const char* end =
        static_cast<const char*>(std::memchr(request.base_name, '\0', sizeof request.base_name));
    if (end == nullptr || end == request.base_name) return false;
    for (const char* c = request.base_name; c != end; ++c)
        if (!IsAlnum(*c) && *c != '_') return false;
    name.assign(request.base_name, end);
    return true;
}

}  // namespace NS_ZvSys
