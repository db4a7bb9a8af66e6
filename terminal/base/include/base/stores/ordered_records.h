// stores::ordered_records<Record>: the instruments and options lists of the
// day's stores: every instrument once, in ascending sort_order, the later
// arrival first among equal sort_order. Each instrument's place is the key
// its first record there gave it (that sort_order and its arrival number),
// kept beside the records and found again by bisection, so a later record of
// the instrument replaces the earlier in place even when its sort_order
// changed.
//
// A new instrument waits beside the list until the list is next read
// (list()) or merge() is called: the waiting ones are merged in one pass, so
// a message that brings many new instruments moves the list once instead
// of once for each. Whoever reads the list sees every instrument filed so
// far, in its place. No lock of its own: the store's lock guards it, reads
// included (list() may merge).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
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
    bool operator==(const arrival_place& other) const {
        return sort_order == other.sort_order && arrival == other.arrival;
    }
};

template <class Record>
class ordered_records {
  public:
    using record_ref = ext::ref_ptr<Record>;

    // Every instrument filed so far, in order (merges the waiting ones).
    const std::vector<record_ref>& list() const {
        merge();
        return m_records;
    }
    size_t size() const { return m_records.size() + m_waiting.size(); }

    // Files a new instrument at the place `key` (a place no instrument of the
    // list has). `hint` receives where the instrument stands, for at().
    void insert(const arrival_place& key, const record_ref& record, size_t& hint) {
        m_waiting.push_back({key, record});
        hint = kWaiting | (m_waiting.size() - 1);
    }
    void insert(const arrival_place& key, const record_ref& record) {
        size_t hint = 0;
        insert(key, record, hint);
    }
    // The record at the place `key`, which the list holds; `hint` is where
    // it was last found (from insert or at), checked, and updated when the
    // place had to be searched for.
    record_ref& at(const arrival_place& key, size_t& hint) {
        if ((hint & kWaiting) != 0) {
            const size_t i = hint & ~kWaiting;
            if (i < m_waiting.size() && m_waiting[i].first == key) return m_waiting[i].second;
        } else if (hint < m_places.size() && m_places[hint] == key) {
            return m_records[hint];
        }
        const auto found = std::lower_bound(m_places.begin(), m_places.end(), key);
        if (found != m_places.end() && *found == key) {
            hint = static_cast<size_t>(found - m_places.begin());
            return m_records[hint];
        }
        for (size_t i = 0; i < m_waiting.size(); ++i) {
            if (m_waiting[i].first == key) {
                hint = kWaiting | i;
                return m_waiting[i].second;
            }
        }
        throw std::out_of_range("no instrument at this place of the list");
    }
    void replace(const arrival_place& key, const record_ref& record, size_t& hint) {
        at(key, hint) = record;
    }
    void replace(const arrival_place& key, const record_ref& record) {
        size_t hint = SIZE_MAX;
        replace(key, record, hint);
    }

    // Merges the waiting instruments into the list, from the back: each
    // entry moves once.
    void merge() const {
        if (m_waiting.empty()) return;
        std::sort(m_waiting.begin(), m_waiting.end(),
                  [](const waiting& a, const waiting& b) { return a.first < b.first; });
        size_t listed = m_records.size(), waiting_left = m_waiting.size();
        m_records.resize(listed + waiting_left);
        m_places.resize(listed + waiting_left);
        size_t to = m_records.size();
        while (waiting_left > 0) {
            --to;
            if (listed > 0 && m_waiting[waiting_left - 1].first < m_places[listed - 1]) {
                --listed;
                m_records[to] = std::move(m_records[listed]);
                m_places[to] = m_places[listed];
            } else {
                --waiting_left;
                m_records[to] = std::move(m_waiting[waiting_left].second);
                m_places[to] = m_waiting[waiting_left].first;
            }
        }
        m_waiting.clear();
    }

  private:
    using waiting = std::pair<arrival_place, record_ref>;
    // A hint with this bit names an entry of m_waiting.
    static constexpr size_t kWaiting = ~(SIZE_MAX >> 1);

    mutable std::vector<record_ref> m_records;
    mutable std::vector<arrival_place> m_places;
    mutable std::vector<waiting> m_waiting;
};

}  // namespace stores
