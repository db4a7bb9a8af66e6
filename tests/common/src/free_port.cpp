#include "zvtest/free_port.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include "plat/tcp_socket.h"
#include "plat/udp_socket.h"

namespace zvtest {

namespace {

// The lowest port the kernel hands out to outgoing connections and to
// binds of port 0 (net.ipv4.ip_local_port_range).
int EphemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    return range >> low >> high ? low : 32768;
}

}  // namespace

// A port the kernel picks for port 0 comes from its ephemeral range, from
// which every outgoing connection of the machine takes its own port too:
// between our check and the server's bind, another test's client may take
// it. Ports below that range are only ever bound on purpose, so one is
// drawn from there at random and checked free; the kernel's pick is the
// fallback when the range leaves no room below it.
uint16_t FreeTcpPort() {
    constexpr int kFirst = 10000;
    const int end = EphemeralLow();
    if (end - kFirst >= 1000) {
        static std::mutex lock;
        static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
        for (int attempt = 0; attempt < 100; ++attempt) {
            uint16_t port;
            {
                std::lock_guard guard(lock);
                port = static_cast<uint16_t>(kFirst + random() % (end - kFirst));
            }
            std::error_code ec;
            plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", port, ec);
            if (listener) return port;
        }
    }
    std::error_code ec;
    plat::TcpListener listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    return listener ? listener.port() : 0;
}

uint16_t FreeUdpPort() {
    std::error_code ec;
    plat::UdpSocket socket = plat::UdpSocket::Open(ec);
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    if (ec || !socket.Bind(loopback, 0, ec)) return 0;
    return socket.LocalPort();
}

}  // namespace zvtest
