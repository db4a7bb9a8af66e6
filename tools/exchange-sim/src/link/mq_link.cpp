#include "link/mq_link.h"

#include <deque>

#include "zvsys/connect_text.h"
#include "zvsys/msg.h"

namespace exchsim {

class MqLink::CClientLink final : public zvexch::IReplLink {
  public:
    explicit CClientLink(ZvMQConnHandle handle) : m_handle(handle) {}

    bool Reply(ZvMsg* request, ZvMsg* reply) override { return Queue(request, reply); }
    bool Post(ZvMsg* msg) override { return Queue(nullptr, msg); }
    // Past everything queued (kept for after it), and even to a client cut
    // off: one try.
    bool PostLast(ZvMsg* msg) override { return ZvMQPostMsg(m_handle, msg) == 0; }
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

    // Sends what is queued, in order, up to the first refusal.
    void Flush() {
        while (!m_queue.empty() && Send(m_queue.front())) {
            m_bytes -= m_queue.front().bytes;
            m_queue.pop_front();
        }
    }
    bool Cut() const { return m_cut; }
    bool TakeCutNotice() {
        const bool notice = m_cut && !m_cut_told;
        m_cut_told = m_cut_told || m_cut;
        return notice;
    }
    size_t Queued() const { return m_queue.size(); }

  private:
    struct Entry {
        CZvMsgPtr request;  // null for a post
        CZvMsgPtr msg;
        uint64_t bytes = 0;
    };

    static ZvMsg* Ref(ZvMsg* msg) {
        ZvMsg* copy = nullptr;
        if (msg) ZvMsgDuplicateMessageHandle(msg, &copy);
        return copy;
    }

    bool Send(const Entry& e) {
        const ZvErrCode rc =
            e.request ? ZvMQPostReplyMsg(m_handle, e.request, e.msg) : ZvMQPostMsg(m_handle, e.msg);
        return rc == 0;
    }

    bool Queue(ZvMsg* request, ZvMsg* msg) {
        if (m_cut) return false;
        Entry e;
        e.request.Reset(Ref(request));
        e.msg.Reset(Ref(msg));
        if (m_queue.empty() && Send(e)) return true;
        uint64_t body = 0;
        ZvMsgGetBodySize(msg, &body);
        e.bytes = body + 512;
        m_bytes += e.bytes;
        m_queue.push_back(std::move(e));
        if (m_bytes > kMaxQueuedBytes) {
            m_queue.clear();
            m_bytes = 0;
            m_cut = true;
            return false;
        }
        return true;
    }

    ZvMQConnHandle m_handle;
    std::deque<Entry> m_queue;
    uint64_t m_bytes = 0;
    bool m_cut = false, m_cut_told = false;
};

MqLink::MqLink() = default;

MqLink::~MqLink() {
    m_clients.clear();
    if (m_handle) ZvMQFreeConnection(m_handle);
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
    if (!link) link = std::make_shared<CClientLink>(m_handle);
    return link;
}

void MqLink::Flush(std::vector<std::string>* cut) {
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        CClientLink& link = *it->second;
        link.Flush();
        if (link.TakeCutNotice() && cut) cut->push_back(it->first);
        // Only this map holds it and nothing waits: nothing will use it.
        if (it->second.use_count() == 1 && link.Queued() == 0)
            it = m_clients.erase(it);
        else
            ++it;
    }
}

size_t MqLink::QueuedMessages() const {
    size_t n = 0;
    for (const auto& [address, link] : m_clients) n += link->Queued();
    return n;
}

}  // namespace exchsim
