/*
 * Turns lines of key and value, from an ini source or an in-memory image, into scheme objects.
 * BuildScheme enumerates the scheme's section; a table or view line there starts a nested
 * enumeration of that item's own section, whose lines AddTableText sorts into fields, indexes,
 * keys and custom attributes. BuildRecordset enters one level lower and reads a single section as
 * one table. A line's error code travels back through the reader's callback to the builder.
 * Objects under construction are held by local references and reach *out only after the final
 * check, so a failed build leaves *out unchanged.
 */
#include "scheme/scheme_text.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scheme/scheme_log.h"

namespace NS_ZvSysScheme {

namespace {

// Parts of a field line beyond these lengths are refused.
constexpr size_t kMaxLinePart = 79;
// Counts the characters of the size part, a sign and blanks included. The precision part is
// bounded only by kMaxLinePart.
constexpr size_t kMaxSizeDigits = 19;

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// The result is a view into the same text. An item made only of blanks becomes empty, which
// AddIndexLine refuses as a field.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A signed decimal number at the start of the text, read as far as it goes
// (blanks first, then a sign); a text that is no number reads as 0.
// Saturates far beyond 32 bits, which the caller refuses.
int64_t ReadSigned(std::string_view text) {
    // Reading stops at the first character that does not fit: "-5x" gives -5 and "x5" gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Further digits are dropped once the value reaches 2^40. The largest result is therefore just
    // under ten times that, far from overflowing 64 bits yet still above UINT32_MAX, so FitsSize
    // and FitsPrecision refuse it.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < (int64_t{1} << 40)) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Negative sizes pass too and wrap when cast to uint32_t: -1 reaches ZvDBField::Create as
// 4294967295, where the rules of the type letter decide.
bool FitsSize(int64_t v) {
    return v >= INT32_MIN && v <= int64_t{UINT32_MAX};
}
bool FitsPrecision(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// The callbacks given to readers: no exception crosses them.
template <class Fn>
int Caught(Fn&& fn) noexcept {
    // Readers see only an int, zero to go on and anything else to stop, so an exception is turned
    // into a code before it can unwind through them.
    try {
        return static_cast<int>(fn());
    } catch (const std::bad_alloc&) {
        return static_cast<int>(zverr::COMMON_NO_MEMORY);
    } catch (...) {
        return static_cast<int>(zverr::COMMON_INTERNAL_ERROR);
    }
}

// `user` must have been passed as exactly a ZvDBTableScheme pointer, since the cast from void*
// does no conversion.
int TableLine(const char*, const char* key, const char* value, void* user) {
    return Caught([&] { return AddTableText(*static_cast<ZvDBTableScheme*>(user), key, value); });
}

// Lives on the stack of BuildScheme and is valid only while its Enumerate call runs.
struct SchemeContext {
    EnumTextItems* reader;
    ZvDBScheme* scheme;
    const char* name;  // as given, for the items' section names
};

// Handles one line of the scheme's section. Keys other than the life number, tables and views are
// accepted and ignored.
ZvErrCode AddSchemeText(SchemeContext& context, const char* key, const char* value) {
    if (key == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (value == nullptr) value = "";
    // This key must be in lower case, unlike "table" and "view" below.
    if (std::strcmp(key, "lifenumber") == 0) {
        int32_t life;
        if (ZvErrCode rc = ParseLifeNumber(value, &life)) return rc;
        context.scheme->SetLifeNum(life);
        return zverr::COMMON_OK;
    }
    uint32_t kind;
    if (EqualsNoCase(key, "table"))
        kind = ZV_SCHEME_ITEM_TABLE;
    else if (EqualsNoCase(key, "view"))
        kind = ZV_SCHEME_ITEM_VIEW;
    else
        return zverr::COMMON_OK;
    CZvRcPtr<ZvDBTableScheme> item(new ZvDBTableScheme(kind));
    item->SetName(value);  // a name too long leaves it empty
    // Uses the names as given, not the stored ones, so an item whose name was too long to store
    // still finds its section: key "table", scheme "shop" and value "orders" give
    // "table:shop:orders".
    const std::string section = std::string(key) + ":" + context.name + ":" + value;
    // Runs inside the outer Enumerate on the same reader, so a reader must not keep its position
    // in members.
    if (ZvErrCode rc = context.reader->Enumerate(section.c_str(), TableLine, item.get())) return rc;
    // The item is added only once its section has been read without error. AddItem takes its own
    // reference, and the local one ends here.
    return context.scheme->AddItem(item.get());
}

int SchemeLine(const char*, const char* key, const char* value, void* user) {
    return Caught([&] { return AddSchemeText(*static_cast<SchemeContext*>(user), key, value); });
}

}  // namespace

ZvErrCode EnumTextItemsFromIni::Enumerate(const char* section, ZvIniKeyCallback callback,
                                          void* user) {
    return ZvIniCustEnumKeys(m_ini, section, callback, user);
}

ZvErrCode EnumTextItemsFromStrings::Enumerate(const char* section, ZvIniKeyCallback callback,
                                              void* user) {
    if (section == nullptr || callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const ZvSchemeImageSection* entry = m_first;
    // Section names match without regard to case, and the first match wins.
    while (entry != nullptr && entry->section != nullptr && strcasecmp(entry->section, section))
        ++entry;
    // A section that is not found counts as success without lines. The emptiness checks made by
    // the builders are what notice it.
    if (entry == nullptr || entry->section == nullptr || entry->keys == nullptr) return 0;
    // The first non-zero result stops the enumeration and becomes its return value. A null value
    // is delivered as an empty string.
    for (const ZvSchemeImageKey* line = entry->keys; line->key != nullptr; ++line)
        if (const int rc = callback(section, line->key, line->value ? line->value : "", user))
            return static_cast<ZvErrCode>(rc);
    return zverr::COMMON_OK;
}

ZvErrCode AddFieldLine(ZvDBTableScheme& table, std::string_view line) {
    const std::string whole(line);
    // The log gets the precise code, while the caller gets DB_WRONG_DB_SCHEME for every refusal
    // made this way.
    const auto refuse = [&](ZvErrCode code) {
        LogErrorWithCode(code, "Error in db field description;tbl-name \"%s\",text \"%s\"",
                         table.Name().c_str(), whole.c_str());
        return zverr::DB_WRONG_DB_SCHEME;
    };

    // name,type[,source[,default]]: the default takes the rest, commas and all.
    const size_t first = line.find(',');
    if (first == std::string_view::npos) return zverr::DB_INVALID_TYPE;
    // The line price,d16.5,goods.cost,"1,5" splits into name price, type d16.5, source goods.cost
    // and default 1,5 once its quotes are removed. Where a comma is missing, substr with npos
    // simply takes the rest.
    const std::string_view name = line.substr(0, first);
    std::string_view rest = line.substr(first + 1);
    const size_t second = rest.find(',');
    const std::string_view type = rest.substr(0, second);
    std::string_view source, value;
    if (second != std::string_view::npos) {
        rest = rest.substr(second + 1);
        const size_t third = rest.find(',');
        source = rest.substr(0, third);
        if (third != std::string_view::npos) value = rest.substr(third + 1);
    }
    if (!value.empty() && value.front() == '"') {
        // The length test catches a lone quote, which would otherwise count as both the opening
        // and the closing one. Quotes inside the value stay as they are.
        if (value.size() < 2 || value.back() != '"') return zverr::DB_INVALID_FIELD_DEFAULT_VALUE;
        value = value.substr(1, value.size() - 2);
    }
    // A first limit for all three parts; ZvDBField::Create then applies its tighter ones to the
    // names.
    if (name.size() > kMaxLinePart || type.size() > kMaxLinePart || source.size() > kMaxLinePart)
        return refuse(zverr::COMMON_BUFFER_TOO_SMALL);

    // Size and precision follow the letter: "20", "16.5".
    const std::string_view numbers = type.empty() ? type : type.substr(1);
    // "d16.5" gives size 16 and precision 5. Without a point everything after the letter is the
    // size, and the empty precision part reads as 0.
    const size_t point = numbers.find('.');
    const std::string_view size_part = numbers.substr(0, point);
    const std::string_view precision_part =
        point == std::string_view::npos ? std::string_view() : numbers.substr(point + 1);
    if (size_part.size() > kMaxSizeDigits) return refuse(zverr::COMMON_BUFFER_TOO_SMALL);
    const int64_t size = ReadSigned(size_part), precision = ReadSigned(precision_part);
    // Must come before the casts below, which would silently cut a larger number down to 32 bits.
    if (!FitsSize(size) || !FitsPrecision(precision)) return refuse(zverr::DB_INVALID_TYPE);

    CZvRcPtr<ZvDBField> field;
    // The parts are views without a terminator, so they are copied into strings that live until
    // the call returns.
    if (ZvErrCode rc = ZvDBField::Create(table.Name().c_str(), std::string(name).c_str(),
                                         std::string(type).c_str(), static_cast<uint32_t>(size),
                                         static_cast<int32_t>(precision), &field))
        return refuse(rc);

    // Without a source the field keeps the one Create gave it, the table's name and its own.
    if (!source.empty()) {
        // The first dot separates: "a.b.c" means table a and field b.c.
        const size_t dot = source.find('.');
        const std::string_view source_table = source.substr(0, dot);
        if (dot == std::string_view::npos || source_table.size() > kMaxSourcePart) {
            LogErrorWithCode(zverr::DB_WRONG_DB_SCHEME,
                             "Error in db field source description;tbl-name \"%s\",text \"%s\"",
                             table.Name().c_str(), whole.c_str());
            return zverr::DB_WRONG_DB_SCHEME;
        }
        const std::string_view source_field = source.substr(dot + 1);
        // A source table that is too long refuses the line, but a source field that is too long is
        // stored empty. QueryText then refuses the table, because an empty name cannot be quoted.
        field->SetSource(source_table,
                         source_field.size() > kMaxSourcePart ? std::string_view() : source_field);
    }
    // Measured after the outer quotes are removed, so a quoted default may take 130 characters in
    // the line.
    if (value.size() > kMaxDefault) return zverr::COMMON_BUFFER_TOO_SMALL;
    field->SetDefault(value);
    return table.AddField(field.get());
}

ZvErrCode AddIndexLine(ZvDBTableScheme& table, std::string_view line) {
    const std::string whole(line);
    const auto wrong = [&] {
        LogError("wrong index: %s", whole.c_str());
        return zverr::COMMON_WRONG_ARGUMENTS;
    };

    // Items between commas, blanks trimmed; a comma at the very end opens no item.
    std::vector<std::string_view> items;
    // "ix, unique, a, desc, b" gives five items and, below, a unique index over a descending and b
    // ascending. "ix," gives one item and is refused; "ix,a,,b" contains an empty one, which is
    // refused as a field.
    for (size_t start = 0; start < line.size();) {
        const size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            items.push_back(TrimBlanks(line.substr(start)));
            break;
        }
        items.push_back(TrimBlanks(line.substr(start, comma - start)));
        start = comma + 1;
    }
    if (items.size() < 2) return wrong();

    CZvRcPtr<ZvDBIndex> index(new ZvDBIndex);
    // A name that is too long does not refuse the line; the index is added with an empty name.
    index->SetName(items[0]);
    size_t next = 1;
    // Straight after the index name this word is always the flag, so a field called unique cannot
    // come first unless the flag precedes it.
    if (EqualsNoCase(items[1], "unique")) {
        index->SetUnique(1);
        next = 2;
    }
    if (next >= items.size()) return wrong();
    while (next < items.size()) {
        const std::string_view field = items[next++];
        if (field.empty()) return wrong();
        int32_t order = 0;
        // The direction is looked for only right after a field and only in lower case. In
        // "ix,a,desc,desc" the second desc is therefore a field, and a field without a direction
        // is ascending.
        if (next < items.size() && (items[next] == "desc" || items[next] == "asc"))
            order = items[next++] == "desc" ? 1 : 0;
        if (index->AddField(field, order) != zverr::COMMON_OK) {
            LogErrorWithCode(zverr::COMMON_BUFFER_TOO_SMALL, "wrong field: %s; index: %s;",
                             std::string(field).c_str(), whole.c_str());
            return zverr::COMMON_WRONG_ARGUMENTS;
        }
    }
    // Field names are not looked up here, so an index line may precede the lines of its fields.
    // ZvDBTableScheme::Check compares them once all lines are read.
    index->SetTableName(table.Name());
    return table.AddIndex(index.get());
}

// Sorts one line of an item's section by its key, in any case. An unknown key is not an error but
// becomes a custom attribute, with its spelling kept.
ZvErrCode AddTableText(ZvDBTableScheme& table, const char* key, const char* value) {
    if (key == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (value == nullptr) value = "";
    if (EqualsNoCase(key, "field")) return AddFieldLine(table, value);
    if (EqualsNoCase(key, "index")) return AddIndexLine(table, value);
    if (EqualsNoCase(key, "primary_key"))
        return *value == '\0' ? zverr::COMMON_OK : table.SetPrimaryKey(value);
    // Replaces the primary table that SetName filled in, and an empty value clears it. An empty
    // primary_key line above is skipped instead.
    if (EqualsNoCase(key, "primary_table")) return table.SetPrimaryTable(value);
    table.AddCustom(key, value);
    return zverr::COMMON_OK;
}

// `text` must not be null; AddSchemeText passes an empty string for a missing value. *value is
// written only on success.
ZvErrCode ParseLifeNumber(const char* text, int32_t* value) {
    if (*text == '\0') {
        *value = 0;
        return zverr::COMMON_OK;
    }
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // At least one digit is required: an empty text counts as 0, but blanks alone or a bare sign
    // are refused.
    if (*p < '0' || *p > '9') return zverr::COMMON_WRONG_ARGUMENTS;
    uint64_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps the number within 32 bits before the next multiplication,
        // so the 64-bit value cannot overflow.
        if (number > UINT32_MAX) return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (*p != '\0') return zverr::COMMON_WRONG_ARGUMENTS;
    // Takes the low 32 bits, so "4294967295" and "-1" both give -1, and "-4294967295" gives 1.
    const auto bits = static_cast<uint32_t>(negative ? 0 - number : number);
    *value = static_cast<int32_t>(bits);
    return zverr::COMMON_OK;
}

ZvErrCode BuildScheme(EnumTextItems& reader, const char* name, CZvRcPtr<ZvDBScheme>* out) {
    if (name == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvRcPtr<ZvDBScheme> scheme(new ZvDBScheme(name));
    SchemeContext context{&reader, scheme.get(), name};
    const std::string section = std::string("dbscheme:") + name;
    if (ZvErrCode rc = reader.Enumerate(section.c_str(), SchemeLine, &context)) return rc;
    // Comes last because a scheme is complete only after its sections have been read. It also
    // catches a missing scheme section, which leaves the scheme without items.
    if (ZvErrCode rc = scheme->Check()) return rc;
    *out = std::move(scheme);
    return zverr::COMMON_OK;
}

// The section name is also the table's name; one over 63 characters is still looked up in full,
// but the name stays empty.
ZvErrCode BuildRecordset(EnumTextItems& reader, const char* section,
                         CZvRcPtr<ZvDBTableScheme>* out) {
    if (section == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvRcPtr<ZvDBTableScheme> table(new ZvDBTableScheme(ZV_SCHEME_ITEM_RECORDSET));
    table->SetName(section);
    if (ZvErrCode rc = reader.Enumerate(section, TableLine, table.get())) return rc;
    // Only emptiness is checked here, so index fields of a record set are not compared with its
    // fields.
    if (ZvErrCode rc = table->CheckNotEmpty()) return rc;
    *out = std::move(table);
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSysScheme
