// Guaranteed messages through the real router end to end: a raw program A
// posts a batch, a raw program B receives each one (0x4010) and acknowledges
// it (0x8002); the router stores every message (row and block part) and
// deletes it at the acknowledgement, each in its own transaction on its
// SQLite file. Beside it, the storage's own bound: the same rows written and
// deleted by a plain SQLite transaction loop on the same disk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "bench_scratch.h"
#include "plat/process.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/lrpcq_client.h"

namespace {

constexpr int kBatch = 20;

std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// The size is asked for first, because the save writes into memory the caller has made. The flags
// value is what tells the two kinds of post apart: 1 on the batch, 0 on the closing one.
std::string Block(const char* to, uint32_t flags) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetCategory(msg, "bench");
    ZvMsgSetType(msg, 3);
    ZvMsgSetAddrTo(msg, to);
    ZvMsgSetFieldUINT32(msg, "Zv_Flags", flags);
    ZvMsgSetBody(msg, std::string(200, 'g').data(), 200);
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(msg, &size);
    std::string block(size, '\0');
    ZvMsgSaveMessageToBlock(msg, block.data(), size);
    return block;
}

// dir is declared before process and so destroyed after it: the folder with the ini, log and
// database outlives the destructor's wait for the router to end.
struct Router {
    bench::ScratchFolder dir{"zvbench-router-grnt-"};
    zvtest::ChildProcess process;
    zvtest::LrpcqClient a, b;
    bool ok = false;

    Router() {
        const uint16_t port = zvtest::FreeTcpPort();
        const std::string ini = (dir.Path() / "router.ini").string();
        const std::string log = (dir.Path() / "router.log").string();
        zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(port) +
                                   "\n[grnt]\nrepeat_period=60\ndbconnect=ZvDBSQLite3;;" +
                                   (dir.Path() / "ZvMQGrnt3.db").string() +
                                   "\n[zvsyslog]\nlogfile=" + log +
                                   "\nlogtoconsole=0\nlogtosyslog=0\n");
        ::chmod(ini.c_str(), 0600);
        process = zvtest::ChildProcess::Spawn({plat::ExecutableDir() + "/ZvMQRouter64",
                                               "/ini:" + ini, "/dir:" + dir.Path().string()});
        // Polls the log for at most 500 x 20 ms = 10 s. Running out of tries is not reported here;
        // the log-ins below then decide the outcome through ok.
        for (int i = 0; i < 500 && zvtest::ReadFile(log).find("' started") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string server = "lrpcqserv_" + std::to_string(port);
        ok = LogIn(a, server, "A") && LogIn(b, server, "B");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Router() {
        process.Kill(SIGTERM);
        process.Wait(20000);
    }
    // The length 14 is given because the text has a NUL inside: 5 for Local, 1 for the NUL, 8 for
    // APPNAME=. With the name A and the closing NUL the request is 16 bytes. Only exactly four
    // zero bytes count as success.
    static bool LogIn(zvtest::LrpcqClient& c, const std::string& server, const std::string& name) {
        std::string answer;
        return c.Connect(server) == 0 &&
               c.Write(std::string("Local\0APPNAME=", 14) + name + '\0') == 0 &&
               c.Read(answer) == 0 && answer == std::string(4, '\0');
    }
    // Reads until a frame of the wanted type arrives and leaves its content in body. Frames of
    // other types are dropped on the way, so callers must ask in the order they need them. False
    // as soon as a read fails.
    static bool Next(zvtest::LrpcqClient& c, uint32_t type, std::string& body) {
        LLMsgHeader h{};
        while (c.ReadFrame(h, body, false, 10000) == 0)
            if (h.type == type) return true;
        return false;
    }
};

// The library may call the benchmark function several times to settle the iteration count; the
// static lets those calls share one router, started outside the timed loop.
Router& TheRouter() {
    static Router router;
    return router;
}

void BM_RouterGuaranteed(benchmark::State& state) {
    Router& r = TheRouter();
    if (!r.ok) {
        state.SkipWithError("router not reached");
        return;
    }
    // Both frames are built before the loop, so the clock sees no message building. The body is a
    // four-byte number, 1 or 2, followed by the message block.
    const std::string post = zvtest::LLFrame(0x4003, U32(1) + Block(".B", 1));
    const std::string sync = zvtest::LLFrame(0x4003, U32(2) + Block(".B", 0));
    std::string body;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) r.a.Write(post);
        for (int i = 0; i < kBatch; ++i) {
            if (!Router::Next(r.b, 0x4010, body)) {
                state.SkipWithError("message not received");
                return;
            }
            uint64_t id = 0;
            ZvMsgCopyFieldFromBlockUINT64(body.data(), body.size(), "Zv_GrntId", &id);
            r.b.Write(
                zvtest::LLFrame(0x8002, U32(0) + std::string(reinterpret_cast<char*>(&id), 8)));
        }
        // B's frames are handled in order: the answer to its own post comes
        // after every acknowledgement was committed.
        r.b.Write(sync);
        if (!Router::Next(r.b, 0x5001, body)) {
            state.SkipWithError("no answer");
            return;
        }
        // A's twenty answers are drained within the iteration, so they don't pile up unread from
        // round to round.
        for (int i = 0; i < kBatch; ++i) Router::Next(r.a, 0x5001, body);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Wall-clock time, because the work is done in the router's process and this thread's CPU time
// would miss it.
BENCHMARK(BM_RouterGuaranteed)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same rows by hand: one transaction stores the row and its block part,
// another deletes both.
void BM_SqliteLoop(benchmark::State& state) {
    // A new folder for each call gives an empty database, so the ids can start again from 1 under
    // the unique indexes.
    bench::ScratchFolder dir{"zvbench-grnt-sqlite-"};
    const std::string path = (dir.Path() / "loop.db").string();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE grnt_msg (grnt_id INTEGER, msg_state INTEGER, addr_from TEXT, "
                 "addr_to TEXT, block_size INTEGER, expire_moment TEXT, repeat_period INTEGER, "
                 "msg_flags INTEGER, llmsg_flags INTEGER);"
                 "CREATE UNIQUE INDEX m_pk ON grnt_msg(grnt_id);"
                 "CREATE INDEX m_exp ON grnt_msg(expire_moment);"
                 "CREATE TABLE grnt_msg_block (grnt_id INTEGER, part_num INTEGER, block_part BLOB);"
                 "CREATE UNIQUE INDEX b_pk ON grnt_msg_block(grnt_id, part_num);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *ins_msg = nullptr, *ins_block = nullptr, *del_msg = nullptr, *del_block = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO grnt_msg VALUES (?, 20, 'N.A', 'N.B', 300, "
                       "'2027-01-01 00:00:00.000', 300, 1, 0)",
                       -1, &ins_msg, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO grnt_msg_block VALUES (?, 0, ?)", -1, &ins_block, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM grnt_msg WHERE grnt_id=?", -1, &del_msg, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM grnt_msg_block WHERE grnt_id=?", -1, &del_block, nullptr);
    const std::string block = Block("N.B", 1);
    // A plain INSERT or DELETE finishes in one step. The reset must follow, since SQLite refuses
    // to bind new values to a statement that was stepped and not reset.
    auto run = [](sqlite3_stmt* s) {
        sqlite3_step(s);
        sqlite3_reset(s);
    };
    int64_t id = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            ++id;
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_int64(ins_msg, 1, id);
            run(ins_msg);
            sqlite3_bind_int64(ins_block, 1, id);
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so block must stay
            // unchanged and alive while the statement is in use.
            sqlite3_bind_blob(ins_block, 2, block.data(), static_cast<int>(block.size()),
                              SQLITE_STATIC);
            run(ins_block);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // The ids this round inserted: after the second round id is 40, so k runs from 21 to 40.
        // With the inserts that makes 40 transactions a round for 20 messages.
        for (int64_t k = id - kBatch + 1; k <= id; ++k) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_int64(del_block, 1, k);
            run(del_block);
            sqlite3_bind_int64(del_msg, 1, k);
            run(del_msg);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (sqlite3_stmt* s : {ins_msg, ins_block, del_msg, del_block}) sqlite3_finalize(s);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SqliteLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
