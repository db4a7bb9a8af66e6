// The SQL text of table schemes: creation with the indexes, deletion, and
// the query of a record set. Every name goes through AppendQuotedName.
#include "scheme/scheme_sql.h"

#include <cstring>
#include <set>
#include <string>

#include "scheme/copy_out.h"
#include "scheme/scheme_log.h"
#include "scheme/scheme_objects.h"
#include "zvsys/export_guard.h"
#include "zvsys/scheme_sql.h"

using namespace NS_ZvSysScheme;
using NS_ZvSys::Guarded;

namespace NS_ZvSysScheme {

// All characters are checked before the first append, which is what leaves `sql` untouched on
// refusal.
bool AppendQuotedName(std::string& sql, std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters, so UTF-8 names would be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    AppendQuoted(sql, name);
    return true;
}

void AppendQuoted(std::string& text, std::string_view name) {
    size_t quotes = 0;
    for (const char c : name)
        if (c == '"') ++quotes;
    // The name a"b grows from 3 to 6 characters: one doubled quote and the two outer ones.
    // Reserving the exact size first means that a failed allocation leaves the text unchanged,
    // since the appends below no longer allocate.
    text.reserve(text.size() + name.size() + quotes + 2);
    text += '"';
    for (const char c : name) {
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
}

}  // namespace NS_ZvSysScheme

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;
constexpr ZvErrCode kBadName = zverr::COMMON_BAD_STRING;
// The buffer size given to the converter, terminator included, so a column type has at most 63
// characters.
constexpr uint32_t kColumnSize = 64;

// The column type of a field: its type text, or the converter's text.
ZvErrCode AppendColumnType(std::string& sql, const ZvDBTableScheme& table, const ZvDBField& field,
                           IZvDBTypeConverter* converter) {
    // Without a converter the scheme's own notation, such as c20, becomes the column type.
    if (converter == nullptr) {
        sql += field.TypeText();
        return zverr::COMMON_OK;
    }
    char column[kColumnSize] = {};
    const ZvErrCode rc = converter->Convert(field.TypeText().c_str(), field.Size(),
                                            field.Precision(), column, kColumnSize);
    if (rc != zverr::COMMON_OK) {
        LogErrorWithCode(rc, "Couldn't convert type; field '%s'.'%s'", table.Name().c_str(),
                         field.Name().c_str());
        return rc;
    }
    // A converter may fill the buffer to its end; this keeps the append below from reading past
    // it.
    column[kColumnSize - 1] = '\0';
    sql += column;
    return zverr::COMMON_OK;
}

// Table t with field a of type c20 and a unique index i on a descending gives, without a
// converter: CREATE TABLE "t" ("a" c20);CREATE UNIQUE INDEX "i" on "t" ("a" desc); On an error
// `sql` holds a partial statement, which GiveText drops.
ZvErrCode CreationText(const ZvDBTableScheme& table, IZvDBTypeConverter* converter,
                       std::string& sql) {
    sql = "CREATE TABLE ";
    if (!AppendQuotedName(sql, table.Name())) return kBadName;
    sql += " (";
    for (uint32_t i = 0; i < table.FieldCount(); ++i) {
        const ZvDBField& field = *table.Field(i);
        if (i != 0) sql += ',';
        if (!AppendQuotedName(sql, field.Name())) return kBadName;
        sql += ' ';
        if (ZvErrCode rc = AppendColumnType(sql, table, field, converter)) return rc;
    }
    sql += ");";
    for (uint32_t i = 0; i < table.IndexCount(); ++i) {
        const ZvDBIndex& index = *table.Index(i);
        sql += index.Unique() ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
        // An index whose name was too long to store has an empty name, and that fails the whole
        // text here, not just its own statement.
        if (!AppendQuotedName(sql, index.Name())) return kBadName;
        sql += " on ";
        if (!AppendQuotedName(sql, table.Name())) return kBadName;
        sql += " (";
        bool first = true;
        for (const ZvIndexFieldInfo& field : index.Fields()) {
            if (!first) sql += ", ";
            first = false;
            // The name sits in a fixed array; strnlen stops at 64 characters even if no terminator
            // is found.
            if (!AppendQuotedName(sql, std::string_view(field.name, strnlen(field.name, 64))))
                return kBadName;
            sql += field.order ? " desc" : " asc";
        }
        sql += ");";
    }
    return zverr::COMMON_OK;
}

// Fields b.x, a.y and b.z give SELECT "b"."x", "a"."y", "b"."z" FROM "a", "b" and a closing blank.
// Each source table is named once, in byte order and not in field order, and no join condition is
// written.
ZvErrCode QueryText(const ZvDBTableScheme& table, std::string& sql) {
    sql = "SELECT ";
    std::set<std::string_view> sources;  // byte order
    for (uint32_t i = 0; i < table.FieldCount(); ++i) {
        const ZvDBField& field = *table.Field(i);
        if (i != 0) sql += ", ";
        if (!AppendQuotedName(sql, field.SourceTable())) return kBadName;
        sql += '.';
        if (!AppendQuotedName(sql, field.SourceField())) return kBadName;
        // The set keeps views into the fields' own strings. That holds because SourceTable returns
        // a reference and the table keeps its fields alive throughout.
        sources.insert(field.SourceTable());
    }
    sql += " FROM ";
    bool first = true;
    for (const std::string_view source : sources) {
        if (!first) sql += ", ";
        first = false;
        AppendQuotedName(sql, source);  // checked with its field above
    }
    sql += ' ';
    return zverr::COMMON_OK;
}

// Shared frame of the three exports. The text is built completely before CopyOut runs, so an error
// from `make` leaves the caller's buffer and size untouched. The buffer is not checked here; a
// null one is passed on to CopyOut.
template <class Make>
ZvErrCode GiveText(ZvDBTableScheme* table, char* buffer, uint32_t* size, Make&& make) {
    if (table == nullptr || size == nullptr) return kBadArgs;
    return Guarded([&] {
        std::string sql;
        if (ZvErrCode rc = make(*table, sql)) return rc;
        return CopyOut(sql, buffer, size);
    });
}

}  // namespace

ZV_API ZvErrCode ZvDBGetTableCreationSQL(ZvDBTableScheme* table, char* buffer, uint32_t* size,
                                         IZvDBTypeConverter* converter) {
    // The lambda carries the converter, which `make` has no parameter for. It may be null.
    return GiveText(table, buffer, size, [&](const ZvDBTableScheme& t, std::string& sql) {
        return CreationText(t, converter, sql);
    });
}

ZV_API ZvErrCode ZvDBGetTableDeleteSQL(ZvDBTableScheme* table, char* buffer, uint32_t* size,
                                       void*) {
    return GiveText(table, buffer, size, [](const ZvDBTableScheme& t, std::string& sql) {
        // Unlike the creation text, this statement ends without a semicolon.
        sql = "DROP TABLE ";
        return AppendQuotedName(sql, t.Name()) ? zverr::COMMON_OK : kBadName;
    });
}

ZV_API ZvErrCode ZvDBGetRecordsetCreationSQL(ZvDBTableScheme* table, char* buffer, uint32_t* size,
                                             void*) {
    return GiveText(table, buffer, size, QueryText);
}
