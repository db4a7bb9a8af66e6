// Doubles for the routing module's tests: connections that record what is
// posted to them, services that keep main-thread calls for the test to run,
// and a fixture with a router over an ini written per test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "route/route.h"
#include "runtime/router_test_support.h"
#include "zvsys/ini.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/files.h"
#include "zvtest/log_capture.h"
#include "zvtest/module_services_stub.h"
#include "zvtest/scratch_dir.h"

namespace routetest {

// Records what is posted to it; its direction and post result are the test's.
struct Conn : routertest::FakeConnection {
    explicit Conn(int64_t luid, bool outgoing = false) : FakeConnection(luid), outgoing(outgoing) {}
    bool IsOutgoing() override { return outgoing; }
    bool IsDefault() override { return is_default; }
    ZvErrCode Send(IBytesWLen*, ICs* held) override {
        Unlocked(held);
        ++sent;
        return post_result;
    }
    ZvErrCode Post(IBytesWLen*) override {
        ++posted;
        return post_result;
    }
    ZvErrCode PostLLMsg(uint32_t type, const void*, uint32_t, uint32_t) override {
        ++posted;
        last_type = type;
        return post_result;
    }
    void PostDisconnect(bool, bool) override { ++disconnects; }
    void Disconnect(bool, bool, ICs* held) override {
        Unlocked(held);
        ++disconnects;
    }
    bool IsPeerGone() override { return gone; }

    bool outgoing;
    std::atomic<bool> gone{false};  // the program at the other end has hung up
    bool is_default = false;
    std::atomic<int> posted{0}, sent{0}, disconnects{0};
    std::atomic<uint32_t> last_type{0};
    ZvErrCode post_result = 0;
};

// Main-thread calls are kept until the test runs them; frames handed to
// the framework are counted.
struct Services : zvtest::ModuleServicesStub {
    void CallInDedicatedThread(ICallInDedicatedThread* call) override {
        std::lock_guard<std::mutex> guard(lock);
        call->AddRef();
        calls.push_back(call);
    }
    ZvErrCode PostLLMsg(uint32_t type, const void*, uint32_t, IMsgConnection* from,
                        uint32_t) override {
        framework_posts.push_back(type);
        EXPECT_EQ(from, nullptr);
        return 0;
    }
    IUser* GetUserService() override { return user; }
    void AddLinkNotifHandler(ILinkNotifHandler*) override { ++handlers; }
    void RemoveLinkNotifHandler(ILinkNotifHandler*) override { --handlers; }
    int64_t GetLastConnectionId() override { return 1000; }
    void Stop(uint32_t code) override { stops.push_back(code); }
    ZvErrCode CreateConnection(const char* hosts, uint32_t, IMsgConnection**, bool def) override {
        created.push_back(std::string(def ? "default " : "direct ") + hosts);
        return zverr::COMMON_OBJECT_NOT_INITED;
    }
    ZvErrCode CloseConnections(bool, bool, uint32_t which) override {
        closed.push_back(which);
        return 0;
    }
    std::vector<uint32_t> stops, closed;
    std::vector<std::string> created;
    // Runs the queue until it is empty (calls may queue more).
    void RunCalls() {
        for (;;) {
            std::vector<ICallInDedicatedThread*> now;
            {
                std::lock_guard<std::mutex> guard(lock);
                now.swap(calls);
            }
            if (now.empty()) return;
            for (ICallInDedicatedThread* call : now) {
                call->Call();
                call->Release();
            }
        }
    }
    // Calls left unrun are dropped (the connections they hold may be gone).
    void DropCalls() {
        for (ICallInDedicatedThread* call : calls) call->Release();
        calls.clear();
    }

    std::mutex lock;
    std::vector<ICallInDedicatedThread*> calls;
    std::vector<uint32_t> framework_posts;
    int handlers = 0;
    IUser* user = nullptr;  // the user service, when the test gives one
};

// A message block with the given origin and destination.
inline std::vector<uint8_t> Block(const char* from, const char* to) {
    ZvMsg* msg = nullptr;
    EXPECT_EQ(ZvMsgCreateMessage(&msg), 0u);
    if (from) ZvMsgSetAddrFrom(msg, from);
    if (to) ZvMsgSetAddrTo(msg, to);
    ZvMsgSetBodyStr(msg, "payload");
    uint64_t size = 0;
    EXPECT_EQ(ZvMsgGetMessageBlockSize(msg, &size), 0u);
    std::vector<uint8_t> block(size);
    EXPECT_EQ(ZvMsgSaveMessageToBlock(msg, block.data(), size), 0u);
    ZvMsgFreeMessage(msg);
    return block;
}

// The raw addressed form: a 32-bit length, then the destination and its zero.
inline std::vector<uint8_t> Raw(const std::string& to) {
    std::vector<uint8_t> body(4 + to.size() + 1);
    const uint32_t n = static_cast<uint32_t>(to.size() + 1);
    std::memcpy(body.data(), &n, 4);
    std::memcpy(body.data() + 4, to.c_str(), to.size() + 1);
    return body;
}

class RouteTest : public ::testing::Test {
  protected:
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override {
        services.DropCalls();
        router.reset();
        zvtest::GetCapturedLog();
        if (m_ini_open) ZvIniClose();
    }
    // Opens the process ini with `text` and makes the router.
    void Make(const std::string& text = "", uint64_t key_base = 0x1234) {
        const std::string path = m_dir.Path("router.ini");
        zvtest::WriteFile(path, text);
        m_ini_open = ZvIniOpen(path.c_str()) == 0;
        ASSERT_TRUE(m_ini_open);
        router.reset(new RouterRoute::ZvMQ_Router(&services, key_base));
    }
    std::string Log() { return zvtest::GetCapturedLog(); }

    struct Drop {
        void operator()(RouterRoute::ZvMQ_Router* r) const {
            r->Shutdown();
            r->Release();
        }
    };
    Conn& NewConn(int64_t luid, bool outgoing = false) {
        return conns.emplace_back(luid, outgoing);
    }

    Services services;
    std::deque<Conn> conns;  // outlive the router, which holds references to them
    std::unique_ptr<RouterRoute::ZvMQ_Router, Drop> router;
    zvtest::ScratchDir m_dir;
    bool m_ini_open = false;
};

}  // namespace routetest
