// The orderings the stores and windows sort records and rows with; each
// answers whether its first argument sorts before its second. Texts compare
// as byte strings (the program's multibyte comparison of UTF-8 or CP1251
// bytes).
#pragma once

#include <cstdint>
#include <string_view>

#include "ext/records/opt_sess_contents_records.h"
#include "ext/ref_ptr.h"
#include "ext/row.h"

namespace ext {

// Rows (ext::row_buffer) by the text field that follows the replication
// fields: client_code of diler, investr and trf_accounts, broker_code of
// broker_params.
struct LessByCode {
    template <class Row>
    bool operator()(const ref_ptr<Row>& a, const ref_ptr<Row>& b) const {
        return CodeOf(*a) < CodeOf(*b);
    }

    template <class Row>
    static std::string_view CodeOf(const Row& row) {
        return TextView(row.data(), text_field{"", repl_fields::kFirstKeyOffset,
                                               Row::kSize - repl_fields::kFirstKeyOffset - 1});
    }
};

// Rows by the signed 32-bit field that follows the replication fields
// (sess_id of a session row).
struct LessByFirstKey {
    template <class Row>
    bool operator()(const ref_ptr<Row>& a, const ref_ptr<Row>& b) const {
        constexpr int_field<int32_t> key{"", repl_fields::kFirstKeyOffset};
        return ReadField(a->data(), key) < ReadField(b->data(), key);
    }
};

// Series by contract code, then the earlier expiration first.
struct OptSeriesLess {
    bool operator()(const OptSeriesRecord& a, const OptSeriesRecord& b) const {
        if (a.code_vcb != b.code_vcb) return a.code_vcb < b.code_vcb;
        return a.expiration < b.expiration;
    }
    bool operator()(const ref_ptr<OptSeriesRecord>& a, const ref_ptr<OptSeriesRecord>& b) const {
        return (*this)(*a, *b);
    }
};

// The price orders of the aggregated order books: ascending and descending.
struct PriceLess {
    bool operator()(double a, double b) const { return a < b; }
};
struct PriceGreater {
    bool operator()(double a, double b) const { return a > b; }
};

}  // namespace ext
