// The program monitor inside a test process: commands sent to its virtual
// connection as 0x4008 frames, the replies it posts through the user
// service, the access check and the frames it refuses. The router around it
// is a stand-in; its children are pm_test_child programs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/bytes_wlen.h"
#include "pm/router_pm.h"
#include "runtime/router_test_support.h"
#include "zvsys/ini.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/module_services_stub.h"
#include "zvtest/router_stub.h"
#include "zvtest/scratch_dir.h"
#include "zvtest/traced_log.h"

namespace {

using NS_RouterPM::CPM;

// The system type of a frame decides how the monitor treats it: 0x4008 is run as a command and
// answered with a reply, 0x4004 is refused with 16 and no reply.
constexpr uint32_t kSent = 0x4008;
constexpr uint32_t kPosted = 0x4004;

// What the tests check of a reply, copied out while PostReply has the message, so that nothing
// here depends on how long the message lives.
struct Reply {
    uint32_t code = 0;
    std::string body, to, from, category;
    uint64_t reply_id = 0;
};

std::string Text(ZvMsg* msg, const char* field) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, field, &data, &size) != 0 || data == nullptr) return {};
    const char* text = static_cast<const char*>(data);
    // Ends at the first NUL or at the field's size, whichever comes first, so a field stored with
    // its terminator and one stored without give the same text.
    return std::string(text, strnlen(text, static_cast<size_t>(size)));
}

// The user service: only replies are recorded; nothing else is called.
struct RecordingUser : IUser {
    ZvErrCode PostMsg(ZvMsg*, uint32_t, uint64_t*) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode SendMsg(ZvMsg*, IReplyCallback*, uint32_t, uint64_t*, uint32_t) override {
        return zverr::COMMON_NOT_SUPPORTED;
    }
    void LinkConnected(uint32_t, uint64_t) override {}
    void LinkDisconnected(uint32_t) override {}
    void LinkEstablished(uint32_t, uint64_t) override {}
    void SetEstablishedCount(uint32_t) override {}
    void SetLoginFailed() override {}
    void ClearLoginFailed() override {}
    void SetNodeName(const char*, uint32_t, uint32_t) override {}
    void ResetLinkCounts(uint64_t) override {}
    void PostRouterStateTo(IMsgConnection*) override {}
    ZvErrCode PostReply(ZvMsg* reply) override {
        Reply r;
        ZvMsgCopyFieldUINT32(reply, "ZVPROGMON_ZVERR", &r.code);
        r.body = Text(reply, "Zv_Body");
        r.to = Text(reply, "Zv_To");
        r.from = Text(reply, "Zv_From");
        r.category = Text(reply, "Zv_Category");
        ZvMsgGetReplyId(reply, &r.reply_id);
        // Taken only once the fields are read; it guards the list against a Take from another
        // thread.
        std::lock_guard<std::mutex> guard(lock);
        replies.push_back(r);
        return 0;
    }
    std::vector<Reply> Take() {
        std::lock_guard<std::mutex> guard(lock);
        // Leaves an empty list behind, so each Take returns just the replies since the last one.
        // Tests also call it to discard replies they do not check.
        return std::exchange(replies, {});
    }
    std::mutex lock;
    std::vector<Reply> replies;
};

// The router as the monitor sees it: this node is "N1", operator nodes are those a test puts into
// `opers`, and the only route is the one to "R2.router", present while `link` is set. Other
// addresses go to the stub.
struct NodeRouter : zvtest::RouterStub {
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        std::strncpy(buffer, "N1", size);
        return 0;
    }
    bool IsOper(const char* node) override { return opers.count(node) != 0; }
    ZvErrCode GetRoute(const char* address, IMsgConnection** c, uint32_t* kind,
                       uint8_t excluded) override {
        if (link == nullptr || std::string(address) != "R2.router")
            return RouterStub::GetRoute(address, c, kind, excluded);
        // The caller gets a reference of its own and must release it; the disconnect test checks
        // that the count is back at 1 afterwards.
        link->AddRef();
        *c = link;
        return 0;
    }
    std::set<std::string> opers;
    IMsgConnection* link = nullptr;
};

// A router link as the route gives it: its name, its direction, and whether
// it was told to go.
struct Link : routertest::FakeConnection {
    Link(std::string name, bool outgoing) : name(std::move(name)), outgoing(outgoing) {}
    void GetName(char* buffer, size_t size) override { std::strncpy(buffer, name.c_str(), size); }
    bool IsOutgoing() override { return outgoing; }
    // Only counted: the link stays usable, and the test can tell a link that was dropped once from
    // one left alone.
    void PostDisconnect(bool, bool) override { ++disconnects; }
    std::string name;
    bool outgoing;
    int disconnects = 0;
};

struct Services : zvtest::ModuleServicesStub {
    IRouter* GetRouter() override { return &router; }
    IUser* GetUserService() override { return &user; }
    // A fixed id, which GetLUID of the monitor must give back.
    int64_t NextConnectionId() override { return 7; }
    void Stop(uint32_t code) override {
        // The code is stored before the flag, so whoever sees `stopped` set also sees the code
        // that belongs to it.
        stop_code = code;
        stopped = true;
    }
    NodeRouter router;
    RecordingUser user;
    std::atomic<bool> stopped{false};
    std::atomic<uint32_t> stop_code{0};
};

// Drives a CPM object directly, with Services in the router's place. OpenIni builds the monitor on
// an ini, and only a test that needs running programs calls Start. Command packs a message into a
// block and hands it to SendLLMsg; the reply lands in the recording user service, from where Take
// or Answer fetches it. Programs are observed through their report files, ListPrograms and the
// traced log.
class ProgMonCommandsTest : public ::testing::Test {
  protected:
    void OpenIni(const std::string& progmon) {
        zvtest::WriteFile(m_dir.Path("r.ini"), progmon);
        ASSERT_EQ(ZvIniOpen(m_dir.Path("r.ini").c_str()), 0u);
        // Set only after the open succeeded, since the ASSERT above returns on failure; TearDown
        // then closes just an ini that is open.
        m_ini_open = true;
        m_pm = new CPM(&m_services);
    }
    // The order matters: both stop calls come first, 0 before 1, after which no program may be
    // left running; then the monitor is released, and the ini it was built on is closed last.
    void TearDown() override {
        if (m_pm != nullptr) {
            m_pm->Stop(0);
            m_pm->Stop(1);
            EXPECT_FALSE(m_pm->HasRunningPrograms());
            m_pm->Release();
        }
        if (m_ini_open) ZvIniClose();
    }
    std::string Child(const std::string& name, const std::string& args) const {
        // Ends with a newline so that a test can put the next section right behind it.
        return "COMMANDLINE=pm_test_child report=" + m_dir.Path(name + ".txt") + " " + args + "\n";
    }
    size_t Starts(const std::string& name) const {
        std::istringstream in(zvtest::ReadFile(m_dir.Path(name + ".txt")));
        size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind("start ", 0) == 0;
        return n;
    }
    template <class Condition>
    static bool WaitFor(Condition condition) { return zvtest::WaitUntil(condition); }

    // A command message from `from`, delivered as a frame of `system_type`.
    static std::vector<char> Block(uint32_t type, const std::string& argument,
                                   const std::string& from, const char* category) {
        CZvMsgPtr msg;
        EXPECT_EQ(ZvMsgCreateMessage(msg.Put()), 0u);
        ZvMsgSetType(msg.Get(), type);
        // An arbitrary id that the reply must carry as its reply id; this is how a sender matches
        // an answer to its command.
        ZvMsgSetSendId(msg.Get(), 77);
        ZvMsgSetAddrFrom(msg.Get(), from.c_str());
        ZvMsgSetAddrTo(msg.Get(), "N1.ZvProgMon");
        ZvMsgSetCategory(msg.Get(), category);
        if (!argument.empty()) ZvMsgSetBody(msg.Get(), argument.data(), argument.size());
        uint64_t size = 0;
        // The size is asked first because the block is written into a buffer the caller provides.
        ZvMsgGetMessageBlockSize(msg.Get(), &size);
        std::vector<char> block(size);
        EXPECT_EQ(ZvMsgSaveMessageToBlock(msg.Get(), block.data(), size), 0u);
        return block;
    }
    ZvErrCode Command(uint32_t type, const std::string& argument,
                      const std::string& from = "N1.ctl", const char* category = "Zv_ProgMon",
                      uint32_t system_type = kSent) {
        // Kept in a local so that the bytes outlive the call that reads them.
        const std::vector<char> block = Block(type, argument, from, category);
        return m_pm->SendLLMsg(system_type, block.data(), static_cast<uint32_t>(block.size()),
                               nullptr, 0);
    }
    // The one reply of a command: its code and text.
    std::pair<uint32_t, std::string> Answer(uint32_t type, const std::string& argument) {
        // The reply is fetched without waiting: it must have been posted by the time SendLLMsg
        // returns. The count of one also fails if an earlier command left a reply behind, so tests
        // that use Command must Take first. The return code and the code in the reply have to
        // agree.
        const ZvErrCode rc = Command(type, argument);
        const std::vector<Reply> replies = m_services.user.Take();
        EXPECT_EQ(replies.size(), 1u);
        // EXPECT_EQ does not end the function, so an empty list has to be caught before
        // replies[0]. The pair returned matches no expected answer.
        if (replies.empty()) return {~0u, ""};
        EXPECT_EQ(replies[0].code, rc);
        return {replies[0].code, replies[0].body};
    }

    zvtest::TracedLog m_log;
    zvtest::ScratchDir m_dir;
    Services m_services;
    CPM* m_pm = nullptr;
    bool m_ini_open = false;
};

// Takes each program through a different path: "a" is suspended by its exit event and resumed, "b"
// is terminated, and "m" begins suspended and is started by command. The router must not be
// stopped by any of this.
TEST_F(ProgMonCommandsTest, ListSuspendResumeAndTerminateActOnThePrograms) {
    OpenIni(
        "[ProgMon]\nRESTART_TIMEOUT=20\nSLAVE=a\nSLAVE=b\nMASTER=m\n[ProgMon:a]\nEXITEVENT=1\n" +
        Child("a", "run=-1") + "[ProgMon:b]\n" + Child("b", "run=-1") + "[ProgMon:m]\nSUSPEND=1\n" +
        Child("m", "run=-1"));
    ASSERT_EQ(m_pm->Start(), 0u);
    // Only "a" and "b" are awaited; "m" has SUSPEND=1 and would never report a start here.
    ASSERT_TRUE(WaitFor([&] { return Starts("a") == 1 && Starts("b") == 1; }));

    ASSERT_EQ(Command(0, ""), 0u);
    std::vector<Reply> replies = m_services.user.Take();
    ASSERT_EQ(replies.size(), 1u);
    // One line for each program, joined by newlines with none at the end. The last column tells
    // how a program would be closed: EXITEVENT where the key is set, WM_CLOSE otherwise.
    EXPECT_EQ(replies[0].body,
              "[a]:\tSLAVE\tRUNNING\tEXITEVENT\n[b]:\tSLAVE\tRUNNING\tWM_CLOSE\n"
              "[m]:\tMASTER\tSUSPENDED\tWM_CLOSE");
    EXPECT_EQ(replies[0].to, "N1.ctl");
    EXPECT_EQ(replies[0].from, "N1.ZvProgMon");
    EXPECT_EQ(replies[0].category, "Zv_ProgMon");
    EXPECT_EQ(replies[0].reply_id, 77u);

    // Suspended: closed through its exit event and not restarted.
    EXPECT_EQ(Answer(1, "a"), std::make_pair(0u, std::string()));
    // "a" is first in the list, so its line must be found at position 0; the same check for "b"
    // further down can only ask whether the line occurs.
    ASSERT_TRUE(WaitFor([&] { return m_pm->ListPrograms().find("[a]:\tSLAVE\tSUSPENDED") == 0; }));
    EXPECT_NE(zvtest::ReadFile(m_dir.Path("a.txt")).find("exitevent"), std::string::npos);
    // Ten times the RESTART_TIMEOUT of 20, so a restart that was wrongly scheduled would have
    // shown in the report.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Starts("a"), 1u);

    EXPECT_EQ(Answer(3, "a"), std::make_pair(0u, std::string()));
    ASSERT_TRUE(WaitFor([&] { return Starts("a") == 2; }));
    // Program names are matched without regard to case: "A" finds "a", which runs again, so the
    // answer is "not suspended" and not "No such program".
    EXPECT_EQ(Answer(3, "A"), std::make_pair(2u, std::string("Program not suspended")));

    // Terminated: ends with 20 and stays down.
    EXPECT_EQ(Answer(2, "b"), std::make_pair(0u, std::string()));
    ASSERT_TRUE(WaitFor(
        [&] { return m_pm->ListPrograms().find("[b]:\tSLAVE\tSUSPENDED") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Starts("b"), 1u);
    const std::string log = zvtest::TracedLog::Take();
    // 0x14 is the 20 that a terminated program ends with.
    EXPECT_NE(log.find("Process exited; name 'b';exitcode 0x14"), std::string::npos) << log;
    EXPECT_NE(log.find("Process is notified on a stop by user command;name 'a'"),
              std::string::npos);
    EXPECT_NE(log.find("Process started by user command;name 'a'"), std::string::npos);
    EXPECT_NE(log.find("User command received;type 'terminate' (0x2); body 'b'"),
              std::string::npos);

    // The suspended master starts on "resume" like any other.
    EXPECT_EQ(Answer(3, "m"), std::make_pair(0u, std::string()));
    ASSERT_TRUE(WaitFor([&] { return Starts("m") == 1; }));
    EXPECT_FALSE(m_services.stopped);
}

// Start is never called, so no child runs. The ini still names a program, so "nope" is looked up
// in a list that is not empty.
TEST_F(ProgMonCommandsTest, BadArgumentsAreAnsweredWithTheirTexts) {
    OpenIni("[ProgMon]\nSLAVE=a\n[ProgMon:a]\n" + Child("a", "run=-1"));
    const struct {
        uint32_t type;
        std::string argument;
        uint32_t code;
        std::string text;
    } cases[] = {
        {1, "", 2, "Program name not set"},
        {2, "", 2, "Program name not set"},
        {3, "", 2, "Program name not set"},
        {1, "nope", 2, "No such program"},
        {2, "nope", 2, "No such program"},
        {3, "nope", 2, "No such program"},
        {5, "", 2, "Router name to disconnect not set"},
        {5, "R2", 2, "Couldn't find router 'R2' to disconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(Answer(c.type, c.argument), std::make_pair(c.code, c.text));
    }
    // A type outside the six is refused without a reply.
    EXPECT_EQ(Command(6, ""), 2u);
    EXPECT_TRUE(m_services.user.Take().empty());
}

// Command 5 asks for the route to "R2.router" and must judge what it gets: the link's name has to
// be the router asked for, and the link has to be incoming. In the third case the route for R2
// yields a link named R9; dropping it would cut off an unrelated router.
TEST_F(ProgMonCommandsTest, DisconnectDropsOnlyAnIncomingLinkOfThatRouter) {
    OpenIni("[ProgMon]\n");
    const struct {
        std::string link_name;
        bool outgoing;
        uint32_t code;
        std::string text;
        int disconnects;
    } cases[] = {
        {"R2", false, 0, "", 1},
        {"R2", true, 2, "Couldn't disconnect outgoing connection R2", 0},
        // The route leads elsewhere (a default uplink): that link stays.
        {"R9", false, 2, "Couldn't find router 'R2' to disconnect", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link_name + (c.outgoing ? " outgoing" : " incoming"));
        // Lives on the stack for one case, which is why the router's pointer to it is cleared
        // before the loop goes on.
        Link link(c.link_name, c.outgoing);
        m_services.router.link = &link;
        EXPECT_EQ(Answer(5, "R2"), std::make_pair(c.code, c.text));
        EXPECT_EQ(link.disconnects, c.disconnects);
        EXPECT_EQ(link.rc, 1);  // the route's reference given back
        m_services.router.link = nullptr;
    }
}

// The access check goes by the node part of the sender's address. N2 is refused with 0x601C, and
// the refusal is itself a reply to the sender, with an empty body; once N2 is an operator the same
// command succeeds.
TEST_F(ProgMonCommandsTest, OnlyThisNodeAndOperatorNodesCommand) {
    OpenIni("[ProgMon]\n");
    EXPECT_EQ(Command(0, "", "N2.app"), 0x601Cu);
    std::vector<Reply> replies = m_services.user.Take();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 0x601Cu);
    EXPECT_EQ(replies[0].body, "");
    EXPECT_EQ(replies[0].to, "N2.app");

    // A node whose name only begins like this one's is another node.
    EXPECT_EQ(Command(0, "", "N10.app"), 0x601Cu);
    // Discards the refusal, so that the count of one further down covers only the operator's
    // reply.
    m_services.user.Take();

    m_services.router.opers.insert("N2");
    EXPECT_EQ(Command(0, "", "N2.app"), 0u);
    EXPECT_EQ(m_services.user.Take().size(), 1u);
}

TEST_F(ProgMonCommandsTest, FramesThatAreNoSentCommandsAreRefusedWithoutReply) {
    OpenIni("[ProgMon]\n");
    // Empties the trace, so the lines looked for at the end come from the frames below.
    zvtest::TracedLog::Take();
    EXPECT_EQ(Command(0, "", "N1.ctl", "Zv_ProgMon", kPosted), 16u);
    // The category is compared with regard to case, unlike program names.
    EXPECT_EQ(Command(0, "", "N1.ctl", "zv_progmon"), 0x6005u);
    // An address without a node part is a malformed message (0x6005), not a sender without access
    // (0x601C).
    EXPECT_EQ(Command(0, "", "ctl"), 0x6005u);
    // This type is let through with 0, yet no reply may come of it either.
    EXPECT_EQ(Command(0, "", "N1.ctl", "Zv_ProgMon", 0x4005), 0u);
    EXPECT_EQ(m_pm->SendLLMsg(kSent, "", 0, nullptr, 0), 2u);
    const char garbage[] = "not a message block";
    // Any error will do here: the code comes from unpacking the block, and only its not being 0
    // matters.
    EXPECT_NE(m_pm->SendLLMsg(kSent, garbage, sizeof garbage, nullptr, 0), 0u);
    EXPECT_EQ(m_pm->Post(nullptr), 2u);
    EXPECT_TRUE(m_services.user.Take().empty());
    const std::string log = zvtest::TracedLog::Take();
    for (const char* line :
         {"Unexpected LLMsg received;type 0x4004;body ",
          "Incorrect message received;category 'zv_progmon'",
          "Incorrect LLMsg received;type 0x4008", "Couldn't create message from block;type 0x4008"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Send takes a whole frame, header and body, and must check the size in the header against the
// bytes really there. With the exact size the command runs and is answered; with one byte more the
// header promises a byte the buffer lacks, so the result is 2 and nothing is replied.
TEST_F(ProgMonCommandsTest, FrameBuffersAreReadWithinTheirLength) {
    OpenIni("[ProgMon]\n");
    const std::vector<char> block = Block(0, "", "N1.ctl", "Zv_ProgMon");
    // `claimed` is the body size the header states; the buffer holds the block.
    for (uint32_t claimed :
         {static_cast<uint32_t>(block.size()), static_cast<uint32_t>(block.size() + 1)}) {
        std::vector<char> frame(NS_ZvMQ::kLLMsgHeaderSize);
        NS_ZvMQ::WriteLLMsgHeader(
            {NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion, claimed, kSent, 0}, frame.data());
        frame.insert(frame.end(), block.begin(), block.end());
        auto* buffer = new CBytesWLenI;
        ASSERT_EQ(buffer->Assign(frame.data(), frame.size()), 0u);
        EXPECT_EQ(m_pm->Send(buffer, nullptr), claimed == block.size() ? 0u : 2u);
        EXPECT_EQ(m_services.user.Take().size(), claimed == block.size() ? 1u : 0u);
        // Gives back the test's own reference; the object was made with new and is not deleted
        // directly.
        buffer->Release();
    }
}

TEST_F(ProgMonCommandsTest, ExitRepliesAndStopsTheRouterWithZero) {
    OpenIni("[ProgMon]\n");
    EXPECT_EQ(Command(4, ""), 0u);
    const std::vector<Reply> replies = m_services.user.Take();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 0u);
    EXPECT_TRUE(m_services.stopped);
    EXPECT_EQ(m_services.stop_code, 0u);
}

// How the two settings are read: a missing or negative value gives the default, 30000 and 1. An
// EXITTIMEOUT of 0 means waiting without end, and the largest int gives one less than kInfinite,
// so a huge but finite value is never mistaken for that.
TEST_F(ProgMonCommandsTest, TimeOutSettings) {
    const struct {
        const char* keys;
        uint32_t exit_timeout, restart_delay;
    } cases[] = {
        {"", 30000, 1},
        {"EXITTIMEOUT=0\nRESTART_TIMEOUT=5\n", NS_RouterPM::kInfinite, 5},
        {"EXITTIMEOUT=-1\nRESTART_TIMEOUT=-7\n", 30000, 1},
        {"EXITTIMEOUT=2147483647\n", NS_RouterPM::kInfinite - 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        OpenIni(std::string("[ProgMon]\n") + c.keys);
        EXPECT_EQ(m_pm->ExitTimeout(), c.exit_timeout);
        EXPECT_EQ(m_pm->RestartDelay(), c.restart_delay);
        // Called by hand to release the monitor and close the ini before the next case opens its
        // own. The two members are reset because the framework calls TearDown once more after the
        // test, which would otherwise release the same monitor twice.
        TearDown();
        m_pm = nullptr;
        m_ini_open = false;
    }
}

TEST_F(ProgMonCommandsTest, TheVirtualConnectionDescribesItself) {
    OpenIni("[ProgMon]\n");
    char text[16];
    m_pm->GetName(text, sizeof text);
    EXPECT_STREQ(text, "ZvProgMon");
    EXPECT_STREQ(m_pm->GetHost(text, sizeof text), "127.0.0.1");
    // Room for 4 takes three characters and the terminator: a long name is cut, never left
    // unterminated.
    m_pm->GetName(text, 4);
    EXPECT_STREQ(text, "ZvP");
    EXPECT_EQ(m_pm->GetLUID(), 7);
    EXPECT_EQ(m_pm->Connect(nullptr), 3u);
    EXPECT_EQ(m_pm->IsLoggedIn(), 1u);
}

}  // namespace
