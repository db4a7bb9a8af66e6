/*
 * Reports whether IPv4 addresses of this machine's interfaces came or went, by listening to the
 * kernel's routing messages on a netlink socket. Open subscribes to them; TakeChanges drains
 * whatever is waiting without blocking and folds it into one yes or no, so a burst of
 * notifications costs the caller a single reaction.
 */
#include "plat/address_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace plat {

AddressWatch AddressWatch::Open(std::error_code& ec) {
    AddressWatch watch;
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) {
        ec = {errno, std::generic_category()};
        return watch;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Binding with this group is the subscription itself. The port id stays 0, which lets the
    // kernel choose a unique one.
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ec = {errno, std::generic_category()};
        return watch;
    }
    watch.fd_ = std::move(fd);
    ec = {};
    return watch;
}

bool AddressWatch::TakeChanges(std::error_code& ec) {
    // Aligned because the message headers are read in place.
    alignas(nlmsghdr) char buffer[8192];
    bool changed = false;
    ec = {};
    for (;;) {
        sockaddr_nl from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = ::recvfrom(fd_.get(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return changed;
            // The kernel dropped notifications: something changed.
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            ec = {errno, std::generic_category()};
            return changed;
        }
        // Only the kernel sends with port id 0; datagrams from other processes are skipped.
        if (from_len != sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0) continue;
        size_t left = static_cast<size_t>(n);
        for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) changed = true;
        }
    }
}

}  // namespace plat
