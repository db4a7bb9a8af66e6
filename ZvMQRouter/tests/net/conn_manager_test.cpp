// The connection manager and its TCP links in process: a real completion
// port and listener on loopback, a scheduler double whose jobs the test
// fires by hand (the clock of the reconnect delays), and handlers that
// record what the links tell them.
#include "net/conn_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/base_sock.h"
#include "net/connection.h"
#include "plat/net_info.h"
#include "plat/tcp_socket.h"
#include "runtime/iocp.h"
#include "zvsys/ini.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/module_services_stub.h"
#include "zvtest/other_user.h"
#include "zvtest/scratch_dir.h"
#include "zvtest/stat_query.h"
#include "zvtest/deadline.h"
#include "zvtest/traced_log.h"

namespace {

using conn::CConnection;
using conn::CManager;

// Most effects under test happen on the port's or the listener's threads, so a test polls for them
// here instead of checking once. The default limit is 10 seconds, and the result is false when the
// predicate did not come true in time.
template <class Pred>
bool WaitFor(Pred pred, int timeout_ms = 10000) {
    return zvtest::WaitUntil(pred, timeout_ms);
}

// Owns one reference on its task from construction to destruction, so a waiting job keeps the task
// alive even when the link that scheduled it has let go.
class Job final : public ISchJob {
  public:
    explicit Job(IIocpTask* task) : m_task(task) { task->AddRef(); }
    ~Job() override { m_task->Release(); }
    IIocpTask* GetTask() override {
        // The caller gets a reference of its own and must release it, as FireNext does after
        // posting.
        m_task->AddRef();
        return m_task;
    }

  private:
    IIocpTask* m_task;
};

// Jobs of 1 ms (a closing link's re-check) go to the port at once; longer
// ones wait until the test fires them.
class TestScheduler final : public IScheduler {
  public:
    iocp::CIocp* port = nullptr;

    // A start of zero or less is a delay counted in units of 100 ns: -50000000 becomes 50000000 /
    // 10000 = 5000 ms. A positive start gives 0 and is therefore posted at once.
    ZvErrCode Schedule(IIocpTask* task, const int64_t* start, int32_t, ISchJob** out) override {
        const int64_t delay_ms = *start <= 0 ? -*start / 10000 : 0;
        if (delay_ms <= 1) {
            port->Post(task);
            // This job is not put on the waiting list, so a later Cancel finds nothing to remove.
            // Its delay is not recorded either, which keeps the 1 ms re-checks out of what Delays
            // returns.
            if (out) *out = new Job(task);
            return 0;
        }
        auto* job = new Job(task);
        std::lock_guard guard(m_lock);
        // The new job starts with one reference and the list takes a second. The first then goes
        // to the caller through `out`, or is dropped when the caller wants no job back.
        job->AddRef();
        m_waiting.push_back({delay_ms, job});
        m_delays.push_back(delay_ms);
        if (out)
            *out = job;
        else
            job->Release();
        return 0;
    }
    // Takes back only a job that still waits. One that was already fired is no longer on the list,
    // so the call changes nothing and is not counted in m_cancelled.
    void Cancel(ISchJob* job) override {
        std::lock_guard guard(m_lock);
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
            if (it->job == job) {
                // Gives up the list's reference; the one the caller received from Schedule stays
                // the caller's to release.
                it->job->Release();
                m_waiting.erase(it);
                ++m_cancelled;
                return;
            }
    }
    // Posts the oldest waiting job's task; false when none waits.
    bool FireNext() {
        Job* job = nullptr;
        {
            // The entry leaves the list under the lock, but the post comes after it. A port thread
            // that picks the task up at once can then call Schedule or Cancel without waiting for
            // this method.
            std::lock_guard guard(m_lock);
            if (m_waiting.empty()) return false;
            job = m_waiting.front().job;
            m_waiting.erase(m_waiting.begin());
        }
        // GetTask hands over a counted reference, given back once the task is posted. The job goes
        // last with the reference taken over from the list, and usually drops its own hold on the
        // task with it.
        IIocpTask* task = job->GetTask();
        port->Post(task);
        task->Release();
        job->Release();
        return true;
    }
    // The full history in the order of scheduling: firing, cancelling or clearing jobs does not
    // shorten it, so a test can compare the whole series of reconnect delays at the end.
    std::vector<int64_t> Delays() {
        std::lock_guard guard(m_lock);
        return m_delays;
    }
    size_t Waiting() {
        std::lock_guard guard(m_lock);
        return m_waiting.size();
    }
    int Cancelled() {
        std::lock_guard guard(m_lock);
        return m_cancelled;
    }
    // Drops the waiting jobs without posting them. They do not count as cancelled and their delays
    // stay in the history.
    void Clear() {
        std::lock_guard guard(m_lock);
        for (auto& w : m_waiting) w.job->Release();
        m_waiting.clear();
    }

  private:
    struct Entry {
        int64_t delay_ms;
        Job* job;
    };
    std::mutex m_lock;
    std::vector<Entry> m_waiting;
    std::vector<int64_t> m_delays;
    int m_cancelled = 0;
};

// Plain pointers that the fixture fills in and that own nothing. `stat` stays null except in the
// statistics test, which creates the service and frees it again.
struct Services : zvtest::ModuleServicesStub {
    iocp::CIocp* port = nullptr;
    IScheduler* scheduler = nullptr;
    IStat* stat = nullptr;
    IIocp* GetIocp() override { return port; }
    IScheduler* GetScheduler() override { return scheduler; }
    IStat* GetStat() override { return stat; }
};

// Records a link's events; locks handed over are released at once.
class Handler final : public IConnHandler {
  public:
    void OnConnected(ICs* held) override {
        // Counted before the lock is released, here and in the other callbacks, so the new value
        // is already visible to whoever gets the link's lock next.
        ++connected;
        if (held) held->Unlock();
    }
    void OnConnectFailed(ZvErrCode, ICs* held) override {
        ++failed;
        if (held) held->Unlock();
    }
    void OnAccepted(ICs* held) override {
        ++accepted;
        if (held) held->Unlock();
    }
    void OnClosed(ZvErrCode, bool final, ICs* held) override {
        // Every close raises `closed`, but only one with the final flag raises `final_closes`. An
        // outgoing link that will reconnect therefore shows closes without a final one.
        ++closed;
        if (final) ++final_closes;
        if (held) held->Unlock();
    }
    void OnData(const void*, uint32_t length, ICs* held) override {
        bytes += length;
        if (held) held->Unlock();
    }

    // Atomic because the callbacks run on the port's and the listener's threads while the test
    // thread polls the values.
    std::atomic<int> connected{0}, failed{0}, accepted{0}, closed{0}, final_closes{0};
    std::atomic<uint64_t> bytes{0};
};

// Start builds a manager and its port but does not call Initialize, so a test can still change the
// INI file or call ReadSettings by itself. Stop followed by Start gives a fresh router within the
// same test, which is how tests with special keys or tables of cases work.
class ConnManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(""); }
    void TearDown() override { Stop(); }

    // `keys` go into [ZvMQROUTER]; a free port is always there.
    void Start(const std::string& keys) {
        m_port = zvtest::FreeTcpPort();
        const std::string ini = m_dir.Path("router.ini");
        // The extra keys follow the port line inside the same section, so each of them has to end
        // with its own newline.
        zvtest::WriteFile(ini, "[ZvMQROUTER]\nport=" + std::to_string(m_port) + "\n" + keys);
        ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
        m_ini_open = true;
        m_manager = std::make_unique<CManager>(&m_services, nullptr);
        // The manager's time in milliseconds is whatever m_now holds. It stands still until a test
        // adds to it, which makes rules about how long a link was up independent of the real
        // clock.
        m_manager->SetClock([this] { return m_now.load(); });
        m_manager->SetHandlerFactory(
            [this](IConnection* c, bool, IConnHandler** handler, IMsgConnection** out) {
                auto* h = new Handler;
                // For accepted links the factory runs away from the test thread, which may be
                // reading m_links through Links or Link at that moment.
                std::lock_guard guard(m_lock);
                // The record keeps its own reference, so a test can still ask a link for its key
                // or state after the manager has removed it.
                c->AddRef();
                m_links.push_back({c, h});
                // The handler is held twice: the first reference goes to the manager through the
                // out parameter, the second stays in m_links until Stop.
                h->AddRef();
                *handler = h;
                if (out) *out = nullptr;
                return ZvErrCode{0};
            },
            [](IConnHandler*) {});
        m_iocp = std::make_unique<iocp::CIocp>(&m_services);
        // The services and the scheduler must point to the new port before anything is scheduled.
        // After a Stop they still hold the address of the port that was destroyed, so each Start
        // sets them again.
        m_services.port = m_iocp.get();
        m_services.scheduler = &m_scheduler;
        m_scheduler.port = m_iocp.get();
        ASSERT_EQ(m_iocp->Create(m_manager.get(), 2, 3), 0u);
    }
    void Stop() {
        // Makes a second call harmless: TearDown runs this again after tests that have already
        // stopped the router themselves.
        if (!m_manager) return;
        // The order matters. The manager shuts down while the port still runs, because a receiving
        // link needs the port to finish its close. Only then does the port stop, and after that
        // the waiting jobs are dropped, since a task still running could have added one.
        m_manager->Shutdown();
        m_iocp->Stop();
        m_scheduler.Clear();
        {
            std::lock_guard guard(m_lock);
            // These are the references taken in the factory. They go before the manager and the
            // port are destroyed, so the records keep no link alive beyond them.
            for (auto& l : m_links) {
                l.connection->Release();
                l.handler->Release();
            }
            m_links.clear();
        }
        m_manager.reset();
        m_iocp.reset();
        if (m_ini_open) ZvIniClose();
        m_ini_open = false;
    }

    const std::string& Log() {
        // Take hands over the text traced since the last call, so it is appended to m_log;
        // otherwise a line read by one check would be lost to the next. Tests that need only new
        // lines call Log and then clear m_log.
        m_log += zvtest::TracedLog::Take();
        return m_log;
    }
    size_t Count(const std::string& text) {
        const std::string& log = Log();
        size_t n = 0;
        // The search resumes one character after the last hit, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    size_t Links() {
        std::lock_guard guard(m_lock);
        return m_links.size();
    }
    // Links are numbered in the order in which the factory saw them. The pointer carries no
    // reference for the caller and stays good until Stop through the one in m_links; an index
    // without a link throws.
    CConnection* Link(size_t i) {
        std::lock_guard guard(m_lock);
        return static_cast<CConnection*>(m_links.at(i).connection);
    }
    Handler* HandlerOf(size_t i) {
        std::lock_guard guard(m_lock);
        return m_links.at(i).handler;
    }
    // An outgoing link to a loopback port (the only link made so far: index 0).
    CConnection* Outgoing(uint16_t port) {
        // Creates the link without connecting it; tests call Connect themselves. The factory has
        // run by the time this returns, so the newest record is the new link, provided that no
        // client is being accepted at the same moment.
        EXPECT_EQ(m_manager->CreateConnection("127.0.0.1", port, nullptr, false), 0u);
        return Link(Links() - 1);
    }
    // A blocking client connected to the manager's listener, from `from`.
    plat::UniqueFd Client(const char* from = nullptr) {
        // A finished connect only means that the kernel has queued the connection on the listening
        // socket. The manager may not have made its link yet, so callers wait for Links to grow
        // before they use it.
        std::error_code ec;
        plat::UniqueFd s = plat::CreateTcpSocket(ec);
        if (from) {
            // Port 0 lets the system pick the source port; only the source address is fixed.
            EXPECT_EQ(CBaseSock::BindTo(s.get(), 0, from), 0u);
        }
        EXPECT_EQ(CBaseSock::ConnectTo(s.get(), "127.0.0.1", m_port), 0u);
        return s;
    }

    // Declared first and so destroyed last: lines traced while the other members go away still
    // have a place to go.
    zvtest::TracedLog m_traced;
    zvtest::ScratchDir m_dir;
    bool m_ini_open = false;
    uint16_t m_port = 0;
    // Atomic because the manager may read the clock on a port thread while the test moves it.
    std::atomic<uint64_t> m_now{1000000};
    Services m_services;
    std::unique_ptr<iocp::CIocp> m_iocp;
    TestScheduler m_scheduler;
    std::unique_ptr<CManager> m_manager;
    std::mutex m_lock;
    // Both pointers are counted references, taken in the factory and released in Stop.
    struct LinkRecord {
        IConnection* connection;
        Handler* handler;
    };
    std::vector<LinkRecord> m_links;
    std::string m_log;
};

// ---- keys ----

TEST(ConnKeyAllocator, FirstPassInOrderThenGapsThenAgainFromOne) {
    conn::CKeyAllocator keys(2000);
    for (uint32_t want = 1; want <= 2000; ++want) {
        uint32_t key = 0;
        ASSERT_EQ(keys.Allocate(&key), 0u);
        ASSERT_EQ(key, want);
    }
    uint32_t key = 0;
    // With all 2000 keys in use the allocator reports an error instead of handing out a key twice.
    EXPECT_EQ(keys.Allocate(&key), zverr::CONN_NO_FREE_KEYS);
    keys.Release(7);
    // The search wraps around: the last key handed out was 2000, yet the gap at 7 below it is
    // found.
    ASSERT_EQ(keys.Allocate(&key), 0u);
    EXPECT_EQ(key, 7u);
    EXPECT_EQ(keys.Allocate(&key), zverr::CONN_NO_FREE_KEYS);
    // Two gaps: the one after the last key handed out comes first.
    keys.Release(1500);
    // The last key handed out was 7, so the search goes upwards from there, meets 1500 first and
    // reaches 3 only after wrapping.
    keys.Release(3);
    ASSERT_EQ(keys.Allocate(&key), 0u);
    EXPECT_EQ(key, 1500u);
    ASSERT_EQ(keys.Allocate(&key), 0u);
    EXPECT_EQ(key, 3u);
    // All 2000 keys are in use at this point, so each release is valid. Once none is left in use
    // the allocator starts over at 1; going on from the last key, 3, would have given 4.
    for (uint32_t k = 1; k <= 2000; ++k) keys.Release(k);
    ASSERT_EQ(keys.Allocate(&key), 0u);
    EXPECT_EQ(key, 1u);
    ASSERT_EQ(keys.Allocate(&key), 0u);
    EXPECT_EQ(key, 2u);
}

TEST_F(ConnManagerTest, LinksTakeKeyCellsAndGiveThemBack) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    const int64_t before = m_manager->GetLastConnectionId();
    // Connect is not called on these links, so the port number does not matter.
    CConnection* a = Outgoing(1);
    CConnection* b = Outgoing(1);
    EXPECT_EQ(a->Key(), 1u);
    EXPECT_EQ(b->Key(), 2u);
    EXPECT_EQ(a->GetLUID(), before + 1);
    EXPECT_EQ(b->GetLUID(), before + 2);
    EXPECT_EQ(m_manager->NextConnectionId(), before + 3);  // one counter for every link
    EXPECT_EQ(m_manager->ConnectionsCount(), 2);
    // The first argument declares the link dead, so that it does not reconnect; the second asks
    // for a graceful close that lets queued data leave. A link without a connection is removed
    // before Close returns, so the cells can be checked without waiting.
    for (CConnection* c : {a, b}) c->Close(true, false, nullptr);
    EXPECT_EQ(m_manager->GetConnectionByKey(1), nullptr);
    EXPECT_EQ(m_manager->GetConnectionByKey(2), nullptr);
    CConnection* c = Outgoing(1);
    EXPECT_EQ(c->Key(), 1u);  // every link gone: from 1 again
    // A completion for an empty cell is dropped with its line.
    m_manager->OnIoDone(5, nullptr, 0, 10);
    // The key is logged in hexadecimal. No link was given cell 5 in this test, so the lookup has
    // to fail.
    EXPECT_NE(Log().find("Couldn't get connection by key for IO-notification ;key 0x5"),
              std::string::npos);
}

// ---- settings ----

TEST_F(ConnManagerTest, SettingsAreClampedWithWarningsAndNegativeDelaysRefused) {
    struct Case {
        std::string keys;
        ZvErrCode result;
        // Compared only when `result` is 0; for refused settings the value here is a filler.
        conn::ConnSettings want;
        std::string line;
    };
    conn::ConnSettings defaults;
    // Values below the minimum are raised to it: 100 becomes 3000, 5 becomes 20 and 1000 becomes
    // 60000.
    conn::ConnSettings clamped = defaults;
    clamped.retry_delay = 3000;
    clamped.retry_delay_inc = 20;
    clamped.retry_delay_max = 60000;
    // Only the maximum is given and too small, so it alone moves to its minimum while the delay
    // keeps its default.
    conn::ConnSettings maxed = defaults;
    maxed.retry_delay_max = 60000;
    // Any non-zero number switches the option on, as the 7 for tcp_nodelayout shows. A receive
    // buffer of 4096 is taken as given, while 512 in the case before falls back to the default.
    conn::ConnSettings nodelay = defaults;
    nodelay.tcp_nodelay_in = nodelay.tcp_nodelay_out = true;
    nodelay.recv_buf_size = 4096;
    const Case cases[] = {
        {"", 0, defaults, ""},
        {"retrydelay=100\nretrydelayinc=5\nretrydelaymax=1000\n", 0, clamped,
         "Invalid INI value;section - 'ZvMQROUTER';key - 'retrydelay' - value 3000 assigned"},
        {"retrydelayinc=5\n", 0, defaults,
         "Invalid INI value;section - 'ZvMQROUTER';key - 'retrydelayinc' - value 20 assigned"},
        {"retrydelaymax=1000\n", 0, maxed,
         "Invalid INI value;section - 'ZvMQROUTER';key - 'retrydelaymax' - value 60000 assigned"},
        {"retrydelay=-5\n", zverr::CONN_INI_INVALID_VALUE, defaults,
         "Invalid INI value;section 'ZvMQROUTER';key 'retrydelay'"},
        {"retrydelaymax=-1\n", zverr::CONN_INI_INVALID_VALUE, defaults,
         "Invalid INI value;section 'ZvMQROUTER';key 'retrydelaymax'"},
        {"mq_recv_bufsize=512\n", 0, defaults,
         "Incorrect value 512 for parameter 'mq_recv_bufsize'. Set it to default"},
        {"tcp_nodelayin=1\ntcp_nodelayout=7\nmq_recv_bufsize=4096\n", 0, nodelay, ""},
    };
    for (const Case& c : cases) {
        // SetUp has already started a router with no extra keys; each case replaces it so that the
        // INI file and the manager are fresh.
        Stop();
        Start(c.keys);
        // Moves the lines traced so far into m_log and empties it, so that a line found below was
        // written by this case.
        Log();
        m_log.clear();
        EXPECT_EQ(m_manager->ReadSettings(), c.result) << c.keys;
        const conn::ConnSettings& s = m_manager->Settings();
        if (c.result == 0) {
            EXPECT_EQ(s.retry_delay, c.want.retry_delay) << c.keys;
            EXPECT_EQ(s.retry_delay_max, c.want.retry_delay_max) << c.keys;
            EXPECT_EQ(s.retry_delay_inc, c.want.retry_delay_inc) << c.keys;
            EXPECT_EQ(s.recv_buf_size, c.want.recv_buf_size) << c.keys;
            EXPECT_EQ(s.tcp_nodelay_in, c.want.tcp_nodelay_in) << c.keys;
            EXPECT_EQ(s.tcp_nodelay_out, c.want.tcp_nodelay_out) << c.keys;
        }
        if (!c.line.empty()) {
            EXPECT_NE(Log().find(c.line), std::string::npos) << c.keys << Log();
        }
        // Initialize reads the settings too and must pass on the same error rather than start with
        // invalid delays.
        if (c.result != 0) {
            EXPECT_EQ(m_manager->Initialize(m_iocp.get()), c.result);
        }
    }
}

TEST_F(ConnManagerTest, ListeningPortOutsideTheRangeIsRefused) {
    for (const char* port : {"0", "70000", "-1"}) {
        Stop();
        Start("");
        const std::string ini = m_dir.Path("router.ini");
        // Start writes a valid port, so the file is replaced and opened again afterwards. The INI
        // is open at the end as before, which keeps m_ini_open correct for Stop.
        ZvIniClose();
        zvtest::WriteFile(ini, std::string("[ZvMQROUTER]\nport=") + port + "\n");
        ASSERT_EQ(ZvIniOpen(ini.c_str()), 0u);
        // A bad port does not stop Initialize; it is StartListener that refuses it, so a router
        // without a listener can still be set up.
        ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
        EXPECT_EQ(m_manager->StartListener(), zverr::COMMON_WRONG_ARGUMENTS) << port;
        EXPECT_EQ(m_manager->ListenPort(), 0u);
    }
    // m_log is not cleared between the rounds, so the three refused ports add up to three lines.
    EXPECT_EQ(Count("Incoming port in section [ZvMqRouter] not specified."), 3u);
}

TEST_F(ConnManagerTest, NetworkStatisticsOfTheRouterAndEachLink) {
    // The service is in place before Initialize, so the manager can find it through GetStat from
    // the start.
    ASSERT_TRUE(ZvMQStatGetService(&m_services, &m_services.stat));
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    plat::UniqueFd client = Client();
    ASSERT_TRUE(WaitFor([&] { return Links() == 1; }));
    const std::string payload(1000, 'p');
    ASSERT_EQ(::send(client.get(), payload.data(), payload.size(), 0), 1000);
    ASSERT_TRUE(WaitFor([&] { return HandlerOf(0)->bytes == 1000; }));

    std::string host;
    std::error_code ec;
    ASSERT_TRUE(plat::HostName(host, ec));
    const std::string router = zvtest::AskStatistics("GET STATS Network@Router");
    // The same 1000 bytes must appear twice, in the router's total here and in the counter of the
    // single link below.
    EXPECT_NE(router.find("; Bytes Received; 0; 8; 1000\n"), std::string::npos) << router;
    EXPECT_NE(router.find("; Connections Count; 2; 6; 1\n"), std::string::npos) << router;
    EXPECT_NE(router.find("; Hostname; 3; 11; " + host + "\n"), std::string::npos) << router;
    std::vector<plat::AdapterAddresses> adapters;
    ASSERT_TRUE(plat::ListAdapterAddresses(adapters, ec));
    auto addresses = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("; IP Address; "); at != std::string::npos;
             at = text.find("; IP Address; ", at + 1))
            ++n;
        return n;
    };
    // The router reports one address line per adapter, so the number depends on the machine and is
    // taken from the same adapter list.
    EXPECT_EQ(addresses(router), adapters.size()) << router;
    if (!adapters.empty()) {
        char first[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &adapters[0].addresses[0], first, sizeof first);
        // The two blanks are intended: one belongs to the separator, the other is the first
        // character of the value.
        EXPECT_NE(router.find("; IP Address; 0; 11;  " + std::string(first)), std::string::npos)
            << router;
    }
    m_manager->RefreshAddressStats();  // as on an address change: replaced, not added
    EXPECT_EQ(addresses(zvtest::AskStatistics("GET STATS Network@Router")), adapters.size());

    const std::string link = zvtest::AskStatistics("GET STATS Network@Connection");
    EXPECT_NE(link.find("; Bytes Received; 0; 8; 1000\n"), std::string::npos) << link;
    EXPECT_NE(link.find("; Host; 3; 11; 127.0.0.1\n"), std::string::npos) << link;
    EXPECT_NE(link.find("; LUID; 5; 7; " + std::to_string(Link(0)->GetLUID()) + "\n"),
              std::string::npos)
        << link;
    // The links and the router take their entries out of the statistics when they go. The service
    // itself is still there to be asked, and is freed only after these checks.
    Stop();
    EXPECT_EQ(zvtest::AskStatistics("GET STATS Network@Connection").find("; LUID;"),
              std::string::npos);
    EXPECT_EQ(zvtest::AskStatistics("GET STATS Network@Router").find("; Hostname;"),
              std::string::npos);
    ZvMQStatFreeService(m_services.stat);
    m_services.stat = nullptr;
}

// ---- accepted links ----

TEST_F(ConnManagerTest, LocalPeersAreTheRoutersUserOnTheLocalAddressList) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    const auto list = m_manager->LocalAddresses();
    ASSERT_FALSE(list.empty());
    // The loopback address leads the list. s_addr is in network byte order, hence the htonl.
    EXPECT_EQ(list.front().s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_EQ(m_manager->StartListener(), 0u);
    ASSERT_EQ(m_manager->ListenPort(), m_port);

    plat::UniqueFd own = Client();
    // The link is recorded by the factory, which is a separate step from the accepted callback, so
    // both conditions are awaited.
    ASSERT_TRUE(WaitFor([&] { return Links() == 1 && HandlerOf(0)->accepted == 1; }));
    EXPECT_TRUE(Link(0)->IsLocal());
    EXPECT_FALSE(Link(0)->IsOutgoing());
    EXPECT_EQ(std::string(Link(0)->GetHostsInfo()->GetHost()), "127.0.0.1");

    // A second loopback address is not on the list.
    plat::UniqueFd other_address = Client("127.0.0.5");
    ASSERT_TRUE(WaitFor([&] { return Links() == 2; }));
    EXPECT_FALSE(Link(1)->IsLocal());
    EXPECT_EQ(std::string(Link(1)->GetHostsInfo()->GetHost()), "127.0.0.5");
    // The line follows the link's arrival on the listener's thread.
    EXPECT_TRUE(WaitFor([&] {
        return Log().find("Connection acception finished successfully;host '127.0.0.5'") !=
               std::string::npos;
    })) << Log();
}

TEST_F(ConnManagerTest, PeerOfAnotherUserIsRemote) {
    // Running the child under another user takes root rights.
    ZVTEST_NEED_ROOT();
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    // A plain copy for the child, which then needs nothing from the fixture.
    const uint16_t port = m_port;
    // The child holds its link until the router's side has closed it.
    zvtest::ChildProcess child = zvtest::ForkAs(zvtest::Nobody(), [port] {
        std::error_code ec;
        plat::UniqueFd s = plat::CreateTcpSocket(ec);
        // Exit code 3 sets a failed connect apart from a normal end when the parent checks the
        // result of Wait.
        if (CBaseSock::ConnectTo(s.get(), "127.0.0.1", port) != 0) return 3;
        // The timeout is in nanoseconds, 20 seconds here. The router's close makes the socket
        // readable and so ends the wait early.
        plat::WaitSocket(s.get(), plat::SocketReady::kRead, 20'000'000'000ll);
        return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return Links() == 1; }));
    EXPECT_FALSE(Link(0)->IsLocal());
    Link(0)->Close(true, false, nullptr);
    EXPECT_EQ(child.Wait(20000), 0);
}

TEST_F(ConnManagerTest, ReceivedBytesReachTheHandlerAndPeerCloseRemovesTheLink) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    plat::UniqueFd client = Client();
    ASSERT_TRUE(WaitFor([&] { return Links() == 1; }));
    const std::string bytes(100000, 'x');
    size_t sent = 0;
    // send may take only part of the data, so the loop goes on from `sent`; when nothing is taken
    // it waits up to a second for room in the socket buffer.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(client.get(), bytes.data() + sent, bytes.size() - sent, 0);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else
            plat::WaitSocket(client.get(), plat::SocketReady::kWrite, 1'000'000'000);
    }
    // The data may arrive in any number of pieces; the handler adds up their lengths, so only the
    // sum is checked.
    ASSERT_TRUE(WaitFor([&] { return HandlerOf(0)->bytes == bytes.size(); }));
    EXPECT_EQ(Link(0)->SendData("ok", 2, 0, nullptr), 0u);
    char answer[2] = {};
    plat::WaitSocket(client.get(), plat::SocketReady::kRead, 5'000'000'000);
    EXPECT_EQ(::recv(client.get(), answer, 2, 0), 2);
    client.reset();
    // An accepted link cannot be connected again from this side, so the peer's close is final at
    // once.
    ASSERT_TRUE(WaitFor([&] { return HandlerOf(0)->final_closes == 1; }));
    const uint32_t key = Link(0)->Key();
    // The cell may be emptied a little after OnClosed was called, so this is polled.
    // GetConnectionByKey returns a counted reference, and each poll that still finds the link has
    // to release it.
    ASSERT_TRUE(WaitFor([&] {
        CConnection* c = m_manager->GetConnectionByKey(key);
        if (c) c->Release();
        return c == nullptr;
    }));
}

TEST_F(ConnManagerTest, GracefulCloseLetsQueuedDataLeaveFirst) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    plat::UniqueFd client = Client();
    ASSERT_TRUE(WaitFor([&] { return Links() == 1 && HandlerOf(0)->accepted == 1; }));
    CConnection* link = Link(0);
    // More than the socket buffers hold while the client does not read.
    const std::string block(1 << 20, 'q');
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(link->SendData(block.data(), block.size(), 0, nullptr), 0u);
    // Graceful and without the dead flag. As the link was accepted it still ends for good once the
    // queue is empty.
    link->Close(false, true, nullptr);
    EXPECT_EQ(link->GetState(), CConnection::kDraining);
    EXPECT_EQ(HandlerOf(0)->closed, 0);
    // A draining link takes no new data; otherwise the queue might not run empty.
    EXPECT_EQ(link->SendData("late", 4, 0, nullptr), zverr::CONN_INVSTATE_CONNECTION);
    size_t got = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(client.get(), chunk, sizeof chunk, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        // Zero is the end of the stream, which may come only after everything queued before the
        // close. A negative result leads to a wait of up to 10 seconds for more data.
        if (n == 0) break;
        ASSERT_EQ(plat::WaitSocket(client.get(), plat::SocketReady::kRead, 10'000'000'000), 1);
    }
    EXPECT_EQ(got, 8 * block.size());
    EXPECT_TRUE(WaitFor([&] { return HandlerOf(0)->final_closes == 1; }));
    EXPECT_NE(Log().find("Closing connection - wait for complete sends..;"), std::string::npos);
}

// A graceful close to a peer that never reads ends once the peer has taken
// nothing between two looks: the link goes with its queue and its socket.
TEST_F(ConnManagerTest, GracefulCloseToAPeerThatTakesNothingEnds) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    plat::UniqueFd client = Client();
    ASSERT_TRUE(WaitFor([&] { return Links() == 1 && HandlerOf(0)->accepted == 1; }));
    CConnection* link = Link(0);
    const uint32_t key = link->Key();
    const std::string block(1 << 20, 'q');
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(link->SendData(block.data(), block.size(), 0, nullptr), 0u);
    link->Close(false, true, nullptr);
    ASSERT_EQ(link->GetState(), CConnection::kDraining);
    // Each look is fired by hand; the ones that still see the socket buffers
    // filling up look again later.
    ASSERT_TRUE(WaitFor([&] {
        if (HandlerOf(0)->final_closes == 1) return true;
        // Firing is part of the polling: whenever a look has been scheduled it is posted at once
        // instead of after its 30 seconds. With nothing waiting the call does nothing.
        m_scheduler.FireNext();
        return false;
    }));
    const std::vector<int64_t> delays = m_scheduler.Delays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), 30000), delays.end());
    EXPECT_NE(Log().find("Closing connection - peer took no data for 30000 ms"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] {
        CConnection* c = m_manager->GetConnectionByKey(key);
        if (c) c->Release();
        return c == nullptr;
    }));
}

// A graceful close to a peer that reads slowly goes on for as long as the
// peer takes bytes, also while one send of the window (1 MiB) is still under
// way: each look sees the bytes taken since the one before. Counted only
// when a whole send completed, a peer slower than a window between two looks
// (about 35 KB/s) lost the rest of its data.
TEST_F(ConnManagerTest, GracefulCloseToASlowPeerDeliversEverything) {
    // SetUp started the router with default buffers; the small send buffer has to be in the INI
    // file before Initialize.
    Stop();
    Start("sock_send_bufsize=16384\n");
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    // Small buffers on both sides: each read lets little more leave.
    std::error_code ec;
    plat::UniqueFd client = plat::CreateTcpSocket(ec);
    const int small = 16384;
    // Set before connecting, so that the small buffer already limits the window the client offers
    // in the handshake.
    ASSERT_EQ(::setsockopt(client.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_EQ(CBaseSock::ConnectTo(client.get(), "127.0.0.1", m_port), 0u);
    ASSERT_TRUE(WaitFor([&] { return Links() == 1 && HandlerOf(0)->accepted == 1; }));
    CConnection* link = Link(0);
    link->AddRef();  // read below until its last look, also after its close
    const std::string block(1 << 20, 's');
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(link->SendData(block.data(), block.size(), 0, nullptr), 0u);
    link->Close(false, true, nullptr);
    ASSERT_EQ(link->GetState(), CConnection::kDraining);

    // Asks without waiting whether there is data or the end of the stream to read.
    auto readable = [&] {
        pollfd p{client.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    };
    size_t got = 0;
    int looks = 0;
    uint64_t seen = link->BytesWritten();  // at least what the last look saw
    char chunk[65536];
    for (bool end = false; !end;) {
        for (;;) {
            const ssize_t n = ::recv(client.get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) {
                // An empty socket only ends the inner loop. The end of the stream or any other
                // error ends the test's reading altogether.
                end = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (end) break;
        // This read made room: the router writes more than the last look saw
        // (the kernel may pass on what it held without a new write, so the
        // client's side alone does not tell), and the next look sees it.
        ASSERT_TRUE(WaitFor([&] {
            return link->BytesWritten() > seen || HandlerOf(0)->final_closes == 1;
        })) << got;
        // After the final close the router schedules no more looks, so there is nothing to fire.
        // What the kernel still holds is read in the next round, up to the end of the stream.
        if (HandlerOf(0)->final_closes == 1) {
            ASSERT_TRUE(WaitFor(readable)) << got;  // the rest, then the end
            continue;
        }
        if (m_scheduler.FireNext()) {
            ++looks;
            // A look ends in one of two ways, either scheduling the next one or closing the link.
            // Waiting for that keeps `seen` from being read while the look is still running.
            ASSERT_TRUE(WaitFor([&] {
                return m_scheduler.Waiting() == 1 || HandlerOf(0)->final_closes == 1;
            }));
        }
        seen = link->BytesWritten();
    }
    link->Release();
    EXPECT_EQ(got, 2 * block.size());
    EXPECT_GT(looks, 2);  // the drain outlived many looks
    EXPECT_TRUE(WaitFor([&] { return HandlerOf(0)->final_closes == 1; }));
    EXPECT_EQ(Count("peer took no data"), 0u);
}

TEST_F(ConnManagerTest, CloseConnectionsClosesOnlyTheSelectedDirection) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    plat::UniqueFd client = Client();
    ASSERT_TRUE(WaitFor([&] { return Links() == 1; }));
    CConnection* incoming = Link(0);
    CConnection* outgoing = Outgoing(zvtest::FreeTcpPort());
    // The last argument selects the direction: 1 closes the outgoing links and 2, further down,
    // the incoming ones. The first two mean the same as in Close.
    m_manager->CloseConnections(true, false, 1);
    EXPECT_EQ(HandlerOf(1)->final_closes, 1);
    EXPECT_EQ(HandlerOf(0)->closed, 0);
    CConnection* found = m_manager->GetConnectionByKey(incoming->Key());
    EXPECT_EQ(found, incoming);
    // The lookup returned a counted reference, which has to be given back even though the test has
    // its own pointer to the link.
    if (found) found->Release();
    found = m_manager->GetConnectionByKey(outgoing->Key());
    EXPECT_EQ(found, nullptr);
    m_manager->CloseConnections(true, false, 2);
    // A receiving link finishes closing on the port.
    EXPECT_TRUE(WaitFor([&] { return HandlerOf(0)->final_closes == 1; }));
}

// ---- outgoing links ----

TEST(ConnHostsInfo, BlanksAndEmptyEntriesAreDroppedAndHostsTakenInTurn) {
    zvtest::TracedLog log;
    auto* info = new CConnection::HostsInfo(" alpha ; ; beta\t", 4000);
    ASSERT_EQ(info->Count(), 2u);
    std::vector<std::string> chosen;
    // Three turns over two hosts show the wrap back to the first. The first ChooseNext selects the
    // first host, not the second.
    for (int i = 0; i < 3; ++i) {
        info->ChooseNext();
        chosen.push_back(info->GetHost());
        EXPECT_EQ(info->GetPort(), 4000u);
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"alpha", "beta", "alpha"}));
    info->Release();
    // The cast gives all three entries the type const char*, without which the list has no common
    // type. Null, empty and blank-only text all give a single entry with an empty host and port 0,
    // so callers still find something to read.
    for (const char* bad : {static_cast<const char*>(nullptr), "", " ; "}) {
        auto* empty = new CConnection::HostsInfo(bad, 4000);
        EXPECT_EQ(empty->Count(), 1u);
        EXPECT_STREQ(empty->GetHost(), "");
        EXPECT_EQ(empty->GetPort(), 0u);
        empty->Release();
    }
    const std::string text = zvtest::TracedLog::Take();
    EXPECT_NE(text.find("hostsDescription is NULL"), std::string::npos);
    EXPECT_NE(text.find("hostsDescription is empty"), std::string::npos);
}

TEST_F(ConnManagerTest, ConnectOnIncomingOrDeadLinkIsRefused) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    ASSERT_EQ(m_manager->StartListener(), 0u);
    plat::UniqueFd client = Client();
    ASSERT_TRUE(WaitFor([&] { return Links() == 1; }));
    // Refused because the link is incoming, as the logged flags show; the link further down is
    // outgoing and is refused because it is dead.
    EXPECT_EQ(Link(0)->Connect(nullptr), zverr::CONN_INVSTATE_CONNECTION);
    EXPECT_NE(Log().find(";outgoing 0;dead 0"), std::string::npos);

    CConnection* out = Outgoing(zvtest::FreeTcpPort());
    out->AddRef();  // kept past its removal
    out->Close(true, false, nullptr);
    EXPECT_EQ(out->Connect(nullptr), zverr::CONN_INVSTATE_CONNECTION);
    EXPECT_NE(Log().find("Incorrect call of Connect();iConn"), std::string::npos);
    EXPECT_NE(Log().find(";outgoing 1;dead 1"), std::string::npos);
    out->Release();
}

TEST_F(ConnManagerTest, ConnectResultAfterACloseDoesNothing) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    std::error_code ec;
    plat::TcpListener peer = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    ASSERT_TRUE(peer);
    CConnection* out = Outgoing(peer.port());
    out->AddRef();
    m_scheduler.Clear();
    ASSERT_EQ(out->Connect(nullptr), 0u);
    // The generation names the attempt, and a connect result carries the one it belongs to.
    const uint32_t attempt = out->GetGeneration();
    out->Close(false, false, nullptr);  // the attempt is given up; a reconnect waits
    ASSERT_EQ(out->GetState(), CConnection::kClosed);
    const uint32_t after = out->GetGeneration();
    // A late success for the attempt that was given up. It must not revive the link, change its
    // generation or reach the handler.
    out->OnConnectResult(attempt, true, 0);
    EXPECT_EQ(out->GetState(), CConnection::kClosed);
    EXPECT_EQ(out->GetGeneration(), after);
    EXPECT_EQ(HandlerOf(0)->connected, 0);
    EXPECT_EQ(Log().find("Outgoing connection ready for send"), std::string::npos);
    // The earlier close left a reconnect waiting; this one sets the link dead and so ends it.
    out->Close(true, false, nullptr);
    out->Release();
}

TEST_F(ConnManagerTest, RefusedLinkIsRetriedWithGrowingDelaysUpToTheMaximum) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    CConnection* out = Outgoing(zvtest::FreeTcpPort());
    ASSERT_EQ(out->Connect(nullptr), 0u);
    // 5000, 6000, 7200, 8640, ... and 180000 at the end.
    std::vector<int64_t> want{5000};
    while (want.size() < 24) want.push_back(std::min<int64_t>(want.back() * 120 / 100, 180000));
    // Each delay is 120 % of the one before in whole milliseconds, so 10368 is followed by 12441.
    // The 21st value is the first to reach 180000, and the rest show that it stays there.
    for (size_t i = 0; i < want.size(); ++i) {
        // One waiting job means that the last attempt has failed and the next is scheduled. Firing
        // earlier would find nothing to post.
        ASSERT_TRUE(WaitFor([&] { return m_scheduler.Waiting() == 1; })) << i << Log();
        if (i + 1 < want.size()) {
            ASSERT_TRUE(m_scheduler.FireNext());
        }
    }
    std::vector<int64_t> delays = m_scheduler.Delays();
    delays.resize(want.size());
    EXPECT_EQ(delays, want);
    EXPECT_EQ(delays[1], 6000);
    EXPECT_EQ(delays[2], 7200);
    EXPECT_EQ(delays[3], 8640);
    EXPECT_EQ(delays.back(), 180000);
    EXPECT_GE(Count("Starting connection reconnect..;"), want.size());
    EXPECT_NE(Log().find(";count 2;delay 5000;delay_inc 20;delay_max 180000"), std::string::npos);
    EXPECT_NE(Log().find(";count 4;delay 6000;"), std::string::npos);
    EXPECT_GT(HandlerOf(0)->failed, 0);
    // Refused attempts are reported as failures, however many there are, but they do not end the
    // link.
    EXPECT_EQ(HandlerOf(0)->final_closes, 0);
}

TEST_F(ConnManagerTest, LinkUpLongerThanTwiceTheDelayRetriesAtOnce) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    std::error_code ec;
    // Held by pointer so that the listener can be destroyed in the middle of the test.
    auto peer = std::make_unique<plat::TcpListener>(plat::TcpListener::Listen("127.0.0.1", 0, ec));
    const uint16_t port = peer->port();
    CConnection* out = Outgoing(port);
    ASSERT_EQ(out->Connect(nullptr), 0u);
    ASSERT_TRUE(WaitFor([&] { return HandlerOf(0)->connected == 1; }));
    EXPECT_TRUE(WaitFor([&] { return out->GetState() == CConnection::kReceiving; }));
    plat::UniqueFd accepted = peer->Accept(5000, ec);
    ASSERT_TRUE(accepted.valid());
    // The listener goes before the accepted socket is closed, so that the immediate retry is
    // refused and the delays that follow can be seen.
    peer.reset();  // nothing listens any more
    // Twice the first delay is 2 * 5000 = 10000 ms, so the link has been up 1 ms longer than the
    // limit.
    m_now += 10001;
    accepted.reset();
    // At once (no scheduler job), refused, then 6000 and 7200.
    ASSERT_TRUE(WaitFor([&] { return m_scheduler.Waiting() == 1; })) << Log();
    ASSERT_TRUE(m_scheduler.FireNext());
    ASSERT_TRUE(WaitFor([&] { return m_scheduler.Delays().size() == 2; })) << Log();
    // The immediate retry takes the place of the 5000 ms step, and the series goes on from there:
    // 5000 * 120 / 100 = 6000, then 7200.
    EXPECT_EQ(m_scheduler.Delays(), (std::vector<int64_t>{6000, 7200}));
    EXPECT_NE(Log().find(";count 2;delay 0;"), std::string::npos) << Log();
}

TEST_F(ConnManagerTest, CloseWithSetDeadWhileWaitingForReconnectEndsTheLink) {
    ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
    CConnection* out = Outgoing(zvtest::FreeTcpPort());
    const uint32_t key = out->Key();
    ASSERT_EQ(out->Connect(nullptr), 0u);
    ASSERT_TRUE(WaitFor([&] { return m_scheduler.Waiting() == 1; }));
    EXPECT_EQ(HandlerOf(0)->final_closes, 0);
    // Graceful, but with no connection there is nothing to drain. The waiting reconnect is
    // cancelled and the link removed before Close returns, so the checks below need no waiting.
    out->Close(true, true, nullptr);
    EXPECT_EQ(m_scheduler.Cancelled(), 1);
    EXPECT_EQ(m_scheduler.Waiting(), 0u);
    EXPECT_EQ(HandlerOf(0)->final_closes, 1);
    EXPECT_EQ(m_manager->GetConnectionByKey(key), nullptr);
    EXPECT_NE(Log().find("Removing connection from connection manager"), std::string::npos);
}

TEST_F(ConnManagerTest, SocketBufferSettingsAreAppliedOrReplacedByTheDefault) {
    struct Case {
        const char* keys;
        const char* line;
    };
    const Case cases[] = {
        {"sock_send_bufsize=0\n", "Socket sndbuf sz set to "},
        {"sock_send_bufsize=512\n", "Socket sndbuf sz ini option is too small (512); use default"},
        {"sock_recv_bufsize=-7\n", "Socket rcvbufsz ini option is too small (-7); use default"},
        {"sock_recv_bufsize=65536\n", "Socket rcvbuf sz set to "},
        {"tcp_nodelayout=1\n", "TCP_NODELAY option set for socket"},
    };
    for (const Case& c : cases) {
        Stop();
        Start(c.keys);
        ASSERT_EQ(m_manager->Initialize(m_iocp.get()), 0u);
        Log();
        m_log.clear();
        CConnection* out = Outgoing(zvtest::FreeTcpPort());
        // The socket is made and its options are set before Connect returns, so the lines can be
        // looked up at once, whatever becomes of the attempt.
        ASSERT_EQ(out->Connect(nullptr), 0u);
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.keys << Log();
        // A value that is too small leaves the system's buffer alone: there must be no line about
        // a size being set.
        if (std::string(c.keys).find("512") != std::string::npos) {
            EXPECT_EQ(Log().find("Socket sndbuf sz set to"), std::string::npos);
        }
        // Ends the link before the next case; otherwise the refused attempt would go on to
        // schedule retries.
        out->Close(true, false, nullptr);
    }
}

}  // namespace
