// A transport plug-in for tests: every frame written to it is recorded and
// comes back on its Read, and a test can hand it further frames as if a
// router had sent them. One object per connection, found by its handle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "zvsys/mq.h"
#include "zvsys/mq_transport.h"

namespace zvtest {

using Bytes = std::vector<uint8_t>;

class CLoopbackTransport final : public IZvMQTransport {
  public:
    explicit CLoopbackTransport(ZvMQConnHandle handle);
    ~CLoopbackTransport() override;

    ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms) override;
    void Disconnect() override;
    // Takes the next frame: checks the header as a built-in transport does
    // and fills the record; MQ:TIMEOUT when none came in time.
    ZvErrCode Read(LLMsg* frame, uint32_t timeout_ms) override;
    // Records the frame and queues it for Read.
    ZvErrCode Write(const void* frame, uint32_t length) override;
    bool IsHealthy() override;

    // Queues bytes for Read as they stand.
    void Inject(Bytes frame);
    std::vector<Bytes> Written() const;
    // Whether each written frame lay on the writing thread's stack.
    std::vector<bool> WrittenFromStack() const;
    void SetHealthy(bool healthy);

    ZvMQConnHandle Handle() const { return m_handle; }

    // Live objects, and the one made for a handle (or null).
    static int Live();
    static CLoopbackTransport* ForHandle(ZvMQConnHandle handle);
    // The creation function to register as a plug-in.
    static IZvMQTransport* Create(void* reserved, ZvMQConnHandle handle);

  private:
    const ZvMQConnHandle m_handle;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Bytes> m_inbound;
    std::vector<Bytes> m_written;
    std::vector<bool> m_from_stack;
    bool m_healthy = true;
};

// The bytes of a frame: header fields as given, then the body.
Bytes MakeFrame(uint32_t type, const Bytes& body, uint32_t flags = 0,
                uint32_t sign = NS_ZvMQ::kLLMsgSignature, uint32_t ver = 1);
Bytes MakeFrameWithSize(uint32_t type, uint32_t size, const Bytes& body);

}  // namespace zvtest
