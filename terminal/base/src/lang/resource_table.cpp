/*
 * Looks up entries in a language resource table by binary search and checks that a table is fit
 * for such a search. The Find functions trust the order of the arrays without testing it, so
 * IsValidResourceTable must have accepted a pack's table before they use it. An absent entry and
 * an absent array both give an empty view, which callers cannot tell from an entry that is really
 * empty. Results point into the table and copy nothing.
 */
#include <algorithm>

#include "base/res_string.h"

namespace {

// The size is stored with the text, so no terminating NUL is needed; null text gives an empty view
// whatever the size says.
std::string_view View(const char* text, uint32_t size) {
    return text ? std::string_view(text, size) : std::string_view();
}

std::string_view FindItem(const ZvLangItemText* items, uint32_t count, uint32_t owner,
                          uint32_t item) {
    if (!items) return {};
    const ZvLangItemText* end = items + count;
    // Compares by owner first, then by item. With entries (5,1) and (5,3), a search for (5,2)
    // stops at (5,3), which is why both keys are compared again below.
    const ZvLangItemText* it = std::lower_bound(
        items, end, std::pair(owner, item),
        [](const ZvLangItemText& e, auto key) { return std::pair(e.owner, e.item) < key; });
    if (it == end || it->owner != owner || it->item != item) return {};
    return View(it->text, it->size);
}

template <class T, class Key>
bool Ascending(const T* items, uint32_t count, Key key) {
    // An empty array passes even with a null pointer; a null pointer with a nonzero count does
    // not.
    if (count == 0) return true;
    if (!items) return false;
    // The keys must rise strictly, so duplicates are refused as well: 1, 3, 3 fails because 3 < 3
    // is false.
    for (uint32_t i = 1; i < count; ++i)
        if (!(key(items[i - 1]) < key(items[i]))) return false;
    return true;
}

}  // namespace

std::string_view FindResString(const ZvLangResourceTable& table, uint32_t id) {
    if (!table.strings) return {};
    const ZvLangString* end = table.strings + table.string_count;
    const ZvLangString* it = std::lower_bound(
        table.strings, end, id, [](const ZvLangString& e, uint32_t key) { return e.id < key; });
    if (it == end || it->id != id) return {};
    return View(it->text, it->size);
}

std::string_view FindResMenuText(const ZvLangResourceTable& table, uint32_t menu, uint32_t item) {
    return FindItem(table.menus, table.menu_count, menu, item);
}

std::string_view FindResDialogText(const ZvLangResourceTable& table, uint32_t dialog,
                                   uint32_t control) {
    return FindItem(table.dialogs, table.dialog_count, dialog, control);
}

std::span<const unsigned char> FindResBitmap(const ZvLangResourceTable& table, uint32_t id) {
    if (!table.bitmaps) return {};
    const ZvLangBitmap* end = table.bitmaps + table.bitmap_count;
    const ZvLangBitmap* it = std::lower_bound(
        table.bitmaps, end, id, [](const ZvLangBitmap& e, uint32_t key) { return e.id < key; });
    // An entry without data counts as absent, so a nonzero size is never paired with a null
    // pointer.
    if (it == end || it->id != id || !it->png) return {};
    return {it->png, it->size};
}

std::span<const unsigned char> FindResBinary(const ZvLangResourceTable& table, uint32_t type,
                                             uint32_t id) {
    if (!table.binaries) return {};
    const ZvLangBinary* end = table.binaries + table.binary_count;
    const ZvLangBinary* it = std::lower_bound(
        table.binaries, end, std::pair(type, id),
        [](const ZvLangBinary& e, auto key) { return std::pair(e.type, e.id) < key; });
    if (it == end || it->type != type || it->id != id || !it->data) return {};
    return {it->data, it->size};
}

bool IsValidResourceTable(const ZvLangResourceTable& table) {
    const auto item_key = [](const ZvLangItemText& e) { return std::pair(e.owner, e.item); };
    // The version is compared first, and && stops there on a mismatch, so the arrays of a table
    // with another layout are not read. Menus and dialogs are ordered by owner and item, binaries
    // by type and id, matching the keys the searches use.
    return table.version == ZV_LANG_TABLE_VERSION &&
           Ascending(table.strings, table.string_count,
                     [](const ZvLangString& e) { return e.id; }) &&
           Ascending(table.menus, table.menu_count, item_key) &&
           Ascending(table.dialogs, table.dialog_count, item_key) &&
           Ascending(table.bitmaps, table.bitmap_count,
                     [](const ZvLangBitmap& e) { return e.id; }) &&
           Ascending(table.binaries, table.binary_count,
                     [](const ZvLangBinary& e) { return std::pair(e.type, e.id); });
}
