/*
 * Accepts TCP connections on a dedicated thread and passes each socket to the manager, which owns
 * it from then on. Start opens the socket, fills in the thread's fields and launches it; the
 * thread then sleeps in a poller until the socket, the stop event or the address watch is ready.
 * The thread uses the listener's socket through a pointer and without the lock, so the socket must
 * be open before the thread starts and closed only after it has been joined.
 */
#include "net/conn_listener.h"

#include <cerrno>

#include "module/router_interfaces.h"
#include "plat/poller.h"
#include "plat/udp_socket.h"
#include "runtime/fatal.h"
#include "zvsys/trace.h"

namespace conn {

namespace {

// These keys come back in the poll events and tell the loop which descriptor became ready.
constexpr uint64_t kAcceptKey = 1;
constexpr uint64_t kStopKey = 2;
constexpr uint64_t kAddressKey = 3;

}  // namespace

// ---- the thread ----

void CListThread::Accept() {
    plat::Ipv4Endpoint peer;
    std::error_code ec;
    // Takes one connection per call; others still waiting keep the socket ready and are taken on
    // later rounds.
    plat::UniqueFd sock = m_socket->TryAccept(&peer, ec);
    if (!sock) {
        // Nothing waiting (another readiness took it), or a connection its
        // peer gave up before it was taken: both are silent.
        // By value (errno codes): see TcpListener::TryAccept.
        if (ec.value() == EAGAIN || ec.value() == ECONNABORTED) return;
        ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't accept incoming connection;sock_err %r",
                 ec.value());
        // Out of descriptors or memory: the socket stays ready, so give the
        // system a moment instead of logging in a loop (a stop still ends it).
        StopEvent().Wait(100);
        return;
    }
    ZV_TRACE(ZvLogInfoEx, "conn", "Incoming connection accepted;sock 0x%X;ip '%s';port %u",
             static_cast<uint32_t>(sock.get()), plat::FormatIPv4(peer.address).c_str(),
             static_cast<uint32_t>(peer.port));
    // Ownership moves to the manager here, so the trace that reads sock has to come first.
    m_manager->List_OnAccept(std::move(sock), peer);
}

void CListThread::AddressesChanged(plat::AddressWatch& watch) {
    std::error_code ec;
    const bool changed = watch.TakeChanges(ec);
    // An error is only traced; a change reported along with it still refreshes the statistics.
    if (ec)
        ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't register notification about change ip addr %r",
                 ec.value());
    if (!changed) return;
    ZV_TRACE(ZvLogInfoEx, "conn", "Ip Addresses changed");
    m_manager->RefreshAddressStats();
}

uint32_t CListThread::ListenerThreadProc(void* arg) {
    CListThread* self = static_cast<CListThread*>(arg);
    std::error_code ec;
    // Moved into a local, so the watch closes when this function returns.
    plat::AddressWatch watch = std::move(self->m_watch);
    plat::Poller poller;
    // The chain stops at the first failure and leaves its code in ec. The thread can't work
    // without the poller, the socket or the stop event, so each of these failures is critical,
    // while a missing address watch is tolerated.
    if ((ec = poller.Open()) ||
        (ec = poller.Add(self->m_socket->fd(), kAcceptKey, plat::kPollIn)) ||
        (ec = poller.Add(self->StopEvent().fd(), kStopKey, plat::kPollIn)))
        ROUTER_CRITICAL_SYSCALL_ERROR(ec.value());
    if (watch && (ec = poller.Add(watch.fd(), kAddressKey, plat::kPollIn)))
        ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't register notification about change ip addr %r",
                 ec.value());
    ZV_TRACE(ZvLogInfoEx, "conn", "Listener thread started");

    IThreadWatchDog* watchdog = self->m_services ? self->m_services->GetThreadWatchDog() : nullptr;
    for (;;) {
        // Marked idle around the wait, so that a long quiet spell with no connections doesn't
        // count as busy time.
        if (watchdog) watchdog->MarkIdle();
        // One slot for each key.
        plat::PollEvent events[3];
        size_t n = 0;
        ec = poller.Wait(events, -1, n);
        if (watchdog) watchdog->MarkBusy();
        // The wait is given no time limit, so a return without events is treated as an error too.
        if (ec || n == 0) {
            ZV_TRACE(ZvLogErrorEx, "conn", "Unexpected error in listener");
            ZV_TRACE(ZvLogErrorEx, "conn", "Error in %s (%d)", __FILE__, __LINE__);
            continue;
        }
        // Flags are gathered first so that the handling order doesn't depend on the order of
        // events: a connection that arrives together with a stop is still handed over, while an
        // address change is dropped.
        bool accept = false, stop = false, address = false;
        for (size_t i = 0; i < n; ++i) {
            accept |= events[i].key == kAcceptKey;
            stop |= events[i].key == kStopKey;
            address |= events[i].key == kAddressKey;
        }
        if (accept) self->Accept();
        // StopRequested also catches a stop made during Accept, after this round's events were
        // collected.
        if (stop || self->StopRequested()) break;
        if (address) self->AddressesChanged(watch);
    }
    if (watchdog) watchdog->MarkIdle();
    ZV_TRACE(ZvLogInfoEx, "conn", "Listener thread stopped");
    return 0;
}

// ---- the listener ----

CListener::CListener(IListenerTarget* manager, IModuleServices* services)
    : m_manager(manager), m_services(services) {}

CListener::~CListener() {
    // Joins the thread while the socket and the fields it points to still exist.
    Stop();
}

void CListener::Close(int) {
    // Assigning an empty listener releases the descriptor held before.
    m_socket = plat::TcpListener();
}

ZvErrCode CListener::Create(uint16_t port, int backlog) {
    // Start calls this with m_cs already held, so the lock has to let its owning thread enter
    // again.
    CZvLockGuard guard(m_cs);
    plat::TcpListener::Step step = plat::TcpListener::Step::kNone;
    std::error_code ec;
    m_socket = plat::TcpListener::Listen("0.0.0.0", port, backlog, &step, ec);
    if (!m_socket) {
        // step tells how far Listen got; whatever is neither creation nor listening is reported as
        // a bind failure.
        switch (step) {
            case plat::TcpListener::Step::kCreate:
                ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't create listener socket;sock_err %r",
                         ec.value());
                return zverr::CONN_SOCK_CREATE;
            case plat::TcpListener::Step::kListen:
                ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't start listening ;sock_err %r;backlog %d",
                         ec.value(), backlog);
                return zverr::CONN_SOCK_LISTEN;
            default:
                ZV_TRACE(ZvLogErrorEx, "conn",
                         "Couldn't bind listener socket with port %u; sock_err %r",
                         static_cast<uint32_t>(port), ec.value());
                return zverr::CONN_SOCK_BIND;
        }
    }
    ZV_TRACE(ZvLogInfoEx, "conn", "Listener socket created;sock 0x%X",
             static_cast<uint32_t>(m_socket.fd()));
    return 0;
}

ZvErrCode CListener::Start(uint16_t port, int backlog) {
    // A non-zero m_port doubles as the "started" flag, for Stop as well.
    if (m_port != 0) {
        ZV_TRACE(ZvLogWarningEx, "conn", "Listener already started");
        return zverr::CONN_INVSTATE_LISTENER;
    }
    CZvLockGuard guard(m_cs);
    ZvErrCode r = Create(port, backlog);
    if (r != 0) return r;
    // Set before the launch, because the thread reads these fields without taking the lock.
    m_thread.m_manager = m_manager;
    m_thread.m_socket = &m_socket;
    m_thread.m_services = m_services;
    std::error_code ec;
    m_thread.m_watch = plat::AddressWatch::Open(ec);
    // Listening goes on without the watch; the thread then skips adding it to the poller.
    if (!m_thread.m_watch)
        ZV_TRACE(ZvLogErrorEx, "conn", "Couldn't register notification about change ip addr %r",
                 ec.value());
    r = m_thread.StartWithWatchDog(CListThread::ListenerThreadProc, &m_thread, m_services,
                                   "Listener", 30000, 300000);
    if (r != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, r, "conn",
                 "Couldn't start listener thread; port %d; sys_err %r", static_cast<int>(port),
                 errno);
        // m_port is still 0 here, so Stop would do nothing and the socket has to be closed now.
        Close(0);
        return r;
    }
    // Read back from the socket, because a request for port 0 gets a number chosen by the system.
    // Set last, so a failed start never looks started.
    m_port = m_socket.port();
    ZV_TRACE(ZvLogInfoEx, "conn", "Listener started; port %d", static_cast<int>(m_port));
    return 0;
}

void CListener::Stop() {
    if (m_port == 0) return;
    CZvLockGuard guard(m_cs);
    // The order matters: the thread polls and accepts on m_socket until it ends. Joining with m_cs
    // held can't deadlock on that lock, since the thread's own code doesn't take it.
    m_thread.Stop();
    m_thread.JoinOrDie(1000);
    Close(0);
    // From here Port gives 0 and another Stop returns at once.
    m_port = 0;
    ZV_TRACE(ZvLogInfoEx, "conn", "Listener stopped");
}

}  // namespace conn
