// ext::basic_string<C>: the standard string with a virtual destructor, for
// the texts of exceptions and the rewriting of connection strings. A null
// C string makes an empty one. replace_all gives a copy of a string with
// every occurrence of a pattern replaced, looking left to right and going
// on after each replacement, so a replacement that itself holds the
// pattern is not replaced again; an empty pattern replaces nothing.
#pragma once

#include <string>
#include <string_view>

namespace ext {

template <class C>
class basic_string : public std::basic_string<C> {
  public:
    using base = std::basic_string<C>;

    basic_string() = default;
    basic_string(const C* text) {
        if (text) base::assign(text);
    }
    basic_string(std::basic_string_view<C> text) : base(text) {}
    basic_string(const base& text) : base(text) {}
    basic_string(base&& text) noexcept : base(std::move(text)) {}
    basic_string(const basic_string&) = default;
    basic_string(basic_string&&) noexcept = default;
    basic_string& operator=(const basic_string&) = default;
    basic_string& operator=(basic_string&&) noexcept = default;
    virtual ~basic_string() = default;

    static basic_string Copy(const basic_string& text) { return text; }
};

basic_string<char> replace_all(std::string_view source, std::string_view pattern,
                               std::string_view replacement);

}  // namespace ext
