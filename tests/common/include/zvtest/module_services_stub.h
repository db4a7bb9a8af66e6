// A stand-in for the router's IModuleServices: every operation answers as
// a router with nothing loaded would (null getters, refused registrations,
// calls dropped). Tests derive from it and override what they watch.
#pragma once

#include "zvsys/router_services.h"

namespace zvtest {

// Lets code that takes an IModuleServices run with no router behind it. The struct holds no data
// and no method here calls another, so calls may come in any order and overriding one method
// leaves the other answers as they are.
struct ModuleServicesStub : IModuleServices {
    IRouter* GetRouter() override { return nullptr; }
    IIocp* GetIocp() override { return nullptr; }
    IScheduler* GetScheduler() override { return nullptr; }
    IReplyService* GetReplyService() override { return nullptr; }
    IAuthService* GetAuthService() override { return nullptr; }
    IUser* GetUserService() override { return nullptr; }
    IServices* GetServices() override { return nullptr; }
    IStat* GetStat() override { return nullptr; }
    IProgramMonitor* GetProgramMonitor() override { return nullptr; }
    IGRNT* GetGRNT() override { return nullptr; }
    ITimeSyncService* GetTimeSync() override { return nullptr; }
    IThreadWatchDog* GetThreadWatchDog() override { return nullptr; }
    IRouterReplica* GetRouterReplica() override { return nullptr; }
    // The out pointer is not written, so a caller must check the code before using the connection.
    ZvErrCode CreateConnection(const char*, uint32_t, IMsgConnection**, bool) override {
        return zverr::COMMON_INTERNAL_ERROR;
    }
    int64_t GetLastConnectionId() override { return 0; }
    // A constant, not a counter: two calls both give 1, and GetLastConnectionId still gives 0. A
    // test that needs distinct ids overrides both.
    int64_t NextConnectionId() override { return 1; }
    ZvErrCode CloseConnections(bool, bool, uint32_t) override { return 0; }
    ZvErrCode ProcessLLMsg(IBytesWLen*, IMsgConnection*) override { return 0; }
    // Reports success though the message goes nowhere, so the caller carries on as if it were
    // posted.
    ZvErrCode PostLLMsg(uint32_t, const void*, uint32_t, IMsgConnection*, uint32_t) override {
        return 0;
    }
    ZvErrCode SendLLMsg(const LLMsgHeader*, const void*, IMsgConnection*) override { return 0; }
    ZvErrCode RegisterLLMsgBufferTypes(uint32_t, uint32_t, ILLMsgBufferProc*, bool) override {
        return zverr::COMMON_INTERNAL_ERROR;
    }
    ZvErrCode RegisterLLMsgTypes(uint32_t, uint32_t, ILLMsgTypeProc*, bool) override {
        return zverr::COMMON_INTERNAL_ERROR;
    }
    void AddLinkNotifHandler(ILinkNotifHandler*) override {}
    void RemoveLinkNotifHandler(ILinkNotifHandler*) override {}
    // The callback is never invoked; a test that waits for a login result must override this and
    // call it.
    void DedicatedLogin(ILoginCallback*, IBytesWLen*) override {}
    void DedicatedLogout(ILogoutCallback*) override {}
    void CallInDedicatedThread(ICallInDedicatedThread*) override {}
    void CallInMainThread(void (*)(void*), void*) override {}
    // False on every thread, so code that then hands its work to CallInMainThread has it dropped.
    bool IsMainThread() override { return false; }
    void Stop(uint32_t) override {}
    // Nothing is written, not even a terminator, so the buffer must already hold a string: one set
    // to "" reads back empty.
    char* FormatLLMsgHeader(const LLMsgHeader*, const void*, char* b, size_t) override { return b; }
    char* FormatLLMsgHeaderWithBody(const LLMsgHeader*, const void*, char* b, size_t) override {
        return b;
    }
    void UpdateConsoleTitle() override {}
};

}  // namespace zvtest
