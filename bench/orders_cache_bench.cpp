// The orders-log cache (a flat file of 180-byte records) beside the same
// records in an SQLite table read by rowid ranges: 1,000,000 records
// appended (the cache one record a call, as the stream hands them; SQLite
// with synchronous=OFF in transactions of 1,000 rows, and committing each
// row as it comes, as the cache does), then 10,000 reads of 50 rows at random places (the list's
// page), and a full export of the cache as text.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/orderslog/orders_cache.h"
#include "bench_scratch.h"

namespace {

// Record turns a revision number into a fixed record, so the cache and the SQLite table hold the
// same contents without a shared input file. The append benchmarks fill a new store in each
// iteration, while the read and export benchmarks use FilledCache and FilledDb, which are filled
// once on first use. All files go under the one Scratch folder. Both read benchmarks draw from the
// same seed and so visit the same places.
constexpr int64_t kRecords = 1000000;
constexpr int kReads = 10000;
constexpr int kRows = 50;

bench::ScratchFolder& Scratch() {
    // Made on first use and kept until the program exits. The filled stores call Scratch() while
    // they are being built, so the folder is complete before them and is destroyed after them.
    static bench::ScratchFolder folder("bench_orders_cache_");
    return folder;
}

// The record depends on the revision alone. Revision 7 stores the number 100007 at offset 24, 1 at
// offset 56, 7 at offset 60 and 2 at offset 64.
orderslog::OrdersLogRecord Record(int64_t revision) {
    orderslog::OrdersLogRecord r{};
    std::memcpy(r.data() + 8, &revision, 8);
    const int64_t id = 100000 + revision;
    std::memcpy(r.data() + 24, &id, 8);
    std::memcpy(r.data() + 32, "AB12345", 7);
    r[56] = static_cast<unsigned char>(revision % 3);
    const int32_t isin = static_cast<int32_t>(revision % 50);
    std::memcpy(r.data() + 60, &isin, 4);
    r[64] = static_cast<unsigned char>(1 + revision % 2);
    return r;
}

std::unique_ptr<orderslog::COrdersCache> MakeCache(const std::string& folder) {
    orderslog::COrdersCache::Config c;
    // The callers pass the folder with a trailing slash.
    c.folder = folder;
    c.node = "N1";
    c.session = 7101;
    return std::make_unique<orderslog::COrdersCache>(c, orderslog::COrdersCache::Hooks{});
}

// Constant or trivially built answers, so that the export's time goes to reading and formatting
// records rather than to looking things up.
class Format final : public orderslog::IExportFormat {
  public:
    std::string InstrumentName(int32_t isin) override { return "I" + std::to_string(isin); }
    std::string OrderPriceFormat(int32_t) override { return "%.2f"; }
    double ContractValue(int32_t, double price, double) override { return price; }
    std::string FirmCode() override { return "AB01"; }
    int ProfitDigits() override { return 2; }
    std::string SellWord() override { return "S"; }
    std::string ActionWord(int action) override { return "A" + std::to_string(action); }
};

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path) {
        // Removes a file left at this path, since CREATE TABLE would fail on one that already
        // holds the table.
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL;", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(db, "CREATE TABLE log(data BLOB NOT NULL)", nullptr, nullptr, nullptr);
    }
    ~Db() { sqlite3_close(db); }
    // `batch` rows a transaction.
    void Append(int64_t count, int64_t batch = 1000) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO log(data) VALUES(?)", -1, &insert, nullptr);
        for (int64_t i = 0; i < count; ++i) {
            // A transaction opens at each multiple of batch and closes at the batch's last row or
            // at the last row of all: 2500 rows by 1000 commit after 1000, 2000 and 2500. With a
            // batch of 1 each row has its own transaction.
            if (i % batch == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            const auto r = Record(i + 1);
            // SQLITE_STATIC makes SQLite use the bytes in place without a copy, so r must stay
            // alive and unchanged until the step below is done.
            sqlite3_bind_blob(insert, 1, r.data(), static_cast<int>(r.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before it can take new bindings on
            // the next pass.
            sqlite3_reset(insert);
            if (i % batch == batch - 1 || i + 1 == count)
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(insert);
    }
};

// The records made once for the reads and the export.
orderslog::COrdersCache& FilledCache() {
    static std::unique_ptr<orderslog::COrdersCache> cache = [] {
        auto c = MakeCache((Scratch().Path() / "read").string() + "/");
        c->InitOrdersCache();
        // Revisions start at 1 while the cache's record positions start at 0: position 0 holds
        // revision 1.
        for (int64_t i = 0; i < kRecords; ++i) c->OnOrdersLogRecord(Record(i + 1));
        return c;
    }();
    return *cache;
}
Db& FilledDb() {
    static Db db = [] {
        Db d((Scratch().Path() / "read.db").string());
        d.Append(kRecords);
        return d;
    }();
    return db;
}

void BM_CacheAppend(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        auto cache =
            MakeCache((Scratch().Path() / ("append" + std::to_string(run++))).string() + "/");
        cache->InitOrdersCache();
        // Building the record is part of the time here and in Db::Append alike, so it weighs on
        // both sides.
        for (int64_t i = 0; i < kRecords; ++i) cache->OnOrdersLogRecord(Record(i + 1));
        benchmark::DoNotOptimize(cache->GetCacheRecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqliteAppend(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        // Opening the database, creating the table and closing it fall inside the timed loop.
        Db db((Scratch().Path() / ("append" + std::to_string(run++) + ".db")).string());
        db.Append(kRecords);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Each row committed as it comes, as the cache writes each record: a tenth
// of the rows, the rate is what compares.
void BM_SqliteAppendEachRow(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        Db db((Scratch().Path() / ("each" + std::to_string(run++) + ".db")).string());
        // 100,000 rows with a batch of 1; the items count below is scaled by the same tenth, so
        // the rates stay comparable.
        db.Append(kRecords / 10, 1);
    }
    state.SetItemsProcessed(state.iterations() * kRecords / 10);
}

void BM_CacheRead50(benchmark::State& state) {
    // Fetched before the loop, so filling the cache with a million records is not timed.
    orderslog::COrdersCache& cache = FilledCache();
    std::mt19937_64 random(7);
    std::map<int64_t, orderslog::OrdersLogRecord> rows;
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            const int64_t first = static_cast<int64_t>(random() % (kRecords - kRows));
            // Both ends are included, hence the - 1 for 50 rows. The highest first is 999,949, so
            // the range ends at 999,998 at most and stays within the records.
            cache.ReadCacheRange(first, first + kRows - 1, rows);
        }
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * kReads * kRows);
}

void BM_SqliteRead50(benchmark::State& state) {
    Db& db = FilledDb();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db.db, "SELECT rowid, data FROM log WHERE rowid BETWEEN ? AND ?", -1,
                       &select, nullptr);
    std::mt19937_64 random(7);
    std::map<int64_t, orderslog::OrdersLogRecord> rows;
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            // The same map of at most a couple of hundred rows as the cache's.
            if (rows.size() > orderslog::kMaxMapEntries) rows.clear();
            // Rowids start at 1, so the same draw is shifted by one: a draw of 0 reads rowids 1 to
            // 50, and the - 1 below files them under keys 0 to 49, as in the cache's map.
            const int64_t first = static_cast<int64_t>(random() % (kRecords - kRows)) + 1;
            sqlite3_bind_int64(select, 1, first);
            sqlite3_bind_int64(select, 2, first + kRows - 1);
            while (sqlite3_step(select) == SQLITE_ROW) {
                const void* blob = sqlite3_column_blob(select, 1);
                const int size = sqlite3_column_bytes(select, 1);
                auto& row = rows[sqlite3_column_int64(select, 0) - 1];
                // The blob belongs to SQLite and is valid only until the next step or reset, so it
                // is copied at once, and only when its size is that of a record.
                if (blob != nullptr && size == static_cast<int>(row.size()))
                    std::memcpy(row.data(), blob, row.size());
            }
            // Ends this range's query; without it the next pass could not bind a new range.
            sqlite3_reset(select);
        }
        benchmark::DoNotOptimize(rows.size());
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kReads * kRows);
}

void BM_CacheExport(benchmark::State& state) {
    orderslog::COrdersCache& cache = FilledCache();
    Format format;
    const std::string path = (Scratch().Path() / "export.tsv").string();
    for (auto _ : state) cache.ExportToFile(path, format, 90.5);
    // One item is one exported record, so the rate reads as records per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// Fixed counts, because one iteration is already a large batch: a million appended records here,
// and for the reads 3 x 10,000 ranges.
BENCHMARK(BM_CacheAppend)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteAppend)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteAppendEachRow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CacheRead50)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteRead50)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CacheExport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
