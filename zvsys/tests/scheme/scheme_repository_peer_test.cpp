// The repository request over TCP against the test peer of the
// message-queue client. Without schemas the peer answers every send with the
// request itself: the resolve and the repository request leave as the
// router expects them, and an echo, which is no repository answer, is
// refused. With schemas the peer plays the repository, and the scheme comes
// back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mq_test_peer.h"
#include "scheme_test_util.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_block.h"
#include "zvsys/scheme_url.h"
#include "zvtest/deadline.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ZvDBScheme;

constexpr uint32_t kSendFrame = 0x4015;
constexpr size_t kHeaderSize = 20;

// The message of a send frame: after the header and the 4-byte time-out.
CZvMsgPtr SentMessage(const zvpeer::Bytes& frame) {
    CZvMsgPtr msg;
    uint64_t consumed = 0;
    const size_t at = kHeaderSize + 4;
    EXPECT_EQ(
        ZvMsgCreateMessageFromBlock(frame.data() + at, frame.size() - at, msg.Put(), &consumed),
        0u);
    return msg;
}

std::string Text(ZvMsg* msg, const char* name) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0 || data == nullptr) return "<none>";
    return std::string(static_cast<const char*>(data),
                       strnlen(static_cast<const char*>(data), size));
}

uint32_t TypeOf(ZvMsg* msg) {
    uint32_t type = 99;
    ZvMsgGetType(msg, &type);
    return type;
}

// Asks for a scheme asynchronously and reads the connection until the
// callback has run (at most 5 s); the scheme, if any, is the caller's.
struct AsyncResult {
    int calls = 0;
    ZvErrCode rc = 1;
    ZvDBScheme* scheme = nullptr;
};

AsyncResult RequestAsync(ZvMQConnHandle handle, const char* url) {
    AsyncResult result;
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrlAsync(
                  url, handle, 2000, nullptr,
                  [](ZvErrCode rc, ZvDBScheme* scheme, void* user) {
                      auto* r = static_cast<AsyncResult*>(user);
                      ++r->calls;
                      r->rc = rc;
                      r->scheme = scheme;
                  },
                  &result),
              0u);
    EXPECT_EQ(result.calls, 0);  // answered inside GetMsg, not before
    for (int i = 0; i < 50 && result.calls == 0; ++i) {
        CZvMsgPtr msg;
        const ZvErrCode rc = ZvMQGetMsg(handle, msg.Put(), 100);
        EXPECT_TRUE(rc == 0 || rc == zverr::MQ_TIMEOUT) << rc;
    }
    return result;
}

class SchemeRepositoryPeerTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ZvMQStartup(), 0u);
        ASSERT_EQ(ZvMQCreateConnection(&m_handle), 0u);
        ASSERT_EQ(
            ZvMQConnectEx(m_handle, m_peer.ConnectString().c_str(), zvtest::kWaitScaled, nullptr),
            0u);
    }
    void TearDown() override {
        ZvMQFreeConnection(m_handle);
        ZvMQCleanup();
    }

    // The resolve and the repository request, as the peer received them.
    void ExpectRequests(size_t from) {
        zvpeer::Bytes frame;
        ASSERT_TRUE(m_peer.WaitFrame(kSendFrame, from, 2000, &frame));
        CZvMsgPtr resolve = SentMessage(frame);
        EXPECT_EQ(Text(resolve, "Zv_Category"), "Zv_System");
        EXPECT_EQ(TypeOf(resolve), 9u);
        const void* body = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(resolve, &body, &size);
        ASSERT_GE(size, 12u);
        EXPECT_EQ(std::string(static_cast<const char*>(body) + 4, 8), std::string("schemas", 8));

        ASSERT_TRUE(m_peer.WaitFrame(kSendFrame, from + 1, 2000, &frame));
        CZvMsgPtr request = SentMessage(frame);
        EXPECT_EQ(Text(request, "Zv_Category"), "_SchemaRepository_");
        EXPECT_EQ(TypeOf(request), 0u);
        EXPECT_EQ(Text(request, "schema_name"), "Orders");
        // The echoed resolve answers with its own body: the address is what
        // that body begins with, the name's length 8.
        EXPECT_EQ(Text(request, "Zv_To"), "\x08");
    }

    zvpeer::CMqTestPeer m_peer;
    ZvMQConnHandle m_handle = nullptr;
};

TEST_F(SchemeRepositoryPeerTest, Synchronous) {
    const size_t from = m_peer.ReceivedCount();
    ZvDBScheme* out = nullptr;
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|schemas|Orders", m_handle, 2000, nullptr),
              zverr::COMMON_INTERNAL_ERROR);
    EXPECT_EQ(out, nullptr);
    ExpectRequests(from);
}

TEST_F(SchemeRepositoryPeerTest, AsynchronousAnswerInsideGetMsg) {
    const size_t from = m_peer.ReceivedCount();
    const AsyncResult result = RequestAsync(m_handle, "|MQ|schemas|Orders");
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.rc, zverr::COMMON_INTERNAL_ERROR);
    EXPECT_EQ(result.scheme, nullptr);
    ExpectRequests(from);
}

// The peer as the schema repository, holding the scheme "Orders".
class SchemeRepositoryAnswerTest : public testing::Test {
  protected:
    static zvpeer::PeerOptions WithOrders(SchemePtr* orders) {
        *orders = Build(kOrdersText, "Orders");
        uint64_t size = 0;
        ZvSchemeSaveSchemeToBlock2(orders->get(), nullptr, &size, 2);
        zvpeer::Bytes block(size);
        EXPECT_EQ(ZvSchemeSaveSchemeToBlock2(orders->get(), block.data(), &size, 2), 0u);
        zvpeer::PeerOptions options;
        options.schemas["Orders"] = block;
        return options;
    }

    void SetUp() override {
        ASSERT_NE(m_orders.get(), nullptr);
        ASSERT_EQ(ZvMQStartup(), 0u);
        ASSERT_EQ(ZvMQCreateConnection(&m_handle), 0u);
        ASSERT_EQ(
            ZvMQConnectEx(m_handle, m_peer.ConnectString().c_str(), zvtest::kWaitScaled, nullptr),
            0u);
    }
    void TearDown() override {
        ZvMQFreeConnection(m_handle);
        ZvMQCleanup();
    }

    SchemePtr m_orders;
    zvpeer::CMqTestPeer m_peer{WithOrders(&m_orders)};
    ZvMQConnHandle m_handle = nullptr;
};

TEST_F(SchemeRepositoryAnswerTest, SynchronousRequestBringsTheSchemeBack) {
    ZvDBScheme* out = nullptr;
    ASSERT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|schemas|Orders", m_handle, 2000, nullptr), 0u);
    SchemePtr got(out);
    EXPECT_NE(ZvSchemeEqualSchemes(got.get(), m_orders.get()), 0);

    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|schemas|Unknown", m_handle, 2000, nullptr),
              zverr::DB_EMPTY_SCHEME);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SchemeRepositoryAnswerTest, AsynchronousRequestAnswersInsideGetMsg) {
    const AsyncResult result = RequestAsync(m_handle, "|MQ|schemas|Orders");
    ASSERT_EQ(result.calls, 1);
    EXPECT_EQ(result.rc, 0u);
    SchemePtr got(result.scheme);
    ASSERT_NE(got.get(), nullptr);
    EXPECT_NE(ZvSchemeEqualSchemes(got.get(), m_orders.get()), 0);
}

}  // namespace
