// CLinkNotifMan: link events (login succeeded, login failed, closed) become
// packets queued to the router's main thread, where each calls every
// registered ILinkNotifHandler in registration order. So modules see link
// events one at a time, in the order they happened, with no connection lock
// held.
//
// The Post calls may come from any thread; the notifications run on the main
// thread only. The manager's lock is held only while the handler list or the
// walk position is read or changed, never during a handler call, so handlers
// may add or remove handlers (themselves too) during a walk: a handler added
// while the walk is at its last one is still called by it.
#pragma once

#include <list>
#include <string>

#include "module/router_interfaces.h"
#include "runtime/instance_count.h"
#include "runtime/lock.h"

class CLinkNotifMan {
  public:
    explicit CLinkNotifMan(IModuleServices* services) : m_services(services) {}
    ~CLinkNotifMan() { RemoveAll(); }
    CLinkNotifMan(const CLinkNotifMan&) = delete;
    CLinkNotifMan& operator=(const CLinkNotifMan&) = delete;

    void AddHandler(ILinkNotifHandler* handler);
    void RemoveHandler(ILinkNotifHandler* handler);
    void RemoveAll();

    void PostClose(IMsgConnection* connection, uint32_t code, uint32_t link_kind, const char* peer);
    void PostLoginFailed(IMsgConnection* connection, ZvErrCode code);
    void PostLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def, const char* peer,
                            ICall* completion);

    // Main thread: what the packets run.
    void NotifyClose(IMsgConnection* connection, uint32_t code, const char* peer);
    void NotifyLoginFailed(IMsgConnection* connection, ZvErrCode code);
    void NotifyLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def,
                              const char* peer, ICall* completion);

    class CPacket_;
    class CClosePacket;
    class CLoginFailedPacket;
    class CLoginSucceededPacket;

  private:
    template <class Fn>
    void Walk(Fn&& call);
    ILinkNotifHandler* TakeAtWalk();
    void Queue(CPacket_* packet);

    IModuleServices* m_services;
    CCSI m_cs;
    std::list<ILinkNotifHandler*> m_handlers;
    std::list<ILinkNotifHandler*>::iterator m_walk = m_handlers.end();
};

// A queued link event: it keeps the connection (and the manager's attention)
// until the main thread has run it.
class CLinkNotifMan::CPacket_
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CLinkNotifMan_CPacket_> {
  public:
    CPacket_(CLinkNotifMan* manager, IMsgConnection* connection);
    ~CPacket_() override;

  protected:
    CLinkNotifMan* m_manager;
    IMsgConnection* m_connection;
};
