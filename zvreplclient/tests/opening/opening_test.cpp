// Opening a stream against the stand-in exchange's replication server.
#include <gtest/gtest.h>

#include <cstring>

#include "state/binary_state.h"
#include "support/opening_fixture.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CStreamLock;

// Drives stream opens against a server object held by the fixture and checks the state reached,
// the notifications and the calls made on the storage. A test prepares the server first, with
// streams or an override that rewrites replies, then opens a stream with a new storage and pumps
// until a state or notification appears. Expected notifications are pairs of code and error: 1 is
// opened, 2 open failed, 3 scheme set and 4 scheme set failed. Stream members are read under
// CStreamLock, and what the server saw is awaited with WaitFor, since it arrives there on its own
// time.
std::vector<std::string> Without(std::vector<std::string> calls, const std::string& prefix) {
    std::erase_if(calls, [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return calls;
}

TEST_F(OpeningTest, OpensSetsTheSchemeAndWaitsForTheRequest) {
    CTestStorage* storage = NewStorage();
    // Type 0x101 stops once the scheme is set and leaves the request to the caller, while type 1
    // goes on to request by itself.
    ZvReplDatastream h = Open(0x101, storage);
    EXPECT_EQ(State(h), ZvREPL_STATE_RESOLVING);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    EXPECT_EQ(Codes(storage), (Codes_t{{1, 0}, {3, 0}}));
    // The order matters: the storage hears of the open before the caller is notified, and its
    // tables are created and prepared before notification 3 tells the caller that the scheme is
    // set.
    EXPECT_EQ(storage->Calls(),
              (std::vector<std::string>{"AttachStream", "OnOpened", "Notify:1", "CreateStorage",
                                        "PrepareScheme", "Notify:3"}));
    EXPECT_EQ(State(h), ZvREPL_STATE_SCHEME_SET);
    uint32_t size = 0;
    // With a null buffer and size 0 the call only reports the size needed. It counts the
    // terminator: 13 characters and one zero byte give 14.
    ASSERT_EQ(ZvReplGetServerAddress(h, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, sizeof "node1.replsrv");
    {
        // The scope ends the lock before the request call below.
        CStreamLock lock(*h);
        EXPECT_EQ(h->m_recv_timeout, 30000u);  // three pings of 10000
        EXPECT_EQ(h->m_server_version, 14u);
        EXPECT_EQ(h->m_records.size(), 3u);
    }

    const int64_t revs[] = {5, 6, 7};
    ASSERT_EQ(ZvReplRequestDatastream(h, revs, 3), 0u);
    EXPECT_EQ(State(h), ZvREPL_STATE_REQUESTED);
    // The client's state is REQUESTED as soon as the call returns, but the server may not have the
    // message yet, so its side is waited for before the channels are read.
    ASSERT_TRUE(
        m_server->WaitFor([](const auto& c) { return !c.empty() && c[0].rounds == 1; }, kWait));
    const auto channels = m_server->Channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_TRUE(channels[0].scheme_set);
    ASSERT_EQ(channels[0].events.size(), 1u);
    EXPECT_EQ(channels[0].events[0].type, 7u);
    // The revisions arrive in the order given, one for each of the three tables.
    EXPECT_EQ(channels[0].events[0].revisions, (std::vector<int64_t>{5, 6, 7}));
}

TEST_F(OpeningTest, TypeOneRequestsByItself) {
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = Open(1, storage);
    // No request call is made here; the state is reached by pumping alone, and the server still
    // gets one round with a zero revision for each table.
    ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_REQUESTED; }));
    ASSERT_TRUE(
        m_server->WaitFor([](const auto& c) { return !c.empty() && c[0].rounds == 1; }, kWait));
    EXPECT_EQ(m_server->Channels()[0].events[0].revisions, (std::vector<int64_t>{0, 0, 0}));
}

TEST_F(OpeningTest, CallerSetsTheScheme) {
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = Open(0x301, storage);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_OPENED));
    // The condition never holds, so this pumps for the whole interval. It gives a scheme step that
    // started by itself time to show; with type 0x301 the stream must stay opened until the caller
    // sets a scheme.
    Pump([] { return false; }, 100);
    EXPECT_EQ(State(h), ZvREPL_STATE_OPENED);
    EXPECT_EQ(Codes(storage), (Codes_t{{1, 0}}));
    nm_ZvReplClient::CSchemePtr part(MakeSchemeOf({{"T1", {"value,c16"}}}));
    ASSERT_EQ(ZvReplSetDatastreamScheme(h, part.get()), 0u);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    EXPECT_EQ(State(h), ZvREPL_STATE_SCHEME_SET);
    CStreamLock lock(*h);
    // The partial scheme has one table, T1, which is table 1 at the server: client index 0 maps to
    // server index 1.
    EXPECT_EQ(h->m_table_map, (std::vector<uint32_t>{1}));
}

TEST_F(OpeningTest, ServerVersionAboveTheOfferFails) {
    // Only the open reply, type 1, is altered. Its version becomes 15, one above the 14 of an
    // ordinary open.
    m_server->SetOverride([](ZvMsg*, CZvMsgPtr* reply) {
        uint32_t type = 0;
        ZvMsgGetType(*reply, &type);
        if (type == 1) ZvMsgSetFieldUINT32(*reply, "Zv_Repl_Ver", 15);
    });
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = Open(0x101, storage);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_OPEN_FAILED));
    EXPECT_EQ(Codes(storage), (Codes_t{{2, 0xA007}}));
    EXPECT_EQ(State(h), ZvREPL_STATE_ERROR);
    // The failure is not just local: the client also closes the channel and gives the server the
    // same error as the reason.
    EXPECT_TRUE(m_server->WaitFor(
        [](const auto& c) {
            return !c.empty() && c[0].closed && c[0].events.back().reason == 0xA007;
        },
        2000));
}

TEST_F(OpeningTest, OpenRejectedAndFailedInTransit) {
    struct Case {
        std::function<void(ZvMsg*, CZvMsgPtr*)> answer;
        Codes_t codes;
        const char* call;
    };
    // The first case is a refusal by the server: a reply of type 2 with an error in its body,
    // which reaches the caller unchanged as 0xA009 in an open failure. The second marks the reply
    // as failed on the way; it ends as the general error notification 8, and the caller sees
    // 0xA00D instead of the 0x6004 in the field.
    const Case cases[] = {
        {[](ZvMsg*, CZvMsgPtr* reply) {
             uint32_t type = 0;
             ZvMsgGetType(*reply, &type);
             if (type != 1) return;
             ZvMsgSetType(*reply, 2);
             ZvMsgComposeBody(*reply, "u4", uint32_t{0xA009});
         },
         {{2, 0xA009}},
         "OnOpenRejected:0xA009"},
        {[](ZvMsg*, CZvMsgPtr* reply) {
             uint32_t type = 0;
             ZvMsgGetType(*reply, &type);
             if (type == 1) ZvMsgSetFieldUINT32(*reply, "repl_fail", 0x6004);
         },
         {{8, 0xA00D}},
         "OnError:0xA00D"},
    };
    for (const Case& c : cases) {
        m_server->SetOverride(c.answer);
        CTestStorage* storage = NewStorage();
        ZvReplDatastream h = Open(0x101, storage);
        // Waits for the state because the two cases send different notifications but both end in
        // ERROR.
        ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_ERROR; }));
        EXPECT_EQ(Codes(storage), c.codes);
        const auto calls = storage->Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.call), calls.end()) << c.call;
    }
}

TEST_F(OpeningTest, UnknownServiceFailsTheOpen) {
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = Open(0x101, storage, nullptr, "NOPE");
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_OPEN_FAILED));
    // The name is never resolved, so there is no channel yet. The error is 0xA00D as for a reply
    // lost in transit, but it comes as an open failure, 2, not as 8.
    EXPECT_EQ(Codes(storage), (Codes_t{{2, 0xA00D}}));
    EXPECT_EQ(State(h), ZvREPL_STATE_ERROR);
}

TEST_F(OpeningTest, ReplyAfterTheCallerClosedIsDropped) {
    CTestStorage* storage = NewStorage();
    ZvReplDatastream h = Open(0x101, storage);
    // Closes before anything was pumped, so the answer to the resolve is still to come and finds
    // the stream in state 0 instead of 10.
    ASSERT_EQ(ZvReplCloseDatastream(h), 0u);
    std::string log;
    EXPECT_TRUE(Pump([&] {
        // Log text is gathered over the pumps, as the line appears only once the late reply is
        // handled.
        log += TakeLog();
        return log.find("Stream state was changed during service resolve;currState 0; prevState 10") !=
               std::string::npos;
    }));
    EXPECT_EQ(State(h), 0u);
    // A dropped reply must not reach the caller, not even as an error.
    EXPECT_TRUE(storage->Notifications().empty());
}

TEST_F(OpeningTest, AbsentOrOddPingIntervals) {
    struct Case {
        int64_t interval;  // -1: no field
        uint32_t timeout;
    };
    // The timeout is three intervals, so 20000 gives 60000. A missing or zero interval falls back
    // to 180000. Three times 0x60000000 is 0x120000000, which does not fit 32 bits, and the result
    // must stop at the largest value instead of wrapping to 0x20000000.
    const Case cases[] = {{-1, 180000}, {0, 180000}, {20000, 60000}, {0x60000000, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        m_server->SetOverride([&](ZvMsg*, CZvMsgPtr* reply) {
            uint32_t type = 0;
            ZvMsgGetType(*reply, &type);
            if (type != 1) return;
            // A message cannot drop a field: the reply is made again without it.
            CZvMsgPtr copy;
            ZvMsgCreateMessage(copy.Put());
            ZvMsgSetCategory(copy, "Zv_Replication_S2C");
            ZvMsgSetType(copy, 1);
            ZvMsgSetAddrFrom(copy, "node1.replsrv");
            // The interval is left out of this list, so the copy has one only if the case sets it
            // below. Channel, version and token keep the server's own values, which the rest of
            // the open depends on.
            for (const char* f : {"Zv_Repl_Chan", "Zv_Repl_Ver", "Zv_Repl_Token"}) {
                const void* d = nullptr;
                uint64_t n = 0;
                ZvMsgGetBinaryField(*reply, f, &d, &n);
                ZvMsgSetField(copy, f, d, n);
            }
            // The body is taken from the old reply before the move below replaces that reply.
            const void* body = nullptr;
            uint64_t n = 0;
            ZvMsgGetBody(*reply, &body, &n);
            ZvMsgSetBody(copy, body, n);
            if (c.interval >= 0)
                ZvMsgSetFieldUINT32(copy, "Zv_Repl_Ping_Interval",
                                    static_cast<uint32_t>(c.interval));
            *reply = std::move(copy);
        });
        CTestStorage* storage = NewStorage();
        // Type 0x301 stops at the opened state; the timeout is already set by then, so no scheme
        // is needed.
        ZvReplDatastream h = Open(0x301, storage);
        ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_OPENED));
        CStreamLock lock(*h);
        EXPECT_EQ(h->m_recv_timeout, c.timeout) << c.interval;
    }
}

// A storage that keeps the stream's state, loaded with a previous session's.
std::vector<uint8_t> PreviousState(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& token,
                                   bool server_scheme_used = false) {
    nm_ZvReplClient::CBinaryState state;
    state.SetScheme(scheme);
    // Comes after SetScheme because it keeps the current number of revisions and only fills them,
    // each with 3.
    state.Revisions().assign(state.Revisions().size(), 3);
    state.SetToken(token);
    state.SetServerSchemeUsed(server_scheme_used);
    CZvComposeBuffer b;
    state.Serialise(&b);
    // Copies the bytes out, since the compose buffer goes away on return.
    return std::vector<uint8_t>(b.data, b.data + b.length);
}

TEST_F(OpeningTest, LifeNumbers) {
    // Server life number 1 (the stream's scheme); desired and stored 7.
    nm_ZvReplClient::CSchemePtr desired(ServerScheme(7));
    {
        // The stored token equals the server's, so a different life number is a contradiction: the
        // scheme is refused with 0xA00A and the stream ends in ERROR.
        CTestStorage* storage = NewStorage();
        storage->has_state = true;
        storage->state_to_read = PreviousState(desired.get(), "token-1");
        ZvReplDatastream h = Open(0x101, storage, desired.get());
        ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED));
        EXPECT_EQ(Codes(storage), (Codes_t{{1, 0}, {4, 0xA00A}}));
        EXPECT_EQ(State(h), ZvREPL_STATE_ERROR);
    }
    {
        // With another token stored, the change of life number is accepted: the storage is told
        // the server's number 1, cleared, and built anew.
        CTestStorage* storage = NewStorage();
        storage->has_state = true;
        storage->state_to_read = PreviousState(desired.get(), "old-token");
        ZvReplDatastream h = Open(0x101, storage, desired.get());
        ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
        EXPECT_EQ(Codes(storage), (Codes_t{{1, 0}, {16, 0}, {3, 0}}));
        // Reads of the stored state are dropped from the list, so the check covers only the order
        // of the remaining calls.
        const auto calls = Without(storage->Calls(), "ReadState");
        // Notification 16 follows the clearing, and the new state is saved before notification 3,
        // so a caller who hears that the scheme is set already has a state to resume from.
        EXPECT_EQ(calls,
                  (std::vector<std::string>{
                      "AttachStream", "OnOpened", "Notify:1", "OnLifeNumChanged:1", "ClearStorage",
                      "Notify:16", "CreateStorage", "PrepareScheme", "SaveState", "Notify:3"}));
        // The saved bytes are loaded back to see that they hold the server's token and its life
        // number 1, not the old token and 7.
        nm_ZvReplClient::CBinaryState saved;
        ASSERT_EQ(saved.Load(storage->saved_state.data(), storage->saved_state.size()), 0u);
        EXPECT_EQ(saved.Token(), "token-1");
        EXPECT_EQ(saved.LifeNumber(), 1);
        (void)h;
    }
    {
        // With 0x40000 the storage is given the stored scheme instead.
        CTestStorage* storage = NewStorage();
        storage->has_state = true;
        storage->state_to_read = PreviousState(desired.get(), "old-token");
        Open(0x40101, storage, desired.get());
        ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
        const auto calls = storage->Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "OnLifeNumChanged:7"), calls.end());
    }
}

TEST_F(OpeningTest, StoredSchemeKeepsTheStorage) {
    nm_ZvReplClient::CSchemePtr server(ServerScheme(1));
    // Same life number as the server's scheme but only one table with one field, so the difference
    // lies in the tables alone.
    nm_ZvReplClient::CSchemePtr other(MakeSchemeOf({{"T0", {"value,c16"}}}, 1));
    struct Case {
        NS_ZvSysScheme::ZvDBScheme* stored;
        bool recreated;
    };
    // Both cases store the current token. A stored scheme equal to the server's keeps the storage
    // as it is; a different one has it cleared and created again.
    for (const Case& c : {Case{server.get(), false}, Case{other.get(), true}}) {
        CTestStorage* storage = NewStorage();
        storage->has_state = true;
        storage->state_to_read = PreviousState(c.stored, "token-1");
        Open(0x101, storage, server.get());
        ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
        const auto calls = storage->Calls();
        const bool cleared = std::find(calls.begin(), calls.end(), "ClearStorage") != calls.end();
        const bool created = std::find(calls.begin(), calls.end(), "CreateStorage") != calls.end();
        EXPECT_EQ(cleared, c.recreated);
        EXPECT_EQ(created, c.recreated);
    }
}

TEST_F(OpeningTest, LargeStoredStateIsReadAgain) {
    CTestStorage* storage = NewStorage();
    storage->has_state = true;
    // 70000 bytes exceed the first read of 65536, so a second read must ask for the full size.
    // Contents that cannot be parsed do not stop the open, which goes on to set the scheme.
    storage->state_to_read.assign(70000, 0x5A);  // does not parse: only logged
    Open(0x101, storage);
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    const auto calls = storage->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ReadState:65536"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ReadState:70000"), calls.end());
    EXPECT_NE(TakeLog().find("Failed to parse previous state;strm 0x"), std::string::npos);
}

TEST_F(OpeningTest, SchemeRefusedAndResumeWithoutState) {
    m_server->SetOverride([](ZvMsg* request, CZvMsgPtr* reply) {
        uint32_t type = 0;
        ZvMsgGetType(request, &type);
        // Tested on the request's type, not the reply's: the answer to a scheme request, type 3,
        // gets an error code as its body.
        if (type == 3) ZvMsgComposeBody(*reply, "u4", uint32_t{0x8008});
    });
    CTestStorage* refused = NewStorage();
    Open(0x101, refused);
    ASSERT_TRUE(PumpFor(refused, ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED));
    EXPECT_EQ(Codes(refused), (Codes_t{{1, 0}, {4, 0x8008}}));
    const auto calls = refused->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "OnSchemeRejected:0x8008"), calls.end());

    // Removes the override, so the second open can fail only for its own reason: it asks to
    // resume, and its storage was given no state.
    m_server->SetOverride(nullptr);
    CTestStorage* resume = NewStorage();
    Open(0x101, resume, ZvREPL_SCHEME_RESUME);
    ASSERT_TRUE(PumpFor(resume, ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED));
    EXPECT_EQ(Codes(resume), (Codes_t{{1, 0}, {4, 2}}));
}

TEST_F(OpeningTest, ServerTablesWithExtraFieldsAreCopiedByRanges) {
    // The stream "WIDE": T0 has an extra field between the desired ones, T1
    // has its extra fields after them.
    m_server->AddStream("WIDE", MakeSchemeOf({{"T0", {"extra,i4", "value,c16", "price,d16.4"}},
                                              {"T1", {"value,c16", "price,d16.4", "tail,u8"}}}));
    nm_ZvReplClient::CSchemePtr desired(
        MakeSchemeOf({{"T0", {"value,c16", "price,d16.4"}}, {"T1", {"value,c16", "price,d16.4"}}}));
    CTestStorage* storage = NewStorage();
    // One revision for each table of the desired scheme, which has two here.
    storage->revisions = {0, 0};
    ZvReplDatastream h = Open(0x101, storage, desired.get(), "WIDE");
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    // Each table starts with three replication fields, so index 3 is the first named one. There
    // the server has "extra" where the client wants "value".
    EXPECT_NE(TakeLog().find("Not optimal scheme;tbl 'T0' (idx 0);fldIdx 3;strm 0x"),
              std::string::npos);
    CStreamLock lock(*h);
    ASSERT_EQ(h->m_layouts.size(), 2u);
    // T0 cannot be copied as one leading run because of the field in between, so its mode is 1. T1
    // matches up to its end and has only a tail to leave out, which keeps mode 0.
    EXPECT_EQ(h->m_layouts[0].raw.mode, 1u);
    EXPECT_EQ(h->m_layouts[1].raw.mode, 0u);
    // Server fields of T0 are 0 to 2 for replication, 3 extra, 4 value and 5 price. Field 3 has no
    // client field, hence -1, and field 4 goes to client field 3.
    EXPECT_EQ(h->m_layouts[0].server_fields.size(), 6u);
    EXPECT_EQ(h->m_layouts[0].server_fields[3].client_field, -1);
    EXPECT_EQ(h->m_layouts[0].server_fields[4].client_field, 3);
    EXPECT_EQ(h->m_layouts[0].server_fields[5].kind, nm_ZvReplClient::kWireDecimal);
    EXPECT_EQ(h->m_server_to_client, (std::vector<int32_t>{0, 1}));
}

// Answers from outside are checked before they are used.
TEST_F(OpeningTest, MalformedAnswers) {
    struct Case {
        const char* what;
        std::function<void(ZvMsg*, CZvMsgPtr*)> answer;
        Codes_t codes;
    };
    // Builds an override that changes one kind of reply and leaves the others alone. A want of 9
    // picks replies of the Zv_System category, which carry the resolved address; other values pick
    // replication replies by type. The result holds copies of its arguments, as it runs after this
    // call has returned.
    const auto on_type = [](uint32_t want, std::function<void(ZvMsg*)> change) {
        return [=](ZvMsg*, CZvMsgPtr* reply) {
            // Starts at a value no case asks for, so a reply whose type cannot be read is left
            // unchanged.
            uint32_t type = 99;
            ZvMsgGetType(*reply, &type);
            const void* c = nullptr;
            uint64_t n = 0;
            ZvMsgGetBinaryField(*reply, "Zv_Category", &c, &n);
            const bool system = c && std::strcmp(static_cast<const char*>(c), "Zv_System") == 0;
            if ((want == 9 && system) || (want != 9 && !system && type == want)) change(*reply);
        };
    };
    const std::string long_address(1025, 'a');
    // Each case breaks one rule. The first address is cut at its 13 characters, without the zero
    // byte, and the channel has 7 bytes, too few for a 64-bit id. Faulty channel and token fields
    // give 0x1003; a bad address or reply type gives 0xA004.
    const Case cases[] = {
        {"address without terminator",
         on_type(9, [](ZvMsg* m) { ZvMsgSetBody(m, "node1.replsrv", 13); }),
         {{8, 0xA004}}},
        {"address of 1025 characters",
         on_type(9, [&](ZvMsg* m) { ZvMsgSetBodyStr(m, long_address.c_str()); }),
         {{8, 0xA004}}},
        {"short channel",
         on_type(1, [](ZvMsg* m) { ZvMsgSetField(m, "Zv_Repl_Chan", "1234567", 7); }),
         {{8, 0x1003}}},
        {"token without terminator",
         on_type(1, [](ZvMsg* m) { ZvMsgSetField(m, "Zv_Repl_Token", "abc", 3); }),
         {{8, 0x1003}}},
        {"other reply type", on_type(1, [](ZvMsg* m) { ZvMsgSetType(m, 5); }), {{8, 0xA004}}},
    };
    for (const Case& c : cases) {
        m_server->SetOverride(c.answer);
        CTestStorage* storage = NewStorage();
        ZvReplDatastream h = Open(0x101, storage);
        // The open must end in ERROR and not hang or go on with the bad value.
        ASSERT_TRUE(Pump([&] { return State(h) == ZvREPL_STATE_ERROR; })) << c.what;
        EXPECT_EQ(Codes(storage), c.codes) << c.what;
    }
}

TEST_F(OpeningTest, TimeFieldsOfTheDesiredTables) {
    m_server->AddStream("TIMES", MakeSchemeOf({{"T", {"at,t", "n,i4"}}}), -1, Silent());
    // The attributes name the time fields: "at" has type t and is accepted, while "n" is an i4 and
    // is not.
    nm_ZvReplClient::CSchemePtr desired(MakeSchemeOf(
        {{"T", {"at,t", "n,i4"}, {{"REC_TIME_FIELD", "at"}, {"LocalTimeField", "n"}}}}));
    CTestStorage* storage = NewStorage();
    storage->revisions = {0};
    ZvReplDatastream h = Open(0x101, storage, desired.get(), "TIMES");
    ASSERT_TRUE(PumpFor(storage, ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET));
    // The wrong type is only logged and the scheme is still set. Field 4 is "n", after three
    // replication fields and "at".
    EXPECT_NE(TakeLog().find("Time field type mismatch;tbl 0;fld 4;type i4;strm 0x"),
              std::string::npos);
    CStreamLock lock(*h);
    ASSERT_EQ(h->m_layouts.size(), 1u);
    EXPECT_EQ(h->m_layouts[0].time_field, 3);
    // A rejected time field is left at -1, as if none had been named.
    EXPECT_EQ(h->m_layouts[0].local_time_field, -1);
    EXPECT_EQ(h->m_layouts[0].fields.size(), 5u);
}

TEST_F(OpeningTest, TwoStreamsOnOneConnection) {
    m_server->AddStream("OPT", MakeSchemeOf({{"Q", {"bid,d16.4"}}}), -1, Silent());
    CTestStorage* a = NewStorage();
    CTestStorage* b = NewStorage();
    b->revisions = {0};
    ZvReplDatastream ha = Open(1, a);
    ZvReplDatastream hb = Open(1, b, nullptr, "OPT");
    // Both opens run over the same connection, so each reply has to find its own stream for both
    // to get this far.
    ASSERT_TRUE(Pump([&] {
        return State(ha) == ZvREPL_STATE_REQUESTED && State(hb) == ZvREPL_STATE_REQUESTED;
    }));
    // The size is tested before the channels are indexed, as the condition may run while fewer
    // than two exist.
    ASSERT_TRUE(m_server->WaitFor(
        [](const auto& c) { return c.size() == 2 && c[0].rounds == 1 && c[1].rounds == 1; },
        kWait));
}

}  // namespace
}  // namespace zvrepltest
