/*
 * Asks the kernel over a netlink socket which user owns a TCP socket, given by its local and
 * remote IPv4 endpoints. TcpPeerOwner reads both ends of a connected descriptor and hands them to
 * TcpSocketOwner in swapped order; that sends one request and reads datagrams until one settles
 * the question. The peer's socket can be found only if the same kernel and network namespace hold
 * it.
 */
#include "plat/sock_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/fd.h"

namespace plat {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

}  // namespace

bool TcpSocketOwner(const Ipv4Endpoint& local, const Ipv4Endpoint& remote, uid_t& owner,
                    std::error_code& ec) {
    UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!nl.valid()) {
        ec = LastError();
        return false;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // One bit for each TCP state: all of them set, so that the state of the socket does not rule
    // it out.
    message.request.idiag_states = ~0u;
    // The kernel keeps ports and addresses in network order. The ports are converted here, while
    // s_addr is in that order already.
    message.request.id.idiag_sport = htons(local.port);
    message.request.id.idiag_dport = htons(remote.port);
    message.request.id.idiag_src[0] = local.address.s_addr;
    message.request.id.idiag_dst[0] = remote.address.s_addr;
    // The cookie would pin one particular socket; this value tells the kernel to match by
    // addresses and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(nl.get(), &message, sizeof message, 0,
                        reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) {
        ec = sent < 0 ? LastError() : std::make_error_code(std::errc::io_error);
        return false;
    }
    for (;;) {
        pollfd p{nl.get(), POLLIN, 0};
        // The second applies to each wait, so a datagram that is skipped below starts a new one.
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ec = ready == 0 ? std::make_error_code(std::errc::timed_out) : LastError();
            return false;
        }
        // The buffer is read as nlmsghdr records, so it needs their alignment.
        alignas(nlmsghdr) char buffer[8192];
        sockaddr_nl from{};
        socklen_t from_len = sizeof from;
        const ssize_t got = ::recvfrom(nl.get(), buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &from_len);
        if (got < 0) {
            if (errno == EINTR) continue;
            ec = LastError();
            return false;
        }
        if (from.nl_pid != 0) continue;  // only the kernel answers
        size_t left = static_cast<size_t>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            // Replies carry the sequence number of their request, and the one request sent here
            // has 1.
            if (h->nlmsg_seq != 1) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                // An error of 0 is an acknowledgement, which was not asked for and names no owner,
                // so it counts as a failure, as does a record too short to hold the error.
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof *err) || err->error == 0) {
                    ec = std::make_error_code(std::errc::io_error);
                } else {
                    // The kernel sends the errno negated: -2 becomes 2, ENOENT, which is the
                    // answer when no such socket exists.
                    ec = {-err->error, std::system_category()};
                }
                return false;
            }
            // The end of a listing without a match is reported as not found.
            if (h->nlmsg_type == NLMSG_DONE) {
                ec = std::make_error_code(std::errc::no_such_file_or_directory);
                return false;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // The answer must be the socket asked for.
            if (found->id.idiag_sport != message.request.id.idiag_sport ||
                found->id.idiag_dport != message.request.id.idiag_dport ||
                found->id.idiag_src[0] != message.request.id.idiag_src[0] ||
                found->id.idiag_dst[0] != message.request.id.idiag_dst[0])
                continue;
            owner = static_cast<uid_t>(found->idiag_uid);
            ec = {};
            return true;
        }
    }
}

bool TcpPeerOwner(int fd, uid_t& owner, std::error_code& ec) {
    Ipv4Endpoint self, peer;
    if (!LocalEndpoint(fd, self, ec) || !PeerEndpoint(fd, peer, ec)) return false;
    // The peer's socket sees the connection from the other side: its local end is our peer and its
    // remote end is ourselves. In the order self, peer the lookup would give the owner of fd's own
    // socket.
    return TcpSocketOwner(peer, self, owner, ec);
}

}  // namespace plat
