// Trace routes through the user service on test doubles: the start from a
// program, and the hops at an intermediate router and at the destination
// (reports posted to the start address, the body passed on, TTL, the turn
// back).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/router_test_support.h"
#include "user/user_service.h"
#include "zvsys/compose.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/zv_time.h"
#include "zvtest/log_capture.h"
#include "zvtest/router_stub.h"

namespace {

using NS_RouterUser::CMqUserService;

struct Frame {
    uint32_t type;
    std::string body;
};

// The next hop: keeps what is posted or sent to it.
struct Next : routertest::FakeConnection {
    ZvErrCode PostLLMsg(uint32_t type, const void* body, uint32_t size, uint32_t) override {
        frames.push_back({type, std::string(static_cast<const char*>(body), size)});
        return 0;
    }
    // Cuts the type and the body out of a complete frame, so that a frame sent this way is stored
    // just like a posted one. The header takes 20 bytes, with the type at offset 12.
    ZvErrCode Send(IBytesWLen* frame, ICs* held) override {
        const auto* bytes = static_cast<const char*>(frame->GetConstData());
        uint32_t type = 0;
        std::memcpy(&type, bytes + 12, 4);
        frames.push_back({type, std::string(bytes + 20, frame->GetLength() - 20)});
        return Unlocked(held);
    }
    std::vector<Frame> frames;
};

// Router N2: every address routes to `next`; posts without an address are
// the reports.
struct Router : zvtest::RouterStub {
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        std::snprintf(buffer, size, "N2");
        return 0;
    }
    // Splits at the first dot: "N3.router" gives "N3" and "router", and ".router" gives this
    // router's own name N2. Without a dot the whole text is the node and the program is empty. The
    // two lengths are read as buffer sizes and are not updated.
    ZvErrCode SplitAddress(const char* address, char* node, uint32_t* node_length, char* app,
                           uint32_t* app_length) override {
        std::string text(address);
        const size_t dot = text.find('.');
        std::string n = text.substr(0, dot),
                    a = dot == std::string::npos ? "" : text.substr(dot + 1);
        if (n.empty() && dot == 0) n = "N2";
        std::snprintf(node, *node_length, "%s", n.c_str());
        std::snprintf(app, *app_length, "%s", a.c_str());
        return 0;
    }
    // Hands out a counted reference that the caller must release. `kind` may be null. The address
    // is recorded but has no influence on the result.
    ZvErrCode GetRoute(const char* address, IMsgConnection** c, uint32_t* kind, uint8_t) override {
        routes.push_back(address);
        next.AddRef();
        *c = &next;
        if (kind) *kind = 1;
        return 0;
    }
    // This address becomes the start of a trace begun by a program, which is why that test expects
    // "N2.A".
    ZvErrCode GetConnAddress(IMsgConnection*, char* buffer, size_t size, uint32_t) override {
        std::snprintf(buffer, size, "N2.A");
        return 0;
    }
    // Only the low byte of the flags is checked, so other bits may be set. The body is copied by
    // size because it is a binary message block.
    ZvErrCode PostLLMsg(const char* address, uint32_t type, const void* body, uint32_t size,
                        uint32_t flags) override {
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(type, 0x4004u);
        EXPECT_EQ(flags & 0xFF, 3u);
        reports.emplace_back(static_cast<const char*>(body), size);
        return 0;
    }
    Next next;
    std::vector<std::string> routes, reports;
};

struct Services : zvtest::ModuleServicesStub {
    IRouter* GetRouter() override { return &router; }
    Router router;
};

struct Hop {
    std::string node;
    uint32_t hops;
    uint8_t direction;
};

// Hop records "tcu4u1" one after another.
std::vector<Hop> Records(const void* data, uint64_t size) {
    std::vector<Hop> out;
    CZvParseState state(data, size);
    while (state.position < size) {
        ZvTIME time;
        const char* node = nullptr;
        Hop hop{};
        if (ZvMsgParseGetPointer(&state, "tcu4u1", &time, &node, &hop.hops, &hop.direction) != 0)
            break;
        // The parser returns a pointer for the name, so it is copied into the record here and does
        // not depend on the block afterwards.
        hop.node = node ? node : "";
        out.push_back(hop);
    }
    return out;
}

// Builds the body in the layout that ReadPassed takes apart: two addresses, four numbers, then the
// records appended to the same buffer. The carried records share one time, which no test looks at.
std::string TraceBody(const char* to, const char* start, uint32_t id, uint32_t hops, uint32_t ttl,
                      uint32_t flags, const std::vector<Hop>& carried = {}) {
    CZvComposeBuffer b;
    EXPECT_EQ(ZvMsgCompose(&b, "ccu4u4u4u4", to, start, id, hops, ttl, flags), 0u);
    ZvTIME now;
    ZvTimeGetCurrent(&now);
    for (const Hop& h : carried)
        EXPECT_EQ(ZvMsgCompose(&b, "tcu4u1", &now, h.node.c_str(), h.hops, h.direction), 0u);
    return std::string(reinterpret_cast<const char*>(b.data), b.length);
}

struct Report {
    std::string to, from;
    uint32_t type = 0, id = 0, flags = 0;
    std::vector<Hop> hops;
};

// A report is a message block: the trace's id and flags are named fields, and its body is a run of
// hop records. Fields that are missing stay 0 or empty.
Report ReadReport(const std::string& block) {
    Report r;
    CZvMsgPtr msg;
    uint64_t used = 0;
    EXPECT_EQ(ZvMsgCreateMessageFromBlock(block.data(), block.size(), msg.Put(), &used), 0u);
    const char* to = nullptr;
    ZvMsgGetAddrTo(msg, &to);
    r.to = to ? to : "";
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, "Zv_From", &data, &size) == 0 && data)
        r.from = static_cast<const char*>(data);
    ZvMsgGetType(msg, &r.type);
    ZvMsgCopyFieldUINT32(msg, "ZvMQTRACERT_Id", &r.id);
    ZvMsgCopyFieldUINT32(msg, "ZvMQTRACERT_Flags", &r.flags);
    ZvMsgGetBody(msg, &data, &size);
    r.hops = Records(data, size);
    return r;
}

// The fixed part of a passed-on hop frame and its records.
struct Passed {
    std::string to, start;
    uint32_t id = 0, hops = 0, ttl = 0, flags = 0;
    std::vector<Hop> records;
};

Passed ReadPassed(const std::string& body) {
    Passed p;
    CZvParseState state(body.data(), body.size());
    const char *to = nullptr, *start = nullptr;
    EXPECT_EQ(
        ZvMsgParseGetPointer(&state, "ccu4u4u4u4", &to, &start, &p.id, &p.hops, &p.ttl, &p.flags),
        0u);
    p.to = to ? to : "";
    p.start = start ? start : "";
    // After the fixed part has been parsed, `position` is where the records begin, and what
    // remains of the body is their size.
    p.records = Records(body.data() + state.position, body.size() - state.position);
    return p;
}

class UserTraceTest : public ::testing::Test {
  protected:
    // Capturing begins before the body of each test, so a test can search for what the service
    // logged during its hops.
    UserTraceTest() : user(&services) { zvtest::CaptureLog(); }
    ~UserTraceTest() override { zvtest::GetCapturedLog(); }
    // Inside the fixture this method hides the struct of the same name, which is why the tests
    // write ::Hop for a record. The connection is null, since a hop frame is handled without it
    // here.
    ZvErrCode Hop(uint32_t type, const std::string& body) {
        LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.size()), type, 0};
        return user.ProcessLLMsg(&h, body.data(), nullptr);
    }
    Services services;
    CMqUserService user;
};

TEST_F(UserTraceTest, TtlOfOneEndsAtTheFirstRouterWithOneReport) {
    // The frame comes with hop count 0 and TTL 1. This router counts itself as hop 1, which uses
    // up the TTL, so it reports to the start address and passes nothing on.
    EXPECT_EQ(Hop(0x7000, TraceBody("N3.router", "N1.A", 9, 0, 1, 0)), 0u);
    ASSERT_EQ(services.router.reports.size(), 1u);
    const Report r = ReadReport(services.router.reports[0]);
    EXPECT_EQ(r.type, 4u);
    EXPECT_EQ(r.to, "N1.A");
    EXPECT_EQ(r.from, "N2");
    EXPECT_EQ(r.id, 9u);
    EXPECT_EQ(r.flags, 0u);
    ASSERT_EQ(r.hops.size(), 1u);
    EXPECT_EQ(r.hops[0].node, "N2");
    EXPECT_EQ(r.hops[0].hops, 1u);
    EXPECT_EQ(r.hops[0].direction, 1);
    EXPECT_TRUE(services.router.next.frames.empty());
    EXPECT_NE(zvtest::GetCapturedLog().find("Tracert message TTL expired"), std::string::npos);
}

TEST_F(UserTraceTest, HopsPassOnWithTheirRecords) {
    struct Case {
        const char* what;
        uint32_t type;
        const char* to;
        uint32_t flags;
        bool final;
        uint32_t next_type;  // 0: not passed on
        const char* next_to;
        size_t next_records;
    };
    // Flag 2 makes the records travel along, and flag 1 asks for the way back. With flags 3 at the
    // destination, the frame turns into 0x7001 and goes to "N1.router", made from the node of the
    // start address "N1.A". With flags 2 the trace ends there.
    const Case cases[] = {
        {"intermediate, records carried", 0x7000, "N3.router", 2, false, 0x7000, "N3.router", 2},
        {"intermediate, no records", 0x7000, "N3.router", 0, false, 0x7000, "N3.router", 0},
        {"destination", 0x7000, "N2.router", 2, true, 0, "", 0},
        {"destination, back to the start", 0x7000, "N2.router", 3, false, 0x7001, "N1.router", 2},
        {"back at the start node", 0x7001, "N2.router", 3, true, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one router, so what the previous row left must be cleared before anything
        // is counted.
        services.router.reports.clear();
        services.router.next.frames.clear();
        const std::vector<::Hop> carried = {{"N1", 1, 1}};
        // Goes in with hop count 1 and TTL 5, so a frame passed on must show 2 and 4.
        EXPECT_EQ(Hop(c.type, TraceBody(c.to, "N1.A", 4, 1, 5, c.flags,
                                        (c.flags & 2) ? carried : std::vector<::Hop>{})),
                  0u);
        ASSERT_EQ(services.router.reports.size(), 1u);
        const Report r = ReadReport(services.router.reports[0]);
        // 0x20000 marks the last report of a trace. Reports from routers on the way have flags 0,
        // whatever flags the trace itself has.
        EXPECT_EQ(r.flags, c.final ? 0x20000u : 0u);
        // With flag 2 the report holds the carried N1 record followed by this router's own.
        // Without it, only the router's own is there.
        ASSERT_EQ(r.hops.size(), (c.flags & 2) ? 2u : 1u);
        EXPECT_EQ(r.hops.back().node, "N2");
        EXPECT_EQ(r.hops.back().hops, 2u);
        // Direction is 1 on the way out and 0 on the way back. The row that turns at the
        // destination still reports 1, because its frame arrived as 0x7000.
        EXPECT_EQ(r.hops.back().direction, c.type == 0x7000 ? 1 : 0);
        if (c.next_type == 0) {
            EXPECT_TRUE(services.router.next.frames.empty());
            continue;
        }
        ASSERT_EQ(services.router.next.frames.size(), 1u);
        EXPECT_EQ(services.router.next.frames[0].type, c.next_type);
        const Passed p = ReadPassed(services.router.next.frames[0].body);
        EXPECT_EQ(p.to, c.next_to);
        EXPECT_EQ(p.start, "N1.A");
        EXPECT_EQ(p.hops, 2u);
        EXPECT_EQ(p.ttl, 4u);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.records.size(), c.next_records);
    }
}

TEST_F(UserTraceTest, ProgramStartsATraceOrIsRefused) {
    Next program;
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t code;
    };
    // A refusal is no failure of ProcessLLMsg, which returns 0 in both cases. The program learns
    // of it from code 2 in its answer.
    for (const Case& c : {Case{"started", 1, 0}, Case{"flags of 4 or more", 4, 2}}) {
        SCOPED_TRACE(c.what);
        services.router.next.frames.clear();
        program.frames.clear();
        CZvMsgPtr msg;
        ASSERT_EQ(ZvMsgCreateMessage(msg.Put()), 0u);
        ZvMsgSetCategory(msg, "Zv_System");
        ZvMsgSetType(msg, 3);
        ZvMsgSetAddrTo(msg, "N9.router");
        ZvMsgSetFieldUINT32(msg, "ZvMQTRACERT_Id", 11);
        ZvMsgSetFieldUINT32(msg, "ZvMQTRACERT_Flags", c.flags);
        uint64_t size = 0;
        ZvMsgGetMessageBlockSize(msg, &size);
        // The request is a 4-byte operation number followed by the message block. Writing 5 into
        // the first of the zero bytes makes the number 5 when the low byte comes first.
        std::string body(4 + size, '\0');
        body[0] = 5;  // operation number
        ZvMsgSaveMessageToBlock(msg, body.data() + 4, size);
        LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.size()), 0x4003, 0};
        // Unlike a hop, a request from a program needs its connection, because the answer is sent
        // there.
        EXPECT_EQ(user.ProcessLLMsg(&h, body.data(), &program), 0u);
        ASSERT_EQ(program.frames.size(), 1u);
        EXPECT_EQ(program.frames[0].type, 0x5001u);
        uint32_t answer[4] = {};
        // The first 16 bytes are taken as four numbers: the operation number comes back first, so
        // the program can match the answer, and the code second.
        std::memcpy(answer, program.frames[0].body.data(), 16);
        EXPECT_EQ(answer[0], 5u);
        EXPECT_EQ(answer[1], c.code);
        if (c.code != 0) {
            // Flags of 4 are turned down before anything is sent, so no other router sees the
            // trace.
            EXPECT_TRUE(services.router.next.frames.empty());
            continue;
        }
        ASSERT_EQ(services.router.next.frames.size(), 1u);
        EXPECT_EQ(services.router.next.frames[0].type, 0x7000u);
        const Passed p = ReadPassed(services.router.next.frames[0].body);
        EXPECT_EQ(p.to, "N9.router");
        EXPECT_EQ(p.start, "N2.A");
        EXPECT_EQ(p.id, 11u);
        // The router where the trace starts does not count itself, so the frame leaves with hop
        // count 0 and the next router becomes hop 1.
        EXPECT_EQ(p.hops, 0u);
        EXPECT_EQ(p.ttl, 15u);  // the default
        EXPECT_EQ(p.flags, 1u);
    }
}

}  // namespace
