/*
 * Guards printf-style texts that come from a language pack. Conversions reduces a format to the
 * list of argument kinds it consumes, and CheckedFormat compares that list with the kinds the
 * caller will pass, falling back to the built-in table's text when the pack's text differs. A
 * mismatch would otherwise make the formatting read arguments of the wrong type.
 */
#include "base/res_format.h"

#include <atomic>
#include <cstring>

#include "base/protocol.h"
#include "base/res_string.h"
#include "plat/text.h"

namespace {

std::atomic<const ZvLangResourceTable*> g_builtin{nullptr};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void SetBuiltinResourceModule(const ZvLangResourceTable* table) {
    g_builtin.store(table, std::memory_order_release);
}

const ZvLangResourceTable* GetBuiltinResourceModule() {
    return g_builtin.load(std::memory_order_acquire);
}

namespace resformat {

// Lists the arguments in the order they are consumed: "%-*.2f %s" gives Int for the '*', then
// Double, then Text, while "%%" gives nothing. On false, kinds may hold a partial list.
bool Conversions(const std::string& format, std::vector<Kind>& kinds) {
    kinds.clear();
    const size_t n = format.size();
    for (size_t i = 0; i < n; ++i) {
        if (format[i] != '%') continue;
        if (++i >= n) return false;
        if (format[i] == '%') continue;
        while (i < n && std::strchr("-+ #0'", format[i])) ++i;
        // Width and precision: digits or '*' (an int argument).
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (i >= n || format[i] != '.') break;
                ++i;
            }
            if (i < n && format[i] == '*') {
                kinds.push_back(Kind::Int);
                ++i;
            } else {
                while (i < n && IsDigit(format[i])) ++i;
            }
        }
        // "h" and "hh" stay at 4 because such arguments are promoted to int when passed; the other
        // length prefixes count as 8, so "%ld" needs an Int64.
        int size = 4;  // of an integer conversion
        if (i + 1 < n && (format.compare(i, 2, "hh") == 0 || format.compare(i, 2, "ll") == 0)) {
            size = format[i] == 'h' ? 4 : 8;
            i += 2;
        } else if (i < n && std::strchr("hljzt", format[i])) {
            size = format[i] == 'h' ? 4 : 8;
            ++i;
        }
        if (i >= n) return false;
        const char c = format[i];
        if (std::strchr("diouxX", c))
            kinds.push_back(size == 8 ? Kind::Int64 : Kind::Int);
        else if (size != 4)
            return false;  // wide texts, long doubles
        else if (std::strchr("fFeEgGaA", c))
            kinds.push_back(Kind::Double);
        else if (c == 's')
            kinds.push_back(Kind::Text);
        else if (c == 'c')
            kinds.push_back(Kind::Char);
        else
            return false;  // %n, %p and anything unknown
    }
    return true;
}

std::string CheckedFormat(uint32_t id, const std::vector<Kind>& kinds) {
    const std::string current = LoadResString(id);
    const ZvLangResourceTable* builtin_table = GetBuiltinResourceModule();
    // Converted just as LoadResString converts its text, so both candidates are in the same
    // encoding.
    const std::string builtin =
        builtin_table ? plat::Utf8ToAnsi(FindResString(*builtin_table, id)) : std::string();
    std::vector<Kind> have;
    const bool current_fits = Conversions(current, have) && have == kinds;
    std::vector<Kind> want;
    const bool builtin_fits = builtin_table && Conversions(builtin, want) && want == kinds;
    // The order of kinds counts too: "%s %d" does not fit a caller passing Int, Text. If a
    // built-in table exists and its own text does not fit, the result is empty even when the
    // pack's text fits.
    if (current_fits && (builtin_fits || !builtin_table)) return current;
    ProtocolMessageBox("FormatResString(). String " + std::to_string(id) +
                       " of the language pack does not take the built-in text's values; the "
                       "built-in text is used.");
    return builtin_fits ? builtin : std::string();
}

}  // namespace resformat
