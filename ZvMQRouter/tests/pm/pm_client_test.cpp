// A program on the message-queue client commands the router's programs
// through ".ZvProgMon" (category "Zv_ProgMon"): the router runs from
// build/bin with an owner-only ini, a free port and one slave program
// (pm_test_child, which reports its starts and its exit event).
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/router_process.h"

namespace {

// Gives each test a router process of its own. SetUp writes the ini, spawns the router, waits for
// the slave's first "start " line and only then connects, so a test begins with the program
// running and Starts() at 1. Commands go through Send over that one connection; their effects are
// read back from the slave's report file and the router's log.
class ProgMonClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZvMQStartup(), 0); }
    static void TearDownTestSuite() { ZvMQCleanup(); }

    void SetUp() override {
        // The short RESTART_TIMEOUT lets the 200 ms pause in the test catch a restart that must
        // not happen: a suspended slave that was scheduled again would have started by then.
        m_router.WriteIni("threads=2\n",
                          "[ProgMon]\nRESTART_TIMEOUT=20\nSLAVE=s\n[ProgMon:s]\nEXITEVENT=1\n"
                          "COMMANDLINE=pm_test_child run=-1 report=" +
                              m_router.Path("s.txt") + "\n");
        m_router.Spawn();
        ASSERT_TRUE(m_router);
        ASSERT_TRUE(WaitFor([&] { return Starts() == 1; })) << Log();
        ASSERT_EQ(ZvMQCreateConnection(&m_conn), 0);
        int fatal = 0;
        ASSERT_EQ(
            ZvMQConnectEx(m_conn,
                          ("APPNAME=pmctl;LRPCQ_PORT=" + std::to_string(m_router.Port())).c_str(),
                          10000, &fatal),
            0)
            << Log();
    }
    // A router the test did not end with its exit command is stopped here.
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp failed, so the handle may still hold its
        // initial value and there is nothing to free.
        if (m_conn != ZvMQConnHandle{}) ZvMQFreeConnection(m_conn);
        m_router.Stop();
        m_router.PrintLogOnFailure();
    }

    std::string Log() const { return m_router.Log(); }
    size_t Starts() const {
        std::istringstream in(zvtest::ReadFile(m_router.Path("s.txt")));
        size_t n = 0;
        // rfind from position 0 can match only at the start of the line, so a line adds 1 if it
        // begins with "start " and 0 otherwise.
        for (std::string line; std::getline(in, line);) n += line.rfind("start ", 0) == 0;
        return n;
    }
    template <class Condition>
    static bool WaitFor(Condition condition) { return zvtest::WaitUntil(condition); }

    static CZvMsgPtr Command(uint32_t type, const std::string& argument) {
        CZvMsgPtr msg;
        EXPECT_EQ(ZvMsgCreateMessage(msg.Put()), 0);
        ZvMsgSetAddrTo(msg, ".ZvProgMon");
        ZvMsgSetCategory(msg, "Zv_ProgMon");
        ZvMsgSetType(msg, type);
        // Without an argument the message gets no body at all, which is how the list and exit
        // commands are sent.
        if (!argument.empty()) ZvMsgSetBody(msg, argument.data(), argument.size());
        return msg;
    }
    // Sends a command: the reply's "ZVPROGMON_ZVERR" and text.
    std::pair<uint32_t, std::string> Send(uint32_t type, const std::string& argument) {
        CZvMsgPtr command = Command(type, argument);
        CZvMsgPtr reply;
        EXPECT_EQ(ZvMQSendMsg(m_conn, command, reply.Put(), 10000), 0);
        // Starts as all ones, not 0, so that a reply without the field cannot pass for success.
        uint32_t code = ~0u;
        EXPECT_EQ(ZvMsgCopyFieldUINT32(reply, "ZVPROGMON_ZVERR", &code), 0);
        const char* category = nullptr;
        ZvMsgGetCategory(reply, &category);
        EXPECT_STREQ(category, "Zv_ProgMon");
        const void* body = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(reply, &body, &size);
        std::string text = body ? std::string(static_cast<const char*>(body), size) : "";
        // Drops one closing NUL that the body may carry; with it the text would not equal the
        // literals in the tests.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        return {code, text};
    }

    zvtest::RouterProcess m_router{{.ini_name = "r.ini"}};
    ZvMQConnHandle m_conn{};
};

using Answer = std::pair<uint32_t, std::string>;

// The steps build on each other: resume needs the suspended slave, "not suspended" needs the
// resumed one, and exit comes last because it ends the router that answers the others.
TEST_F(ProgMonClientTest, CommandsFromAProgramOfThisNode) {
    EXPECT_EQ(Send(0, ""), Answer(0, "[s]:\tSLAVE\tRUNNING\tEXITEVENT"));

    EXPECT_EQ(Send(1, "s"), Answer(0, ""));
    // The answer to suspend is not taken as a sign that the slave is down, so the list is asked
    // for again until it says SUSPENDED. Each poll is a full command with a reply.
    ASSERT_TRUE(WaitFor([&] { return Send(0, "").second.find("SUSPENDED") != std::string::npos; }));
    EXPECT_NE(zvtest::ReadFile(m_router.Path("s.txt")).find("exitevent"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Starts(), 1u);  // not restarted

    EXPECT_EQ(Send(3, "s"), Answer(0, ""));
    ASSERT_TRUE(WaitFor([&] { return Starts() == 2; }));
    EXPECT_EQ(Send(3, "s"), Answer(2, "Program not suspended"));
    EXPECT_EQ(Send(3, "nope"), Answer(2, "No such program"));

    // A posted command is refused (16) and answered by nothing.
    CZvMsgPtr posted = Command(0, "");
    EXPECT_EQ(ZvMQPostMsg(m_conn, posted), 0);
    // No reply comes for a posted message, so the log is the only place where its refusal shows.
    ASSERT_TRUE(WaitFor([&] {
        return Log().find("Unexpected LLMsg received;type 0x4004") != std::string::npos;
    })) << Log();

    EXPECT_EQ(Send(4, ""), Answer(0, ""));
    EXPECT_EQ(m_router.Wait(30000), 0) << Log();
    EXPECT_NE(Log().find("User command received;type 'exit' (0x4)"), std::string::npos);
}

}  // namespace
