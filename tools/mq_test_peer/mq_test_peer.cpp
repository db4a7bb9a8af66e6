/*
 * Plays the router's side of the message protocol for a client under test, over TCP and, if asked,
 * over a local queue. An accepting thread per transport wraps each connection in a Client and
 * gives it a serving thread, which greets it, then reads frames, answers each one and records it.
 * Answers come from fixed results, a hosted service, a schema table or an echo of the request
 * steered by its "peer_do" field. The client lists, thread handles, hellos and received frames are
 * shared under m_mutex, and m_changed wakes the waiting calls. Shutdown relies on a stop flag set
 * under that same mutex.
 */
#include "mq_test_peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string_view>

#include "plat/event.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg_block.h"

namespace zvpeer {

namespace {

constexpr uint32_t kHeader = NS_ZvMQ::kLLMsgHeaderSize;

// Returns a pointer handed out by the message, not a copy, and null when the field is absent or
// empty. Callers read it as a C string, so the field's bytes have to include the terminating zero.
const char* TextField(ZvMsg* msg, const char* name) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0 || size == 0) return nullptr;
    return static_cast<const char*>(data);
}

uint64_t SendIdOf(ZvMsg* msg) {
    uint64_t id = 0;
    ZvMsgCopyFieldUINT64(msg, "Zv_SendId", &id);
    return id;
}

}  // namespace

Bytes Le32(uint32_t v) {
    Bytes b(4);
    NS_ZvMQ::StoreLe32(b.data(), v);
    return b;
}

// The low half goes first: 0x0000000500000001 becomes 01 00 00 00 05 00 00 00.
Bytes Le64(uint64_t v) {
    Bytes b = Le32(static_cast<uint32_t>(v));
    const Bytes high = Le32(static_cast<uint32_t>(v >> 32));
    b.insert(b.end(), high.begin(), high.end());
    return b;
}

// The size in the header counts the body alone, so a reader has to add kHeader to find the next
// frame.
Bytes MakeFrame(uint32_t type, const Bytes& body, uint32_t flags) {
    Bytes out(kHeader + body.size());
    NS_ZvMQ::WriteLLMsgHeader(
        {NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.size()), type, flags}, out.data());
    if (!body.empty()) std::memcpy(out.data() + kHeader, body.data(), body.size());
    return out;
}

Bytes MessageFrame(uint32_t type, ZvMsg* msg, uint32_t flags) {
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(msg, &size);
    Bytes body(size);
    ZvMsgSaveMessageToBlock(msg, body.data(), size);
    return MakeFrame(type, body, flags);
}

CZvMsgPtr RouterStatus(uint32_t state, const std::string& router_name, const std::string& admins,
                       uint32_t login_id) {
    CZvMsgPtr msg;
    ZvMsgCreateMessage(msg.Put());
    ZvMsgSetCategory(msg, "Zv_System");
    ZvMsgSetType(msg, 1);
    // With no admins the field is left out altogether, so a client meets a status without it
    // rather than an empty list.
    if (!admins.empty()) ZvMsgSetFieldStr(msg, "Zv_ListAdmins", admins.c_str());
    ZvMsgSetFieldStr(msg, "Zv_RouterName", router_name.c_str());
    ZvMsgSetFieldUINT32(msg, "Zv_RouterState", state);
    ZvMsgSetFieldUINT32(msg, "Zv_LoginId", login_id);
    return msg;
}

// What the two transports share, so that answering and sending need not know which one they write
// to. `pings` is touched only by the client's own serving thread; `dropped` is atomic because Drop
// sets it from other threads while a stalled TCP connection watches it.
struct CMqTestPeer::Client {
    uint64_t pings = 0;
    std::atomic<bool> dropped{false};

    virtual ~Client() = default;
    virtual bool Write(const Bytes& bytes) = 0;
    virtual void Drop() = 0;
};

struct CMqTestPeer::TcpClient final : Client {
    plat::UniqueFd fd;
    // Held for a whole frame, so frames written by the serving thread, a test and a hosted service
    // do not mix on the wire.
    std::mutex write_lock;

    bool Write(const Bytes& bytes) override {
        std::lock_guard<std::mutex> guard(write_lock);
        size_t done = 0;
        // send may take only part of the bytes: if 4096 of 10000 go out, the next turn continues
        // at offset 4096. MSG_NOSIGNAL turns a closed connection into an error return instead of
        // SIGPIPE.
        while (done < bytes.size()) {
            const ssize_t n =
                ::send(fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Drop may come while a write blocks (it ends the write); Close comes
    // from the serving thread once the connection has ended, after writes.
    void Drop() override {
        dropped = true;
        std::lock_guard<std::mutex> guard(fd_lock);
        if (fd) ::shutdown(fd.get(), SHUT_RDWR);
    }
    void Close() {
        // The shutdown comes first because a blocked send holds write_lock; it makes that send
        // return, so the lock below can be had. The descriptor is then closed under both locks,
        // when no Write or Drop can be using its number.
        std::lock_guard<std::mutex> fd_guard(fd_lock);
        ::shutdown(fd.get(), SHUT_RDWR);
        std::lock_guard<std::mutex> guard(write_lock);
        fd.reset();
    }
    // Guards the descriptor against Drop and Close meeting. It is separate from write_lock so that
    // Drop need not wait behind a blocked write; where both are held, this one is taken first.
    std::mutex fd_lock;
};

// The serving thread alone disconnects the channel (when told to drop it, or
// when the client has gone); writes from other threads then fail.
struct CMqTestPeer::LrpcqClient final : Client {
    CLrpcqChannel* channel;
    // Manual reset keeps it set, so a Drop that comes before the serving thread starts to wait is
    // still seen.
    plat::Event drop{plat::Event::Mode::ManualReset};

    explicit LrpcqClient(CLrpcqChannel* c) : channel(c) {}
    // The client owns the channel from construction on, and the last shared pointer to go frees
    // it. Anyone using the channel must therefore hold the client.
    ~LrpcqClient() override { ZvLRPCQFree(channel); }
    bool Write(const Bytes& bytes) override {
        return ZvLRPCQWrite(channel, bytes.data(), static_cast<uint32_t>(bytes.size()), 5000) == 0;
    }
    void Drop() override { drop.Set(); }
};

CMqTestPeer::CMqTestPeer(PeerOptions options) : m_options(std::move(options)) {
    std::error_code ec;
    // Port 0 lets the system pick a free port. The local queue's name is built from that port, so
    // listening has to succeed before anything else starts; on failure no thread is started.
    m_listener = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    if (!m_listener) return;
    m_acceptor = std::thread([this] { AcceptLoop(); });
    if (m_options.lrpcq) {
        const std::string name = "lrpcqserv_" + std::to_string(Port());
        if (ZvLRPCQCreateServer(name.c_str(), &m_lrpcq_server) == 0)
            m_lrpcq_listener = std::thread([this] { ListenLoop(); });
        else
            m_lrpcq_server = nullptr;
    }
}

// The stop flag and the copy of the client list are taken under one lock. The accepting loops
// check the flag under the same lock before adding a client, so no client can slip in after the
// copy and be left undropped. The accepting threads are joined before the serving threads are
// collected, which makes that collection complete.
CMqTestPeer::~CMqTestPeer() {
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        clients = m_clients;
    }
    m_listener.Shutdown();
    for (auto& c : clients) c->Drop();
    if (m_acceptor.joinable()) m_acceptor.join();
    if (m_lrpcq_listener.joinable()) m_lrpcq_listener.join();
    // Serving threads end once their clients are dropped; Finish needs the
    // lock, so the threads are taken out under it and joined without it.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto& [client, t] : m_threads) threads.push_back(std::move(t));
        m_threads.clear();
        for (auto& t : m_finished) threads.push_back(std::move(t));
        m_finished.clear();
    }
    for (auto& t : threads) t.join();
    {
        // Threads that finished while being joined above put nothing back:
        // their entries were taken already.
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto& t : m_finished) threads.push_back(std::move(t));
        m_finished.clear();
    }
    // The vector still holds the threads joined above; joinable() skips them, as joining a thread
    // twice throws.
    for (auto& t : threads)
        if (t.joinable()) t.join();
    // Freed only after the listening thread, which uses it, has been joined.
    if (m_lrpcq_server) ZvLRPCQFreeServer(m_lrpcq_server);
}

std::string CMqTestPeer::ConnectString(const std::string& app) const {
    return "APPNAME=" + app + ";PORT=" + std::to_string(Port());
}

std::string CMqTestPeer::LrpcqConnectString(const std::string& app) const {
    return "APPNAME=" + app + ";LRPCQ_PORT=" + std::to_string(Port()) + ";MULTICAST=0";
}

// The caller must hold m_mutex. The new thread may already be running, but its Finish waits for
// that mutex and so finds its entry in m_threads. Joining under the lock cannot deadlock, because
// a thread gets into m_finished only through its own Finish, after which it needs the lock no
// more.
void CMqTestPeer::AddClient(std::shared_ptr<Client> client, std::thread thread) {
    // Threads of clients that left are done or about to be.
    for (auto& t : m_finished) t.join();
    m_finished.clear();
    m_threads.emplace(client.get(), std::move(thread));
    m_clients.push_back(std::move(client));
}

// The last step of a serving thread. A thread cannot join itself, so it moves its own handle to
// m_finished, where the next AddClient or the destructor joins it.
void CMqTestPeer::Finish(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    const auto it = m_threads.find(client.get());
    if (it == m_threads.end()) return;  // the destructor has it
    m_finished.push_back(std::move(it->second));
    m_threads.erase(it);
}

void CMqTestPeer::AcceptLoop() {
    for (;;) {
        std::error_code ec;
        plat::UniqueFd fd = m_listener.Accept(-1, ec);
        // The lock is taken only after Accept returns, since Accept waits without limit and would
        // otherwise shut out every other user of m_mutex. A connection accepted just as the peer
        // stops is closed when `fd` goes out of scope.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_stopping) return;
        if (!fd) continue;
        // Serve and Write count on calls that block: they take an error other than EINTR,
        // including "would block", as the end of the connection.
        plat::SetBlocking(fd.get(), true, ec);
        // Replies go out at once, as the router's do.
        const int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto client = std::make_shared<TcpClient>();
        client->fd = std::move(fd);
        AddClient(client, std::thread([this, client] {
            Serve(client);
            client->Close();
            Finish(client);
        }));
    }
}

void CMqTestPeer::ListenLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_stopping) return;
        }
        // Short turns: the server has no handle to wake it.
        CLrpcqChannel* channel = nullptr;
        const ZvErrCode rc = ZvLRPCQListen(m_lrpcq_server, &channel, 20);
        if (channel == nullptr) continue;
        // Wrapped before the checks, so that leaving this turn early still frees the channel. The
        // stop flag is tested again because it may have been set while listening.
        auto client = std::make_shared<LrpcqClient>(channel);
        std::lock_guard<std::mutex> guard(m_mutex);
        if (rc != 0 || m_stopping) continue;  // the client frees the channel
        AddClient(client, std::thread([this, client] {
            ServeLrpcq(client);
            Finish(client);
        }));
    }
}

void CMqTestPeer::Record(Bytes frame) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_received.push_back(std::move(frame));
    }
    m_changed.notify_all();
}

// Notes the hello even when the client is then turned away, so a test can inspect a refused
// log-in. An answer other than 0 is written as four bytes and false ends the connection. After a 0
// come the before_status frames, then one 0x5002 status for each router state, in the order given.
bool CMqTestPeer::Greet(Client& client, const Bytes& hello) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_hellos.push_back(hello);
    }
    m_changed.notify_all();
    if (!client.Write(Le32(m_options.hello_answer)) || m_options.hello_answer != 0) return false;
    for (const Bytes& frame : m_options.before_status) client.Write(frame);
    for (uint32_t state : m_options.router_states) {
        CZvMsgPtr status =
            RouterStatus(state, m_options.router_name, m_options.admins, m_options.state_login_id);
        client.Write(MessageFrame(0x5002, status));
    }
    return true;
}

// Bytes gather in `buffer`, and `start` marks the first one not yet used. Frames may arrive split
// or several at once, so each step calls fill until it has enough. Returning ends the connection;
// the thread that called Serve then closes and finishes the client.
void CMqTestPeer::Serve(std::shared_ptr<TcpClient> client) {
    Bytes buffer;
    size_t start = 0;
    // More bytes after what is buffered; false when the client has gone.
    auto fill = [&]() -> bool {
        // Used bytes are discarded only when nothing unread is left. This resets `start` and, like
        // the insert below, may move the data, so no pointer or iterator into `buffer` may be kept
        // across a fill.
        if (start > 0 && start == buffer.size()) {
            buffer.clear();
            start = 0;
        }
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(client->fd.get(), chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer.insert(buffer.end(), chunk, chunk + n);
            return true;
        }
    };

    // The hello: "Local", a zero byte, the log-in text, a zero byte.
    size_t hello_end = 0;
    for (;;) {
        // The search starts afresh after each fill. For "Local\0A=b\0" the zeros are at 5 and 9,
        // so hello_end is 10.
        const auto first = std::find(buffer.begin(), buffer.end(), 0);
        if (first != buffer.end()) {
            const auto second = std::find(first + 1, buffer.end(), 0);
            if (second != buffer.end()) {
                hello_end = static_cast<size_t>(second - buffer.begin()) + 1;
                break;
            }
        }
        if (!fill()) return;
    }
    // Frames the client sent right behind its hello may already be in the buffer; they stay there
    // and are read next.
    start = hello_end;
    if (!Greet(*client, Bytes(buffer.begin(), buffer.begin() + static_cast<long>(hello_end))))
        return;
    // Nothing is received while stalled, so a socket that was shut down would go unnoticed; the
    // flag is watched instead.
    while (m_options.stall && !client->dropped)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    for (;;) {
        while (buffer.size() - start < kHeader)
            if (!fill()) return;
        const LLMsgHeader h = NS_ZvMQ::ReadLLMsgHeader(buffer.data() + start);
        // Widened before adding, so a size near the 32-bit limit does not wrap to a small total.
        const size_t total = kHeader + size_t{h.size};
        while (buffer.size() - start < total)
            if (!fill()) return;
        Bytes frame(buffer.begin() + static_cast<long>(start),
                    buffer.begin() + static_cast<long>(start + total));
        start += total;
        // The answer goes out before the frame is recorded, so a client can have its reply while
        // the frame is not yet in Received(); tests should use WaitFrame for it.
        Answer(client, frame);
        if (m_options.record) Record(std::move(frame));
    }
}

// The router's way with a channel: poll its read handle beside an event of
// its own, then read without waiting until the ring is empty.
void CMqTestPeer::ServeLrpcq(std::shared_ptr<LrpcqClient> client) {
    int read_handle = -1;
    if (ZvLRPCQGetReadWaitHandle(client->channel, &read_handle) != 0) return;
    pollfd fds[2] = {{read_handle, POLLIN, 0}, {client->drop.fd(), POLLIN, 0}};
    bool greeted = false;
    for (;;) {
        const void* packet = nullptr;
        uint32_t size = 0;
        const ZvErrCode rc = ZvLRPCQRead(client->channel, &packet, &size, 0);
        // Waiting starts only once the ring is empty, so packets already there are handled first
        // and a drop is noticed after them. A poll interrupted by a signal leaves the drop entry
        // at 0 and the loop simply reads again.
        if (rc == zverr::LRPCQ_TIMEOUT) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents != 0) break;
            continue;
        }
        if (rc != 0) break;
        const auto* bytes = static_cast<const uint8_t*>(packet);
        // Copied because the packet's memory is given back by the next call, while Answer and
        // Record still need the bytes.
        Bytes data(bytes, bytes + size);
        ZvLRPCQFinishReading(client->channel);
        // The first packet is the hello as a whole, so unlike the TCP side there is no search for
        // its end.
        if (!greeted) {
            greeted = true;
            if (!Greet(*client, data)) break;
            if (m_options.stall) {
                client->drop.Wait();
                break;
            }
            continue;
        }
        // A packet that is no whole frame is only recorded.
        if (data.size() >= kHeader &&
            data.size() == kHeader + size_t{NS_ZvMQ::ReadLLMsgHeader(data.data()).size})
            Answer(client, data);
        if (m_options.record) Record(std::move(data));
    }
    ZvLRPCQDisconnect(client->channel);
}

// A null result means the request is not for the repository and Answer should carry on with it. An
// unknown schema still gets an answer, with error_code 1 and no schema_data.
CZvMsgPtr CMqTestPeer::RepositoryAnswer(ZvMsg* request) const {
    const char* category = TextField(request, "Zv_Category");
    uint32_t type = 0;
    ZvMsgGetType(request, &type);
    CZvMsgPtr answer;
    if (category == nullptr) return answer;
    if (std::string_view(category) == "Zv_System" && type == 9) {
        ZvMsgCreateMessage(answer.Put());
        ZvMsgSetCategory(answer, "Zv_System");
        ZvMsgSetType(answer, 9);
        ZvMsgSetBodyStr(answer, "node1.repo");
    } else if (std::string_view(category) == "_SchemaRepository_") {
        const char* name = TextField(request, "schema_name");
        const auto it = m_options.schemas.find(name ? name : "");
        ZvMsgCreateMessage(answer.Put());
        ZvMsgSetCategory(answer, "_SchemaRepository_");
        ZvMsgSetType(answer, 10);
        if (it == m_options.schemas.end()) {
            ZvMsgSetFieldUINT32(answer, "error_code", 1);
        } else {
            ZvMsgSetFieldUINT32(answer, "error_code", 0);
            ZvMsgSetField(answer, "schema_data", it->second.data(), it->second.size());
        }
    }
    return answer;
}

namespace {

// A hosted service's way back to one client.
class CClientLink final : public IPeerLink {
  public:
    using WriteFn = std::function<bool(const Bytes&)>;
    explicit CClientLink(WriteFn write) : m_write(std::move(write)) {}
    // Fills in `reply` itself: the request's send id becomes its reply id, by which the client can
    // match the two, and the request's sender becomes its address.
    bool Reply(ZvMsg* request, ZvMsg* reply) override {
        ZvMsgSetReplyId(reply, SendIdOf(request));
        const char* from = TextField(request, "Zv_From");
        ZvMsgSetAddrTo(reply, from ? from : "");
        return m_write(MessageFrame(0x4005, reply));
    }
    bool Post(ZvMsg* msg) override { return m_write(MessageFrame(0x4004, msg)); }
    bool PostFrame(uint32_t type, const Bytes& body) override {
        return m_write(MakeFrame(type, body));
    }
    bool Fail(ZvMsg* request, uint32_t code) override {
        // Twelve bytes: the send id of the failed request in eight, then the code in four.
        Bytes b = Le64(SendIdOf(request));
        const Bytes c = Le32(code);
        b.insert(b.end(), c.begin(), c.end());
        return m_write(MakeFrame(0x4009, b));
    }

  private:
    WriteFn m_write;
};

}  // namespace

// Tells whether the service took the message. Answer uses that only for 0x4015, where false leads
// on to the peer's own answer; for posts it is ignored.
bool CMqTestPeer::ToService(const std::shared_ptr<Client>& client, uint32_t type,
                            const uint8_t* body, uint32_t size) {
    if (!m_options.service) return false;
    // Posts carry the message alone (0x4004) or after a request id (0x4003);
    // sends after their time-out (0x4015).
    const uint32_t skip = type == 0x4004 ? 0 : 4;
    // Checked before the subtraction below, which is unsigned and would wrap. With type 0x4015 and
    // size 104, the message is the 100 bytes from offset 4.
    if (size < skip) return false;
    CZvMsgPtr msg;
    uint64_t consumed = 0;
    if (ZvMsgCreateMessageFromBlock(body + skip, size - skip, msg.Put(), &consumed) != 0)
        return false;
    // Weak, so that a link the service holds on to does not keep a departed client alive; once the
    // client is gone, writes through the link return false.
    std::weak_ptr<Client> weak = client;
    auto link = std::make_shared<CClientLink>([weak](const Bytes& bytes) {
        const std::shared_ptr<Client> c = weak.lock();
        return c && c->Write(bytes);
    });
    // Only sends expect a reply, so only they are offered to Resolve; when it has no answer, Take
    // gets the message.
    if (type == 0x4015) {
        CZvMsgPtr answer = m_options.service->Resolve(msg);
        if (answer.Get() != nullptr) {
            link->Reply(msg, answer);
            return true;
        }
    }
    return m_options.service->Take(msg, type == 0x4015, link);
}

// Called on the client's own serving thread, with a frame that is complete.
void CMqTestPeer::Answer(const std::shared_ptr<Client>& client_ptr, const Bytes& frame) {
    Client& client = *client_ptr;
    const LLMsgHeader h = NS_ZvMQ::ReadLLMsgHeader(frame.data());
    const uint8_t* body = frame.data() + kHeader;
    const uint32_t request_id = h.size >= 4 ? NS_ZvMQ::LoadLe32(body) : 0;
    // Each result starts with the id of the request it belongs to. For request 7, the single field
    // 0 gives the body 07 00 00 00 00 00 00 00.
    auto result = [&](uint32_t type, std::initializer_list<uint32_t> fields) {
        Bytes b = Le32(request_id);
        for (uint32_t f : fields) {
            const Bytes x = Le32(f);
            b.insert(b.end(), x.begin(), x.end());
        }
        client.Write(MakeFrame(type, b));
    };
    switch (h.type) {
        case 0x4001:
            if (m_options.short_login_reply)
                result(0x5003, {m_options.login_result});
            else
                result(0x5003, {m_options.login_result, m_options.login_id});
            return;
        case 0x4002:
        case 0x400D:
        case 0x400E:
            result(0x5000, {0});
            return;
        // The result is written before the service sees the post, so anything the service sends in
        // response follows it. A 0x4005 is acknowledged but not passed on.
        case 0x4003:
        case 0x4005:
            result(0x5001, {0});
            if (h.type == 0x4003) ToService(client_ptr, h.type, body, h.size);
            return;
        // This type carries no request id, so there is nothing to acknowledge.
        case 0x4004:
            ToService(client_ptr, h.type, body, h.size);
            return;
        case 0x4015:
            if (ToService(client_ptr, h.type, body, h.size)) return;
            break;
        default:
            return;
    }
    // Only a 0x4015 the service did not take gets this far. Without a service ToService returns
    // before looking at the size, so the check is needed here to keep h.size - 4 from wrapping.
    if (h.size < 4) return;
    CZvMsgPtr request;
    uint64_t consumed = 0;
    if (ZvMsgCreateMessageFromBlock(body + 4, h.size - 4, request.Put(), &consumed) != 0) return;
    const uint64_t send_id = SendIdOf(request);
    // The message itself tells the peer how to behave; without this field, or with a value not
    // handled below, it is echoed.
    const char* action = TextField(request, "peer_do");
    const std::string_view what = action ? action : "";
    if (what == "silent") return;
    if (what.rfind("fail:", 0) == 0) {
        Bytes b = Le64(send_id);
        // "fail:12" yields code 12. What follows the colon has to be a decimal number, because
        // std::stoul throws on anything else.
        const Bytes code = Le32(static_cast<uint32_t>(std::stoul(std::string(what.substr(5)))));
        b.insert(b.end(), code.begin(), code.end());
        client.Write(MakeFrame(0x4009, b));
        return;
    }
    if (what == "failshort") {
        // A failure without its code: the body is the eight-byte send id alone, to try a client on
        // the shorter form.
        client.Write(MakeFrame(0x4009, Le64(send_id)));
        return;
    }
    const char* from = TextField(request, "Zv_From");
    const char* to = TextField(request, "Zv_To");
    if (!m_options.schemas.empty()) {
        CZvMsgPtr answer = RepositoryAnswer(request);
        if (answer.Get() != nullptr) {
            ZvMsgSetReplyId(answer, send_id);
            ZvMsgSetAddrTo(answer, from ? from : "");
            ZvMsgSetAddrFrom(answer, to ? to : "");
            client.Write(MessageFrame(0x4005, answer));
            return;
        }
    }
    if (what == "ping") {
        CZvMsgPtr ping;
        ZvMsgCreateMessage(ping.Put());
        ZvMsgSetCategory(ping, "Zv_System");
        ZvMsgSetType(ping, 2);
        // Numbered per client: the first ping has send id 0x5001, the second 0x5002. There is no
        // return here, so the ping is followed by the ordinary echo.
        ZvMsgSetSendId(ping, 0x5000 + ++client.pings);
        ZvMsgSetAddrFrom(ping, "router.pinger");
        ZvMsgSetAddrTo(ping, from ? from : "");
        ZvMsgSetBodyStr(ping, "ping");
        client.Write(MessageFrame(0x4008, ping));
    }
    ZvMsgSetReplyId(request, send_id);
    ZvMsgSetSendId(request, 0);
    // Both addresses are copied before either is set, since `from` and `to` point at fields of the
    // very message being changed.
    const std::string new_to = from ? from : "";
    const std::string new_from = to ? to : "";
    ZvMsgSetAddrTo(request, new_to.c_str());
    ZvMsgSetAddrFrom(request, new_from.c_str());
    client.Write(MessageFrame(0x4005, request));
}

// Gives the latest hello, and returns at once if one came earlier, even from a client that has
// left.
bool CMqTestPeer::WaitHello(int timeout_ms, Bytes* hello) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return !m_hellos.empty(); }))
        return false;
    if (hello) *hello = m_hellos.back();
    return true;
}

// Looks at received frames from index `from` on, where type 0 matches any frame. Taking
// ReceivedCount() before an action and passing it here skips older frames: with 5 received and
// `from` 3, only indices 3 and 4 are examined.
bool CMqTestPeer::WaitFrame(uint32_t type, size_t from, int timeout_ms, Bytes* frame) {
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t found = 0;
    const auto ready = [&] {
        for (size_t i = from; i < m_received.size(); ++i)
            if (type == 0 || NS_ZvMQ::ReadLLMsgHeader(m_received[i].data()).type == type) {
                found = i;
                return true;
            }
        return false;
    };
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) return false;
    // The lock is still held after the wait, so the index found by the predicate remains valid.
    if (frame) *frame = m_received[found];
    return true;
}

std::vector<Bytes> CMqTestPeer::Received() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

size_t CMqTestPeer::ReceivedCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received.size();
}

// Goes to the client that connected last. The write happens outside the lock because it can block,
// and the serving threads need m_mutex to record frames; the shared pointer keeps the client alive
// meanwhile.
bool CMqTestPeer::Send(const Bytes& bytes) {
    std::shared_ptr<Client> client;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_clients.empty()) return false;
        client = m_clients.back();
    }
    return client->Write(bytes);
}

void CMqTestPeer::DropClient() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Drop only signals and does not wait, so it may run under the lock. The client is counted by
    // Connections() until its serving thread reaches Finish.
    if (!m_clients.empty()) m_clients.back()->Drop();
}

int CMqTestPeer::Connections() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(m_clients.size());
}

}  // namespace zvpeer
