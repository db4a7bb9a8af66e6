// Stop signals read from a descriptor, and notices to a service manager.
#include "plat/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/event.h"
#include "plat/fd.h"
#include "plat/service_notify.h"

namespace {

// BlockStopSignals has to run before any raise, because the default action of SIGHUP ends the
// process. Once blocked, a raised signal stays pending until the descriptor is read.
TEST(StopSignalsTest, BlockedStopSignalIsReadAndWakeEventEndsTheWait) {
    std::error_code ec;
    ASSERT_TRUE(plat::BlockStopSignals(ec)) << ec.message();
    plat::StopSignalFd signals = plat::StopSignalFd::Create(ec);
    ASSERT_TRUE(signals.valid()) << ec.message();

    // The first argument is a descriptor that can end the wait early, and -1 stands for none. With
    // a timeout of 0 the call only polls.
    EXPECT_EQ(signals.Wait(-1, 0, ec), 0);  // nothing pending
    raise(SIGHUP);                          // stays pending: blocked
    EXPECT_EQ(signals.Wait(-1, 1000, ec), SIGHUP);
    plat::Event wake(plat::Event::Mode::ManualReset, true);
    // The result 0 means that no signal was read, the same value as the empty poll gives, so the
    // check of ec is what rules out a failure.
    EXPECT_EQ(signals.Wait(wake.fd(), 1000, ec), 0);
    EXPECT_FALSE(ec);
    // Nothing is compared here: the default action of SIGPIPE would end the test program, so
    // reaching the end of the test is the check.
    raise(SIGPIPE);  // ignored
}

TEST(ServiceNotifyTest, StateGoesAsOneDatagramToPathOrAbstractAddress) {
    std::error_code ec;
    // Without the variable there is no manager to tell: the result is false but ec stays clear,
    // unlike the malformed path at the end of this test.
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(plat::NotifyServiceManager("READY=1", ec));
    EXPECT_FALSE(ec);

    // The process id keeps test programs running at the same time from binding the same name.
    const std::string abstract = "zv-notify-test-" + std::to_string(getpid());
    plat::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copying starts at sun_path[1]; the zero left in sun_path[0] is what makes the address
    // abstract, so no file is created.
    std::memcpy(address.sun_path + 1, abstract.data(), abstract.size());
    // Every byte within the length belongs to an abstract name, so the length stops right after
    // the text. Passing sizeof address would bind a name padded with zeros.
    ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size())),
              0);
    // The leading '@' stands for the zero byte that begins an abstract address.
    setenv("NOTIFY_SOCKET", ("@" + abstract).c_str(), 1);
    EXPECT_TRUE(plat::NotifyServiceManager("STOPPING=1", ec)) << ec.message();
    char buffer[64] = {};
    pollfd p = {fd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(recv(fd.get(), buffer, sizeof buffer, 0))),
              "STOPPING=1");

    setenv("NOTIFY_SOCKET", "relative/path", 1);
    EXPECT_FALSE(plat::NotifyServiceManager("READY=1", ec));
    EXPECT_TRUE(ec);
    unsetenv("NOTIFY_SOCKET");
}

}  // namespace
