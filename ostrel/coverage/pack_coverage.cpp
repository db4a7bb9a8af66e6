/*
 * Compares two language resource tables, a Russian reference and a translation, and renders the
 * outcome as text and as a pass or fail. CompareTables first turns strings, menus and dialogs into
 * ordered maps whose views point into the tables, so both tables must outlive the call. The maps
 * are then compared both ways for missing and extra ids, and texts present on both sides are
 * compared by the placeholders that FormatPlaceholders extracts. All findings go into one
 * CoverageReport, which FormatReport and Passes only read, so either may run first.
 */
#include "pack_coverage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace ostrel {

namespace {

// A plain range test works on bytes of Cyrillic text as they are; std::isdigit would need them
// cast to unsigned char first.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a printf conversion after the '%' at `i`; empty when the text there
// is no conversion. `end` is set past it.
std::string PrintfConversion(std::string_view text, size_t i, size_t& end) {
    // Keeps only what decides which arguments are read: each '*', the length letters and the
    // conversion letter. Flags, literal widths and precisions are dropped, so "%-*.3ld" gives
    // "*ld", while "%5d" and "%d" both give "d" and compare equal.
    std::string out;
    size_t k = i + 1;
    while (k < text.size() && std::strchr("-+ #0'", text[k])) ++k;
    // A '*' takes an int argument of its own, so losing or adding one shifts every argument after
    // it.
    if (k < text.size() && text[k] == '*') {
        out += '*';
        ++k;
    } else {
        while (k < text.size() && IsDigit(text[k])) ++k;
    }
    if (k < text.size() && text[k] == '.') {
        ++k;
        if (k < text.size() && text[k] == '*') {
            out += '*';
            ++k;
        } else {
            while (k < text.size() && IsDigit(text[k])) ++k;
        }
    }
    const size_t length_start = k;
    while (k < text.size() && std::strchr("hlLqjzt", text[k])) ++k;
    // On failure `end` stays as the caller set it; the empty result is the only sign that nothing
    // was read.
    if (k >= text.size() || !std::strchr("diouxXeEfFgGaAcspn", text[k])) return {};
    out += text.substr(length_start, k + 1 - length_start);
    end = k + 1;
    return out;
}

// Texts keyed by (owner, item); strings use owner = id, item = 0.
using TextMap = std::map<std::pair<uint32_t, uint32_t>, std::string_view>;

// The views take their length from `size`, so no terminator is relied on. If an (owner, item) pair
// occurs twice, the later text replaces the earlier one.
TextMap Items(const ZvLangItemText* items, uint32_t count) {
    TextMap out;
    for (uint32_t i = 0; i < count; ++i)
        out[{items[i].owner, items[i].item}] = std::string_view(items[i].text, items[i].size);
    return out;
}

TextMap Strings(const ZvLangResourceTable& table) {
    TextMap out;
    for (uint32_t i = 0; i < table.string_count; ++i)
        out[{table.strings[i].id, 0}] =
            std::string_view(table.strings[i].text, table.strings[i].size);
    return out;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Walks the translation and skips keys without a Russian text, since CompareTables lists those as
// extra. The placeholders are compared as sequences: the same ones in another order, "s d" against
// "d s", count as a difference.
void CompareFormats(ItemRef::Kind kind, const TextMap& russian, const TextMap& translated,
                    std::vector<std::string>& out) {
    for (const auto& [key, text] : translated) {
        const auto it = russian.find(key);
        if (it == russian.end()) continue;
        const auto want = FormatPlaceholders(it->second);
        const auto have = FormatPlaceholders(text);
        if (want == have) continue;
        out.push_back(Describe({kind, key.first, key.second}) + ": Russian \"" +
                      Join(want, " ") + "\", translation \"" + Join(have, " ") + "\"");
    }
}

// The items of `russian` the translation lacks and its own, of one kind;
// a whole menu or dialog of the translation's own is one extra.
void CompareItems(ItemRef::Kind kind, const TextMap& russian, const TextMap& translated,
                  CoverageReport& report) {
    // Owners known to the Russian table tell an added item in a shared menu or dialog from a menu
    // or dialog that exists only in the translation.
    std::set<uint32_t> russian_owners;
    for (const auto& entry : russian) russian_owners.insert(entry.first.first);
    for (const auto& entry : russian)
        if (!translated.count(entry.first))
            report.missing_items.push_back({kind, entry.first.first, entry.first.second});
    std::set<uint32_t> whole;
    for (const auto& entry : translated) {
        if (russian.count(entry.first)) continue;
        const uint32_t owner = entry.first.first;
        if (!russian_owners.count(owner)) {
            // insert() reports true only for the first item of an owner, so a dialog 225 with ten
            // controls and no Russian counterpart yields a single entry with item 0 and the whole
            // flag set.
            if (whole.insert(owner).second) report.extra.push_back({kind, owner, 0, true});
        } else {
            report.extra.push_back({kind, owner, entry.first.second});
        }
    }
}

}  // namespace

std::vector<std::string> FormatPlaceholders(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        // An escaped "%%" is stepped over as a pair; otherwise its second '%' could start a false
        // conversion, as in "%%d".
        if (i + 1 < text.size() && text[i + 1] == '%') {
            i += 2;
            continue;
        }
        // Printf conversions are tried before numbered arguments, so "%1d" is read as width 1 and
        // gives "d", whereas "%1" followed by a space or the end of the text falls through and
        // gives "%1".
        size_t end = i + 1;
        std::string conversion = PrintfConversion(text, i, end);
        if (!conversion.empty()) {
            out.push_back(std::move(conversion));
            i = end;
            continue;
        }
        // A numbered argument ("%1" .. "%99").
        size_t k = i + 1;
        while (k < text.size() && k < i + 3 && IsDigit(text[k])) ++k;
        // At most two digits are taken and the first may not be 0: "%123" gives "%12" and leaves
        // the '3' as plain text, and "%0" is no argument.
        if (k > i + 1 && text[i + 1] != '0') {
            out.push_back(std::string(text.substr(i, k - i)));
            i = k;
            continue;
        }
        // Only the '%' itself is skipped, so a placeholder right behind it is still found: "%, %d"
        // gives "d".
        ++i;
    }
    return out;
}

std::string Describe(const ItemRef& ref) {
    switch (ref.kind) {
        case ItemRef::kString:
            return "string " + std::to_string(ref.owner);
        case ItemRef::kBitmap:
            return "bitmap " + std::to_string(ref.owner);
        case ItemRef::kMenu:
            return ref.whole ? "menu " + std::to_string(ref.owner)
                             : "menu " + std::to_string(ref.owner) + " item " +
                                   std::to_string(ref.item);
        case ItemRef::kDialog:
            return ref.whole ? "dialog " + std::to_string(ref.owner)
                             : "dialog " + std::to_string(ref.owner) + " control " +
                                   std::to_string(ref.item);
    }
    // Reached only for a kind that the switch does not handle.
    return {};
}

CoverageReport CompareTables(const ZvLangResourceTable& russian,
                             const ZvLangResourceTable& translated,
                             const std::set<uint32_t>& absent) {
    CoverageReport report;
    const TextMap ru_strings = Strings(russian);
    const TextMap en_strings = Strings(translated);
    // A set, because an id can come both from the Russian strings and from `absent`; it is listed
    // once, in ascending order.
    std::set<uint32_t> missing;
    for (const auto& entry : ru_strings)
        if (!en_strings.count(entry.first)) missing.insert(entry.first.first);
    // Ids in `absent` are expected to have no translation. One that has a text goes to
    // `untranslated`; the others count as missing even when the Russian table lacks them too, and
    // Passes then tolerates them.
    for (uint32_t id : absent) {
        if (en_strings.count({id, 0}))
            report.untranslated.push_back({ItemRef::kString, id, 0});
        else
            missing.insert(id);
    }
    report.missing_strings.assign(missing.begin(), missing.end());

    const TextMap ru_menus = Items(russian.menus, russian.menu_count);
    const TextMap en_menus = Items(translated.menus, translated.menu_count);
    const TextMap ru_dialogs = Items(russian.dialogs, russian.dialog_count);
    const TextMap en_dialogs = Items(translated.dialogs, translated.dialog_count);
    CompareItems(ItemRef::kMenu, ru_menus, en_menus, report);
    CompareItems(ItemRef::kDialog, ru_dialogs, en_dialogs, report);

    // Bitmaps are compared by id alone and in one direction: one that only the translation has is
    // not reported.
    std::set<uint32_t> en_bitmaps;
    for (uint32_t i = 0; i < translated.bitmap_count; ++i) en_bitmaps.insert(translated.bitmaps[i].id);
    for (uint32_t i = 0; i < russian.bitmap_count; ++i)
        if (!en_bitmaps.count(russian.bitmaps[i].id))
            report.missing_items.push_back({ItemRef::kBitmap, russian.bitmaps[i].id, 0});

    for (const auto& entry : en_strings)
        if (!ru_strings.count(entry.first))
            report.extra.push_back({ItemRef::kString, entry.first.first, 0});

    CompareFormats(ItemRef::kString, ru_strings, en_strings, report.format_differences);
    CompareFormats(ItemRef::kMenu, ru_menus, en_menus, report.format_differences);
    CompareFormats(ItemRef::kDialog, ru_dialogs, en_dialogs, report.format_differences);
    return report;
}

std::string FormatReport(const CoverageReport& report) {
    std::vector<std::string> ids;
    for (uint32_t id : report.missing_strings) ids.push_back(std::to_string(id));
    std::string out = "missing: " + Join(ids, " ") + "\n";
    std::vector<std::string> extra;
    // Menus and dialogs first, then strings.
    for (const ItemRef& ref : report.extra)
        if (ref.kind != ItemRef::kString) extra.push_back(Describe(ref));
    for (const ItemRef& ref : report.extra)
        if (ref.kind == ItemRef::kString) extra.push_back(Describe(ref));
    out += "extra: " + Join(extra, ", ") + "\n";
    if (report.missing_items.empty()) {
        out += "every menu command, dialog control and bitmap is present\n";
    } else {
        std::vector<std::string> items;
        for (const ItemRef& ref : report.missing_items) items.push_back(Describe(ref));
        out += "missing items: " + Join(items, ", ") + "\n";
    }
    for (const ItemRef& ref : report.untranslated)
        out += "present although it must be absent: " + Describe(ref) + "\n";
    if (report.format_differences.empty()) out += "format differences: none\n";
    for (const std::string& line : report.format_differences)
        out += "format difference: " + line + "\n";
    return out;
}

// Needs the same `absent` set that CompareTables received, or expected gaps would fail here.
// Missing strings and extras have an allowance, and an allowed extra need not be present; a single
// missing item, untranslated entry or format difference fails the pack.
bool Passes(const CoverageReport& report, const std::set<uint32_t>& absent,
            const std::set<ItemRef>& allowed_extra) {
    for (uint32_t id : report.missing_strings)
        if (!absent.count(id)) return false;
    for (const ItemRef& ref : report.extra)
        if (!allowed_extra.count(ref)) return false;
    return report.missing_items.empty() && report.untranslated.empty() &&
           report.format_differences.empty();
}

}  // namespace ostrel
