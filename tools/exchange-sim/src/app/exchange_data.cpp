#include "app/exchange_data.h"

namespace exchsim {

bool LoadExchangeFiles(const std::string& dir, ExchangeFiles* out, std::string* error) {
    out->dir = dir;
    return out->catalog.Load(dir + "/server_schemes.ini", error) &&
           LoadMarket(dir + "/market.ini", &out->market, error);
}

bool MakeExchangeData(const ExchangeFiles& files, int32_t life, const zvexch::ReplServerOptions& o,
                      const Day& today, const ZvTIME& now, ExchangeData* out, std::string* error) {
    out->server = std::make_unique<zvexch::ReplServer>(o);
    out->streams = files.catalog.Names();
    for (size_t i = 0; i < out->streams.size(); ++i) {
        out->server->AddStream(out->streams[i], files.catalog.ShareScheme(i), life);
        for (auto& table : out->server->Stream(out->streams[i])->Tables())
            table->SetLogOnly(IsLogTable(table->Name()));
    }
    out->gen = std::make_unique<DataGen>(files.market, *out->server);
    if (!out->gen->Seed(today, now, error)) {
        *error = files.dir + "/market.ini: " + *error;
        return false;
    }
    return true;
}

bool LoadExchangeData(const std::string& dir, int32_t life, const zvexch::ReplServerOptions& o,
                      const Day& today, const ZvTIME& now, ExchangeData* out, std::string* error) {
    ExchangeFiles files;
    return LoadExchangeFiles(dir, &files, error) &&
           MakeExchangeData(files, life, o, today, now, out, error);
}

}  // namespace exchsim
