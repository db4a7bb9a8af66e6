// DataGen: the rows the exchange starts its day with, made from the market
// (market.ini) into the server's tables, and the rows it keeps changing by
// itself: the heartbeat's server time. It makes no deletions.
#pragma once

#include <string>
#include <vector>

#include "market/instruments.h"
#include "market/market_config.h"
#include "market/row_sink.h"
#include "market/values.h"
#include "repl_server.h"
#include "zvsys/zv_time.h"

namespace exchsim {

class DataGen {
  public:
    DataGen(MarketConfig market, zvexch::ReplServer& server);

    // Every stream's rows for the trading day `today` (yesterday's session
    // is the day before), stamped `now`, but none in the tables named in
    // `empty` ("stream.table"). False with the reason when a row cannot be
    // made or is refused, or a named table does not exist.
    bool Seed(const Day& today, const ZvTIME& now, std::string* error,
              const std::vector<std::string>& empty = {});
    // The heartbeat's new server time.
    bool Beat(const ZvTIME& now, std::string* error);

    const MarketConfig& Market() const { return m_market; }
    const Instruments& Listed() const { return m_listed; }
    // The sink that made the day's rows: rows made later take their ids
    // after them.
    RowSink& Sink() { return m_sink; }

  private:
    MarketConfig m_market;
    RowSink m_sink;
    Instruments m_listed;
};

}  // namespace exchsim
