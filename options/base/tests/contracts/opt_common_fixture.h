// Rows for the option contracts' tests, handed to stores made without a
// connection: the underlying futures, an option of the session and its
// market data.
#pragma once

#include <cstdint>
#include <string>

#include "base/stores/opt_sess_contents_store.h"
#include "ext/streams/common_streams.h"
#include "stores/store_fixture.h"

namespace optcommontest {

using FutRow = ext::schemes::fut_sess_contents::fut_sess_contents;
using OptRow = ext::schemes::opt_sess_contents::opt_sess_contents;
using Common = ext::schemes::opt_common::common;

struct Option {
    int32_t id;
    const char* code;  // short code; "FULL-" and the code is its full code
    uint32_t signs = 0x40;
    double strike = 100;
    int8_t put = 0;
    int32_t roundto = 0;
    double min_step = 1, step_price = 0;
};

// The stores of the tests: the futures instruments (one underlying, id 900
// "RIZ6" at price 100) and the options over them.
class Stores {
  public:
    Stores() {
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        m_market = storetest::MakeStore<CZvOptCommonDataStream>();
        exttest::RowMaker<FutRow> row(CreateFutSessContentsScheme);
        row.Repl(1, ++m_repl)
            .Set(FutRow::isin_id, 900)
            .Set(FutRow::short_isin, "RIZ6")
            .Set(FutRow::old_kotir, 100.0);
        storetest::Feed(m_futures, row);
    }
    ~Stores() {
        m_market.reset();
        m_options.reset();
        m_futures.reset();
    }

    // sort_order = id.
    void Put(const Option& o) {
        exttest::RowMaker<OptRow> row(CreateOptSessContentsScheme);
        ++m_repl;
        row.Repl(m_repl, m_repl)
            .Set(OptRow::isin_id, o.id)
            .Set(OptRow::sort_order, o.id)
            .Set(OptRow::fut_isin_id, 900)
            .Set(OptRow::signs, static_cast<int32_t>(o.signs))
            .Set(OptRow::strike, o.strike)
            .Set(OptRow::put, o.put)
            .Set(OptRow::roundto, o.roundto)
            .Set(OptRow::min_step, o.min_step)
            .Set(OptRow::step_price, o.step_price)
            .Set(OptRow::code_vcb, "RI")
            .Set(OptRow::short_isin, o.code)
            .Set(OptRow::isin, std::string("FULL-") + o.code)
            .Set(OptRow::d_exec_end, ZvTIME{2026, 12, 17, 18, 45, 0, 0, 0});
        storetest::Feed(m_options, row);
    }
    // A common row of the option with the fields `set` gives.
    template <class Set>
    void Market(int32_t id, Set set) {
        exttest::RowMaker<Common> row(
            [](NS_ZvSysScheme::ZvDBScheme** s) { return CreateOptCommonScheme(nullptr, s); });
        row.Repl(id, ++m_repl).Set(Common::isin_id, id);
        set(row);
        storetest::Feed(m_market, row);
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<CZvOptCommonDataStream> m_market;
    int64_t m_repl = 0;
};

}  // namespace optcommontest
