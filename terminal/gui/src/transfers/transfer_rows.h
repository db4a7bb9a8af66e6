// The rows of the money transfer orders list: the orders of the futures
// session to the clearing centre, as the money_transfers table of the
// dialog's own stream brings them. Qt-free; the owner guards a
// MoneyTransferRows with its lock.
//
// Rows are kept by replID, by replRev and in a vector shown by the list,
// ordered by client_code (byte-wise), then by replID. A row whose code
// changes is moved to its new place, so the vector stays in order for
// the bisections that find rows in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ext/ref_ptr.h"
#include "ext/row.h"
#include "ext/schemes/money_transfers.h"

namespace transfers {

using money_transfers = ext::schemes::money_transfers::money_transfers;
using row = ext::row_buffer<money_transfers>;
using row_ref = ext::ref_ptr<row>;

inline constexpr int kColumnCount = 10;

// An order the clearing centre has not received yet (state 0, type 0):
// the only kind "Cancel" withdraws.
bool IsUnrealized(const void* data);
// The string of the state column (7630-7638), 0 for none.
uint32_t StateStringId(int32_t state, int8_t type);
// The text (UTF-8) of one of the ten columns of the row.
std::string CellText(const row& r, int column);

class MoneyTransferRows {
  public:
    // A row of the stream: a deleted one leaves, a live one comes in or
    // replaces the row of its replID. True when the row is a live
    // unrealized order.
    bool Apply(const void* data);
    // Everything gone (a new life number).
    void Clear();
    // Every row whose revision is below `revision` gone.
    void ClearBelow(int64_t revision);

    size_t size() const { return m_shown.size(); }
    const row_ref& at(size_t i) const { return m_shown[i]; }

  private:
    void Insert(const row_ref& n);
    void Remove(const row_ref& o);
    std::vector<row_ref>::iterator Find(const row& r);

    std::map<int64_t, row_ref> m_by_id;
    std::map<int64_t, row_ref> m_by_rev;
    std::vector<row_ref> m_shown;
};

}  // namespace transfers
