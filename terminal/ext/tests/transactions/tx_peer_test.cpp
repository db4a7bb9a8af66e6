// Transactions on a real connection to the test peer, whose scripted
// trading service plays the exchange: the bodies on the wire against an
// independent python3 script, the replies of every kind, the failures
// before anything is sent, the send job with its wait callback, and many
// threads on one connection.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "ext/transactions.h"
#include "ext/tx_routine.h"
#include "mq_test_peer.h"
#include "plat/thread.h"
#include "testing/ext_fixture.h"
#include "testing/trading_fixture.h"
#include "testing/trading_peer.h"
#include "testing/tx_wire.h"

namespace {

using exttest::CountOf;
using exttest::TradingPeer;
using exttest::WaitUntil;
using zvpeer::Bytes;

// The bodies end with seven of these eight values: the 0 before 250 is not among the fields given
// to the script.
constexpr ZvTIME kStamp = {2026, 3, 19, 18, 45, 7, 0, 250};

// What the library calls of the tests count and change.
std::atomic<int> g_in_flight{0}, g_most_in_flight{0}, g_sends_done{0};
// While this is set, receiving fails and so does creating a new connection, so a lost handle
// cannot be replaced.
std::atomic<bool> g_break_connection{false};
// Guards g_sender_threads, to which sends on different threads may append at the same time.
std::mutex g_sender_mutex;
std::vector<std::string> g_sender_threads;

// Stands in for ZvMQSendMsg and passes the call on unchanged, recording how many sends overlap, on
// which thread each runs and how many have returned.
ZvErrCode CountingSend(ZvMQConnHandle h, ZvMsg* msg, ZvMsg** reply, uint32_t timeout_ms) {
    const int now = ++g_in_flight;
    // Raises the maximum without a lock. When another thread changed it first,
    // compare_exchange_weak reloads most and the condition is tested again; the loop ends once now
    // is no longer larger. With now 2 and most 1 it stores 2; with now 1 and most 2 it stores
    // nothing.
    for (int most = g_most_in_flight;
         now > most && !g_most_in_flight.compare_exchange_weak(most, now);) {
    }
    {
        // The lock is released before the send. Held across it, the lock itself would make the
        // sends take turns, and a test reading the names would wait for a reply.
        std::lock_guard<std::mutex> guard(g_sender_mutex);
        g_sender_threads.push_back(plat::CurrentThreadName());
    }
    const ZvErrCode rc = ::ZvMQSendMsg(h, msg, reply, timeout_ms);
    --g_in_flight;
    // Counted last, so a test that sees the number rise knows that the library's send has
    // returned.
    ++g_sends_done;
    return rc;
}

// Starts from the real calls and replaces four of them: the clock becomes fixed, sends are
// counted, and receiving and connecting can be made to fail. The flag is read on each call, so a
// test can break a connection that is already running.
ext::library_calls TestCalls() {
    ext::library_calls calls = ext::DefaultLibraryCalls();
    calls.ZvTimeGetCurrent = [](ZvTIME* t) { *t = kStamp; };
    calls.ZvMQSendMsg = CountingSend;
    calls.ZvMQGetMsg = [](ZvMQConnHandle h, ZvMsg** msg, uint32_t timeout_ms) {
        // The message loop gets this error in place of a message, as if the connection had been
        // lost.
        if (g_break_connection) return zverr::MQ_INVALID_CONNECTION;
        return ::ZvMQGetMsg(h, msg, timeout_ms);
    };
    calls.ZvMQCreateConnection = [](ZvMQConnHandle* h) {
        if (g_break_connection) return zverr::COMMON_NO_MEMORY;
        return ::ZvMQCreateConnection(h);
    };
    return calls;
}

// The result of one FutAddOrder.
struct Outcome {
    int32_t error = -1;  // the exception's code; -1 when it returned
    std::string error_text;
    // The outputs start at -1, which tells a transaction that wrote nothing from one that was
    // accepted with code 0.
    int32_t code = -1;
    int64_t number = -1;
    std::string text;
};

// SetUp does not connect, because some tests pass options to Connect or do other work first. The
// replaced library calls are in place before a test makes its connection.
class TxPeerTest : public exttest::TradingTest {
  protected:
    void SetUp() override {
        TradingTest::SetUp();
        // The counters are globals and keep their values from test to test, while the checks below
        // expect absolute numbers such as one send done.
        g_in_flight = g_most_in_flight = g_sends_done = 0;
        g_break_connection = false;
        g_sender_threads.clear();
        m_calls = TestCalls();
    }

    // Sends one fixed order and turns both ways of ending into an Outcome: on return error stays
    // -1, on ZvTransactionError it takes the exception's code and text. Another kind of exception
    // is not caught and fails the test. By default the wait callback is empty.
    Outcome AddOrder(const std::string& comment = "c", const ext::WaitCallback& wait = {}) {
        Outcome o;
        try {
            FutAddOrder(*m_conn, "FZ00", "IDX-6.26", "001", 1, 1, 2, "125000", comment, "", "", 0,
                        o.code, o.number, o.text, wait);
        } catch (const ext::ZvTransactionError& e) {
            o.error = e.code();
            o.error_text = e.what();
        }
        return o;
    }
};

// The eight order transactions with fixed inputs and a fixed clock: their
// bodies on the wire are the bytes the script writes from the fields in
// body order, as the field tables give them.
TEST_F(TxPeerTest, OrderBodiesOnTheWireAreTheScriptsBytes) {
    const std::string python = ZV_PYTHON3;
    if (python.empty()) GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    Connect();
    // Some calls get this callback and others none; the expected bodies do not depend on it.
    const ext::WaitCallback pump = [] { std::this_thread::yield(); };
    int32_t code = 0, value = 0;
    int64_t number = 0;
    std::string text;
    // Each call, then its fields in body order (JSON).
    FutAddOrder(*m_conn, "FZ00", "IDX-6.26", "001", 3, 2, 5, "125010", "my comment", "FZ01",
                "20260415", 1, code, number, text, pump);
    // The account "****" goes out as it stands and still gets the session 7001.
    FutAddOrder(*m_conn, "****", "OIL-9.26", "", 1, 1, 1, "82.45", "", "", "", 0, code, number,
                text, pump);
    // The order of the arguments is not that of the body: the 15 passed right after 11 and 12 is
    // written behind the date. The session 7102 is the caller's, where OptDelOrder below has 7101
    // filled in.
    OptAddOrder(*m_conn, "FZ00", 7102, "IDX125000BC6", "002", 2, 1, 3, "1500", "Ком", "", 11, 12,
                15, 1, "20260420", 1, code, number, text);
    // 1 << 33 is 8589934592, more than 32 bits hold; cut to 32 bits the number would go out as 0.
    FutDelOrder(*m_conn, "FZ00", int64_t{1} << 33, code, text, value, pump);
    OptDelOrder(*m_conn, "FZ01", 77, code, text, value, {});
    // The 11 comes first among the arguments but stands after the 0 in the body. In the option
    // variant the 1 after the session moves in the same way.
    FutDelUserOrders(*m_conn, "FZ00", 11, 3, 1, "001", "", 0, "", code, text, value, pump);
    OptDelUserOrders(*m_conn, "FZ00", 7103, 1, 2, 0, "", "IDX125000BC6", 7, "X", code, text, value);
    FutAddMultiLegOrder(*m_conn, "FZ00", 4711, "001", 2, 1, 10, "-150", "7.25", "leg", "FZ01",
                        "20260430", 1, 0, code, number, text, pump);
    // Goes out as 9, the fourth field of the body, and is then overwritten from the reply.
    int32_t exercise = 9;
    OptChangeExpiration(*m_conn, "FZ00", 7101, 12, exercise, "001", "IDX125000BC6", 4, code, text);
    EXPECT_EQ(exercise, 4242) << "the reply's third field is written back";

    // The fixed clock as the script gets it. The OptChangeExpiration line has no such field.
    const std::string t = "[2026,3,19,18,45,7,250]";
    const std::vector<std::string> expected = {
        R"(FutAddOrder ["FZ00",7001,"IDX-6.26","001",3,2,5,"125010","my comment","FZ01",0,0,"20260415",0,1,)" +
            t + "]",
        R"(FutAddOrder ["****",7001,"OIL-9.26","",1,1,1,"82.45","","",0,0,"",0,0,)" + t + "]",
        R"(OptAddOrder ["FZ00",7102,"IDX125000BC6","002",2,1,3,"1500","Ком","",11,12,1,"20260420",15,1,)" +
            t + "]",
        R"(FutDelOrder ["FZ00",7001,8589934592,)" + t + "]",
        R"(OptDelOrder ["FZ01",7101,77,)" + t + "]",
        R"(FutDelUserOrders ["FZ00",7001,3,1,"001","",0,11,"",)" + t + "]",
        R"(OptDelUserOrders ["FZ00",7103,2,0,"","IDX125000BC6",7,1,"X",)" + t + "]",
        R"(FutAddMultiLegOrder ["FZ00",7001,4711,"001",2,1,10,"-150","7.25","leg",0,"FZ01",0,0,"20260430",1,0,)" +
            t + "]",
        R"(OptChangeExpiration ["FZ00",7101,12,9,"001","IDX125000BC6",4])",
    };
    exttest::ExpectScriptBodies(python, ZV_TX_BODIES, m_dir.Path("cases.txt"), expected, *m_peer);
    // The checks below would only repeat a failure that the helper has already reported.
    if (HasFatalFailure()) return;
    // Each request went to the address resolved for it, with its type.
    const auto requests = m_service->Requests();
    ASSERT_EQ(requests.size(), expected.size());
    // The count equals the number of requests, so the service is resolved anew for each
    // transaction and the address is not kept between them.
    EXPECT_EQ(m_service->Resolves(), expected.size());
    const uint32_t types[] = {1036, 1036, 1041, 1037, 1042, 1038, 1043, 1040, 1012};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].type, types[i]);
        EXPECT_EQ(requests[i].to, exttest::kTradingAddress);
    }
}

// A reply of the expected type returns normally whatever its code; the
// others raise their codes with the texts built from them, after the
// transaction's log line.
TEST_F(TxPeerTest, EveryKindOfReply) {
    Connect();
    ZvErrCode rc = 0;
    // Builds a reply with the same composer that builds requests. The empty ZvTIME is unused by
    // these formats, which have only number and text fields.
    auto body = [&rc](const char* format, std::vector<ext::TxValue> values) {
        CZvComposeBuffer buffer;
        rc = ext::ComposeTxBody(format, values, ZvTIME{}, &buffer);
        return Bytes(buffer.data, buffer.data + buffer.length);
    };
    using Mode = TradingPeer::Mode;
    // An expected error of -1 means that the call returns. The other codes are 1 for flood, 2 for
    // a system error, 3 for a request not delivered, 4 for a wrong reply type and 0 for a body
    // that cannot be parsed: the last row lacks the i8 field. The system error's 0x1003 appears in
    // its text in decimal, 4099.
    const struct {
        const char* what;
        TradingPeer::Answer answer;
        Outcome expect;
    } cases[] = {
        {"accepted",
         {Mode::kReply, 1101, body("i4c255i8", {int32_t{0}, "", int64_t{901}})},
         {-1, "", 0, 901, ""}},
        {"rejected with code 14 and no text",
         {Mode::kReply, 1101, body("i4c255i8", {int32_t{14}, "", int64_t{0}})},
         {-1, "", 14, 0, ""}},
        {"a text that looks like a format",
         {Mode::kReply, 1101, body("i4c255i8", {int32_t{32}, "%s%n%x price", int64_t{0}})},
         {-1, "", 32, 0, "%s%n%x price"}},
        {"flood restriction",
         {Mode::kReply, 99, body("i4i4c128", {int32_t{12}, int32_t{3000}, "too fast"})},
         {1, "Flood restriction message received: too fast iQueueSize: 12 iPenaltyRemain: 3000", -1,
          -1, ""}},
        {"system error",
         {Mode::kReply, 100, body("i4c255", {int32_t{0x1003}, "bad"})},
         {2, "System error message received: bad error_code: 4099", -1, -1, ""}},
        {"another type",
         {Mode::kReply, 1102, body("i4c255i4", {int32_t{0}, "", int32_t{0}})},
         {4, "Reply message type is invalid (1102)", -1, -1, ""}},
        {"not delivered", {Mode::kFail, 0, {}}, {3, "", -1, -1, ""}},
        {"the right type with a body cut short",
         {Mode::kReply, 1101, body("i4c255", {int32_t{0}, ""})},
         {0, "", -1, -1, ""}},
    };
    ASSERT_EQ(rc, 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_service->SetAnswer(c.answer);
        // The log grows through all the rows, so the count before the call is what the one after
        // it is compared with.
        const int errors = CountOf(Log(), "ZvTransactionError in FutAddOrder()");
        const Outcome o = AddOrder();
        EXPECT_EQ(o.error, c.expect.error);
        EXPECT_EQ(o.error_text, c.expect.error_text);
        // The outputs have meaning only when the call returned. After an exception the code must
        // still be the -1 it started with.
        if (c.expect.error < 0) {
            EXPECT_EQ(o.code, c.expect.code);
            EXPECT_EQ(o.number, c.expect.number);
            EXPECT_EQ(o.text, c.expect.text);
        } else {
            EXPECT_EQ(o.code, -1) << "outputs written by a failed transaction";
        }
        // A failed transaction adds exactly one such line, one that returned adds none, even when
        // the exchange rejected the order.
        EXPECT_EQ(CountOf(Log(), "ZvTransactionError in FutAddOrder()"),
                  errors + (c.expect.error < 0 ? 0 : 1));
    }
    // Over the eight rows: one body was cut short, three calls returned, and all eight reached the
    // preparation step.
    EXPECT_EQ(CountOf(Log(), "Parse error in FutAddOrder()"), 1);
    EXPECT_EQ(CountOf(Log(), "FutAddOrder() successfully processed"), 3);
    EXPECT_EQ(CountOf(Log(), "Prepare for send FutAddOrder()"), 8);
}

TEST_F(TxPeerTest, NoAnswerInTheSendTimeOutIsCode3) {
    // The peer stays silent, so the transaction ends only when this time-out runs out.
    Connect("send_msg_timeout=300");
    m_service->SetAnswer({TradingPeer::Mode::kSilent, 0, {}});
    const Outcome o = AddOrder();
    EXPECT_EQ(o.error, ext::kTxTimeout);
    EXPECT_EQ(o.error_text, "");
    EXPECT_EQ(CountOf(Log(), "ZvMQSendMsg() timeout expired"), 1);
    EXPECT_EQ(CountOf(Log(), "ZvTransactionError in FutAddOrder()"), 1);
}

// Failures before the request reaches the service: code 0, nothing sent.
TEST_F(TxPeerTest, WhatFailsBeforeSendingSendsNothing) {
    Connect();
    // The second text takes 11 + 1 + 6 + 1 + 2 = 21 bytes in CP1251, so it is the converted length
    // that breaks the limit. The third needs the explicit length 5: without it std::string would
    // stop at the zero byte and hold just "ab", a valid comment.
    const struct {
        const char* what;
        std::string comment;
        const char* logged;
    } texts[] = {
        {"a comment longer than its field", std::string(21, 'x'),
         "composing error in FutAddOrder()"},
        {"a comment of 21 Cyrillic letters, 21 bytes in CP1251", "Комментарий заявки 21",
         "composing error in FutAddOrder()"},
        {"a comment holding a zero byte", std::string("ab\0cd", 5),
         "composing error in FutAddOrder()"},
    };
    for (const auto& c : texts) {
        const Outcome o = AddOrder(c.comment);
        EXPECT_EQ(o.error, ext::kTxFailed) << c.what;
        // The row's index comes from its address, so c has to stay a reference. The three rows log
        // the same line, and the count goes 1, 2, 3.
        EXPECT_EQ(CountOf(Log(), c.logged), &c - texts + 1) << c.what;
    }
    // A character CP1251 cannot carry is named, never replaced.
    EXPECT_EQ(AddOrder("Цена α").error, ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "FutAddOrder() not sent: the text \"Цена α\" holds \"α\""), 1);
    // Covers all four attempts so far: composing fails before the peer gets a request.
    EXPECT_EQ(m_service->RequestCount(), 0u);

    // The service does not resolve.
    m_service->RefuseResolve(true);
    Outcome o = AddOrder();
    EXPECT_EQ(o.error, ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "ZvMQServiceResolve failed"), 1);
    EXPECT_EQ(CountOf(Log(), "zv_error in FutAddOrder()"), 1);
    EXPECT_NE(Log().find("FutAddOrder() zv_error: SERV:NO_SERVICE"), std::string::npos);
    EXPECT_EQ(m_service->RequestCount(), 0u);
    m_service->RefuseResolve(false);

    // The sender thread refuses the job.
    m_calls.QueueUserWorkItem = [](std::function<void()>) { return false; };
    o = AddOrder("c", [] {});
    EXPECT_EQ(o.error, ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "QueueUserWorkItem failed"), 1);
    // A refused job leaves no reply behind, so the missing reply is logged as well as the refusal.
    EXPECT_EQ(CountOf(Log(), "reply message is null"), 1);
    EXPECT_EQ(m_service->RequestCount(), 0u);
    m_calls.QueueUserWorkItem = ext::DefaultLibraryCalls().QueueUserWorkItem;

    // After all these failures an ordinary order goes through, so none of them left the connection
    // held or broken.
    EXPECT_EQ(AddOrder().error, -1) << "the connection serves on";
}

TEST_F(TxPeerTest, AConnectionWithoutAHandleFailsWithCode0) {
    Connect();
    // Set only after Connect, which needs the real calls to succeed.
    g_break_connection = true;
    // The handle is dropped by another thread once its receive fails. Without the wait the order
    // could still find the old handle and be sent.
    ASSERT_TRUE(WaitUntil([&] { return m_conn->GetConnectionHandle() == nullptr; }));
    const Outcome o = AddOrder();
    EXPECT_EQ(o.error, ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "zv_error in FutAddOrder()"), 1);
    EXPECT_NE(Log().find("FutAddOrder() zv_error: COMMON:OBJECT_NOT_INITED"), std::string::npos);
    EXPECT_EQ(m_service->RequestCount(), 0u);
}

// The send runs on "tx-send" while the calling thread runs the callback:
// the service answers only after the callback has run with the request
// already held.
TEST_F(TxPeerTest, TheCallerRunsTheCallbackWhileTheSenderThreadSends) {
    Connect();
    // The service keeps the request and answers only at ReleaseHeld, so the send cannot finish
    // before the callback has done its part.
    m_service->SetAnswer({TradingPeer::Mode::kHold, 0, {}});
    std::atomic<int> calls{0};
    // A plain int is enough, because the callback runs on the calling thread alone.
    int calls_while_held = 0;
    const Outcome o = AddOrder("c", [&] {
        ++calls;
        // Calls made before the request arrives are not counted. The third one with the request
        // held releases it; if the callback did not run during the send, nothing would.
        if (m_service->HeldCount() > 0 && ++calls_while_held == 3) m_service->ReleaseHeld();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(o.error, -1);
    EXPECT_EQ(o.number, 4242);
    EXPECT_GE(calls_while_held, 3);
    std::lock_guard<std::mutex> guard(g_sender_mutex);
    // Exactly one send was made, and not on the test's own thread.
    EXPECT_EQ(g_sender_threads, std::vector<std::string>{"tx-send"});
}

// A callback that throws ends the transaction with code 0 while its job
// is still sending; the sender finishes into the job it shares, and the
// connection serves on.
TEST_F(TxPeerTest, ACallbackThatThrowsLeavesTheSenderSafe) {
    Connect();
    m_service->SetAnswer({TradingPeer::Mode::kHold, 0, {}});
    const Outcome o = AddOrder("c", [&] {
        // Throws only once the service holds the request, so the sender is certain to be in the
        // middle of its send.
        if (m_service->HeldCount() > 0) throw std::runtime_error("the window went away");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // AddOrder catches only ZvTransactionError, so the runtime_error was turned into one inside
    // the transaction.
    EXPECT_EQ(o.error, ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "unexpected exception in FutAddOrder()"), 1);
    // The transaction has already ended here, while its send still waits for the held reply.
    EXPECT_EQ(g_sends_done, 0);
    // The normal answer is set before the release, so that the order at the end of the test is not
    // held too.
    m_service->SetAnswer({});
    m_service->ReleaseHeld();
    // The abandoned send has to return before the next order, which then shows that the connection
    // is free again.
    ASSERT_TRUE(WaitUntil([] { return g_sends_done == 1; }));
    EXPECT_EQ(AddOrder("c", [] {}).error, -1);
}

// Eight threads send on one connection while its message thread receives:
// one transaction at a time holds the connection, through the send job
// (blocking or with a callback) or directly.
TEST_F(TxPeerTest, EightThreadsTakeTurnsOnOneConnection) {
    Connect();
    constexpr int kThreads = 8, kEach = 12;
    std::atomic<int> done{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run; the counters
        // are shared by reference and outlive the threads because of the join below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                try {
                    // Declared anew for each transaction, so a code of 0 is one this reply wrote
                    // and not a leftover.
                    int32_t code = -1, value = 0;
                    int64_t number = 0;
                    std::string text;
                    // The threads start at different kinds: thread 0 runs 0, 1, 2 and thread 1
                    // runs 1, 2, 0. Twelve rounds give each thread four of each kind, 32 of each
                    // over all eight.
                    switch ((t + i) % 3) {
                        case 0:
                            FutAddOrder(*m_conn, "FZ00", "IDX-6.26", "001", 1, 1, 1, "125000", "",
                                        "", "", 0, code, number, text,
                                        [] { std::this_thread::yield(); });
                            break;
                        case 1:
                            FutDelOrder(*m_conn, "FZ00", i, code, text, value, {});
                            break;
                        default:
                            FutDelUserOrders(*m_conn, "FZ00", 11, 3, 0, "", "", 0, "", code, text,
                                             value);
                            break;
                    }
                    if (code == 0) ++done;
                } catch (const ext::ZvTransactionError&) {
                    // Failures are counted here and checked after the join, because an exception
                    // leaving a thread's function would end the whole process.
                    ++failed;
                }
            }
        });
    }
    // The counts are final only after the join, and destroying a thread that is still joinable
    // would terminate the program.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(done, kThreads * kEach);
    EXPECT_EQ(m_service->RequestCount(), static_cast<size_t>(kThreads * kEach));
    // The maximum would be 2 had two threads ever been inside ZvMQSendMsg together, so the 96
    // sends went strictly one after another.
    EXPECT_EQ(g_most_in_flight, 1);
}

}  // namespace
