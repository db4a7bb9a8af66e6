// What the stream tests share: the library started, a test peer on
// loopback with one connection to it, streams put into a state as the
// opening does, server messages offered to a stream, the client's posts as
// the peer received them, and a tick that the test moves.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "frame/registry.h"
#include "mq_test_peer.h"
#include "protocol/msg_view.h"
#include "stream/stream.h"
#include "stream/tick.h"
#include "support/test_storage.h"
#include "zvreplclient/repl.h"
#include "zvsys/msg_block.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"

namespace zvrepltest {

// Lets a test play both clock and server for one stream. SetUp installs TestTick as the library's
// tick source and connects to the peer; Opened then writes the stream's fields directly instead of
// going through a negotiation. From there a test moves g_tick or hands messages to Offer, and
// reads what the client sent through Posts. The tick is shared by the tests of the program, so
// SetUp puts it back to 1000.
inline std::atomic<uint32_t> g_tick{1000};
inline uint32_t TestTick() {
    return g_tick.load();
}

inline constexpr const char* kServer = "node1.replsrv";
inline constexpr uint64_t kChannel = 0x55AA;

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::CaptureLog();
        g_tick = 1000;
        // Installed ahead of ZvReplStartup, so the library starts on the test's tick.
        nm_ZvReplClient::SetTickSource(TestTick);
        ASSERT_EQ(ZvReplStartup(), 0u);
        ASSERT_EQ(ZvMQCreateConnection(&m_conn), 0u);
        ASSERT_EQ(
            ZvMQConnectEx(m_conn, m_peer.ConnectString().c_str(), zvtest::kWaitScaled, nullptr),
            0u);
    }
    void TearDown() override {
        // The stream goes first because it was attached to a storage and a connection; both are
        // given up after it. The tick source is reset once the library has been cleaned up.
        if (m_stream) ZvReplFreeDatastream(m_stream);
        for (CTestStorage* s : m_storages) s->Release();
        ZvReplCleanup();
        ZvMQFreeConnection(m_conn);
        nm_ZvReplClient::SetTickSource(nullptr);
        zvtest::GetCapturedLog();
    }
    static std::string TakeLog() {
        // Returns what was logged since the last capture began and starts a new one, so a second
        // call shows just the later lines.
        std::string log = zvtest::GetCapturedLog();
        zvtest::CaptureLog();
        return log;
    }

    CTestStorage* NewStorage() {
        m_storages.push_back(new CTestStorage);
        return m_storages.back();
    }

    // A stream in `state` on the connection, as the opening leaves it.
    nm_ZvReplClient::CStream* Opened(CTestStorage* storage, uint32_t state, uint32_t flags = 1,
                                     NS_ZvSysScheme::ZvDBScheme* scheme = nullptr) {
        ZvReplDatastream h = nullptr;
        EXPECT_EQ(ZvReplCreateDatastream(&h), 0u);
        // Remembers one stream for TearDown. A test that opens another must free the previous one
        // itself.
        m_stream = h;
        EXPECT_EQ(h->Attach(m_conn, "FUT", flags, scheme, storage), 0u);
        // Taken after Attach has returned and held to the end, so the state becomes visible
        // together with the address, channel and time-out that belong to it.
        nm_ZvReplClient::CStreamLock lock(*h);
        h->m_server_address = kServer;
        h->m_channel = kChannel;
        h->m_session = 0;
        // In milliseconds of the test tick; the time-out tests count from this number.
        h->m_recv_timeout = 30000;
        h->SetState(state);
        nm_ZvReplClient::RegistryInsert(m_conn, h);
        return h;
    }

    // A server message of the stream's channel.
    static CZvMsgPtr ServerMsg(uint32_t type, uint32_t session = 0, uint32_t counter = 0) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, "Zv_Replication_S2C");
        ZvMsgSetType(m, type);
        ZvMsgSetAddrFrom(m, kServer);
        uint8_t chan[16];
        // Lowest byte first, whatever the host order: 0x55AA becomes AA 55 and six zero bytes.
        for (int i = 0; i < 8; ++i) chan[i] = static_cast<uint8_t>(kChannel >> (8 * i));
        for (int i = 0; i < 4; ++i) chan[8 + i] = static_cast<uint8_t>(session >> (8 * i));
        for (int i = 0; i < 4; ++i) chan[12 + i] = static_cast<uint8_t>(counter >> (8 * i));
        ZvMsgSetField(m, "Zv_Repl_Chan", chan, sizeof chan);
        return m;
    }
    static bool Offer(nm_ZvReplClient::CStream* s, ZvMsg* m) {
        nm_ZvReplClient::CReplLLMsg_AsZvMsg view(m);
        // Sender and channel are passed as constants, not read back from the message.
        return s->ProcessMessage(view, kServer, kChannel);
    }

    // The replication posts the peer received, as messages, once every post
    // made so far has arrived (a marker posted behind them has).
    std::vector<CZvMsgPtr> Posts() {
        CZvMsgPtr marker;
        ZvMsgCreateMessage(marker.Put());
        ZvMsgSetCategory(marker, "marker");
        ZvMsgSetAddrTo(marker, kServer);
        EXPECT_EQ(ZvMQPostMsg(m_conn, marker), 0u);
        // The peer's list keeps earlier frames, so the count of markers runs across calls: the
        // second call waits for two. For the same reason the result holds the posts since the
        // connection began, not just the new ones.
        const int wanted = ++m_markers;
        std::vector<CZvMsgPtr> out;
        // At least 400 pauses of 5 ms, about 2 s. If the marker still has not come, the posts
        // found so far are returned without a failure.
        for (int round = 0; round < 400; ++round) {
            // Every round parses the whole list again, so leftovers would appear twice.
            out.clear();
            int markers = 0;
            for (const zvpeer::Bytes& f : m_peer.Received()) {
                // The two bytes are 0x4004 with the low byte first. The message block starts after
                // the 20 bytes skipped here, hence the length check.
                if (f.size() < 20 || f[12] != 0x04 || f[13] != 0x40) continue;  // posts, 0x4004
                CZvMsgPtr m;
                uint64_t used = 0;
                ZvMsgCreateMessageFromBlock(f.data() + 20, f.size() - 20, m.Put(), &used);
                const void* c = nullptr;
                uint64_t n = 0;
                ZvMsgGetBinaryField(m, "Zv_Category", &c, &n);
                if (c && std::strcmp(static_cast<const char*>(c), "marker") == 0)
                    ++markers;
                else
                    out.push_back(std::move(m));
            }
            if (markers >= wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }

    static uint32_t U32(ZvMsg* m, const char* field) {
        // A recognisable start value, so a field that was never written does not pass for 0.
        uint32_t v = 0xDEADBEEF;
        ZvMsgCopyFieldUINT32(m, field, &v);
        return v;
    }
    static uint64_t U64(ZvMsg* m, const char* field) {
        uint64_t v = 0xDEADBEEF;
        ZvMsgCopyFieldUINT64(m, field, &v);
        return v;
    }
    static std::vector<uint8_t> Body(ZvMsg* m) {
        const void* d = nullptr;
        uint64_t n = 0;
        ZvMsgGetBody(m, &d, &n);
        const auto* p = static_cast<const uint8_t*>(d);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }

    zvpeer::CMqTestPeer m_peer;
    ZvMQConnHandle m_conn = nullptr;
    ZvReplDatastream m_stream = nullptr;
    std::vector<CTestStorage*> m_storages;
    int m_markers = 0;
};

}  // namespace zvrepltest
