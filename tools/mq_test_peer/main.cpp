// zvmq_test_peer: the test peer as a program, for packet captures, for
// trying a client by hand and for tests that need the router in a process
// of its own. Prints the port it listens on (127.0.0.1) and serves until its
// standard input closes.
//   zvmq_test_peer [--lrpcq] [router state ...]
// --lrpcq also serves the local queue "lrpcqserv_<port>"; states in hex,
// default 40000.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "mq_test_peer.h"

int main(int argc, char** argv) {
    zvpeer::PeerOptions options;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--lrpcq") {
        options.lrpcq = true;
        first = 2;
    }
    if (argc > first) {
        options.router_states.clear();
        for (int i = first; i < argc; ++i)
            options.router_states.push_back(
                static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16)));
    }
    zvpeer::CMqTestPeer peer(options);
    if (peer.Port() == 0) {
        std::fprintf(stderr, "zvmq_test_peer: cannot listen on 127.0.0.1\n");
        return 1;
    }
    if (options.lrpcq && !peer.ServesLrpcq()) {
        std::fprintf(stderr, "zvmq_test_peer: cannot serve local queues\n");
        return 1;
    }
    std::printf("%u\n", unsigned{peer.Port()});
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
