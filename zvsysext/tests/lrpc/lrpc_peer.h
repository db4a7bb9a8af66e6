// The test peer program (tools/lrpc_test_peer) in a process of its own,
// with a pipe to its stdin and one from its stdout.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plat/fd.h"

extern char** environ;

namespace zvlrpctest {

// A peer program with a pipe to its stdin (closing it ends a holding peer)
// and one from its stdout.
class Peer {
  public:
    explicit Peer(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        m_stdin.reset(in[1]);
        m_stdout.reset(out[0]);
        // The child's ends: kept here only until it has them.
        const plat::UniqueFd child_in(in[0]), child_out(out[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        args.insert(args.begin(), ZV_LRPC_PEER);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, ZV_LRPC_PEER, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Peer() {
        m_stdin.reset();
        if (m_pid > 0) {
            int status;
            ::waitpid(m_pid, &status, 0);
        }
    }
    // The next output line, waiting up to 60 s (a loaded machine runs the
    // load cases slowly; nothing waits that long when all is well).
    std::string Line() {
        std::string line;
        char c;
        while (true) {
            pollfd p{m_stdout.get(), POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0 || ::read(m_stdout.get(), &c, 1) != 1) return line;
            if (c == '\n') return line;
            line.push_back(c);
        }
    }
    // Closes its stdin and waits for its exit code.
    int Finish() {
        m_stdin.reset();
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Ends it with SIGKILL, wherever it is.
    void Kill() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = 0;
    plat::UniqueFd m_stdin;
    plat::UniqueFd m_stdout;
};

}  // namespace zvlrpctest
