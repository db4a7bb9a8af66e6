// A stand-in for the option board's stores: options by id with a listed
// order, market data, volatility, the underlying futures, and the series'
// central strikes by underlying.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vireza/option_board.h"

namespace boardtest {

inline constexpr int32_t kFut = 500;
inline constexpr int32_t kFut2 = 600;

// The stores: options by id with a listed order, market data, volatility,
// the underlying futures; and the series' central strikes by underlying.
class StandInStores : public vireza::board::IBoardSource, public ext::ISeriesStrikeLookup {
  public:
    // Adds one listed option and returns its record for further changes. The default signs set
    // both 0x40 and 0x10; tests pass other values to see an option refused. Putting an id twice
    // would replace the record but list the id twice.
    OptSessContentsRecord& Put(int32_t id, const std::string& series, double strike, int8_t put,
                               uint32_t signs = 0x40 | 0x10, int32_t fut = kFut) {
        // The reference stored in options takes the record over, so the returned one holds while
        // that entry stays. The record is given this object, which also answers the strike lookup.
        auto* r = new OptSessContentsRecord(this);
        r->isin_id = id;
        r->seriesText = series;
        r->strike = strike;
        r->put = put;
        r->signs = signs;
        r->fut_isin_id = fut;
        r->roundto = 2;
        r->short_isin = "S" + std::to_string(id);
        r->isin = "FULL" + std::to_string(id);
        options[id] = optstore::record_ref(r);
        listed.push_back(id);
        return *r;
    }
    // Creates the record on first use and returns the same one afterwards, so a test can fill it
    // over several calls.
    OptCommonRecord& Common(int32_t id) {
        auto& r = opt_common[id];
        if (!r) r = ext::ref_ptr<OptCommonRecord>(new OptCommonRecord(nullptr));
        r->isin_id = id;
        return *r;
    }

    // Ids come in the order of the Put calls, which decides the order of the series on the board.
    std::vector<int32_t> ListedOptions() override { return listed; }
    // An unknown id yields a shared empty record and not a null reference, so the caller can read
    // fields without a check. The four lookups below do the same.
    optstore::record_ref Option(int32_t id) override {
        const auto it = options.find(id);
        return it != options.end() ? it->second : empty_option;
    }
    ext::ref_ptr<OptCommonRecord> OptCommon(int32_t id) override {
        const auto it = opt_common.find(id);
        return it != opt_common.end() ? it->second : empty_common;
    }
    ext::ref_ptr<CommonRecord> FutCommon(int32_t id) override {
        const auto it = fut_common.find(id);
        return it != fut_common.end() ? it->second : empty_fut_common;
    }
    ext::ref_ptr<VolatRecord> Volat(int32_t id) override {
        const auto it = volat.find(id);
        return it != volat.end() ? it->second : empty_volat;
    }
    ext::ref_ptr<FutSessContentsRecord> Future(int32_t id) override {
        const auto it = futures.find(id);
        return it != futures.end() ? it->second : empty_future;
    }
    // One strike per underlying, whatever the other two arguments are; 0 when the test has set
    // none.
    double FindSeriesStrike(int32_t fut, int64_t, int8_t) override {
        const auto it = central.find(fut);
        return it != central.end() ? it->second : 0;
    }

    std::vector<int32_t> listed;
    std::map<int32_t, optstore::record_ref> options;
    std::map<int32_t, ext::ref_ptr<OptCommonRecord>> opt_common;
    std::map<int32_t, ext::ref_ptr<CommonRecord>> fut_common;
    std::map<int32_t, ext::ref_ptr<VolatRecord>> volat;
    std::map<int32_t, ext::ref_ptr<FutSessContentsRecord>> futures;
    std::map<int32_t, double> central;
    // Every missing id of a kind shares one of these records, so a test that wrote to one would
    // change the answer for all of them.
    optstore::record_ref empty_option{new OptSessContentsRecord(nullptr)};
    ext::ref_ptr<OptCommonRecord> empty_common{new OptCommonRecord(nullptr)};
    ext::ref_ptr<CommonRecord> empty_fut_common{new CommonRecord(nullptr)};
    ext::ref_ptr<VolatRecord> empty_volat{new VolatRecord()};
    ext::ref_ptr<FutSessContentsRecord> empty_future{new FutSessContentsRecord(nullptr)};
};

}  // namespace boardtest
