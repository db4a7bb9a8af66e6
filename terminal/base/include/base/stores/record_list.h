// stores::record_list<Record, Less>: records (ext::ref_ptr) in the order of
// Less, in which a record's identity is its replID, the record twin of
// stores::keyed_row_list. Upsert finds the record's place by Less (at the
// end without a look-up while records arrive in order); a live record
// replaces the element of its replID among the elements of equal order, or
// is inserted after them; a deleted record (replAct not 0) erases that
// element and changes nothing when there is none. Less may carry state (the
// expiration prices' order asks the instruments store). No lock of its own:
// the store's lock guards it.
//
// LessNoCase: texts compared without regard to letter case, as the user's
// Russian locale compares them: the Latin and Cyrillic capitals of program
// text (UTF-8, what records hold) folded to their small letters, then as
// byte strings. Records of codes that differ only in case stay apart: their
// identity is their replID, and equal folded codes keep both, side by side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ext/ref_ptr.h"

namespace stores {

template <class Record, class Less>
class record_list {
  public:
    using holder = ext::ref_ptr<Record>;
    using container = std::vector<holder>;
    using const_iterator = typename container::const_iterator;

    explicit record_list(Less less = Less()) : m_less(std::move(less)) {}

    void upsert(holder record) {
        auto [first, last] = equal_range(*record);
        const auto same = std::find_if(
            first, last, [&record](const holder& r) { return r->replID == record->replID; });
        if (record->replAct != 0) {
            if (same != last) m_records.erase(same);
        } else if (same != last) {
            *same = std::move(record);
        } else {
            m_records.insert(last, std::move(record));
        }
    }
    // The element of the record's order with its replID, else nullptr.
    const holder* find(const Record& record) const {
        auto [first, last] = const_cast<record_list*>(this)->equal_range(record);
        const auto same = std::find_if(
            first, last, [&record](const holder& r) { return r->replID == record.replID; });
        return same != last ? &*same : nullptr;
    }
    // Erases every record whose revision is below `revision`, the order of
    // the rest kept; `erased` is told of each first.
    template <class Erased>
    void erase_below(int64_t revision, Erased erased) {
        std::erase_if(m_records, [revision, &erased](const holder& r) {
            if (r->replRev >= revision) return false;
            erased(*r);
            return true;
        });
    }
    void erase_below(int64_t revision) {
        erase_below(revision, [](const Record&) {});
    }
    void clear() noexcept { m_records.clear(); }

    const container& rows() const noexcept { return m_records; }
    const_iterator begin() const noexcept { return m_records.begin(); }
    const_iterator end() const noexcept { return m_records.end(); }
    size_t size() const noexcept { return m_records.size(); }
    bool empty() const noexcept { return m_records.empty(); }
    const holder& operator[](size_t i) const { return m_records[i]; }

  private:
    using iterator = typename container::iterator;

    std::pair<iterator, iterator> equal_range(const Record& record) {
        if (m_records.empty() || m_less(*m_records.back(), record))
            return {m_records.end(), m_records.end()};
        const auto first =
            std::lower_bound(m_records.begin(), m_records.end(), record,
                             [this](const holder& r, const Record& k) { return m_less(*r, k); });
        const auto last =
            std::upper_bound(first, m_records.end(), record,
                             [this](const Record& k, const holder& r) { return m_less(k, *r); });
        return {first, last};
    }

    container m_records;
    Less m_less;
};

// Records by replID.
struct LessByReplId {
    template <class Record>
    bool operator()(const Record& a, const Record& b) const {
        return a.replID < b.replID;
    }
};

// The text with the Latin and Cyrillic capitals of the program's code page
// folded to small letters.
std::string FoldCase(std::string_view text);
// a before b, letter case disregarded.
bool LessNoCase(std::string_view a, std::string_view b);

}  // namespace stores
