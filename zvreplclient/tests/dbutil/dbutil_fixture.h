// For tests of the replication database utilities on the SQLite driver: a
// process ini and a process log (with the driver's statement trace on) for
// the whole program, a private working folder per test holding its database
// files, schemes built from ini text, records filled from texts, and the
// sqlite3 program to look at the files from outside.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbutil/db_handles.h"
#include "zvdb/zvdb.h"
#include "zvsys/convert.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/scheme_url.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace dbutiltest {

// Lines of the process log since the last Take(): ";category;severity;text".
class LogLines {
  public:
    static std::string Take() {
        std::lock_guard<std::mutex> guard(Mutex());
        std::string text;
        text.swap(Text());
        return text;
    }
    static ZvErrCode Keep(ZvLogHandle, const ZvTIME*, uint32_t, const char* line) {
        std::lock_guard<std::mutex> guard(Mutex());
        Text().append(line).push_back('\n');
        return 0;
    }

  private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& Text() {
        static std::string text;
        return text;
    }
};

// The process ini and log, open for the whole program: statement traces
// must be switched on before the driver's first statement.
class ProcessEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        m_dir = std::make_unique<zvtest::ScratchDir>("zvrepl-dbutil-env");
        const std::string trace = m_dir->Path("trace.ini");
        const std::string ini = m_dir->Path("process.ini");
        std::ofstream(trace) << "[zvsyslog:trace:ZvDBSQLite3]\nStatement '%s'=2\n";
        std::ofstream(ini) << "[zvsyslog]\nlogfile=nul\nlogasync=0\nlogtoconsole=0\n"
                              "logtosyslog=0\nlogtime=0\naddthreadid=0\ntraceini="
                           << trace << "\n";
        ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
        ASSERT_EQ(ZvLogOpen("zvsyslog"), 0u);
        ZvLogCustSetWriter(ZV_LOG_PROCESS, &LogLines::Keep);
    }
    void TearDown() override {
        ZvLogClose();
        ZvIniClose();
        m_dir.reset();
    }

  private:
    std::unique_ptr<zvtest::ScratchDir> m_dir;
};

// The statements the driver executed, in order, from log text.
inline std::vector<std::string> Statements(const std::string& log) {
    std::vector<std::string> out;
    const std::string mark = "Statement '";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t end = log.find("'\n", at);
        out.push_back(log.substr(at + mark.size(), end - at - mark.size()));
    }
    return out;
}

// The fields of a replicated table: the three replication fields, then one
// field of each type letter.
inline std::string ReplicatedFields(const std::string& value_field = "fc") {
    return "field=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=fa,a\nfield=fi,i4\n"
           "field=fu,u2\nfield=ff,f\nfield=" +
           value_field +
           ",c20\nfield=fw,w10\nfield=fb,b4\nfield=fz,z8\nfield=ft,t\nfield=fd,d16.5\n"
           "field=fs,s12.2\n";
}

// A replicated table with unique indexes led by the id and by the revision.
inline std::string ReplicatedTable(const std::string& scheme, const std::string& table,
                                   const std::string& value_field = "fc") {
    return "[table:" + scheme + ":" + table + "]\n" + ReplicatedFields(value_field) + "index=IDX_" +
           table + "_ID,unique,replID\nindex=IDX_" + table + "_REV,unique,replRev\n";
}

// The history table of a replicated table: id, mode and moment first.
inline std::string HistoryTable(const std::string& scheme, const std::string& table,
                                const char* moment_type = "t",
                                const std::string& value_field = "fc") {
    return "[table:" + scheme + ":" + table + "]\nfield=hid,i8\nfield=mode,u1\nfield=ins_moment," +
           moment_type + "\n" + ReplicatedFields(value_field);
}

class DbUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.dir());
        LogLines::Take();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "log:\n" << LogLines::Take();
        for (ZvDBConnection* c : m_connections) ZvDBFreeConnection(c);
        for (NS_ZvSysScheme::ZvDBScheme* s : m_schemes) ZvSchemeFreeScheme(s);
        std::filesystem::current_path(m_old);
    }

    // The scheme `name` from ini text written to `file` in the folder.
    NS_ZvSysScheme::ZvDBScheme* Scheme(const std::string& file, const std::string& name,
                                       const std::string& text) {
        std::ofstream(file) << text;
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        const std::string url = "|FILE|" + file + "|" + name;
        EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&scheme, url.c_str(), nullptr, 0, nullptr), 0u);
        if (scheme) m_schemes.push_back(scheme);
        return scheme;
    }
    // A connection to `file` with the scheme; its missing tables are created.
    ZvDBConnection* Connect(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& file,
                            const std::string& ini = "") {
        ZvDBConnection* c = nullptr;
        const std::string text = "ZvDBSQLite3;" + ini + ";" + file;
        EXPECT_EQ(ZvDBOpenConnection(scheme, text.c_str(), &c), 0u);
        if (!c) return nullptr;
        m_connections.push_back(c);
        uint32_t count = 0;
        ZvSchemeGetTableCount(scheme, &count);
        for (uint32_t i = 0; i < count; ++i) {
            nm_ZvReplClient::CTableSchemeHandle t(Table(scheme, i));
            char name[80] = {};
            uint32_t size = sizeof name;
            int32_t exists = 0;
            EXPECT_EQ(ZvSchemeGetTableName(t.get(), name, &size), 0u);
            EXPECT_EQ(ZvDBCheckTableExistence(c, name, &exists), 0u);
            if (!exists) {
                EXPECT_EQ(ZvDBCreateTable(c, t.get()), 0u);
            }
        }
        return c;
    }
    static NS_ZvSysScheme::ZvDBTableScheme* Table(NS_ZvSysScheme::ZvDBScheme* scheme,
                                                  uint32_t position) {
        NS_ZvSysScheme::ZvDBTableScheme* t = nullptr;
        EXPECT_EQ(ZvSchemeGetTableByIndex(scheme, position, &t), 0u);
        return t;
    }

    // A record of the driver for the table at `position`, and one in memory
    // (as the stream hands them over).
    static nm_ZvReplClient::CRecordHandle DriverRecord(ZvDBConnection* c,
                                                       NS_ZvSysScheme::ZvDBScheme* scheme,
                                                       uint32_t position) {
        nm_ZvReplClient::CTableSchemeHandle t(Table(scheme, position));
        nm_ZvReplClient::CTableHandle table;
        nm_ZvReplClient::CRecordHandle record;
        EXPECT_EQ(ZvDBOpenTable(c, t.get(), table.Put()), 0u);
        EXPECT_EQ(ZvDBNewRecord(table.get(), record.Put()), 0u);
        return record;
    }
    static nm_ZvReplClient::CRecordHandle MemoryRecord(NS_ZvSysScheme::ZvDBScheme* scheme,
                                                       uint32_t position) {
        nm_ZvReplClient::CTableSchemeHandle t(Table(scheme, position));
        ZvDBRecord* record = nullptr;
        EXPECT_EQ(ZvRecordCreateInMemory(&record, t.get()), 0u);
        return nm_ZvReplClient::CRecordHandle(record);
    }

    // Sets the field from its text ("null" makes it null).
    static void Set(ZvDBRecord* record, uint32_t field, const char* text) {
        NS_ZvSysScheme::ZvDBTableScheme* t = nullptr;
        ASSERT_EQ(ZvRecordGetSchemeFromRecord(record, &t), 0u);
        uint32_t n = 0;
        int32_t m = 0;
        char letter = 0;
        ASSERT_EQ(ZvSchemeGetTypeSizeInfo(t, field, &n, &m, &letter), 0u);
        ZvSchemeFreeTableScheme(t);
        const char type[2] = {letter, 0};
        std::vector<char> value(4096);
        uint64_t size = value.size();
        int32_t is_null = 0;
        ASSERT_EQ(ZvStrToZvType(value.data(), &size, &is_null, type, n, m, text, 1), 0u) << text;
        if (is_null)
            ASSERT_EQ(ZvRecordSetFieldNullByIndex(record, field), 0u);
        else
            ASSERT_EQ(ZvRecordSetFieldByIndex(record, field, value.data(), size), 0u) << text;
    }
    // Fills a record: id, revision, mark, then the given texts in order and
    // "null" for the remaining fields.
    static void Fill(ZvDBRecord* record, int64_t id, int64_t revision, int64_t mark,
                     const std::vector<const char*>& values = {}) {
        const int64_t ids[3] = {id, revision, mark};
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_EQ(ZvRecordSetFieldByIndex(record, i, &ids[i], 8), 0u);
        uint64_t count = 0;
        ASSERT_EQ(ZvRecordGetFieldsCount(record, &count), 0u);
        for (uint32_t i = 3; i < count; ++i)
            Set(record, i, i - 3 < values.size() ? values[i - 3] : "null");
    }

    // sqlite3 on a file of the folder; its output, or "<failed>".
    static std::string Sqlite(const std::string& file, const std::string& sql) {
        std::string out;
        if (zvtest::RunSqlite(file, sql, &out) != 0) return "<failed>";
        return out;
    }

    zvtest::ScratchDir m_dir;

  private:
    std::filesystem::path m_old;
    std::vector<ZvDBConnection*> m_connections;
    std::vector<NS_ZvSysScheme::ZvDBScheme*> m_schemes;
};

}  // namespace dbutiltest
