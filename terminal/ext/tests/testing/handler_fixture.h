// The terminal's streams on a real connection (testing/repl_fixture.h) to a
// server that offers the exchange's streams with their tables as the
// stand-in exchange's data gives them (data/server_schemes.ini), each table
// seeded with rows whose fields, of every type, are made from their id.
// Helpers change the server's rows and compare what a stream's handler
// read with the server's row.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ext/row.h"
#include "testing/repl_fixture.h"
#include "zvsys/scheme_text.h"

namespace exttest {

inline constexpr uint32_t kSeededRows = 5;
inline constexpr int32_t kServerLifeNum = 3;

class HandlerTest : public ReplConnectionTest {
  protected:
    // The streams every handler test may open.
    void AddServerStreams() override {
        for (const char* name :
             {"VALMO_FUTTRADE_REPL", "VALMO_OPTTRADE_REPL", "VALMO_DEALS_REPL", "VALMO_POS_REPL",
              "VALMO_PART_REPL", "VQN_INDEX_REPL", "VALMO_FUTINFO_REPL", "VALMO_FUTCOMMON_REPL",
              "VALMO_OPTCOMMON_REPL"})
            AddServerStream(name, name, kServerLifeNum);
    }
    // The server stream `name` with the tables of the exchange's stream
    // `scheme`.
    void AddServerStream(const std::string& name, const char* scheme, int32_t life_num,
                         uint32_t rows = kSeededRows) {
        NS_ZvSysScheme::ZvDBScheme* s = nullptr;
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&s, ZV_SERVER_SCHEMES, scheme), 0u) << scheme;
        zvexch::StreamData data;
        data.rows = rows;
        m_server->AddStream(name, s, life_num, data);
    }

    const zvexch::ReplTable& ServerTable(const char* stream, const char* table) {
        const zvexch::ReplTable* t = m_server->Table(stream, table);
        EXPECT_NE(t, nullptr) << stream << " " << table;
        return *t;
    }

    // A server row image of `table`: the seeded values of (id, salt), with
    // the named integer fields set.
    static std::vector<uint8_t> Image(const zvexch::ReplTable& table, int64_t id, uint32_t salt,
                                      const std::map<std::string, int64_t>& ints = {}) {
        std::vector<uint8_t> image, nulls;
        table.SeededImage(id, salt, false, &image, &nulls);
        for (const auto& [name, value] : ints) {
            bool found = false;
            for (size_t f = 0; f < table.Fields().size(); ++f) {
                if (table.FieldName(f) != name) continue;
                const zvexch::FieldShape& s = table.Fields()[f];
                EXPECT_EQ(s.letter, 'i') << name;
                std::memcpy(image.data() + s.offset, &value, s.n);  // little-endian
                found = true;
            }
            EXPECT_TRUE(found) << name;
        }
        return image;
    }
    static zvexch::RowChange Upsert(uint32_t table, int64_t id, std::vector<uint8_t> image) {
        zvexch::RowChange c;
        c.table = table;
        c.id = id;
        c.image = std::move(image);
        return c;
    }
    static zvexch::RowChange Remove(uint32_t table, int64_t id) {
        zvexch::RowChange c;
        c.table = table;
        c.remove = true;
        c.id = id;
        return c;
    }

    // Waits until the stream's next revision of table 0 is one past the
    // server table's head: the stream has been handed every row.
    bool WaitCaughtUp(Stream* s, const char* stream, const char* table) {
        return WaitUntil([&] {
            const std::vector<int64_t> next = s->GetNextRevisions();
            return !next.empty() && next[0] == ServerTable(stream, table).Head() + 1;
        });
    }
};

// Every field of a row buffer of Table, byte for byte, against the field of
// the same name of the server's row.
template <class Table>
void ExpectRowIsServers(const void* row, const zvexch::ReplTable& table,
                        const zvexch::ReplRow& server) {
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    for (size_t f = 0; f < table.Fields().size(); ++f) {
                        if (table.FieldName(f) != field.name) continue;
                        const auto* ours = static_cast<const unsigned char*>(row) + field.offset;
                        const uint8_t* theirs = server.image.data() + table.Fields()[f].offset;
                        EXPECT_EQ(std::memcmp(ours, theirs, field.size()), 0)
                            << table.Name() << "." << field.name << " of row " << server.id;
                        return;
                    }
                    ADD_FAILURE() << "no server field " << field.name;
                }(),
                ...);
        },
        Table::kFields);
}

// A record listener that keeps a copy of every row it is given.
template <class Table>
class RowCollector {
  public:
    void OnRow(const void* row) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ext::row_buffer<Table> copy;
        std::memcpy(copy.bytes, row, Table::kRowSize);
        m_rows.push_back(copy);
        m_changed.notify_all();
    }
    std::vector<ext::row_buffer<Table>> Rows() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows.size();
    }
    bool WaitCount(size_t n, int timeout_ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return m_rows.size() >= n; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ext::row_buffer<Table>> m_rows;
};

}  // namespace exttest
