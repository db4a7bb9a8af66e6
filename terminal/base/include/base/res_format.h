// FormatResString: a string of the resource module used as a printf format
// for data a window fills in. A language pack's text is used only when its
// conversions - their number, order and kind (integer, 64-bit integer,
// floating, text, character; a '*' width or precision counts as an integer)
// - equal those of the program's built-in text of the same id; otherwise the
// built-in text is used and one protocol line says which string was
// refused. A conversion that writes (%n) or one not understood never
// matches. So a pack can neither read past the arguments nor read them as
// another type. Texts are in the "ANSI code page"; GUI thread or any.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "base/lang_pack.h"

// The program's built-in table, which a pack's formats are checked against
// (set at start beside SetResourceModule; null: no check possible, only
// built-in texts would be trusted, so none is used).
void SetBuiltinResourceModule(const ZvLangResourceTable* table);
const ZvLangResourceTable* GetBuiltinResourceModule();

namespace resformat {

enum class Kind : char { Int = 'i', Int64 = 'l', Double = 'f', Text = 's', Char = 'c' };

// The kinds of the format's conversions in order; false when the format
// has a conversion that is not understood or writes.
bool Conversions(const std::string& format, std::vector<Kind>& kinds);

// The format to use for string `id` with arguments of `kinds`: the current
// module's text when its conversions equal the built-in text's, else the
// built-in text (a protocol line written); empty when no text matches the
// arguments at all.
std::string CheckedFormat(uint32_t id, const std::vector<Kind>& kinds);

template <class T>
constexpr Kind KindOf() {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, double> || std::is_same_v<U, float>)
        return Kind::Double;
    else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, const char*> ||
                       std::is_same_v<U, char*>)
        return Kind::Text;
    else if constexpr (std::is_same_v<U, char>)
        return Kind::Char;
    else if constexpr (std::is_integral_v<U> && sizeof(U) == 8)
        return Kind::Int64;
    else {
        static_assert(std::is_integral_v<U> && sizeof(U) <= 4, "argument of no printf kind");
        return Kind::Int;
    }
}

template <class T>
auto Pass(const T& value) {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, std::string>)
        return value.c_str();
    else if constexpr (std::is_same_v<U, char>)
        return static_cast<int>(value);
    else if constexpr (std::is_same_v<U, float>)
        return static_cast<double>(value);
    else if constexpr (std::is_integral_v<U> && sizeof(U) == 8)
        return static_cast<long long>(value);
    else
        return value;
}

}  // namespace resformat

template <class... Args>
std::string FormatResString(uint32_t id, const Args&... args) {
    const std::string format = resformat::CheckedFormat(id, {resformat::KindOf<Args>()...});
    if (format.empty()) return {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = std::snprintf(nullptr, 0, format.c_str(), resformat::Pass(args)...);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), resformat::Pass(args)...);
#pragma GCC diagnostic pop
    out.resize(static_cast<size_t>(n));
    return out;
}
