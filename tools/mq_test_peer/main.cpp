// zvmq_test_peer: the test peer as a program, for packet captures, for
// trying a client by hand and for tests that need the router in a process
// of its own. Prints the port it listens on (127.0.0.1) and serves until its
// standard input closes.
//   zvmq_test_peer [--log <file>] [--lrpcq] [--stall] [--repl <ini>] [router state ...]
// --lrpcq also serves the local queue "lrpcqserv_<port>"; --stall reads
// nothing on it after the greeting; --repl hosts the replication server the
// ini describes, which takes commands from the standard input, one a line
// (zvexch::ReplServer::Command); states in hex, default 40000.
//
// The port is the first line of the standard output. The library's log goes
// to the file of --log, else its warnings and errors to standard error. A
// reader that takes the port and closes its end does not end the peer: a
// write to the closed pipe fails and is dropped.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "mq_test_peer.h"
#include "peer_host.h"
#include "tool_log.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    zvpeer::PeerOptions options;
    std::shared_ptr<zvexch::ReplServer> repl;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const std::string flag = argv[first];
        if (flag == "--lrpcq") {
            options.lrpcq = true;
        } else if (flag == "--stall") {
            options.stall = true;
        } else if (flag == "--repl" && first + 1 < argc) {
            std::string error;
            auto server = zvexch::LoadReplServer(argv[++first], &error);
            if (!server) {
                std::fprintf(stderr, "zvmq_test_peer: %s\n", error.c_str());
                return 1;
            }
            server->StartPinging();
            repl = server;
            options.service = zvexch::HostOnPeer(server);
        } else {
            std::fprintf(stderr, "zvmq_test_peer: unknown option %s\n", flag.c_str());
            return 2;
        }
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
    // With --repl each line is a command for the replication server.
    while (std::getline(std::cin, line)) {
        if (repl && !line.empty() && !repl->Command(line))
            std::fprintf(stderr, "zvmq_test_peer: not done: %s\n", line.c_str());
    }
    return 0;
}
