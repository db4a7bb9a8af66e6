// Conditions from the fields of an index and the values of records, and the
// SQL text of a record set from a recordset scheme. The builders log
// nothing: every failure is returned as it came and no object is made.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zvdb/sql_text.h"
#include "zvdb/zvdb.h"
#include "zvsys/convert.h"
#include "zvsys/log.h"
#include "zvsys/scheme_sql.h"
#include "zvsys/trace.h"
#include "zvsys/export_guard.h"

namespace {

using zvdb::Literal;
using zvdb::QuotedName;
using NS_ZvSysScheme::ZvDBIndex;
using NS_ZvSysScheme::ZvDBTableScheme;

// Holds one table-scheme reference.
class TableRef {
  public:
    // EqualText and RangeText leave early on many errors, and the reference from
    // ZvRecordGetSchemeFromRecord is given back here on each of those paths.
    ~TableRef() { ZvSchemeFreeTableScheme(m_table); }
    // Meant to be filled once per object: a second fill would overwrite the pointer without
    // freeing the first reference.
    ZvDBTableScheme** Put() { return &m_table; }
    ZvDBTableScheme* get() const { return m_table; }

  private:
    ZvDBTableScheme* m_table = nullptr;
};

// A text through a copy-out export with a 32-bit size.
template <class Fn>
ZvErrCode CopyText(Fn fn, std::string* text) {
    // The first try uses 256 bytes. If the export then reports 300, the second pass allocates 300
    // and asks again. The caller's text is assigned only on success.
    uint32_t size = 256;
    for (;;) {
        std::string buffer(size, '\0');
        // The export overwrites room with the size it needs, while size keeps what was offered, so
        // the two can be compared below.
        uint32_t room = size;
        const ZvErrCode rc = fn(buffer.data(), &room);
        if (rc == 0) {
            // The buffer is padded with zeros to its full size; cutting at the first zero leaves
            // the text alone, without its terminator.
            buffer.resize(std::strlen(buffer.c_str()));
            *text = std::move(buffer);
            return 0;
        }
        // Another round is made only if the export asks for more than it was offered. Without the
        // room <= size test, an export that kept reporting the same size would loop here forever.
        if ((rc != zverr::COMMON_BUFFER_TOO_SMALL && rc != zverr::COMMON_REAL_SIZE_RETURNED) ||
            room <= size)
            return rc;
        size = room;
    }
}

// The literal of the named field's value: a text with its quotes doubled,
// any other type rendered by its type first.
ZvErrCode ValueLiteral(ZvDBRecord* record, const ZvFieldInfo& field, std::string* out) {
    // Works in two calls: the first, with no buffer, learns the size of the value, the second
    // reads it. Null is not detected here; EqualText asks for the null flag before it comes this
    // way.
    uint64_t size = 0;
    ZvErrCode rc = ZvRecordGetField(record, field.name, nullptr, &size);
    if (rc != 0 && rc != zverr::COMMON_REAL_SIZE_RETURNED) return rc;
    // One zeroed byte more than the value needs, so that an empty value still has a buffer and a
    // text that fills its size is still followed by a zero.
    std::vector<unsigned char> raw(size + 1, 0);
    size = raw.size();
    if ((rc = ZvRecordGetField(record, field.name, raw.data(), &size))) return rc;
    // The first letter of the type selects the path: 'c' values are taken as text as they are, up
    // to the first zero or the size read, and the others go through ZvTypeToStr.
    if (field.type[0] == 'c') {
        *out = Literal(std::string_view(reinterpret_cast<const char*>(raw.data()),
                                        strnlen(reinterpret_cast<const char*>(raw.data()), size)));
        return 0;
    }
    std::string text(256, '\0');
    for (;;) {
        uint64_t room = text.size();
        rc = ZvTypeToStr(text.data(), &room, field.type, field.size, field.precision, raw.data(),
                         size, 0);
        if (rc == 0) break;
        // As in CopyText, a retry needs a larger size than the one offered; any other failure, or
        // a size that did not grow, ends the loop with the code.
        if (rc != zverr::COMMON_BUFFER_TOO_SMALL || room <= text.size()) return rc;
        text.assign(room, '\0');
    }
    text.resize(std::strlen(text.c_str()));
    // Whatever the type, the rendering cannot end the literal.
    *out = Literal(text);
    return 0;
}

// One field of the index, joined with its description in the table scheme, so that Column and Term
// need no further lookup.
struct IndexField {
    std::string table;  // quoted
    ZvFieldInfo info;   // of the record's table scheme
    uint32_t position;  // in that scheme
};

// The index's fields as the record's table scheme describes them.
ZvErrCode IndexFields(ZvDBIndex* index, ZvDBTableScheme* table, std::vector<IndexField>* out) {
    // Walks the index in its own order and finds each field in the table scheme by name. The two
    // numberings differ: the first field of an index may be the fourth of the table, and records
    // are read by the table position, not by i.
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetIndexFieldCount(index, &count)) return rc;
    std::string table_name;
    if (ZvErrCode rc = CopyText(
            [&](char* b, uint32_t* s) { return ZvSchemeGetIndexTableName(index, b, s); },
            &table_name))
        return rc;
    for (uint32_t i = 0; i < count; ++i) {
        ZvIndexFieldInfo field{};
        if (ZvErrCode rc = ZvSchemeGetIndexFieldInfo(index, i, &field)) return rc;
        IndexField f{QuotedName(table_name), {}, 0};
        if (ZvErrCode rc = ZvSchemeGetFieldIndexByName(table, field.name, &f.position)) return rc;
        if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(table, f.position, &f.info)) return rc;
        // Pushed in index order, which is therefore the order of the terms in the finished
        // condition.
        out->push_back(f);
    }
    return 0;
}

// The table name was quoted when the field was collected, so only the field name is quoted here.
std::string Column(const IndexField& f) {
    return f.table + "." + QuotedName(f.info.name);
}

// The value is rendered before anything is appended, so a failure adds no half term. The opening
// parenthesis written by the caller does stay in the text, which is why callers must drop the text
// on an error.
ZvErrCode Term(const IndexField& f, const char* op, ZvDBRecord* record, std::string* text) {
    std::string value;
    if (ZvErrCode rc = ValueLiteral(record, f.info, &value)) return rc;
    *text += Column(f) + op + value;
    return 0;
}

// Builds one parenthesised term per index field, joined with AND. With a = 5 and b null the result
// is, quoting aside, (t.a=5) AND (t.b IS NULL). An index without fields gives an empty text.
ZvErrCode EqualText(ZvDBIndex* index, ZvDBRecord* record, std::string* text) {
    TableRef table;
    if (ZvErrCode rc = ZvRecordGetSchemeFromRecord(record, table.Put())) return rc;
    std::vector<IndexField> fields;
    if (ZvErrCode rc = IndexFields(index, table.get(), &fields)) return rc;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) *text += " AND ";
        *text += "(";
        // No buffer is passed, since only the null flag is wanted; COMMON_REAL_SIZE_RETURNED is
        // thus an expected answer and not a failure.
        uint64_t size = 0;
        int is_null = 0;
        const ZvErrCode rc =
            ZvRecordGetFieldByIndexEx(record, fields[i].position, nullptr, &size, &is_null);
        if (rc != 0 && rc != zverr::COMMON_REAL_SIZE_RETURNED) return rc;
        // In SQL a comparison with = never holds for a null, so a null value needs its own form to
        // match rows that have null in this column.
        if (is_null) {
            *text += Column(fields[i]) + " IS NULL";
        } else if (ZvErrCode term = Term(fields[i], "=", record, text)) {
            return term;
        }
        *text += ")";
    }
    return 0;
}

// Bounds each field on its own, both ends included, and not the index as one composite key: lower
// (1, 10) with upper (3, 20) accepts (2, 15) but not (2, 30). At least one record must be given,
// which WhereByIndex checks.
ZvErrCode RangeText(ZvDBIndex* index, ZvDBRecord* upper, ZvDBRecord* lower, std::string* text) {
    TableRef table;
    // One record supplies the scheme for both. The positions found in it are used to read the
    // other record too, so both must share the same field layout.
    if (ZvErrCode rc = ZvRecordGetSchemeFromRecord(upper ? upper : lower, table.Put())) return rc;
    std::vector<IndexField> fields;
    if (ZvErrCode rc = IndexFields(index, table.get(), &fields)) return rc;
    for (size_t i = 0; i < fields.size(); ++i) {
        const IndexField& f = fields[i];
        if (i) *text += " AND ";
        *text += "(";
        const char letter = f.info.type[0];
        // Only with both bounds present, and only for types starting with 'i' or 'u', are the
        // values compared, to shorten equal bounds to one term: 5 and 5 give f=5, while 3 and 9
        // give f>=3 AND f<=9.
        if (upper && lower && (letter == 'i' || letter == 'u')) {
            // Both buffers start as zeros, so a value shorter than eight bytes leaves the same
            // padding in each and the comparison of all eight bytes stays valid. Only equality is
            // tested, so sign and byte order do not matter.
            unsigned char a[8] = {}, b[8] = {};
            uint64_t sa = sizeof a, sb = sizeof b;
            if (ZvErrCode rc = ZvRecordGetFieldByIndex(lower, f.position, a, &sa)) return rc;
            if (ZvErrCode rc = ZvRecordGetFieldByIndex(upper, f.position, b, &sb)) return rc;
            if (std::memcmp(a, b, sizeof a) == 0) {
                if (ZvErrCode rc = Term(f, "=", lower, text)) return rc;
            } else {
                if (ZvErrCode rc = Term(f, ">=", lower, text)) return rc;
                *text += " AND ";
                if (ZvErrCode rc = Term(f, "<=", upper, text)) return rc;
            }
        } else {
            // With one bound missing the term is open on that side: a lower bound of 3 alone gives
            // f>=3. For other types two equal bounds are written as both comparisons.
            if (lower)
                if (ZvErrCode rc = Term(f, ">=", lower, text)) return rc;
            if (lower && upper) *text += " AND ";
            if (upper)
                if (ZvErrCode rc = Term(f, "<=", upper, text)) return rc;
        }
        *text += ")";
    }
    return 0;
}

// Common body of the two range exports; extra is null for the one that takes no additional
// condition.
ZvErrCode WhereByIndex(ZvDBIndex* index, ZvDBRecord* upper, ZvDBRecord* lower,
                       ZvDBConnection* connection, const char* extra, ZvDBWhere** out) {
    if (index == nullptr || connection == nullptr || (upper == nullptr && lower == nullptr))
        return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] {
        std::string text;
        if (ZvErrCode rc = RangeText(index, upper, lower, &text)) return rc;
        // The extra condition is inserted as SQL, without quoting. Its parentheses keep an OR
        // inside it from widening the range: the range still has to hold for every row.
        if (extra != nullptr) text += std::string(" AND (") + extra + ")";
        // Tested after the text is built, so an error in the index or records is reported ahead of
        // a null out. The other exports here keep the same order.
        if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
        return connection->CreateWhere(text.c_str(), out);
    });
}

// A hint of the connection, whole however long.
ZvErrCode HintOf(ZvDBConnection* connection, uint32_t number, std::string* hint) {
    // Same growing scheme as CopyText, but GetHint is a method with a 64-bit size.
    std::string buffer(256, '\0');
    for (;;) {
        uint64_t size = buffer.size();
        const ZvErrCode rc = connection->GetHint(number, buffer.data(), &size);
        if (rc == 0) break;
        if (rc != zverr::COMMON_BUFFER_TOO_SMALL || size <= buffer.size()) return rc;
        buffer.assign(size, '\0');
    }
    buffer.resize(std::strlen(buffer.c_str()));
    *hint = std::move(buffer);
    return 0;
}

// What a condition object writes, asked for its size first.
template <class Object>
ZvErrCode WrittenText(Object* object, std::string* text) {
    // Serves both ZvDBWhere and ZvDBOrderBy. The first call gets no buffer, so the two size codes
    // count as success there, but not in the second call.
    uint64_t size = 0;
    ZvErrCode rc = object->WriteText(nullptr, &size);
    if (rc != 0 && rc != zverr::COMMON_BUFFER_TOO_SMALL && rc != zverr::COMMON_REAL_SIZE_RETURNED)
        return rc;
    std::string buffer(size + 1, '\0');
    size = buffer.size();
    if ((rc = object->WriteText(buffer.data(), &size))) return rc;
    buffer.resize(std::strlen(buffer.c_str()));
    *text = std::move(buffer);
    return 0;
}

// Appends in a fixed order: creation SQL, hint 1, WHERE, ORDER BY, hint 4. The order matters
// because each part is simply added to the end of the text.
ZvErrCode RecordsetSql(ZvDBTableScheme* scheme, ZvDBConnection* connection, ZvDBWhere* where,
                       ZvDBOrderBy* order, std::string* text) {
    if (ZvErrCode rc = CopyText(
            [&](char* b, uint32_t* s) {
                return ZvDBGetRecordsetCreationSQL(scheme, b, s, connection);
            },
            text))
        return rc;
    std::string item;
    // A failure to read the item, whatever its code, is treated as no item, so a scheme without it
    // still yields a statement.
    if (CopyText([&](char* b, uint32_t* s) { return ZvSchemeGetCustomField(scheme, "where", b, s); },
                 &item) != 0)
        item.clear();
    std::string skip;
    if (CopyText([&](char* b, uint32_t* s) {
            return ZvSchemeGetCustomField(scheme, "skip_deleted", b, s);
        },
                 &skip) == 0 &&
        std::atoi(skip.c_str()) != 0) {
        // No condition is defined for it: the item is read and left without effect.
        static std::atomic<bool> told{false};
        // The exchange lets a single caller through, so the warning appears once per process even
        // if several threads arrive together.
        if (!told.exchange(true))
            ZV_TRACE(ZvLogWarningEx, "zvdb",
                     "Custom item 'skip_deleted' of a recordset scheme is ignored");
    }
    // Checked only now, after the scheme's SQL was requested, so an error from that step wins; it
    // must precede HintOf, which calls through the pointer.
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::string hint;
    if (ZvErrCode rc = HintOf(connection, 1, &hint)) return rc;
    if (!hint.empty()) *text += " " + hint;
    // The scheme's item and the caller's condition may each be absent. With a=1 and b=2 the text
    // gains WHERE (a=1) AND (b=2); with only one of them, neither AND nor an empty pair of
    // parentheses is written.
    if (!item.empty() || where) *text += " WHERE ";
    if (!item.empty()) {
        *text += "(" + item + ") ";
        if (where) *text += "AND ";
    }
    if (where) {
        std::string condition;
        if (ZvErrCode rc = WrittenText(where, &condition)) return rc;
        *text += "(" + condition + ")";
    }
    if (order) {
        std::string ordering;
        if (ZvErrCode rc = WrittenText(order, &ordering)) return rc;
        *text += " ORDER BY " + ordering;
    }
    // The hint variable is reused; HintOf replaces its content on success, so hint 1 cannot appear
    // a second time.
    if (ZvErrCode rc = HintOf(connection, 4, &hint)) return rc;
    if (!hint.empty()) *text += " " + hint;
    return 0;
}

}  // namespace

ZV_API ZvErrCode ZvDBCreateWhereByEqualIndex(NS_ZvSysScheme::ZvDBIndex* index, ZvDBRecord* record,
                                             ZvDBConnection* connection, ZvDBWhere** out) {
    if (index == nullptr || record == nullptr || connection == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] {
        std::string text;
        if (ZvErrCode rc = EqualText(index, record, &text)) return rc;
        if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
        return connection->CreateWhere(text.c_str(), out);
    });
}

ZV_API ZvErrCode ZvDBCreateWhereByIndex(NS_ZvSysScheme::ZvDBIndex* index, ZvDBRecord* upper,
                                        ZvDBRecord* lower, ZvDBConnection* connection,
                                        ZvDBWhere** out) {
    return WhereByIndex(index, upper, lower, connection, nullptr, out);
}

ZV_API ZvErrCode ZvDBCreateWhereByIndexEx(NS_ZvSysScheme::ZvDBIndex* index, ZvDBRecord* upper,
                                          ZvDBRecord* lower, ZvDBConnection* connection,
                                          const char* extra, ZvDBWhere** out) {
    return WhereByIndex(index, upper, lower, connection, extra, out);
}

ZV_API ZvErrCode ZvDBCreateRecordsetWithRecordsetScheme(ZvDBRecordset** out,
                                                        NS_ZvSysScheme::ZvDBTableScheme* scheme,
                                                        ZvDBConnection* connection,
                                                        ZvDBWhere* where, ZvDBOrderBy* order) {
    // Only the scheme is tested up front. RecordsetSql refuses a null connection itself, so the
    // call through it below is reached only with a valid pointer.
    if (scheme == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] {
        std::string text;
        if (ZvErrCode rc = RecordsetSql(scheme, connection, where, order, &text)) return rc;
        if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
        return connection->SQLStatementToRecordset(text.c_str(), out, scheme);
    });
}
