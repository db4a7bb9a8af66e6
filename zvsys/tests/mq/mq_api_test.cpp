// The ZvMQ exports as a program sees them: counted starts, handles, the
// answers for handles that are not connected or do not exist, connecting
// over a plug-in, handler registration, addresses and the obsolete calls.
// The library's state is the process's: each test leaves it as it found it
// (started once by the fixture) and compares handles relatively.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zvtest/log_capture.h"
#include "loopback_transport.h"
#include "zvsys/mq.h"
#include "zvsys/mq_connection.h"
#include "zvsys/msg.h"

namespace {

using zvtest::CLoopbackTransport;

// Tests look at a handle only as a number and never dereference it.
uint64_t N(ZvMQConnHandle h) {
    return reinterpret_cast<uintptr_t>(h);
}
// Builds a handle from a chosen number, for instance one that was never given out.
ZvMQConnHandle H(uint64_t n) {
    return reinterpret_cast<ZvMQConnHandle>(static_cast<uintptr_t>(n));
}

class MqApi : public ::testing::Test {
  protected:
    // The log is captured around the start and then discarded, so start-up lines don't mix with
    // what a test checks. If the start fails, the fatal assertion keeps the test body from
    // running.
    void SetUp() override {
        zvtest::CaptureLog();
        ASSERT_EQ(ZvMQStartup(), 0u);
        zvtest::GetCapturedLog();
    }
    // Balances the one start in SetUp. A test that starts the library again must undo that itself,
    // or the count never returns to zero and state leaks into later tests.
    void TearDown() override {
        zvtest::CaptureLog();
        ZvMQCleanup();
        zvtest::GetCapturedLog();
    }
    // A failed creation is recorded but doesn't stop the test, so the handle returned can then be
    // null.
    ZvMQConnHandle Create() {
        ZvMQConnHandle h = nullptr;
        EXPECT_EQ(ZvMQCreateConnection(&h), 0u);
        return h;
    }
};

// Doesn't use the fixture, because it has to begin with the library not started at all.
TEST(MqApiStart, CountedStartsAndHandleNumbers) {
    zvtest::CaptureLog();
    ZvMQConnHandle h = nullptr;
    EXPECT_EQ(ZvMQCreateConnection(&h), zverr::MQ_NOT_INITIALIZED_YET);
    ASSERT_EQ(ZvMQStartup(), 0u);
    ASSERT_EQ(ZvMQStartup(), 0u);
    ZvMQConnHandle a = nullptr, b = nullptr;
    ASSERT_EQ(ZvMQCreateConnection(&a), 0u);
    ASSERT_EQ(ZvMQCreateConnection(&b), 0u);
    EXPECT_NE(N(a), 0u);
    EXPECT_EQ(N(b), N(a) + 1);

    // Two starts are open, so this cleanup only lowers the count to one and handle a stays usable.
    ZvMQCleanup();
    uint32_t status = 0;
    EXPECT_EQ(ZvMQGetStatus(a, &status), 0u);
    EXPECT_EQ(status, 1u);
    // The count reaches zero here: the library stops, and handles that were never freed become
    // invalid.
    ZvMQCleanup();
    EXPECT_EQ(ZvMQGetStatus(a, &status), zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(ZvMQCreateConnection(&h), zverr::MQ_NOT_INITIALIZED_YET);

    ASSERT_EQ(ZvMQStartup(), 0u);
    ASSERT_EQ(ZvMQCreateConnection(&h), 0u);
    // Numbering continues across a restart instead of beginning again. The new handle therefore
    // can't be mistaken for a or b, which a program might still be holding.
    EXPECT_EQ(N(h), N(b) + 1);
    ZvMQCleanup();
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("MQ library started."), std::string::npos) << log;
    EXPECT_NE(log.find("MQ library stopped"), std::string::npos) << log;
}

TEST_F(MqApi, NotConnectedAndUnknownHandles) {
    const ZvMQConnHandle h = Create();
    const ZvMQConnHandle unknown = H(12345);
    CZvMsgPtr msg;
    EXPECT_EQ(ZvMQGetMsg(h, msg.Put(), 0), zverr::MQ_NOT_CONNECTED_YET);
    EXPECT_EQ(ZvMQGetMsg(unknown, msg.Put(), 0), zverr::MQ_INVALID_CONN_HANDLE);

    uint32_t value = 99;
    EXPECT_EQ(ZvMQGetStatus(h, &value), 0u);
    EXPECT_EQ(value, 1u);
    // The marker shows that a failed call leaves the output untouched; the value 1 from the call
    // before would hide that less clearly.
    value = 99;
    EXPECT_EQ(ZvMQGetStatus(unknown, &value), zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(ZvMQGetStatus(h, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQGetLastLoginId(h, &value), 0u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ZvMQGetStateLoginId(unknown, &value), zverr::MQ_INVALID_CONN_HANDLE);

    // Every operation: not connected, or no such handle.
    ZvMsg* m = msg.Get();
    char buffer[8];
    uint64_t size = sizeof buffer;
    uint32_t id = 0;
    ZvMQIoctlRequest request{};
    // Each call runs once with a known, unconnected handle and once with an unknown one. Some of
    // them also get null callbacks or buffers, yet the answer must still be about the handle.
    for (const auto& [handle, code] : {std::pair{h, zverr::MQ_NOT_CONNECTED_YET},
                                       std::pair{unknown, zverr::MQ_INVALID_CONN_HANDLE}}) {
        EXPECT_EQ(ZvMQLogin(handle, "USERNAME=u", &id), code);
        EXPECT_EQ(ZvMQLogout(handle), code);
        EXPECT_EQ(ZvMQPostMsg(handle, m), code);
        EXPECT_EQ(ZvMQSendMsg(handle, m, msg.Put(), 10), code);
        EXPECT_EQ(ZvMQAsyncSendMsg(handle, m, 10, nullptr, nullptr), code);
        EXPECT_EQ(ZvMQPostReplyMsg(handle, m, m), code);
        EXPECT_EQ(ZvMQGetNodeName(handle, buffer, &size), code);
        EXPECT_EQ(ZvMQGetAppName(handle, buffer, &size), code);
        EXPECT_EQ(ZvMQServiceRegister(handle, "svc", 1), code);
        EXPECT_EQ(ZvMQServiceRegister2(handle, "svc", 0x101), code);
        EXPECT_EQ(ZvMQServiceUnregister(handle, "svc"), code);
        EXPECT_EQ(ZvMQServiceResolve(handle, "svc", buffer, &size, nullptr, 0), code);
        EXPECT_EQ(ZvMQServiceAsyncResolve(handle, "svc", nullptr, nullptr, nullptr, 0), code);
        EXPECT_EQ(ZvMQPostLLMsg(handle, 0x12010, 0, "x", 1), code);
        EXPECT_EQ(ZvMQIoctl(handle, &request), code);
        // Returns a plain yes or no rather than an error code, so both handles give 0.
        EXPECT_EQ(ZvMQIsAdmin("node", handle), 0);
        // Disconnecting a known handle that has no connection counts as success; only the unknown
        // handle is an error.
        EXPECT_EQ(ZvMQDisconnect(handle), handle == h ? 0u : code);
    }
    EXPECT_EQ(ZvMQFreeConnection(h), 0u);
    // The number is retired by the first free, so a second one is reported instead of touching
    // another connection.
    EXPECT_EQ(ZvMQFreeConnection(h), zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(ZvMQGetMsg(h, msg.Put(), 0), zverr::MQ_INVALID_CONN_HANDLE);
}

TEST_F(MqApi, ConnectOverAPlugin) {
    ASSERT_EQ(ZvMQRegisterPlugin("loop", &CLoopbackTransport::Create), 0u);
    EXPECT_EQ(ZvMQRegisterPlugin("loop", &CLoopbackTransport::Create),
              zverr::COMMON_ALREADY_DEFINED);
    // This test never registered the name, so it is already taken by the library.
    EXPECT_EQ(ZvMQRegisterPlugin("Default", &CLoopbackTransport::Create),
              zverr::COMMON_ALREADY_DEFINED);
    const ZvMQConnHandle h = Create();

    IMQConnection* c = nullptr;
    EXPECT_EQ(ZvMQGetIMQConnectionInterface(h, &c), zverr::MQ_NOT_CONNECTED_YET);

    // The string is accepted: the handle holds an engine over the plug-in's
    // transport, made for this handle, and the flag is cleared. The engine
    // has not reached a router, so it still answers status 1.
    int fatal = -1;
    // The return value is deliberately left unchecked, since no router answers; what matters is
    // the flag and the engine that now exists.
    ZvMQConnectEx(h, "PLUGIN_NAME=loop;APPNAME=a", 100, &fatal);
    EXPECT_EQ(fatal, 0);
    ASSERT_NE(CLoopbackTransport::ForHandle(h), nullptr);
    ASSERT_EQ(ZvMQGetIMQConnectionInterface(h, &c), 0u);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetStatus(), 1u);
    // The interface came with a reference of its own. It has to be given back before the handle is
    // freed, because the test later expects no live transports.
    c->Release();
    uint32_t status = 0;
    EXPECT_EQ(ZvMQGetStatus(h, &status), 0u);
    EXPECT_EQ(status, 1u);

    // A refused string leaves the flag at 1.
    fatal = -1;
    zvtest::CaptureLog();
    // Plug-in names are case-sensitive: "loop" is registered, "LOOP" is unknown.
    EXPECT_EQ(ZvMQConnectEx(h, "PLUGIN_NAME=LOOP", 100, &fatal), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_NE(zvtest::GetCapturedLog().find("No plugin with name 'LOOP'"), std::string::npos);
    EXPECT_EQ(fatal, 1);
    fatal = -1;
    EXPECT_EQ(ZvMQConnectEx2(h, nullptr, &fatal), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(fatal, 1);

    // Freeing the handle gives the transport back.
    EXPECT_EQ(ZvMQFreeConnection(h), 0u);
    // Checked after the free and before the plug-in is unregistered, so it is the free that must
    // have destroyed the transport.
    EXPECT_EQ(CLoopbackTransport::Live(), 0);
    EXPECT_EQ(ZvMQUnregisterPlugin("loop"), 0u);
    // Removing a name that is no longer registered succeeds as well. The registry belongs to the
    // process, so the test has to remove its plug-in before it ends.
    EXPECT_EQ(ZvMQUnregisterPlugin("loop"), 0u);
    EXPECT_EQ(ZvMQRegisterPlugin(nullptr, &CLoopbackTransport::Create),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(MqApi, ConnectFromSeparateArguments) {
    const ZvMQConnHandle h = Create();
    int fatal = -1;
    // The application name is required: an empty one is refused here, and a null one below. The
    // second call also shows that the flag pointer may be null.
    EXPECT_EQ(ZvMQConnect(h, "", 4001, 100, nullptr, nullptr, &fatal),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(fatal, 1);
    EXPECT_EQ(ZvMQConnect(h, nullptr, 4001, 100, nullptr, nullptr, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    // A separator inside a value would add items of the caller's choosing.
    for (const char* password : {"pw;PLUGIN_NAME=x", "a,b"}) {
        fatal = -1;
        EXPECT_EQ(ZvMQConnect(h, "app", 4001, 100, "localhost", password, &fatal),
                  zverr::COMMON_WRONG_ARGUMENTS);
        EXPECT_EQ(fatal, 1);
    }
    EXPECT_EQ(ZvMQConnect(h, "app;x", 4001, 100, nullptr, nullptr, &fatal),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQConnect(h, "app", 4001, 100, "a,b", nullptr, &fatal),
              zverr::COMMON_WRONG_ARGUMENTS);
    // A proper set of values reaches the engine (a TCP one: PORT is set).
    fatal = -1;
    // Empty host and password count as not given, unlike an empty application name. As with the
    // plug-in, only the flag is checked, because the outcome of connecting depends on the machine.
    ZvMQConnect(h, "app", 4001, 100, "", "", &fatal);
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(ZvMQFreeConnection(h), 0u);
}

// Serves only as a valid function pointer; the tests register it but send no message that would
// reach it.
ZvErrCode Handler(ZvMQConnHandle, const void*, uint32_t, void*) {
    return 0;
}

TEST_F(MqApi, HandlerRegistration) {
    const ZvMQConnHandle h = Create();
    // The two values lie just outside the accepted range, 0x12000 to 0x12FFF. The type is checked
    // before the handle, so even the unknown handle gives the type error.
    for (uint32_t bad : {0x11FFFu, 0x13000u})
        for (ZvMQConnHandle handle : {ZvMQConnHandle{}, h, H(12345)})
            EXPECT_EQ(ZvMQRegisterLLMsgHandler(handle, bad, &Handler, nullptr),
                      zverr::CONN_LL_INVALID_SYS_TYPE);
    // A null handle is accepted for registration without any connection, and on the next line so
    // is a null handler. Both calls use the ends of the valid range.
    EXPECT_EQ(ZvMQRegisterLLMsgHandler(nullptr, 0x12000, &Handler, nullptr), 0u);
    EXPECT_EQ(ZvMQRegisterLLMsgHandler(nullptr, 0x12FFF, nullptr, nullptr), 0u);
    // With a valid type the handle decides: a known one must be connected first.
    EXPECT_EQ(ZvMQRegisterLLMsgHandler(h, 0x12000, &Handler, nullptr), zverr::MQ_NOT_CONNECTED_YET);
    EXPECT_EQ(ZvMQRegisterLLMsgHandler(H(12345), 0x12000, &Handler, nullptr),
              zverr::MQ_INVALID_CONN_HANDLE);
    EXPECT_EQ(ZvMQFreeConnection(h), 0u);
}

TEST(MqAddresses, ComposeAndSplit) {
    char buffer[32];
    uint64_t size = 5;
    EXPECT_EQ(ZvMQAddrCompose("nodeA", "app1", buffer, &size), zverr::COMMON_BUFFER_TOO_SMALL);
    // The size needed includes the terminator: 5 for the node, 1 for the dot, 4 for the
    // application and 1 for the zero byte. The next call passes this 11 straight back and must
    // just fit.
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(ZvMQAddrCompose("nodeA", "app1", buffer, &size), 0u);
    EXPECT_STREQ(buffer, "nodeA.app1");
    EXPECT_EQ(ZvMQAddrCompose("nodeA", "app1", nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(ZvMQAddrCompose(nullptr, "a", buffer, &size), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQAddrCompose("n", "a", buffer, nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    // The first dot separates the parts, so "nodeA.app.x" gives "app.x". An address without a dot
    // is all node, while "nodeA." does have an application part, an empty one.
    const struct {
        const char* address;
        const char* node;
        const char* app;  // null: no application part
    } cases[] = {
        {"nodeA.app1", "nodeA", "app1"}, {"nodeA.app.x", "nodeA", "app.x"}, {".app", "", "app"},
        {"nodeA.", "nodeA", ""},         {"nodeA", "nodeA", nullptr},       {"", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A null buffer asks for the size alone, terminator included, and is answered with its own
        // code rather than 0.
        size = 0;
        EXPECT_EQ(ZvMQGetNodeNameFromAddr(c.address, nullptr, &size),
                  zverr::COMMON_REAL_SIZE_RETURNED);
        EXPECT_EQ(size, std::strlen(c.node) + 1);
        // One byte less than needed has to fail. An empty node name needs only its terminator, so
        // those cases skip this step.
        if (size > 1) {
            --size;
            EXPECT_EQ(ZvMQGetNodeNameFromAddr(c.address, buffer, &size),
                      zverr::COMMON_BUFFER_TOO_SMALL);
        }
        size = sizeof buffer;
        ASSERT_EQ(ZvMQGetNodeNameFromAddr(c.address, buffer, &size), 0u);
        EXPECT_STREQ(buffer, c.node);

        std::strcpy(buffer, "untouched");
        size = sizeof buffer;
        if (c.app == nullptr) {
            // A missing application part is a success with size 0 and an unwritten buffer. An
            // empty part, as in "nodeA.", writes an empty string and reports size 1 instead.
            EXPECT_EQ(ZvMQGetAppNameFromAddr(c.address, buffer, &size), 0u);
            EXPECT_EQ(size, 0u);
            EXPECT_STREQ(buffer, "untouched");
            EXPECT_EQ(ZvMQGetAppNameFromAddr(c.address, nullptr, &size),
                      zverr::COMMON_REAL_SIZE_RETURNED);
        } else {
            ASSERT_EQ(ZvMQGetAppNameFromAddr(c.address, buffer, &size), 0u);
            EXPECT_STREQ(buffer, c.app);
            EXPECT_EQ(size, std::strlen(c.app) + 1);
        }
    }
    EXPECT_EQ(ZvMQGetNodeNameFromAddr(nullptr, buffer, &size), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQGetAppNameFromAddr("a.b", buffer, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(MqObsolete, AnswerAndNameTheirReplacement) {
    // These calls run without the library being started, so the handle number 1 refers to nothing
    // and the answers don't depend on it.
    EXPECT_EQ(ZvMQPeekMsg(H(1), nullptr, 0), zverr::COMMON_NOT_SUPPORTED);
    EXPECT_EQ(ZvMQPeekMsgFromMultiple(nullptr, nullptr, nullptr, 0), zverr::COMMON_NOT_SUPPORTED);

    zvtest::CaptureLog();
    int value = 7;
    EXPECT_EQ(ZvMQGetOpt(H(1), &value, 1, 0), 0u);
    // The call succeeds and clears the output, so a program that ignores the warning reads 0 and
    // not leftover data. A null output is tolerated as well.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ZvMQGetOpt(H(1), nullptr, 1, 0), 0u);
    EXPECT_EQ(ZvMQSetOpt(H(1), 1, 1), 0u);
    EXPECT_EQ(ZvMQSetLocalTimeout(H(1), 5), 0u);
    EXPECT_EQ(ZvMQRegisterTimeSync(H(1), nullptr, nullptr), 0u);
    EXPECT_EQ(ZvMQUnRegisterTimeSync(H(1)), 0u);
    const std::string log = zvtest::GetCapturedLog();
    for (const char* line :
         {"ZvMQGetOpt is not supported. Use 'TCP_NODELAY' connect-str option",
          "ZvMQSetOpt is not supported. Use 'TCP_NODELAY' connect-str option",
          "ZvMQSetLocalTimeout is not supported. Use 'LOCALTIMEOUT' connect-str option",
          "; ZvMQRegisterTimeSync is not supported. Use 'TIMESYNC' connect-str option",
          "; ZvMQUnRegisterTimeSync is not supported. Use 'TIMESYNC' connect-str option"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find(";zvmq-cli;warning;"), std::string::npos);
}

// Both calls fail on their arguments, but the notice may appear at most once between them.
TEST(MqObsolete, GetMsgFromMultipleWarnsOnce) {
    zvtest::CaptureLog();
    uint64_t count = 0;
    EXPECT_EQ(ZvMQGetMsgFromMultiple(&count, nullptr, nullptr, 0), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQGetMsgFromMultiple(&count, nullptr, nullptr, 0), zverr::COMMON_WRONG_ARGUMENTS);
    const std::string log = zvtest::GetCapturedLog();
    const auto first = log.find(" ZvMQGetMsgFromMultiple is deprecated.");
    // If the first search finds nothing, first is npos and first + 1 wraps to 0, so this search
    // covers the whole log and also finds nothing. The test thus passes as well when the single
    // warning was already given earlier in the process.
    EXPECT_EQ(log.find(" ZvMQGetMsgFromMultiple is deprecated.", first + 1), std::string::npos);
}

}  // namespace
