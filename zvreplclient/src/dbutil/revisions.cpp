/*
 * Builds and runs the aggregate and delete statements over a table's revision column. Each query
 * begins in RevisionSource, which rejects null arguments and has ReadFieldSource split the
 * scheme's quoted source into a column and a table. Both parts go into the SQL as they are,
 * already quoted. ClearOldRevisions takes its bounds from the minimum and maximum queries and then
 * deletes in steps. No transaction is opened here, so the statements of one call are separate
 * unless the caller has one open.
 */
#include "dbutil/revisions.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "dbutil/row_sql.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClient {

namespace {

constexpr int64_t kMaxRevision = std::numeric_limits<int64_t>::max();
// The width of the revision range one DELETE advances over; it limits revisions, not rows.
constexpr int64_t kDeletionStep = 500000;
constexpr uint32_t kIdField = 0;
constexpr uint32_t kRevisionField = 1;
constexpr uint32_t kMaxRevisionHint = 2;

// The length of the quoted name at the start of `text` ("a""b" counts as
// one), or 0 when the text does not start with a whole quoted name.
size_t QuotedNameLength(const std::string& text) {
    if (text.empty() || text[0] != '"') return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        // A doubled quote is an escaped quote inside the name, so both characters are skipped. In
        // "a""b"."c" the name ends at index 5 and the length is 6.
        if (i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return 0;
}

// One number of a query; `null_value` for a null result.
ZvErrCode ReadNumber(ZvDBConnection* connection, const std::string& sql, int64_t null_value,
                     int64_t* value) {
    int is_null = 0;
    int64_t read = 0;
    // The caller's value is written only after a successful read, so it keeps its old content on
    // failure.
    if (ZvErrCode rc = ReadFirstValue(connection, sql, "i", &read, sizeof read, &is_null))
        return rc;
    *value = is_null ? null_value : read;
    return 0;
}

// The required arguments, then the source of the revision field.
ZvErrCode RevisionSource(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                         const void* out, CFieldSource* source) {
    if (connection == nullptr || table == nullptr || out == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return ReadFieldSource(table, kRevisionField, source);
}

// With the column "t"."r" and MIN this gives SELECT MIN("t"."r") FROM "t". Nothing is quoted here,
// so both parts must come from ReadFieldSource.
std::string AggregateSql(const char* function, const CFieldSource& revision) {
    return std::string("SELECT ") + function + "(" + revision.column + ") FROM " + revision.table;
}

}  // namespace

ZvErrCode ReadFieldSource(NS_ZvSysScheme::ZvDBTableScheme* table, uint32_t field,
                          CFieldSource* out) {
    uint32_t size = 0;
    char probe = 0;
    ZvErrCode rc = ZvSchemeGetFieldSource(table, field, &probe, &size, 1);
    // The first call has no room and only asks for the size, so the buffer error is the expected
    // answer and not a failure.
    if (rc != 0 && rc != zverr::COMMON_BUFFER_TOO_SMALL) return rc;
    // The extra zeroed byte leaves room for a terminator whether or not the reported size counts
    // it.
    std::vector<char> text(size + 1u);
    size = static_cast<uint32_t>(text.size());
    if ((rc = ZvSchemeGetFieldSource(table, field, text.data(), &size, 1))) return rc;
    const std::string source(text.data());
    // The table part is the first whole quoted name, then a dot and the
    // field's quoted name; neither may be empty.
    const size_t table_length = QuotedNameLength(source);
    // A length of 0 means no whole quoted name and 2 means an empty one. Since the length is found
    // by quotes, a dot inside the table's name does not split it.
    if (table_length <= 2 || table_length >= source.size() || source[table_length] != '.')
        return zverr::DB_WRONG_DB_SCHEME;
    const std::string field_part = source.substr(table_length + 1);
    // The rest must be exactly one quoted name; text after its closing quote makes the two lengths
    // differ and is refused.
    if (QuotedNameLength(field_part) != field_part.size() || field_part.size() <= 2)
        return zverr::DB_WRONG_DB_SCHEME;
    out->column = source;
    out->table = source.substr(0, table_length);
    return 0;
}

ZvErrCode GetMinTableRevision(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                              int64_t* revision) {
    CFieldSource source;
    if (ZvErrCode rc = RevisionSource(connection, table, revision, &source)) return rc;
    // The null result of an empty table becomes the largest value, so any real revision compares
    // as smaller or equal.
    return ReadNumber(connection, AggregateSql("MIN", source), kMaxRevision, revision);
}

ZvErrCode GetMaxTableRevision(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                              int64_t* revision) {
    CFieldSource id, source;
    if (ZvErrCode rc = RevisionSource(connection, table, revision, &source)) return rc;
    if (ZvErrCode rc = ReadFieldSource(table, kIdField, &id)) return rc;
    if (id.table != source.table) return zverr::DB_WRONG_DB_SCHEME;
    // The hint is SQL by design: it comes from the connection owner's ini.
    char hint[256] = {};
    uint64_t hint_size = sizeof hint;
    if (ZvErrCode rc = ZvDBGetHint(connection, kMaxRevisionHint, hint, &hint_size)) return rc;
    return ReadNumber(connection, AggregateSql("MAX", source) + " " + hint, 0, revision);
}

ZvErrCode GetNextTableRevision(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                               int64_t* next) {
    CFieldSource source;
    if (ZvErrCode rc = RevisionSource(connection, table, next, &source)) return rc;
    // A null maximum reads as -1, so an empty table gives 0.
    int64_t largest = 0;
    // This query carries no hint, unlike GetMaxTableRevision. Its -1 also keeps an empty table
    // apart from one whose largest revision is 0, where the next is 1.
    if (ZvErrCode rc = ReadNumber(connection, AggregateSql("MAX", source), -1, &largest)) return rc;
    *next = largest == kMaxRevision ? kMaxRevision : largest + 1;
    return 0;
}

ZvErrCode ClearOldRevisions(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                            int64_t clear_revision) {
    CFieldSource source;
    // The address of the local parameter only satisfies the null test; RevisionSource does not
    // write to it.
    if (ZvErrCode rc = RevisionSource(connection, table, &clear_revision, &source)) return rc;
    int64_t smallest = 0;
    if (ZvErrCode rc = GetMinTableRevision(connection, table, &smallest)) return rc;
    ZV_TRACE(ZvLogInfoEx, "ReplUtils",
             "CLEAR_OLD_REV table %s; minRev %I64d; clearRev %I64d;deletion step %I64d",
             source.table.c_str(), smallest, clear_revision, kDeletionStep);
    int64_t largest = 0;
    if (ZvErrCode rc = GetMaxTableRevision(connection, table, &largest)) return rc;
    // The maximum query reports 0 for an empty table, so there is nothing to step through.
    if (largest == 0) return 0;

    // Stopping just past the largest revision avoids needless statements when clear_revision is
    // far above it. At the maximum value the addition would overflow, so clear_revision is used
    // alone.
    const int64_t limit =
        largest == kMaxRevision ? clear_revision : std::min(clear_revision, largest + 1);
    int64_t position = smallest;
    // With revisions 100 to 1200000 and clear_revision 2000000, the limit is 1200001 and the
    // bounds run 500100, 1000100, 1200001. If clear_revision lies below the smallest revision, the
    // first bound is already the limit and one statement runs that matches no row.
    do {
        // Near the top of the range the step shrinks to what is left, so the sum below cannot
        // overflow.
        const int64_t step =
            position > kMaxRevision - kDeletionStep ? kMaxRevision - position : kDeletionStep;
        position = std::min(position + step, limit);
        const std::string sql = "DELETE FROM " + source.table + " WHERE " + source.column + " < " +
                                std::to_string(position);
        if (ZvErrCode rc = ZvDBExecute(connection, sql.c_str())) return rc;
    } while (position != limit);
    return 0;
}

}  // namespace nm_ZvReplClient
