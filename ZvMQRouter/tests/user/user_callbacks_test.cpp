// The answers of the callbacks that finish a program's request later: what
// each sends on the program's connection, and nothing after a detach.
#include "user/user_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/router_test_support.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

namespace {

using namespace NS_RouterUser;

// The way of sending is recorded as well as the content, because the callbacks differ in which of
// the three calls they use.
struct Sent {
    const char* how;  // "post", "send-ll" or "send"
    uint32_t type;
    std::string body;
};

struct Program : routertest::FakeConnection {
    ZvErrCode PostLLMsg(uint32_t type, const void* body, uint32_t size, uint32_t) override {
        sent.push_back({"post", type, std::string(static_cast<const char*>(body), size)});
        return 0;
    }
    ZvErrCode SendLLMsg(uint32_t type, const void* body, uint32_t size, ICs* held,
                        uint32_t) override {
        sent.push_back({"send-ll", type, std::string(static_cast<const char*>(body), size)});
        return Unlocked(held);
    }
    // Here the frame comes with its 20-byte header: the type is the fourth 4-byte field, at offset
    // 12, and the body starts at 20. A frame must be at least 20 bytes long, or the length
    // subtraction would wrap.
    ZvErrCode Send(IBytesWLen* frame, ICs* held) override {
        const auto* bytes = static_cast<const char*>(frame->GetConstData());
        uint32_t type = 0;
        std::memcpy(&type, bytes + 12, 4);
        sent.push_back({"send", type, std::string(bytes + 20, frame->GetLength() - 20)});
        return Unlocked(held);
    }
    std::vector<Sent> sent;
};

// Lays the values out in the machine's byte order with no padding, so U32s({5, 0}) is eight bytes.
std::string U32s(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

TEST(UserCallbacks, EachAnswerHasItsFrame) {
    Program program;
    {
        // The callbacks are reference counted and are never deleted directly: the test owns the
        // first reference and ends each with Release().
        auto* login = new CLoginCallback(&program, 3);
        login->LoginSucceeded(77);
        auto* failed = new CLoginCallback(&program, 4);
        failed->LoginFailed(6);
        auto* logout = new CLogoutCallback(&program, 5);
        // No Release() follows, and the count still ends at 1, so this getter adds no reference,
        // unlike the one of the login callback below.
        EXPECT_EQ(logout->GetConnection(), &program);
        logout->LogoutSucceeded();
        auto* reg = new CServRegRequest(&program, 6);
        reg->Failed(0x9000);
        auto* resolve = new CServResolveRequest(&program, 0x1122334455667788ull);
        resolve->Failed("SVC", 0x9002);
        for (IRc* rc : std::initializer_list<IRc*>{reg, resolve}) rc->Release();
        login->Release();
        failed->Release();
        logout->Release();
    }
    EXPECT_EQ(program.rc.load(), 1);  // every reference given back
    // The 64-bit id with its low byte first. All eight bytes differ, so a shortened or swapped id
    // would show.
    const std::string send_id("\x88\x77\x66\x55\x44\x33\x22\x11", 8);
    // The rows follow the order of the calls above. A login success carries the request's number,
    // a 0 and the login id, while a failure carries the number and the code. The service name
    // "SVC" does not appear in the failed resolve.
    const std::vector<Sent> expected = {
        {"post", 0x5003, U32s({3, 0, 77})},
        {"post", 0x5000, U32s({4, 6})},
        {"post", 0x5000, U32s({5, 0})},
        {"send", 0x5000, U32s({6, 0x9000})},
        {"send-ll", 0x4009, send_id + U32s({0x9002})},
    };
    ASSERT_EQ(program.sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(program.sent[i].how, expected[i].how);
        EXPECT_EQ(program.sent[i].type, expected[i].type);
        EXPECT_EQ(program.sent[i].body, expected[i].body);
    }
}

TEST(UserCallbacks, ResolvedServiceIsAReplyWithTheAddress) {
    Program program;
    auto* resolve = new CServResolveRequest(&program, 42);
    resolve->Resolved("SVC", "N1.app");
    resolve->Release();
    ASSERT_EQ(program.sent.size(), 1u);
    EXPECT_EQ(program.sent[0].type, 0x4005u);
    const std::string& block = program.sent[0].body;
    uint32_t type = 0;
    uint64_t send_id = 0, reply_id = 0, size = 0;
    const char *from = nullptr, *to = nullptr, *category = nullptr;
    const void* body = nullptr;
    ASSERT_EQ(ZvMsgGetStandartFieldsFromBlock(block.data(), block.size(), &type, &send_id,
                                              &reply_id, &from, &to, &category, &body, &size),
              0u);
    EXPECT_EQ(type, 8u);
    EXPECT_EQ(reply_id, 42u);
    EXPECT_STREQ(from, ".router");
    EXPECT_STREQ(category, "Zv_System");
    // The length 7 includes the terminator after the six characters, which is part of the body.
    EXPECT_EQ(std::string(static_cast<const char*>(body), size), std::string("N1.app", 7));
}

TEST(UserCallbacks, DetachedLoginAnswersNothing) {
    Program program;
    auto* login = new CLoginCallback(&program, 1);
    // The login callback returns a counted reference, so it is released before the detach. The
    // final count of 1 confirms that the callback gave back its own too.
    IMsgConnection* held = login->GetConnection();
    EXPECT_EQ(held, &program);
    held->Release();
    login->DetachConnection();
    EXPECT_EQ(login->GetConnection(), nullptr);
    login->LoginSucceeded(5);
    login->LoginFailed(6);
    login->Release();
    EXPECT_TRUE(program.sent.empty());
    EXPECT_EQ(program.rc.load(), 1);
}

}  // namespace
