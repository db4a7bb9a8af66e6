/*
 * Keeps each table as an ordered map from replication id to raw row bytes and serves the storage
 * entries from it. A connection handle is a pointer to the shared Database; a table handle is a
 * small object naming that Database and a table position. Both kinds hold a reference, and
 * dropping the last one deletes everything. A post is copied under the mutex and goes either
 * straight into the map or into a queue that Commit applies and Rollback discards. The test
 * entries at the end read the same state, set up failures and return the log of calls.
 */
#include "zvtblmem/tblmem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zvsys/export_guard.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

// The entries have exactly the types the replication client binds.
static_assert(
    std::is_same_v<decltype(&ZvTBLDuplicateConnectionHandle), ZvTBLDuplicateConnectionHandleFn>);
static_assert(std::is_same_v<decltype(&ZvTBLFreeConnection), ZvTBLFreeConnectionFn>);
static_assert(
    std::is_same_v<decltype(&ZvTBLGetSchemeFromConnection), ZvTBLGetSchemeFromConnectionFn>);
static_assert(std::is_same_v<decltype(&ZvTBLOpenTableByIndex), ZvTBLOpenTableByIndexFn>);
static_assert(std::is_same_v<decltype(&ZvTBLCloseTable), ZvTBLCloseTableFn>);
static_assert(std::is_same_v<decltype(&ZvTBLTruncateTable), ZvTBLTruncateTableFn>);
static_assert(std::is_same_v<decltype(&ZvTBLSaveDatabase), ZvTBLSaveDatabaseFn>);
static_assert(std::is_same_v<decltype(&ZvTBLBeginTransaction), ZvTBLBeginTransactionFn>);
static_assert(std::is_same_v<decltype(&ZvTBLCommit), ZvTBLCommitFn>);
static_assert(std::is_same_v<decltype(&ZvTBLRollback), ZvTBLRollbackFn>);
static_assert(std::is_same_v<decltype(&ZvTBLPostPrepared), ZvTBLPostPreparedFn>);
static_assert(
    std::is_same_v<decltype(&ZvTBLGetLatestTableIdRevision), ZvTBLGetLatestTableIdRevisionFn>);
static_assert(std::is_same_v<decltype(&ZvTBLClearOldRev2), ZvTBLClearOldRev2Fn>);

namespace {

using Row = std::vector<unsigned char>;

// Reads the n-th 8-byte word in the machine's byte order; memcpy avoids any demand on alignment.
// Word 1, for instance, is bytes 8 to 15. The row must reach that far, which the 24-byte minimum
// checked at creation ensures for words 0 to 2.
int64_t Word(const Row& row, size_t n) {
    int64_t v = 0;
    std::memcpy(&v, row.data() + 8 * n, 8);
    return v;
}

struct Table {
    std::string name;
    // Taken from the table scheme at creation; every post copies exactly this many bytes.
    uint64_t row_size = 0;
    std::map<int64_t, Row> rows;  // by replication id
    // Only truncation lowers this. Clearing old rows leaves it alone, even when the row that set
    // it is removed.
    int64_t latest = 0;
};

struct Database {
    // Guards the rows, transaction state, counters and log. The two atomics work without it, and
    // the scheme, the number of tables, their names and row sizes stay fixed once the connection
    // is made.
    std::mutex mutex;
    std::atomic<uint32_t> handles{1};  // connection handles
    // Can outlast handles: with every connection handle freed, an open table still keeps the
    // object alive.
    std::atomic<uint32_t> refs{1};     // handles and open tables
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    std::vector<Table> tables;
    bool in_transaction = false;
    // Table position and row, in posting order, so that a later post of the same id wins at
    // commit.
    std::vector<std::pair<uint32_t, Row>> held;
    uint32_t saves = 0;
    uint32_t open_tables = 0;
    // Posts left until the planned failure, that one included; 0 means none is planned.
    uint32_t posts_to_failure = 0;
    ZvErrCode failure = 0;
    std::vector<std::string> calls;

    ~Database() { ZvSchemeFreeScheme(scheme); }
    // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
    // The caller must not hold the mutex, which is destroyed with the object, nor touch the object
    // afterwards.
    void Unref() {
        if (refs.fetch_sub(1) == 1) delete this;
    }
    // The caller holds the mutex. Id and revision are read before the row is moved away. The
    // latest revision is a maximum, not the last one seen: posting revision 7 and then 5 for one
    // id stores the row with 5 but leaves latest at 7.
    void Apply(uint32_t position, Row row) {
        Table& t = tables[position];
        const int64_t id = Word(row, 0), revision = Word(row, 1);
        if (revision > t.latest) t.latest = revision;
        t.rows[id] = std::move(row);
    }
    // A null name matches no table and gives null, which the callers report as a missing table.
    Table* Named(const char* name) {
        for (Table& t : tables)
            if (name && t.name == name) return &t;
        return nullptr;
    }
};

// Neither member changes after opening, so both are read without the lock.
struct TableHandle {
    Database* db;
    uint32_t position;
};

Database* Db(ZvTBLConnection c) {
    return static_cast<Database*>(c);
}
TableHandle* Handle(ZvTBLTable t) {
    return static_cast<TableHandle*>(t);
}

using NS_ZvSys::Guarded;

}  // namespace

ZV_API ZvErrCode ZvTBLMemCreateConnection(NS_ZvSysScheme::ZvDBScheme* scheme,
                                          ZvTBLConnection* connection) {
    if (scheme == nullptr || connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&]() -> ZvErrCode {
        // Owned by the unique_ptr until the end, so that an early return for a bad scheme frees
        // the half-built object.
        auto db = std::make_unique<Database>();
        uint32_t count = 0;
        if (ZvErrCode rc = ZvSchemeGetTableCount(scheme, &count)) return rc;
        for (uint32_t i = 0; i < count; ++i) {
            NS_ZvSysScheme::ZvDBTableScheme* ts = nullptr;
            if (ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, i, &ts)) return rc;
            Table t;
            char name[256] = {};
            uint32_t size = sizeof name;
            ZvErrCode rc = ZvSchemeGetTableName(ts, name, &size);
            if (rc == 0) rc = ZvRecordGetStructSize(ts, &t.row_size);
            // Freed before the code is checked, so the failing path releases it too.
            ZvSchemeFreeTableScheme(ts);
            if (rc) return rc;
            // 24 bytes are the three leading words that Apply and the clearing code read.
            if (t.row_size < 24) return zverr::DB_WRONG_DB_SCHEME;
            t.name = name;
            db->tables.push_back(std::move(t));
        }
        // Both counters start at 1, so the handle given out next is already counted.
        if (ZvErrCode rc = ZvDBMakeNewPtrScheme(scheme, &db->scheme)) return rc;
        *connection = db.release();
        return 0;
    });
}

ZV_API ZvErrCode ZvTBLDuplicateConnectionHandle(ZvTBLConnection connection,
                                                ZvTBLConnection* duplicate) {
    if (connection == nullptr || duplicate == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The duplicate is the same pointer with higher counts. All handles therefore share one
    // transaction, one queue of held posts and one log.
    Db(connection)->handles.fetch_add(1);
    Db(connection)->refs.fetch_add(1);
    *duplicate = connection;
    return 0;
}

ZV_API ZvErrCode ZvTBLFreeConnection(ZvTBLConnection connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Must come before Unref, which may delete the object that holds the counter.
    Db(connection)->handles.fetch_sub(1);
    Db(connection)->Unref();
    return 0;
}

ZV_API ZvErrCode ZvTBLGetSchemeFromConnection(ZvTBLConnection connection,
                                              NS_ZvSysScheme::ZvDBScheme** scheme) {
    if (connection == nullptr || scheme == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvDBMakeNewPtrScheme(Db(connection)->scheme, scheme);
}

ZV_API ZvErrCode ZvTBLOpenTableByIndex(ZvTBLConnection connection, uint32_t position,
                                       ZvTBLTable* table) {
    if (connection == nullptr || table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Database* db = Db(connection);
    // No lock is needed, as the list of tables does not change after creation.
    if (position >= db->tables.size()) return zverr::DB_NO_SUCH_TABLE;
    return Guarded([&]() -> ZvErrCode {
        *table = new TableHandle{db, position};
        db->refs.fetch_add(1);
        std::lock_guard<std::mutex> lock(db->mutex);
        ++db->open_tables;
        return 0;
    });
}

ZV_API ZvErrCode ZvTBLCloseTable(ZvTBLTable table) {
    if (table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Fetched first, because the handle is deleted before the reference is dropped. The inner
    // block releases the lock ahead of Unref, which may destroy the mutex.
    Database* db = Handle(table)->db;
    {
        std::lock_guard<std::mutex> lock(db->mutex);
        --db->open_tables;
    }
    delete Handle(table);
    db->Unref();
    return 0;
}

// Takes effect at once, also inside a transaction. Held posts stay queued, and a later Commit puts
// them into the emptied table.
ZV_API ZvErrCode ZvTBLTruncateTable(ZvTBLTable table) {
    if (table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Database* db = Handle(table)->db;
    return Guarded([&]() -> ZvErrCode {
        std::lock_guard<std::mutex> lock(db->mutex);
        Table& t = db->tables[Handle(table)->position];
        t.rows.clear();
        t.latest = 0;
        db->calls.push_back("truncate " + t.name);
        return 0;
    });
}

// Writes nothing anywhere; a save is only counted and logged.
ZV_API ZvErrCode ZvTBLSaveDatabase(ZvTBLConnection connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&]() -> ZvErrCode {
        std::lock_guard<std::mutex> lock(Db(connection)->mutex);
        ++Db(connection)->saves;
        Db(connection)->calls.push_back("save");
        return 0;
    });
}

ZV_API ZvErrCode ZvTBLBeginTransaction(ZvTBLConnection connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> lock(Db(connection)->mutex);
    // The flag belongs to the shared Database, so a Begin through a duplicate handle is refused as
    // well while a transaction is open. Begin adds no line to the log.
    if (Db(connection)->in_transaction) return zverr::DB_NESTED_TRANSACTION;
    Db(connection)->in_transaction = true;
    return 0;
}

ZV_API ZvErrCode ZvTBLCommit(ZvTBLConnection connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Database* db = Db(connection);
    return Guarded([&]() -> ZvErrCode {
        std::lock_guard<std::mutex> lock(db->mutex);
        if (!db->in_transaction) return zverr::DB_COMMIT_WITHOUT_TRANSACTION;
        // Applied in posting order: if id 5 was posted with revision 10 and then 11, the row with
        // 11 remains. The latest revision also moves only now.
        for (auto& [position, row] : db->held) db->Apply(position, std::move(row));
        db->held.clear();
        db->in_transaction = false;
        db->calls.push_back("commit");
        return 0;
    });
}

ZV_API ZvErrCode ZvTBLRollback(ZvTBLConnection connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Database* db = Db(connection);
    return Guarded([&]() -> ZvErrCode {
        std::lock_guard<std::mutex> lock(db->mutex);
        if (!db->in_transaction) return zverr::DB_ROLLBACK_WITHOUT_TRANSACTION;
        // Drops the held posts of all tables. Truncations and clears made since Begin are not
        // undone.
        db->held.clear();
        db->in_transaction = false;
        db->calls.push_back("rollback");
        return 0;
    });
}

ZV_API ZvErrCode ZvTBLPostPrepared(ZvTBLTable table, const void* row) {
    if (table == nullptr || row == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Database* db = Handle(table)->db;
    const uint32_t position = Handle(table)->position;
    return Guarded([&]() -> ZvErrCode {
        std::lock_guard<std::mutex> lock(db->mutex);
        // With 2 set, the first post lowers the count to 1 and goes through, the second reaches 0
        // and returns the code, and later posts work again. The failing post stores nothing and
        // leaves an open transaction open. Posts to all tables of the connection share the count.
        if (db->posts_to_failure != 0 && --db->posts_to_failure == 0) return db->failure;
        const auto* p = static_cast<const unsigned char*>(row);
        // The caller's buffer must hold at least row_size bytes. It can be reused after the call,
        // since the row is copied.
        Row copy(p, p + db->tables[position].row_size);
        if (db->in_transaction)
            db->held.emplace_back(position, std::move(copy));
        else
            db->Apply(position, std::move(copy));
        return 0;
    });
}

ZV_API ZvErrCode ZvTBLGetLatestTableIdRevision(ZvTBLTable table, int64_t id, int64_t* revision) {
    if (table == nullptr || revision == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Only id 0, meaning the whole table, is answered. Posts still held in a transaction do not
    // count yet.
    if (id != 0) return zverr::COMMON_NOT_SUPPORTED;
    Database* db = Handle(table)->db;
    std::lock_guard<std::mutex> lock(db->mutex);
    *revision = db->tables[Handle(table)->position].latest;
    return 0;
}

ZV_API ZvErrCode ZvTBLClearOldRev2(ZvTBLTable table, int64_t revision, uint32_t mode) {
    if (table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Database* db = Handle(table)->db;
    return Guarded([&]() -> ZvErrCode {
        std::lock_guard<std::mutex> lock(db->mutex);
        Table& t = db->tables[Handle(table)->position];
        // With revision 500 and mode 1, a marked row at 499 goes, while an unmarked one at 499 and
        // any row at 500 stay. With another mode both rows at 499 go. erase returns the following
        // element, so the loop goes on without using a dead iterator.
        for (auto it = t.rows.begin(); it != t.rows.end();) {
            const bool old = Word(it->second, 1) < revision;
            const bool marked = Word(it->second, 2) != 0;
            it = old && (marked || mode != 1) ? t.rows.erase(it) : std::next(it);
        }
        db->calls.push_back("clear " + t.name + " " + std::to_string(revision) + " " +
                            std::to_string(mode));
        return 0;
    });
}

ZV_API ZvErrCode ZvTBLMemRowCount(ZvTBLConnection connection, const char* table, uint64_t* count) {
    if (connection == nullptr || count == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> lock(Db(connection)->mutex);
    const Table* t = Db(connection)->Named(table);
    if (t == nullptr) return zverr::DB_NO_SUCH_TABLE;
    *count = t->rows.size();
    return 0;
}

ZV_API ZvErrCode ZvTBLMemGetRow(ZvTBLConnection connection, const char* table, uint64_t n,
                                const void** row, uint64_t* size) {
    if (connection == nullptr || row == nullptr || size == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> lock(Db(connection)->mutex);
    const Table* t = Db(connection)->Named(table);
    if (t == nullptr) return zverr::DB_NO_SUCH_TABLE;
    // n counts from 0, so the number of rows is already out of range.
    if (n >= t->rows.size()) return zverr::DB_NO_SUCH_INDEX;
    auto it = t->rows.begin();
    // Map iterators move one element at a time, so the cost grows with n.
    std::advance(it, static_cast<long>(n));
    *row = it->second.data();
    *size = it->second.size();
    return 0;
}

ZV_API uint32_t ZvTBLMemHandleCount(ZvTBLConnection connection) {
    return connection ? Db(connection)->handles.load() : 0;
}

ZV_API uint32_t ZvTBLMemOpenTableCount(ZvTBLConnection connection) {
    if (connection == nullptr) return 0;
    std::lock_guard<std::mutex> lock(Db(connection)->mutex);
    return Db(connection)->open_tables;
}

ZV_API uint32_t ZvTBLMemSaveCount(ZvTBLConnection connection) {
    if (connection == nullptr) return 0;
    std::lock_guard<std::mutex> lock(Db(connection)->mutex);
    return Db(connection)->saves;
}

ZV_API ZvErrCode ZvTBLMemFailPost(ZvTBLConnection connection, uint32_t n, ZvErrCode code) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> lock(Db(connection)->mutex);
    // Replaces any earlier setting, including a countdown already under way.
    Db(connection)->posts_to_failure = n;
    Db(connection)->failure = code;
    return 0;
}

// Returns the full number of calls even when the text is cut; a null buffer or size 0 asks for the
// count alone. With "save" and "commit" logged and size 5, the buffer gets "save" and its
// terminator, and the result is 2.
ZV_API uint32_t ZvTBLMemCalls(ZvTBLConnection connection, char* buffer, uint32_t size) {
    if (connection == nullptr) return 0;
    std::lock_guard<std::mutex> lock(Db(connection)->mutex);
    std::string text;
    for (const std::string& line : Db(connection)->calls) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    // Size 0 has to be excluded first, because size - 1 would wrap round to a huge unsigned value.
    if (buffer != nullptr && size != 0) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<uint32_t>(Db(connection)->calls.size());
}
