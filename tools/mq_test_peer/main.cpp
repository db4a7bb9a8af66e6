// zvmq_test_peer: the test peer as a program, for packet captures and for
// trying a client by hand. Prints the port it listens on (127.0.0.1) and
// serves until its standard input closes.
//   zvmq_test_peer [router state ...]     states in hex, default 40000
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "mq_test_peer.h"

int main(int argc, char** argv) {
    zvpeer::PeerOptions options;
    if (argc > 1) {
        options.router_states.clear();
        for (int i = 1; i < argc; ++i)
            options.router_states.push_back(
                static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16)));
    }
    zvpeer::CMqTestPeer peer(options);
    if (peer.Port() == 0) {
        std::fprintf(stderr, "zvmq_test_peer: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", unsigned{peer.Port()});
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
