#include "zvtest/free_port.h"

#include <arpa/inet.h>

#include <system_error>

#include "plat/tcp_socket.h"
#include "plat/udp_socket.h"

namespace zvtest {

uint16_t FreeTcpPort() {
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
