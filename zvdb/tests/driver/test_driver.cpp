// A driver library for tests (see test_driver.h). Built in versions that
// report different module versions (TEST_DRIVER_MAJOR, TEST_DRIVER_MINOR).
#include "test_driver.h"

#include "zvdb/driver.h"

// Implements a driver library that touches no database: its main operations write their name into
// g_control.calls and return the code a test has planned for that name. GetService hands out a
// TestService, which creates a TestConnection, which in turn creates tables, conditions, record
// sets and queries. Record sets serve the integers in g_control.rows through an in-memory record
// with one field. A test reaches the shared g_control through TestDriverGet, and the objects read
// it at each call, so answers can change while a connection is open.
class IModuleServices;
#include "zvsys/record.h"
#include "zvsys/scheme_text.h"

// C linkage keeps the plain names that dlsym looks up, and default visibility exports them even
// when the build hides symbols.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Internal linkage gives each library built from this source its own copy, so what one driver
// records does not show in the control of another.
TestDriverControl g_control;

// The call is recorded before its answer is looked up, so a call planned to fail appears in the
// list too.
ZvErrCode Note(const std::string& op) {
    g_control.calls.push_back(op);
    return g_control.Answer(op);
}
// The argument goes into the list but not into the lookup: Connect with ";x" is recorded as
// "Connect(;x)", while its answer is planned under "Connect".
ZvErrCode Note(const std::string& op, const std::string& argument) {
    g_control.calls.push_back(op + "(" + argument + ")");
    return g_control.Answer(op);
}

// A std::string must not be built from a null pointer, so null is recorded as the word "null".
std::string Text(const char* text) {
    return text ? std::string(text) : std::string("null");
}

// Objects whose Release reports what the test set, while still counting.
template <class Base>
class Reporting : public Base {
  public:
    int32_t Release() override {
        Note("Release");
        Base::Release();
        return g_control.release_report;
    }
};

// One class serves conditions, orderings and sets, since for the driver each is just a text to be
// written out again.
class TestWhere : public ZvDBWhere, public ZvDBOrderBy, public ZvDBSet {
  public:
    explicit TestWhere(const char* text) : m_text(Text(text)) {}
    // On entry size is the room in the buffer, on return the bytes needed with the terminator,
    // also when the call fails. For "a=1" that is 4: a null buffer or a room of 3 gives
    // COMMON_BUFFER_TOO_SMALL, and the caller can retry with 4.
    ZvErrCode WriteText(char* buffer, uint64_t* size) override {
        const uint64_t room = *size;
        *size = m_text.size() + 1;
        if (buffer == nullptr || room < *size) return zverr::COMMON_BUFFER_TOO_SMALL;
        // copy writes no terminator, so it is added in the next step.
        m_text.copy(buffer, m_text.size());
        buffer[m_text.size()] = '\0';
        return 0;
    }
    // The reference is really dropped, but the caller is told the number the test has set. The
    // object may be gone after IRc::Release, so nothing of it is read afterwards.
    int32_t Release() override {
        Note("Release");
        IRc::Release();
        return g_control.release_report;
    }

  private:
    std::string m_text;
};

// Describes one table, "rows", with the single field "v". The lists end at a null pair, and the
// "rows" entry of the scheme section leads to the section "table:test:rows". The caller has to
// free the scheme.
NS_ZvSysScheme::ZvDBScheme* MakeScheme() {
    static const ZvSchemeImageKey scheme_keys[] = {{"table", "rows"}, {nullptr, nullptr}};
    static const ZvSchemeImageKey table_keys[] = {{"field", "v,i4"}, {nullptr, nullptr}};
    static const ZvSchemeImageSection sections[] = {{"dbscheme:test", scheme_keys},
                                                     {"table:test:rows", table_keys},
                                                     {nullptr, nullptr}};
    static const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvSchemeCreateSchemeFromStruct(&scheme, &image, "test");
    return scheme;
}

// The table is kept beyond the scheme it came from, which is freed here. The caller frees the
// table with ZvSchemeFreeTableScheme.
NS_ZvSysScheme::ZvDBTableScheme* RowScheme() {
    NS_ZvSysScheme::ZvDBScheme* scheme = MakeScheme();
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    ZvSchemeGetTableByIndex(scheme, 0, &table);
    ZvSchemeFreeScheme(scheme);
    return table;
}

// A record set over the control's rows, its record operations those of an
// in-memory record that holds the current row.
class TestRecordset : public ZvDBRecordset {
  public:
    // The table scheme is needed here just to create the record, so this reference is given back
    // at once; the destructor frees the record.
    TestRecordset() {
        NS_ZvSysScheme::ZvDBTableScheme* table = RowScheme();
        ZvRecordCreateInMemory(&m_row, table);
        ZvSchemeFreeTableScheme(table);
    }
    ~TestRecordset() override { ZvRecordFree(m_row); }
    int32_t Release() override {
        Note("Release");
        IRc::Release();
        return g_control.release_report;
    }
    // A planned error comes first and does not use up a row. With rows {7, 9} two calls put 7 and
    // then 9 into field 0, and the third returns DB_EOF.
    ZvErrCode FetchNext() override {
        if (const ZvErrCode code = Note("FetchNext")) return code;
        if (m_next >= g_control.rows.size()) return zverr::DB_EOF;
        const int32_t v = g_control.rows[m_next++];
        return m_row->SetFieldByIndex(0, &v, sizeof v);
    }
    // The field operations go straight to the in-memory record and leave no entry in the list of
    // calls.
    ZvErrCode GetFieldsCount(uint64_t* count) override { return m_row->GetFieldsCount(count); }
    ZvErrCode GetFieldByIndexWithoutScheme(uint32_t field, void* buffer, uint64_t* size,
                                           int* is_null, const char* type, uint32_t n,
                                           int32_t m) override {
        return m_row->GetFieldByIndexWithoutScheme(field, buffer, size, is_null, type, n, m);
    }
    ZvErrCode GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size,
                              int* is_null) override {
        return m_row->GetFieldByIndex(field, buffer, size, is_null);
    }
    ZvErrCode GetField(const char* name, void* buffer, uint64_t* size, int* is_null) override {
        return m_row->GetField(name, buffer, size, is_null);
    }
    ZvErrCode SetField(const char* name, const void* data, uint64_t size) override {
        return m_row->SetField(name, data, size);
    }
    ZvErrCode SetFieldByIndex(uint32_t field, const void* data, uint64_t size) override {
        return m_row->SetFieldByIndex(field, data, size);
    }
    ZvErrCode SetFieldNull(const char* name) override { return m_row->SetFieldNull(name); }
    ZvErrCode SetFieldNullByIndex(uint32_t field) override {
        return m_row->SetFieldNullByIndex(field);
    }
    ZvErrCode CopyToStruct(void* destination, uint64_t* size) override {
        return m_row->CopyToStruct(destination, size);
    }
    ZvErrCode CopyFromStruct(const void* source, uint64_t size) override {
        return m_row->CopyFromStruct(source, size);
    }
    // The call is recorded, but the result is that of the record, not a planned answer.
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) override {
        Note("GetScheme");
        return m_row->GetScheme(out);
    }
    // Insert, update and delete are recorded and answered; g_control.rows stays as the test set
    // it.
    ZvErrCode Insert() override { return Note("Insert"); }
    ZvErrCode Update() override { return Note("Update"); }
    ZvErrCode Delete() override { return Note("Delete"); }
    ZvErrCode PrepareForUpdate() override { return Note("PrepareForUpdate"); }
    ZvErrCode PrepareForInsert() override { return Note("PrepareForInsert"); }
    ZvErrCode Clear() override { return m_row->Clear(); }
    ZvErrCode PrepareForUpdateEx() override { return Note("PrepareForUpdateEx"); }
    ZvErrCode GetBuffers(void** data, char** null_flags) override {
        return m_row->GetBuffers(data, null_flags);
    }
    ZvErrCode IsFieldNullByIndex(uint32_t field, int* is_null) override {
        return m_row->IsFieldNullByIndex(field, is_null);
    }

  private:
    ZvDBRecord* m_row = nullptr;
    // Index of the next row to serve. It belongs to the record set, so a new one starts again at
    // the first row.
    size_t m_next = 0;
};

class TestTable : public ZvDBTable {
  public:
    int32_t Release() override {
        Note("Release");
        IRc::Release();
        return g_control.release_report;
    }
    ZvErrCode Truncate() override { return Note("Truncate"); }
    ZvErrCode DeleteRecords(ZvDBWhere*) override { return Note("DeleteRecords"); }
    ZvErrCode UpdateRecords(void*, void*, void*) override { return Note("UpdateRecords"); }
    // The condition and the order are ignored: the set serves all of g_control.rows. On a planned
    // error out is not written.
    ZvErrCode ToRecordset(ZvDBRecordset** out, ZvDBWhere*, ZvDBOrderBy*) override {
        if (const ZvErrCode code = Note("ToRecordset")) return code;
        *out = new TestRecordset;
        return 0;
    }
    ZvErrCode NewRecord(ZvDBRecord** out) override {
        if (const ZvErrCode code = Note("NewRecord")) return code;
        *out = new TestRecordset;
        return 0;
    }
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) override {
        if (const ZvErrCode code = Note("GetScheme")) return code;
        *out = RowScheme();
        return 0;
    }
    ZvErrCode GetRecordForUpdate(void*, void*) override { return Note("GetRecordForUpdate"); }
};

class TestQuery : public ZvDBPreparedQuery {
  public:
    int32_t Release() override {
        Note("Release");
        IRc::Release();
        return g_control.release_report;
    }
    ZvErrCode ExecuteNonQuery(void*, void*, void*) override { return Note("ExecuteNonQuery"); }
    // Recorded under its own name, so that an answer planned for the connection's Execute does not
    // apply to queries.
    ZvErrCode Execute(void*, void*, void*) override { return Note("QueryExecute"); }
};

class TestConnection : public ZvDBConnection {
  public:
    // Counting in the constructor and destructor makes live_connections show real lifetimes, not
    // the number of Release calls.
    explicit TestConnection(CServiceDriver* binding) : m_binding(binding) {
        ++g_control.live_connections;
    }
    ~TestConnection() override { --g_control.live_connections; }
    // Unlike the other objects here, a connection returns its true reference count.
    int32_t Release() override {
        Note("Release");
        return IRc::Release();
    }

    ZvErrCode Connect(NS_ZvSysScheme::ZvDBScheme*, const char* connect) override {
        return Note("Connect", connect);
    }
    ZvErrCode Disconnect() override { return Note("Disconnect"); }
    // Takes its answer without recording a call, so expected call lists need no entry for it. The
    // binding is written even when an error is planned.
    ZvErrCode GetDriverBinding(CServiceDriver** binding) override {
        *binding = m_binding;
        return g_control.Answer("GetDriverBinding");
    }
    ZvErrCode BeginTransaction() override { return Note("BeginTransaction"); }
    ZvErrCode Commit() override { return Note("Commit"); }
    ZvErrCode Rollback() override { return Note("Rollback"); }
    ZvErrCode CreateTable(NS_ZvSysScheme::ZvDBTableScheme*) override {
        return Note("CreateTable");
    }
    ZvErrCode DeleteTable(NS_ZvSysScheme::ZvDBTableScheme*) override {
        return Note("DeleteTable");
    }
    // Accepts a null out, in which case the call is recorded and answered but no table is created.
    ZvErrCode OpenTableByName(const char* name, ZvDBTable** out) override {
        if (const ZvErrCode code = Note("OpenTableByName", Text(name))) return code;
        if (out) *out = new TestTable;
        return 0;
    }
    // The name is read from the scheme so that the list shows which table was opened; without a
    // scheme it stays "null".
    ZvErrCode OpenTable(NS_ZvSysScheme::ZvDBTableScheme* table, ZvDBTable** out) override {
        char name[64] = "null";
        uint32_t size = sizeof name;
        if (table) ZvSchemeGetTableName(table, name, &size);
        if (const ZvErrCode code = Note("OpenTable", name)) return code;
        *out = new TestTable;
        return 0;
    }
    ZvErrCode CreateWhere(const char* text, ZvDBWhere** out) override {
        if (const ZvErrCode code = Note("CreateWhere", Text(text))) return code;
        *out = new TestWhere(text);
        return 0;
    }
    ZvErrCode CreateOrderBy(const char* text, ZvDBOrderBy** out) override {
        if (const ZvErrCode code = Note("CreateOrderBy", Text(text))) return code;
        *out = new TestWhere(text);
        return 0;
    }
    ZvErrCode CreateSet(const char* text, ZvDBSet** out) override {
        if (const ZvErrCode code = Note("CreateSet", Text(text))) return code;
        *out = new TestWhere(text);
        return 0;
    }
    ZvErrCode JoinedTablesToRecordset(void*, void*, void*, void*, void*) override {
        return Note("JoinedTablesToRecordset");
    }
    // The whole statement is recorded, which lets tests compare it exactly. The rows do not depend
    // on it.
    ZvErrCode SQLStatementToRecordset(const char* sql, ZvDBRecordset** out,
                                      NS_ZvSysScheme::ZvDBTableScheme*) override {
        if (const ZvErrCode code = Note("SQLStatementToRecordset", sql)) return code;
        *out = new TestRecordset;
        return 0;
    }
    // The record set lives on the stack, so the callback may use it during the call but must not
    // keep it. A nonzero code from the callback stops the loop and becomes the result. With two
    // rows and a willing callback, FetchNext is recorded three times, the last one finding the
    // end.
    ZvErrCode SQLStatement2Enum(const char* sql, ZvDBEnumCallback callback,
                                void* user) override {
        if (const ZvErrCode code = Note("SQLStatement2Enum", sql)) return code;
        TestRecordset rows;
        while (rows.FetchNext() == 0)
            if (const ZvErrCode code = callback(&rows, user)) return code;
        return 0;
    }
    ZvErrCode Execute(const char* sql) override { return Note("Execute", sql); }
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBScheme** out) override {
        if (const ZvErrCode code = Note("GetScheme")) return code;
        *out = MakeScheme();
        return 0;
    }
    ZvErrCode CheckTableExistence(const char* name, int32_t* exists) override {
        *exists = 1;
        return Note("CheckTableExistence", name);
    }
    ZvErrCode LoadHintsFromIni(ZvIniHandle) override { return Note("LoadHintsFromIni"); }
    // Same size protocol as WriteText: a hint of 5000 characters needs 5001 bytes, and a smaller
    // room fails with that number in size. A hint the test has not set is an empty text of size 1;
    // count is asked first so that the lookup adds no entry to the map.
    ZvErrCode GetHint(uint32_t number, char* buffer, uint64_t* size) override {
        if (const ZvErrCode code = Note("GetHint", std::to_string(number))) return code;
        const std::string text = g_control.hints.count(number) ? g_control.hints[number] : "";
        const uint64_t room = *size;
        *size = text.size() + 1;
        if (room < *size) return zverr::COMMON_BUFFER_TOO_SMALL;
        text.copy(buffer, text.size());
        buffer[text.size()] = '\0';
        return 0;
    }
    // Recorded as "SetHint(number,text)"; the hints that GetHint serves are not changed.
    ZvErrCode SetHint(uint32_t number, const char* text) override {
        return Note("SetHint", std::to_string(number) + "," + text);
    }
    ZvErrCode LoadThresholdsFromIni(ZvIniHandle) override {
        return Note("LoadThresholdsFromIni");
    }
    ZvErrCode GetThreshold(uint32_t number, uint64_t* value) override {
        *value = 42;
        return Note("GetThreshold", std::to_string(number));
    }
    // The first argument must be the address of a ZvDBPreparedQuery pointer, passed as void*; it
    // receives the new query.
    ZvErrCode CreatePreparedQuery(void* first, void*, void*, void*) override {
        if (const ZvErrCode code = Note("CreatePreparedQuery")) return code;
        *static_cast<ZvDBPreparedQuery**>(first) = new TestQuery;
        return 0;
    }

  private:
    CServiceDriver* m_binding;
};

class TestService final : public ZvDBService {
  public:
    TestService() { ++g_control.live_services; }
    ~TestService() { --g_control.live_services; }
    // Reports the version set at build time and leaves the comparison to the caller, which is how
    // one source yields both accepted and refused drivers. The wanted version is ignored.
    ZvErrCode CheckVersion(int32_t, int32_t, int32_t* major, int32_t* minor, char,
                           char* build) override {
        *major = TEST_DRIVER_MAJOR;
        *minor = TEST_DRIVER_MINOR;
        *build = 'r';
        return Note("CheckVersion");
    }
    // The binding is passed on to the connection, which returns it from GetDriverBinding.
    ZvErrCode CreateConnection(ZvDBConnection** out, CServiceDriver* binding) override {
        if (const ZvErrCode code = Note("CreateConnection")) return code;
        *out = new TestConnection(binding);
        return 0;
    }
};

}  // namespace

// The result is a bool, so failure is planned with get_service_fails and not with an answer code;
// service is then left unwritten.
TEST_EXPORT bool GetService(IModuleServices*, void** service) {
    Note("GetService");
    if (g_control.get_service_fails) return false;
    *service = static_cast<ZvDBService*>(new TestService);
    return true;
}

TEST_EXPORT void FreeService(void* service) {
    Note("FreeService");
    // The pointer went out as ZvDBService*, so it is cast back to that type first. Deleting it as
    // TestService runs the destructor that lowers live_services.
    delete static_cast<TestService*>(static_cast<ZvDBService*>(service));
}

// The pointer is valid only while this library stays loaded, so a test must hold its own handle
// for as long as it uses the control.
TEST_EXPORT TestDriverControl* TestDriverGet() {
    return &g_control;
}
