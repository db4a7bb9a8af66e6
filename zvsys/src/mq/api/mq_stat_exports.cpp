// ZvMQStatProcessMsg and ZvMQStatProcessMsgFromBlock: the statistics
// answer for a program that reads its messages itself, over the ZvMQ
// exports of its connection.
#include "mqstat/stat_request.h"
#include "zvsys/mq.h"
#include "zvsys/mqstat.h"

namespace {

// Adapts a handle to the interface the statistics code talks to. It stores just the handle, and
// each call looks the connection up again through the exports, so a handle freed midway gives an
// error code or a "no".
class CHandleConnection final : public NS_Stat::IRequestConnection {
  public:
    explicit CHandleConnection(ZvMQConnHandle handle) : m_handle(handle) {}
    bool IsAdmin(const char* node) override { return ZvMQIsAdmin(node, m_handle) != 0; }
    ZvErrCode GetNodeName(char* buffer, uint32_t size) override {
        // The export wants a 64-bit size it can write to, so the capacity is widened into a local.
        // The size it writes back stays here.
        uint64_t size64 = size;
        return ZvMQGetNodeName(m_handle, buffer, &size64);
    }
    ZvErrCode PostReply(ZvMsg* request, ZvMsg* reply) override {
        return ZvMQPostReplyMsg(m_handle, request, reply);
    }

  private:
    ZvMQConnHandle m_handle;
};

// A null handle counts as nothing to do and returns 0 before the registry is looked at. The
// connection adapter lives on this stack frame, so fn must not keep a reference to it after
// returning.
template <class Fn>
ZvErrCode Guarded(ZvMQConnHandle handle, Fn&& fn) noexcept {
    if (handle == nullptr) return 0;
    try {
        NS_Stat::CMQStat* registry = NS_Stat::Registry();
        if (registry == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
        CHandleConnection connection(handle);
        return fn(*registry, connection);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}

}  // namespace

ZV_API ZvErrCode ZvMQStatProcessMsg(void* handle, ZvMsg* request) {
    return Guarded(handle, [&](NS_Stat::CMQStat& registry, CHandleConnection& connection) {
        return NS_Stat::ProcessMsgOn(registry, connection, request);
    });
}

ZV_API ZvErrCode ZvMQStatProcessMsgFromBlock(void* handle, const void* block, uint32_t size) {
    return Guarded(handle, [&](NS_Stat::CMQStat& registry, CHandleConnection& connection) {
        return NS_Stat::ProcessBlockOn(registry, connection, block, size);
    });
}
