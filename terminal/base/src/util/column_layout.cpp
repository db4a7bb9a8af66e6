/*
 * Owns an array of column items and its length, resizing by filling a new array first and then
 * swapping it in, so a failed allocation leaves the old layout as it was.
 */
#include "base/column_layout.h"

#include <algorithm>

CColumnLayout::CColumnLayout(int32_t count) {
    if (count > 0) SetSize(count);
}

void CColumnLayout::SetSize(int32_t new_count) {
    new_count = std::max(new_count, 0);
    if (new_count == count) return;
    std::unique_ptr<ColumnLayoutItem[]> fresh;
    if (new_count > 0) fresh = std::make_unique<ColumnLayoutItem[]>(static_cast<size_t>(new_count));
    if (items) {
        std::copy_n(items.get(), std::min(count, new_count), fresh.get());
    } else {
        for (int32_t j = 0; j < new_count; ++j) fresh[j].order = j;
    }
    items = std::move(fresh);
    count = new_count;
}

void CColumnLayout::Copy(const CColumnLayout& other) {
    applied = other.applied;
    if (!other.items || &other == this) return;
    // With equal sizes this returns early and the present array is reused; each entry is
    // overwritten next.
    SetSize(other.count);
    std::copy_n(other.items.get(), other.count, items.get());
}
