/*
 * Turns an error code into its text, both for direct callers and through a category object. A code
 * holds its category above the low 12 bits and its index within them. Both text tables come from
 * one definition list at compile time, and a lookup goes through the category's span, so nothing
 * is searched.
 */
#include "zvsys/errors.h"

#include <array>
#include <string_view>

namespace {

struct Entry {
    ZvErrCode code;
    const char* text;
};

constexpr Entry kAll[] = {
#define ZV_ERR_CATEGORY(cat, num, name)
#define ZV_ERR(cat, idx, ident, text) {zverr::cat##_##ident, text},
#include "zvsys/errcodes.def"
};

constexpr const char* kDefaultNames[] = {
#define ZV_ERR_CATEGORY(cat, num, name) "<" name ">",
#define ZV_ERR(cat, idx, ident, text)
#include "zvsys/errcodes.def"
};

constexpr size_t kCategories = zverr::CATEGORY_COUNT_;
static_assert(std::size(kDefaultNames) == kCategories);

struct Span {
    size_t first = 0;
    size_t count = 0;
};

// Where each category's names start in kAll and how many it has; the
// asserts below hold the table to its rule (codes in order, no gaps).
constexpr std::array<Span, kCategories> MakeSpans() {
    std::array<Span, kCategories> spans{};
    for (size_t i = 0; i < std::size(kAll); ++i) {
        // A category number past the table stops the build here, since kSpans is computed as a
        // constant.
        Span& s = spans[kAll[i].code >> 12];
        if (s.count == 0) s.first = i;
        ++s.count;
    }
    return spans;
}
constexpr auto kSpans = MakeSpans();

constexpr bool TableIsDense() {
    for (size_t c = 0; c < kCategories; ++c)
        for (size_t k = 0; k < kSpans[c].count; ++k)
            if (kAll[kSpans[c].first + k].code != ((c << 12) | k)) return false;
    return true;
}
static_assert(TableIsDense(), "error codes must be listed in order without gaps");

constexpr ZvErrCode kLastNamedCategoryEnd = kCategories << 12;

}  // namespace

ZV_API const char* ZvErrGetDescrStr(ZvErrCode code) {
    if (code >= kLastNamedCategoryEnd) return "No description";
    const Span& s = kSpans[code >> 12];
    const ZvErrCode index = code & 0xFFF;
    // If category 2 had five names, 0x2004 would give the last of them and 0x2005 the category's
    // own name in angle brackets.
    return index < s.count ? kAll[s.first + index].text : kDefaultNames[code >> 12];
}

namespace zverr {

category_type::~category_type() = default;

const char* category_type::name() const noexcept {
    return "zverr_category";
}

std::string category_type::message(int code) const {
    return ZvErrGetDescrStr(static_cast<ZvErrCode>(code));
}

// Made on the first call and shared by all callers, as standard error categories are compared by
// address.
const category_type& category() {
    static const category_type instance;
    return instance;
}

}  // namespace zverr
