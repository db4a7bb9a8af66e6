// Shared-memory calls through the exports: a server and a client in one
// process (the server processing on the test's thread or its own threads),
// and the peer program as the other process where a second process matters:
// results across processes, a server killed and started again, a client
// killed with a call queued, and two client processes under load.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lrpc/area.h"
#include "lrpc/area_layout.h"
#include "lrpc/wait_handles.h"
#include "lrpc_peer.h"
#include "lrpc_test_peer/handlers.h"
#include "plat/fifo_semaphore.h"
#include "zvsys/scheme_text.h"
#include "zvsysext/lrpc.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"

namespace {

using namespace std::chrono_literals;
using NS_ZvLRPC::CCall;
using NS_ZvLRPC::CCallPool;
using NS_ZvLRPC::CClientArea;
using NS_ZvLRPC::CServerArea;
using zvlrpctest::Peer;
namespace fs = std::filesystem;

using zvlrpcpeer::Block;
using zvlrpcpeer::Echo;
using zvlrpcpeer::Fail;
using zvlrpcpeer::Increment;

constexpr uint32_t kTables = 5;  // echo, inc, sleep, fail, none

class Calls : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("zvlrpc-calls-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_name = "lrpc_calls_" + std::to_string(::getpid());
        m_ini = (m_dir / "scheme.ini").string();
        std::ofstream ini(m_ini);
        ini << "[dbscheme:" << m_name << "]\n";
        for (const char* t : {"echo", "inc", "sleep", "fail", "none"}) ini << "table=" << t << "\n";
        for (const char* t : {"echo", "inc", "sleep", "fail", "none"})
            ini << "[table:" << m_name << ":" << t << "]\nfield=a,i4\nfield=b,i4\n";
        ini.close();
        NS_ZvSysScheme::ZvDBScheme* s = nullptr;
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&s, m_ini.c_str(), m_name.c_str()), 0u);
        m_scheme = s;
        zvtest::CaptureLog();
    }
    void TearDown() override {
        ZvLRPCCloseArea(m_client);
        ZvLRPCServerCloseArea(m_server);
        ZvSchemeFreeScheme(m_scheme);
        zvtest::GetCapturedLog();
        fs::remove_all(m_dir);
    }

    // An in-process server with the handlers (index 4 has none) and a client.
    void Open(uint32_t calls = 4, uint32_t call_timeout = 5000) {
        ASSERT_EQ(ZvLRPCServerCreateAreaEx(65536, m_scheme, calls, &m_server), 0u);
        const ZvLRPCServerHandler handlers[] = {Echo, Increment, Echo, Fail};
        for (uintptr_t i = 0; i < 4; ++i)
            ASSERT_EQ(ZvLRPCServerRegisterHandlerByIndex(m_server, i, handlers[i], nullptr), 0u);
        ASSERT_EQ(ZvLRPCOpenAreaEx(m_scheme, call_timeout, &m_client), 0u);
    }
    // A call of `index` with a = value.
    CCall* Call(uintptr_t index, int32_t value, Block** block) {
        CCall* call = nullptr;
        EXPECT_EQ(ZvLRPCCreateCall(m_client, index, &call), 0u);
        void* p = nullptr;
        EXPECT_EQ(ZvLRPCGetCallParametersPointer(call, &p), 0u);
        *block = static_cast<Block*>(p);
        **block = {value, -1};
        return call;
    }
    // One wait on the server's handle and one processing.
    ZvErrCode ProcessOne() {
        void* wait = nullptr;
        EXPECT_EQ(ZvLRPCServerGetWaitHandle(m_server, &wait), 0u);
        EXPECT_EQ(ZvLRPCWaitHandle(wait, zvtest::kWaitScaled), 0u);
        return ZvLRPCServerProcessIncomingCall(m_server);
    }
    // The server processing on its own threads for the life of the result.
    struct Serving {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        ~Serving() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    };
    std::unique_ptr<Serving> Serve(int count) {
        auto s = std::make_unique<Serving>();
        void* wait = nullptr;
        EXPECT_EQ(ZvLRPCServerGetWaitHandle(m_server, &wait), 0u);
        for (int i = 0; i < count; ++i)
            s->threads.emplace_back([this, wait, st = s.get()] {
                while (!st->stop)
                    if (ZvLRPCWaitHandle(wait, 50) == 0) ZvLRPCServerProcessIncomingCall(m_server);
            });
        return s;
    }
    plat::FifoSemaphore Event(uint32_t index) {
        std::error_code ec;
        return plat::FifoSemaphore::Open(m_client->Names().call_event + std::to_string(index), ec);
    }
    std::vector<std::string> PeerArgs(const char* mode) { return {mode, m_ini, m_name}; }
    std::string Log() { return m_log += zvtest::GetCapturedLog(), zvtest::CaptureLog(), m_log; }

    fs::path m_dir;
    std::string m_name, m_ini, m_log;
    NS_ZvSysScheme::ZvDBScheme* m_scheme = nullptr;
    CServerArea* m_server = nullptr;
    CClientArea* m_client = nullptr;
};

TEST_F(Calls, HandlersAnswerInTheParameterBlock) {
    Open();
    auto serving = Serve(2);
    struct Case {
        uintptr_t index;
        int32_t a, b;  // after the call
    } cases[] = {
        {0, 7, 7},                                 // echo
        {1, 8, static_cast<int32_t>(::getpid())},  // increment: b is the server's pid
        {3, 7, -1},  // a failing handler: logged, the call still answered
        {4, 7, -1},  // no handler: answered, block unchanged
    };
    for (const Case& c : cases) {
        Block* block = nullptr;
        CCall* call = Call(c.index, 7, &block);
        EXPECT_EQ(ZvLRPCSyncCall(call), 0u) << c.index;
        EXPECT_EQ(+block->a, c.a) << c.index;
        EXPECT_EQ(+block->b, c.b) << c.index;
        // Repeated on the same call once the run is complete.
        EXPECT_EQ(ZvLRPCSyncCall(call), 0u) << c.index;
        EXPECT_EQ(ZvLRPCCloseCall(call), 0u);
    }
    serving.reset();
    const std::string log = Log();
    EXPECT_NE(log.find("Error occur while handling call with index 3"), std::string::npos);
    EXPECT_NE(log.find("Handler for call with index 4 is NULL"), std::string::npos);
}

TEST_F(Calls, AsyncCallsAreHandledInQueueOrderAndTheirEventsCount) {
    Open();
    Block *first = nullptr, *second = nullptr;
    CCall* one = Call(0, 1, &first);
    CCall* two = Call(0, 2, &second);
    void *e1 = nullptr, *e2 = nullptr;
    ASSERT_EQ(ZvLRPCAsyncCall(one, &e1), 0u);
    ASSERT_EQ(ZvLRPCAsyncCall(two, &e2), 0u);
    EXPECT_NE(e1, e2);
    // Started again while queued: refused, the block is queued once.
    EXPECT_EQ(ZvLRPCAsyncCall(one, &e2), zverr::COMMON_INVALID_OBJECT_STATE);

    EXPECT_EQ(ProcessOne(), 0u);
    EXPECT_EQ(+first->b, 1);  // the first queued went first
    EXPECT_EQ(+second->b, -1);
    // The event polls readable among other descriptors, at 2 until waited on.
    const int fd1 = static_cast<int>(reinterpret_cast<intptr_t>(e1));
    const int fd2 = static_cast<int>(reinterpret_cast<intptr_t>(e2));
    pollfd fds[2] = {{fd2, POLLIN, 0}, {fd1, POLLIN, 0}};
    ASSERT_EQ(::poll(fds, 2, 1000), 1);
    EXPECT_TRUE(fds[1].revents & POLLIN);
    EXPECT_FALSE(fds[0].revents & POLLIN);
    int count = 0;
    ASSERT_EQ(::ioctl(fd1, FIONREAD, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ZvLRPCWaitHandle(e1, 0), 0u);
    ASSERT_EQ(::ioctl(fd1, FIONREAD, &count), 0);
    EXPECT_EQ(count, 1);

    EXPECT_EQ(ZvLRPCWaitHandle(e2, 0), zverr::COMMON_TIMEOUT);
    EXPECT_EQ(ProcessOne(), 0u);
    EXPECT_EQ(ZvLRPCWaitHandle(e2, zvtest::kWaitScaled), 0u);
    EXPECT_EQ(+second->b, 2);
    // An empty list after a spurious processing: logged, nothing changes.
    EXPECT_EQ(ZvLRPCServerProcessIncomingCall(m_server), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_NE(Log().find("Invalid offset (too large) for call -1"), std::string::npos);
    ZvLRPCCloseCall(one);
    ZvLRPCCloseCall(two);
}

TEST_F(Calls, TimeOutsOfSlotsAndOfAnswers) {
    Open(1, 0);
    Block *first = nullptr, *second = nullptr;
    CCall* one = Call(1, 10, &first);
    CCall* two = Call(1, 20, &second);
    void* event = nullptr;
    ASSERT_EQ(ZvLRPCAsyncCall(one, &event), 0u);
    // The only slot is taken: the second call gives up after 1000 ms.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZvLRPCAsyncCall(two, &event), zverr::COMMON_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 990ms);
    EXPECT_NE(Log().find("Client semafore wait timeout"), std::string::npos);
    EXPECT_EQ(ProcessOne(), 0u);
    EXPECT_EQ(ZvLRPCWaitHandle(event, zvtest::kWaitScaled), 0u);
    EXPECT_EQ(+first->a, 11);

    // A call timeout of 0: the sync call times out, the server still runs it.
    EXPECT_EQ(ZvLRPCSyncCall(two), zverr::COMMON_TIMEOUT);
    EXPECT_NE(Log().find("Call event wait timeout"), std::string::npos);
    EXPECT_EQ(ProcessOne(), 0u);
    EXPECT_EQ(+second->a, 21);
    ZvLRPCCloseCall(one);
    ZvLRPCCloseCall(two);
}

// A wait handle is a descriptor number: only those the library handed out
// and has not closed are waited on. Any other number (a pipe of the
// program's own, a handle of an area closed meanwhile) is refused and the
// descriptor it names is left alone; a wait that runs while its area closes
// ends as a wait does.
TEST_F(Calls, OnlyTheLibrarysOwnWaitHandlesAreWaitedOn) {
    Open();
    int pipe_fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const auto unread = [](int fd) {
        int n = -1;
        ::ioctl(fd, FIONREAD, &n);
        return n;
    };
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    void* const foreign = reinterpret_cast<void*>(static_cast<intptr_t>(pipe_fds[0]));
    Log();
    for (void* handle : {foreign, reinterpret_cast<void*>(intptr_t{-1}),
                         reinterpret_cast<void*>(intptr_t{1} << 40)})
        EXPECT_EQ(ZvLRPCWaitHandle(handle, 0), zverr::COMMON_WRONG_ARGUMENTS) << handle;
    EXPECT_EQ(unread(pipe_fds[0]), 1);
    EXPECT_NE(Log().find("Unknown wait handle"), std::string::npos);

    void* wait = nullptr;
    ASSERT_EQ(ZvLRPCServerGetWaitHandle(m_server, &wait), 0u);
    EXPECT_EQ(ZvLRPCWaitHandle(wait, 0), zverr::COMMON_TIMEOUT);
    // What a wait holds: the semaphore stays open after its area closed.
    auto held = NS_ZvLRPC::WaitHandles::Find(static_cast<int>(reinterpret_cast<intptr_t>(wait)));
    ASSERT_TRUE(held);
    std::atomic<ZvErrCode> waited{~0u};
    std::thread waiter([&] { waited = ZvLRPCWaitHandle(wait, 300); });
    ZvLRPCServerCloseArea(m_server);
    m_server = nullptr;
    waiter.join();
    // Begun before the close: a time-out; after it: refused.
    EXPECT_TRUE(waited == zverr::COMMON_TIMEOUT || waited == zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvLRPCWaitHandle(wait, 0), zverr::COMMON_WRONG_ARGUMENTS);
    std::error_code ec;
    EXPECT_FALSE(held->Wait(0ms, ec));
    EXPECT_FALSE(ec) << ec.message();
    held.reset();
    // The closed handle's number, taken by the next descriptor, is still refused.
    int again[2] = {-1, -1};
    ASSERT_EQ(::pipe(again), 0);
    ASSERT_EQ(::write(again[1], "y", 1), 1);
    EXPECT_EQ(ZvLRPCWaitHandle(reinterpret_cast<void*>(static_cast<intptr_t>(again[0])), 0),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(unread(again[0]), 1);
    for (int fd : {pipe_fds[0], pipe_fds[1], again[0], again[1]}) ::close(fd);
}

TEST_F(Calls, CreatingCallsAndTheirBlocks) {
    Open();
    CCall* sentinel = reinterpret_cast<CCall*>(0x1234);
    CCall* call = sentinel;
    EXPECT_EQ(ZvLRPCCreateCall(m_client, kTables, &call), zverr::DB_NO_SUCH_TABLE);
    EXPECT_EQ(call, sentinel);
    CCall *one = nullptr, *two = nullptr;
    ASSERT_EQ(ZvLRPCCreateCall(m_client, 1, &one), 0u);
    ASSERT_EQ(ZvLRPCCreateCall(m_client, 1, &two), 0u);
    void *p1 = nullptr, *p2 = nullptr;
    ASSERT_EQ(ZvLRPCGetCallParametersPointer(one, &p1), 0u);
    ASSERT_EQ(ZvLRPCGetCallParametersPointer(two, &p2), 0u);
    // Blocks are cut from the high end: the second lies one block below.
    auto* base = static_cast<unsigned char*>(ZvLRPCGetBaseAddress(m_client));
    const uint32_t second_block =
        static_cast<uint32_t>(static_cast<unsigned char*>(p2) - base) - NS_ZvLRPC::kBlockHeader;
    EXPECT_EQ(static_cast<unsigned char*>(p1) - static_cast<unsigned char*>(p2),
              NS_ZvLRPC::LoadWord(base, second_block + NS_ZvLRPC::kSizeAt));
    EXPECT_EQ(NS_ZvLRPC::LoadWord(base, second_block + NS_ZvLRPC::kPrevAt), 1u);  // its tag
    // The block goes back with the call.
    uint32_t before = 0, after = 0, largest = 0;
    ASSERT_EQ(ZvLRPCGetFreeMemoryInfo(m_client, &before, &largest), 0u);
    ZvLRPCCloseCall(one);
    ZvLRPCCloseCall(two);
    ASSERT_EQ(ZvLRPCGetFreeMemoryInfo(m_client, &after, &largest), 0u);
    EXPECT_GT(after, before);
}

TEST_F(Calls, NullHandlesAndStatelessFunctions) {
    EXPECT_EQ(ZvLRPCStartup(), 0u);
    EXPECT_EQ(ZvLRPCServerStartup(), 0u);
    EXPECT_EQ(ZvLRPCCloseArea(nullptr), 0u);
    EXPECT_EQ(ZvLRPCCloseCall(nullptr), 0u);
    EXPECT_EQ(ZvLRPCCloseCallPool(nullptr), 0u);
    EXPECT_EQ(ZvLRPCServerCloseArea(nullptr), 0u);
    EXPECT_EQ(ZvLRPCGetBaseAddress(nullptr), nullptr);
    EXPECT_EQ(ZvLRPCServerGetBaseAddress(nullptr), nullptr);
    void* p = nullptr;
    uint32_t u = 0;
    CCall* call = nullptr;
    CCallPool* pool = nullptr;
    const ZvErrCode wrong = zverr::COMMON_WRONG_ARGUMENTS;
    EXPECT_EQ(ZvLRPCOpenAreaEx(nullptr, 10, &m_client), wrong);
    EXPECT_EQ(ZvLRPCOpenAreaEx(m_scheme, 10, nullptr), wrong);
    EXPECT_EQ(ZvLRPCAllocBuffer(nullptr, 10, &p), wrong);
    EXPECT_EQ(ZvLRPCFreeBuffer(nullptr, &u), wrong);
    EXPECT_EQ(ZvLRPCGetFreeMemoryInfo(nullptr, &u, &u), wrong);
    EXPECT_EQ(ZvLRPCCreateCall(nullptr, 0, &call), wrong);
    EXPECT_EQ(ZvLRPCGetCallParametersPointer(nullptr, &p), wrong);
    EXPECT_EQ(ZvLRPCAsyncCall(nullptr, &p), wrong);
    EXPECT_EQ(ZvLRPCSyncCall(nullptr), wrong);
    EXPECT_EQ(ZvLRPCCreateCallPool(nullptr, 0, 1, &pool), wrong);
    EXPECT_EQ(ZvLRPCGetCallFromPool(nullptr, &call), wrong);
    EXPECT_EQ(ZvLRPCGetCallFromPoolEx(nullptr, 1, &call), wrong);
    EXPECT_EQ(ZvLRPCReturnCallToPool(nullptr), wrong);
    EXPECT_EQ(ZvLRPCServerCreateArea(65536, nullptr, &m_server), wrong);
    EXPECT_EQ(ZvLRPCServerAllocBuffer(nullptr, 1, &p), wrong);
    EXPECT_EQ(ZvLRPCServerFreeBuffer(nullptr, &u), wrong);
    EXPECT_EQ(ZvLRPCServerGetFreeMemoryInfo(nullptr, &u, &u), wrong);
    EXPECT_EQ(ZvLRPCServerRegisterHandlerByIndex(nullptr, 0, Echo, nullptr), wrong);
    EXPECT_EQ(ZvLRPCServerGetWaitHandle(nullptr, &p), wrong);
    EXPECT_EQ(ZvLRPCServerProcessIncomingCall(nullptr), wrong);
    EXPECT_EQ(m_client, nullptr);
    EXPECT_EQ(m_server, nullptr);

    // No server yet: opening fails and leaves the out-parameter.
    CClientArea* sentinel = reinterpret_cast<CClientArea*>(0x1234);
    CClientArea* client = sentinel;
    EXPECT_EQ(ZvLRPCOpenAreaEx(m_scheme, 10, &client), zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(client, sentinel);

    // The default server area has 10 call events; the first argument of
    // ZvLRPCOpenArea is not used.
    ASSERT_EQ(ZvLRPCServerCreateArea(65536, m_scheme, &m_server), 0u);
    EXPECT_EQ(NS_ZvLRPC::LoadWord(static_cast<unsigned char*>(ZvLRPCServerGetBaseAddress(m_server)),
                                  NS_ZvLRPC::kCallCountAt),
              10u);
    EXPECT_TRUE(fs::exists(m_server->Names().call_event + "9"));
    EXPECT_FALSE(fs::exists(m_server->Names().call_event + "10"));
    ASSERT_EQ(ZvLRPCOpenArea(reinterpret_cast<void*>(0xdead), m_scheme, 10, &m_client), 0u);
    EXPECT_NE(ZvLRPCGetBaseAddress(m_client), nullptr);
    // Handlers: index n - 1 registers, n is out of range; null is refused.
    EXPECT_EQ(ZvLRPCServerRegisterHandlerByIndex(m_server, kTables - 1, Echo, nullptr), 0u);
    EXPECT_EQ(ZvLRPCServerRegisterHandlerByIndex(m_server, kTables, Echo, nullptr), wrong);
    EXPECT_EQ(ZvLRPCServerRegisterHandlerByIndex(m_server, 0, nullptr, nullptr), wrong);
    EXPECT_EQ(ZvLRPCCleanup(), 0u);
    EXPECT_EQ(ZvLRPCServerCleanup(), 0u);
}

TEST_F(Calls, PoolsLendTheLastReturnedFirst) {
    Open();
    CCallPool* pool = nullptr;
    EXPECT_EQ(ZvLRPCCreateCallPool(m_client, 1, 0, &pool), zverr::COMMON_SYSCALL_FAILED);
    EXPECT_EQ(pool, nullptr);
    ASSERT_EQ(ZvLRPCCreateCallPool(m_client, 1, 3, &pool), 0u);
    // Made one below the other, lent in the reverse of their making order:
    // the lowest block first.
    CCall* lent[3] = {};
    uintptr_t at[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ZvLRPCGetCallFromPool(pool, &lent[i]), 0u);
        void* p = nullptr;
        ASSERT_EQ(ZvLRPCGetCallParametersPointer(lent[i], &p), 0u);
        at[i] = reinterpret_cast<uintptr_t>(p);
    }
    EXPECT_LT(at[0], at[1]);
    EXPECT_LT(at[1], at[2]);
    CCall* none = nullptr;
    EXPECT_EQ(ZvLRPCGetCallFromPool(pool, &none), zverr::COMMON_NO_FREE_OBJECTS);
    EXPECT_EQ(none, nullptr);
    // A lent call is not closed; it goes back and is lent next.
    EXPECT_EQ(ZvLRPCCloseCall(lent[1]), zverr::COMMON_NOT_SUPPORTED);
    EXPECT_EQ(ZvLRPCReturnCallToPool(lent[1]), 0u);
    EXPECT_EQ(ZvLRPCReturnCallToPool(lent[1]), zverr::COMMON_NOT_SUPPORTED);
    CCall* again = nullptr;
    ASSERT_EQ(ZvLRPCGetCallFromPool(pool, &again), 0u);
    EXPECT_EQ(again, lent[1]);
    // A plain call does not go to a pool.
    CCall* plain = nullptr;
    ASSERT_EQ(ZvLRPCCreateCall(m_client, 1, &plain), 0u);
    EXPECT_EQ(ZvLRPCReturnCallToPool(plain), zverr::COMMON_NOT_SUPPORTED);
    ZvLRPCCloseCall(plain);

    // A lender waiting for a free call gets the one another thread returns.
    std::thread returner([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(ZvLRPCReturnCallToPool(lent[2]), 0u);
    });
    CCall* waited = nullptr;
    EXPECT_EQ(ZvLRPCGetCallFromPoolEx(pool, 5000, &waited), 0u);
    returner.join();
    EXPECT_EQ(waited, lent[2]);

    // Closed while calls are lent: the last return destroys the pool (a
    // fault here shows under AddressSanitizer).
    EXPECT_EQ(ZvLRPCCloseCallPool(pool), 0u);
    EXPECT_EQ(ZvLRPCReturnCallToPool(lent[0]), 0u);
    EXPECT_EQ(ZvLRPCReturnCallToPool(again), 0u);
    uint32_t total = 0, largest = 0, fresh = 0;
    ASSERT_EQ(ZvLRPCGetFreeMemoryInfo(m_client, &total, &largest), 0u);
    EXPECT_EQ(ZvLRPCReturnCallToPool(waited), 0u);
    ASSERT_EQ(ZvLRPCGetFreeMemoryInfo(m_client, &fresh, &largest), 0u);
    EXPECT_GT(fresh, total);  // the pool went with its calls
}

TEST_F(Calls, AnOutstandingRunKeepsItsBlock) {
    Open();
    Block* block = nullptr;
    CCall* call = Call(1, 5, &block);
    void* event = nullptr;
    ASSERT_EQ(ZvLRPCAsyncCall(call, &event), 0u);
    uint32_t before = 0, after = 0, largest = 0;
    ASSERT_EQ(ZvLRPCGetFreeMemoryInfo(m_client, &before, &largest), 0u);
    // Closed while queued: the block stays for the server to write.
    EXPECT_EQ(ZvLRPCCloseCall(call), 0u);
    ASSERT_EQ(ZvLRPCGetFreeMemoryInfo(m_client, &after, &largest), 0u);
    EXPECT_EQ(after, before);
    EXPECT_NE(Log().find("Call closed while its run is outstanding"), std::string::npos);
    EXPECT_EQ(ProcessOne(), 0u);
    EXPECT_EQ(+block->a, 6);
}

TEST_F(Calls, DamagedQueuedBlocksAreDropped) {
    Open();
    auto* base = static_cast<unsigned char*>(ZvLRPCGetBaseAddress(m_client));
    struct Case {
        const char* what;
        uint32_t at;  // a word of the queued block's header
        uint32_t value;
    } cases[] = {
        {"event index past the events", NS_ZvLRPC::kFifthAt, 4},
        {"block too small for its index", NS_ZvLRPC::kSizeAt, 24},
        {"block past the area", NS_ZvLRPC::kSizeAt, 0x10000},
        {"lost mark", NS_ZvLRPC::kMarkAt, 0},
        {"index past the handlers", NS_ZvLRPC::kPrevAt, kTables},
    };
    for (const Case& c : cases) {
        Block* block = nullptr;
        CCall* call = Call(1, 5, &block);
        void* event = nullptr;
        ASSERT_EQ(ZvLRPCAsyncCall(call, &event), 0u);
        const uint32_t header =
            static_cast<uint32_t>(reinterpret_cast<unsigned char*>(block) - base) -
            NS_ZvLRPC::kBlockHeader;
        const uint32_t saved = NS_ZvLRPC::LoadWord(base, header + c.at);
        NS_ZvLRPC::StoreWord(base, header + c.at, c.value);
        EXPECT_EQ(ProcessOne(), zverr::COMMON_INTERNAL_ERROR) << c.what;
        EXPECT_EQ(+block->a, 5) << c.what;  // no handler ran
        NS_ZvLRPC::StoreWord(base, header + c.at, saved);
        // Dropped: the list is empty again, the call's slot stays taken.
        EXPECT_EQ(NS_ZvLRPC::LoadWord(base, NS_ZvLRPC::kExecHeadAt), NS_ZvLRPC::kNone);
        ZvLRPCCloseCall(call);
        ZvLRPCServerCloseArea(m_server);
        ZvLRPCCloseArea(m_client);
        m_server = nullptr;
        m_client = nullptr;
        Open();
        base = static_cast<unsigned char*>(ZvLRPCGetBaseAddress(m_client));
    }
}

TEST_F(Calls, ManyThreadsCallThroughOneArea) {
    Open(4);
    auto serving = Serve(4);
    CCallPool* pool = nullptr;
    ASSERT_EQ(ZvLRPCCreateCallPool(m_client, 1, 3, &pool), 0u);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            CCall* own = nullptr;
            if (t % 2 == 0) {
                ASSERT_EQ(ZvLRPCCreateCall(m_client, 1, &own), 0u);
            }
            for (int i = 0; i < 300; ++i) {
                CCall* call = own;
                if (!own && ZvLRPCGetCallFromPoolEx(pool, 5000, &call) != 0) {
                    ++wrong;
                    continue;
                }
                void* p = nullptr;
                ZvLRPCGetCallParametersPointer(call, &p);
                auto* block = static_cast<Block*>(p);
                block->a = t * 1000 + i;
                if (ZvLRPCSyncCall(call) != 0 || block->a != t * 1000 + i + 1) ++wrong;
                if (!own) ZvLRPCReturnCallToPool(call);
            }
            ZvLRPCCloseCall(own);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    ZvLRPCCloseCallPool(pool);
}

// --- Between processes -------------------------------------------------------

TEST_F(Calls, APeerServerAnswersAPeerClient) {
    auto args = PeerArgs("server");
    args.insert(args.end(), {"65536", "4", "2"});
    Peer server(args);
    ASSERT_EQ(server.Line(), "ready");
    auto client_args = PeerArgs("client");
    client_args.insert(client_args.end(), {"sync:0:7", "sync:3:7", "sync:4:7", "sync:5:7",
                                           "async:1:41", "async:0:3", "wait", "wait"});
    Peer client(client_args);
    EXPECT_EQ(client.Line(), "sync 0 7 7");
    EXPECT_EQ(client.Line(), "sync 0 7 -1");
    EXPECT_EQ(client.Line(), "sync 0 7 -1");
    EXPECT_EQ(client.Line(), "sync 32771 0 0");
    EXPECT_EQ(client.Line(), "async 0");
    EXPECT_EQ(client.Line(), "async 0");
    EXPECT_EQ(client.Line(), "wait 0 42 " + std::to_string(server.pid()));
    EXPECT_EQ(client.Line(), "wait 0 3 3");
    EXPECT_EQ(client.Finish(), 0);
}

TEST_F(Calls, AServerStartedAgainAnswersWhatWasQueued) {
    auto args = PeerArgs("server");
    args.insert(args.end(), {"65536", "4", "0"});  // holds the area, processes nothing
    auto server = std::make_unique<Peer>(args);
    ASSERT_EQ(server->Line(), "ready");
    auto client_args = PeerArgs("client");
    client_args.insert(client_args.end(), {"async:1:10", "async:1:20", "wait", "wait"});
    Peer client(client_args);
    ASSERT_EQ(client.Line(), "async 0");
    ASSERT_EQ(client.Line(), "async 0");
    server->Kill();
    server.reset();

    // Started again with the same scheme and size: it attaches and answers.
    ASSERT_EQ(ZvLRPCServerCreateAreaEx(65536, m_scheme, 4, &m_server), 0u);
    EXPECT_NE(Log().find("List of call to execute is not empty"), std::string::npos);
    ASSERT_EQ(ZvLRPCServerRegisterHandlerByIndex(m_server, 1, Increment, nullptr), 0u);
    EXPECT_EQ(ProcessOne(), 0u);
    EXPECT_EQ(ProcessOne(), 0u);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(client.Line(), "wait 0 11 " + pid);
    EXPECT_EQ(client.Line(), "wait 0 21 " + pid);
    EXPECT_EQ(client.Finish(), 0);
}

TEST_F(Calls, AClientKilledWithACallQueued) {
    ASSERT_EQ(ZvLRPCServerCreateAreaEx(65536, m_scheme, 2, &m_server), 0u);
    ASSERT_EQ(ZvLRPCServerRegisterHandlerByIndex(m_server, 1, Increment, nullptr), 0u);
    auto client_args = PeerArgs("client");
    client_args.insert(client_args.end(), {"async:1:10", "hold"});
    Peer client(client_args);
    ASSERT_EQ(client.Line(), "async 0");
    ASSERT_EQ(client.Line(), "holding");
    client.Kill();

    // Handled and answered; its event stays at 2 and is not handed out.
    EXPECT_EQ(ProcessOne(), 0u);
    std::error_code ec;
    auto event0 = plat::FifoSemaphore::Open(m_server->Names().call_event + "0", ec);
    EXPECT_EQ(event0.Count(), 2u);
    ASSERT_EQ(ZvLRPCOpenAreaEx(m_scheme, 5000, &m_client), 0u);
    Block* block = nullptr;
    CCall* call = Call(1, 1, &block);
    void* event = nullptr;
    ASSERT_EQ(ZvLRPCAsyncCall(call, &event), 0u);
    EXPECT_EQ(ProcessOne(), 0u);
    EXPECT_EQ(ZvLRPCWaitHandle(event, zvtest::kWaitScaled), 0u);
    EXPECT_EQ(+block->a, 2);
    EXPECT_EQ(event0.Count(), 2u);
    ZvLRPCCloseCall(call);
}

TEST_F(Calls, ABlockLinkedBehindIsFreedInAnotherProcessAndTakenAgain) {
    // A caller here links its block behind another process's; that process
    // frees its block once answered, and a caller here takes the same block
    // again. What orders the two callers here runs through the other
    // process only: the taker waits on a flag that orders nothing itself.
    // Twice: the first time through also registers the log sites on the
    // way, which orders the threads by itself.
    Open();
    uint32_t free_before = 0, total = 0, largest = 0;
    ASSERT_EQ(m_client->GetFreeMemoryInfo(&free_before, &largest), 0u);
    for (int round = 0; round < 2; ++round) {
        std::atomic<bool> go{false};
        CCall* taken = nullptr;
        ZvErrCode taken_rc = 1;
        std::thread taker([&] {
            const auto deadline =
                std::chrono::steady_clock::now() + zvtest::kWaitScaled * 1ms;
            while (!go.load(std::memory_order_relaxed) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            taken_rc = ZvLRPCCreateCall(m_client, 1, &taken);
        });
        auto client_args = PeerArgs("client");
        client_args.insert(client_args.end(), {"async:1:10", "wait"});
        Peer other(client_args);
        EXPECT_EQ(other.Line(), "async 0");
        CCall* behind = nullptr;
        void* event = nullptr;
        std::thread linker([&] {
            Block* block = nullptr;
            behind = Call(1, 20, &block);
            EXPECT_EQ(ZvLRPCAsyncCall(behind, &event), 0u);
        });
        linker.join();
        EXPECT_EQ(ProcessOne(), 0u);
        EXPECT_EQ(ProcessOne(), 0u);
        EXPECT_EQ(other.Line(), "wait 0 11 " + std::to_string(::getpid()));
        EXPECT_EQ(other.Finish(), 0);  // its block is freed
        go.store(true, std::memory_order_relaxed);
        taker.join();
        ASSERT_EQ(taken_rc, 0u);
        void* a = nullptr;
        void* b = nullptr;
        ZvLRPCGetCallParametersPointer(taken, &a);
        ZvLRPCGetCallParametersPointer(behind, &b);
        // The other process's block lay just above the linker's.
        EXPECT_EQ(static_cast<char*>(a) - static_cast<char*>(b),
                  static_cast<std::ptrdiff_t>(NS_ZvLRPC::kBlockOverhead + sizeof(Block)))
            << "not the block the other process freed";
        EXPECT_EQ(ZvLRPCWaitHandle(event, zvtest::kWaitScaled), 0u);
        ZvLRPCCloseCall(behind);
        ZvLRPCCloseCall(taken);
    }
    EXPECT_EQ(m_client->GetFreeMemoryInfo(&total, &largest), 0u);
    EXPECT_EQ(total, free_before);
}

TEST_F(Calls, TwoClientProcessesUnderLoad) {
    auto args = PeerArgs("server");
    args.insert(args.end(), {"262144", "8", "4"});
    Peer server(args);
    ASSERT_EQ(server.Line(), "ready");
    auto client_args = PeerArgs("client");
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizers slow every call several times over: a tenth of the load
    // still has both processes' threads contend for the call slots.
    client_args.insert(client_args.end(), {"timeout:10000", "load:8:5000"});
#else
    client_args.insert(client_args.end(), {"timeout:10000", "load:8:50000"});
#endif
    Peer one(client_args), two(client_args);
    EXPECT_EQ(one.Line(), "load 0");
    EXPECT_EQ(two.Line(), "load 0");
    EXPECT_EQ(one.Finish(), 0);
    EXPECT_EQ(two.Finish(), 0);
}

}  // namespace
