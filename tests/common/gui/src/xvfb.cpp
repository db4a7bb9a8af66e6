/*
 * Runs a private X server that picks its own display and reports the number through a pipe. Start
 * fills in the display name once the number is read; if none comes, the spawned server stays in
 * server_ for the destructor to end.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

namespace zvtest::gui {

Xvfb::~Xvfb() {
    if (server_) {
        server_.Kill(SIGTERM);
        server_.Wait(5000);  // then the ChildProcess kills what is left
    }
}

bool Xvfb::Start(std::string* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe2 failed";
        return false;
    }
    // The server writes its display number to descriptor 3, our pipe.
    server_ = ChildProcess::Spawn(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"},
        false, {fds[1]});
    ::close(fds[1]);
    // With our copy of the write end closed, a server that dies early shows as end of file, not as
    // a 30 s wait.
    if (!server_) {
        ::close(fds[0]);
        *error = "Xvfb could not be started (scripts/setup installs xvfb)";
        return false;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{fds[0], POLLIN, 0};
        // The time left is checked first because poll() takes a negative time-out as forever.
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        if (std::isdigit(static_cast<unsigned char>(c))) number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb named no display within 30 s";
        return false;
    }
    // The bytes "99" and a newline give ":99".
    display_ = ":" + number;
    return true;
}

}  // namespace zvtest::gui
