// CConnTable: the process's connection table. It turns handles into
// connection objects, counts the library's starts, and keeps the plug-in
// registry and the low-level handlers for every connection.
//
// Handles are issued 1, 2, 3, ... from an atomic counter that is never reset
// (not even by the last cleanup), so no handle is reused in the process. A
// handle maps to the shared not-connected object until a connect builds an
// engine for it.
//
// Locks, outermost first: the start count's own mutex (held through a whole
// first start or last cleanup), m_lock (re-entrant; the map, the started
// flag, the registry, the every-connection handlers). Under m_lock the only
// calls into a connection object are AddRef, Release of a replaced object,
// GetStatus and RegisterLLMsgHandler; Connect, Disconnect, the last Release
// of a freed object and every operation of an export run outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "mq/engine/ll_handlers.h"
#include "mq/engine/transport_choice.h"
#include "zvsys/lock.h"
#include "zvsys/mq_connection.h"
#include "zvsys/start_count.h"

namespace NS_ZvMQ {

// Starting and stopping the system's socket layer around the library's
// first start and last cleanup.
struct SocketLayer {
    // 0, or the system's error number.
    int (*start)();
    void (*stop)();
};
SocketLayer SystemSockets();

// Builds the engine for a connect string (the transport choice by default).
using EngineMaker = ZvErrCode (*)(const char* conn_str, uint64_t conn_id,
                                  const CPluginRegistry& plugins, CZvRcPtr<IMQConnection>* engine);

class CConnTable {
  public:
    explicit CConnTable(SocketLayer sockets = SystemSockets(), EngineMaker make = &MakeEngine);
    // Connections still in the table are left alone: a plug-in's code may be
    // unloaded before this library.
    ~CConnTable();
    CConnTable(const CConnTable&) = delete;
    CConnTable& operator=(const CConnTable&) = delete;

    // Counted. A failed first start leaves the count at 0, so the next start
    // tries again.
    ZvErrCode Startup();
    void Cleanup();
    int32_t StartCount() const { return m_count.Count(); }

    ZvErrCode Create(ZvMQConnHandle* handle);
    ZvErrCode Free(ZvMQConnHandle handle);
    ZvErrCode Disconnect(ZvMQConnHandle handle);
    ZvErrCode Connect(ZvMQConnHandle handle, const char* conn_str, uint32_t timeout_ms, int* fatal);
    // Connect with the time-out of the item TIMEOUT (3000 ms when it is
    // missing or empty).
    ZvErrCode ConnectWithTimeoutItem(ZvMQConnHandle handle, const char* conn_str, int* fatal);

    // The handle's object with a reference for the caller: the
    // invalid-handle object for an unknown handle.
    CZvRcPtr<IMQConnection> Find(ZvMQConnHandle handle);
    ZvErrCode GetInterface(ZvMQConnHandle handle, IMQConnection** connection);

    ZvErrCode RegisterLLMsgHandler(ZvMQConnHandle handle, uint32_t system_type,
                                   ZvLLMsgHandler callback, void* user);
    ZvErrCode RegisterPlugin(const char* name, ZvMQPluginCreate create);
    ZvErrCode UnregisterPlugin(const char* name);

    ZvErrCode GetMsgFromMultiple(uint64_t* count, const ZvMQConnHandle* handles, ZvMsg** msg,
                                 uint32_t timeout_ms);
    ZvErrCode PostMultipleMsgs(ZvMQConnHandle handle, ZvMsg* const* msgs, uint32_t count,
                               uint32_t* results);

    // The every-connection handlers, in ascending type.
    std::vector<std::pair<uint32_t, ZvLLMsgHandlerRecord>> EveryConnectionHandlers() const {
        return m_every.Records();
    }

  private:
    using Map = std::map<uint64_t, CZvRcPtr<IMQConnection>>;

    const SocketLayer m_sockets;
    const EngineMaker m_make_engine;
    CZvStartCount m_count;

    mutable CZvLock m_lock;
    bool m_started = false;
    Map m_connections;
    std::atomic<uint64_t> m_last_handle{0};
    CPluginRegistry m_plugins;
    CLLHandlerMap m_every;

    std::atomic<bool> m_multiple_warned{false};
};

// The table of the process: made by the library's load after the null
// connections and the counter frequencies, destroyed in reverse at unload.
// Null outside that span.
CConnTable* Table();
void MakeConnTable();
void DropConnTable();

}  // namespace NS_ZvMQ
