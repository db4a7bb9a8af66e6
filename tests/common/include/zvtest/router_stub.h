// A stand-in for the router's IRouter: every operation answers as a router
// with no routes, no node name and no operators would. Tests derive from it
// and override what they watch.
#pragma once

#include <string_view>

#include "zvsys/router_services.h"

namespace zvtest {

// Gives fixed answers and keeps no state, so calls may come in any order and none affects a later
// one: after SetNodeName succeeds, GetNodeName still yields an empty name. Route lookups and posts
// fail with ROUTE_NO_ROUTE, while Broadcast reports success and drops the message.
// CompareAddresses is the one method that computes its result from the addresses it is given.
struct RouterStub : IRouter {
    ZvErrCode GetRoute(const char*, IMsgConnection** c, uint32_t* kind, uint8_t) override {
        // Both outputs are optional and are written although the call fails, so a caller that
        // ignores the code finds a null connection, not a stale pointer.
        if (c) *c = nullptr;
        if (kind) *kind = 0x80;
        return zverr::ROUTE_NO_ROUTE;
    }
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        // Null is tested before the size, so a null buffer gets this code even with size 0;
        // GetOperList answers a null buffer with COMMON_BUFFER_TOO_SMALL instead.
        if (!buffer) return zverr::COMMON_REAL_SIZE_RETURNED;
        if (size == 0) return zverr::COMMON_BUFFER_TOO_SMALL;
        buffer[0] = '\0';
        return 0;
    }
    // The size is left unwritten, so a caller that enlarges its buffer and retries gets the same
    // refusal again.
    ZvErrCode GetRouterAddress(char*, uint32_t*) override { return zverr::COMMON_BUFFER_TOO_SMALL; }
    ZvErrCode CheckAddress(const char*, uint32_t) override { return 0; }
    ZvErrCode GetNodeRouterAddress(const char*, char*, size_t) override {
        return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    ZvErrCode GetConnAddress(IMsgConnection*, char*, size_t, uint32_t) override {
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    uint32_t GetNodeType() override { return 0; }
    ZvErrCode PostBytes(const char*, IBytesWLen*) override { return zverr::ROUTE_NO_ROUTE; }
    ZvErrCode PostLLMsg(const char*, uint32_t, const void*, uint32_t, uint32_t) override {
        return zverr::ROUTE_NO_ROUTE;
    }
    ZvErrCode PostBytesByKey(const char*, IBytesWLen*, uint64_t) override {
        return zverr::ROUTE_NO_ROUTE;
    }
    uint64_t GetConnKey(IMsgConnection*) override { return 0; }
    ZvErrCode PostToForeign(const char*, uint32_t, const void*, uint32_t, uint32_t) override {
        return zverr::ROUTE_NO_ROUTE;
    }
    bool IsLocalLinkAllowed() override { return true; }
    bool IsRemoteLinkAllowed() override { return false; }
    uint32_t GetConfiguredLinkCount() override { return 0; }
    ZvErrCode SetNodeName(const char*, uint32_t) override { return 0; }
    ILLMsgStackProc* GetStackProc() override { return nullptr; }
    ZvErrCode SplitAddress(const char*, char*, uint32_t*, char*, uint32_t*) override {
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    ZvErrCode Broadcast(uint32_t, const void*, uint32_t, uint32_t, uint32_t) override { return 0; }
    // Node and application parts compared as written.
    ZvErrCode CompareAddresses(const char* x, const char* y, bool, bool* n, bool* a) override {
        // A null address counts as an empty one. Each address splits at its first dot: "N1.app.x"
        // has node "N1" and application "app.x".
        const std::string_view p = x ? x : "", q = y ? y : "";
        const size_t dp = p.find('.'), dq = q.find('.');
        if (n) *n = p.substr(0, dp) == q.substr(0, dq);
        // Without a dot the application part is empty. The npos test is needed because npos + 1
        // wraps to 0, which would make the whole address "N1" its own application part.
        if (a)
            *a = (dp == std::string_view::npos ? std::string_view() : p.substr(dp + 1)) ==
                 (dq == std::string_view::npos ? std::string_view() : q.substr(dq + 1));
        return 0;
    }
    ZvErrCode GetLinkKind(IMsgConnection*, uint32_t* kind) override {
        if (kind) *kind = 0x80;
        return 0;
    }
    ZvErrCode AcceptLocalConnection(IMsgConnection*, const char*) override { return 0; }
    void RemoveConnection(IMsgConnection*) override {}
    ZvErrCode GetFullAddress(const char*, char*, uint32_t*) override {
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    void SetOperList(const char*) override {}
    ZvErrCode GetOperList(char* buffer, size_t size) override {
        if (!buffer || size == 0) return zverr::COMMON_BUFFER_TOO_SMALL;
        buffer[0] = '\0';
        return 0;
    }
    bool IsOper(const char*) override { return false; }
    ZvErrCode GetMsgAddresses(uint32_t, uint32_t, const void*, const char**,
                              const char**) override {
        return zverr::ROUTE_NO_FLAG_TO_ROUTE;
    }
};

}  // namespace zvtest
