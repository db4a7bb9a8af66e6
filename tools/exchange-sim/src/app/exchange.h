// Exchange: the stand-in exchange as one program on one thread. It loads
// its streams and market, connects to the router, waits until the router
// is logged in (logging it in with --router-login-file when it has no node
// name), warms the day's market up (MarketSim), registers "VALMO_SRV" and
// its streams under "<node>.<app>", and serves: replication requests
// through the replication server, transactions through the trading service
// (a line each), pings, the market's bots, heartbeat and timers on its
// clock (SimClock), the withdrawal orders moving on. It waits only in
// ZvMQGetMsg (until the next timer, at most 200 ms) and looks at the stop
// signals and the exit event after each wait: either posts CLOSE 0 on every
// channel, unregisters the services and ends with 0.
//
// It follows the router's log-in: when the node name it serves under
// changes or goes (a log-out renames the local addresses), the readers'
// addresses are gone, so every channel ends without a CLOSE (readers time
// out and open again); it disconnects, starts its day again under a new
// life number, reconnects and registers once a name is there.
//
// It serves "EXCHSIM_CTL" too (ControlService), registered after the
// streams (and, with --snapshot-servers, "<stream>_SNAP" for each stream,
// served from the same tables): its commands look at the day, move the
// market on, break transactions and send the server's messages on a
// stream's channels. `newday` starts the next trading day: the day's
// session finished, the next one trading, all rows made again under a new
// life number, CLOSE 0 on every channel.
//
// Exit codes: 0 stopped by a signal or the exit event; 1 a data or log-in
// file missing or malformed, no router within the connect time-out, the
// connection closed (the program name taken), another exchange serving
// "VALMO_SRV", a refused registration; 2 a command line it cannot take
// (main).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange_data.h"
#include "app/exit_event.h"
#include "app/options.h"
#include "ctl/control_service.h"
#include "link/mq_link.h"
#include "link/router_login.h"
#include "model/exchange_model.h"
#include "plat/stop_signals.h"
#include "sim/journal.h"
#include "sim/market_sim.h"
#include "sim/sim_clock.h"
#include "trade/trading_service.h"

namespace exchsim {

// The services besides the streams.
inline constexpr const char* kTradingService = "VALMO_SRV";

class Exchange final : public IControlTarget {
  public:
    explicit Exchange(Options options, std::FILE* out = stdout);
    int Run(plat::StopSignalFd& stop, const ExitEvent& exit_event);
    // A control command (ControlService).
    std::string Obey(const ControlCommand& command) override;

    // A life number from the clock: seconds since 2020-01-01 (UTC).
    static int32_t ClockLifeNumber();

  private:
    // What Serve gives when the router's node name changed or went.
    static constexpr int kFollow = -1;

    // The clock (virtual from --start) and the journal, once.
    bool StartClock();
    // The streams and the day under a new life number.
    bool Load();
    // Connects; while m_again_until lies ahead, a name still taken (the
    // router has not yet let go of the last connection) is tried again.
    bool Connect(int* code);
    // Waits until the router is logged in (and, with a life number from the
    // clock, until its second has passed, so that no later start takes it).
    bool WaitForRouter(int* code);
    bool Register();
    int Serve();
    // After a change of the node name: forgets the day and its channels,
    // disconnects, loads again and reconnects.
    bool Follow(int* code);
    // CLOSE 0 on every channel and the services unregistered.
    int Stop();
    void Dispatch(ZvMsg* msg);
    // Retries the refused posts; drops the channels of a client cut off.
    void FlushLinks();
    // Writes out the lines and the journal held back while serving.
    void FlushLines();
    void Say(const std::string& line);
    // The program name at the router (APPNAME of --connect).
    std::string AppName() const;
    // A stop signal came or the exit event is set (remembered once seen).
    bool Stopping();
    // Waits up to ms for a stop signal or the exit event.
    void Pause(int ms);
    // Every service: the trading service, the streams, their snapshot
    // servers, the control service.
    std::vector<std::string> Services() const;
    // The next trading day (the control's newday); false with the reason.
    bool NewDay(std::string* error);
    // The control's status and dump texts.
    // One line a channel not closed: "<stream> <client> online 0|1 filter -|<bytes>".
    std::string ChannelsText() const;
    std::string StatusText() const;
    std::string DumpText(const std::string& stream) const;

    Options m_options;
    std::FILE* m_out;
    plat::StopSignalFd* m_stop = nullptr;
    const ExitEvent* m_exit = nullptr;
    std::string m_stopped_by;  // empty while running
    RouterLogin m_login;
    std::string m_node;         // the node name the services are registered under
    int64_t m_again_until = 0;  // monotonic ms: a reconnect may meet its old name
    int32_t m_life = 0;
    bool m_life_from_clock = false;
    ExchangeData m_data;
    std::unique_ptr<ExchangeModel> m_model;
    std::unique_ptr<TradingService> m_service;
    std::unique_ptr<MarketSim> m_sim;
    SimClock m_clock;
    Journal m_journal;
    bool m_journal_told = false;
    bool m_serving = false;
    MqLink m_link;
    ControlService m_control;
    bool m_paused = false;
    int64_t m_paused_at = 0;  // TxClock ms
    int32_t m_day = 0;        // days after the first
};

}  // namespace exchsim
