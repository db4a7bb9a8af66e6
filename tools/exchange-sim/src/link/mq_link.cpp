#include "link/mq_link.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "zvsys/connect_text.h"
#include "plat/thread.h"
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
    struct Entry {
        std::shared_ptr<CClientLink> link;  // null once it waits in its link
        CZvMsgPtr request;                  // null for a post
        CZvMsgPtr msg;
        uint64_t bytes = 0;
    };

    std::mutex mutex;
    std::condition_variable work, room, idle;
    std::deque<Entry> entries;  // for the sender, in order
    uint64_t bytes = 0;
    // Links with refused messages waiting, each once.
    std::vector<std::shared_ptr<CClientLink>> refused;
    bool busy = false;   // the sender is at work outside the mutex
    bool retry = false;  // Flush asked for the refused ones again
    bool stop = false;

    // Until the sender has tried everything queued (and the refused ones
    // again when Flush asked), or kDrainMs.
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex);
        idle.wait_for(lock, std::chrono::milliseconds(kDrainMs),
                      [this] { return (entries.empty() && !busy && !retry) || stop; });
    }
};

// Its state is the outbox's, under the outbox's mutex.
class MqLink::CClientLink final : public zvexch::IReplLink,
                                  public std::enable_shared_from_this<CClientLink> {
  public:
    CClientLink(ZvMQConnHandle handle, std::shared_ptr<Outbox> outbox)
        : m_handle(handle), m_outbox(std::move(outbox)) {}

    bool Reply(ZvMsg* request, ZvMsg* reply) override { return Queue(request, reply); }
    bool Post(ZvMsg* msg) override { return Queue(nullptr, msg); }
    // Past everything queued (kept for after it), and even to a client cut
    // off: one try, once what went before it is sent.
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

    bool Send(const Outbox::Entry& e) const {
        const ZvErrCode rc =
            e.request ? ZvMQPostReplyMsg(m_handle, e.request, e.msg) : ZvMQPostMsg(m_handle, e.msg);
        return rc == 0;
    }

    // Outbox mutex held from here on.
    bool TakeCutNotice() {
        const bool notice = m_cut && !m_cut_told;
        m_cut_told = m_cut_told || m_cut;
        return notice;
    }
    size_t Queued() const { return m_cut ? 0 : m_pending + m_waiting.size(); }
    void Forget() {
        m_waiting.clear();
        m_bytes = 0;
        m_listed = false;
    }

    ZvMQConnHandle m_handle;
    std::shared_ptr<Outbox> m_outbox;
    std::deque<Outbox::Entry> m_waiting;  // refused, in order
    size_t m_pending = 0;                 // in the outbox
    uint64_t m_bytes = 0;                 // of both
    bool m_cut = false, m_cut_told = false;
    bool m_listed = false;  // in the outbox's refused list

  private:
    bool Queue(ZvMsg* request, ZvMsg* msg) {
        uint64_t body = 0;
        ZvMsgGetBodySize(msg, &body);
        Outbox& ob = *m_outbox;
        std::unique_lock<std::mutex> lock(ob.mutex);
        if (m_cut || ob.stop) return false;
        Outbox::Entry e;
        e.bytes = body + 512;
        m_bytes += e.bytes;
        if (m_bytes > kMaxQueuedBytes) {
            Forget();
            m_cut = true;
            return false;
        }
        e.link = shared_from_this();
        e.request.Reset(Ref(request));
        e.msg.Reset(Ref(msg));
        ob.room.wait(lock, [&] {
            return ob.entries.empty() || ob.bytes + e.bytes <= kMaxOutboxBytes || ob.stop;
        });
        if (ob.stop) return false;
        ++m_pending;
        ob.bytes += e.bytes;
        ob.entries.push_back(std::move(e));
        ob.work.notify_one();
        return true;
    }
};

MqLink::MqLink() : m_outbox(std::make_shared<Outbox>()) {
    m_sender = std::thread([this] { SendLoop(); });
    plat::SetThreadName(m_sender.native_handle(), "exchsim-send");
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
    m_sender.join();
    {
        std::lock_guard<std::mutex> guard(m_outbox->mutex);
        m_outbox->entries.clear();
        m_outbox->refused.clear();
        for (auto& [address, link] : m_clients) link->Forget();
    }
    m_clients.clear();
    if (m_handle) ZvMQFreeConnection(m_handle);
}

void MqLink::SendLoop() {
    Outbox& ob = *m_outbox;
    std::unique_lock<std::mutex> lock(ob.mutex);
    for (;;) {
        ob.work.wait(lock, [&] { return ob.stop || ob.retry || !ob.entries.empty(); });
        if (ob.stop) return;
        ob.busy = true;
        if (ob.retry) {
            // The refused ones, each client's in order up to a refusal.
            ob.retry = false;
            std::vector<std::shared_ptr<CClientLink>> links;
            links.swap(ob.refused);
            for (const auto& link : links) link->m_listed = false;
            for (const auto& link : links) {
                while (!link->m_cut && !link->m_waiting.empty() && !ob.stop) {
                    // It stays first in line (and counted) while it is tried.
                    const Outbox::Entry& first = link->m_waiting.front();
                    Outbox::Entry e;
                    e.request.Reset(Ref(first.request));
                    e.msg.Reset(Ref(first.msg));
                    lock.unlock();
                    const bool sent = link->Send(e);
                    lock.lock();
                    if (link->m_cut || !sent) break;
                    link->m_bytes -= link->m_waiting.front().bytes;
                    link->m_waiting.pop_front();
                }
                if (!link->m_cut && !link->m_waiting.empty() && !link->m_listed) {
                    link->m_listed = true;
                    ob.refused.push_back(link);
                }
            }
        } else {
            Outbox::Entry e = std::move(ob.entries.front());
            ob.entries.pop_front();
            ob.bytes -= e.bytes;
            ob.room.notify_one();
            std::shared_ptr<CClientLink> link = std::move(e.link);
            --link->m_pending;
            // Behind a refused one of its client: it waits too.
            bool sent = false;
            if (!link->m_cut && link->m_waiting.empty()) {
                lock.unlock();
                sent = link->Send(e);
                lock.lock();
            }
            if (!link->m_cut) {
                if (sent) {
                    link->m_bytes -= e.bytes;
                } else {
                    link->m_waiting.push_back(std::move(e));
                    if (!link->m_listed) {
                        link->m_listed = true;
                        ob.refused.push_back(link);
                    }
                }
            }
        }
        ob.busy = false;
        ob.idle.notify_all();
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
    {
        std::lock_guard<std::mutex> guard(m_outbox->mutex);
        for (Outbox::Entry& e : m_outbox->entries) --e.link->m_pending;
        m_outbox->entries.clear();
        m_outbox->bytes = 0;
        m_outbox->refused.clear();
        for (auto& [address, link] : m_clients) link->Forget();
    }
    m_outbox->room.notify_all();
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
    if (!m_outbox->refused.empty()) {
        m_outbox->retry = true;
        m_outbox->work.notify_one();
    }
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        CClientLink& link = *it->second;
        if (link.TakeCutNotice() && cut) cut->push_back(it->first);
        // Only this map holds it (nothing on its way) and nothing waits:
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
