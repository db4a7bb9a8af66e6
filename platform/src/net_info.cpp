/*
 * Looks up this machine's names, the IPv4 addresses of a host and those of each non-loopback
 * interface through libc. Functions return false with ec set on failure and clear ec on success.
 * The two that fill a list empty it first and free libc's own list before they return.
 */
#include "plat/net_info.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

}  // namespace

bool HostName(std::string& out, std::error_code& ec) {
    char name[256] = {};
    // The zeroed last byte is held back, so a name cut off at 255 characters still ends.
    if (::gethostname(name, sizeof name - 1) != 0) {
        ec = LastError();
        return false;
    }
    out = name;
    ec = {};
    return true;
}

bool DomainName(std::string& out, std::error_code& ec) {
    char name[256] = {};
    if (::getdomainname(name, sizeof name - 1) != 0) {
        ec = LastError();
        return false;
    }
    // Linux reports "(none)" when no domain is set; that is a success with an empty name.
    out = std::strcmp(name, "(none)") == 0 ? std::string() : std::string(name);
    ec = {};
    return true;
}

bool ResolveAllIPv4(const std::string& host, std::vector<in_addr>& out, std::error_code& ec) {
    out.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        // Only EAI_SYSTEM leaves its reason in errno.
        ec = rc == EAI_SYSTEM ? LastError() : std::make_error_code(std::errc::host_unreachable);
        return false;
    }
    for (const addrinfo* i = list; i != nullptr; i = i->ai_next) {
        if (i->ai_family != AF_INET || i->ai_addr == nullptr) continue;
        const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr;
        if (std::none_of(out.begin(), out.end(),
                         [&](const in_addr& b) { return b.s_addr == a.s_addr; }))
            out.push_back(a);
    }
    ::freeaddrinfo(list);
    if (out.empty()) {
        ec = std::make_error_code(std::errc::host_unreachable);
        return false;
    }
    ec = {};
    return true;
}

bool ListAdapterAddresses(std::vector<AdapterAddresses>& out, std::error_code& ec) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        ec = LastError();
        return false;
    }
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        // getifaddrs yields one entry per address, so an interface with two addresses comes up
        // twice and is gathered under its name.
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const AdapterAddresses& e) { return e.name == i->ifa_name; });
        if (it == out.end()) {
            out.push_back({i->ifa_name, {}});
            // push_back may have moved the storage, which makes the old iterator invalid.
            it = out.end() - 1;
        }
        it->addresses.push_back(a);
    }
    ::freeifaddrs(list);
    ec = {};
    return true;
}

}  // namespace plat
