/*
 * Answers every connection operation with fixed values, for handles that have no engine behind
 * them. One template holds all the answers, and two final classes differ only in its error code
 * and status word. The objects hold no state, so threads can share them without a lock. They must
 * be made before the connection table and dropped after it, since the table's handles point to
 * them.
 */
#include "mq/api/null_conn.h"

namespace NS_ZvMQ {

namespace {

// Every operation that needs the router gives kCode; the status word is
// kStatus.
template <ZvErrCode kCode, uint32_t kStatus>
class CNoConnection : public IMQConnection {
  public:
    // Counted pointers call these as for any connection, but the constant 1 means no release ever
    // destroys the shared object. Only DropNullConnections does.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }

    // Differs from the other operations by not giving kCode: a handle is connected by building an
    // engine for it, not through this shared object. *fatal is left as it was.
    ZvErrCode Connect(const char*, uint32_t, int*) override { return zverr::COMMON_INTERNAL_ERROR; }
    void Disconnect() override {}
    ZvErrCode Login(const char*, uint32_t*) override { return kCode; }
    ZvErrCode Logout() override { return kCode; }
    ZvErrCode GetMsg(ZvMsg**, uint32_t) override { return kCode; }
    ZvErrCode PostMsg(ZvMsg*) override { return kCode; }
    ZvErrCode AsyncSendMsg(ZvMsg*, uint32_t, ZvMQMsgCallback, void*) override { return kCode; }
    ZvErrCode SendMsg(ZvMsg*, ZvMsg**, uint32_t) override { return kCode; }
    ZvErrCode PostReplyMsg(ZvMsg*, ZvMsg*) override { return kCode; }
    uint32_t GetStatus() override { return kStatus; }
    uint32_t GetLastLoginId() override { return 0; }
    uint32_t GetStateLoginId() override { return 0; }
    ZvErrCode GetNodeName(char*, uint64_t*) override { return kCode; }
    ZvErrCode GetAppName(char*, uint64_t*) override { return kCode; }
    ZvErrCode ServiceRegister(const char*, uint8_t) override { return kCode; }
    ZvErrCode ServiceUnregister(const char*) override { return kCode; }
    ZvErrCode ServiceResolve(const char*, char*, uint64_t*, const char* const*, uint32_t,
                             ZvMQMsgCallback, void*) override {
        return kCode;
    }
    bool IsAdmin(const char*) override { return false; }
    ZvErrCode GetMsgEx(ZvMsg**, uint32_t, void*) override { return kCode; }
    ZvErrCode RegisterLLMsgHandler(uint32_t, const ZvLLMsgHandlerRecord*) override { return kCode; }
    ZvErrCode PostLLMsg(uint32_t, uint32_t, const void*, uint32_t) override { return kCode; }
    ZvErrCode Ioctl(ZvMQIoctlRequest*) override { return kCode; }
};

class NullConnection final : public CNoConnection<zverr::MQ_NOT_CONNECTED_YET, 1> {};
class InvalidHandleConnection final : public CNoConnection<zverr::MQ_INVALID_CONN_HANDLE, 4> {};

NullConnection* g_null = nullptr;
InvalidHandleConnection* g_invalid = nullptr;

}  // namespace

void MakeNullConnections() {
    g_null = new NullConnection;
    g_invalid = new InvalidHandleConnection;
}

// Deletes through the final types. Clearing the pointers makes a second call harmless, as deleting
// null does nothing.
void DropNullConnections() {
    delete g_invalid;
    delete g_null;
    g_invalid = nullptr;
    g_null = nullptr;
}

IMQConnection* TheNullConnection() {
    return g_null;
}

IMQConnection* TheInvalidHandleConnection() {
    return g_invalid;
}

}  // namespace NS_ZvMQ
