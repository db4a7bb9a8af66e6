/*
 * Reads the stream schemes and market settings of a folder and builds from them a replication
 * server filled with one day's rows. The server and its streams come first, then the table limits,
 * and last the generator, which needs the finished tables to seed.
 */
#include "app/exchange_data.h"

namespace exchsim {

bool LoadExchangeFiles(const std::string& dir, ExchangeFiles* out, std::string* error) {
    out->dir = dir;
    return out->catalog.Load(dir + "/server_schemes.ini", error) &&
           LoadMarket(dir + "/market.ini", &out->market, error);
}

bool MakeExchangeData(const ExchangeFiles& files, int32_t life, const zvexch::ReplServerOptions& o,
                      const Day& today, const ZvTIME& now, ExchangeData* out, std::string* error,
                      TableBounds bounds, const ServeSettings& serve) {
    out->server = std::make_unique<zvexch::ReplServer>(o);
    out->streams = files.catalog.Names();
    for (size_t i = 0; i < out->streams.size(); ++i) {
        out->server->AddStream(out->streams[i], files.catalog.ShareScheme(i), life, serve.data);
        for (auto& table : out->server->Stream(out->streams[i])->Tables()) {
            // The row limit goes on log tables alone; the tombstone limit goes on each table.
            table->SetLogOnly(IsLogTable(table->Name()));
            if (table->LogOnly()) table->SetMaxRows(bounds.log_rows);
            table->SetMaxTombstones(bounds.tombstones);
        }
    }
    // Works on a copy, so the loaded sessions stay those of the first day: from 100, day 2 gives
    // 102, and a later call with day 3 gives 103, not 105.
    MarketConfig market = files.market;
    market.fut_sess += serve.day;
    market.opt_sess += serve.day;
    out->gen = std::make_unique<DataGen>(std::move(market), *out->server);
    // On failure out already holds the new server and generator, so false does not mean out is
    // unchanged.
    if (!out->gen->Seed(today, now, error, serve.empty_tables)) {
        *error = files.dir + "/market.ini: " + *error;
        return false;
    }
    return true;
}

bool LoadExchangeData(const std::string& dir, int32_t life, const zvexch::ReplServerOptions& o,
                      const Day& today, const ZvTIME& now, ExchangeData* out, std::string* error,
                      TableBounds bounds, const ServeSettings& serve) {
    ExchangeFiles files;
    return LoadExchangeFiles(dir, &files, error) &&
           MakeExchangeData(files, life, o, today, now, out, error, bounds, serve);
}

}  // namespace exchsim
