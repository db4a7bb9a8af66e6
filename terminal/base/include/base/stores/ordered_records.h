// stores::ordered_records<Record>: the instruments and options lists of the
// day's stores: every instrument once, in ascending sort_order, the later
// arrival first among equal sort_order. Each instrument's place is the key
// its first record there gave it (that sort_order and its arrival number),
// kept beside the records and found again by bisection, so a later record of
// the instrument replaces the earlier in place even when its sort_order
// changed. No lock of its own: the store's lock guards it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ext/ref_ptr.h"

namespace stores {

// An instrument's place in an ordered list.
struct arrival_place {
    int32_t sort_order;
    uint64_t arrival;
    bool operator<(const arrival_place& other) const {
        if (sort_order != other.sort_order) return sort_order < other.sort_order;
        return arrival > other.arrival;
    }
};

template <class Record>
struct ordered_records {
    std::vector<ext::ref_ptr<Record>> records;
    std::vector<arrival_place> places;

    void insert(const arrival_place& key, const ext::ref_ptr<Record>& record) {
        const auto at = std::lower_bound(places.begin(), places.end(), key);
        records.insert(records.begin() + (at - places.begin()), record);
        places.insert(at, key);
    }
    void replace(const arrival_place& key, const ext::ref_ptr<Record>& record) {
        size_t hint = places.size();
        replace(key, record, hint);
    }
    // replace with the index where the key was last found: used when the key
    // is still there (no insertion before it since), else found again by
    // bisection and the hint updated.
    void replace(const arrival_place& key, const ext::ref_ptr<Record>& record, size_t& hint) {
        records[find(key, hint)] = record;
    }
    // The index of `key`, a place in the list, with replace's hint.
    size_t find(const arrival_place& key, size_t& hint) const {
        if (hint >= places.size() || places[hint].sort_order != key.sort_order ||
            places[hint].arrival != key.arrival)
            hint = static_cast<size_t>(std::lower_bound(places.begin(), places.end(), key) -
                                       places.begin());
        return hint;
    }
};

}  // namespace stores
