// A router module for the local-queue tests: every frame of system type
// 0x13000 goes back to the connection it came from, and is counted in a log
// line "echo: 0x13000 size <n>".
#include <cstdint>

#include "RouterInterfaces.h"
#include "ZvServiceDriver/mq_plugin.h"
#include "zvsys/log.h"

#define ECHO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kEchoType = 0x13000;

class CEchoProc final : public ILLMsgTypeProc {
  public:
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override {
        ZvLogInfo("echo: 0x%X size %u", header->type, header->size);
        return from->SendLLMsg(header->type, body, header->size, nullptr, 0);
    }
};

class CEchoService final : public IMQPluginImpl<1, 0, IModuleServices> {};

CEchoProc g_proc;

}  // namespace

ECHO_EXPORT bool GetService(IModuleServices* host, void** service) {
    if (host->RegisterLLMsgTypes(kEchoType, kEchoType, &g_proc, false) != 0) return false;
    *service = static_cast<IMQPlugin*>(new CEchoService);
    return true;
}

ECHO_EXPORT void FreeService(void* service) {
    delete static_cast<CEchoService*>(static_cast<IMQPlugin*>(service));
}
