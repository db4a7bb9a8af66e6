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
// after each connect), serves a newly registered stream at once (it is
// created and opened without waiting for a pass: AddDataStream wakes the
// thread with a message the connection posts to itself through the router;
// without the router's echo the passes serve it), and after an error or a
// failed connect pauses the
// reconnect pause before connecting again (logging in again when Login
// was made).
//
// The destructor sets the stop event and the thread's stop token and joins
// the thread without holding the connection lock: a thread blocked in a
// receive ends within one receive time-out. It closes no data stream:
// owners ask theirs to close and be removed (state 7) and wait for state 8
// first.
//
// Transactions take one road on the connection, on the thread that calls
// them and under the connection lock (ext/tx_routine.h holds it):
// CreateMessage addresses a request to the trading service "VALMO_SRV",
// resolved anew each time; SendAndWaitReply sends it and returns the
// reply's type and body, either sending on the calling thread or, with a
// wait, through a send job on the layer's sender thread "tx-send" while the
// calling thread runs the wait callback between tests of the job's
// completion; CheckReplyType turns an unexpected reply type into the
// exception. Every failure on the road raises ext::ZvTransactionError
// (codes in ext/errors.h); the library code of a failed call is only
// logged.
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
#include <functional>
#include <memory>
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
#include "zvsys/msg.h"

class CZvEnvironment;
namespace ext {
struct library_calls;
// Called again and again while a transaction waits for its reply; it sets
// the pace of the wait (the terminal's WaitPump takes one step of the event
// loop or 10 ms).
using WaitCallback = std::function<void()>;
}  // namespace ext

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

    // Registers a stream and wakes the message thread, which creates and
    // opens it at once; a stream whose create or open failed is tried again
    // at the pace of the service passes.
    void AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase> stream);
    // Calls Create of every registered stream, under the connection lock.
    void CreateDataStreams();
    // One service pass over the registered streams (the message thread
    // runs one every stream service interval).
    void ServiceDataStreams();

    // --- The road of a transaction ---

    // The trading service and the category of its requests.
    static constexpr const char* kTradingService = "VALMO_SRV";
    static constexpr const char* kTradingCategory = "VALMO_MSG";

    // The trading service's address. Throws ext::zv_error: without a
    // connection handle COMMON:OBJECT_NOT_INITED, a failed resolution with
    // the client's code (logged "ZvMQServiceResolve failed").
    std::string ResolveService();
    // A new request in `request` with "Zv_To" the service's address,
    // "Zv_Category" kTradingCategory and "Zv_Type" `type`; false (logged
    // with the code) when the message library fails. ResolveService's
    // exceptions pass through.
    bool CreateMessage(CZvMsgPtr& request, uint32_t type);
    // Sets the request's body to a copy of `body`, sends it with the
    // environment's send time-out and stores the reply in `reply` (which
    // must be empty), its type and body (pointing into the reply) in the
    // out-parameters. Without `wait` the calling thread sends; with one the
    // send runs as a send job on "tx-send" while the calling thread calls
    // *wait between tests of the job's completion (an empty *wait: the
    // calling thread blocks until the job is done). An exception of the
    // callback passes through and leaves the job to finish by itself.
    // Failures raise ext::ZvTransactionError with code 0.
    void SendAndWaitReply(CZvMsgPtr& request, CZvMsgPtr& reply, const void* body, uint64_t size,
                          uint32_t& reply_type, const void*& reply_body, uint64_t& reply_size,
                          const ext::WaitCallback* wait);
    // Never returns: raises ext::ZvTransactionError for a reply of an
    // unexpected type: 99 code 1, 100 code 2, 0 code 3, any other code 4,
    // with the texts built from the reply's body (read in place).
    [[noreturn]] static void CheckReplyType(uint32_t reply_type, const void* reply_body,
                                            uint64_t reply_size);

    // One send on the sender thread, owned jointly by the waiting thread
    // and the queued work (send_job.cpp).
    struct SendJob;
    // The work the sender thread runs for a job: the send, then the job's
    // completion.
    static void SendJobProc(const std::shared_ptr<SendJob>& job);

    const ext::library_calls& Calls() const { return m_calls; }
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
    // `woken`: the message was the connection's wake-up.
    bool ReceiveOne(bool& woken);
    // The pause before a reconnect; false when the thread must end.
    bool PauseBeforeReconnect(const std::stop_token& stop);
    void OnRouterStatusMessage();
    void FreeConnectionObject();
    // Serves one stream by its state (the body of a service pass); with
    // `open_at_once` a stream that is created is opened in the same call.
    // False when the stream was dropped from the vector at `index`.
    bool ServeDataStream(size_t index, bool open_at_once);
    // On the wake-up: creates and opens the streams registered since the
    // wake-up before that are still new.
    void ServiceNewDataStreams();
    // Posts the wake-up message to this connection's own address, so that a
    // receive waiting for a message returns now.
    void WakeMessageThread();
    // Whether a message is this connection's wake-up.
    static bool IsWakeMessage(ZvMsg* msg);
    static bool LoginAccepted(ZvErrCode code);

    CZvEnvironment* m_environment;
    const ext::library_calls& m_calls;
    std::string m_role;
    ext::basic_string<char> m_connection_string;
    std::vector<ext::ref_ptr<ext::CZvDataStreamBase>> m_data_streams;
    // The streams registered and not yet served at once, or by a pass, to
    // an open (each is in m_data_streams; guarded by the connection lock).
    std::vector<ext::CZvDataStreamBase*> m_new_streams;
    // The constructor's connect is the thread's first: it is not repeated.
    bool m_connected_at_construction = false;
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
