// Rows for the traded contracts' tests, handed to stores made without a
// connection: an instrument of the session, and its market data.
#pragma once

#include <cstdint>
#include <string>

#include "base/stores/fut_sess_contents_store.h"
#include "ext/streams/common_streams.h"
#include "stores/store_fixture.h"

namespace futcommontest {

using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
using Common = ext::schemes::fut_common::common;

// Its short code, "FULL-" and the code as its full code, sort_order = id.
inline void FeedInstrument(const ext::ref_ptr<ext::CZvFutSessContentsDataStream>& store,
                           int64_t repl, int32_t id, const char* code, uint32_t signs,
                           int32_t roundto = 0) {
    exttest::RowMaker<Contents> row(CreateFutSessContentsScheme);
    row.Repl(repl, repl)
        .Set(Contents::isin_id, id)
        .Set(Contents::sort_order, id)
        .Set(Contents::signs, static_cast<int32_t>(signs))
        .Set(Contents::roundto, roundto)
        .Set(Contents::short_isin, code)
        .Set(Contents::isin, std::string("FULL-") + code);
    storetest::Feed(store, row);
}

// A common row of the instrument with the fields `set` gives.
template <class Set>
void FeedMarket(const ext::ref_ptr<CZvFutCommonDataStream>& store, int64_t repl, int32_t id,
                Set set) {
    exttest::RowMaker<Common> row(CreateFutCommonScheme);
    row.Repl(repl, repl).Set(Common::isin_id, id);
    set(row);
    storetest::Feed(store, row);
}

}  // namespace futcommontest
