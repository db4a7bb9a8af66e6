// What the engine tests share: the library started for each test, a test
// peer on loopback, connecting to it, messages and frames.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loopback_transport.h"
#include "mq/engine/mq_conn.h"
#include "mq_test_peer.h"
#include "zvsys/mq.h"
#include "zvsys/mq_connection.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"

namespace zvtest {

using zvpeer::Bytes;

class MqEngine : public ::testing::Test {
  protected:
    // The library's lines are captured for the whole test; TakeLog hands
    // out what came so far.
    void SetUp() override {
        CaptureLog();
        ASSERT_EQ(ZvMQStartup(), 0u);
    }
    void TearDown() override {
        for (ZvMQConnHandle h : m_handles) ZvMQFreeConnection(h);
        ZvMQCleanup();
        GetCapturedLog();
    }
    static std::string TakeLog() {
        std::string log = GetCapturedLog();
        CaptureLog();
        return log;
    }

    ZvMQConnHandle Create() {
        ZvMQConnHandle h = nullptr;
        EXPECT_EQ(ZvMQCreateConnection(&h), 0u);
        m_handles.push_back(h);
        return h;
    }
    // A handle connected to `peer` with `extra` items after APPNAME and PORT.
    ZvMQConnHandle Connected(zvpeer::CMqTestPeer& peer, const std::string& extra = "",
                             uint32_t timeout_ms = zvtest::kWaitScaled) {
        const ZvMQConnHandle h = Create();
        const std::string s = peer.ConnectString() + (extra.empty() ? "" : ";" + extra);
        EXPECT_EQ(ZvMQConnectEx(h, s.c_str(), timeout_ms, nullptr), 0u) << s;
        return h;
    }
    // The engine behind a connected handle.
    static NS_ZvMQ::MqConn* Engine(ZvMQConnHandle h) {
        IMQConnection* c = nullptr;
        if (ZvMQGetIMQConnectionInterface(h, &c) != 0) return nullptr;
        c->Release();  // the table keeps its own reference
        return static_cast<NS_ZvMQ::MqConn*>(c);
    }

    std::vector<ZvMQConnHandle> m_handles;
};

inline CZvMsgPtr NewMsg(const char* to = "node1.peer", const char* body = "hello",
                        const char* action = nullptr, uint32_t type = 7) {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetType(m, type);
    ZvMsgSetCategory(m, "test");
    if (to) ZvMsgSetAddrTo(m, to);
    if (body) ZvMsgSetBodyStr(m, body);
    if (action) ZvMsgSetFieldStr(m, "peer_do", action);
    return m;
}

inline std::string Text(ZvMsg* m, const char* field) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(m, field, &data, &size) != 0 || !data) return "<none>";
    return std::string(static_cast<const char*>(data),
                       strnlen(static_cast<const char*>(data), size));
}

inline std::string BodyText(ZvMsg* m) {
    const void* data = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(m, &data, &size);
    return data ? std::string(static_cast<const char*>(data),
                              strnlen(static_cast<const char*>(data), size))
                : std::string();
}

inline uint64_t U64(ZvMsg* m, const char* field) {
    uint64_t v = 0;
    ZvMsgCopyFieldUINT64(m, field, &v);
    return v;
}

// A failed reply's code, or -1 when `m` is not one.
inline int64_t FailedCode(ZvMsg* m) {
    uint32_t type = 99;
    ZvMsgGetType(m, &type);
    const void* data = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(m, &data, &size);
    if (type != 0 || size != 4 || Text(m, "Zv_Category") != "Zv_System" ||
        Text(m, "Zv_From") != ".router")
        return -1;
    return NS_ZvMQ::LoadLe32(data);
}

inline LLMsgHeader HeaderOf(const Bytes& frame) {
    return NS_ZvMQ::ReadLLMsgHeader(frame.data());
}

// The message in a frame's body after `skip` bytes (a request id or time-out).
inline CZvMsgPtr MessageOf(const Bytes& frame, size_t skip = 0) {
    CZvMsgPtr m;
    uint64_t consumed = 0;
    const size_t at = NS_ZvMQ::kLLMsgHeaderSize + skip;
    ZvMsgCreateMessageFromBlock(frame.data() + at, frame.size() - at, m.Put(), &consumed);
    return m;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Six threads send requests (some of them pings) and two send asynchronous
// requests and read the connection, all on one connection at once; every
// reply must come back to its own caller.
inline ZvErrCode CountAnswered(ZvMsg* reply, void* user) {
    if (FailedCode(reply) == -1) static_cast<std::atomic<int>*>(user)->fetch_add(1);
    return 0;
}

inline void EightThreadsOnOneConnection(ZvMQConnHandle h) {
    constexpr int kSenders = 6, kReceivers = 2, kRounds = 150;
    std::atomic<int> wrong{0}, answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSenders; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string body = std::to_string(t) + "/" + std::to_string(i);
                CZvMsgPtr q = NewMsg("node1.peer", body.c_str(), i % 25 == 0 ? "ping" : nullptr);
                CZvMsgPtr reply;
                if (ZvMQSendMsg(h, q, reply.Put(), 10000) != 0 || BodyText(reply) != body)
                    wrong.fetch_add(1);
            }
        });
    for (int t = 0; t < kReceivers; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CZvMsgPtr q = NewMsg();
                if (ZvMQAsyncSendMsg(h, q, 10000, &CountAnswered, &answered) != 0)
                    wrong.fetch_add(1);
            }
            CZvMsgPtr got;
            while (answered.load() < kReceivers * kRounds) {
                const ZvErrCode rc = ZvMQGetMsg(h, got.Put(), 50);
                if (rc != 0 && rc != zverr::MQ_TIMEOUT) {
                    wrong.fetch_add(1);
                    break;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(answered.load(), kReceivers * kRounds);
    uint32_t status = 0;
    ZvMQGetStatus(h, &status);
    EXPECT_EQ(status, 0x40002u);
}

}  // namespace zvtest
