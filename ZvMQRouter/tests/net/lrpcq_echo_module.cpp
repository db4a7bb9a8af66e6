// A router module for the local-queue tests: every frame of system type
// 0x13000 goes back to the connection it came from, and is counted in a log
// line "echo: 0x13000 size <n>". A frame of type 0x13001 whose body is a
// 32-bit size is answered with a 0x13000 frame of that many bytes; other
// 0x13001 bodies serve the benchmarks, by their first byte: 'C' is only
// counted, 'Q' is answered with the count (8 bytes) and starts it again, 'E'
// is echoed; none of them is logged. Until the routing module is built in,
// the module also tells every new link the router's state (a connected
// router), which the message-queue client waits for after its greeting.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "module/router_interfaces.h"
#include "servicedriver/mq_plugin.h"
#include "zvsys/log.h"
#include "zvsys/msg.h"

#define ECHO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kEchoType = 0x13000;
constexpr uint32_t kInflateType = 0x13001;

class CEchoProc final : public ILLMsgTypeProc {
  public:
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override {
        if (header->type == kInflateType && header->size != 4 && header->size != 0) {
            switch (static_cast<const char*>(body)[0]) {
                case 'C':
                    m_count.fetch_add(1, std::memory_order_relaxed);
                    return 0;
                case 'Q': {
                    const uint64_t count = m_count.exchange(0);
                    return from->SendLLMsg(kEchoType, &count, sizeof count, nullptr, 0);
                }
                default:
                    return from->SendLLMsg(header->type, body, header->size, nullptr, 0);
            }
        }
        ZvLogInfo("echo: 0x%X size %u", header->type, header->size);
        if (header->type == kInflateType) {
            uint32_t size = 0;
            if (header->size != sizeof size) return 0;
            std::memcpy(&size, body, sizeof size);
            std::vector<unsigned char> reply(size, 0x5A);
            return from->SendLLMsg(kEchoType, reply.data(), size, nullptr, 0);
        }
        return from->SendLLMsg(header->type, body, header->size, nullptr, 0);
    }

  private:
    std::atomic<uint64_t> m_count{0};
};

IModuleServices* g_host = nullptr;

void SendRouterState(IMsgConnection* connection) {
    ZvMsg* msg = nullptr;
    if (ZvMsgCreateMessage(&msg) == 0) {
        ZvMsgSetCategory(msg, "Zv_System");
        ZvMsgSetType(msg, 1);
        ZvMsgSetFieldStr(msg, "Zv_RouterName", "router");
        ZvMsgSetFieldUINT32(msg, "Zv_RouterState", 0x40000);
        ZvMsgSetFieldUINT32(msg, "Zv_LoginId", 0);
        uint64_t size = 0;
        ZvMsgGetMessageBlockSize(msg, &size);
        std::vector<unsigned char> body(size);
        ZvMsgSaveMessageToBlock(msg, body.data(), size);
        connection->SendLLMsg(0x5002, body.data(), static_cast<uint32_t>(size), nullptr, 0);
        ZvMsgFreeMessage(msg);
    }
}

// The router's state for one connection, sent on the main thread. The call
// holds the connection: a router that stops drops the calls it has not run,
// and the reference goes with the call, run or not.
class CSendRouterState final : public ICallInDedicatedThread {
  public:
    explicit CSendRouterState(IMsgConnection* connection) : m_connection(connection) {
        m_connection->AddRef();
    }
    ~CSendRouterState() override { m_connection->Release(); }
    int32_t AddRef() override { return m_rc.fetch_add(1) + 1; }
    int32_t Release() override {
        const int32_t left = m_rc.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    void Call() override { SendRouterState(m_connection); }

  private:
    IMsgConnection* m_connection;
    std::atomic<int32_t> m_rc{1};
};

class CStateOnLogin final : public ILinkNotifHandler {
  public:
    void OnLoginSucceeded(IMsgConnection* connection, bool, bool, const char*) override {
        // The link completes its login after the handlers: send on the next turn.
        auto* call = new CSendRouterState(connection);
        g_host->CallInDedicatedThread(call);
        call->Release();
    }
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginFailed(IMsgConnection*, ZvErrCode) override {}
    void OnClose(IMsgConnection*, uint32_t, uint32_t, const char*) override {}
};

CStateOnLogin* g_state = nullptr;

class CEchoService final : public IMQPluginImpl<1, 0, IModuleServices> {};

CEchoProc g_proc;

}  // namespace

ECHO_EXPORT bool GetService(IModuleServices* host, void** service) {
    if (host->RegisterLLMsgTypes(kEchoType, kInflateType, &g_proc, false) != 0) return false;
    g_host = host;
    g_state = new CStateOnLogin;
    host->AddLinkNotifHandler(g_state);
    *service = static_cast<IMQPlugin*>(new CEchoService);
    return true;
}

ECHO_EXPORT void FreeService(void* service) {
    delete static_cast<CEchoService*>(static_cast<IMQPlugin*>(service));
    if (g_state) {
        g_host->RemoveLinkNotifHandler(g_state);
        g_state->Release();
        g_state = nullptr;
    }
}
