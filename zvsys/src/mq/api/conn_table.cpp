/*
 * Maps connection handles to reference-counted connection objects behind one lock. A new handle
 * starts with the shared null connection; Connect puts an engine in its place, and Disconnect puts
 * the null connection back. The lock covers the map, the handlers meant for every connection and
 * the plugins, but an object's own Connect and Disconnect run after it is released, on a reference
 * taken under it. Create needs a Startup first, and Cleanup empties the table again.
 */
#include "mq/api/conn_table.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "mq/api/null_conn.h"
#include "mq/mq_log.h"
#include "mq/wire/conn_string.h"
#include "mq/wire/frame.h"
#include "plat/clock.h"

namespace NS_ZvMQ {

namespace {

CConnTable* g_table = nullptr;

// Sockets need no start on this system; a failure would come back as an
// error number here.
int StartSystemSockets() {
    return 0;
}
void StopSystemSockets() {}

// A handle is a counter value carried in a pointer type, not an address, so a stale one is simply
// not found in the map.
uint64_t Key(ZvMQConnHandle handle) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

ZvMQConnHandle HandleOf(uint64_t key) {
    return reinterpret_cast<ZvMQConnHandle>(static_cast<uintptr_t>(key));
}

}  // namespace

SocketLayer SystemSockets() {
    return {&StartSystemSockets, &StopSystemSockets};
}

CConnTable* Table() {
    return g_table;
}

void MakeConnTable() {
    g_table = new CConnTable;
}

void DropConnTable() {
    delete g_table;
    g_table = nullptr;
}

CConnTable::CConnTable(SocketLayer sockets, EngineMaker make)
    : m_sockets(sockets), m_make_engine(make) {}

// Detach gives up each reference without releasing it, so connections left here are not
// disconnected. Cleanup is the orderly way.
CConnTable::~CConnTable() {
    for (auto& [handle, connection] : m_connections) connection.detach();
}

ZvErrCode CConnTable::Startup() {
    return m_count.Start([&]() -> ZvErrCode {
        if (const int error = m_sockets.start()) {
            ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::MQ_WINSOCK_INIT,
                          "Couldn't initialize WinSock library;error %s", std::strerror(error));
            return zverr::MQ_WINSOCK_INIT;
        }
        {
            CZvLockGuard guard(m_lock);
            // m_every outlives Cleanup, so handlers registered for every connection carry over to
            // the next start; only this default entry is set anew.
            if (!m_started) {
                m_started = true;
                m_every.Set(kSysDefaultHandled, MakeHandlerRecord(nullptr, nullptr));
            }
        }
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn, "MQ library started.");
        return 0;
    });
}

void CConnTable::Cleanup() {
    m_count.Stop([&] {
        Map taken;
        {
            CZvLockGuard guard(m_lock);
            // Emptying the map and clearing m_started under one lock keeps Create from slipping in
            // a connection that this call would miss. The disconnects then run without the lock,
            // and the sockets stop after the last of them.
            taken.swap(m_connections);
            m_started = false;
        }
        for (auto& [handle, connection] : taken) {
            connection->Disconnect();
            connection = {};
        }
        taken.clear();
        m_sockets.stop();
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn, "MQ library stopped");
    });
}

ZvErrCode CConnTable::Create(ZvMQConnHandle* handle) {
    if (handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_lock);
    if (!m_started) return zverr::MQ_NOT_INITIALIZED_YET;
    // The number only goes up, so a freed handle doesn't come back for another connection. 0 must
    // not be given out: RegisterLLMsgHandler takes it to mean every connection.
    const uint64_t key = m_last_handle.fetch_add(1, std::memory_order_relaxed) + 1;
    m_connections.emplace(key, CZvRcPtr<IMQConnection>::Share(TheNullConnection()));
    *handle = HandleOf(key);
    ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff, "New connection created;mq-conn 0x" ZVMQ_CONN_FMT, key);
    return 0;
}

ZvErrCode CConnTable::Free(ZvMQConnHandle handle) {
    CZvRcPtr<IMQConnection> old;
    {
        CZvLockGuard guard(m_lock);
        const auto it = m_connections.find(Key(handle));
        if (it == m_connections.end()) return zverr::MQ_INVALID_CONN_HANDLE;
        // The reference taken here keeps the object alive for the Disconnect outside the lock,
        // while new lookups already miss the handle.
        old = std::move(it->second);
        m_connections.erase(it);
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff, "Connection erased;mq-conn 0x" ZVMQ_CONN_FMT,
                 Key(handle));
    }
    old->Disconnect();
    return 0;
}

ZvErrCode CConnTable::Disconnect(ZvMQConnHandle handle) {
    CZvRcPtr<IMQConnection> old;
    {
        CZvLockGuard guard(m_lock);
        const auto it = m_connections.find(Key(handle));
        if (it == m_connections.end()) return zverr::MQ_INVALID_CONN_HANDLE;
        old = std::exchange(it->second, CZvRcPtr<IMQConnection>::Share(TheNullConnection()));
    }
    old->Disconnect();
    return 0;
}

// Leaves *fatal at 1 for a failure that comes before the engine's own Connect, which gets it as 0
// and may change it.
ZvErrCode CConnTable::Connect(ZvMQConnHandle handle, const char* conn_str, uint32_t timeout_ms,
                              int* fatal) {
    if (fatal) *fatal = 1;
    if (conn_str == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvRcPtr<IMQConnection> engine;
    {
        CZvLockGuard guard(m_lock);
        const auto it = m_connections.find(Key(handle));
        if (it == m_connections.end()) return zverr::MQ_INVALID_CONN_HANDLE;
        if (it->second->GetStatus() != 1) return zverr::MQ_ALREADY_CONNECTED;
        if (const ZvErrCode rc = m_make_engine(conn_str, Key(handle), m_plugins, &engine))
            return rc;
        // The old object is released without a disconnect: it is not
        // connected (status 1).
        it->second = engine;
        // Done before the engine connects and under the lock that guards m_every: a handler
        // registered for every connection at the same time is either in these records or finds the
        // engine in the map.
        for (const auto& [type, record] : m_every.Records())
            engine->RegisterLLMsgHandler(type, &record);
    }
    // The local reference keeps the engine alive if another thread frees or disconnects the handle
    // meanwhile.
    if (fatal) *fatal = 0;
    return engine->Connect(conn_str, timeout_ms, fatal);
}

ZvErrCode CConnTable::ConnectWithTimeoutItem(ZvMQConnHandle handle, const char* conn_str,
                                             int* fatal) {
    constexpr int32_t kDefaultTimeoutMs = 3000;
    if (conn_str == nullptr) {
        if (fatal) *fatal = 1;
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    // Without TIMEOUT in the string 3000 ms apply. The cast makes a negative value very long: -1
    // would become 4294967295 ms.
    const auto timeout = GetConnectIntValue(conn_str, "TIMEOUT").value_or(kDefaultTimeoutMs);
    return Connect(handle, conn_str, static_cast<uint32_t>(timeout), fatal);
}

CZvRcPtr<IMQConnection> CConnTable::Find(ZvMQConnHandle handle) {
    CZvLockGuard guard(m_lock);
    const auto it = m_connections.find(Key(handle));
    if (it == m_connections.end())
        return CZvRcPtr<IMQConnection>::Share(TheInvalidHandleConnection());
    return it->second;
}

// The reference passes to the caller, who has to release it. The shared null connection isn't
// handed out but reported as not connected.
ZvErrCode CConnTable::GetInterface(ZvMQConnHandle handle, IMQConnection** connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *connection = nullptr;
    CZvLockGuard guard(m_lock);
    const auto it = m_connections.find(Key(handle));
    if (it == m_connections.end()) return zverr::MQ_INVALID_CONN_HANDLE;
    if (it->second.get() == TheNullConnection()) return zverr::MQ_NOT_CONNECTED_YET;
    *connection = CZvRcPtr<IMQConnection>(it->second).detach();
    return 0;
}

ZvErrCode CConnTable::RegisterLLMsgHandler(ZvMQConnHandle handle, uint32_t system_type,
                                           ZvLLMsgHandler callback, void* user) {
    if (!IsUserSystemType(system_type)) return zverr::CONN_LL_INVALID_SYS_TYPE;
    CZvLockGuard guard(m_lock);
    const ZvLLMsgHandlerRecord record = MakeHandlerRecord(callback, user);
    if (Key(handle) != 0) return Find(handle)->RegisterLLMsgHandler(system_type, &record);
    // Kept for the engines that Connect makes later; the loop serves the connections already
    // there.
    m_every.Set(system_type, record);
    // Connections that are not connected answer with an error and store
    // nothing; that is expected here.
    for (auto& [key, connection] : m_connections)
        connection->RegisterLLMsgHandler(system_type, &record);
    return 0;
}

ZvErrCode CConnTable::RegisterPlugin(const char* name, ZvMQPluginCreate create) {
    CZvLockGuard guard(m_lock);
    return m_plugins.Register(name, create);
}

ZvErrCode CConnTable::UnregisterPlugin(const char* name) {
    CZvLockGuard guard(m_lock);
    return m_plugins.Unregister(name);
}

// *count is the number of handles on the way in and the index of the answering one on the way out;
// a timeout leaves it as it was. Each round starts at index 0, so earlier handles come first.
ZvErrCode CConnTable::GetMsgFromMultiple(uint64_t* count, const ZvMQConnHandle* handles,
                                         ZvMsg** msg, uint32_t timeout_ms) {
    if (!m_multiple_warned.exchange(true))
        ZVMQ_LOG(NS_ZvSys::kLogWarning, kTraceOn, " ZvMQGetMsgFromMultiple is deprecated.");
    if (count == nullptr || *count == 0 || handles == nullptr || msg == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    const uint64_t n = *count;
    const uint32_t start = plat::TickCount32();
    for (;;) {
        for (uint64_t i = 0; i < n; ++i) {
            const ZvErrCode rc = Find(handles[i])->GetMsg(msg, 0);
            // An error ends the call just as a message does: one from handles[2] returns with
            // *count = 2.
            if (rc != zverr::MQ_TIMEOUT) {
                *count = i;
                return rc;
            }
        }
        // The unsigned difference survives a tick wrap: from 0xFFFFFFF0 to 0x10 it is 32 ms. A
        // timeout of 0xFFFFFFFF can't be exceeded, so that call waits until a handle answers.
        if (plat::TickCount32() - start > timeout_ms) return zverr::MQ_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ZvErrCode CConnTable::PostMultipleMsgs(ZvMQConnHandle handle, ZvMsg* const* msgs, uint32_t count,
                                       uint32_t* results) {
    if (results == nullptr || count == 0 || msgs == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Checked for the whole batch before the first post, so a null entry can't leave it half sent.
    for (uint32_t i = 0; i < count; ++i)
        if (msgs[i] == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;

    // The first post also tests the connection: these three codes end the call with results
    // unwritten. Later failures, even a lost connection, go into results and the rest are still
    // tried.
    const ZvErrCode first = Find(handle)->PostMsg(msgs[0]);
    if (first == zverr::MQ_NOT_CONNECTED_YET || first == zverr::MQ_INVALID_CONNECTION ||
        first == zverr::MQ_INVALID_CONN_HANDLE)
        return first;
    results[0] = first;
    bool all = first == 0;
    for (uint32_t i = 1; i < count; ++i) {
        results[i] = Find(handle)->PostMsg(msgs[i]);
        all = all && results[i] == 0;
    }
    return all ? ZvErrCode{0} : zverr::MQ_NOT_ALL_POSTED;
}

}  // namespace NS_ZvMQ
