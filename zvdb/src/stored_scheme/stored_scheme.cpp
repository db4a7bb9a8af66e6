// Schemes kept in a database table: saved as the rows of their text form,
// read back into a new scheme, deleted. Each change runs in a transaction
// of the connection. Stored names, sections, keys and the storage table's
// name reach the SQL only quoted and escaped.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "zvdb/sql_text.h"
#include "zvdb/zvdb.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_text.h"
#include "zvsys/export_guard.h"

namespace NS_ZvDB {

// Reads the items of one section of a scheme's text form.
class EnumTextItems {
  public:
    // A non-zero answer from the callback stops the walk and becomes the result, as the table
    // version below does it. AddItem relies on this to report a failure.
    virtual ZvErrCode Enum(const std::string& section, ZvIniKeyCallback callback, void* user) = 0;

  protected:
    // Protected and not virtual: an object cannot be deleted through this base, so the missing
    // virtual destructor does no harm. Read keeps its object on the stack.
    ~EnumTextItems() = default;
};

// The items from the storage table: rows of the stored name and the
// section, in id order.
class EnumTextItemsFromTable final : public EnumTextItems {
  public:
    EnumTextItemsFromTable(ZvDBConnection* connection, ZvDBTable* table, std::string name)
        : m_connection(connection), m_table(table), m_name(std::move(name)) {}
    ZvErrCode Enum(const std::string& section, ZvIniKeyCallback callback, void* user) override;

  private:
    // The connection and table are borrowed and not released here, so both must outlive this
    // object. The name is its own copy.
    ZvDBConnection* m_connection;
    ZvDBTable* m_table;
    std::string m_name;
};

}  // namespace NS_ZvDB

namespace {

using zvdb::Literal;
using zvdb::QuotedName;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

// Counted in bytes without the closing zero: a name of 63 bytes passes CheckName and one of 64 is
// refused.
constexpr size_t kMaxStoredName = 63;

// The storage scheme and its one table scheme.
struct Storage {
    ZvDBScheme* scheme = nullptr;
    ZvDBTableScheme* table = nullptr;
    ~Storage() {
        // The table scheme was taken from the scheme, so it is given back first.
        ZvSchemeFreeTableScheme(table);
        ZvSchemeFreeScheme(scheme);
    }
    // The one name is passed for both name arguments, and the table at position 0 is picked from
    // the result. Call it once per object: a second call would overwrite pointers the destructor
    // still has to give back.
    ZvErrCode Make(const char* table_name) {
        if (ZvErrCode rc = ZvSchemeGetSchemeScheme(&scheme, table_name, table_name)) return rc;
        return ZvSchemeGetTableByIndex(scheme, 0, &table);
    }
};

// Owners of the driver objects made here.
struct TableHold {
    // Starts as null and is filled through &p by the function that makes the object, so leaving
    // early releases just what was made. The same holds for the holders below. None may be copied,
    // as both copies would release one object.
    ZvDBTable* p = nullptr;
    ~TableHold() {
        if (p) ZvDBCloseTable(p);
    }
};
struct WhereHold {
    ZvDBWhere* p = nullptr;
    ~WhereHold() {
        if (p) ZvDBFreeWhere(p);
    }
};
struct OrderHold {
    ZvDBOrderBy* p = nullptr;
    ~OrderHold() {
        if (p) ZvDBFreeOrderBy(p);
    }
};
// Holds a recordset being read, not a ZvDBSet.
struct SetHold {
    ZvDBRecordset* p = nullptr;
    ~SetHold() {
        if (p) ZvDBFreeRecordset(p);
    }
};
struct RecordHold {
    ZvDBRecord* p = nullptr;
    ~RecordHold() {
        if (p) ZvDBFreeRecord(p);
    }
};
struct ConnectionHold {
    ZvDBConnection* p = nullptr;
    ~ConnectionHold() {
        if (p) ZvDBFreeConnection(p);
    }
};

// An empty name passes; the save functions that take no stored name use it.
ZvErrCode CheckName(const char* stored_name) {
    return std::strlen(stored_name) > kMaxStoredName ? zverr::COMMON_WRONG_ARGUMENTS : 0;
}

// A text field as a text (its value at most `room` bytes).
ZvErrCode TextField(ZvDBRecord* record, const char* name, size_t room, std::string* text) {
    std::string buffer(room, '\0');
    // On entry the size is the whole capacity, so room has to include the closing zero: 65 leaves
    // space for 64 characters.
    uint64_t size = buffer.size();
    if (ZvErrCode rc = ZvDBGetField(record, name, buffer.data(), &size)) return rc;
    // Cuts the text at its first zero, whatever size came back. Without a zero the full buffer is
    // kept, and strnlen does not read past it.
    buffer.resize(strnlen(buffer.c_str(), buffer.size()));
    *text = std::move(buffer);
    return 0;
}

ZvErrCode SetText(ZvDBRecord* record, const char* field, const std::string& text) {
    // The closing zero is stored as part of the value, hence the + 1.
    return ZvDBSetField(record, field, text.c_str(), text.size() + 1);
}

// Sets all five fields on each call, so one record can be filled and inserted again with nothing
// left from the row before; SaveRows does so for its first two rows.
ZvErrCode InsertRow(ZvDBRecord* record, uint32_t id, const std::string& name, const char* section,
                    const char* key, const std::string& value) {
    if (ZvErrCode rc = ZvDBSetField(record, "id", &id, sizeof id)) return rc;
    if (ZvErrCode rc = SetText(record, "name", name)) return rc;
    if (ZvErrCode rc = SetText(record, "section", section)) return rc;
    if (ZvErrCode rc = SetText(record, "key", key)) return rc;
    if (ZvErrCode rc = SetText(record, "value", value)) return rc;
    return ZvDBInsertRecord(record);
}

// The table is borrowed from SaveRows, which keeps it open until CbkSaveToDb has returned.
struct SaveContext {
    ZvDBTable* table;
    std::string name;
};

// Called by CbkSaveToDb for each row of the scheme's text form. The row id is stored as given, and
// reading sorts by it, so it must keep the order of the items. A non-zero code is the answer to
// CbkSaveToDb.
ZvErrCode SaveRow(void* user, uint32_t row_id, const char* section, const char* key,
                  const char* value) {
    auto* context = static_cast<SaveContext*>(user);
    RecordHold record;
    if (ZvErrCode rc = ZvDBNewRecord(context->table, &record.p)) return rc;
    return InsertRow(record.p, row_id, context->name, section, key, value);
}

// Replaces what is stored under the name: old rows go first, then two head rows and the scheme's
// own rows are inserted. It opens no transaction itself and counts on Save to undo a partial
// replacement.
ZvErrCode SaveRows(ZvDBScheme* scheme, ZvDBConnection* connection, const Storage& storage,
                   const std::string& name) {
    TableHold table;
    if (ZvErrCode rc = ZvDBOpenTable(connection, storage.table, &table.p)) return rc;
    std::string table_name;
    {
        char text[256] = {};
        uint32_t size = sizeof text;
        // The existence check needs the table's name, which is read back from the storage scheme
        // because this function is not given it.
        if (ZvErrCode rc = ZvSchemeGetTableName(storage.table, text, &size)) return rc;
        table_name = text;
    }
    int32_t exists = 0;
    if (ZvErrCode rc = ZvDBCheckTableExistence(connection, table_name.c_str(), &exists)) return rc;
    if (!exists)
        if (ZvErrCode rc = ZvDBCreateTable(connection, storage.table)) return rc;
    WhereHold where;
    const std::string condition = "\"name\" = " + Literal(name);
    if (ZvErrCode rc = ZvDBCreateWhere(condition.c_str(), connection, &where.p)) return rc;
    // Must come before the inserts, since the condition names just the stored name and would match
    // the new rows as well. Schemes under other names stay.
    if (ZvErrCode rc = ZvDBDeleteRecords(table.p, where.p)) return rc;

    // Space for 64 characters and a zero, the same size Read allows when it fetches this value.
    char scheme_name[65] = {};
    uint32_t size = sizeof scheme_name;
    if (ZvErrCode rc = ZvSchemeGetSchemeName(scheme, scheme_name, &size)) return rc;
    int32_t life = 0;
    if (ZvErrCode rc = ZvSchemeGetLifeNum(scheme, &life)) return rc;
    RecordHold record;
    if (ZvErrCode rc = ZvDBNewRecord(table.p, &record.p)) return rc;
    // The two head rows use the plain section "dbscheme". The list of tables is read from
    // "dbscheme:" plus the scheme's name, so AddItem does not meet these rows.
    if (ZvErrCode rc = InsertRow(record.p, 0, name, "dbscheme", "name", scheme_name)) return rc;
    if (ZvErrCode rc = InsertRow(record.p, 1, name, "dbscheme", "lifenum", std::to_string(life)))
        return rc;
    SaveContext context{table.p, name};
    return CbkSaveToDb(scheme, &context, SaveRow);
}

ZvErrCode Save(ZvDBScheme* scheme, ZvDBConnection* connection, const char* table_name,
               const char* stored_name) {
    if (scheme == nullptr || connection == nullptr || table_name == nullptr ||
        stored_name == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    // The name check and the storage scheme come before the transaction, so these early returns
    // have nothing to roll back.
    if (ZvErrCode rc = CheckName(stored_name)) return rc;
    Storage storage;
    if (ZvErrCode rc = storage.Make(table_name)) return rc;
    if (ZvErrCode rc = ZvDBBeginTransaction(connection)) return rc;
    // The holders in SaveRows have closed the table and freed its objects by the time the rollback
    // or commit runs. The first failure is what the caller gets; the rollback's own code is
    // dropped.
    if (ZvErrCode rc = SaveRows(scheme, connection, storage, stored_name)) {
        ZvDBRollback(connection);
        return rc;
    }
    return ZvDBCommit(connection);
}

// The value of the stored name's row with this section and key.
ZvErrCode ReadItem(ZvDBConnection* connection, ZvDBTable* table, const std::string& name,
                   const char* section, const char* key, size_t room, std::string* value) {
    const std::string condition = "\"name\"=" + Literal(name) + " AND \"section\" = " +
                                  Literal(section) + " AND \"key\" = " + Literal(key);
    WhereHold where;
    if (ZvErrCode rc = ZvDBCreateWhere(condition.c_str(), connection, &where.p)) return rc;
    SetHold set;
    if (ZvErrCode rc = ZvDBTableToRecordset(table, where.p, nullptr, &set.p)) return rc;
    // Without a matching row the fetch's code goes back to the caller, so an unknown stored name
    // ends as DB_EOF. If several rows match, the first one fetched counts.
    if (ZvErrCode rc = ZvDBRecordsetFetchNext(set.p)) return rc;
    // The recordset stands in for a record here: it shows the row just fetched.
    return TextField(set.p, "value", room, value);
}

// Shared by the AddItem calls of one Read. The items and the scheme are borrowed; Read frees the
// scheme if anything fails.
struct ReadContext {
    NS_ZvDB::EnumTextItems* items;
    ZvDBScheme* scheme;
    std::string scheme_name;
    ZvErrCode failure = 0;
};

// Handles one line of the scheme's list: makes an empty table scheme, fills it from that table's
// own section and adds it to the scheme. It runs as a callback of Enum and calls Enum again for
// the inner section.
int AddItem(const char*, const char* key, const char* value, void* user) {
    auto* context = static_cast<ReadContext*>(user);
    uint32_t kind = 0;
    if (strcasecmp(key, "table") == 0) kind = ZV_SCHEME_ITEM_TABLE;
    if (strcasecmp(key, "view") == 0) kind = ZV_SCHEME_ITEM_VIEW;
    if (kind == 0) return 0;  // other keys of the scheme's section are dropped
    ZvDBTableScheme* table = IntCreateTableScheme(value, kind);
    if (table == nullptr) return context->failure = zverr::COMMON_NO_MEMORY;
    // Key "table", scheme "shop" and value "orders" give the section "table:shop:orders". The key
    // keeps the letter case it was stored with, although the comparison above ignores case.
    const std::string section = std::string(key) + ":" + context->scheme_name + ":" + value;
    ZvErrCode rc = context->items->Enum(section, IntAddTextCbk, table);
    if (rc == 0) rc = IntAddTable(context->scheme, table);
    // This function's hold on the table scheme ends here whether or not it was added.
    ZvSchemeFreeTableScheme(table);
    return static_cast<int>(context->failure = rc);
}

// Rebuilds a scheme in stages: the two head rows give its name and life number, the name leads to
// the list of tables, and each list entry leads to that table's fields. No transaction is opened,
// and *out is written just on success.
ZvErrCode Read(ZvDBScheme** out, ZvDBConnection* connection, const char* table_name,
               const char* stored_name) {
    if (out == nullptr || stored_name == nullptr || connection == nullptr ||
        table_name == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(stored_name)) return rc;
    int32_t exists = 0;
    if (ZvErrCode rc = ZvDBCheckTableExistence(connection, table_name, &exists)) return rc;
    if (!exists) return zverr::DB_NO_SUCH_TABLE;
    Storage storage;
    if (ZvErrCode rc = storage.Make(table_name)) return rc;
    TableHold table;
    if (ZvErrCode rc = ZvDBOpenTable(connection, storage.table, &table.p)) return rc;
    std::string scheme_name, lifenum;
    if (ZvErrCode rc =
            ReadItem(connection, table.p, stored_name, "dbscheme", "name", 65, &scheme_name))
        return rc;
    if (ZvErrCode rc =
            ReadItem(connection, table.p, stored_name, "dbscheme", "lifenum", 1025, &lifenum))
        return rc;
    char* end = nullptr;
    const long life = std::strtol(lifenum.c_str(), &end, 10);
    // The whole text must be a number: "12" passes and "12x" stops at the x and is refused. An
    // empty text needs its own test because strtol would leave end at its closing zero.
    if (lifenum.empty() || *end != '\0') return zverr::COMMON_WRONG_ARGUMENTS;

    // From here on the new scheme has to be freed on failure, so the steps below chain on rc and
    // share one exit instead of returning one by one.
    ZvDBScheme* scheme = IntCreateScheme(scheme_name.c_str());
    if (scheme == nullptr) return zverr::COMMON_NO_MEMORY;
    NS_ZvDB::EnumTextItemsFromTable items(connection, table.p, stored_name);
    ReadContext context{&items, scheme, scheme_name};
    ZvErrCode rc = items.Enum("dbscheme:" + scheme_name, AddItem, &context);
    // Runs after the last table is in, so the scheme is checked as a whole.
    if (rc == 0) rc = IntCheckScheme(scheme);
    if (rc == 0) rc = ZvSchemeSetLifeNum(scheme, static_cast<int32_t>(life));
    if (rc != 0) {
        ZvSchemeFreeScheme(scheme);
        return rc;
    }
    *out = scheme;
    return 0;
}

ZvErrCode DeleteThroughTable(ZvDBConnection* connection, const char* table_name,
                             const char* stored_name) {
    if (connection == nullptr || table_name == nullptr || stored_name == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(stored_name)) return rc;
    Storage storage;
    if (ZvErrCode rc = storage.Make(table_name)) return rc;
    int32_t exists = 0;
    if (ZvErrCode rc = ZvDBCheckTableExistence(connection, table_name, &exists)) return rc;
    // Without a storage table there is nothing to delete, which counts as success. No transaction
    // has been started yet.
    if (!exists) return 0;
    if (ZvErrCode rc = ZvDBBeginTransaction(connection)) return rc;
    ZvErrCode rc = 0;
    {
        // The inner block ends before the rollback or commit, so the where and then the table are
        // released while the transaction is still open.
        TableHold table;
        WhereHold where;
        const std::string condition = "\"name\" = " + Literal(stored_name);
        rc = ZvDBOpenTable(connection, storage.table, &table.p);
        if (rc == 0) rc = ZvDBCreateWhere(condition.c_str(), connection, &where.p);
        if (rc == 0) rc = ZvDBDeleteRecords(table.p, where.p);
    }
    if (rc != 0) {
        ZvDBRollback(connection);
        return rc;
    }
    return ZvDBCommit(connection);
}

// Sends one delete statement without opening the table or asking whether it exists, so a missing
// table gives whatever code the driver has for it. DeleteThroughTable answers 0 in that case.
ZvErrCode DeleteWithSql(ZvDBConnection* connection, const char* table_name,
                        const char* stored_name) {
    if (connection == nullptr || table_name == nullptr || stored_name == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = CheckName(stored_name)) return rc;
    // The table name goes in as an identifier and the stored name as a text value, hence the two
    // different quoting helpers.
    const std::string sql = "delete from " + QuotedName(table_name) +
                            " where \"name\" = " + Literal(stored_name);
    if (ZvErrCode rc = ZvDBBeginTransaction(connection)) return rc;
    if (ZvErrCode rc = ZvDBExecute(connection, sql.c_str())) {
        ZvDBRollback(connection);
        return rc;
    }
    return ZvDBCommit(connection);
}

// Runs `work` over a connection opened with the storage scheme.
template <class Work>
ZvErrCode OverConnection(const char* connection, const char* table_name, Work&& work) {
    if (connection == nullptr || table_name == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Declared before the connection, so the connection is closed first and the scheme it was
    // opened with goes after it. The result of the work is computed before either is released.
    Storage storage;
    if (ZvErrCode rc = storage.Make(table_name)) return rc;
    ConnectionHold conn;
    if (ZvErrCode rc = ZvDBOpenConnection(storage.scheme, connection, &conn.p)) return rc;
    return work(conn.p);
}

}  // namespace

namespace NS_ZvDB {

// Works in two phases: it reads the matching rows into memory and closes the recordset, then calls
// the callback for each. AddItem starts another Enum on the same connection from inside the
// callback, and this way no outer recordset is open meanwhile.
ZvErrCode EnumTextItemsFromTable::Enum(const std::string& section, ZvIniKeyCallback callback,
                                       void* user) {
    const std::string condition =
        "\"section\" = " + Literal(section) + " AND \"name\" = " + Literal(m_name);
    WhereHold where;
    OrderHold order;
    if (ZvErrCode rc = ZvDBCreateWhere(condition.c_str(), m_connection, &where.p)) return rc;
    // Sorting by id restores the order in which the rows were saved; a recordset without an order
    // promises none.
    if (ZvErrCode rc = ZvDBCreateOrderBy("id", m_connection, &order.p)) return rc;
    std::vector<std::pair<std::string, std::string>> items;
    {
        SetHold set;
        if (ZvErrCode rc = ZvDBTableToRecordset(m_table, where.p, order.p, &set.p)) return rc;
        ZvErrCode rc = 0;
        while ((rc = ZvDBRecordsetFetchNext(set.p)) == 0) {
            std::string key, value;
            // Up to 127 characters of key and 2047 of value fit beside their closing zeros.
            if ((rc = TextField(set.p, "key", 128, &key))) return rc;
            if ((rc = TextField(set.p, "value", 2048, &value))) return rc;
            items.emplace_back(std::move(key), std::move(value));
        }
        // The loop ends on any non-zero code, and DB_EOF alone means that all rows were read.
        // Another code returns before the callback has seen a single item.
        if (rc != zverr::DB_EOF) return rc;
    }
    for (const auto& [key, value] : items)
        if (int rc = callback(section.c_str(), key.c_str(), value.c_str(), user))
            return static_cast<ZvErrCode>(rc);
    return 0;
}

}  // namespace NS_ZvDB

ZV_API ZvErrCode ZvDBSaveSchemeToDatabaseEx2(NS_ZvSysScheme::ZvDBScheme* scheme,
                                             ZvDBConnection* connection, const char* table,
                                             const char* stored_name) {
    // The connection stays the caller's: it is neither opened nor closed, and the save runs in a
    // transaction on it.
    return NS_ZvSys::Guarded([&] { return Save(scheme, connection, table, stored_name); });
}

ZV_API ZvErrCode ZvDBSaveSchemeToDatabase2(NS_ZvSysScheme::ZvDBScheme* scheme,
                                           ZvDBConnection* connection, const char* table) {
    // The scheme is stored under the empty name, so a second save this way into the same table
    // replaces the first.
    return ZvDBSaveSchemeToDatabaseEx2(scheme, connection, table, "");
}

ZV_API ZvErrCode ZvDBSaveSchemeToDatabaseEx(NS_ZvSysScheme::ZvDBScheme* scheme,
                                            const char* connection, const char* table,
                                            const char* stored_name) {
    return NS_ZvSys::Guarded([&] {
        // Opens a connection for this one save and closes it before returning. The scheme and
        // stored name are tested by Save, after the connection has been opened.
        return OverConnection(connection, table, [&](ZvDBConnection* c) {
            return Save(scheme, c, table, stored_name);
        });
    });
}

ZV_API ZvErrCode ZvDBSaveSchemeToDatabase(NS_ZvSysScheme::ZvDBScheme* scheme,
                                          const char* connection, const char* table) {
    return ZvDBSaveSchemeToDatabaseEx(scheme, connection, table, "");
}

ZV_API ZvErrCode ZvDBCreateSchemeFromDatabase2(NS_ZvSysScheme::ZvDBScheme** out,
                                               ZvDBConnection* connection, const char* table,
                                               const char* stored_name) {
    // On success the caller owns the scheme in *out and has to free it.
    return NS_ZvSys::Guarded([&] { return Read(out, connection, table, stored_name); });
}

ZV_API ZvErrCode ZvDBCreateSchemeFromDatabase(NS_ZvSysScheme::ZvDBScheme** out,
                                              const char* connection, const char* table,
                                              const char* stored_name) {
    return NS_ZvSys::Guarded([&] {
        // The table name is used twice: once to open the connection with the storage scheme and
        // again inside Read, which makes its own Storage.
        return OverConnection(connection, table, [&](ZvDBConnection* c) {
            return Read(out, c, table, stored_name);
        });
    });
}

ZV_API ZvErrCode ZvDBDeleteSchemeFromDatabase2(ZvDBConnection* connection, const char* table,
                                               const char* stored_name) {
    // Deletes through the table object and a where; ZvDBDeleteSchemeFromDatabase3 does the same
    // job with one SQL statement.
    return NS_ZvSys::Guarded([&] { return DeleteThroughTable(connection, table, stored_name); });
}

ZV_API ZvErrCode ZvDBDeleteSchemeFromDatabase3(ZvDBConnection* connection, const char* table,
                                               const char* stored_name) {
    return NS_ZvSys::Guarded([&] { return DeleteWithSql(connection, table, stored_name); });
}

ZV_API ZvErrCode ZvDBDeleteSchemeFromDatabase(const char* connection, const char* table,
                                              const char* stored_name) {
    return NS_ZvSys::Guarded([&] {
        // Takes the table route of ZvDBDeleteSchemeFromDatabase2, so a missing storage table
        // counts as success here too.
        return OverConnection(connection, table, [&](ZvDBConnection* c) {
            return DeleteThroughTable(c, table, stored_name);
        });
    });
}
