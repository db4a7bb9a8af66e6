// The router's TCP listener: conn::CListener owns the listening socket (on
// every address of the machine) and conn::CListThread, the thread
// "ListenerThread" (watched as "Listener") that takes incoming connections,
// one per readiness of the socket, and hands each to the connection
// manager with the peer's address. The same thread watches the machine's
// IPv4 addresses and has the manager refresh its address statistics when
// they change.
//
// Start, Stop and Create run on the caller's thread (the main thread) under
// the listener's lock. The listener thread touches only its socket, its
// events and the manager's two entries below. Accepted sockets stay
// non-blocking: the completion port that serves them needs them so.
#pragma once

#include <cstdint>

#include "net/base_sock.h"
#include "plat/address_watch.h"
#include "plat/tcp_socket.h"
#include "runtime/thread.h"
#include "zvsys/lock.h"

class IModuleServices;

namespace conn {

// The connection manager as the listener sees it.
class IListenerTarget {
  public:
    // Takes an accepted socket; called on the listener thread.
    virtual void List_OnAccept(plat::UniqueFd socket, const plat::Ipv4Endpoint& peer) = 0;
    virtual void RefreshAddressStats() = 0;

  protected:
    ~IListenerTarget() = default;
};

class CListThread : public CThreadWithStop {
  public:
    CListThread() : CThreadWithStop("ListenerThread") {}

    IListenerTarget* m_manager = nullptr;
    plat::TcpListener* m_socket = nullptr;
    IModuleServices* m_services = nullptr;
    // Opened before the thread starts, so that no change made after Start
    // returns is missed; the thread owns it from then on.
    plat::AddressWatch m_watch;

    static uint32_t ListenerThreadProc(void* arg);

  private:
    void Accept();
    void AddressesChanged(plat::AddressWatch& watch);
};

// The listening descriptor is held by a plat::TcpListener; the base's own
// socket stays unused.
class CListener : public CBaseSock {
  public:
    // `services` gives the watchdog (may be null).
    CListener(IListenerTarget* manager, IModuleServices* services);
    ~CListener() override;

    // Closes the listening socket (never with a shutdown).
    void Close(int how) override;

    // Makes the listening socket: 0; CONN:SOCK_CREATE, CONN:SOCK_BIND,
    // CONN:SOCK_LISTEN (each logged, the socket closed).
    ZvErrCode Create(uint16_t port, int backlog);
    // 0; CONN:INVSTATE_LISTENER when started; the code of Create or of the
    // thread's start. Port 0 lets the system choose (see Port).
    ZvErrCode Start(uint16_t port, int backlog);
    // Stops the thread (1000 ms, else the process ends) and closes the
    // socket; nothing when not started.
    void Stop();

    // The port listened on; 0 while not started.
    uint16_t Port() const { return m_port; }

  private:
    CZvLock m_cs;
    plat::TcpListener m_socket;
    uint16_t m_port = 0;
    CListThread m_thread;
    IListenerTarget* m_manager;
    IModuleServices* m_services;
};

}  // namespace conn
