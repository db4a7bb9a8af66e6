// Streams replicated into SQLite: the stand-in server with a stream "FUT" of
// three tables (unique indexes led by replID and by replRev), the database
// file in the test's own folder, and the tables compared row by row with
// the server's (id, revision, deletion mark; the value of live rows).
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db_side.h"
#include "support/data_fixture.h"
#include "zvtest/scratch_dir.h"

namespace dbstortest {

inline NS_ZvSysScheme::ZvDBScheme* FutScheme(int life = 1, bool wider = false) {
    std::vector<zvrepltest::TableSpec> tables;
    for (const char* t : {"T0", "T1", "T2"}) {
        std::vector<std::string> fields = {"value,c16"};
        if (wider) fields.push_back("extra,i4");
        tables.push_back({t,
                          fields,
                          {{"index", std::string("IDX_") + t + "_ID,unique,replID"},
                           {"index", std::string("IDX_") + t + "_REV,unique,replRev"}}});
    }
    return zvrepltest::MakeSchemeOf(tables, life);
}

class DbStreamTest : public zvrepltest::DataTest {
  protected:
    void SetUp() override {
        DataTest::SetUp();
        StartServer(1, 40);
        m_file = m_dir.Path("repl.db");
        m_connect = "ZvDBSQLite3;;" + m_file;
    }

    // A server (a new one) whose stream FUT holds `rows` rows a table.
    void StartServer(int life, uint32_t rows, bool wider = false) {
        UseServer(14);
        zvexch::StreamData data;
        data.rows = rows;
        m_server->AddStream("FUT", FutScheme(life, wider), life, data);
    }

    ZvReplDatastream OpenDb(uint32_t flags, zvrepltest::Sink* sink, ZvErrCode* rc = nullptr) {
        ZvReplDatastream h = NewStream();
        sink->stream = h;
        const ZvErrCode r = ZvReplOpenDatastreamDB(h, m_conn, "FUT", flags, m_connect.c_str(),
                                                   zvrepltest::Sink::Call, sink, nullptr);
        if (rc) *rc = r;
        else
            EXPECT_EQ(r, 0u);
        return h;
    }
    bool PumpFor(zvrepltest::Sink& sink, const std::string& event) {
        return Pump([&] { return sink.Has(event); });
    }
    // Ends a stream as a program does at its end.
    void Finish(ZvReplDatastream h) {
        ZvReplFreeDatastream(h);
        m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), h), m_streams.end());
    }

    // "id|rev|mark|value" per row in id order; tombstones without a value.
    std::string DbRows(const std::string& table) {
        return Sqlite(m_file, "select replID||'|'||replRev||'|'||replAct||'|'||"
                              "case when replAct=0 then value else '' end from " +
                                  table + " order by replID");
    }
    std::string ServerRows(uint32_t table, bool tombstones) {
        const zvexch::ReplTable* t = m_server->Table("FUT", "T" + std::to_string(table));
        if (t == nullptr) return "<none>";
        std::map<int64_t, std::string> rows;
        for (const zvexch::ReplRow* r : t->From(tombstones ? 1 : 0)) {
            if (r->deleted && !tombstones) continue;
            int64_t mark = 0;
            std::memcpy(&mark, r->image.data() + 16, 8);
            const char* value = reinterpret_cast<const char*>(r->image.data()) + 24;
            rows[r->id] = std::to_string(r->id) + "|" + std::to_string(r->revision) + "|" +
                          std::to_string(mark) + "|" +
                          (mark == 0 ? std::string(value, strnlen(value, 16)) : "") + "\n";
        }
        std::string out;
        for (const auto& [id, text] : rows) out += text;
        return out;
    }
    bool TablesMatch(bool tombstones) {
        for (uint32_t t = 0; t < 3; ++t)
            if (DbRows("T" + std::to_string(t)) != ServerRows(t, tombstones)) return false;
        return true;
    }
    void ExpectTablesMatch(bool tombstones) {
        for (uint32_t t = 0; t < 3; ++t)
            EXPECT_EQ(DbRows("T" + std::to_string(t)), ServerRows(t, tombstones)) << "T" << t;
    }
    // The revisions of the last REQUEST the server saw.
    std::vector<int64_t> LastRequest() {
        std::vector<int64_t> out;
        for (const zvexch::ChannelView& c : m_server->Channels())
            for (const zvexch::ChannelEvent& e : c.events)
                if (e.type == 6 || e.type == 7) out = e.revisions;
        return out;
    }
    // Each table's largest revision + 1 in the database.
    std::vector<int64_t> DbNextRevisions() {
        std::vector<int64_t> out;
        for (const char* t : {"T0", "T1", "T2"}) {
            const std::string v = Sqlite(m_file, std::string("select ifnull(max(replRev),-1)+1 from ") + t);
            out.push_back(std::stoll(v));
        }
        return out;
    }

    zvtest::ScratchDir m_dir{"zvrepl-dbstor"};
    std::string m_file, m_connect;
};

}  // namespace dbstortest
