#include "app/exchange_data.h"

#include "catalog/stream_catalog.h"
#include "market/market_config.h"

namespace exchsim {

bool LoadExchangeData(const std::string& dir, int32_t life, const zvexch::ReplServerOptions& o,
                      const Day& today, const ZvTIME& now, ExchangeData* out, std::string* error) {
    StreamCatalog catalog;
    MarketConfig market;
    if (!catalog.Load(dir + "/server_schemes.ini", error) ||
        !LoadMarket(dir + "/market.ini", &market, error))
        return false;
    out->server = std::make_unique<zvexch::ReplServer>(o);
    out->streams = catalog.Names();
    for (size_t i = 0; i < out->streams.size(); ++i) {
        out->server->AddStream(out->streams[i], catalog.TakeScheme(i), life);
        for (auto& table : out->server->Stream(out->streams[i])->Tables())
            table->SetLogOnly(IsLogTable(table->Name()));
    }
    out->gen = std::make_unique<DataGen>(std::move(market), *out->server);
    if (!out->gen->Seed(today, now, error)) {
        *error = dir + "/market.ini: " + *error;
        return false;
    }
    return true;
}

}  // namespace exchsim
