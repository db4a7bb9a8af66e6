// What the trade document's tests that file rows without a connection
// share: a stand-in for the instruments store's look-up and row images
// written field by field.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "testing/row_maker.h"

namespace tradetest {

// The instruments store's look-up: records by id, replaceable; an unknown id
// gives an empty record, as the store does.
class FakeInstruments : public ext::IInstrumentLookup {
  public:
    using Fill = std::function<void(FutSessContentsRecord&)>;
    // Files a record of `id` and `short_isin` that `fill` completes first.
    ext::ref_ptr<FutSessContentsRecord> Put(int32_t id, const std::string& short_isin,
                                            const Fill& fill = {}) {
        ext::ref_ptr<FutSessContentsRecord> r(new FutSessContentsRecord(this));
        r->isin_id = id;
        r->short_isin = short_isin;
        if (fill) fill(*r);
        std::lock_guard<std::mutex> g(m_guard);
        m_records[id] = r;
        return r;
    }
    ext::ref_ptr<FutSessContentsRecord> GetInstrument(int32_t id) override {
        std::lock_guard<std::mutex> g(m_guard);
        const auto it = m_records.find(id);
        if (it != m_records.end()) return it->second;
        return ext::ref_ptr<FutSessContentsRecord>(new FutSessContentsRecord(this));
    }

  private:
    std::mutex m_guard;
    std::map<int32_t, ext::ref_ptr<FutSessContentsRecord>> m_records;
};

// A row of table T written field by field.
template <class T>
struct RowImage {
    ext::row_buffer<T> row;
    template <class V>
    RowImage& Int(ext::int_field<V> f, V v) {
        std::memcpy(row.data() + f.offset, &v, sizeof v);
        return *this;
    }
    RowImage& Text(ext::text_field f, const std::string& v) {
        std::memset(row.data() + f.offset, 0, f.size());
        std::memcpy(row.data() + f.offset, v.data(), std::min<size_t>(v.size(), f.chars));
        return *this;
    }
    RowImage& Decimal(ext::decimal_field f, double v) {
        const std::string b = exttest::DecimalBytes(f, v);
        std::memcpy(row.data() + f.offset, b.data(), b.size());
        return *this;
    }
};

}  // namespace tradetest
