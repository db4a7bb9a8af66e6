/*
 * Carries replica messages from local programs to the routers of their destinations, and from
 * there to the destination programs. A node name starts a local-queue server, whose thread accepts
 * channels and gives each a receiving thread; that thread reads a three-packet handshake, then
 * splits every packet and posts one frame per destination group. ProcessLLMsg handles the far end,
 * turning a bridge frame into a delivery frame. A channel is deleted by taking it off the list
 * under m_list_lock, asking its thread to stop, joining the thread and only then freeing it. The
 * server must stop before all channels are deleted, or it could add new ones.
 */
#include "replica/router_replica.h"

#include <poll.h>
#include <strings.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "frame/bytes_wlen.h"
#include "module/module.h"
#include "replica/replica_fields.h"
#include "zvsys/mq_transport.h"
#include "zvsys/trace.h"

namespace NS_RouterReplica {

namespace {

constexpr const char* kCat = "route_replica";
constexpr uint32_t kLocalLink = 8;
constexpr uint32_t kDeleteWaitMs = 5000;
constexpr uint32_t kLateDeleteWaitMs = 300000;
constexpr uint32_t kServerStopWaitMs = 2000;
// Also the longest time the server thread takes to notice m_server_stop while it listens, which is
// why it lies well below kServerStopWaitMs.
constexpr uint32_t kListenWaitMs = 500;
constexpr size_t kServerNameMax = 64;
constexpr size_t kNodeNameSize = 1025;

// Deletion tasks name a channel by this number and not by pointer, so a task that comes late finds
// nothing instead of a freed channel.
std::atomic<uint64_t> g_next_channel_id{1};

// Local-queue server names: letters, digits, '_', '-', '.', at most 64 bytes.
bool IsServerName(const std::string& name) {
    if (name.empty() || name.size() > kServerNameMax) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The restriction of a priority byte: link kinds the messages must not take.
uint32_t RestrictionOf(uint8_t priority) {
    switch (priority) {
        case 0: return 5;  // neither the uplink nor direct links
        case 1: return 0;
        default: return 1;  // not the uplink
    }
}

// The join of a thread that is known to end.
void JoinUntilEnded(ThreadRecord* thread) {
    // Only a timeout repeats the join; any other result ends the loop.
    while (ThreadJoin(thread, 60000) == zverr::COMMON_TIMEOUT) {
    }
}

}  // namespace

// ---- completion-port tasks ----

class IOCPMsgDeleteChannel final : public iocp::CIocpTask {
  public:
    IOCPMsgDeleteChannel(RouterReplica* owner, uint64_t id, std::string reason)
        : m_owner(owner), m_id(id), m_reason(std::move(reason)) {
        m_owner->AddRef();
    }
    ~IOCPMsgDeleteChannel() override { m_owner->Release(); }
    void Execute(ICs* dispatch) override {
        // The dispatch lock is given up first because the deletion can wait seconds for a thread.
        if (dispatch) dispatch->Unlock();
        m_owner->DeleteChannelsById(m_id, m_reason);
    }
    const char* GetName() override { return "IOCPMsgDeleteChannel"; }

  private:
    RouterReplica* m_owner;
    uint64_t m_id;
    std::string m_reason;
};

// Owns a channel already taken off the list whose thread did not end in time. The destructor frees
// the channel, so Execute must not return before the thread has been joined.
class IOCPMsgDeleteChannel2 final : public iocp::CIocpTask {
  public:
    IOCPMsgDeleteChannel2(LRPCQChannel* channel, std::string reason, uint32_t wait_ms)
        : m_channel(channel), m_reason(std::move(reason)), m_wait(wait_ms) {}
    ~IOCPMsgDeleteChannel2() override { delete m_channel; }
    void Execute(ICs* dispatch) override {
        if (dispatch) dispatch->Unlock();
        ZV_TRACE(ZvLogInfoEx, kCat, "Waiting for %d while rcv thread is stopping;channelID 0x%" PRIx64 ";",
                 static_cast<int>(m_wait), m_channel->Id());
        // The time limit decides only when the warning is written; after it the wait goes on
        // without a limit.
        if (m_channel->WaitThread(m_wait) != 0) {
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Rcv thread has not stopped;channelID 0x%" PRIx64
                     "; the channel is freed when it ends",
                     m_channel->Id());
            m_channel->WaitThread(UINT32_MAX);
        }
        ZV_TRACE(ZvLogInfoEx, kCat, "Channel deleted;channelID 0x%" PRIx64 "; reason '%s'",
                 m_channel->Id(), m_reason.c_str());
    }
    const char* GetName() override { return "IOCPMsgDeleteChannel2"; }

  private:
    LRPCQChannel* m_channel;
    std::string m_reason;
    uint32_t m_wait;
};

// Takes an id because the channel is still in the list; the task looks it up there, and does
// nothing if another deletion took it first.
void DeleteChannelFromWorkingThread(RouterReplica* owner, uint64_t id, const std::string& reason) {
    auto* task = new (std::nothrow) IOCPMsgDeleteChannel(owner, id, reason);
    if (!task) return;
    iocp::PostTask(task);
    task->Release();
}

// Takes over the channel: the caller must have removed it from the list and must not touch it
// afterwards.
void DeleteChannelFromWorkingThread(LRPCQChannel* channel, const std::string& reason,
                                    uint32_t wait_ms) {
    auto* task = new (std::nothrow) IOCPMsgDeleteChannel2(channel, reason, wait_ms);
    if (!task) {
        // No task: wait here rather than free a channel whose thread runs.
        channel->WaitThread(UINT32_MAX);
        delete channel;
        return;
    }
    iocp::PostTask(task);
    task->Release();
}

// ---- channel ----

LRPCQChannel::LRPCQChannel(CLrpcqChannel* channel, RouterReplica* owner)
    : m_channel(channel),
      m_owner(owner),
      m_stop(plat::Event::Create(plat::Event::Mode::ManualReset, false, m_stop_error)),
      m_id(g_next_channel_id.fetch_add(1)) {}

ZvErrCode LRPCQChannel::Create(CLrpcqChannel* channel, RouterReplica* owner, LRPCQChannel** out) {
    *out = nullptr;
    // From here on every failure must clear m_channel before the delete, since the destructor
    // frees the queue channel it finds there and the caller frees it again on an error.
    auto* c = new (std::nothrow) LRPCQChannel(channel, owner);
    if (!c) return zverr::COMMON_NO_MEMORY;
    ZvErrCode rc = ZvLRPCQGetReadWaitHandle(channel, &c->m_read_fd);
    if (rc == 0) rc = ZvLRPCQGetClosedWaitHandle(channel, &c->m_closed_fd);
    if (rc == 0 && !c->m_stop.valid()) rc = zverr::COMMON_SYSCALL_FAILED;
    if (rc != 0) {
        c->m_channel = nullptr;  // stays the caller's
        delete c;
        return rc;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "Channel created; channelID 0x%" PRIx64, c->m_id);
    *out = c;
    return 0;
}

// The receiving thread must have been joined, or never started, because it reads from the queue
// channel freed here.
LRPCQChannel::~LRPCQChannel() {
    if (m_channel == nullptr) return;
    ZV_TRACE(ZvLogInfoEx, kCat, "Channel destroyed;channelID 0x%" PRIx64, m_id);
    if (m_thread) ThreadFreeRecord(m_thread);
    ZvLRPCQFree(m_channel);
}

std::string LRPCQChannel::Name() {
    // The receiving thread sets the name during its handshake while a deletion by name may compare
    // it from another thread. It is empty until then.
    std::lock_guard<std::mutex> guard(m_name_lock);
    return m_name;
}

ZvErrCode LRPCQChannel::StartThread() {
    // Taken before the thread exists, since a short-lived thread could reach its own Release
    // before ThreadCreate returns. A failed start gives the reference back.
    m_owner->AddRef();  // the thread's own
    const ZvErrCode rc = ThreadCreate(&m_thread, &ThreadProc, this, nullptr, "ReplChannel");
    if (rc != 0) {
        m_thread = nullptr;
        m_owner->Release();
    }
    return rc;
}

// Only asks and does not wait. The event wakes a thread blocked in poll, and the flag is what Read
// looks at before it blocks. Neither is reset, so the request holds for the rest of the channel's
// life.
void LRPCQChannel::AskToStop() {
    m_stop_flag.store(1, std::memory_order_release);
    if (!m_stop.Set())
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_SYSCALL_FAILED, kCat,
                 "Couldn't signal the stop event;channelID 0x%" PRIx64, m_id);
}

ZvErrCode LRPCQChannel::WaitThread(uint32_t timeout_ms) {
    // A thread is joined once only; later calls return 0 at once, so the deletion paths can wait
    // again after a timeout or a success.
    if (m_thread == nullptr || m_joined) return 0;
    ZvErrCode rc;
    if (timeout_ms == UINT32_MAX) {
        JoinUntilEnded(m_thread);
        rc = 0;
    } else {
        rc = ThreadJoin(m_thread, timeout_ms);
    }
    if (rc == 0) m_joined = true;
    return rc;
}

uint32_t LRPCQChannel::ThreadProc(void* arg) {
    auto* self = static_cast<LRPCQChannel*>(arg);
    RouterReplica* owner = self->m_owner;
    const ZvErrCode rc = self->Receive();
    // Receive ends only with an error code. A requested stop needs nothing more, since whoever
    // asked for it deletes the channel. Any other code, the closing of the source included, leaves
    // the channel in the list, so a task is posted to remove it.
    if (rc != 0 && rc != zverr::COMMON_EXITCODE_TERMINATED) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Error while recv replica msgs;channelid 0x%" PRIx64,
                 self->m_id);
        DeleteChannelFromWorkingThread(owner, self->m_id,
                                       std::string("Recv thread got err ") + ZvErrGetDescrStr(rc));
    }
    owner->Release();
    return 0;
}

// Waits without a time limit for the next packet, a stop or the closing of the source. A packet
// already queued is returned before a stop is noticed. After a success the caller must call
// ZvLRPCQFinishReading before it reads again, and must not use the data after that.
ZvErrCode LRPCQChannel::Read(const void** data, uint32_t* size) {
    bool closed_seen = false;
    for (;;) {
        const ZvErrCode rc = ZvLRPCQRead(m_channel, data, size, 0);
        if (rc != zverr::LRPCQ_TIMEOUT) return rc;
        // Reached only when the queue was found empty after the closing had been seen, so nothing
        // published earlier is lost. With two packets left, two calls return them and the third
        // returns LRPCQ_CLOSED.
        if (closed_seen) return zverr::LRPCQ_CLOSED;
        if (m_stop_flag.load(std::memory_order_acquire) != 0) return zverr::COMMON_EXITCODE_TERMINATED;
        pollfd fds[3] = {{m_stop.fd(), POLLIN, 0}, {m_read_fd, POLLIN, 0}, {m_closed_fd, POLLIN, 0}};
        const int n = ::poll(fds, 3, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return zverr::COMMON_SYSCALL_FAILED;
        }
        if (fds[0].revents != 0) return zverr::COMMON_EXITCODE_TERMINATED;
        // Packets published before the source went are still read first.
        if (fds[2].revents != 0) closed_seen = true;
    }
}

// Expects three packets in fixed order: the channel name with its zero, a 4-byte version and a
// 1-byte priority. Each value is copied or checked before its packet is finished, and every exit
// after a successful read finishes the packet first.
ZvErrCode LRPCQChannel::Handshake() {
    const void* data = nullptr;
    uint32_t size = 0;
    ZvErrCode rc = Read(&data, &size);
    if (rc != 0) return rc;
    const char* text = static_cast<const char*>(data);
    // Refuses an empty name, a missing closing zero and a zero inside the name.
    if (size < 2 || text[size - 1] != '\0' || std::memchr(text, 0, size - 1) != nullptr) {
        ZvLRPCQFinishReading(m_channel);
        return zverr::COMMON_BAD_STRING;
    }
    {
        std::lock_guard<std::mutex> guard(m_name_lock);
        m_name.assign(text, size - 1);
    }
    ZvLRPCQFinishReading(m_channel);

    if ((rc = Read(&data, &size)) != 0) return rc;
    uint32_t version = 0;
    if (size == 4) std::memcpy(&version, data, 4);
    ZvLRPCQFinishReading(m_channel);
    if (size != 4) return zverr::COMMON_INTERNAL_ERROR;
    // Accepts 14 as the plain form and everything from 100 up as the extended form; 15 and 99 are
    // both refused.
    if (version != 14 && version < 100) return zverr::REPL_PROTOCOL_VERSION_MISMATCH;
    m_extended = version >= 100;

    if ((rc = Read(&data, &size)) != 0) return rc;
    // The starting value lies outside the valid range, so a packet of the wrong size fails the
    // same check as a wrong priority.
    uint8_t priority = 0xFF;
    if (size == 1) priority = *static_cast<const uint8_t*>(data);
    ZvLRPCQFinishReading(m_channel);
    if (priority > 2) return zverr::COMMON_INTERNAL_ERROR;
    m_restriction = RestrictionOf(priority);
    return 0;
}

ZvErrCode LRPCQChannel::Receive() {
    // The stop flag and event are not cleared here: a stop asked for before
    // the thread ran must still end it.
    if (const ZvErrCode rc = Handshake()) {
        if (rc != zverr::COMMON_EXITCODE_TERMINATED)
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't read initialization info from lrpcq cahnnel; channelName '%s'",
                     Name().c_str());
        return rc;
    }
    const std::string name = Name();
    ZV_TRACE(ZvLogInfoEx, kCat, "Start receiving %sreplica msgs;channelID 0x%" PRIx64 ";channelName '%s'",
             m_extended ? "e" : "", m_id, name.c_str());
    IRouter* router = m_owner->Services()->GetRouter();
    // The node name is read once for the channel's whole life; when the name is cleared,
    // NodeNameChanged deletes all channels.
    char node[kNodeNameSize] = "";
    if (router == nullptr || router->GetNodeName(node, sizeof node) != 0 || node[0] == '\0') {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::ROUTE_INVALID_ADDRESS, kCat, "Couldn't get my node name");
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    // For node "n1" and channel "src" these become "n1.router", which marks groups for this node,
    // and "n1.src", the source address in every bridge body.
    m_own_router = std::string(node) + ".router";
    m_source = std::string(node) + "." + name;
    if (m_source.size() > kAddressMax) return zverr::COMMON_BUFFER_TOO_SMALL;

    for (;;) {
        const void* data = nullptr;
        uint32_t size = 0;
        if (const ZvErrCode rc = Read(&data, &size)) return rc;
        const ZvErrCode rc = ForwardReplicaPacket(data, size);
        // Called only after forwarding because the split holds views into the packet, and called
        // on failure too. An error from forwarding then ends the channel.
        ZvLRPCQFinishReading(m_channel);
        if (rc != 0) return rc;
    }
}

// Works in two passes: every destination address is resolved before the first frame is posted, so
// one invalid address stops the whole packet and not just the groups after it. A packet without
// groups is dropped and counts as success.
ZvErrCode LRPCQChannel::ForwardReplicaPacket(const void* data, uint32_t size) {
    // The split, the addresses and the body keep their storage from packet to packet.
    SplitMessage& split = m_split;
    if (const ZvErrCode rc =
            SplitSourceMessage(std::string_view(static_cast<const char*>(data), size), &split)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Incomplete replica packet;channelID 0x%" PRIx64 ";size %u", m_id, size);
        return rc;
    }
    if (split.groups.empty()) return 0;
    std::vector<std::string>& addresses = m_addresses;
    // The vector only grows, so it may hold addresses of an earlier, larger packet; the loops
    // therefore go by the number of groups.
    if (addresses.size() < split.groups.size()) addresses.resize(split.groups.size());
    for (size_t i = 0; i < split.groups.size(); ++i)
        if (const ZvErrCode rc = RouterAddressOf(split.groups[i].to, &addresses[i])) return rc;

    IRouter* router = m_owner->Services()->GetRouter();
    if (router == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
    std::string& body = m_body;
    for (size_t i = 0; i < split.groups.size(); ++i) {
        BuildBridgeBody(addresses[i], m_source, split.common, split.groups[i].bytes, &body);
        // A group for this node is delivered from here as the receiving
        // side would: the same frame, without the router's round to itself
        // through its main thread.
        const bool own = ::strcasecmp(addresses[i].c_str(), m_own_router.c_str()) == 0;
        const uint32_t type = own ? (m_extended ? kDeliverExtType : kDeliverType)
                                  : (m_extended ? kBridgeExtType : kBridgeType);
        // A delivery frame goes to the program named in Zv_To, a bridge frame to the router of
        // that program's node.
        const std::string to = own ? std::string(split.groups[i].to) : addresses[i];
        CZvRcPtr<CBytesWLenPriorityI> frame(new (std::nothrow) CBytesWLenPriorityI(0));
        if (!frame) return zverr::COMMON_NO_MEMORY;
        if (const ZvErrCode rc = frame->Alloc(NS_ZvMQ::kLLMsgHeaderSize + body.size())) return rc;
        auto* bytes = static_cast<unsigned char*>(frame->GetData());
        NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion,
                                   static_cast<uint32_t>(body.size()), type,
                                   m_restriction * 0x10000 + 1},
                                  bytes);
        std::memcpy(bytes + NS_ZvMQ::kLLMsgHeaderSize, body.data(), body.size());
        const ZvErrCode rc = router->PostBytes(to.c_str(), frame.get());
        // A failed post does not end the channel, so one router that cannot be reached does not
        // hold back the other groups. A missing route is not even traced.
        if (rc != 0 && rc != zverr::ROUTE_NO_ROUTE)
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Post msg to addr '%s' failed", to.c_str());
    }
    return 0;
}

// ---- module ----

RouterReplica::RouterReplica(IModuleServices* services) : m_services(services) {}

// The server goes first so that no channel can be added behind the deletion. The channels are
// waited for here, without a limit, because their threads use this object.
RouterReplica::~RouterReplica() {
    StopServer();
    DeleteAllChannels("module destroyed", true);
}

std::string RouterReplica::ServerName() {
    std::lock_guard<std::mutex> guard(m_name_lock);
    return m_server ? m_server_name : std::string();
}

size_t RouterReplica::ChannelCount() {
    std::lock_guard<std::mutex> guard(m_list_lock);
    return m_channels.size();
}

// Handles four cases: a first name starts the server, the same name again does nothing, a
// different name is refused, and an empty name stops everything. The name must therefore be
// cleared before a new one can take effect. m_name_lock is held throughout, so calls cannot
// overlap.
void RouterReplica::NodeNameChanged(const char* name, uint32_t) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> guard(m_name_lock);
    ZV_TRACE(ZvLogInfoEx, kCat, "Node name changed notif; old name %s; new name %s", m_node.c_str(),
             name);
    if (m_node == name) return;
    if (name[0] != '\0' && m_node.empty()) {
        // Stored before the server is tried, so after a failed start the same name again does not
        // try once more.
        m_node = name;
        const std::string server = std::string(kServerPrefix) + name;
        if (!IsServerName(server)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_WRONG_ARGUMENTS, kCat,
                     "No replica server for node '%s': '%s' is no local-queue server name "
                     "(letters, digits, '_', '-', '.', at most 64 bytes)",
                     name, server.c_str());
            return;
        }
        if (const ZvErrCode rc = StartServer(server))
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't start lrpcq server '%s'",
                     server.c_str());
        return;
    }
    if (name[0] != '\0') {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, kCat,
                 "Unexpected notification ChangeNodeName received;oldname %s;newname %s",
                 m_node.c_str(), name);
        return;
    }
    // Reached only with a name set, since an empty name on an empty m_node counts as equal above.
    StopServer();
    DeleteAllChannels("router node name has been cleared", false);
    m_node.clear();
}

void RouterReplica::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(m_name_lock);
        m_node.clear();
        StopServer();
    }
    // Outside m_name_lock because this wait has no limit, and ServerName would be blocked for as
    // long.
    DeleteAllChannels("module shutdown", true);
    ZV_TRACE(ZvLogInfoEx, kCat, "RouterReplica module stopped.");
}

// The caller holds m_name_lock. The server, its name and the cleared stop flag must be in place
// before the thread starts, as Serve reads the server and the flag at once; the flag is still 1
// after an earlier StopServer.
ZvErrCode RouterReplica::StartServer(const std::string& name) {
    CLrpcqServer* server = nullptr;
    if (const ZvErrCode rc = ZvLRPCQCreateServer(name.c_str(), &server)) return rc;
    m_server = server;
    m_server_name = name;
    m_server_stop.store(0);
    if (const ZvErrCode rc = ThreadCreate(&m_server_thread, &ServerThreadProc, this, nullptr,
                                          "ReplServer")) {
        m_server_thread = nullptr;
        ZvLRPCQFreeServer(server);
        m_server = nullptr;
        return rc;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "RouterReplica module lrpcq server '%s' started", name.c_str());
    return 0;
}

// Does nothing without a server, so it can be called repeatedly. It must not be called with
// m_list_lock held: the server thread takes that lock for each accepted channel and could then
// never be joined.
void RouterReplica::StopServer() {
    if (m_server == nullptr) return;
    m_server_stop.store(1);
    const ZvErrCode rc = ThreadJoin(m_server_thread, kServerStopWaitMs);
    if (rc != 0) {
        // Its listen waits at most 500 ms: it ends; wait for it.
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't stop lrpcq server thread. Waiting for it");
        JoinUntilEnded(m_server_thread);
    }
    ThreadFreeRecord(m_server_thread);
    m_server_thread = nullptr;
    // Freed only after the join, because the thread listens on it.
    ZvLRPCQFreeServer(m_server);
    m_server = nullptr;
    ZV_TRACE(ZvLogInfoEx, kCat, "RouterReplica module lrpcq server stopped");
}

uint32_t RouterReplica::ServerThreadProc(void* arg) {
    static_cast<RouterReplica*>(arg)->Serve();
    return 0;
}

void RouterReplica::Serve() {
    while (m_server_stop.load() == 0) {
        CLrpcqChannel* handle = nullptr;
        const ZvErrCode rc = ZvLRPCQListen(m_server, &handle, kListenWaitMs);
        if (rc == zverr::LRPCQ_TIMEOUT) continue;
        if (rc != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Listen function failed");
            if (handle) ZvLRPCQFree(handle);
            continue;
        }
        if (handle == nullptr) continue;
        // Held until the channel is both listed and started, so a deletion never takes a channel
        // whose thread is still being created.
        std::lock_guard<std::mutex> guard(m_list_lock);
        LRPCQChannel* channel = nullptr;
        if (const ZvErrCode crc = LRPCQChannel::Create(handle, this, &channel)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, crc, kCat, "Couldn't create LRPCQChannel class");
            // After a failed Create the handle still belongs to this loop; after a failed
            // StartThread the channel's destructor frees it.
            ZvLRPCQFree(handle);
            continue;
        }
        m_channels.push_back(channel);
        if (const ZvErrCode trc = channel->StartThread()) {
            ZV_TRACE(ZvLogErrorWithCodeEx, trc, kCat, "Couldn't start accepted channel;channelid (%d)",
                     static_cast<int>(channel->Id()));
            // The lock has been held since the push, so the last entry is still this channel.
            m_channels.pop_back();
            delete channel;
        }
    }
}

// Moves the matching channels out of the list under the lock, so two deletions can never free the
// same one, and waits for their threads after letting go of it, so the server can go on accepting.
// With wait_here false a thread that outlasts kDeleteWaitMs is left to a task; with it true the
// call stays until the thread has ended.
template <class Match>
void RouterReplica::DeleteChannels(Match match, const std::string& reason, bool wait_here) {
    std::vector<LRPCQChannel*> taken;
    {
        std::lock_guard<std::mutex> guard(m_list_lock);
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            if (match(**it)) {
                taken.push_back(*it);
                it = m_channels.erase(it);
            } else {
                ++it;
            }
        }
    }
    // All are asked before the first wait, so the threads wind down side by side.
    for (LRPCQChannel* c : taken) c->AskToStop();
    for (LRPCQChannel* c : taken) {
        if (c->WaitThread(kDeleteWaitMs) != 0) {
            ZV_TRACE(ZvLogWarningEx, kCat, "Couldn't delete channel; channelId 0x%" PRIx64 "; timeout %d.",
                     c->Id(), static_cast<int>(kDeleteWaitMs));
            if (!wait_here) {
                DeleteChannelFromWorkingThread(c, reason, kLateDeleteWaitMs);
                continue;
            }
            c->WaitThread(UINT32_MAX);
        }
        ZV_TRACE(ZvLogInfoEx, kCat, "Channel deleted;channelID 0x%" PRIx64 "; reason '%s'", c->Id(),
                 reason.c_str());
        delete c;
    }
}

void RouterReplica::DeleteChannelsById(uint64_t id, const std::string& reason) {
    DeleteChannels([id](LRPCQChannel& c) { return c.Id() == id; }, reason, false);
}

// Can match several channels, as nothing keeps two sources from giving the same name.
void RouterReplica::DeleteChannelsByName(const std::string& name, const std::string& reason) {
    DeleteChannels([&name](LRPCQChannel& c) { return c.Name() == name; }, reason, false);
}

void RouterReplica::DeleteAllChannels(const std::string& reason, bool wait_here) {
    DeleteChannels([](LRPCQChannel&) { return true; }, reason, wait_here);
}

// Ties a channel to the local connection of the same program: when "n1.src" closes, the channels
// named "src" are deleted. The name starts after the first point, so "n1.a.b" gives "a.b". An
// empty name is refused, as it would match channels whose handshake is not finished.
void RouterReplica::OnClose(IMsgConnection* connection, uint32_t, uint32_t link_kind,
                            const char* address) {
    if (link_kind != kLocalLink) return;
    const long long luid = connection ? static_cast<long long>(connection->GetLUID()) : 0;
    const char* dot = address ? std::strchr(address, '.') : nullptr;
    if (dot == nullptr || dot[1] == '\0') {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::ROUTE_INVALID_ADDRESS, kCat,
                 "Couldn't process close notification;wrong address '%s'; pIMsgConn 0x%p;LUID 0x%llx",
                 address ? address : "", static_cast<void*>(connection), luid);
        return;
    }
    ZV_TRACE(ZvLogInfoEx, kCat, "OnClose notification received; addr '%s'; pIMsgConn 0x%p; LUID 0x%llx;",
             address, static_cast<void*>(connection), luid);
    char reason[512];
    // A long address is cut to fit; the reason is used only for tracing.
    std::snprintf(reason, sizeof reason, "associated  pIMsgConn 0x%p;addr '%s';LUID 0x%llX closed",
                  static_cast<void*>(connection), address, luid);
    DeleteChannelsByName(dot + 1, reason);
}

// The receiving end of ForwardReplicaPacket. It checks the body, takes the destination from its
// last Zv_To and posts the same body there under a delivery type. The result of the post goes back
// to the caller.
ZvErrCode RouterReplica::ProcessLLMsg(const LLMsgHeader* header, const void* body,
                                      IMsgConnection* from) {
    if (header == nullptr || (header->type != kBridgeType && header->type != kBridgeExtType)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, kCat,
                 "Incorrect llmsg system_type received; 0x%x", header ? header->type : 0);
        return zverr::CONN_LL_INVALID_SYS_TYPE;
    }
    IRouter* router = m_services->GetRouter();
    if (router == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
    // Replica data comes from routers (or from this router's own bridge);
    // a local program could otherwise hand any program data under any source.
    uint32_t kind = 0;
    if (from != nullptr && router->GetLinkKind(from, &kind) == 0 && kind == kLocalLink) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_LL_INVALID_SYS_TYPE, kCat,
                 "Replica llmsg from a local program refused; 0x%x;LUID 0x%llx", header->type,
                 static_cast<long long>(from->GetLUID()));
        return zverr::CONN_LL_INVALID_SYS_TYPE;
    }
    std::string destination;
    if (body == nullptr ||
        CheckBridgeBody(std::string_view(static_cast<const char*>(body), header->size),
                        &destination) != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::MQ_INCORRECT_LLMSG, kCat,
                 "Can't parse (e)Repl llmsg; 0x%x", header->type);
        return zverr::MQ_INCORRECT_LLMSG;
    }
    CZvRcPtr<CBytesWLenPriorityI> frame(new (std::nothrow) CBytesWLenPriorityI(0));
    if (!frame) return zverr::COMMON_NO_MEMORY;
    if (const ZvErrCode rc = frame->Alloc(NS_ZvMQ::kLLMsgHeaderSize + size_t{header->size}))
        return rc;
    // Only the type changes, so the flags, with the link restriction of the sending side, stay in
    // force for this step too.
    LLMsgHeader out = *header;
    out.type = header->type == kBridgeType ? kDeliverType : kDeliverExtType;
    auto* bytes = static_cast<unsigned char*>(frame->GetData());
    NS_ZvMQ::WriteLLMsgHeader(out, bytes);
    std::memcpy(bytes + NS_ZvMQ::kLLMsgHeaderSize, body, header->size);
    return router->PostBytes(destination.c_str(), frame.get());
}

// The reference from creation passes to Modules().replica and is given up in UnloadReplicaModule;
// when the registration fails it is released here and the pointer stays unset.
bool LoadReplicaModule(module::CModule* host) {
    auto* replica = new (std::nothrow) RouterReplica(host);
    if (!replica) return false;
    if (const ZvErrCode rc =
            host->RegisterLLMsgTypes(kBridgeType, kBridgeTypeLast, replica, false)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't register RouterReplica module");
        replica->Release();
        return false;
    }
    host->AddLinkNotifHandler(replica);
    host->Modules().replica = replica;
    ZV_TRACE(ZvLogInfoEx, kCat, "RouterReplica module loaded");
    return true;
}

void UnloadReplicaModule(module::CModule* host) {
    auto* replica = static_cast<RouterReplica*>(host->Modules().replica);
    host->Modules().replica = nullptr;
    if (!replica) return;
    // Removed before the release, so that no link notification reaches an object that may be gone.
    host->RemoveLinkNotifHandler(replica);
    replica->Release();
}

}  // namespace NS_RouterReplica
