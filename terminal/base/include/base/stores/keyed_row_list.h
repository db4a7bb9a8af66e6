// The containers of the stream stores.
//
// keyed_row_list<Row, KeyOf>: row holders in ascending order of one key of
// the row (KeyOf), in which a row's identity is its replID. Upsert finds
// the row's place by the key (at the end without a look-up while rows
// arrive in ascending key order, else by bisection); a live row replaces
// the element there when it has the row's replID and is inserted there
// otherwise; a deleted row (replAct not 0) erases the element there when it
// has the row's replID and changes nothing otherwise. Rows of equal key but
// another replID therefore stand side by side.
//
// Keys: repl_id_key, int32_key<offset> and text_key<offset, chars> (texts
// compare as byte strings, the multibyte comparison of UTF-8 or CP1251).
// No lock of its own: the store's lock guards it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ext/ref_ptr.h"
#include "ext/row.h"

namespace stores {

struct repl_id_key {
    template <class Row>
    int64_t operator()(const Row& row) const {
        return ext::ReadField(row.data(), ext::repl_fields::replID);
    }
};

template <uint32_t Offset>
struct int32_key {
    template <class Row>
    int32_t operator()(const Row& row) const {
        static_assert(Offset + sizeof(int32_t) <= Row::kSize);
        return ext::ReadField(row.data(), ext::int_field<int32_t>{"", Offset});
    }
};

template <uint32_t Offset, uint32_t Chars>
struct text_key {
    template <class Row>
    std::string_view operator()(const Row& row) const {
        static_assert(Offset + Chars + 1 <= Row::kSize);
        return ext::TextView(row.data(), ext::text_field{"", Offset, Chars});
    }
};

// The three replication fields of a row buffer.
template <class Row>
int64_t ReplIdOf(const Row& row) {
    return ext::ReadField(row.data(), ext::repl_fields::replID);
}
template <class Row>
int64_t ReplRevOf(const Row& row) {
    return ext::ReadField(row.data(), ext::repl_fields::replRev);
}
template <class Row>
bool IsDeleted(const Row& row) {
    return ext::ReadField(row.data(), ext::repl_fields::replAct) != 0;
}

template <class Row, class KeyOf = repl_id_key>
class keyed_row_list {
  public:
    using holder = ext::ref_ptr<Row>;
    using container = std::vector<holder>;
    using const_iterator = typename container::const_iterator;

    void upsert(holder row) {
        const auto at = position(*row);
        const bool same = at != m_rows.end() && ReplIdOf(**at) == ReplIdOf(*row);
        if (IsDeleted(*row)) {
            if (same) m_rows.erase(at);
        } else if (same) {
            *at = std::move(row);
        } else {
            m_rows.insert(at, std::move(row));
        }
    }
    // Inserts before the first element whose key is not below the row's,
    // whatever its replID.
    void insert_ordered(holder row) {
        const auto at = position(*row);
        m_rows.insert(at, std::move(row));
    }
    // Appends a row whose key is not below the last element's.
    void append(holder row) { m_rows.push_back(std::move(row)); }
    // The first element whose key is not below `key`.
    template <class Key>
    const_iterator lower_bound(const Key& key) const {
        return std::lower_bound(m_rows.begin(), m_rows.end(), key,
                                [](const holder& r, const Key& k) { return KeyOf()(*r) < k; });
    }
    // Erases every row whose revision is below `revision`, the order of the
    // rest kept.
    void erase_below(int64_t revision) {
        std::erase_if(m_rows, [revision](const holder& r) { return ReplRevOf(*r) < revision; });
    }
    void clear() noexcept { m_rows.clear(); }

    const container& rows() const noexcept { return m_rows; }
    const_iterator begin() const noexcept { return m_rows.begin(); }
    const_iterator end() const noexcept { return m_rows.end(); }
    size_t size() const noexcept { return m_rows.size(); }
    bool empty() const noexcept { return m_rows.empty(); }
    const holder& operator[](size_t i) const { return m_rows[i]; }

  private:
    typename container::iterator position(const Row& row) {
        const auto key = KeyOf()(row);
        if (m_rows.empty() || KeyOf()(*m_rows.back()) < key) return m_rows.end();
        return std::lower_bound(m_rows.begin(), m_rows.end(), key,
                                [](const holder& r, const auto& k) { return KeyOf()(*r) < k; });
    }

    container m_rows;
};

}  // namespace stores
