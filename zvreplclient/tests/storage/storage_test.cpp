// The common storage base and the callback storage, against a stream stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "record/cli_record.h"
#include "state/scheme_ptr.h"
#include "storage/baseless_storage.h"
#include "support/test_scheme.h"
#include "zvsys/msg.h"
#include "zvtest/log_capture.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClientTools::CBaselessStorage;

// Stands in for the stream behind the storage. Tests set state directly, because the storage's
// answer to a bad revision depends on it; notifications are simply accepted.
class FakeStream final : public IStreamTools {
  public:
    uint32_t state = ZvREPL_STATE_REQUESTED;
    uint32_t GetState() override { return state; }
    bool Notify(uint32_t, uint32_t) override { return true; }
    bool NotifyEx(uint32_t, uint32_t, uint64_t, const void*, uint64_t, ZvDBRecord*, bool) override {
        return true;
    }
    uint32_t GetBusyRetryCount() override { return 1; }
    uint32_t GetBusyRetryOption() override { return 1; }
    void* GetRowData(ZvDBRecord* r) override {
        void* d = nullptr;
        char* n = nullptr;
        r->GetBuffers(&d, &n);
        return d;
    }
    int64_t GetRecordRevision(ZvDBRecord* r) override {
        int64_t v;
        // The revision is the second 8-byte system field, so it starts at byte 8 of the row.
        // memcpy reads it without relying on alignment.
        std::memcpy(&v, static_cast<char*>(GetRowData(r)) + 8, 8);
        return v;
    }
};

// What one callback call showed, copied so that tests can check it after the message is gone. The
// three record and field flags tell presence, not content.
struct Delivery {
    uint32_t code = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    std::vector<uint8_t> body;
    bool revs = false;
    bool redirect = false;
    bool record = false;
};

// The callback given to the storage. Its user pointer must be the vector of deliveries; without a
// message the code stays 0 and the body empty.
void Record(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t size) {
    Delivery d;
    d.index = index;
    d.size = size;
    d.record = record != nullptr;
    if (msg) {
        ZvMsgGetType(msg, &d.code);
        const void* p = nullptr;
        uint64_t n = 0;
        ZvMsgGetBody(msg, &p, &n);
        if (p) d.body.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        // A return of 0 means the message has the field; its content is not looked at.
        d.revs = ZvMsgGetBinaryField(msg, "ZvReplRevs", &p, &n) == 0;
        d.redirect = ZvMsgGetBinaryField(msg, "Zv_Redirect_Address", &p, &n) == 0;
    }
    static_cast<std::vector<Delivery>*>(user)->push_back(d);
}

class Storage : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::CaptureLog();
        storage->AttachStream(&stream);
        ASSERT_EQ(storage->InitRevisions(scheme.get(), nullptr, 0), 0u);
    }
    void TearDown() override { zvtest::GetCapturedLog(); }
    // Sends a notification without row data or a record. The row case calls the storage directly,
    // since it passes false where this passes true.
    void Notify(uint32_t code, uint32_t value, uint64_t index = 0, const char* redirect = "") {
        va_list none{};
        storage->Notify(code, value, index, nullptr, 0, nullptr, true, redirect, none);
    }

    // Declared before the storage so that it is destroyed after it: members go in reverse order,
    // and the storage has the stream attached.
    FakeStream stream;
    std::vector<Delivery> seen;
    nm_ZvReplClient::CSchemePtr scheme{MakeScheme(2)};
    CZvRcPtr<CBaselessStorage> storage{new CBaselessStorage(Record, &seen, 1)};
};

TEST_F(Storage, Transactions) {
    EXPECT_EQ(storage->Commit(), zverr::DB_COMMIT_WITHOUT_TRANSACTION);
    EXPECT_EQ(storage->Rollback(true), zverr::DB_ROLLBACK_WITHOUT_TRANSACTION);
    // Runs both forms of rollback; each must bring back the starting revisions and leave no
    // transaction open, or the next Begin would fail as nested.
    for (bool database_too : {true, false}) {
        ASSERT_EQ(storage->Begin(nullptr, nullptr), 0u);
        EXPECT_EQ(storage->Begin(nullptr, nullptr), zverr::DB_NESTED_TRANSACTION);
        ASSERT_EQ(storage->AdjustRevision(1, 9, 0), 0u);
        const int64_t* first = nullptr;
        ASSERT_EQ(storage->GetRevisions(&first), 2u);
        EXPECT_EQ(first[1], 0);  // the values of the transaction's start
        ASSERT_EQ(storage->Rollback(database_too), 0u);
        ASSERT_EQ(storage->GetRevisions(&first), 2u);
        EXPECT_EQ(first[1], 0);
    }
    ASSERT_EQ(storage->Begin(nullptr, nullptr), 0u);
    ASSERT_EQ(storage->AdjustRevision(0, 4, 0), 0u);
    ASSERT_EQ(storage->Commit(), 0u);
    // The storage keeps the next revision to ask for, so adjusting to 4 is stored as 5. Table 1
    // still has 0, as both rollbacks dropped its 9.
    EXPECT_EQ(storage->Revisions(), (std::vector<int64_t>{5, 0}));
}

TEST_F(Storage, RevisionsOfRecords) {
    nm_ZvReplClient::CCliRecord* record = new nm_ZvReplClient::CCliRecord;
    CZvRcPtr<nm_ZvReplClient::CCliRecord> hold(record);
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    ZvSchemeGetTableByIndex(scheme.get(), 0, &table);
    ASSERT_EQ(record->Init(table), 0u);
    ZvSchemeFreeTableScheme(table);
    // Writes the revision straight into the row, which lets one record play several incoming ones.
    auto with_revision = [&](int64_t rev) {
        std::memcpy(record->Data() + 8, &rev, 8);
        return record;
    };
    ASSERT_EQ(storage->ProcessRecord(0, with_revision(0)), 0u);
    EXPECT_EQ(storage->Revisions()[0], 1);
    ASSERT_EQ(storage->ProcessRecord(0, with_revision(5)), 0u);
    // Gaps are accepted: after revision 0 the next expected is 1, yet 5 passes and moves it to 6.
    EXPECT_EQ(storage->Revisions()[0], 6);
    stream.state = ZvREPL_STATE_ONLINE;
    // Revision 4 is below the expected 6. The refusal is the same in both states, but the error
    // code differs between online and requested.
    EXPECT_EQ(storage->ProcessRecord(0, with_revision(4)), zverr::REPL_CLIENT_INCORRECT_REVISION);
    stream.state = ZvREPL_STATE_REQUESTED;
    EXPECT_EQ(storage->ProcessRecord(0, with_revision(4)), zverr::REPL_PROTOCOL_ERROR);
    // The scheme has tables 0 and 1 only, so index 2 is one past the end.
    EXPECT_EQ(storage->ProcessRecord(2, with_revision(9)), zverr::DB_NO_SUCH_INDEX);
    // Adjustments: 0 changes nothing; downwards only with 0x4 or 0x10.
    EXPECT_EQ(storage->AdjustRevision(0, 0, 0), 0u);
    EXPECT_EQ(storage->AdjustRevision(0, 2, 0), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_EQ(storage->AdjustRevision(0, 2, 0x4), 0u);
    EXPECT_EQ(storage->AdjustRevision(0, 2, 0x10), 0u);
    // Both flagged calls return success, yet the value is still 6: here the flags avoid the error
    // without lowering the revision.
    EXPECT_EQ(storage->Revisions()[0], 6);
}

TEST_F(Storage, PutRevisionsNeedsTables) {
    // Never given InitRevisions, so it has no tables to write revisions for.
    CZvRcPtr<CBaselessStorage> empty(new CBaselessStorage(Record, &seen, 1));
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    EXPECT_EQ(empty->PutRevisions(msg), zverr::REPL_INCORRECT_REVISION);
    EXPECT_EQ(storage->PutRevisions(msg), 0u);
    uint64_t size = 0;
    ZvMsgGetBodySize(msg, &size);
    // Two tables with 8 bytes each.
    EXPECT_EQ(size, 16u);
}

TEST_F(Storage, NotificationMessages) {
    Notify(ZvREPL_CLIENT_NOTIF_ONLINE, 0);
    Notify(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER, 0xA008, 0, "node2.other");
    Notify(ZvREPL_CLIENT_NOTIF_ERROR, 0xA004, 0, "");
    Notify(ZvREPL_CLIENT_NOTIF_DATA_BEGIN, 0);
    Notify(ZvREPL_CLIENT_NOTIF_DATA_END, 0);
    Notify(ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED, 0);
    Notify(ZvREPL_CLIENT_NOTIF_TABLE_EOF, 0, 1);
    va_list none{};
    storage->Notify(0, 0, 1, nullptr, 0, nullptr, false, "", none);  // a row
    // Seven notifications and one row, in the order sent, so the indexes below follow the calls
    // above.
    ASSERT_EQ(seen.size(), 8u);
    const std::vector<uint8_t> zero = {0, 0, 0, 0};
    EXPECT_TRUE(seen[0].revs);
    EXPECT_TRUE(seen[1].revs);
    EXPECT_TRUE(seen[1].redirect);
    // The value travels as four bytes, low byte first: 0xA008 becomes 08 A0 00 00.
    EXPECT_EQ(seen[1].body, (std::vector<uint8_t>{0x08, 0xA0, 0, 0}));
    EXPECT_FALSE(seen[2].revs);
    // An empty address adds no redirect field.
    EXPECT_FALSE(seen[2].redirect);
    for (size_t i = 3; i < 7; ++i) {
        EXPECT_EQ(seen[i].body, zero) << i;
        EXPECT_EQ(seen[i].size, 4u) << i;
        EXPECT_FALSE(seen[i].revs) << i;
    }
    EXPECT_EQ(seen[6].index, 1u);
    EXPECT_EQ(seen[3].index, 0u);
    EXPECT_EQ(seen[7].code, 0u);
    EXPECT_EQ(seen[7].size, 0u);
    EXPECT_EQ(seen[7].index, 1u);
}

TEST_F(Storage, CheckVersion) {
    int32_t major = 0, minor = 0;
    char build = 0;
    // The wanted version is 10.00, so a different minor number is accepted while a different major
    // is refused.
    EXPECT_EQ(storage->CheckVersion(10, 3, &major, &minor, 'r', &build), 0u);
    EXPECT_EQ(major, 10);
    EXPECT_EQ(build, 'r');
    EXPECT_EQ(storage->CheckVersion(9, 0, &major, &minor, 'r', &build),
              zverr::COMMON_INVALID_INTERFACE_VERSION);
    EXPECT_EQ(storage->CheckVersion(10, 0, &major, &minor, 'd', &build), zverr::COMMON_WRONG_BUILD);
    const std::string log = zvtest::GetCapturedLog();
    // Capture starts again here because TearDown takes the log once more.
    zvtest::CaptureLog();
    EXPECT_NE(log.find("Version mismatch: we want core v.10.00, was loaded v.09.00"),
              std::string::npos);
    EXPECT_NE(log.find("Build mismatch: we want core build 'r', was loaded 'd'"),
              std::string::npos);
}

// Revisions handed over at creation are kept only together with a scheme and without flag 0x100.
// In all three cases PrepareScheme then leaves one entry per table.
TEST_F(Storage, RevisionsGivenAtOpen) {
    const int64_t revs[] = {4, 5};
    struct Case {
        uint32_t flags;
        NS_ZvSysScheme::ZvDBScheme* scheme;
        size_t kept;
    };
    for (const Case& c :
         {Case{1, scheme.get(), 2}, Case{0x101, scheme.get(), 0}, Case{1, nullptr, 0}}) {
        CZvRcPtr<CBaselessStorage> s(
            new CBaselessStorage(c.scheme, Record, &seen, revs, 2, c.flags));
        EXPECT_EQ(s->Revisions().size(), c.kept) << c.flags;
        EXPECT_EQ(s->PrepareScheme(scheme.get()), 0u);
        EXPECT_EQ(s->Revisions().size(), 2u);
    }
}

}  // namespace
}  // namespace zvrepltest
