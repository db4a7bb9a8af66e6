// The ZvLRPCQ exports as a program uses them: a server and its clients in
// this process.
#include "zvsys/lrpcq.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lrpcq_test_util.h"
#include "plat/unix_socket.h"
#include "zvtest/log_capture.h"

namespace {

using lrpcq_test::kWait;
using lrpcq_test::Pair;
using lrpcq_test::UniqueServerName;

// Samples the handle without waiting: the zero time-out makes poll return at once, and nothing is
// consumed, so a signal stays set for the next check. The test is on poll's count, not on revents,
// so a hang-up or error on the descriptor counts as readable too.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// Walks one channel that is never connected through the exports. Argument errors come first, then
// the state error that each data, handle and option call gives, so a change in the order of those
// two checks shows up here.
TEST(Lrpcq, ArgumentsAndUnconnectedChannels) {
    EXPECT_EQ(ZvLRPCQCreate(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    CLrpcqChannel* ch = nullptr;
    ASSERT_EQ(ZvLRPCQCreate(&ch), 0u);
    // The smallest ring size accepted is 1024, tested from both sides: 1023 is refused and 1024
    // passes.
    EXPECT_EQ(ZvLRPCQSetBufferSize(ch, 1023), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvLRPCQSetBufferSize(ch, 1024), 0u);
    // Each of these two calls has one bad argument, the name here and the channel in the next, so
    // neither refusal can hide the other.
    EXPECT_EQ(ZvLRPCQConnect(ch, "", kWait), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvLRPCQConnect(nullptr, "x", kWait), zverr::COMMON_WRONG_ARGUMENTS);

    zvtest::CaptureLog();
    // 99 is one below the shortest accepted time-out. The name "x" is valid, so the time-out alone
    // causes the refusal, and the log line must quote the value that was passed.
    EXPECT_EQ(ZvLRPCQConnect(ch, "x", 99), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_NE(
        zvtest::GetCapturedLog().find("Connect timeout should be greater than 100ms, but it's 99"),
        std::string::npos);
    // Names that would leave the runtime folder, or are no file name at all.
    zvtest::CaptureLog();
    // The time-out of 100 is the lowest one allowed, so the name is what each call is refused for.
    // The cases cover a parent path, a separator, a leading dot, a space and a backslash.
    for (const char* bad : {"../x", "a/b", ".hidden", "a b", "x\\y"})
        EXPECT_EQ(ZvLRPCQConnect(ch, bad, 100), zverr::COMMON_WRONG_ARGUMENTS) << bad;
    zvtest::GetCapturedLog();

    // Real storage for every out parameter, with a size of 1 that matches the one-byte buffer, so
    // the calls below fail for the missing connection and not for their arguments. The variables
    // left uninitialised are not read afterwards.
    char byte = 1;
    const void* body;
    void* wbody;
    uint32_t size = 1;
    int handle;
    EXPECT_EQ(ZvLRPCQWrite(ch, &byte, 0, 0), 0u);  // size 0 does nothing
    // The same call with one byte more than the line above: an empty write succeeds even without a
    // connection, while a write that has data to send needs one.
    EXPECT_EQ(ZvLRPCQWrite(ch, &byte, 1, 0), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQStartWriting(ch), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQAllocate(ch, &wbody, 1, 0), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQFinishWriting(ch), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQCancelWriting(ch), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQRead(ch, &body, &size, 0), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQReadBuffer(ch, &byte, &size, 0), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQFinishReading(ch), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQGetReadWaitHandle(ch, &handle), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQGetWriteWaitHandle(ch, &handle), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQGetReadEventHandle(ch, &handle), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQGetWriteEventHandle(ch, &handle), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQGetClosedWaitHandle(ch, &handle), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQSetPeerAliveTimeout(ch, 10), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ZvLRPCQWriterNeedReadEventSignal(ch, 1), zverr::LRPCQ_CLOSED);
    // Disconnecting a channel that was never connected is a success, so cleanup code may call it
    // without checking the state first.
    EXPECT_EQ(ZvLRPCQDisconnect(ch), 0u);
    EXPECT_EQ(ZvLRPCQFree(ch), 0u);
}

TEST(Lrpcq, ServerNameAndCreation) {
    const std::string name = UniqueServerName();
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    char buf[64];
    // The size passed is the buffer's capacity and must include the terminating null. With
    // name.size() there is room for the characters but not for the null, so the call fails; one
    // more byte is exactly enough.
    EXPECT_EQ(ZvLRPCQGetServerName(server, buf, static_cast<uint32_t>(name.size())),
              zverr::COMMON_BUFFER_TOO_SMALL);
    ASSERT_EQ(ZvLRPCQGetServerName(server, buf, static_cast<uint32_t>(name.size() + 1)), 0u);
    EXPECT_EQ(name, buf);

    // While the first server lives, its name is taken and a second creation fails in the system
    // call. A malformed name fails differently, as a wrong argument, so callers can tell the two
    // apart.
    CLrpcqServer* second = nullptr;
    zvtest::CaptureLog();
    EXPECT_EQ(ZvLRPCQCreateServer(name.c_str(), &second), zverr::COMMON_SYSCALL_FAILED);
    EXPECT_EQ(ZvLRPCQCreateServer("../up", &second), zverr::COMMON_WRONG_ARGUMENTS);
    zvtest::GetCapturedLog();
    EXPECT_EQ(ZvLRPCQFreeServer(server), 0u);
    // The name is free again.
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    EXPECT_EQ(ZvLRPCQFreeServer(server), 0u);
}

// A wake ends the listen that waits (or the next one) at once; a listen
// that waits an hour would otherwise hold the test to its time-out.
TEST(Lrpcq, AWokenListenReturnsAtOnce) {
    const std::string name = UniqueServerName();
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    constexpr uint32_t kHour = 3'600'000;
    CLrpcqChannel* channel = nullptr;
    // The wake comes before any listen and must be remembered. Both calls run on this thread, so
    // if the wake were lost the next line would block for the hour.
    ASSERT_EQ(ZvLRPCQWakeListener(server), 0u);
    EXPECT_EQ(ZvLRPCQListen(server, &channel, kHour), zverr::LRPCQ_TIMEOUT);
    // Starts at 0, which differs from the code expected at the end, so the check after the join
    // proves that the listen returned and stored its result.
    std::atomic<ZvErrCode> rc{0};
    std::thread listener([&] {
        CLrpcqChannel* c = nullptr;
        rc = ZvLRPCQListen(server, &c, kHour);
    });
    // No handshake with the thread is needed here. Whether this wake runs before the listen starts
    // or while it waits, the listen ends; both orders are valid outcomes of the race.
    EXPECT_EQ(ZvLRPCQWakeListener(server), 0u);
    listener.join();
    EXPECT_EQ(rc.load(), zverr::LRPCQ_TIMEOUT);
    EXPECT_EQ(ZvLRPCQWakeListener(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvLRPCQFreeServer(server), 0u);
}

TEST(Lrpcq, ConnectOutcomes) {
    CLrpcqChannel* ch = nullptr;
    ASSERT_EQ(ZvLRPCQCreate(&ch), 0u);
    zvtest::CaptureLog();
    // Nothing has created this fresh name, so the connect reports a missing server, which is a
    // different result from the time-out of a server that exists but does not answer.
    EXPECT_EQ(ZvLRPCQConnect(ch, UniqueServerName().c_str(), 100), zverr::LRPCQ_NO_SERVER);
    zvtest::GetCapturedLog();

    // A server that never listens: the request waits unanswered for the
    // connect's time-out, no less.
    const std::string name = UniqueServerName();
    CLrpcqServer* deaf = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &deaf), 0u);
    // Taken just before the connect, so that the measured span covers the whole wait and little
    // else.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZvLRPCQConnect(ch, name.c_str(), 100), zverr::LRPCQ_TIMEOUT);
    EXPECT_TRUE(zvtest::GaveUpAfter(zvtest::MsSince(start), 100)) << zvtest::MsSince(start);
    ZvLRPCQFreeServer(deaf);

    // A failed connect leaves the channel usable; a second connect is refused.
    Pair pair;
    // One deadline serves both sides: the listen and the connect each get the time still left, so
    // a slow start of the thread does not add up to two full waits.
    const zvtest::Deadline deadline;
    CLrpcqChannel* accepted = nullptr;
    std::thread listener(
        [&] { EXPECT_EQ(ZvLRPCQListen(pair.server, &accepted, deadline.LeftMs()), 0u); });
    EXPECT_EQ(ZvLRPCQConnect(ch, pair.name.c_str(), deadline.LeftMs()), 0u);
    // The join must come before accepted is used, because the listener thread writes it through a
    // reference and nothing else orders the two threads.
    listener.join();
    EXPECT_EQ(ZvLRPCQConnect(ch, pair.name.c_str(), 100), zverr::LRPCQ_ALREADY_CONNECTED);
    EXPECT_EQ(ZvLRPCQFree(ch), 0u);
    EXPECT_EQ(ZvLRPCQFree(accepted), 0u);

    // A non-null marker that is never dereferenced. It shows that a listen which times out
    // overwrites the out parameter with null instead of leaving the caller's old value there.
    CLrpcqChannel* none = reinterpret_cast<CLrpcqChannel*>(1);
    EXPECT_EQ(ZvLRPCQListen(pair.server, &none, 0), zverr::LRPCQ_TIMEOUT);
    EXPECT_EQ(none, nullptr);
}

// Requests that are not what a client sends are dropped: listen returns 0
// without a channel and the sender sees the connection end.
TEST(Lrpcq, ServerDropsBadRequests) {
    // The bytes of a connect request as sent on the socket: 40 for the name and two 4-byte
    // integers, 48 in total with no padding between them.
    struct Request {
        char name[40];
        uint32_t version;
        uint32_t buffer_size;
    };
    struct Case {
        const char* what;
        Request request;
        // Bytes to send, kept apart from the struct's own size so that a case can be one byte
        // short (47) or one byte long (49).
        size_t length;
    };
    Request good{"0abc_def", 1, 4096};
    // All 40 name bytes are filled, leaving no null inside the field. The version and buffer size
    // are valid, so the name is the one thing wrong with it.
    Request unterminated{};
    std::memset(unterminated.name, 'a', sizeof unterminated.name);
    unterminated.version = 1;
    unterminated.buffer_size = 4096;
    // Each case departs from an acceptable request in one respect, so that a single check in the
    // server has to catch it.
    const Case cases[] = {
        {"short", good, 47},
        {"long", good, 49},
        {"version 2", {"0abc_def", 2, 4096}, 48},
        {"name with a slash", {"../../etc/x", 1, 4096}, 48},
        {"empty name", {"", 1, 4096}, 48},
        {"unterminated name", unterminated, 48},
        {"tiny buffer", {"0abc_def", 1, 100}, 48},
        {"buffer beyond the server's limit", {"0abc_def", 1, kZvLrpcqDefaultMaxBufferSize + 1}, 48},
    };
    const std::string name = UniqueServerName();
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Connects to the socket directly rather than through ZvLRPCQConnect, which builds its own
        // request and would refuse some of these names before sending anything.
        plat::UniqueFd sock = plat::ConnectUnix(lrpcq_test::SocketPathOf(name), kWait, ec);
        ASSERT_TRUE(sock) << ec.message();
        // The vector starts zeroed and the copy is capped at the struct's size. For length 47 the
        // last byte is cut off; for 49 the 48 struct bytes are copied and the extra byte stays 0,
        // with no read past the struct.
        std::vector<std::byte> bytes(c.length);
        std::memcpy(bytes.data(), &c.request, std::min(c.length, sizeof c.request));
        // The request is sent before the server listens and waits in the socket, so this test
        // needs no listener thread for the bad cases.
        ASSERT_TRUE(plat::SendMessage(sock.get(), bytes, {}, ec));
        CLrpcqChannel* ch = nullptr;
        zvtest::CaptureLog();
        // A return of 0 does not promise a channel: a dropped request also gives 0, with a null
        // pointer. Callers have to test the pointer before using it.
        EXPECT_EQ(ZvLRPCQListen(server, &ch, kWait), 0u);
        zvtest::GetCapturedLog();
        EXPECT_EQ(ch, nullptr);
        // The end of a connection also makes a socket readable. Waiting for it first bounds the
        // test by kWait, and the receive then has to report the end and not a reply.
        ASSERT_TRUE(plat::WaitReadable(sock.get(), kWait, ec));
        std::byte reply[8];
        EXPECT_TRUE(plat::ReceiveMessage(sock.get(), reply, nullptr, 0, ec).end);
    }
    // The server still accepts a real client afterwards.
    CLrpcqChannel* client = nullptr;
    CLrpcqChannel* accepted = nullptr;
    ASSERT_EQ(ZvLRPCQCreate(&client), 0u);
    // The listen runs on its own thread because the connect below waits for the server's answer;
    // on one thread, each would wait for the other.
    std::thread listener([&] { EXPECT_EQ(ZvLRPCQListen(server, &accepted, kWait), 0u); });
    EXPECT_EQ(ZvLRPCQConnect(client, name.c_str(), kWait), 0u);
    listener.join();
    ZvLRPCQFree(client);
    ZvLRPCQFree(accepted);
    ZvLRPCQFreeServer(server);
}

// A server hands out rings up to its limit; a client asking for more is
// refused and may ask again with less.
TEST(Lrpcq, ServerBoundsTheRingSize) {
    const std::string name = UniqueServerName();
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    // The server's limit has the same lower bound as a client's ring size: 1023 is refused here
    // just as ZvLRPCQSetBufferSize refuses it.
    EXPECT_EQ(ZvLRPCQSetServerMaxBufferSize(server, 1023), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvLRPCQSetServerMaxBufferSize(nullptr, 8192), zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(ZvLRPCQSetServerMaxBufferSize(server, 8192), 0u);
    CLrpcqChannel* client = nullptr;
    ASSERT_EQ(ZvLRPCQCreate(&client), 0u);
    // One over the limit, then exactly at it, on the same client and in this order. The second
    // pass shows that a refusal leaves the channel free to change its size and connect again.
    for (const uint32_t size : {8193u, 8192u}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(ZvLRPCQSetBufferSize(client, size), 0u);
        CLrpcqChannel* accepted = nullptr;
        zvtest::CaptureLog();
        std::thread listener([&] { EXPECT_EQ(ZvLRPCQListen(server, &accepted, kWait), 0u); });
        const ZvErrCode connected = ZvLRPCQConnect(client, name.c_str(), kWait);
        // Joined before the log and accepted are looked at, since the listener thread produces
        // both.
        listener.join();
        const std::string log = zvtest::GetCapturedLog();
        if (size > 8192) {
            // The client sees a refusal as a closed connection and not as a time-out, because the
            // server drops the request as soon as it reads it.
            EXPECT_EQ(connected, zverr::LRPCQ_CLOSED);
            EXPECT_EQ(accepted, nullptr);
            EXPECT_NE(log.find("Incorrect buffer size 8193 received"), std::string::npos) << log;
        } else {
            EXPECT_EQ(connected, 0u);
            ASSERT_NE(accepted, nullptr);
            ZvLRPCQFree(accepted);
        }
    }
    ZvLRPCQFree(client);
    ZvLRPCQFreeServer(server);
}

TEST(Lrpcq, PacketsBothWaysAndReadBuffer) {
    Pair pair;
    const char hello[] = "hello, router";
    // sizeof counts the terminating null, so this packet is 14 bytes, and the "ok" sent the other
    // way is 3. The receivers can then compare the bodies as C strings.
    ASSERT_EQ(ZvLRPCQWrite(pair.client, hello, sizeof hello, kWait), 0u);
    ASSERT_EQ(ZvLRPCQWrite(pair.accepted, "ok", 3, kWait), 0u);

    char small[4];
    // The size is both input and output: it goes in as the capacity, 4, and comes back as the
    // packet's real length, 14. The packet stays in the ring, so the caller can retry with a
    // larger buffer.
    uint32_t size = sizeof small;
    EXPECT_EQ(ZvLRPCQReadBuffer(pair.accepted, small, &size, kWait),
              zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, sizeof hello);
    char big[64];
    size = sizeof big;
    ASSERT_EQ(ZvLRPCQReadBuffer(pair.accepted, big, &size, kWait), 0u);  // the same packet
    EXPECT_EQ(size, sizeof hello);
    EXPECT_STREQ(big, hello);

    const void* body = nullptr;
    // Unlike ZvLRPCQReadBuffer, this read hands out a pointer to the body, and the packet is held
    // until ZvLRPCQFinishReading. The body must therefore be used before that call.
    ASSERT_EQ(ZvLRPCQRead(pair.client, &body, &size, kWait), 0u);
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(static_cast<const char*>(body), "ok");
    EXPECT_EQ(ZvLRPCQFinishReading(pair.client), 0u);
    // The one packet has been released, so a read that may not wait finds an empty ring and times
    // out. On a live connection, empty is not the same as closed.
    EXPECT_EQ(ZvLRPCQRead(pair.client, &body, &size, 0), zverr::LRPCQ_TIMEOUT);

    // Packets inside the caller's batch wait for its FinishWriting.
    ASSERT_EQ(ZvLRPCQStartWriting(pair.client), 0u);
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "a", 1, 0), 0u);
    // Allocate reserves space for a one-byte packet and returns where to put the body. It joins
    // the same batch as the copied write before it, so both are published together and in order.
    void* in_place = nullptr;
    ASSERT_EQ(ZvLRPCQAllocate(pair.client, &in_place, 1, 0), 0u);
    *static_cast<char*>(in_place) = 'b';
    EXPECT_EQ(ZvLRPCQRead(pair.accepted, &body, &size, 0), zverr::LRPCQ_TIMEOUT);
    ASSERT_EQ(ZvLRPCQFinishWriting(pair.client), 0u);
    // The time-out of 0 is enough here: once the batch is finished, both packets are already there
    // to be taken.
    for (char expected : {'a', 'b'}) {
        ASSERT_EQ(ZvLRPCQRead(pair.accepted, &body, &size, 0), 0u);
        EXPECT_EQ(*static_cast<const char*>(body), expected);
        ZvLRPCQFinishReading(pair.accepted);
    }
}

// The wait handles, and the bare events behind them (which leave the
// peer's hang-up to the closed handle).
TEST(Lrpcq, WaitHandlesFollowTheRings) {
    // Runs the same sequence for both kinds of handle. They must agree on everything except the
    // peer's disconnect, which is checked at the end.
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "bare events" : "wait handles");
        Pair pair(1024);
        int read_handle = -1, write_handle = -1, closed_handle = -1;
        if (bare) {
            ASSERT_EQ(ZvLRPCQGetReadEventHandle(pair.accepted, &read_handle), 0u);
            ASSERT_EQ(ZvLRPCQGetWriteEventHandle(pair.client, &write_handle), 0u);
        } else {
            ASSERT_EQ(ZvLRPCQGetReadWaitHandle(pair.accepted, &read_handle), 0u);
            ASSERT_EQ(ZvLRPCQGetWriteWaitHandle(pair.client, &write_handle), 0u);
        }
        ASSERT_EQ(ZvLRPCQGetClosedWaitHandle(pair.accepted, &closed_handle), 0u);
        EXPECT_FALSE(Readable(read_handle));
        EXPECT_FALSE(Readable(closed_handle));

        ASSERT_EQ(ZvLRPCQWrite(pair.client, "x", 1, 0), 0u);
        EXPECT_TRUE(Readable(read_handle));
        const void* body;
        uint32_t size;
        ASSERT_EQ(ZvLRPCQRead(pair.accepted, &body, &size, 0), 0u);
        ZvLRPCQFinishReading(pair.accepted);
        EXPECT_TRUE(Readable(read_handle));  // cleared by the read that finds nothing
        EXPECT_EQ(ZvLRPCQRead(pair.accepted, &body, &size, 0), zverr::LRPCQ_TIMEOUT);
        EXPECT_FALSE(Readable(read_handle));

        // A writer in an event loop: flag on, write with timeout 0, wait on
        // the write handle when full; the reader's releases wake it.
        ASSERT_EQ(ZvLRPCQWriterNeedReadEventSignal(pair.client, 1), 0u);
        char packet[100] = {};
        // Fills the ring without sleeping. The first write that finds no room returns a non-zero
        // code at once and ends the loop, which leaves the writer's handle unsignalled.
        while (ZvLRPCQWrite(pair.client, packet, sizeof packet, 0) == 0) {
        }
        EXPECT_FALSE(Readable(write_handle));
        // Taking and releasing one packet frees enough room for another of the same size, so the
        // handle must be signalled and the write after it must succeed without waiting.
        ASSERT_EQ(ZvLRPCQRead(pair.accepted, &body, &size, 0), 0u);
        ASSERT_EQ(ZvLRPCQFinishReading(pair.accepted), 0u);
        EXPECT_TRUE(Readable(write_handle));
        EXPECT_EQ(ZvLRPCQWrite(pair.client, packet, sizeof packet, 0), 0u);

        ASSERT_EQ(ZvLRPCQDisconnect(pair.client), 0u);
        EXPECT_TRUE(Readable(closed_handle));
        // A bare read event does not report the peer's hang-up, so a loop built on it has to watch
        // the closed handle as well. The wait handle covers both.
        if (!bare) EXPECT_TRUE(Readable(read_handle));
    }
}

TEST(Lrpcq, AReaderOnTheReadHandleWakesForEveryBatch) {
    // Writers announce a batch only to a reader that had taken everything
    // before it. A reader that waits on the read handle and takes one packet
    // per wake-up must still find the handle signalled while packets remain:
    // here the second batch lands while the reader holds the first packet,
    // so the writer does not announce it.
    Pair pair;
    int read_handle = -1;
    ASSERT_EQ(ZvLRPCQGetReadWaitHandle(pair.accepted, &read_handle), 0u);
    // Orders the two threads: 1 means the reader holds the first packet, and 2 means the second
    // batch has been published. The reader releases its packet only after 2, which creates the
    // unannounced case each time.
    std::atomic<int> step{0};
    std::vector<char> got;
    std::thread reader([&] {
        const void* body;
        uint32_t size;
        // Asleep in the read until the first batch comes.
        if (ZvLRPCQRead(pair.accepted, &body, &size, kWait) != 0) return;
        got.push_back(*static_cast<const char*>(body));
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        ZvLRPCQFinishReading(pair.accepted);
        // One packet per wake-up, with a fresh poll before each read. If the signal were lost
        // while "c" remained, the poll would run out after kWait and the thread would return, so
        // the comparison at the end fails instead of the test hanging.
        for (int i = 0; i < 2; ++i) {
            pollfd p{read_handle, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(kWait)) != 1) return;
            if (ZvLRPCQRead(pair.accepted, &body, &size, 0) != 0) return;
            got.push_back(*static_cast<const char*>(body));
            ZvLRPCQFinishReading(pair.accepted);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the reader fall asleep
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "a", 1, kWait), 0u);
    while (step.load() != 1) std::this_thread::yield();
    // The batch makes "b" and "c" visible in one step, so the reader cannot take "b" and drain the
    // ring before "c" arrives.
    ASSERT_EQ(ZvLRPCQStartWriting(pair.client), 0u);
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "b", 1, 0), 0u);
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "c", 1, 0), 0u);
    ASSERT_EQ(ZvLRPCQFinishWriting(pair.client), 0u);
    step = 2;
    reader.join();
    EXPECT_EQ(got, (std::vector<char>{'a', 'b', 'c'}));
}

TEST(Lrpcq, DisconnectEndsThePeersUseAfterWhatWasSent) {
    Pair pair;
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "1", 1, 0), 0u);
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "2", 1, 0), 0u);
    ASSERT_EQ(ZvLRPCQStartWriting(pair.client), 0u);
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "3", 1, 0), 0u);  // in a batch never published
    // Disconnects with a batch still open. The two packets already published stay readable for the
    // peer, while "3" is lost with its batch.
    ASSERT_EQ(ZvLRPCQDisconnect(pair.client), 0u);
    EXPECT_EQ(ZvLRPCQDisconnect(pair.client), 0u);

    // Writing fails as soon as the peer is gone, even with packets still to read. The two
    // directions end separately: reading goes on below until the ring is drained.
    EXPECT_EQ(ZvLRPCQWrite(pair.accepted, "x", 1, kWait), zverr::LRPCQ_CLOSED);
    const void* body;
    uint32_t size;
    for (char expected : {'1', '2'}) {
        ASSERT_EQ(ZvLRPCQRead(pair.accepted, &body, &size, kWait), 0u);
        EXPECT_EQ(*static_cast<const char*>(body), expected);
        ZvLRPCQFinishReading(pair.accepted);
    }
    // With "1" and "2" taken, the read reports a closed channel and not a time-out, which tells
    // the reader that nothing more will come.
    EXPECT_EQ(ZvLRPCQRead(pair.accepted, &body, &size, kWait), zverr::LRPCQ_CLOSED);

    // The disconnected client may connect again.
    CLrpcqChannel* again = nullptr;
    // The new connection gets its own server-side channel. The old pair.accepted stays tied to the
    // ended one and is not reused.
    std::thread listener([&] { EXPECT_EQ(ZvLRPCQListen(pair.server, &again, kWait), 0u); });
    EXPECT_EQ(ZvLRPCQConnect(pair.client, pair.name.c_str(), kWait), 0u);
    listener.join();
    ASSERT_EQ(ZvLRPCQWrite(pair.client, "4", 1, 0), 0u);
    ASSERT_EQ(ZvLRPCQRead(again, &body, &size, kWait), 0u);
    ZvLRPCQFree(again);
}

TEST(Lrpcq, WriteAndConnectIfNeeded) {
    const std::string name = UniqueServerName();
    CLrpcqServer* server = nullptr;
    ASSERT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
    CLrpcqChannel* client = nullptr;
    ASSERT_EQ(ZvLRPCQCreate(&client), 0u);
    CLrpcqChannel* accepted = nullptr;
    std::thread listener([&] { EXPECT_EQ(ZvLRPCQListen(server, &accepted, kWait), 0u); });
    EXPECT_EQ(ZvLRPCQWriteAndConnectIfNeeded(client, "hi", 3, kWait, name.c_str(), kWait), 0u);
    listener.join();
    // No listener is running now, so this succeeds only if the call keeps using the existing
    // connection. A second connect attempt would go unanswered until its time-out.
    EXPECT_EQ(ZvLRPCQWriteAndConnectIfNeeded(client, "again", 6, kWait, name.c_str(), kWait), 0u);
    char buf[8];
    uint32_t size = sizeof buf;
    ASSERT_EQ(ZvLRPCQReadBuffer(accepted, buf, &size, kWait), 0u);
    EXPECT_STREQ(buf, "hi");

    // A write that fails disconnects the channel.
    ZvLRPCQFree(accepted);
    char packet[600] = {};
    ZvErrCode rc = 0;
    // Keeps writing until an error stops it, with a write time-out of 0 so that no pass waits for
    // room. The code that ends the loop must be the closed one, since the accepted side has been
    // freed.
    while (rc == 0)
        rc = ZvLRPCQWriteAndConnectIfNeeded(client, packet, 600, 0, name.c_str(), kWait);
    EXPECT_EQ(rc, zverr::LRPCQ_CLOSED);
    // A plain write does not reconnect, so it shows the state that the failed call left behind.
    EXPECT_EQ(ZvLRPCQWrite(client, packet, 1, 0), zverr::LRPCQ_CLOSED);
    zvtest::CaptureLog();
    // Being disconnected, the channel tries to connect first. That fails because the name has no
    // server, and the connect's own error is returned and logged.
    EXPECT_EQ(ZvLRPCQWriteAndConnectIfNeeded(client, "x", 1, 0, UniqueServerName().c_str(), 100),
              zverr::LRPCQ_NO_SERVER);
    EXPECT_NE(zvtest::GetCapturedLog().find("Connect failed;server"), std::string::npos);
    ZvLRPCQFree(client);
    ZvLRPCQFreeServer(server);
}

// One thread writes, another reads the same channels while a third ends
// them: the locks keep each ring to one caller at a time.
TEST(Lrpcq, ReaderAndWriterThreadsOnOneChannel) {
    Pair pair(4096);
    // Each value is its own sequence number, so comparing it with the loop index on both sides
    // catches a lost, repeated or reordered packet.
    constexpr uint32_t kCount = 20000;
    std::thread writer([&] {
        for (uint32_t i = 0; i < kCount; ++i)
            ASSERT_EQ(ZvLRPCQWrite(pair.client, &i, sizeof i, kWait), 0u);
    });
    std::thread echo([&] {
        for (uint32_t i = 0; i < kCount; ++i) {
            uint32_t value = 0, size = sizeof value;
            ASSERT_EQ(ZvLRPCQReadBuffer(pair.accepted, &value, &size, kWait), 0u);
            ASSERT_EQ(value, i);
            ASSERT_EQ(ZvLRPCQWrite(pair.accepted, &value, sizeof value, kWait), 0u);
        }
    });
    // This thread drains the echoes while the writer is still sending. If it waited for the writer
    // first, the return ring could fill, stall the echo thread and then the writer.
    for (uint32_t i = 0; i < kCount; ++i) {
        uint32_t value = 0, size = sizeof value;
        ASSERT_EQ(ZvLRPCQReadBuffer(pair.client, &value, &size, kWait), 0u);
        ASSERT_EQ(value, i);
    }
    writer.join();
    echo.join();

    // A reader waiting on an empty ring ends when the peer disconnects.
    std::thread waiting([&] {
        const void* body;
        uint32_t size;
        EXPECT_EQ(ZvLRPCQRead(pair.client, &body, &size, kWait), zverr::LRPCQ_CLOSED);
    });
    // Gives the reader time to start waiting, which is the case of interest. The expected result
    // does not depend on it: a read that starts after the disconnect finds an empty ring and
    // reports closed as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ZvLRPCQDisconnect(pair.accepted), 0u);
    waiting.join();
}

}  // namespace
