// The data dispatcher over test doubles of its crypto object, the routing
// module, the scheduler and the completion port; link events through the
// real notification manager, statistics through the process's real registry.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "datadisp_test_support.h"
#include "module/module_interfaces.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/print.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace ddtest;

// The process's statistics registry as the router's services hand it out.
class StatEnvironment : public ::testing::Environment {
  public:
    // Environments are set up before the first test, so the registry pointer is ready when a
    // fixture copies it into its services.
    void SetUp() override { ASSERT_TRUE(ZvMQStatGetService(&services, &stat)); }
    void TearDown() override { ZvMQStatFreeService(stat); }
    static inline routertest::TestServices services;
    static inline IStat* stat = nullptr;
};
// GoogleTest takes ownership of the environment and deletes it. Registering from a static
// initializer gets it in before the tests start.
const auto* const kStatEnv = ::testing::AddGlobalTestEnvironment(new StatEnvironment);

std::vector<unsigned char> Join(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The first line of `text` that holds `needle` ("" when none does).
std::string Line(const std::string& text, const char* needle) {
    // Searches outward from the match. Without a newline before it the line starts at 0; without
    // one after it, npos minus `begin` is still far larger than the text, so substr takes the
    // rest.
    const size_t at = text.find(needle);
    if (at == std::string::npos) return "";
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

// A message block from `from` (the body of a frame with flags bit 1).
std::string Block(const char* from) {
    CZvMsgPtr m;
    EXPECT_EQ(ZvMsgCreateMessage(m.Put()), 0u);
    ZvMsgSetAddrFrom(m, from);
    ZvMsgSetAddrTo(m, "X.app");
    // The block is written in two steps: its size is asked for after both addresses are set, since
    // they are part of what is saved, and then the buffer of that size is filled.
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(m, &size);
    std::string block(size, '\0');
    EXPECT_EQ(ZvMsgSaveMessageToBlock(m, block.data(), size), 0u);
    return block;
}

// Each test gets a dispatcher already attached to the crypto object but not logged in. The fixture
// holds one reference each to handler, crypto and dispatcher and gives them up in TearDown, which
// then demands that no counted object is left alive.
struct DataDisp : ::testing::Test {
    void SetUp() override {
        services.stat = StatEnvironment::stat;
        notif.AddHandler(handler);
        zvtest::CaptureLog();
        disp = new CDataDisp(&services, &notif, false);
        disp->Attach(crypto);
    }
    void TearDown() override {
        // The order matters: main thread tasks and port tasks may hold references to the
        // dispatcher or its frames, so both queues are run before the counts are read. The crypto
        // object must come back from Detach, so a test that detaches it has to attach it again.
        services.RunMainThread();
        IConnCrypto* back = nullptr;
        disp->Detach(&back);
        EXPECT_EQ(back, crypto);
        if (back) back->Release();
        services.port.RunAll();
        disp->Release();
        // The log is taken after the dispatcher's release, so lines written during its destruction
        // are captured too.
        log += zvtest::GetCapturedLog();
        crypto->Release();
        notif.RemoveAll();
        handler->Release();
        for (auto id : {module::Counted::CDataDisp, module::Counted::CSchDummyPingTask,
                        module::Counted::IStatFunctorDisconnect,
                        module::Counted::CBytesWLenPriorityI, module::Counted::iocp_CIocpTask,
                        module::Counted::CDataDisp_CLoginCompletion})
            EXPECT_EQ(module::InstanceCount(id).load(), 0) << module::InstanceCountName(id);
    }
    void Login(bool local = false, bool trusted = true, const char* peer = "NODE1") {
        disp->OnLoginSucceeded(local, false, trusted, peer, nullptr, nullptr);
    }
    // Delivers one chunk; dispatched bodies that point into it were borrowed.
    void Deliver(const std::vector<unsigned char>& chunk) {
        // The bounds are kept for address comparison alone. They describe the latest chunk, so
        // Borrowed must be asked before the next Deliver and while the chunk still exists, or a
        // reused address could give a false answer.
        chunk_begin = chunk.data();
        chunk_end = chunk.data() + chunk.size();
        disp->OnDataReceived(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr);
    }
    bool Borrowed(const Dispatched& f) const {
        const auto* p = static_cast<const unsigned char*>(f.body_ptr);
        return p >= chunk_begin && p < chunk_end;
    }
    // Taking the captured text ends the capture, so it is started again at once. The result is
    // everything since `log` was last cleared, not just what is new; a test that looks at one step
    // must clear `log` first.
    std::string Log() {
        log += zvtest::GetCapturedLog();
        zvtest::CaptureLog();
        return log;
    }

    // `services` is declared before `notif`, which keeps its address, so it is built first and
    // destroyed last.
    Services services;
    CLinkNotifMan notif{&services};
    Handler* handler = new Handler;
    Crypto* crypto = new Crypto;
    CDataDisp* disp = nullptr;
    const unsigned char* chunk_begin = nullptr;
    const unsigned char* chunk_end = nullptr;
    std::string log;
};

// How frames split over chunks come out: a body that arrived whole in one
// chunk is handed on in place, one split over chunks is copied.
TEST_F(DataDisp, FramesCutAcrossChunks) {
    Login();
    // With a 20-byte header the frames are 30, 39 and 20 bytes long, 89 in all. The cut at
    // a.size() + 7 = 37 falls inside the second header, the one at a.size() + 25 = 55 five bytes
    // into the second body, and the one at 25 five bytes into the first body.
    const auto a = Frame(0x4003, "first body"), b = Frame(0x4004, "second body, longer");
    const auto c = Frame(0x1005, "");
    struct Case {
        const char* name;
        std::vector<size_t> cuts;  // chunk boundaries in a+b+c
        // One entry for each frame with a body, in order of dispatch; the empty third frame has no
        // pointer to compare and adds none.
        std::vector<bool> borrowed;
    };
    const size_t ab = a.size() + b.size();
    const std::vector<Case> cases = {
        {"one chunk", {}, {true, true}},
        {"second cut after 7 header bytes, rest whole", {a.size() + 7}, {true, true}},
        {"second cut after 7 header bytes, body in two",
         {a.size() + 7, a.size() + 25},
         {true, false}},
        {"byte by byte", {}, {false, false}},
        {"cut inside the first body", {25}, {false, true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        services.frames.clear();
        const auto all = Join({a, b, c});
        std::vector<size_t> cuts = k.cuts;
        if (std::string(k.name) == "byte by byte")
            for (size_t i = 1; i < all.size(); ++i) cuts.push_back(i);
        // The end of the data is the last cut, so a case without cuts delivers all 89 bytes at
        // once, and the bytewise case makes 89 chunks of one byte.
        cuts.push_back(all.size());
        std::vector<bool> borrowed;
        size_t from = 0;
        for (size_t cut : cuts) {
            const std::vector<unsigned char> chunk(all.begin() + from, all.begin() + cut);
            // Frames dispatched by this chunk are those past the old count. They are judged here
            // because the chunk is freed at the end of the round and its bounds are then replaced.
            const size_t before = services.frames.size();
            Deliver(chunk);
            for (size_t i = before; i < services.frames.size(); ++i)
                if (!services.frames[i].null_body) borrowed.push_back(Borrowed(services.frames[i]));
            from = cut;
        }
        ASSERT_EQ(services.frames.size(), 3u);
        EXPECT_EQ(services.frames[0].body, "first body");
        EXPECT_EQ(services.frames[1].type, 0x4004u);
        EXPECT_EQ(services.frames[1].body, "second body, longer");
        EXPECT_EQ(services.frames[2].type, 0x1005u);
        EXPECT_TRUE(services.frames[2].null_body);  // size 0: no body at all
        EXPECT_EQ(borrowed, k.borrowed);
        (void)ab;
    }
    // The counter runs on over the cases: 5 cases of 3 frames give 15, the empty 0x1005 frames
    // included.
    EXPECT_EQ(disp->MessagesReceived(), 15);
}

// A bad header: the frames complete before it still go on, then the link
// closes gracefully and nothing more is read.
TEST_F(DataDisp, BadHeaderDeliversWhatCameBeforeAndCloses) {
    Login();
    struct Case {
        const char* name;
        std::vector<unsigned char> bad;
        ZvErrCode code;
    };
    auto too_big = Frame(0x4003, "");
    // The size field is overwritten in place at offset 8 with one more than 16 MiB. No such body
    // follows, so the header has to be refused on its own; a dispatcher that first waited for the
    // body would never report the error.
    NS_ZvMQ::StoreLe32(too_big.data() + 8, 0x1000001);
    const std::vector<Case> cases = {
        {"signature", Frame(0x4003, "x", 0, 0x28292D3B), zverr::CONN_LL_BAD_SIGNATURE},
        {"size", too_big, zverr::CONN_LL_SIZE_TOOBIG},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The previous case's bad header stopped reading on the link, and a new login opens it
        // again. Without it the second case would see even its valid frame skipped.
        Login();
        services.frames.clear();
        crypto->disconnects.clear();
        // Log() first moves the pending captured text into `log`, which is then emptied. Clearing
        // alone would leave the earlier case's lines in the capture, to turn up in this case's
        // checks.
        Log();
        log.clear();
        Deliver(Join({Frame(0x4003, "valid"), k.bad, Frame(0x4004, "after")}));
        ASSERT_EQ(services.frames.size(), 1u);
        EXPECT_EQ(services.frames[0].body, "valid");
        ASSERT_EQ(crypto->disconnects.size(), 1u);
        EXPECT_FALSE(crypto->disconnects[0].mark_dead);
        EXPECT_TRUE(crypto->disconnects[0].graceful);
        // A correct frame in a later chunk is dropped too, so the refusal outlasts the chunk with
        // the error.
        Deliver(Frame(0x4003, "later"));
        EXPECT_EQ(services.frames.size(), 1u);
        const std::string text = Log();
        EXPECT_NE(text.find("Received LL-message with incorrect header"), std::string::npos);
        char code[32];
        std::snprintf(code, sizeof code, "=0x%X", k.code);
        // The code is looked for in the closing line alone, since other lines of the log may carry
        // codes as well.
        const std::string close =
            Line(text, "Close connection after error in processing received data;");
        EXPECT_NE(close.find(code), std::string::npos) << text;
        EXPECT_NE(text.find("Received data skipped"), std::string::npos);
    }
}

TEST_F(DataDisp, NothingIsReadOrSentBeforeLogin) {
    Deliver(Frame(0x4003, "early"));
    EXPECT_TRUE(services.frames.empty());
    EXPECT_EQ(disp->PostLLMsg(0x4003, "x", 1, 0), zverr::CONN_INVSTATE_MSGCONNECTION);
    EXPECT_EQ(disp->MessagesSent(), 0);
    EXPECT_FALSE(disp->CheckSender(0x4003, nullptr, 0));
    std::string text = Log();
    EXPECT_NE(text.find("Received data skipped"), std::string::npos);
    EXPECT_NE(text.find("Couldn't add message for send - sending locked;IMsgConn"),
              std::string::npos);

    Login();
    EXPECT_EQ(disp->PostLLMsg(0x4003, "x", 1, 0x0500), 0u);
    // A posted message counts as sent once it is queued, so the counter is already 1 while the
    // crypto object has had nothing.
    EXPECT_EQ(disp->MessagesSent(), 1);
    EXPECT_EQ(crypto->sent_count, 0u);  // waits for a worker
    EXPECT_EQ(services.port.RunAll(), 1u);
    ASSERT_EQ(crypto->sent.size(), 1u);
    EXPECT_EQ(crypto->sent[0].type, 0x4003u);
    EXPECT_EQ(crypto->sent[0].flags, 0x0500u);
}

// Frames queued while a thread takes frames in a row are posted for sending
// once, when the row ends or is flushed, and none is left behind.
TEST_F(DataDisp, FramesQueuedInARowArePostedOnceForAll) {
    Login();
    {
        // The row lasts as long as this object's scope. Posts inside it succeed and queue their
        // frames, but leave no task at the port until a flush or the end of the outermost row.
        SendBatch row;
        for (const char* body : {"a", "b", "c"})
            EXPECT_EQ(disp->PostLLMsg(0x4003, body, 1, 0), 0u);
        EXPECT_TRUE(services.port.tasks.empty());
        {
            SendBatch nested;  // adds nothing: the outer row holds the post
        }
        EXPECT_TRUE(services.port.tasks.empty());
        SendBatch::Flush();
        // One task carries all three frames. The flush does not end the row, so the post of "d" is
        // held back again.
        EXPECT_EQ(services.port.RunAll(), 1u);
        EXPECT_EQ(disp->PostLLMsg(0x4003, "d", 1, 0), 0u);
        EXPECT_TRUE(services.port.tasks.empty());
    }
    // The row's end posts what it held.
    EXPECT_EQ(services.port.RunAll(), 1u);
    // Three frames went out with the flush and "d" with the end of the row, which makes four.
    ASSERT_EQ(crypto->sent.size(), 4u);
    EXPECT_EQ(crypto->sent[3].type, 0x4003u);
    // Without a row each post goes at once.
    EXPECT_EQ(disp->PostLLMsg(0x4003, "e", 1, 0), 0u);
    // The task stays queued on purpose of the count; TearDown runs it after Detach, when the
    // dispatcher has no crypto object.
    EXPECT_EQ(services.port.tasks.size(), 1u);
}

// The whole frame, header included, is held to 16 MiB when sending.
TEST_F(DataDisp, SendSizeLimitCountsTheHeader) {
    Login();
    // The body holds the larger of the two sizes, so both sends read within it. 0xFFFFEC + 20
    // header bytes is exactly 0x1000000 and passes; one byte more makes 16777217 and is refused
    // before it reaches the crypto object or the sent counter.
    std::string body(0xFFFFED, 'b');
    EXPECT_EQ(disp->SendLLMsg(0x4003, body.data(), 0xFFFFEC, nullptr, 0), 0u);
    ASSERT_EQ(crypto->sent_lengths.size(), 1u);
    EXPECT_EQ(crypto->sent_lengths[0], 0x1000000u);
    EXPECT_EQ(disp->SendLLMsg(0x4003, body.data(), 0xFFFFED, nullptr, 0),
              zverr::CONN_LL_SIZE_TOOBIG);
    EXPECT_EQ(crypto->sent_lengths.size(), 1u);
    EXPECT_EQ(disp->MessagesSent(), 1);
    EXPECT_NE(Log().find("Couldn't add message for send - size too big;len 16777217"),
              std::string::npos);
}

TEST_F(DataDisp, SendWithoutCryptoIsRefused) {
    Login();
    IConnCrypto* back = nullptr;
    disp->Detach(&back);
    back->Release();
    EXPECT_EQ(disp->SendLLMsg(0x4003, "x", 1, nullptr, 0), zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_NE(Log().find("Couldn't send - datadisp not ready"), std::string::npos);
    EXPECT_EQ(disp->Connect(nullptr), zverr::COMMON_OBJECT_NOT_INITED);
    // Attached again because TearDown expects Detach to return this object.
    disp->Attach(crypto);
}

// A refused send is reported with its code, whether sent at once or posted.
TEST_F(DataDisp, CryptoSendFailureIsReported) {
    Login();
    crypto->send_result = zverr::MQCRYPT_CONN_NOT_READY;
    EXPECT_EQ(disp->SendLLMsg(0x4003, "x", 1, nullptr, 0), zverr::MQCRYPT_CONN_NOT_READY);
    // Posting reports success because the frame is merely queued; the crypto object's refusal
    // comes when the worker's task runs, and by then the log is the place where it shows.
    EXPECT_EQ(disp->PostLLMsg(0x4003, "y", 1, 0), 0u);
    EXPECT_EQ(services.port.RunAll(), 1u);
    const std::string text = Log();
    EXPECT_NE(Line(text, "Error in send(SendThis);iMsgConn").find("=0x7001"), std::string::npos)
        << text;
    EXPECT_NE(Line(text, "Couldn't send posted message(s);iMsgConn").find("=0x7001"),
              std::string::npos)
        << text;
    EXPECT_EQ(disp->Connect(nullptr), 0u);  // handed to the crypto object
}

// A link that refuses without taking (one that is closing) leaves nothing
// waiting in the dispatcher: frames routed to it meanwhile are dropped, not
// kept until it has gone.
TEST_F(DataDisp, FramesRefusedByAClosingLinkDoNotPileUp) {
    Login();
    // A reference to the live counter, so the later load sees the frames that exist at that
    // moment.
    const auto& frames = module::InstanceCount(module::Counted::CBytesWLenPriorityI);
    crypto->refuse_untaken = true;
    EXPECT_EQ(disp->SendLLMsg(0x4003, "x", 1, nullptr, 0), zverr::CONN_INVSTATE_CONNECTION);
    // Each post is accepted although the link refuses, so the caller learns nothing; the zero
    // count after RunAll proves that all 101 frames were let go.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(disp->PostLLMsg(0x4003, "y", 1, 0), 0u);
    services.port.RunAll();
    EXPECT_EQ(frames.load(), 0);
    crypto->refuse_untaken = false;
    EXPECT_EQ(disp->SendLLMsg(0x4003, "z", 1, nullptr, 0), 0u);
    // Once the link takes frames again, "z" goes out alone. A count above 1 would mean that a
    // refused frame had been kept and sent late.
    EXPECT_EQ(crypto->sent_count.load(), 1u);
}

// The routing module passes a link frames from its registration on, which
// comes before the login's completion, and the crypto object refuses frames
// until its login has completed: what was routed meanwhile, posted or sent
// at once, waits and goes out with the completion, in its order and before
// what is queued after it (the router's status to a program).
TEST_F(DataDisp, FramesRoutedBeforeTheLoginCompletesWaitForIt) {
    // The crypto object's completion: it takes frames from then on.
    struct Completion final : ICall {
        explicit Completion(Crypto* c) : crypto(c) {}
        int32_t AddRef() override { return ++rc; }
        // The object lives on the stack, so Release counts down without deleting. The count must
        // be back at 1 at the end, which shows that the dispatcher returned each reference it
        // took.
        int32_t Release() override { return --rc; }
        void Call() override {
            crypto->refuse_untaken = false;
            ++calls;
        }
        Crypto* crypto;
        std::atomic<int32_t> rc{1};
        int calls = 0;
    } completion(crypto);
    crypto->refuse_untaken = true;
    // Passing a completion is what makes refused frames wait here. In the closing link's test
    // there was none pending, and the same refusal dropped them.
    disp->OnLoginSucceeded(true, false, true, "app", nullptr, &completion);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(disp->PostLLMsg(0x4100 + i, "p", 1, 0), 0u);
    // Sending at once also returns 0 during the wait: the frame joins the queue behind the ten
    // posted ones instead of overtaking them.
    EXPECT_EQ(disp->SendLLMsg(0x410A, "s", 1, nullptr, 0), 0u);
    services.port.RunAll();  // a worker's send before the completion
    EXPECT_EQ(crypto->sent_count.load(), 0u);
    // Running the main thread's tasks calls the completion, after which the crypto object accepts
    // frames and the waiting ones can leave.
    services.RunMainThread();  // the link's handlers, then the completion
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(handler->events, std::vector<std::string>{"login local app"});
    EXPECT_EQ(disp->PostLLMsg(0x410B, "after", 5, 0), 0u);
    services.port.RunAll();
    // Ten posted, one sent at once and one posted after the completion make 12. Their types run
    // from 0x4100 to 0x410B in the order of the calls, so comparing type with index checks the
    // order as well.
    ASSERT_EQ(crypto->sent.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(crypto->sent[i].type, 0x4100 + i) << i;
    EXPECT_EQ(Log().find("Error in send(SendThis)"), std::string::npos);
    EXPECT_EQ(completion.rc.load(), 1);
}

// Messages with a block body: who may claim which origin node.
TEST_F(DataDisp, SenderCheck) {
    struct Case {
        bool local, trusted;
        const char* peer;
        const char* from;
        bool pass;
    };
    // The node is the part of the address before the dot, or all of it without one, and is
    // compared whole: NODE12 and NODE both fail against NODE1. An untrusted router may name just
    // its own node, a trusted one other nodes too, but not HERE or an empty node; a local program
    // may use both of these.
    const Case cases[] = {
        {false, false, "NODE1", "NODE1.app", true},
        {false, false, "NODE1", "NODE1", true},
        {false, false, "NODE1", "NODE12.app", false},
        {false, false, "NODE1", "NODE2.app", false},
        {false, false, "NODE1", "NODE.app", false},
        // No router link speaks for this node, trusted or not.
        {false, true, "NODE1", "HERE.app", false},
        {false, true, "NODE1", ".app", false},
        {false, true, "NODE1", "", false},
        {false, true, "NODE1", "OTHER.app", true},
        {true, true, "app", "HERE.app", true},
        {true, true, "app", ".app", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.peer) + " / " + k.from);
        Login(k.local, k.trusted, k.peer);
        const std::string block = Block(k.from);
        EXPECT_EQ(disp->CheckSender(0x4003, block.data(), static_cast<uint32_t>(block.size())),
                  k.pass);
        const std::string text = Log();
        // The log line must appear exactly when the check fails, so a silent refusal fails the
        // test just as a false alarm does.
        EXPECT_EQ(text.find("msg from untrusted node skipped") != std::string::npos, !k.pass);
        log.clear();
    }
    // Through the receive path: a skipped frame goes nowhere, the link stays.
    Login(false, false, "NODE1");
    services.frames.clear();
    // Flag 2 marks a block body, whose origin is checked. NODE2 is dropped and NODE1 passes; the
    // third frame lacks the flag, so its text is passed on without being read as a block.
    Deliver(Join({Frame(0x4003, Block("NODE2.app"), 2), Frame(0x4003, Block("NODE1.app"), 2),
                  Frame(0x4003, "not a block", 0)}));
    ASSERT_EQ(services.frames.size(), 2u);
    EXPECT_EQ(services.frames[1].body, "not a block");
    // With the flag set but no readable block the origin can't be found, so the frame is skipped.
    // The 16387 in the log is 0x4003 in decimal.
    Deliver(Frame(0x4003, "garbage", 2));
    EXPECT_EQ(services.frames.size(), 2u);
    EXPECT_NE(Log().find("Invalid message received: couldn't get addr_from; llmsg_type 16387"),
              std::string::npos);
    EXPECT_TRUE(crypto->disconnects.empty());
}

TEST_F(DataDisp, LinkEventsReachTheModulesOnce) {
    // Closing a link that never logged in tells the modules nothing, since they had no login event
    // to match it with.
    disp->OnClose(0x11, false, nullptr);  // never logged in
    services.RunMainThread();
    EXPECT_TRUE(handler->events.empty());

    Login(false, true, "NODE1");
    EXPECT_EQ(disp->GetRouteKey(), 0x55u);
    services.router.key = 0x66;
    EXPECT_EQ(disp->GetRouteKey(), 0x55u);  // cached while logged in
    char name[4];
    // The name is cut to fit: four bytes hold three characters and the terminator.
    disp->GetName(name, sizeof name);
    EXPECT_STREQ(name, "NOD");
    disp->OnClose(0x12, true, nullptr);
    // The second close must add no event. The code in the list is 18 = 0x12 from the first call;
    // 0x13 appears nowhere.
    disp->OnClose(0x13, true, nullptr);
    services.RunMainThread();
    EXPECT_EQ(handler->events,
              (std::vector<std::string>{"login NODE1", "close 18 kind 1 NODE1.router"}));
    EXPECT_EQ(services.router.hints, (std::vector<uint32_t>{1}));
    // The close dropped the cached key, so the router is asked again and its new value comes
    // through.
    EXPECT_EQ(disp->GetRouteKey(), 0x66u);
    EXPECT_EQ(disp->PostLLMsg(0x4003, "x", 1, 0), zverr::CONN_INVSTATE_MSGCONNECTION);

    handler->events.clear();
    // A failed login is reported by its own event, with 0xE00B shown as 57355, and makes the
    // dispatcher disconnect the crypto object as dead and without a graceful end.
    disp->OnLoginFailed(0xE00B, nullptr);
    services.RunMainThread();
    EXPECT_EQ(handler->events, (std::vector<std::string>{"failed 57355"}));
    ASSERT_EQ(crypto->disconnects.size(), 1u);
    EXPECT_TRUE(crypto->disconnects[0].mark_dead);
    EXPECT_FALSE(crypto->disconnects[0].graceful);
}

struct FakeLoginCallback : ILoginCallback {
    // The callback lives on the test's stack, so the reference calls return fixed numbers and
    // never delete it.
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }
    void LoginSucceeded(uint32_t) override {}
    void LoginFailed(uint32_t) override {}
    IMsgConnection* GetConnection() override { return nullptr; }
    void DetachConnection() override { ++detached; }
    int detached = 0;
};

TEST_F(DataDisp, LoginOnAClosedLinkDetachesTheCallback) {
    FakeLoginCallback callback;
    // Both calls reach the login service, as `logins` shows; the link's state decides whether the
    // callback is detached afterwards. Here the link is not logged in, so it is; after Login()
    // below the count stays at 1.
    disp->Login(&callback, nullptr);
    EXPECT_EQ(callback.detached, 1);
    EXPECT_EQ(services.logins, 1);
    Login();
    disp->Login(&callback, nullptr);
    EXPECT_EQ(callback.detached, 1);
    EXPECT_EQ(services.logins, 2);
    EXPECT_NE(Log().find("Login connection already closed"), std::string::npos);
}

TEST_F(DataDisp, HostAndPort) {
    char buffer[8] = "keep";
    // With size 0 or a null buffer there is nowhere to write, so a constant text is returned and
    // the buffer keeps its content. With a usable buffer the result is cut to its size: 8 bytes
    // hold "peer.ex" and the terminator.
    EXPECT_STREQ(disp->GetHost(buffer, 0), "_Undefined_");
    EXPECT_STREQ(buffer, "keep");
    EXPECT_STREQ(disp->GetHost(nullptr, 10), "_Undefined_");
    EXPECT_STREQ(disp->GetHost(buffer, sizeof buffer), "peer.ex");
    EXPECT_EQ(disp->GetPort(), 4711u);
    EXPECT_EQ(disp->GetLUID(), 0x2A);
    EXPECT_TRUE(disp->IsOutgoing());

    // Without a crypto object there is no peer to ask, so the host is the same constant, cut to
    // seven characters, and the port is 0.
    CDataDisp* bare = new CDataDisp(&services, &notif, true);
    EXPECT_STREQ(bare->GetHost(buffer, sizeof buffer), "_Undefi");
    EXPECT_EQ(bare->GetPort(), 0u);
    EXPECT_TRUE(bare->IsDefault());
    bare->Release();
}

// The connection check: a 0x1005 frame every connection_check_delay ms (at
// least 1000), first one second after attach, only while logged in.
TEST_F(DataDisp, ConnectionCheck) {
    // The start is relative and counted in units of 100 ns, so 10000000 of them make one second,
    // while the period is in milliseconds.
    EXPECT_EQ(services.scheduler.start, -10000000);
    EXPECT_EQ(services.scheduler.period, 10000);
    ASSERT_TRUE(services.scheduler.task);
    EXPECT_STREQ(services.scheduler.task->GetName(), "CSchDummyPingTask");

    Login();
    // The task is executed by hand instead of by the clock. Its frame is posted, so the port has
    // to run before the crypto object has it.
    services.scheduler.task->Execute(nullptr);
    services.port.RunAll();
    ASSERT_EQ(crypto->sent.size(), 1u);
    EXPECT_EQ(crypto->sent[0].type, 0x1005u);
    EXPECT_EQ(crypto->sent[0].size, 0u);
    disp->OnClose(0, false, nullptr);
    services.scheduler.task->Execute(nullptr);
    services.port.RunAll();
    EXPECT_EQ(crypto->sent.size(), 1u);
    // After the close the task checks the state before posting. Posting anyway would be refused,
    // but would fill the log with a line at each period.
    EXPECT_TRUE(Log().find("sending locked") == std::string::npos);

    zvtest::ScratchDir dir;
    // 500 and -1 are raised to the minimum of 1000, and 2500 stands. The ini file is open before
    // each dispatcher is made and closed after it, so the value does not reach other tests.
    for (auto [value, period] : {std::pair{"500", 1000}, {"-1", 1000}, {"2500", 2500}}) {
        const std::string ini = dir.Path("router.ini");
        std::ofstream(ini) << "[ZvMQROUTER]\nconnection_check_delay=" << value << "\n";
        ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
        CDataDisp* d = new CDataDisp(&services, &notif, false);
        EXPECT_EQ(d->CheckDelay(), period) << value;
        d->Release();
        ZvIniClose();
    }
}

TEST_F(DataDisp, SchedulerFailureLeavesTheLinkWorking) {
    services.scheduler.result = zverr::COMMON_INTERNAL_ERROR;
    CDataDisp* d = new CDataDisp(&services, &notif, false);
    Crypto* c = new Crypto;
    // A failed scheduler start is logged and otherwise ignored: login and sending work as usual,
    // just without the periodic check.
    d->Attach(c);
    EXPECT_NE(Log().find("Couldn't start scheduler job for connecetion check"), std::string::npos);
    d->OnLoginSucceeded(false, false, true, "N", nullptr, nullptr);
    EXPECT_EQ(d->SendLLMsg(0x4003, "x", 1, nullptr, 0), 0u);
    EXPECT_EQ(c->sent.size(), 1u);
    // The fixture tears down its own dispatcher and knows nothing of this pair, so they are
    // closed, detached and released here; TearDown's counts would otherwise find them.
    d->OnClose(0, false, nullptr);
    IConnCrypto* back = nullptr;
    d->Detach(&back);
    back->Release();
    d->Release();
    c->Release();
    services.RunMainThread();
}

std::string Query(const char* query) {
    CZvMsgPtr request;
    EXPECT_EQ(ZvMsgCreateMessage(request.Put()), 0u);
    ZvMsgSetCategory(request, "Zv_MQ_STAT");
    ZvMsgSetAddrFrom(request, "boss.app");
    ZvMsgSetAddrTo(request, "HERE.@MQ_STAT@");
    // The terminator is sent along with the query. The reply body is likewise read as a C string
    // below; without a reply `data` stays null and the result is empty.
    ZvMsgSetBody(request, query, std::strlen(query) + 1);
    CZvMsgPtr reply;
    EXPECT_EQ(ZvMQStatInternalCreateReply(request, reply.Put()), 0u);
    const void* data = nullptr;
    uint64_t size = 0;
    if (reply) ZvMsgGetBody(reply, &data, &size);
    return data ? std::string(static_cast<const char*>(data)) : "";
}

TEST_F(DataDisp, StatisticsAndTheDisconnectAction) {
    Login(false, true, "NODE1");
    Deliver(Join({Frame(0x4003, "a"), Frame(0x4003, "b")}));
    EXPECT_EQ(disp->PostLLMsg(0x4003, "x", 1, 0), 0u);
    const std::string stats = Query("GET STATS \"LLMsg@Connection\" *");
    // The last field of each line is the value: two frames received, one sent although still
    // queued, and LUID 42, which is the 0x2A of the crypto object.
    EXPECT_NE(stats.find("Messages Received; 0; 8; 2"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Messages Sent; 1; 8; 1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("LUID; 2; 7; 42"), std::string::npos) << stats;
    EXPECT_NE(stats.find("disconnect; 3; 15; ***"), std::string::npos) << stats;
    const std::string name = Query("GET STATS \"Name@Connection\" *");
    EXPECT_NE(name.find("Name; 0; 12; NODE1."), std::string::npos) << name;
    // The frame posted above is sent now, so that the single task counted further down can be none
    // but the disconnect.
    services.port.RunAll();

    const std::string action = Query("GET STATS \"LLMsg@Connection\" \"disconnect_dead\"");
    char expect[64];
    // The expected text is built with the library's own formatter, so the pointer is written the
    // same way as in the reply.
    ZvSysSNPrintf(expect, sizeof expect, "Connection %p goes dead", static_cast<void*>(disp));
    EXPECT_NE(action.find(expect), std::string::npos) << action;
    EXPECT_TRUE(crypto->disconnects.empty());  // posted, not yet run
    EXPECT_EQ(services.port.RunAll(), 1u);
    ASSERT_EQ(crypto->disconnects.size(), 1u);
    EXPECT_TRUE(crypto->disconnects[0].mark_dead);
    EXPECT_TRUE(crypto->disconnects[0].graceful);

    disp->OnClose(0, false, nullptr);
    // The close takes the link's name out of the statistics, so they no longer list a connection
    // that has gone.
    EXPECT_EQ(Query("GET STATS \"Name@Connection\" *").find("NODE1"), std::string::npos);
}

// A chunk that arrives while another thread dispatches the same link waits
// (copied) and goes on after the frames before it.
TEST_F(DataDisp, ChunkDuringAnotherThreadsPassIsKeptAndFollows) {
    Login();
    std::mutex m;
    std::condition_variable cv;
    bool in_first = false, go = false;
    services.on_dispatch = [&](const LLMsgHeader&, const void* body) {
        // Just the first frame blocks; the others pass straight through, whichever thread
        // dispatches them.
        if (std::memcmp(body, "1", 1) != 0) return;
        std::unique_lock<std::mutex> lock(m);
        in_first = true;
        cv.notify_all();
        // Waiting releases the mutex, so the main thread can set `go`. The predicate covers a
        // wake-up without cause and a `go` set before the wait began.
        cv.wait(lock, [&] { return go; });
    };
    std::thread first([&] {
        const auto chunk = Join({Frame(0x4003, "1"), Frame(0x4003, "2")});
        disp->OnDataReceived(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr);
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // Holding on until the first frame is being dispatched makes certain that the second chunk
        // arrives in the middle of the other thread's pass.
        cv.wait(lock, [&] { return in_first; });
    }
    auto second = Join({Frame(0x4003, "3"), Frame(0x4003, "4")});
    // This call must return while the first thread is still blocked. If it waited for the pass to
    // end, `go` would never be set and the test would hang.
    disp->OnDataReceived(second.data(), static_cast<uint32_t>(second.size()), nullptr);
    // Overwriting the chunk exposes a kept pointer: frames 3 and 4 would then be read as 0xEE
    // bytes instead of their bodies.
    std::fill(second.begin(), second.end(), 0xEE);  // the chunk is gone
    {
        std::lock_guard<std::mutex> lock(m);
        go = true;
    }
    cv.notify_all();
    // The first thread, once released, goes on with the kept chunk before its call returns, so
    // after the join all four frames are recorded and can be read without a lock.
    first.join();
    ASSERT_EQ(services.frames.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(services.frames[i].body, std::to_string(i + 1));
}

}  // namespace
