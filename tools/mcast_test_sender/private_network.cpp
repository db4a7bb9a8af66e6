/*
 * Moves the calling process into a network namespace where multicast goes through loopback, and
 * probes how the kernel routes a given group. Setup runs in a fixed order: leave the old
 * namespace, map the ids if a user namespace was needed, bring "lo" up, then add the route. A step
 * that fails returns its system error text and leaves the earlier steps in place.
 */
#include "private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/fd.h"

namespace zvmcast {

namespace {

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The text must go out in one write, because the kernel takes an id map as a single write and
// refuses a second; a short write therefore counts as failure.
bool WriteFile(const char* path, const std::string& text) {
    plat::UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

sockaddr_in Ipv4(const char* dotted) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, dotted, &a.sin_addr);
    return a;
}

}  // namespace

std::string EnterPrivateMulticastNetwork() {
    // Root (or a holder of CAP_SYS_ADMIN) makes the network namespace
    // directly; anyone else, or root in a container without the capability,
    // through a user namespace of their own.
    const uid_t uid = ::geteuid();
    // Both ids are read before unshare: inside a new user namespace they show as the overflow id
    // until the maps are written. For uid 1000 the map is "1000 1000 1", that one id mapped to
    // itself.
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNET) != 0) {
        // Saved now because the second unshare overwrites errno, and the message reports both
        // attempts.
        const std::string direct = SystemError("unshare(CLONE_NEWNET)");
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return direct + "; " + SystemError("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
        // "deny" has to come before gid_map, since an unprivileged process may not write its group
        // map while setgroups is still allowed.
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map",
                       std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map",
                       std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return SystemError("user namespace maps");
    }

    plat::UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) return SystemError("socket");
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) return SystemError("SIOCGIFFLAGS lo");
    // The flags were read first so that those already set survive; a new namespace starts with
    // "lo" down.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
    if (::ioctl(s.get(), SIOCSIFFLAGS, &ifr) != 0) return SystemError("SIOCSIFFLAGS lo");

    rtentry route{};
    const sockaddr_in dst = Ipv4("224.0.0.0");
    const sockaddr_in mask = Ipv4("240.0.0.0");
    std::memcpy(&route.rt_dst, &dst, sizeof dst);
    std::memcpy(&route.rt_genmask, &mask, sizeof mask);
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    // EEXIST means the route is already there, which is as good as adding it.
    if (::ioctl(s.get(), SIOCADDRT, &route) != 0 && errno != EEXIST)
        return SystemError("SIOCADDRT 224.0.0.0/4 dev lo");
    return {};
}

bool GroupRoutedThroughLoopback(const std::string& group) {
    plat::UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to = Ipv4(group.c_str());
    to.sin_port = htons(9);
    if (!s || ::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return false;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
    return (ntohl(local.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace zvmcast
