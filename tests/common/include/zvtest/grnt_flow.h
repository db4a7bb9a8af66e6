// zvtest::GrntProgram: a program that takes part in guaranteed delivery as a
// real one does, over a raw local-queue connection to its router: it posts
// guaranteed messages (0x4003 with Zv_Flags 3: guaranteed, confirmation
// wanted), acknowledges every message offered to it (0x4010 -> 0x8002) and
// every confirmation (0x4011 -> 0x8003), and connects again whenever its
// router goes away and comes back. It counts every offer and confirmation
// by Zv_GrntId, and notes which offers came again after it had already
// acknowledged them (what a receiving program must recognise by the id).
//
//     zvtest::GrntProgram receiver(tree.b.Server(), "grecv");
//     zvtest::GrntProgram sender(tree.a.Server(), "gsend");
//     ASSERT_TRUE(receiver.WaitConnected(10000) && sender.WaitConnected(10000));
//     sender.PostMany("B.grecv", 1000);
//     ...
//     receiver.WaitFor([&] { return receiver.DistinctOffers() == 1000; }, 60000);
//
// RunGrntFlow (below) is the whole flow of the test and the soak.
//
// One thread reads and answers; posts are written by the caller's thread.
// Every member may be called from any thread. Header only: the test links
// ZvSys64 itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/child_process.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/router_tree.h"

namespace zvtest {

class GrntProgram {
  public:
    GrntProgram(std::string server, std::string name);
    ~GrntProgram();
    GrntProgram(const GrntProgram&) = delete;
    GrntProgram& operator=(const GrntProgram&) = delete;

    bool WaitConnected(int timeout_ms);
    // Posts `count` guaranteed messages with a confirmation, bodies "0",
    // "1", ...; waits for the router's answer to each (within `timeout_ms`
    // in all). The number of posts the router took with code 0.
    int PostMany(const std::string& to, int count, int timeout_ms = 60000);
    // Waits until `done` holds (checked whenever something arrives).
    bool WaitFor(const std::function<bool()>& done, int timeout_ms);

    // What came: offers of each id (how many times), ids offered again after
    // this program had acknowledged them, confirmations of each id, the ids
    // the router gave the posts, and how often the connection was made.
    size_t DistinctOffers() const;
    size_t Offers() const;
    size_t RepeatsAfterAck() const;
    size_t DistinctConfirmations() const;
    size_t Confirmations() const;
    std::set<uint64_t> PostedIds() const;
    std::set<uint64_t> OfferedIds() const;
    std::set<uint64_t> ConfirmedIds() const;
    // The bodies of the offers, once per id.
    std::set<std::string> OfferedBodies() const;
    int Connections() const { return m_connections.load(); }

  private:
    void Run();
    bool ConnectOnce();
    void Handle(const LLMsgHeader& header, const std::string& body);
    bool WriteFrame(const std::string& frame);

    const std::string m_server, m_name;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<LrpcqClient> m_client;  // under m_write while in use
    std::mutex m_write;
    bool m_connected = false;
    uint32_t m_next_oper = 0;
    std::map<uint32_t, uint64_t> m_answers;  // operation number -> id (0: refused)
    std::map<uint64_t, int> m_offers;
    std::set<uint64_t> m_acked;
    size_t m_repeats_after_ack = 0;
    std::set<std::string> m_bodies;
    std::map<uint64_t, int> m_confirmations;
    std::thread m_thread;
};

namespace grnt_detail {

using Clock = std::chrono::steady_clock;

inline std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

inline std::string U64(uint64_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 8);
}

inline uint64_t LoadU64(const std::string& s, size_t at) {
    uint64_t v = 0;
    if (s.size() >= at + 8) std::memcpy(&v, s.data() + at, 8);
    return v;
}

inline std::string PostFrame(uint32_t oper, const std::string& to, int number) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetCategory(msg, "test");
    ZvMsgSetType(msg, 3);
    ZvMsgSetAddrTo(msg, to.c_str());
    ZvMsgSetFieldUINT32(msg, "Zv_Flags", 3);
    const std::string body = std::to_string(number);
    ZvMsgSetBody(msg, body.data(), body.size());
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(msg, &size);
    std::string block(size, '\0');
    ZvMsgSaveMessageToBlock(msg, block.data(), size);
    return LLFrame(0x4003, U32(oper) + block);
}

}  // namespace grnt_detail

inline GrntProgram::GrntProgram(std::string server, std::string name)
    : m_server(std::move(server)), m_name(std::move(name)) {
    m_thread = std::thread([this] { Run(); });
}

inline GrntProgram::~GrntProgram() {
    m_stop = true;
    m_thread.join();
}

inline bool GrntProgram::ConnectOnce() {
    auto client = std::make_unique<LrpcqClient>();
    if (client->Connect(m_server) != 0) return false;
    if (client->Write(std::string("Local\0APPNAME=", 14) + m_name + '\0') != 0) return false;
    std::string answer;
    if (client->Read(answer, 3000) != 0 || answer != std::string(4, '\0')) return false;
    std::lock_guard<std::mutex> write(m_write);
    m_client = std::move(client);
    return true;
}

inline void GrntProgram::Run() {
    while (!m_stop) {
        if (!ConnectOnce()) {
            // The router is away: try again shortly, as a program does.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        ++m_connections;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_connected = true;
        }
        m_changed.notify_all();
        LrpcqClient* client = m_client.get();
        while (!m_stop) {
            LLMsgHeader header{};
            std::string body;
            const ZvErrCode rc = client->ReadFrame(header, body, false, 200);
            if (rc == zverr::LRPCQ_TIMEOUT || rc == zverr::MQ_TIMEOUT) continue;
            if (rc != 0) break;
            Handle(header, body);
        }
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_connected = false;
        }
        std::lock_guard<std::mutex> write(m_write);
        m_client.reset();
    }
}

inline bool GrntProgram::WriteFrame(const std::string& frame) {
    std::lock_guard<std::mutex> write(m_write);
    return m_client && m_client->Write(frame) == 0;
}

inline void GrntProgram::Handle(const LLMsgHeader& header, const std::string& body) {
    if (header.type == 0x4010) {
        uint64_t id = 0;
        ZvMsgCopyFieldFromBlockUINT64(body.data(), body.size(), "Zv_GrntId", &id);
        const void* text = nullptr;
        uint64_t size = 0;
        CZvMsgPtr msg;
        uint64_t consumed = 0;
        std::string payload;
        if (ZvMsgCreateMessageFromBlock(body.data(), body.size(), msg.Put(), &consumed) == 0 &&
            ZvMsgGetBody(msg, &text, &size) == 0 && text)
            payload.assign(static_cast<const char*>(text), size);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_offers[id];
            if (m_acked.count(id)) ++m_repeats_after_ack;
            m_bodies.insert(payload);
        }
        // A repeated offer is acknowledged again; what it carries was taken once.
        if (WriteFrame(LLFrame(0x8002, grnt_detail::U32(0) + grnt_detail::U64(id)))) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_acked.insert(id);
        }
    } else if (header.type == 0x4011 && body.size() >= 8) {
        const uint64_t id = grnt_detail::LoadU64(body, 0);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_confirmations[id];
        }
        WriteFrame(LLFrame(0x8003, grnt_detail::U32(0) + grnt_detail::U64(id)));
    } else if (header.type == 0x5001 && body.size() >= 16) {
        uint32_t oper = 0, code = 0;
        std::memcpy(&oper, body.data(), 4);
        std::memcpy(&code, body.data() + 4, 4);
        std::lock_guard<std::mutex> g(m_mutex);
        m_answers[oper] = code == 0 ? grnt_detail::LoadU64(body, 8) : 0;
    } else {
        return;
    }
    m_changed.notify_all();
}

inline bool GrntProgram::WaitConnected(int timeout_ms) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_changed.wait_for(g, std::chrono::milliseconds(timeout_ms),
                              [&] { return m_connected; });
}

inline int GrntProgram::PostMany(const std::string& to, int count, int timeout_ms) {
    const auto until = grnt_detail::Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<uint32_t> opers;
    for (int i = 0; i < count; ++i) {
        uint32_t oper = 0;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            oper = ++m_next_oper;
        }
        if (!WriteFrame(grnt_detail::PostFrame(oper, to, i))) break;
        opers.push_back(oper);
    }
    std::unique_lock<std::mutex> g(m_mutex);
    m_changed.wait_until(g, until, [&] {
        for (uint32_t oper : opers)
            if (!m_answers.count(oper)) return false;
        return true;
    });
    int taken = 0;
    for (uint32_t oper : opers) {
        const auto it = m_answers.find(oper);
        taken += it != m_answers.end() && it->second != 0;
    }
    return taken;
}

inline bool GrntProgram::WaitFor(const std::function<bool()>& done, int timeout_ms) {
    const auto until = grnt_detail::Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> g(m_mutex);
    while (true) {
        g.unlock();
        if (done()) return true;
        g.lock();
        if (m_changed.wait_until(
                g, std::min(until, grnt_detail::Clock::now() + std::chrono::milliseconds(200))) ==
                std::cv_status::timeout &&
            grnt_detail::Clock::now() >= until) {
            g.unlock();
            return done();
        }
    }
}

inline size_t GrntProgram::DistinctOffers() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_offers.size();
}

inline size_t GrntProgram::Offers() const {
    std::lock_guard<std::mutex> g(m_mutex);
    size_t n = 0;
    for (const auto& [id, times] : m_offers) n += static_cast<size_t>(times);
    return n;
}

inline size_t GrntProgram::RepeatsAfterAck() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_repeats_after_ack;
}

inline size_t GrntProgram::DistinctConfirmations() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_confirmations.size();
}

inline size_t GrntProgram::Confirmations() const {
    std::lock_guard<std::mutex> g(m_mutex);
    size_t n = 0;
    for (const auto& [id, times] : m_confirmations) n += static_cast<size_t>(times);
    return n;
}

inline std::set<uint64_t> GrntProgram::PostedIds() const {
    std::lock_guard<std::mutex> g(m_mutex);
    std::set<uint64_t> ids;
    for (const auto& [oper, id] : m_answers)
        if (id != 0) ids.insert(id);
    return ids;
}

inline std::set<uint64_t> GrntProgram::OfferedIds() const {
    std::lock_guard<std::mutex> g(m_mutex);
    std::set<uint64_t> ids;
    for (const auto& [id, times] : m_offers) ids.insert(id);
    return ids;
}

inline std::set<uint64_t> GrntProgram::ConfirmedIds() const {
    std::lock_guard<std::mutex> g(m_mutex);
    std::set<uint64_t> ids;
    for (const auto& [id, times] : m_confirmations) ids.insert(id);
    return ids;
}

inline std::set<std::string> GrntProgram::OfferedBodies() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_bodies;
}

// What A and B of the guaranteed-delivery tree add to their ini: a short
// repeat period, so that a step cut by a kill is tried again soon.
inline TreeNodeIni GrntTreeIni() {
    return {"",
            "[grnt]\nrepeat_period=1\nexpire_timer_period=1\n[ZvDBSQLite3]\nbusy_timeout=5000\n"};
}

// Its routers start with an empty log (a restarted router's waits see only
// its own run); like every router of a test, each keeps its database in its
// own folder.
inline RouterOptions GrntTreeOptions() {
    RouterOptions options;
    options.fresh_log = true;
    return options;
}

// The flow of the guaranteed-delivery test and soak, on a started tree
// whose A and B run with `grnt_ini`: a program on A posts `messages`
// guaranteed messages with confirmations to a program on B, and B's router
// is killed with SIGKILL (and started again) whenever the receiver has had
// as many distinct offers as the next of `kill_points` (`before_kill` runs
// just before each kill). Then it waits, each stage within `deadline_ms`,
// until every message was offered and confirmed and neither A nor B keeps
// a message row. `failure` names the stage that missed its deadline.
struct GrntFlowResult {
    int posted = 0;
    size_t ids = 0, offered = 0, offers = 0, repeats_after_ack = 0, bodies = 0;
    size_t confirmed = 0, confirmations = 0;
    int kills = 0, receiver_connections = 0;
    std::string failure;
    double seconds = 0;
};

inline std::string GrntRows(const RouterProcess& router, const char* table) {
    std::string out;
    RunSqlite(router.Path("ZvMQGrnt3.db"), std::string("select count(*) from ") + table, &out);
    return out;
}

inline GrntFlowResult RunGrntFlow(RouterTree& tree, const TreeNodeIni& grnt_ini, int messages,
                                  const std::vector<size_t>& kill_points,
                                  const std::function<void()>& before_kill, int deadline_ms) {
    GrntFlowResult r;
    const auto start = std::chrono::steady_clock::now();
    GrntProgram receiver(tree.b.Server(), "grecv");
    GrntProgram sender(tree.a.Server(), "gsend");
    const auto fail = [&](const std::string& what) {
        if (r.failure.empty()) r.failure = what;
    };
    if (!receiver.WaitConnected(deadline_ms) || !sender.WaitConnected(deadline_ms) ||
        !tree.b.WaitForLog("Incoming local connection accepted;name 'grecv'") ||
        !tree.a.WaitForLog("Incoming local connection accepted;name 'gsend'")) {
        fail("programs not connected");
        return r;
    }
    std::thread posting([&] { r.posted = sender.PostMany("B.grecv", messages, deadline_ms); });
    for (const size_t point : kill_points) {
        if (!receiver.WaitFor([&] { return receiver.DistinctOffers() >= point; }, deadline_ms))
            fail("offers before kill " + std::to_string(r.kills + 1));
        if (before_kill) before_kill();
        tree.b.Kill();
        ++r.kills;
        tree.StartChild(tree.b, "B", "child-b-secret", grnt_ini);
        if (!tree.b.Running() ||
            !tree.b.WaitForLog("Cryptopacket from Acceptor successfully checked", 0, deadline_ms))
            fail("B linked again after kill " + std::to_string(r.kills));
    }
    posting.join();
    const std::set<uint64_t> ids = sender.PostedIds();
    const auto includes = [](const std::set<uint64_t>& all, const std::set<uint64_t>& part) {
        for (uint64_t id : part)
            if (!all.count(id)) return false;
        return true;
    };
    if (!receiver.WaitFor([&] { return includes(receiver.OfferedIds(), ids); }, deadline_ms))
        fail("every message offered");
    if (!sender.WaitFor([&] { return includes(sender.ConfirmedIds(), ids); }, deadline_ms))
        fail("every message confirmed");
    for (RouterProcess* router : {&tree.a, &tree.b})
        if (!receiver.WaitFor(
                [&] {
                    return GrntRows(*router, "grnt_msg") == "0\n" &&
                           GrntRows(*router, "grnt_msg_block") == "0\n";
                },
                deadline_ms))
            fail("no rows left in " + router->Path("ZvMQGrnt3.db"));
    r.ids = ids.size();
    r.offered = receiver.DistinctOffers();
    r.offers = receiver.Offers();
    r.repeats_after_ack = receiver.RepeatsAfterAck();
    r.bodies = receiver.OfferedBodies().size();
    r.confirmed = sender.DistinctConfirmations();
    r.confirmations = sender.Confirmations();
    r.receiver_connections = receiver.Connections();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

}  // namespace zvtest
