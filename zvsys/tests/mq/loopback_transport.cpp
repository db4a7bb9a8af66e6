/*
 * Written frames are copied, logged and queued in memory, and Read takes them back in arrival
 * order, mixed with the frames Inject adds. A process-wide map under its own mutex ties a handle
 * to its object from constructor to destructor, so a test can reach an object that Create made.
 * The queue, the logs and the health flag share m_mutex, and m_arrived wakes a waiting Read. The
 * free functions at the end build raw frames whose headers may be wrong on purpose.
 */
#include "loopback_transport.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace zvtest {

namespace {

std::mutex& LiveMutex() {
    static std::mutex m;
    return m;
}
// Touch the map only with LiveMutex held; the accessor itself takes no lock.
std::map<ZvMQConnHandle, CLoopbackTransport*>& LiveMap() {
    static std::map<ZvMQConnHandle, CLoopbackTransport*> live;
    return live;
}

// The range is half-open: with base 0x1000 and size 0x100, 0x10FF is inside and 0x1100 is not.
// Failing to get the attributes also gives false.
bool OnThisThreadsStack(const void* p) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    const auto* b = static_cast<const char*>(base);
    const auto* q = static_cast<const char*>(p);
    return q >= b && q < b + size;
}

}  // namespace

CLoopbackTransport::CLoopbackTransport(ZvMQConnHandle handle) : m_handle(handle) {
    std::lock_guard<std::mutex> guard(LiveMutex());
    LiveMap()[handle] = this;
}

CLoopbackTransport::~CLoopbackTransport() {
    std::lock_guard<std::mutex> guard(LiveMutex());
    auto it = LiveMap().find(m_handle);
    // A later object with the same handle takes over the map entry, so an older one must not erase
    // it.
    if (it != LiveMap().end() && it->second == this) LiveMap().erase(it);
}

int CLoopbackTransport::Live() {
    std::lock_guard<std::mutex> guard(LiveMutex());
    return static_cast<int>(LiveMap().size());
}

// The lock covers the lookup alone; the caller must keep the object alive while using the pointer.
CLoopbackTransport* CLoopbackTransport::ForHandle(ZvMQConnHandle handle) {
    std::lock_guard<std::mutex> guard(LiveMutex());
    auto it = LiveMap().find(handle);
    return it == LiveMap().end() ? nullptr : it->second;
}

IZvMQTransport* CLoopbackTransport::Create(void*, ZvMQConnHandle handle) {
    return new CLoopbackTransport(handle);
}

ZvErrCode CLoopbackTransport::Connect(const char*, uint32_t) {
    return 0;
}

void CLoopbackTransport::Disconnect() {}

ZvErrCode CLoopbackTransport::Read(LLMsg* frame, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return !m_inbound.empty(); }))
        return zverr::MQ_TIMEOUT;
    Bytes bytes = std::move(m_inbound.front());
    m_inbound.pop_front();
    lock.unlock();
    // The frame has already left the queue, so a refused one is lost and the next Read gets its
    // successor. This check comes first because the header reader is given no length.
    if (bytes.size() < NS_ZvMQ::kLLMsgHeaderSize) return zverr::MQ_INCORRECT_LLMSG;
    const LLMsgHeader h = NS_ZvMQ::ReadLLMsgHeader(bytes.data());
    if (const ZvErrCode rc = NS_ZvMQ::CheckLLMsgHeader(h)) return rc;
    if (bytes.size() != NS_ZvMQ::kLLMsgHeaderSize + size_t{h.size})
        return zverr::MQ_INCORRECT_LLMSG;
    return frame->Fill(bytes.data(), bytes.data() + NS_ZvMQ::kLLMsgHeaderSize);
}

ZvErrCode CLoopbackTransport::Write(const void* frame, uint32_t length) {
    const auto* b = static_cast<const uint8_t*>(frame);
    Bytes bytes(b, b + length);
    // Tests the caller's pointer, on the caller's thread; the copy's bytes lie on the heap.
    const bool from_stack = OnThisThreadsStack(frame);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Copied here and moved only into the queue below; the reverse order would log an empty
        // frame.
        m_written.push_back(bytes);
        m_from_stack.push_back(from_stack);
        m_inbound.push_back(std::move(bytes));
    }
    m_arrived.notify_one();
    return 0;
}

bool CLoopbackTransport::IsHealthy() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_healthy;
}

void CLoopbackTransport::Inject(Bytes frame) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_inbound.push_back(std::move(frame));
    }
    m_arrived.notify_one();
}

std::vector<Bytes> CLoopbackTransport::Written() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_written;
}

std::vector<bool> CLoopbackTransport::WrittenFromStack() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_from_stack;
}

void CLoopbackTransport::SetHealthy(bool healthy) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_healthy = healthy;
}

// The header carries the given size whatever the body holds: size 8 with a 10-byte body makes a
// frame that Read refuses.
Bytes MakeFrameWithSize(uint32_t type, uint32_t size, const Bytes& body) {
    Bytes out(NS_ZvMQ::kLLMsgHeaderSize + body.size());
    NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, 1, size, type, 0}, out.data());
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!body.empty())
        std::memcpy(out.data() + NS_ZvMQ::kLLMsgHeaderSize, body.data(), body.size());
    return out;
}

Bytes MakeFrame(uint32_t type, const Bytes& body, uint32_t flags, uint32_t sign, uint32_t ver) {
    Bytes out(NS_ZvMQ::kLLMsgHeaderSize + body.size());
    NS_ZvMQ::WriteLLMsgHeader({sign, ver, static_cast<uint32_t>(body.size()), type, flags},
                              out.data());
    if (!body.empty())
        std::memcpy(out.data() + NS_ZvMQ::kLLMsgHeaderSize, body.data(), body.size());
    return out;
}

}  // namespace zvtest
