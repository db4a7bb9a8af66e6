// A stand-in for the options store as the board's filter dialog reads it:
// listed options in order and every option by id, with a series number and
// text, a strike (one decimal) and a short and full code; counts its reads.
#pragma once

#include <string>

#include "board/pane_view_filter_dlg.h"

namespace boardtest {

class StandInStore : public IListedOptionsSource {
  public:
    void Add(int32_t isin_id, int32_t series, double strike, const std::string& code,
             bool listed = true) {
        auto o =
            ext::make_ref<OptSessContentsRecord>(static_cast<ext::ISeriesStrikeLookup*>(nullptr));
        o->isin_id = isin_id;
        o->seriesNumber = series;
        o->seriesText = "Series " + std::to_string(series);
        o->strike = strike;
        o->roundto = 1;
        o->short_isin = code;
        o->isin = "Full" + code;
        ids[isin_id] = o;
        if (listed) this->listed.push_back(o);
    }
    void Read(const Reader& read) override {
        ++reads;
        read(listed, ids);
    }
    optstore::record_list listed;
    optstore::id_map ids;
    int reads = 0;
};

}  // namespace boardtest
