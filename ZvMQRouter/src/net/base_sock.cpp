/*
 * Binds and connects descriptors passed in by the caller, and closes the one held in m_sock. The
 * text forms BindTo and ConnectTo turn their text into an endpoint, then hand it to BindAddr and
 * ConnectAddr, which make the system call. Failures travel two ways at once: the return value
 * names the stage that failed, and errno carries the reason.
 */
#include "net/base_sock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "plat/udp_socket.h"
#include "zvsys/trace.h"

CBaseSock::~CBaseSock() {
    m_sock.reset();
}

void CBaseSock::Close(int how) {
    if (!m_sock) return;
    // The shutdown's result in ec is dropped, so a failed shutdown doesn't keep the socket from
    // being closed.
    if (how != 0) {
        std::error_code ec;
        plat::ShutdownSocketHow(m_sock.get(),
                                how == 1   ? plat::ShutdownHow::kSend
                                : how == 2 ? plat::ShutdownHow::kReceive
                                           : plat::ShutdownHow::kBoth,
                                ec);
    }
    // Kept for the trace, because m_sock no longer holds the number after reset.
    const int fd = m_sock.get();
    m_sock.reset();
    ZV_TRACE_OFF(ZvLogInfoEx, "sockbase", "Socket closed;sock 0x%X", static_cast<uint32_t>(fd));
}

ZvErrCode CBaseSock::BindTo(int sock, uint16_t port, const char* ip) {
    plat::Ipv4Endpoint local;
    local.port = port;
    if (ip) {
        // Only a dotted address: a bind never looks a name up.
        if (!plat::ParseIPv4(ip, local.address)) {
            errno = EINVAL;
            return zverr::CONN_SOCK_BIND;
        }
    }
    return BindAddr(sock, local);
}

ZvErrCode CBaseSock::BindAddr(int sock, const plat::Ipv4Endpoint& address) {
    std::error_code ec;
    if (!plat::BindIPv4(sock, address, ec)) {
        errno = ec.value();
        return zverr::CONN_SOCK_BIND;
    }
    return 0;
}

bool CBaseSock::SplitHostPort(const char* text, uint16_t* port, size_t* host_length) {
    if (!text || !*text) return false;
    const char* colon = std::strrchr(text, ':');
    if (!colon) return false;
    if (host_length) *host_length = static_cast<size_t>(colon - text);
    uint32_t value = 0;
    const char* p = colon + 1;
    // An empty suffix, as in "host:", is invalid from the start.
    bool valid = *p != '\0';
    for (; *p && valid; ++p) {
        if (*p < '0' || *p > '9') {
            valid = false;
        } else {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            // Checking after each digit keeps value at 655359 or less, so it can't wrap: "65536"
            // reaches 6553, then 65536, and stops there.
            if (value > 65535) valid = false;
        }
    }
    // A bad port still returns true with 0 stored, which lets ConnectTo tell "host:abc" (refused)
    // from "host" (no suffix).
    if (port) *port = valid && value != 0 ? static_cast<uint16_t>(value) : 0;
    return true;
}

ZvErrCode CBaseSock::ConnectTo(int sock, const char* host, uint16_t port, int64_t timeout_ns) {
    std::string name = host ? host : "";
    // The suffix counts only when the caller gives no port; otherwise the text goes to the
    // resolver whole.
    if (port == 0) {
        uint16_t suffix = 0;
        size_t length = 0;
        if (SplitHostPort(name.c_str(), &suffix, &length)) {
            if (suffix == 0) {
                ZV_TRACE(ZvLogErrorEx, "sockbase", "Invalid port in host address;host '%s'",
                         name.c_str());
                errno = EINVAL;
                return zverr::CONN_SOCK_MAKEADDR;
            }
            port = suffix;
            // "router:4000" becomes the name "router" with port 4000.
            name.resize(length);
        }
    }
    plat::Ipv4Endpoint peer;
    peer.port = port;
    std::error_code ec;
    // A text such as ":4000" leaves an empty name, refused here without a lookup.
    if (name.empty() || !plat::ResolveIPv4(name, peer.address, ec)) {
        errno = EINVAL;
        return zverr::CONN_SOCK_MAKEADDR;
    }
    return ConnectAddr(sock, peer, timeout_ns);
}

ZvErrCode CBaseSock::ConnectAddr(int sock, const plat::Ipv4Endpoint& address, int64_t timeout_ns) {
    std::error_code ec;
    if (!plat::ConnectIPv4(sock, address, timeout_ns, ec)) {
        errno = ec.value();
        return zverr::CONN_SOCK_CONNECT;
    }
    return 0;
}
