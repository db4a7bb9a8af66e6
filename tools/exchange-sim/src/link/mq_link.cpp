#include "link/mq_link.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "plat/thread.h"
#include "zvsys/connect_text.h"
#include "zvsys/msg.h"

namespace exchsim {

namespace {

ZvMsg* Ref(ZvMsg* msg) {
    ZvMsg* copy = nullptr;
    if (msg) ZvMsgDuplicateMessageHandle(msg, &copy);
    return copy;
}

}  // namespace

struct MqLink::Outbox {
    std::mutex mutex;
    std::condition_variable work, room, idle;
    // Clients with messages for a sender, each once, none being sent to.
    std::deque<std::shared_ptr<CClientLink>> ready;
    // What waits in the clients' queues, those refused left out.
    uint64_t bytes = 0;
    // Clients whose first message was refused, each once.
    std::vector<std::shared_ptr<CClientLink>> refused;
    int busy = 0;  // senders at work
    bool stop = false;

    // Until the senders have tried everything queued (and the refused
    // ones again after a Flush), or kDrainMs.
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex);
        idle.wait_for(lock, std::chrono::milliseconds(kDrainMs),
                      [this] { return (ready.empty() && busy == 0) || stop; });
    }
};

// Its state is the outbox's, under the outbox's mutex.
class MqLink::CClientLink final : public zvexch::IReplLink,
                                  public std::enable_shared_from_this<CClientLink> {
  public:
    struct Entry {
        CZvMsgPtr request;  // null for a post
        CZvMsgPtr msg;
        uint64_t bytes = 0;
    };

    CClientLink(ZvMQConnHandle handle, std::shared_ptr<Outbox> outbox)
        : m_handle(handle), m_outbox(std::move(outbox)) {}

    bool Reply(ZvMsg* request, ZvMsg* reply) override { return Queue(request, reply); }
    bool Post(ZvMsg* msg) override { return Queue(nullptr, msg); }
    // Past everything queued (kept for after it), and even to a client cut
    // off: one try, once what is on its way has gone.
    bool PostLast(ZvMsg* msg) override {
        m_outbox->Drain();
        return ZvMQPostMsg(m_handle, msg) == 0;
    }
    // A program cannot post replication frames through the router.
    bool PostFrame(uint32_t, const std::vector<uint8_t>&) override { return false; }
    // A failed request as the router reports one: category "Zv_System",
    // type 0, the code as body.
    bool Fail(ZvMsg* request, uint32_t code) override {
        CZvMsgPtr reply;
        if (ZvMsgCreateMessage(reply.Put()) != 0) return false;
        ZvMsgSetCategory(reply, "Zv_System");
        ZvMsgSetType(reply, 0);
        ZvMsgSetBody(reply, &code, 4);
        return Queue(request, reply);
    }

    // Sends the queue in order, at most `most` messages, up to a refusal;
    // the one being sent stays first (and counted) meanwhile. Outbox mutex
    // held by `lock`; this client is the caller's alone.
    void Serve(std::unique_lock<std::mutex>& lock, int most) {
        Outbox& ob = *m_outbox;
        const uint64_t epoch = m_epoch;
        for (; most > 0 && !m_cut && !m_queue.empty() && !ob.stop; --most) {
            Entry e;
            e.request.Reset(Ref(m_queue.front().request));
            e.msg.Reset(Ref(m_queue.front().msg));
            lock.unlock();
            const bool sent = Send(e);
            e = Entry();  // let go outside the mutex
            lock.lock();
            if (m_epoch != epoch) return;  // forgotten meanwhile
            if (!sent) {
                ob.bytes -= m_bytes;
                ob.room.notify_all();
                m_refused = true;
                ob.refused.push_back(shared_from_this());
                return;
            }
            const uint64_t bytes = m_queue.front().bytes;
            m_bytes -= bytes;
            ob.bytes -= bytes;
            m_queue.pop_front();
            ob.room.notify_all();
        }
    }
    // After Serve: back in line when more waits.
    void Served() {
        m_serving = false;
        MakeReady();
    }
    // The refused ones are tried again.
    void Retry() {
        if (!m_refused) return;
        m_refused = false;
        if (m_cut) return;
        m_outbox->bytes += m_bytes;
        MakeReady();
    }
    bool TakeCutNotice() {
        const bool notice = m_cut && !m_cut_told;
        m_cut_told = m_cut_told || m_cut;
        return notice;
    }
    size_t Queued() const { return m_cut ? 0 : m_queue.size(); }
    // Drops what is queued.
    void Forget() {
        if (!m_refused) m_outbox->bytes -= m_bytes;
        m_queue.clear();
        m_bytes = 0;
        ++m_epoch;
    }

  private:
    bool Send(const Entry& e) const {
        const ZvErrCode rc =
            e.request ? ZvMQPostReplyMsg(m_handle, e.request, e.msg) : ZvMQPostMsg(m_handle, e.msg);
        return rc == 0;
    }

    void MakeReady() {
        if (m_serving || m_ready || m_refused || m_cut || m_queue.empty()) return;
        m_ready = true;
        m_outbox->ready.push_back(shared_from_this());
        m_outbox->work.notify_one();
    }

    bool Queue(ZvMsg* request, ZvMsg* msg) {
        uint64_t body = 0;
        ZvMsgGetBodySize(msg, &body);
        Entry e;
        e.bytes = body + 512;
        Outbox& ob = *m_outbox;
        std::unique_lock<std::mutex> lock(ob.mutex);
        if (m_cut || ob.stop) return false;
        if (m_bytes + e.bytes > kMaxQueuedBytes) {
            Forget();
            m_cut = true;
            return false;
        }
        // Room first, unless it is refused anyway (nothing to wait for).
        ob.room.wait(lock, [&] {
            return m_refused || m_cut || ob.stop || ob.bytes == 0 ||
                   ob.bytes + e.bytes <= kMaxOutboxBytes;
        });
        if (m_cut || ob.stop) return false;
        e.request.Reset(Ref(request));
        e.msg.Reset(Ref(msg));
        m_bytes += e.bytes;
        if (!m_refused) ob.bytes += e.bytes;
        m_queue.push_back(std::move(e));
        MakeReady();
        return true;
    }

    ZvMQConnHandle m_handle;
    std::shared_ptr<Outbox> m_outbox;

  public:
    std::deque<Entry> m_queue;  // in order; the first may be on its way
    uint64_t m_bytes = 0;       // of the queue
    uint64_t m_epoch = 0;       // how many times the queue was dropped
    bool m_ready = false;       // in the outbox's ready line
    bool m_serving = false;     // a sender is at it
    bool m_refused = false;     // the first was refused: waits for a retry
    bool m_cut = false, m_cut_told = false;
};

MqLink::MqLink() : m_outbox(std::make_shared<Outbox>()) {
    for (int i = 0; i < kSenders; ++i) {
        m_senders.emplace_back([this] { SendLoop(); });
        plat::SetThreadName(m_senders.back().native_handle(), "exchsim-send");
    }
}

MqLink::~MqLink() {
    m_outbox->Drain();
    {
        std::lock_guard<std::mutex> guard(m_outbox->mutex);
        m_outbox->stop = true;
    }
    m_outbox->work.notify_all();
    m_outbox->room.notify_all();
    m_outbox->idle.notify_all();
    for (std::thread& t : m_senders) t.join();
    Forget();
    m_clients.clear();
    if (m_handle) ZvMQFreeConnection(m_handle);
}

void MqLink::Forget() {
    std::lock_guard<std::mutex> guard(m_outbox->mutex);
    for (auto& [address, link] : m_clients) link->Forget();
    for (auto& link : m_outbox->ready) link->m_ready = false;
    m_outbox->ready.clear();
    for (auto& link : m_outbox->refused) link->m_refused = false;
    m_outbox->refused.clear();
    m_outbox->room.notify_all();
}

void MqLink::SendLoop() {
    // A client at a time per sender, a few messages a turn: one busy
    // client cannot hold the others up.
    constexpr int kTurn = 64;
    Outbox& ob = *m_outbox;
    std::unique_lock<std::mutex> lock(ob.mutex);
    for (;;) {
        ob.work.wait(lock, [&] { return ob.stop || !ob.ready.empty(); });
        if (ob.stop) return;
        std::shared_ptr<CClientLink> link = std::move(ob.ready.front());
        ob.ready.pop_front();
        link->m_ready = false;
        link->m_serving = true;
        ++ob.busy;
        link->Serve(lock, kTurn);
        link->Served();
        --ob.busy;
        if (ob.busy == 0 && ob.ready.empty()) ob.idle.notify_all();
    }
}

ZvErrCode MqLink::Connect(const std::string& connect, uint32_t timeout_ms) {
    if (!m_handle) {
        if (ZvErrCode rc = ZvMQCreateConnection(&m_handle)) return rc;
    }
    std::string text = connect;
    if (!zvconn::FindConnectValue(text, "APPNAME")) text = "APPNAME=exchsim;" + text;
    int fatal = 0;
    return ZvMQConnectEx(m_handle, text.c_str(), timeout_ms, &fatal);
}

void MqLink::Disconnect() {
    m_outbox->Drain();
    Forget();
    m_clients.clear();
    if (m_handle) ZvMQDisconnect(m_handle);
}

ZvErrCode MqLink::LogIn(const std::string& text) {
    uint32_t id = 0;
    return m_handle ? ZvMQLogin(m_handle, text.c_str(), &id) : zverr::MQ_NOT_CONNECTED_YET;
}

uint32_t MqLink::Status() const {
    uint32_t status = 1;
    if (m_handle) ZvMQGetStatus(m_handle, &status);
    return status;
}

bool MqLink::LoggedIn() const {
    return (Status() & 0xFFFF0000u) == 0x40000u && !Node().empty();
}

namespace {

std::string Name(ZvMQConnHandle h, ZvErrCode (*get)(ZvMQConnHandle, char*, uint64_t*)) {
    char buffer[1100] = {};
    uint64_t size = sizeof buffer;
    if (!h || get(h, buffer, &size) != 0) return {};
    return buffer;
}

}  // namespace

std::string MqLink::Node() const {
    return Name(m_handle, ZvMQGetNodeName);
}

std::string MqLink::App() const {
    return Name(m_handle, ZvMQGetAppName);
}

std::string MqLink::Address() const {
    const std::string node = Node();
    return node.empty() ? std::string() : node + "." + App();
}

std::shared_ptr<zvexch::IReplLink> MqLink::Client(const std::string& address) {
    std::shared_ptr<CClientLink>& link = m_clients[address];
    if (!link) link = std::make_shared<CClientLink>(m_handle, m_outbox);
    return link;
}

void MqLink::Flush(std::vector<std::string>* cut) {
    std::lock_guard<std::mutex> guard(m_outbox->mutex);
    std::vector<std::shared_ptr<CClientLink>> refused;
    refused.swap(m_outbox->refused);
    for (const auto& link : refused) link->Retry();
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        CClientLink& link = *it->second;
        if (link.TakeCutNotice() && cut) cut->push_back(it->first);
        // Only this map holds it (no sender is at it) and nothing waits:
        // nothing will use it.
        if (it->second.use_count() == 1 && link.Queued() == 0)
            it = m_clients.erase(it);
        else
            ++it;
    }
}

size_t MqLink::QueuedMessages() const {
    std::lock_guard<std::mutex> guard(m_outbox->mutex);
    size_t n = 0;
    for (const auto& [address, link] : m_clients) n += link->Queued();
    return n;
}

void MqLink::Drain() {
    m_outbox->Drain();
}

}  // namespace exchsim
