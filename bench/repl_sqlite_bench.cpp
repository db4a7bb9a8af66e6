// Replication into SQLite: rows per second of a 100,000-row snapshot (2000
// rows a DATA message, one transaction each) from the stand-in server on
// loopback through ZvReplOpenDatastreamDB, with flags 1 (each row looked up
// by its id) and 0x8001 (inserted without a look-up); beside a plain SQLite
// prepared INSERT loop in transactions of 2000 rows into the same table
// (same columns, same unique indexes) on a fresh file of the same settings.
// Rates are by wall time: the server encodes on the peer's threads. The
// process log is open, as in a program.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../zvreplclient/tests/support/test_scheme.h"
#include "bench_log.h"
#include "bench_scratch.h"
#include "mq_test_peer.h"
#include "peer_host.h"
#include "repl_server.h"
#include "zvreplclient/repl.h"
#include "zvsys/msg.h"

namespace {

// Measures how fast replicated rows land in SQLite, with a hand-written insert loop as the
// yardstick. One in-process server and one connection, built on first use, serve the runs for both
// flag values. Each iteration opens a datastream into a new database file and pumps messages by
// hand, while the callback tallies rows and state into a Progress. The plain loop needs no server,
// only the scratch folder, and mirrors the table that the scheme describes. Both report rows per
// second from the same row count.
constexpr uint32_t kRows = 100000;

// The log is built from the folder's path and after it, so at exit it is destroyed first, before
// its folder. Each user of the folder opens the log too, the plain loop included.
bench::ScratchFolder& Scratch() {
    static bench::ScratchFolder folder("bench_repl_sqlite_");
    static bench::ProcessLog log(folder.Path());
    return folder;
}

// The indexes name replID and replRev, which the field list leaves out; the plain loop has to
// declare them itself. A change to fields or indexes here belongs in its CREATE TABLE as well, or
// the two rates no longer compare.
NS_ZvSysScheme::ZvDBScheme* Scheme() {
    return zvrepltest::MakeSchemeOf(
        {{"T0",
          {"name,c16", "qty,i4", "px,d12.2", "at,t"},
          {{"index", "IDX_T0_ID,unique,replID"}, {"index", "IDX_T0_REV,unique,replRev"}}}});
}

// Members are destroyed in reverse order after the destructor's body, so the peer outlives the
// connection that is freed there.
struct Server {
    std::shared_ptr<zvexch::ReplServer> server = std::make_shared<zvexch::ReplServer>();
    std::unique_ptr<zvpeer::CMqTestPeer> peer;
    ZvMQConnHandle conn = nullptr;

    Server() {
        Scratch();  // made first, so it goes last
        zvexch::StreamData data;
        data.rows = kRows;
        server->AddStream("FUT", Scheme(), -1, data);
        zvpeer::PeerOptions options;
        options.service = zvexch::HostOnPeer(server);
        peer = std::make_unique<zvpeer::CMqTestPeer>(options);
        ZvReplStartup();
        ZvMQCreateConnection(&conn);
        ZvMQConnectEx(conn, peer->ConnectString("benchcli").c_str(), 5000, nullptr);
    }
    ~Server() {
        ZvReplCleanup();
        ZvMQFreeConnection(conn);
    }
};

// Called ahead of the timed loop, so start-up and connecting stay out of the measured time.
Server& TheServer() {
    static Server server;
    return server;
}

struct Progress {
    uint64_t rows = 0;
    bool online = false;
    bool failed = false;
};

// A call without a message stands for one row; a call with one carries a notification, whose code
// sets a flag for the waiting loop to see.
void OnStream(ZvDBRecord*, uint64_t, ZvMsg* msg, void* user, uint64_t) {
    auto* p = static_cast<Progress*>(user);
    if (msg == nullptr) {
        ++p->rows;
        return;
    }
    uint32_t code = 0;
    ZvMsgGetType(msg, &code);
    if (code == ZvREPL_CLIENT_NOTIF_ONLINE) p->online = true;
    if (code == ZvREPL_CLIENT_NOTIF_ERROR || code == ZvREPL_CLIENT_NOTIF_REQUEST_FAILED)
        p->failed = true;
}

// The journal goes too: SQLite could take a left-over one for an interrupted transaction and roll
// it back into the new file. Removing a file that does not exist is no error.
std::string FreshFile(const char* name) {
    const std::string file = (Scratch().Path() / name).string();
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    return file;
}

void BM_ReplOpenDatastreamDB(benchmark::State& state) {
    Server& s = TheServer();
    const auto flags = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        const std::string connect = "ZvDBSQLite3;;" + FreshFile("repl.db");
        Progress progress;
        ZvReplDatastream stream = nullptr;
        ZvReplCreateDatastream(&stream);
        if (ZvReplOpenDatastreamDB(stream, s.conn, "FUT", flags, connect.c_str(), OnStream,
                                   &progress, nullptr) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        // A steady clock bounds the wait, so a snapshot that stalls ends as an error after 120
        // seconds instead of hanging the run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!progress.online && !progress.failed && std::chrono::steady_clock::now() < until) {
            ZvMsg* msg = nullptr;
            ZvMQGetMsg(s.conn, &msg, 20);
            ZvReplProcessMessage(s.conn, msg);
            if (msg) ZvMsgFreeMessage(msg);
        }
        ZvReplFreeDatastream(stream);
        // Being online is not enough: the callback must also have counted exactly 100,000 rows, or
        // the rate would be worked out from rows that never came.
        if (!progress.online || progress.rows != kRows) {
            state.SkipWithError("the snapshot did not complete");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ReplOpenDatastreamDB)
    ->ArgName("flags")
    ->Arg(0x1)
    ->Arg(0x8001)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_PlainSqliteInsertLoop(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(FreshFile("plain.db").c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE T0 (replID INTEGER, replRev INTEGER, replAct INTEGER, "
                     "name VARCHAR(16), qty INTEGER, px NUMERIC(12,2), at TIMESTAMP);"
                     "CREATE UNIQUE INDEX IDX_T0_ID ON T0 (replID);"
                     "CREATE UNIQUE INDEX IDX_T0_REV ON T0 (replRev);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO T0 VALUES (?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (uint32_t row = 1; row <= kRows; ++row) {
            // Rows count from 1, so transactions open at 1, 2001 and so on up to 98001 and commit
            // at 2000 up to 100000: 50 in all. kRows must stay a multiple of 2000 for the last one
            // to be committed.
            if (row % 2000 == 1) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_int64(insert, 1, row);
            sqlite3_bind_int64(insert, 2, row);
            sqlite3_bind_int64(insert, 3, 0);
            const std::string name = "name" + std::to_string(row);
            // SQLite copies the text, since a binding outlasts the reset while the string dies
            // with this pass. The literal bound below lives for good and needs no copy.
            sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, static_cast<int>(row % 1000));
            sqlite3_bind_double(insert, 6, row / 100.0);
            sqlite3_bind_text(insert, 7, "2026-12-14 02:00:00.000", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before values can be bound to it
            // again.
            sqlite3_reset(insert);
            if (row % 2000 == 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // The statement goes first, as sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainSqliteInsertLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
