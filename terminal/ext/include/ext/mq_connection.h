// CZvMQConnection: one connection of a terminal (or of the launcher) to the
// local router, with the message thread that serves it.
//
// The constructor makes the message-queue connection, connects it with the
// environment's connection string, the role and "_" put in front of every
// APPNAME value ("trade" and X give trade_X), and starts the thread
// "mq:<role>"; it throws ext::zv_error when the first connect fails (no
// thread is left behind) and ext::win32_exception when the thread cannot
// start. The thread then keeps the connection up by itself: it receives
// with the environment's receive time-out, offers every message, and every
// receive that brought none, to the replication client, tells the status
// listeners of router status messages, runs a service pass over the
// registered data streams every stream service interval (and at once
// after each connect), and after an error or a failed connect pauses the
// reconnect pause before connecting again (logging in again when Login
// was made).
//
// The destructor sets the stop event and the thread's stop token and joins
// the thread without holding the connection lock: a thread blocked in a
// receive ends within one receive time-out. It closes no data stream:
// owners ask theirs to close and be removed (state 7) and wait for state 8
// first.
//
// Threads and locks: the creating thread constructs, destroys, logs in and
// adds streams and listeners; the message thread runs everything else.
// The connection lock (re-entrant) guards making, connecting, logging in
// and freeing the message-queue connection and the data stream vector; it
// is taken before a stream's lock, never while holding one. Status
// listeners are called on the message thread with no lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ext/data_stream.h"
#include "ext/event.h"
#include "ext/ref_ptr.h"
#include "ext/string.h"
#include "zvsys/lock.h"
#include "zvsys/mq.h"

class CZvEnvironment;
namespace ext {
struct library_calls;
}

// Told of each router status the connection receives (status word 0x10000:
// the router is disconnected).
class IRouterStatusListener {
  public:
    virtual ~IRouterStatusListener() = default;
    virtual void RouterStatusChanged(uint32_t status) = 0;
};

class CZvMQConnection {
  public:
    // The status GetRouterStatus reports when the status cannot be read.
    static constexpr uint32_t kRouterDisconnected = 0x10000;

    // A new connection, or null when memory runs out; the constructor's
    // exceptions pass through.
    static CZvMQConnection* Create(CZvEnvironment* environment, const char* role);
    CZvMQConnection(CZvEnvironment* environment, const char* role);
    virtual ~CZvMQConnection();
    CZvMQConnection(const CZvMQConnection&) = delete;
    CZvMQConnection& operator=(const CZvMQConnection&) = delete;

    // Logs in at the router with "USERNAME=<user>;PASSWORD=<password>" now
    // and after every reconnect; the message-queue client's code, 0 for
    // success. A user name or password holding ";" or "," (which would cut
    // the text into other keys at the router) is refused with
    // COMMON:WRONG_ARGUMENTS and nothing is sent.
    ZvErrCode Login(const char* user, const char* password);
    ZvErrCode InternalLogin();
    ZvErrCode Logout();

    uint32_t GetRouterStatus();
    std::string GetNodeName();
    // Stores the status, then tells every listener in the order they came.
    void NotifyStatus(uint32_t status);
    void AddStatusListener(IRouterStatusListener* listener);
    // The status and node name last seen on a router status message.
    uint32_t RouterStatus() const;
    std::string NodeName() const;

    // Registers a stream; it is served from the next service pass on.
    void AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase> stream);
    // Calls Create of every registered stream, under the connection lock.
    void CreateDataStreams();
    // One service pass over the registered streams (the message thread
    // runs one every stream service interval).
    void ServiceDataStreams();

    ZvMQConnHandle GetConnectionHandle() const { return m_handle.load(std::memory_order_acquire); }
    CZvLock* GetConnectionLock() { return &m_lock; }
    CZvEnvironment* GetEnvironment() const { return m_environment; }
    const std::string& GetConnectionString() const { return m_connection_string; }

  private:
    bool MQConnect();
    // The log-in after a connect: true when it counts as connected.
    bool LogInAfterConnect();
    void ProcessMessageThreadProc(std::stop_token stop);
    void ReceiveLoop(const std::stop_token& stop);
    // One receive and what follows it; false when the loop must end.
    bool ReceiveOne();
    // The pause before a reconnect; false when the thread must end.
    bool PauseBeforeReconnect(const std::stop_token& stop);
    void OnRouterStatusMessage();
    void FreeConnectionObject();
    static bool LoginAccepted(ZvErrCode code);

    CZvEnvironment* m_environment;
    const ext::library_calls& m_calls;
    std::string m_role;
    ext::basic_string<char> m_connection_string;
    std::vector<ext::ref_ptr<ext::CZvDataStreamBase>> m_data_streams;
    std::atomic<ZvMQConnHandle> m_handle{nullptr};
    ext::basic_string<char> m_login;
    ext::basic_string<char> m_user;
    ext::basic_string<char> m_password;
    uint32_t m_login_arg = 0;
    // The last log-in with a text failed: an already connected handle is
    // logged in again.
    bool m_login_failed = false;
    ext::event m_stop;
    CZvLock m_lock;

    mutable std::mutex m_status_mutex;
    std::vector<IRouterStatusListener*> m_status_listeners;
    uint32_t m_router_status = 0;
    std::string m_node_name;

    std::jthread m_thread;  // last: started when everything else is made
};
