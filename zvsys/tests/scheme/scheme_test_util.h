// Helpers of the scheme tests: schemes written as ini text and built
// through an in-memory image, handles that free themselves, and a text
// description of a scheme made through the exports alone, so that two
// schemes compare by their descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"

namespace zvtest {

// One deleter for all three handle types; the overload is chosen by the pointer type. unique_ptr
// does not call it for a null pointer, so an empty handle needs no check.
struct SchemeFree {
    void operator()(NS_ZvSysScheme::ZvDBScheme* s) const { ZvSchemeFreeScheme(s); }
    void operator()(NS_ZvSysScheme::ZvDBTableScheme* t) const { ZvSchemeFreeTableScheme(t); }
    void operator()(NS_ZvSysScheme::ZvDBIndex* i) const { ZvSchemeFreeIndex(i); }
};
using SchemePtr = std::unique_ptr<NS_ZvSysScheme::ZvDBScheme, SchemeFree>;
using TablePtr = std::unique_ptr<NS_ZvSysScheme::ZvDBTableScheme, SchemeFree>;
using IndexPtr = std::unique_ptr<NS_ZvSysScheme::ZvDBIndex, SchemeFree>;

// An ini image made from ini-like text: "[section]" lines and "key=value"
// lines (split at the first '='), nothing trimmed.
class Image {
  public:
    // Works in two passes: first all lines are parsed into owned strings, then the pointer tables
    // are built over them. The pointers may be taken only when the strings no longer move, so
    // nothing may be added to m_sections or its lines after the first pass.
    explicit Image(const std::string& text) {
        size_t start = 0;
        // The last line may lack a line feed: end is then the text's size and start becomes one
        // more, which ends the loop.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            // Must come before front() and back(), which need a line that is not empty.
            if (line.empty()) continue;
            if (line.front() == '[' && line.back() == ']') {
                m_sections.push_back({line.substr(1, line.size() - 2), {}});
            } else if (!m_sections.empty()) {
                const size_t eq = line.find('=');
                // Only the first equals sign splits, so a value may contain more of them. A line
                // without one becomes a key with an empty value, and lines ahead of the first
                // section are dropped.
                m_sections.back().lines.push_back(
                    {line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1)});
            }
        }
        for (const Section& s : m_sections) {
            auto& keys = m_keys.emplace_back();
            for (const auto& [k, v] : s.lines) keys.push_back({k.c_str(), v.c_str()});
            // A pair of null pointers ends each key list, as it ends the section list below; no
            // counts are passed along.
            keys.push_back({nullptr, nullptr});
        }
        // m_keys has one list per section in the same order, so the index i fits both.
        for (size_t i = 0; i < m_sections.size(); ++i)
            m_entries.push_back({m_sections[i].name.c_str(), m_keys[i].data()});
        m_entries.push_back({nullptr, nullptr});
        // Taken after the last push_back, since growing the vector could move its entries and
        // leave this pointer behind.
        m_first = m_entries.data();
    }
    // A copy would hold pointers into the strings and lists of the object it was made from.
    Image(const Image&) = delete;

    // Gives the address of the member itself, so the result is valid only as long as the Image
    // lives.
    const ZvSchemeImageSection* const* get() const { return &m_first; }

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> lines;
    };
    // Owns all the text; the key lists and entries below only point into it. A deque leaves its
    // existing elements in place when it grows at the end.
    std::deque<Section> m_sections;
    std::deque<std::vector<ZvSchemeImageKey>> m_keys;
    std::vector<ZvSchemeImageSection> m_entries;
    const ZvSchemeImageSection* m_first = nullptr;
};

// Builds the scheme `name` from ini-like text; the code is in *rc.
inline SchemePtr Build(const std::string& text, const char* name, ZvErrCode* rc = nullptr) {
    // The image is destroyed when Build returns, while the scheme is used afterwards.
    Image image(text);
    NS_ZvSysScheme::ZvDBScheme* out = nullptr;
    const ZvErrCode result = ZvSchemeCreateSchemeFromStruct(&out, image.get(), name);
    if (rc) *rc = result;
    return SchemePtr(out);
}

// Fits the getters that take a table, a buffer and its size. The buffer starts zeroed, so a getter
// that fails without writing gives an empty string along with the failed expectation.
inline std::string TextOf(ZvErrCode (*get)(NS_ZvSysScheme::ZvDBTableScheme*, char*, uint32_t*),
                          NS_ZvSysScheme::ZvDBTableScheme* t) {
    char buffer[256] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(get(t, buffer, &size), 0u);
    return buffer;
}

// What a description leaves out, for forms that do not carry it.
enum DescribeSkip : unsigned {
    kSkipNone = 0,
    kSkipLife = 1,
    kSkipSources = 2,    // sources of fields
    kSkipPrimary = 4,    // primary key and primary table
    kSkipCustom = 8,     // custom attributes
    kSkipIndexes = 16,   // indexes
    kSkipDefaults = 32,  // default values of fields
};

// Writes the name, the primary part, fields, indexes and custom attributes in a fixed order,
// because descriptions are compared as whole strings. Both sides of a comparison need the same
// skip mask.
inline std::string DescribeTable(NS_ZvSysScheme::ZvDBTableScheme* t, unsigned skip) {
    std::string out = TextOf(ZvSchemeGetTableName, t);
    if (!(skip & kSkipPrimary)) {
        uint32_t key = 0;
        const ZvErrCode rc = ZvSchemeGetPrimaryKey(t, &key);
        // A failed key lookup is written as a question mark and does not fail the test, so the
        // description also works for items whose key can't be read.
        out += " primary " + TextOf(ZvSchemeGetPrimaryTableName, t) + " key " +
               (rc ? "?" : std::to_string(key));
    }
    out += "\n";
    uint32_t fields = 0;
    EXPECT_EQ(ZvSchemeGetFieldCount(t, &fields), 0u);
    for (uint32_t i = 0; i < fields; ++i) {
        ZvFieldInfo info{};
        EXPECT_EQ(ZvSchemeGetFieldInfoByIndex(t, i, &info), 0u);
        out += "  field " + std::to_string(info.field_number) + " " + info.name + " " + info.type +
               " " + std::to_string(info.size) + "." + std::to_string(info.precision);
        char text[300] = {};
        uint32_t size = sizeof text;
        if (!(skip & kSkipSources)) {
            EXPECT_EQ(ZvSchemeGetFieldSource(t, i, text, &size, 0), 0u);
            out += std::string(" <- ") + text;
        }
        if (!(skip & kSkipDefaults)) {
            // size is passed by pointer and may have been changed by the source lookup, so it gets
            // the full capacity again.
            size = sizeof text;
            EXPECT_EQ(ZvSchemeGetFieldDefValueByIndex(t, i, text, &size), 0u);
            out += std::string(" default '") + text + "'";
        }
        out += "\n";
    }
    uint32_t indexes = 0;
    EXPECT_EQ(ZvSchemeGetIndexCount(t, &indexes), 0u);
    // The skip flag is tested in the loop condition, so the index count is still read and checked
    // when indexes are left out.
    for (uint32_t i = 0; i < indexes && !(skip & kSkipIndexes); ++i) {
        NS_ZvSysScheme::ZvDBIndex* raw = nullptr;
        EXPECT_EQ(ZvSchemeGetIndexByIndex(t, i, &raw), 0u);
        // Takes over the handle at once and frees it at the end of the turn; raw stays usable
        // until then.
        IndexPtr index(raw);
        char name[80] = {}, table[80] = {};
        uint32_t size = sizeof name;
        EXPECT_EQ(ZvSchemeGetIndexName(raw, name, &size), 0u);
        size = sizeof table;
        EXPECT_EQ(ZvSchemeGetIndexTableName(raw, table, &size), 0u);
        int32_t unique = 0;
        uint32_t count = 0;
        EXPECT_EQ(ZvSchemeGetIndexInfo(raw, &unique), 0u);
        EXPECT_EQ(ZvSchemeGetIndexFieldCount(raw, &count), 0u);
        out += std::string("  index ") + name + " on " + table + (unique ? " unique:" : ":");
        for (uint32_t f = 0; f < count; ++f) {
            ZvIndexFieldInfo info{};
            EXPECT_EQ(ZvSchemeGetIndexFieldInfo(raw, f, &info), 0u);
            out += std::string(" ") + info.name + (info.order ? " desc" : " asc");
        }
        out += "\n";
    }
    if (!(skip & kSkipCustom)) {
        // The enumeration takes a plain function, so the lambda captures nothing and reaches out
        // through the user pointer.
        ZvSchemeEnumCustomFields(
            t,
            [](const char* key, const char* value, void* user) {
                *static_cast<std::string*>(user) +=
                    std::string("  custom ") + key + "=" + value + "\n";
                return 0;
            },
            &out);
    }
    return out;
}

// The whole scheme, item by item, each marked table or view.
inline std::string Describe(NS_ZvSysScheme::ZvDBScheme* s, unsigned skip = kSkipNone) {
    // A scheme that failed to build shows up as a differing text and the getters are not called on
    // null.
    if (s == nullptr) return "(null)";
    char name[80] = {};
    uint32_t size = sizeof name;
    EXPECT_EQ(ZvSchemeGetSchemeName(s, name, &size), 0u);
    std::string out = std::string("scheme ") + name;
    if (!(skip & kSkipLife)) {
        int32_t life = 0;
        EXPECT_EQ(ZvSchemeGetLifeNum(s, &life), 0u);
        out += " life " + std::to_string(life);
    }
    out += "\n";
    uint32_t items = 0;
    EXPECT_EQ(ZvSchemeGetItemCount(s, &items, ZV_SCHEME_ITEM_ALL), 0u);
    for (uint32_t i = 0; i < items; ++i) {
        NS_ZvSysScheme::ZvDBTableScheme* raw = nullptr;
        EXPECT_EQ(ZvSchemeGetItemByIndex(s, i, &raw, ZV_SCHEME_ITEM_ALL), 0u);
        TablePtr item(raw);
        const std::string item_name = TextOf(ZvSchemeGetTableName, raw);
        NS_ZvSysScheme::ZvDBTableScheme* as_view = nullptr;
        // The kind is found by asking for a view of the same name. Comparing the pointers makes
        // sure that the view found is this very item and not another one sharing its name.
        const bool view =
            ZvSchemeGetItemByName(s, item_name.c_str(), &as_view, ZV_SCHEME_ITEM_VIEW) == 0 &&
            as_view == raw;
        // The lookup gives a handle of its own, separate from the one item holds, so it is
        // released here, after the comparison. raw remains held by item for the description below.
        ZvSchemeFreeTableScheme(as_view);
        out += std::string(view ? "view " : "table ") + DescribeTable(raw, skip);
    }
    return out;
}

// A scheme with two tables and a view, using every part of the text.
inline const char* const kOrdersText =
    "[dbscheme:Orders]\n"
    "table=orders\n"
    "view=open_orders\n"
    "table=deals\n"
    "lifenumber=42\n"
    "[table:Orders:orders]\n"
    "field=id,i8\n"
    "field=broker_code,c7\n"
    "field=price,d16.5,quotes.last\n"
    "field=note,c20,,\"a,b\"\n"
    "field=placed,t\n"
    "index=IDX_orders_ID_U,UNIQUE,id\n"
    "index=IDX_orders_broker,broker_code,desc,placed\n"
    "primary_key=id\n"
    "store=disk\n"
    "kind=hot\n"
    "kind=cold\n"
    "[view:Orders:open_orders]\n"
    "field=id,i8,orders.id\n"
    "field=left,u4\n"
    "primary_table=orders\n"
    "[table:Orders:deals]\n"
    "field=replID,i8\n"
    "field=qty,i4\n"
    "field=sum,s18.2\n"
    "field=raw,b16\n"
    "field=wide,w10\n"
    "field=blob,z100\n"
    "field=flag,a\n"
    "field=rate,f\n"
    "index=IDX_deals_ID_U,UNIQUE,replID\n"
    "index=IDX_deals_qty,qty,asc,sum,desc\n"
    "index=IDX_deals_third,flag\n";

}  // namespace zvtest
