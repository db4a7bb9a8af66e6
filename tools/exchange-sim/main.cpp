// exchsim: the stand-in exchange on the router (see src/app/exchange.h).
#include <cstdio>

#include "app/exchange.h"
#include "app/exit_event.h"
#include "app/options.h"
#include "plat/stop_signals.h"
#include "tool_log.h"
#include "zvsys/mq.h"

int main(int argc, char** argv) {
    // First, while only what the parent handed over is open: the number it
    // names can never be a descriptor of this program's own.
    const exchsim::ExitEvent exit_event = exchsim::ExitEvent::FromEnvironment();
    std::error_code ec;
    plat::BlockStopSignals(ec);  // no thread may take the stop signals
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    exchsim::Options options;
    std::string error;
    if (!exchsim::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "exchsim: %s\n%s", error.c_str(), exchsim::kUsage);
        return 2;
    }
    plat::StopSignalFd stop = plat::StopSignalFd::Create(ec);
    if (!stop.valid()) {
        std::fprintf(stderr, "exchsim: no stop signals: %s\n", ec.message().c_str());
        return 1;
    }
    if (ZvMQStartup() != 0) {
        std::fprintf(stderr, "exchsim: the message-queue client does not start\n");
        return 1;
    }
    int code = 1;
    {
        exchsim::Exchange exchange(options);
        code = exchange.Run(stop, exit_event);
    }
    ZvMQCleanup();
    zvtool::CloseToolLog();
    return code;
}
