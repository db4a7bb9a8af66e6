// Inserts (1 and 100 rows a transaction) and point selects through the
// database library and its SQLite driver, beside the same statements on the
// SQLite C API. The process log is open, as in a program.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bench_log.h"
#include "bench_scratch.h"
#include "zvdb/zvdb.h"
#include "zvsys/scheme_text.h"

namespace {

// The point selects use id++ % kRows, so their ids run from 0 to 999 and start over, and each one
// asks for a row that was inserted.
constexpr int kRows = 1000;

// Opens the log first, then names a file in the scratch folder.
std::string FreshFile(const char* tag) {
    // Both statics are built once, on the first call, the folder before the log that needs its
    // path. At exit they go in reverse order, so the log is destroyed before the folder.
    static bench::ScratchFolder folder("zvdb-bench-");
    static bench::ProcessLog log(folder.Path());
    const auto path = folder.Path() / (std::string(tag) + ".db");
    // A benchmark function can be run several times with growing iteration counts and gets the
    // same path each time. An old file would still hold the table and its ids, and SQLite could
    // apply a leftover rollback journal to the new file.
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-journal");
    return path.string();
}

// The caller owns the returned table description and ends it with ZvSchemeFreeTableScheme; the
// scheme it was taken from is already freed here. Each key or section list ends with a null pair.
NS_ZvSysScheme::ZvDBTableScheme* BenchTable() {
    static const ZvSchemeImageKey scheme_keys[] = {{"table", "b"}, {nullptr, nullptr}};
    static const ZvSchemeImageKey table_keys[] = {
        {"field", "id,i8"}, {"field", "v,c32"}, {"index", "pk,unique,id"}, {nullptr, nullptr}};
    static const ZvSchemeImageSection sections[] = {
        {"dbscheme:bench", scheme_keys}, {"table:bench:b", table_keys}, {nullptr, nullptr}};
    static const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvSchemeCreateSchemeFromStruct(&scheme, &image, "bench");
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    ZvSchemeGetTableByIndex(scheme, 0, &table);
    ZvSchemeFreeScheme(scheme);
    return table;
}

// Owns one connection, its open table and one record that Insert refills for each row. They are
// made in that order and released in reverse.
struct ZvDBSide {
    ZvDBConnection* conn = nullptr;
    ZvDBTable* table = nullptr;
    ZvDBRecord* record = nullptr;
    explicit ZvDBSide(const std::string& path) {
        ZvDBOpenConnection(nullptr, ("ZvDBSQLite3;;" + path).c_str(), &conn);
        NS_ZvSysScheme::ZvDBTableScheme* scheme = BenchTable();
        ZvDBCreateTable(conn, scheme);
        ZvDBOpenTable(conn, scheme, &table);
        ZvSchemeFreeTableScheme(scheme);
        ZvDBNewRecord(table, &record);
    }
    ~ZvDBSide() {
        ZvDBFreeRecord(record);
        ZvDBCloseTable(table);
        ZvDBFreeConnection(conn);
    }
    void Insert(int64_t id) {
        ZvDBSetFieldByIndex(record, 0, &id, sizeof id);
        // 17 counts the 16 characters and the terminating zero; the C side binds 16, without the
        // zero.
        ZvDBSetFieldByIndex(record, 1, "value of the row", 17);
        ZvDBInsertRecord(record);
    }
};

// The peer of ZvDBSide: the same columns and unique index, written as SQL by hand, and one
// prepared insert reused for each row.
struct CSide {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    explicit CSide(const std::string& path) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE \"b\" (\"id\" INTEGER,\"v\" TEXT);"
                     "CREATE UNIQUE INDEX \"pk\" ON \"b\" (\"id\" asc)",
                     nullptr, nullptr, nullptr);
        // Has to follow the CREATE TABLE, because preparing a statement looks up the table and its
        // columns.
        sqlite3_prepare_v2(db, "INSERT INTO \"b\" (\"id\",\"v\") VALUES (?,?)", -1, &insert,
                           nullptr);
    }
    ~CSide() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void Insert(int64_t id) {
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, "value of the row", 16, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A stepped statement must be reset before the next call can bind new values to it.
        sqlite3_reset(insert);
    }
};

void BM_ZvDBInsert(benchmark::State& state) {
    const std::string path = FreshFile("zvdb-insert");
    ZvDBSide side(path);
    // Runs on across iterations, so the unique index never meets an id twice. It is also the row
    // count: 5 iterations of 100 rows insert ids 0 to 499 and report 500 items.
    int64_t id = 0;
    for (auto _ : state) {
        ZvDBBeginTransaction(side.conn);
        for (int64_t i = 0; i < state.range(0); ++i) side.Insert(id++);
        ZvDBCommit(side.conn);
    }
    state.SetItemsProcessed(id);
    std::filesystem::remove(path);
}

void BM_SqliteInsert(benchmark::State& state) {
    const std::string path = FreshFile("c-insert");
    CSide side(path);
    int64_t id = 0;
    for (auto _ : state) {
        sqlite3_exec(side.db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
        for (int64_t i = 0; i < state.range(0); ++i) side.Insert(id++);
        sqlite3_exec(side.db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(id);
    std::filesystem::remove(path);
}

std::string PointSelect(int64_t id) {
    // The id is part of the text, not a bound parameter, so both sides hand SQLite a different
    // statement from one select to the next.
    return "SELECT \"id\",\"v\" FROM \"b\" WHERE \"id\"=" + std::to_string(id);
}

void BM_ZvDBPointSelect(benchmark::State& state) {
    const std::string path = FreshFile("zvdb-select");
    ZvDBSide side(path);
    ZvDBBeginTransaction(side.conn);
    // The fill runs before the timed loop and in one transaction, which avoids a commit for each
    // of the 1000 rows.
    for (int64_t i = 0; i < kRows; ++i) side.Insert(i);
    ZvDBCommit(side.conn);
    NS_ZvSysScheme::ZvDBTableScheme* scheme = BenchTable();
    int64_t id = 0;
    for (auto _ : state) {
        ZvDBRecordset* set = nullptr;
        ZvDBSQLStatementToRecordset(side.conn, PointSelect(id++ % kRows).c_str(), &set, scheme);
        ZvDBRecordsetFetchNext(set);
        char v[33];
        uint64_t size = sizeof v;
        ZvDBGetFieldByIndex(set, 1, v, &size);
        benchmark::DoNotOptimize(v);
        ZvDBFreeRecordset(set);
    }
    ZvSchemeFreeTableScheme(scheme);
    state.SetItemsProcessed(id);
    std::filesystem::remove(path);
}

void BM_SqlitePointSelect(benchmark::State& state) {
    const std::string path = FreshFile("c-select");
    CSide side(path);
    sqlite3_exec(side.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < kRows; ++i) side.Insert(i);
    sqlite3_exec(side.db, "COMMIT", nullptr, nullptr, nullptr);
    int64_t id = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = PointSelect(id++ % kRows);
        sqlite3_prepare_v2(side.db, sql.c_str(), -1, &stmt, nullptr);
        sqlite3_step(stmt);
        char v[33];
        // Copies the value into a local buffer, as the other benchmark does; the column pointer is
        // valid only until the statement is finalized.
        std::snprintf(v, sizeof v, "%s", sqlite3_column_text(stmt, 1));
        benchmark::DoNotOptimize(v);
        sqlite3_finalize(stmt);
    }
    state.SetItemsProcessed(id);
    std::filesystem::remove(path);
}

}  // namespace

// The argument is the number of rows per transaction, read as state.range(0): with 1 each row
// bears a whole commit, with 100 the commit is shared.
BENCHMARK(BM_ZvDBInsert)->Arg(1)->Arg(100);
BENCHMARK(BM_SqliteInsert)->Arg(1)->Arg(100);
BENCHMARK(BM_ZvDBPointSelect);
BENCHMARK(BM_SqlitePointSelect);
