// A router module for tests that need a router with a node name: at
// start-up it logs the router in under [NodeNameTest] name of the router's
// ini, on the main thread, as a login through the authentication service
// would. Without the value it does nothing.
#include <cstring>

#include "RouterInterfaces.h"
#include "ZvServiceDriver/mq_plugin.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"

#define NODE_NAME_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

IModuleServices* g_host = nullptr;
char g_name[256] = "";

void LogIn(void*) {
    IRouter* router = g_host->GetRouter();
    const ZvErrCode rc = router ? router->SetNodeName(g_name, 0) : zverr::COMMON_OBJECT_NOT_INITED;
    ZvLogInfo("node name module: SetNodeName '%s' answered 0x%X", g_name, rc);
}

class CNodeNameService final : public IMQPluginImpl<1, 0, IModuleServices> {};

}  // namespace

NODE_NAME_EXPORT bool GetService(IModuleServices* host, void** service) {
    g_host = host;
    ZvIniCustGetStr(ZV_INI_PROCESS, g_name, sizeof g_name, "NodeNameTest", "name", "");
    if (g_name[0] != '\0') host->CallInMainThread(&LogIn, nullptr);
    *service = static_cast<IMQPlugin*>(new CNodeNameService);
    return true;
}

NODE_NAME_EXPORT void FreeService(void* service) {
    delete static_cast<CNodeNameService*>(static_cast<IMQPlugin*>(service));
}
