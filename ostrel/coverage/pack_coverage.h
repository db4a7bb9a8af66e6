// How a translated table covers the Russian one: the ids the translation
// lacks or adds, and the texts whose format placeholders differ. A text's
// placeholders are its printf conversions ("%s", "%.15g", "%*d"; "%%" is
// none) and its numbered arguments ("%1"), in the order they stand: a
// translation that reads its arguments otherwise would show the wrong value.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/lang_pack.h"

namespace ostrel {

// The argument-reading part of each placeholder, in order: the length and
// conversion of a printf conversion ("ld", "g", with "*" for each star),
// "%<n>" for a numbered argument.
std::vector<std::string> FormatPlaceholders(std::string_view text);

// A missing menu item or dialog control, an extra one (item 0 of a whole
// extra menu or dialog stands for all of it), a text whose placeholders differ.
struct ItemRef {
    enum Kind { kMenu, kDialog, kString, kBitmap } kind;
    uint32_t owner;  // the menu or dialog; the id for strings and bitmaps
    uint32_t item;   // the command or control; 0 for strings and bitmaps
    bool whole = false;  // a whole extra menu or dialog
    auto operator<=>(const ItemRef&) const = default;
};

struct CoverageReport {
    std::vector<uint32_t> missing_strings;  // Russian strings the translation lacks
    std::vector<ItemRef> missing_items;     // menu items, dialog controls, bitmaps
    std::vector<ItemRef> extra;             // the translation's own ids
    std::vector<ItemRef> untranslated;      // texts that must be absent yet are there
    std::vector<std::string> format_differences;
};

// Compares `translated` with `russian`. `absent` names strings the
// translation leaves out on purpose: they are still listed as missing, and
// one of them present in the translation is a fault.
CoverageReport CompareTables(const ZvLangResourceTable& russian,
                             const ZvLangResourceTable& translated,
                             const std::set<uint32_t>& absent);

// The report as the coverage check prints it: "missing: <ids>",
// "extra: <refs>", the items and formats; and whether it passes, given the
// strings that may be absent and the extras that are allowed.
std::string FormatReport(const CoverageReport& report);
bool Passes(const CoverageReport& report, const std::set<uint32_t>& absent,
            const std::set<ItemRef>& allowed_extra);

std::string Describe(const ItemRef& ref);

}  // namespace ostrel
