// The exports' refusals, as one table, and the size convention.
#include <gtest/gtest.h>

#include <functional>

#include "support/stream_fixture.h"
#include "support/test_scheme.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CStream;
using nm_ZvReplClient::CStreamLock;

// Calls the exported stream functions and checks the codes they return, the output they leave
// alone and the lines they log. Refused calls run as a table against one handle that no row
// manages to open. The other tests take a stream from the fixture's Opened, move it by hand with
// SetState under CStreamLock, and then call the exports from outside the lock. The test storage
// records what the stream asks of it, so its call list shows how far an open or a close got.
NS_ZvSysScheme::ZvDBScheme* const kResume = ZvREPL_SCHEME_RESUME;

// Both callbacks do nothing. They only supply a non-null pointer, so that a row passing one is
// refused because of some other argument.
void Callback(ZvDBRecord*, uint64_t, ZvMsg*, void*, uint64_t) {}
ZvErrCode VaCallback(uint32_t, void*, ...) {
    return 0;
}

TEST_F(StreamTest, Refusals) {
    ZvReplDatastream h = nullptr;
    ASSERT_EQ(ZvReplCreateDatastream(&h), 0u);
    m_stream = h;
    // Keeps the pointer value of a stream that no longer exists. Freeing it again is expected to
    // succeed like freeing null, while the other calls on it must answer 2.
    ZvReplDatastream freed = nullptr;
    ASSERT_EQ(ZvReplCreateDatastream(&freed), 0u);
    ASSERT_EQ(ZvReplFreeDatastream(freed), 0u);
    void* conn = m_conn;
    CTestStorage* storage = NewStorage();
    const std::string long_name(64, 'n');
    // The lambdas capture these by reference. Since size starts at 0, the check after the table
    // shows that neither call given its address wrote to it before refusing.
    uint32_t state = 0, size = 0;

    struct Case {
        const char* what;
        std::function<ZvErrCode()> call;
        ZvErrCode expected;
    };
    // Rows run in order on the same h. The late rows expecting 15, 27 and 0xA000 rely on every
    // open above them having been refused, because a successful one would give h a storage and a
    // state.
    const Case cases[] = {
        {"free null", [] { return ZvReplFreeDatastream(nullptr); }, 0},
        {"free freed", [&] { return ZvReplFreeDatastream(freed); }, 0},
        {"close null", [] { return ZvReplCloseDatastream(nullptr); }, 2},
        {"state of freed", [&] { return ZvReplGetDatastreamState(freed, &state); }, 2},
        {"close freed", [&] { return ZvReplCloseDatastream(freed); }, 2},
        {"state out null", [&] { return ZvReplGetDatastreamState(h, nullptr); }, 2},
        {"busy retry 0", [] { return ZvReplSetDBBusyRetryOpt(0, 1); }, 2},
        {"open 0x400",
         [&] {
             // 0x401 is type 1 with bit 0x400 added. This bit is answered with 2, unlike bit
             // 0x20000 below, which is answered with 16.
             return ZvReplOpenDatastream(h, conn, "FUT", 0x401, Callback, nullptr, nullptr, nullptr,
                                         0);
         },
         2},
        {"open 0x20000",
         [&] {
             // 0x20001 is type 1 plus bit 0x20000. The same flag goes through each open variant
             // and must give 16 in all of them, so a new variant needs its own row.
             return ZvReplOpenDatastream(h, conn, "FUT", 0x20001, Callback, nullptr, nullptr,
                                         nullptr, 0);
         },
         16},
        {"open ex 0x20000",
         [&] {
             return ZvReplOpenDatastreamEx(h, conn, "FUT", 0x20001, Callback, nullptr, nullptr,
                                           nullptr, 0);
         },
         16},
        {"open va 0x20000",
         [&] {
             return ZvReplOpenDatastreamVA(h, conn, "FUT", 0x20001, VaCallback, nullptr, nullptr,
                                           nullptr, 0);
         },
         16},
        {"open va ex 0x20000",
         [&] {
             return ZvReplOpenDatastreamVAEx(h, conn, "FUT", 0x20001, VaCallback, nullptr, nullptr,
                                             nullptr, 0);
         },
         16},
        {"open db 0x20000",
         [&] {
             return ZvReplOpenDatastreamDB(h, conn, "FUT", 0x20001, "DSN=x", nullptr, nullptr,
                                           nullptr);
         },
         16},
        {"open db revs 0x20000",
         [&] {
             return ZvReplOpenDatastreamDBWithRevisions(h, conn, "FUT", 0x20001, "DSN=x", nullptr,
                                                        nullptr, nullptr, nullptr, 0);
         },
         16},
        {"open db conn 0x20000",
         [&] {
             return ZvReplOpenDatastreamDBConn(h, conn, "FUT", 0x20001, conn, nullptr, nullptr,
                                               nullptr);
         },
         16},
        {"open isam 0x20000",
         [&] {
             return ZvReplOpenDatastreamISAMConn(h, conn, "FUT", 0x20001, conn, Callback, nullptr,
                                                 nullptr);
         },
         16},
        {"open isam without callback",
         [&] {
             // Type 1 and a table connection are both given, which leaves the null callback as the
             // reason for the 2. The next two rows each spoil one other argument in the same way.
             return ZvReplOpenDatastreamISAMConn(h, conn, "FUT", 1, conn, nullptr, nullptr,
                                                 nullptr);
         },
         2},
        {"open isam without table connection",
         [&] {
             return ZvReplOpenDatastreamISAMConn(h, conn, "FUT", 1, nullptr, Callback, nullptr,
                                                 nullptr);
         },
         2},
        {"open isam type 2",
         [&] {
             return ZvReplOpenDatastreamISAMConn(h, conn, "FUT", 2, conn, Callback, nullptr,
                                                 nullptr);
         },
         2},
        {"open va without callback",
         [&] {
             return ZvReplOpenDatastreamVA(h, conn, "FUT", 1, nullptr, nullptr, nullptr, nullptr,
                                           0);
         },
         2},
        {"open custom 0x20000",
         [&] {
             return ZvReplOpenDatastreamWithCustomStorage(h, conn, "FUT", 0x20001, nullptr,
                                                          storage);
         },
         16},
        {"open ex resume without data",
         [&] {
             // The resume scheme marker asks to take the scheme from resume data, so passing it
             // with null data and length 0 is refused.
             return ZvReplOpenDatastreamEx(h, conn, "FUT", 1, Callback, nullptr, kResume, nullptr,
                                           0);
         },
         2},
        {"open without callback",
         [&] {
             return ZvReplOpenDatastream(h, conn, "FUT", 1, nullptr, nullptr, nullptr, nullptr, 0);
         },
         2},
        {"open db type 2",
         [&] {
             return ZvReplOpenDatastreamDB(h, conn, "FUT", 2, "DSN=x", nullptr, nullptr, nullptr);
         },
         2},
        {"open db no connect string",
         [&] {
             return ZvReplOpenDatastreamDB(h, conn, "FUT", 1, nullptr, nullptr, nullptr, nullptr);
         },
         2},
        {"open db conn type 2",
         [&] {
             return ZvReplOpenDatastreamDBConn(h, conn, "FUT", 2, conn, nullptr, nullptr, nullptr);
         },
         2},
        {"open freed",
         [&] {
             // With a live handle these same arguments open successfully in
             // OpenEmptiesOrLoadsTheStateEvenWhenRefusedLater, so the 2 here comes from the freed
             // handle alone.
             return ZvReplOpenDatastreamWithCustomStorage(freed, conn, "FUT", 1, nullptr, storage);
         },
         2},
        {"open name of 64",
         [&] {
             // The name has 64 characters, 65 bytes with its terminator, and is refused. The
             // neighbouring rows use the short name, so only the length differs.
             return ZvReplOpenDatastreamWithCustomStorage(h, conn, long_name.c_str(), 1, nullptr,
                                                          storage);
         },
         2},
        {"open no connection",
         [&] {
             return ZvReplOpenDatastreamWithCustomStorage(h, nullptr, "FUT", 1, nullptr, storage);
         },
         2},
        {"open no storage",
         [&] { return ZvReplOpenDatastreamWithCustomStorage(h, conn, "FUT", 1, nullptr, nullptr); },
         2},
        {"request without storage", [&] { return ZvReplRequestDatastream(h, nullptr, 0); }, 27},
        {"resume data out null", [&] { return ZvReplGetResumeData(h, nullptr, nullptr); }, 2},
        {"resume data before any scheme", [&] { return ZvReplGetResumeData(h, nullptr, &size); },
         15},
        {"server address while closed", [&] { return ZvReplGetServerAddress(h, nullptr, &size); },
         0xA000},
        {"extra info of 2049",
         [&] { return ZvReplSetExtraInfo(h, std::string(2049, 'x').c_str()); }, 8},
        {"extra info of 2048",
         [&] { return ZvReplSetExtraInfo(h, std::string(2048, 'x').c_str()); }, 0},
        {"db connection without storage",
         [&] {
             // h has never been given a storage, hence 27. A stream that does hold the test
             // storage answers COMMON_NOT_SUPPORTED instead, which protocol_test.cpp uses to tell
             // the two situations apart.
             void* db = nullptr;
             return ZvReplGetDBConnection(h, &db);
         },
         27},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(size, 0u);
    // The log is taken once for the whole table, so the searches below prove that some row wrote
    // each text, not which one. They stop at "strm 0x" because the pointer after it changes from
    // run to run.
    const std::string log = TakeLog();
    EXPECT_NE(
        log.find("Wrong datastream type. Only client without base can work in only online mode"),
        std::string::npos);
    EXPECT_NE(log.find("Length of ExtraInfoStr more than 2048;strm 0x"), std::string::npos);
    EXPECT_NE(log.find("Cannot request,storage is NULL;strm 0x"), std::string::npos);
    EXPECT_EQ(storage->Calls().size(), 0u);  // no refused open touched the storage
}

// Moves one stream through several states and repeats calls whose answer depends on them. The
// state is set directly, without the protocol steps that would normally lead there.
TEST_F(StreamTest, RefusalsByState) {
    CStream* s = Opened(NewStorage(), ZvREPL_STATE_OPENED);
    EXPECT_EQ(ZvReplRequestDatastream(s, nullptr, 0), zverr::REPL_WRONG_STATE);
    EXPECT_EQ(ZvReplRequestDatastreamDB(s), zverr::REPL_WRONG_STATE);
    // In the opened state a null scheme is refused for the scheme itself. The same call while
    // resolving gives REPL_WRONG_STATE, so the state check decides before the scheme is looked at.
    EXPECT_EQ(ZvReplSetDatastreamScheme(s, nullptr), zverr::REPL_WRONG_SCHEME);
    {
        // The block ends the lock before the next export is called; only the state change needs
        // it.
        CStreamLock lock(*s);
        s->SetState(ZvREPL_STATE_RESOLVING);
    }
    EXPECT_EQ(ZvReplSetExtraInfo(s, "x"), zverr::REPL_WRONG_STATE);
    EXPECT_EQ(ZvReplSetDatastreamScheme(s, nullptr), zverr::REPL_WRONG_STATE);
    // A stream that is open refuses a second open.
    EXPECT_EQ(ZvReplOpenDatastreamWithCustomStorage(s, m_conn, "FUT", 1, nullptr, NewStorage()),
              zverr::COMMON_ALREADY_INITIALIZED);
    {
        CStreamLock lock(*s);
        s->SetState(ZvREPL_STATE_SCHEME_SETTING);
    }
    EXPECT_EQ(ZvReplSetFilter(s, 0, nullptr, nullptr), zverr::REPL_WRONG_STATE);
}

// A null buffer asks for the size, a short buffer is refused, and a large enough one is filled.
// Server address and resume data both follow this pattern.
TEST_F(StreamTest, SizeConvention) {
    CStream* s = Opened(NewStorage(), ZvREPL_STATE_OPENED);
    uint32_t size = 0;
    EXPECT_EQ(ZvReplGetServerAddress(s, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    // The reported size includes the terminating zero, so a caller can allocate exactly this many
    // bytes.
    EXPECT_EQ(size, std::strlen(kServer) + 1);
    // Four bytes hold three characters and a terminator, so this case depends on kServer being at
    // least four characters long.
    char small[4];
    size = sizeof small;
    EXPECT_EQ(ZvReplGetServerAddress(s, small, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    char buf[64];
    size = sizeof buf;
    EXPECT_EQ(ZvReplGetServerAddress(s, buf, &size), 0u);
    EXPECT_STREQ(buf, kServer);
    // Starts at 9 so that reading 0 afterwards proves the call wrote the value.
    uint32_t flags = 9;
    EXPECT_EQ(ZvReplClientGetServerFlagsInt(s, &flags), 0u);
    EXPECT_EQ(flags, 0u);

    // Resume data: refreshed from the storage from state 25 on.
    nm_ZvReplClient::CSchemePtr scheme(MakeScheme(2));
    static_cast<CTestStorage*>(s->Storage())->revisions = {4, 5};
    {
        CStreamLock lock(*s);
        // Without a scheme in the binary state the resume data call would answer 15, as in the
        // Refusals table.
        ASSERT_EQ(s->m_binary_state.SetScheme(scheme.get()), 0u);
        s->SetState(ZvREPL_STATE_SCHEME_SET);
    }
    size = 0;
    EXPECT_EQ(ZvReplGetResumeData(s, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    std::vector<uint8_t> data(size);
    EXPECT_EQ(ZvReplGetResumeData(s, data.data(), &size), 0u);
    // Loading the bytes into a fresh object checks them by content. Nothing here put 4 and 5 into
    // the stream's own state, so finding them shows they were fetched from the storage during the
    // call.
    nm_ZvReplClient::CBinaryState loaded;
    ASSERT_EQ(loaded.Load(data.data(), data.size()), 0u);
    EXPECT_EQ(loaded.Revisions(), (std::vector<int64_t>{4, 5}));
}

TEST_F(StreamTest, OpenEmptiesOrLoadsTheStateEvenWhenRefusedLater) {
    ZvReplDatastream h = nullptr;
    ASSERT_EQ(ZvReplCreateDatastream(&h), 0u);
    m_stream = h;
    nm_ZvReplClient::CSchemePtr scheme(MakeScheme(1));
    nm_ZvReplClient::CBinaryState state;
    ASSERT_EQ(state.SetScheme(scheme.get()), 0u);
    CZvComposeBuffer b;
    ASSERT_EQ(state.Serialise(&b), 0u);
    // The argument-list variant starts the opening with the state loaded.
    EXPECT_EQ(ZvReplOpenDatastreamVAEx(h, m_conn, "FUT", 1, VaCallback, nullptr, nullptr, b.data,
                                       static_cast<uint32_t>(b.length)),
              0u);
    uint32_t size = 0;
    EXPECT_EQ(ZvReplGetResumeData(h, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, b.length);
    // Needed before the next attempt: a stream that is still open would answer
    // COMMON_ALREADY_INITIALIZED and the damaged data would never be looked at.
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    const uint8_t damaged[] = {2, 0, 0, 0, 1};
    // The block cannot be parsed, so the open fails with the parser's code. The next open succeeds
    // without a close in between, so this failure leaves the stream closed.
    EXPECT_EQ(ZvReplOpenDatastreamEx(h, m_conn, "FUT", 1, Callback, nullptr, nullptr, damaged,
                                     sizeof damaged),
              zverr::MSG_BAD_PARSE_BLOCK);
    // The custom storage: the opening starts (state 10, in the registry),
    // with the state emptied.
    CTestStorage* storage = NewStorage();
    EXPECT_EQ(ZvReplOpenDatastreamWithCustomStorage(h, m_conn, "FUT", 1, nullptr, storage), 0u);
    EXPECT_EQ(ZvReplGetResumeData(h, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    // An emptied state still answers COMMON_REAL_SIZE_RETURNED, with size 0. That differs from the
    // stream in Refusals, which was never opened and answers 15.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(h->GetState(), ZvREPL_STATE_RESOLVING);
    // One entry remains after three attempts: the close removed the first, the refused open left
    // none, and the last is still resolving.
    EXPECT_EQ(nm_ZvReplClient::RegistryCount(), 1u);
}

// Startup and cleanup are counted. With the extra start here it takes two cleanups to reach the
// last one, and only that one closes streams.
TEST_F(StreamTest, CleanupClosesEveryOpenStream) {
    CTestStorage* storage = NewStorage();
    // The online state matters, because closing a stream that is still resolving posts no CLOSE
    // and the wait for the frame below would fail.
    Opened(storage, ZvREPL_STATE_ONLINE);
    ASSERT_EQ(ZvReplStartup(), 0u);  // a second start only counts
    ZvReplCleanup();
    // The emptiness test comes first because back() on an empty list is undefined.
    EXPECT_TRUE(storage->Calls().empty() || storage->Calls().back() != "OnClose:0x0");
    ZvReplCleanup();  // the last one
    EXPECT_EQ(storage->Calls().back(), "OnClose:0x0");
    // Cleanup closed the stream but did not free it, so the handle can still be asked for its
    // state.
    EXPECT_EQ(m_stream->GetState(), 0u);
    // The CLOSE went out before the message-queue client stopped.
    zvpeer::Bytes frame;
    ASSERT_TRUE(m_peer.WaitFrame(0x4004, 0, 2000, &frame));
    CZvMsgPtr close;
    uint64_t used = 0;
    // The message block starts 20 bytes into the frame, so the same 20 are taken off the length.
    ASSERT_EQ(ZvMsgCreateMessageFromBlock(frame.data() + 20, frame.size() - 20, close.Put(), &used),
              0u);
    uint32_t type = 0;
    ZvMsgGetType(close, &type);
    EXPECT_EQ(type, 13u);
    // The four zero bytes are reason 0, the same value the storage received as OnClose:0x0.
    EXPECT_EQ(Body(close), (std::vector<uint8_t>{0, 0, 0, 0}));
    ASSERT_EQ(ZvReplStartup(), 0u);  // for TearDown's cleanup
}

}  // namespace
}  // namespace zvrepltest
