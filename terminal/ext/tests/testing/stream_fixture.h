// Streams on a real connection (testing/repl_fixture.h) to a server that
// offers three streams of the terminal's "VM" scheme, and a test stream of
// that scheme.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ext/data_stream.h"
#include "ext/schemes/vm.h"
#include "ext/scoped_lock.h"
#include "testing/repl_fixture.h"

namespace streamtest {

// The stream name the server offers, and two more of the same tables: a
// snapshot server with the same life number, and one with another.
inline constexpr char kStream[] = "TEST_REPL";
inline constexpr char kSnapshot[] = "TEST_SNAP";
inline constexpr char kOtherLife[] = "TEST_LIFE";
inline constexpr int32_t kLifeNum = 7;
inline constexpr int32_t kOtherLifeNum = 9;
inline constexpr uint32_t kRows = 5;  // seeded rows per table

using Stream = ext::CZvDataStreamBase;
using exttest::g_create_failures;
using exttest::Notification;

// One call of OnData as the stream keeps it: the table, then fields 0 and 1 of the record. Both
// fields stay -1 when the call brought no record.
struct Row {
    uint64_t table;
    int64_t id;
    int64_t revision;
};

// A stream of the "VM" scheme that keeps what it is told, under its lock.
class TestStream : public Stream {
  public:
    TestStream(CZvMQConnection* connection, const char* name, uint32_t type = kTypeOnline)
        : Stream(connection), m_type(type) {
        m_name = name;
    }
    // Runs while m_rows and m_journal still exist; by the time the base destructor runs they are
    // gone.
    ~TestStream() override { RemoveListenersBoundTo(this); }

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override {
        // Returns before anything is written to *scheme, so the caller's pointer keeps its old
        // value.
        if (fail_scheme) return zverr::DB_WRONG_DB_SCHEME;
        return CreateVMScheme(scheme);
    }
    uint32_t GetStreamType() override { return m_type; }
    void OnData(ZvDBRecord* record, uint64_t table) override {
        ext::scoped_lock lock(GetLock());
        Row row{table, -1, -1};
        if (record != nullptr) {
            ZvRecordGetFieldByIndexINT64(record, 0, &row.id);
            ZvRecordGetFieldByIndexINT64(record, 1, &row.revision);
        }
        // Throws before the push_back, so the refused row never shows in Rows(), and unwinding
        // releases the lock. A null record carries id -1 here, so a throw_on_id of -1 would match
        // it too.
        if (row.id == throw_on_id && table == 0)
            throw std::invalid_argument("the date of the row is out of range");
        m_rows.push_back(row);
    }
    void LifeNumChanged(uint32_t life_num) override {
        // Noted before the base acts, so the journal holds the call even if the base then fails;
        // Note has released its own lock by then.
        Note("life " + std::to_string(life_num));
        Stream::LifeNumChanged(life_num);
    }
    void ClearDeleted(uint32_t table, int64_t revision) override {
        Note("clear " + std::to_string(table) + " " + std::to_string(revision));
        Stream::ClearDeleted(table, revision);
    }
    void OnCloseOnComplete() override { Note("complete"); }
    void OnClose() override { Note("close"); }

    // Both lists change under one lock, so a reader holding it never sees new tables with old
    // filters.
    void SetFilters(std::vector<uint64_t> tables, std::vector<std::string> filters) {
        ext::scoped_lock lock(GetLock());
        m_filtered_tables = std::move(tables);
        m_filters = std::move(filters);
    }
    std::vector<Row> Rows() {
        ext::scoped_lock lock(GetLock());
        return m_rows;
    }
    size_t RowsOf(uint64_t table) {
        size_t n = 0;
        // Counts on the copy Rows() returns, so the lock is held only while copying. Each
        // comparison adds 0 or 1: rows of tables 0, 0 and 1 give 2 for table 0.
        for (const Row& r : Rows()) n += r.table == table;
        return n;
    }
    std::vector<std::string> Journal() {
        ext::scoped_lock lock(GetLock());
        return m_journal;
    }

    bool fail_scheme = false;
    // OnData compares this under the lock, but a test writes it without one, so set it before rows
    // can arrive.
    int64_t throw_on_id = INT64_MIN;  // of table 0

  private:
    void Note(std::string what) {
        ext::scoped_lock lock(GetLock());
        m_journal.push_back(std::move(what));
    }

    uint32_t m_type;
    std::vector<Row> m_rows;
    std::vector<std::string> m_journal;
};

class StreamTest : public exttest::ReplConnectionTest {
  protected:
    void AddServerStreams() override {
        AddServerStream(kStream, kLifeNum);
        AddServerStream(kSnapshot, kLifeNum);
        AddServerStream(kOtherLife, kOtherLifeNum);
    }
    void AddServerStream(const char* name, int32_t life_num) {
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        // A failed assertion returns from this helper only; AddServerStreams still goes on to the
        // next stream.
        ASSERT_EQ(CreateVMScheme(&scheme), 0u);
        zvexch::StreamData data;
        data.rows = kRows;
        m_server->AddStream(name, scheme, life_num, data);
    }

    // The stream is already on the connection when it is returned, so a field set on the result
    // affects only later calls. The returned reference keeps the stream readable for as long as
    // the test holds it.
    ext::ref_ptr<TestStream> Add(const char* name = kStream, uint32_t type = Stream::kTypeOnline) {
        ext::ref_ptr<TestStream> s(new TestStream(m_conn.get(), name, type));
        m_conn->AddDataStream(s);
        return s;
    }
};

}  // namespace streamtest
