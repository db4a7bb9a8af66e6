// Exchange: the stand-in exchange as one program on one thread. It loads
// its streams and market, connects to the router, waits until the router
// is logged in, registers "VALMO_SRV" and its streams under
// "<node>.<app>", and serves: replication requests through the
// replication server, transactions through the trading service (a line
// each), pings, the heartbeat each second, the withdrawal orders moving
// on. It waits only in
// ZvMQGetMsg (until the next timer, at most 200 ms) and reads the stop
// signals after each wait: SIGTERM or SIGINT posts CLOSE 0 on every channel
// and ends with 0.
//
// Exit codes: 0 stopped by a signal; 1 a data file missing or malformed, no
// router within the connect time-out, the connection closed (the program
// name taken), another exchange serving "VALMO_SRV", a refused
// registration; 2 a command line it cannot take (main).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange_data.h"
#include "app/options.h"
#include "link/mq_link.h"
#include "model/exchange_model.h"
#include "plat/stop_signals.h"
#include "trade/trading_service.h"

namespace exchsim {

// The services besides the streams.
inline constexpr const char* kTradingService = "VALMO_SRV";

class Exchange {
  public:
    explicit Exchange(Options options, std::FILE* out = stdout);
    int Run(plat::StopSignalFd& stop);

    // A life number from the clock: seconds since 2020-01-01 (UTC).
    static int32_t ClockLifeNumber();

  private:
    bool Load();
    // Waits until the router is logged in (and, with a life number from the
    // clock, until its second has passed, so that no later start takes it).
    bool WaitForRouter(plat::StopSignalFd& stop, int* code);
    bool Register();
    int Serve(plat::StopSignalFd& stop);
    void Dispatch(ZvMsg* msg);
    void Say(const std::string& line);
    // The program name at the router (APPNAME of --connect).
    std::string AppName() const;
    static bool Stopped(plat::StopSignalFd& stop);

    Options m_options;
    std::FILE* m_out;
    int32_t m_life = 0;
    bool m_life_from_clock = false;
    ExchangeData m_data;
    std::unique_ptr<ExchangeModel> m_model;
    std::unique_ptr<TradingService> m_service;
    MqLink m_link;
};

}  // namespace exchsim
