// CColumnLayout: the remembered columns of one list window - per column its
// display order, whether it is shown, its width and its caption - with the
// flag the list control sets once it has applied the layout. Entry j holds
// display position j's order, visibility and caption, and column j's width.
//
// A layout with no items (the state of a new one) knows nothing; sizing it
// gives every column its place in definition order, shown. Growing keeps the
// items there are; when memory runs out the old items stay. Not locked: one
// thread (the GUI thread) uses a layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct ColumnLayoutItem {
    int32_t order = 0;
    int32_t visible = 1;
    int32_t width = -1;  // -1: not known
    std::string caption;
};

class CColumnLayout {
  public:
    CColumnLayout() = default;
    explicit CColumnLayout(int32_t count);
    CColumnLayout(const CColumnLayout&) = delete;
    CColumnLayout& operator=(const CColumnLayout&) = delete;

    // Nothing when `count` equals the count. Otherwise `count` items (none
    // for 0 or less): the first ones copied from the old items, the others
    // at their initial values; a layout that had no items numbers its new
    // items in order.
    void SetSize(int32_t count);
    // Takes `applied` from `other`, and its items when it has any.
    void Copy(const CColumnLayout& other);

    bool HasItems() const { return items != nullptr; }

    std::unique_ptr<ColumnLayoutItem[]> items;
    int32_t count = 0;
    int32_t applied = 0;
};
