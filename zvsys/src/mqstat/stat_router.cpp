/*
 * Answers statistics requests inside the router, posing as a local connection. Frames come in
 * through Send, Post, SendLLMsg or PostLLMsg and meet in HandleFrame, which unpacks message frames
 * for ProcessRequest. That checks the sender, runs the query on the registry and wraps the reply
 * in a reference-counted object that is posted from the dedicated thread. The exported functions
 * at the end make and free the one service; OnRouterStarted must have given it the router before
 * it can answer.
 */
#include "mqstat/stat_router.h"

#include <cstring>
#include <new>
#include <string>

#include "mqstat/stat_log.h"
#include "mqstat/stat_request.h"
#include "zvsys/msg_block.h"

namespace NS_Stat {

namespace {

constexpr uint32_t kTypePost = 0x4004;     // a message posted, no reply expected
constexpr uint32_t kTypeMessage = 0x4008;  // a message whose body is a message block
// The first size refused; the largest body taken is 0x7FFFFFFE bytes.
constexpr uint32_t kMaxBody = 0x7FFFFFFF;
// Size, type and flags are read at offsets 8, 12 and 16, and the body follows at 20. The first
// eight bytes are not looked at.
constexpr size_t kFrameHeader = 20;
constexpr size_t kLoggedBodyBytes = 34;

// Copies a text cut to size - 1 characters and terminates it.
void CopyCut(const char* text, char* buffer, size_t size) {
    // Size 0 must leave here, as size - 1 would wrap around to a huge count. With size 5,
    // "@MQ_STAT@" becomes "@MQ_" and the zero.
    if (!buffer || size == 0) return;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// The first bytes of a body as upper-case hexadecimal digits, for log lines.
std::string BodyForLog(const void* body, uint32_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    const auto* p = static_cast<const unsigned char*>(body);
    // A null body gives an empty text, and a long one is cut to 34 bytes, which makes 68 digits.
    for (size_t i = 0; p && i < std::min<size_t>(size, kLoggedBodyBytes); ++i) {
        hex += kDigits[p[i] >> 4];
        hex += kDigits[p[i] & 15];
    }
    return hex;
}

// A null `held` means that the caller handed over no lock.
void Unlock(ICs* held) {
    if (held) held->Unlock();
}

uint32_t HeaderField(const unsigned char* header, size_t offset) {
    uint32_t v;
    // Copied rather than read through a cast pointer, since the buffer need not be aligned for a
    // uint32_t. The value is taken in the machine's byte order.
    std::memcpy(&v, header + offset, sizeof v);
    return v;
}

// `body` points into the buffer that was read, so a Frame must not outlive it.
struct Frame {
    uint32_t type, size, flags;
    const void* body;
};

// Reads the frame header of a buffer; false when the buffer does not hold
// the header and the body it announces.
bool ReadFrame(IBytesWLen& buffer, Frame& f) {
    const auto* data = static_cast<const unsigned char*>(buffer.GetConstData());
    const uint64_t length = buffer.GetLength();
    // This test must come before the subtraction in the last line, which would wrap around for a
    // shorter buffer.
    if (!data || length < kFrameHeader) return false;
    f.size = HeaderField(data, 8);
    f.type = HeaderField(data, 12);
    f.flags = HeaderField(data, 16);
    f.body = data + kFrameHeader;
    // A buffer of 50 bytes can announce a body of up to 30; bytes left over behind the body are
    // accepted.
    return f.size <= length - kFrameHeader;
}

}  // namespace

// One reply on its way to the router's main thread.
class ReplyPostStruct final : public ICallInDedicatedThread {
  public:
    // Takes over the reply message. The address is kept as a string of its own because the request
    // is gone by the time Call logs it.
    ReplyPostStruct(IModuleServices* services, ZvMsg* reply, int64_t request_id, std::string to)
        : m_services(services), m_reply(reply), m_request_id(request_id), m_to(std::move(to)) {}

    int32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override {
        // Release ordering publishes this thread's writes and acquire ordering lets the last
        // holder see those of the others before it deletes the object.
        const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // Nobody waits for the result, so a missing user service or a failed post ends up in the log
    // only. The message is not freed here but with the object.
    void Call() override {
        const auto id = static_cast<long long>(m_request_id);
        IUser* user = m_services->GetUserService();
        const ZvErrCode rc = user ? user->PostReply(m_reply) : zverr::COMMON_OBJECT_NOT_INITED;
        if (rc)
            Log(NS_ZvSys::kLogError, kRouterLogCategory, rc, "Reply posting error; id %lld", id);
        else
            Log(NS_ZvSys::kLogInfo, kRouterLogCategory, 0,
                "Reply successfully posted; to '%s'; id %lld", m_to.c_str(), id);
    }

  private:
    // Private, so that the object can end only through Release. It frees the reply whether or not
    // Call has run.
    ~ReplyPostStruct() override { ZvMsgFreeMessage(m_reply); }

    IModuleServices* m_services;
    ZvMsg* m_reply;  // owned
    int64_t m_request_id;
    std::string m_to;  // the request's Zv_From
    std::atomic<int32_t> m_refs{1};
};

// `services` is used at once and must not be null; ZvMQStatGetService checks that before it makes
// the service.
CMQStatRouter::CMQStatRouter(IModuleServices* services, CMQStat* registry)
    : m_services(services), m_id(services->NextConnectionId()), m_registry(registry) {}

int32_t CMQStatRouter::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t CMQStatRouter::Release() {
    const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// Without a buffer the caller gets the constant itself, otherwise its own buffer with a copy that
// may be cut.
const char* CMQStatRouter::GetHost(char* buffer, size_t size) {
    if (!buffer || size == 0) return kServicePeer;
    CopyCut(kServicePeer, buffer, size);
    return buffer;
}

void CMQStatRouter::GetName(char* buffer, size_t size) {
    CopyCut(kServiceName, buffer, size);
}

// There is nothing to connect, but the lock was handed over and has to be released all the same.
ZvErrCode CMQStatRouter::Connect(ICs* held) {
    Unlock(held);
    return zverr::COMMON_OK;
}

void CMQStatRouter::Disconnect(bool, bool, ICs* held) {
    Unlock(held);
}

// A held lock is released on every path: the caller hands it over.
ZvErrCode CMQStatRouter::SendLLMsg(uint32_t system_type, const void* body, uint32_t size, ICs* held,
                                   uint32_t flags) {
    // Released before the frame is handled, so the query and the calls into the router do not run
    // under the caller's lock.
    Unlock(held);
    if (size >= kMaxBody) return zverr::COMMON_BUFFER_TOO_LARGE;
    return HandleFrame(system_type, body, size, flags);
}

ZvErrCode CMQStatRouter::Send(IBytesWLen* frame, ICs* held) {
    Frame f;
    if (!frame || !ReadFrame(*frame, f)) {
        // SendLLMsg releases the lock for a good frame, so only this early return does it here;
        // each path unlocks once.
        Unlock(held);
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    return SendLLMsg(f.type, f.body, f.size, held, f.flags);
}

ZvErrCode CMQStatRouter::Post(IBytesWLen* frame) {
    Frame f;
    if (!frame || !ReadFrame(*frame, f)) return zverr::COMMON_WRONG_ARGUMENTS;
    return PostLLMsg(f.type, f.body, f.size, f.flags);
}

ZvErrCode CMQStatRouter::PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                                   uint32_t flags) {
    if (size >= kMaxBody) return zverr::COMMON_BUFFER_TOO_LARGE;
    return HandleFrame(system_type, body, size, flags);
}

void CMQStatRouter::OnRouterStarted(IRouter* router) {
    // Stored before the service is attached, because frames may arrive as soon as it is. The
    // release order pairs with the acquire load in ProcessRequest.
    m_router.store(router, std::memory_order_release);
    if (router) router->AcceptLocalConnection(this, kServiceName);
}

ZvErrCode CMQStatRouter::HandleFrame(uint32_t type, const void* body, uint32_t size,
                                     uint32_t flags) {
    try {
        // The frame's type decides, not the method it came through: a 0x4008 frame given to Post
        // is answered as well. A 0x4004 frame is logged and dropped with success.
        if (type == kTypePost) {
            Log(NS_ZvSys::kLogInfo, kRouterLogCategory, 0,
                "MQStat supports send-operations only; system_type 0x%X; body %s; flags 0x%X", type,
                BodyForLog(body, size).c_str(), flags);
            return zverr::COMMON_OK;
        }
        // Other types are ignored without a log line and reported as success.
        if (type != kTypeMessage) return zverr::COMMON_OK;
        if (!body || size == 0) {
            Log(NS_ZvSys::kLogError, kRouterLogCategory, zverr::COMMON_INTERNAL_ERROR,
                "Couldn't create message from block; system_type 0x%X; flags 0x%X", type, flags);
            return zverr::COMMON_INTERNAL_ERROR;
        }
        CZvMsgPtr request;
        uint64_t consumed = 0;
        if (ZvErrCode rc = ZvMsgCreateMessageFromBlock(body, size, request.Put(), &consumed)) {
            Log(NS_ZvSys::kLogError, kRouterLogCategory, rc,
                "Couldn't create message from block; system_type 0x%X; body %s; len %u; flags "
                "0x%X",
                type, BodyForLog(body, size).c_str(), size, flags);
            return rc;
        }
        return ProcessRequest(request);
    } catch (const std::bad_alloc&) {
        // Also covers ProcessRequest, whose strings may run out of memory while the query or the
        // reply is put together.
        return zverr::COMMON_NO_MEMORY;
    }
}

ZvErrCode CMQStatRouter::ProcessRequest(ZvMsg* request) {
    const void* from = nullptr;
    uint64_t from_size = 0;
    if (ZvErrCode rc = ZvMsgGetBinaryField(request, "Zv_From", &from, &from_size)) {
        Log(NS_ZvSys::kLogError, kRouterLogCategory, rc, "Couldn't read field 'from'");
        return rc;
    }
    // Loaded once, so that the null test and the calls below use the same router.
    IRouter* router = m_router.load(std::memory_order_acquire);
    if (!router) return zverr::COMMON_OBJECT_NOT_INITED;  // not attached yet
    std::string node;
    const bool node_read = SenderNode(from, from_size, node);
    const bool admin = node_read && router->IsOper(node.c_str());
    // The same rule as in ProcessMsgOn: an administrator may ask and run actions, a sender on the
    // router's own node may only ask.
    if (!admin) {
        char own[1024] = {};
        if (!node_read || router->GetNodeName(own, sizeof own) != 0 || !IsOwnNode(node, own))
            return zverr::MQ_ACCESS_DENY;
    }

    std::string text;
    int64_t request_id = 0;
    const ZvErrCode handled = HandleRequest(*m_registry, request, admin, text, request_id);
    // The one failure that still gets a reply: control goes on below, and the code becomes the
    // reply's Zv_Type with its name behind the text. The other failures, a refused action among
    // them, return without a reply.
    if (handled == zverr::MQSTAT_INVALID_QUERY) {
        Log(NS_ZvSys::kLogError, kRouterLogCategory, handled, "Invalid Query; category %s; from %s",
            FieldForLog(request, "Zv_Category"), FieldForLog(request, "Zv_From"));
    } else if (handled == kNoCategory) {
        Log(NS_ZvSys::kLogError, kRouterLogCategory, handled, "Invalid message category; from %s",
            FieldForLog(request, "Zv_From"));
        return handled;
    } else if (handled != 0) {
        Log(NS_ZvSys::kLogError, kRouterLogCategory, handled, "BAD Req message.");
        return handled;
    }

    CZvMsgPtr reply;
    if (ZvErrCode rc = BuildReply(handled, text, request, request_id, reply.Put())) return rc;
    // `reply` keeps the message until the object exists. If the allocation fails or copying the
    // address throws, the message is still freed, and only once.
    auto* post = new (std::nothrow)
        ReplyPostStruct(m_services, reply.Get(), request_id, FieldForLog(request, "Zv_From"));
    if (!post) return zverr::COMMON_NO_MEMORY;
    reply.Detach();  // the post owns it now
    m_services->CallInDedicatedThread(post);
    // Gives up the creator's reference; `post` must not be used after this, since the call may
    // already have run and the object may be gone.
    post->Release();
    // Success means that the reply was handed over, not that it was posted; Call logs the outcome
    // of that.
    return zverr::COMMON_OK;
}

}  // namespace NS_Stat

namespace {
// The service ZvMQStatGetService made; it holds one reference on it.
std::atomic<NS_Stat::CMQStatRouter*> g_service{nullptr};
}  // namespace

ZV_API bool ZvMQStatGetService(IModuleServices* services, IStat** stat) {
    NS_Stat::CMQStat* registry = NS_Stat::Registry();
    // Fails while an earlier service is still in place. `*stat` is written only on success.
    if (!services || !stat || !registry || g_service.load()) return false;
    auto* service = new (std::nothrow) NS_Stat::CMQStatRouter(services, registry);
    if (!service) return false;
    // The registry takes one handler: of two concurrent calls only one wins.
    if (!registry->InstallRouterHandler(service)) {
        // The count is still the creator's 1, so this deletes the service that lost.
        service->Release();
        return false;
    }
    g_service.store(service);
    *stat = registry;
    return true;
}

ZV_API void ZvMQStatFreeService(IStat* stat) {
    if (!stat) return;
    // The exchange lets only one caller take the pointer, so a second or concurrent call finds
    // null and the reference is dropped once. `stat` is tested for null and otherwise not used.
    NS_Stat::CMQStatRouter* service = g_service.exchange(nullptr);
    if (!service) return;
    // Nothing calls OnRouterStarted after this; the handler goes with it.
    if (NS_Stat::CMQStat* registry = NS_Stat::Registry()) registry->RemoveRouterHandler(service);
    // Drops the reference that g_service stood for; the object lives on while others hold
    // references to it.
    service->Release();
}
