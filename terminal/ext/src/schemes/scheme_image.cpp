/*
 * Formats one section name per table, plus one for the dbscheme section, into stack buffers, pairs
 * each with its item list and hands the null-ended section array to the library.
 */
#include "schemes/scheme_image.h"

#include "zvsys/print.h"

namespace ext::scheme_image {

namespace {
// The size of each section name's buffer.
constexpr size_t kSectionNameSize = 136;
}  // namespace

ZvErrCode Build(NS_ZvSysScheme::ZvDBScheme** scheme, const char* name,
                std::span<const table_def> tables, const ZvSchemeImageKey* dbscheme_items) {
    if (tables.size() > kMaxTables) return zverr::COMMON_WRONG_ARGUMENTS;
    // The dbscheme section takes one name beyond the tables, and the null end mark one more
    // section: 15 tables fill 16 names and 17 sections.
    char names[kMaxTables + 1][kSectionNameSize];
    ZvSchemeImageSection sections[kMaxTables + 2];
    size_t n = 0;
    for (const table_def& t : tables) {
        ZvSysSNPrintf(names[n], kSectionNameSize, t.section_pattern, name);
        sections[n] = {names[n], t.items};
        ++n;
    }
    ZvSysSNPrintf(names[n], kSectionNameSize, "dbscheme:%s", name);
    sections[n] = {names[n], dbscheme_items};
    sections[n + 1] = {nullptr, nullptr};
    const ZvSchemeImageSection* image = sections;
    return ZvSchemeCreateSchemeFromStruct(scheme, &image, name);
}

}  // namespace ext::scheme_image
