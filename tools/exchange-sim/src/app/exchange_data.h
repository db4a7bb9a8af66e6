// The exchange's streams and its starting day, as the program and its
// tests load them: the replication server with every stream of
// server_schemes.ini (log tables marked), seeded from market.ini for the
// day `today` at `now`. The files may be read once and the exchange made
// from them many times (ExchangeFiles, MakeExchangeData).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/stream_catalog.h"
#include "market/data_gen.h"
#include "market/market_config.h"
#include "repl_server.h"

namespace exchsim {

struct ExchangeData {
    std::vector<std::string> streams;
    std::unique_ptr<zvexch::ReplServer> server;
    std::unique_ptr<DataGen> gen;
};

// What the tables keep at most: a log's rows and any table's tombstones
// (0: all), so that what requests make cannot grow without bound.
struct TableBounds {
    uint32_t log_rows = 0, tombstones = 0;
};

// How every stream's data goes out, and the day's place after the market's
// first (the sessions counted on by `day`).
// The tables (stream.table) served without rows from the start.
struct ServeSettings {
    zvexch::StreamData data;
    int32_t day = 0;
    std::vector<std::string> empty_tables;
};

struct ExchangeFiles {
    std::string dir;
    StreamCatalog catalog;
    MarketConfig market;
};

// False with the reason (naming the file) when a data file is missing or
// malformed or the day's rows cannot be made.
bool LoadExchangeFiles(const std::string& dir, ExchangeFiles* out, std::string* error);
bool MakeExchangeData(const ExchangeFiles& files, int32_t life, const zvexch::ReplServerOptions& o,
                      const Day& today, const ZvTIME& now, ExchangeData* out, std::string* error,
                      TableBounds bounds = {}, const ServeSettings& serve = {});
bool LoadExchangeData(const std::string& dir, int32_t life, const zvexch::ReplServerOptions& o,
                      const Day& today, const ZvTIME& now, ExchangeData* out, std::string* error,
                      TableBounds bounds = {}, const ServeSettings& serve = {});

}  // namespace exchsim
