/*
 * Carries link events from the thread that posts them to the handlers. A Post call wraps the event
 * in a packet that holds what the event needs, Queue passes it to the module services, and the
 * packet's Call later runs the matching Notify method. The Notify methods reach the handlers
 * through Walk, which keeps its place in m_walk; adding and removing handlers adjust that same
 * position, so a walk survives changes to the list.
 */
#include "frame/link_notif.h"

#include <new>

#include "zvsys/trace.h"

namespace {

// The routing module's classification of a link that is in none of its tables.
constexpr uint32_t kLinkUndefined = 0x80;

}  // namespace

// The connection is kept by a reference, but the manager is a plain pointer and must outlive the
// queued packets.
CLinkNotifMan::CPacket_::CPacket_(CLinkNotifMan* manager, IMsgConnection* connection)
    : m_manager(manager), m_connection(connection) {
    if (m_connection) m_connection->AddRef();
}

CLinkNotifMan::CPacket_::~CPacket_() {
    if (m_connection) m_connection->Release();
}

// The peer name is copied, since the caller's text need not last until Call runs; a null name
// becomes an empty one.
class CLinkNotifMan::CClosePacket final : public CPacket_ {
  public:
    CClosePacket(CLinkNotifMan* manager, IMsgConnection* connection, uint32_t code, uint32_t kind,
                 const char* peer)
        : CPacket_(manager, connection), m_code(code), m_kind(kind), m_peer(peer ? peer : "") {}
    void Call() override { m_manager->NotifyClose(m_connection, m_code, m_peer.c_str()); }

  private:
    uint32_t m_code;
    uint32_t m_kind;  // as the dispatcher saw it; the walk asks the routing module again
    std::string m_peer;
};

class CLinkNotifMan::CLoginFailedPacket final : public CPacket_ {
  public:
    CLoginFailedPacket(CLinkNotifMan* manager, IMsgConnection* connection, ZvErrCode code)
        : CPacket_(manager, connection), m_code(code) {}
    void Call() override { m_manager->NotifyLoginFailed(m_connection, m_code); }

  private:
    ZvErrCode m_code;
};

class CLinkNotifMan::CLoginSucceededPacket final : public CPacket_ {
  public:
    CLoginSucceededPacket(CLinkNotifMan* manager, IMsgConnection* connection, bool local,
                          bool opos_def, const char* peer, ICall* completion)
        : CPacket_(manager, connection),
          m_local(local),
          m_opos_def(opos_def),
          m_peer(peer ? peer : ""),
          m_completion(completion) {
        // The packet's own reference keeps the completion alive until the login has been announced
        // to the handlers.
        if (m_completion) m_completion->AddRef();
    }
    ~CLoginSucceededPacket() override {
        if (m_completion) m_completion->Release();
    }
    void Call() override {
        m_manager->NotifyLoginSucceeded(m_connection, m_local, m_opos_def, m_peer.c_str(),
                                        m_completion);
    }

  private:
    bool m_local;
    bool m_opos_def;
    std::string m_peer;
    ICall* m_completion;
};

// The list holds one reference per entry. Duplicates are not filtered: a handler added twice is
// called twice in a walk and needs two removals.
void CLinkNotifMan::AddHandler(ILinkNotifHandler* handler) {
    if (!handler) return;
    {
        CZvLockGuard guard(m_cs.Cs());
        handler->AddRef();
        m_handlers.push_back(handler);
        // A walk that has passed its last handler goes on with this one.
        if (m_walk == m_handlers.end()) m_walk = std::prev(m_handlers.end());
    }
    ZV_TRACE_OFF(ZvLogInfoEx, "module", "Link notifications handler added;ihandler 0x%p.",
                 static_cast<void*>(handler));
}

void CLinkNotifMan::RemoveHandler(ILinkNotifHandler* handler) {
    bool found = false;
    {
        CZvLockGuard guard(m_cs.Cs());
        for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
            if (*it != handler) continue;
            // Erasing invalidates the iterator, so the walk steps off the entry first. With A, B
            // and C listed and A being called, m_walk stands at B; if A removes B, the walk goes
            // on with C.
            if (m_walk == it) ++m_walk;
            m_handlers.erase(it);
            found = true;
            break;
        }
    }
    if (!found) {
        ZV_TRACE_OFF(ZvLogInfoEx, "module",
                     "Handler 0x%p has been already removed or never existed",
                     static_cast<void*>(handler));
        return;
    }
    ZV_TRACE_OFF(ZvLogInfoEx, "module", "Link notifications handler removed;ihandler 0x%p.",
                 static_cast<void*>(handler));
    // Drops the list's reference after the lock is released, so a handler destroyed here does not
    // run its destructor under the lock.
    handler->Release();
}

void CLinkNotifMan::RemoveAll() {
    std::list<ILinkNotifHandler*> handlers;
    {
        CZvLockGuard guard(m_cs.Cs());
        handlers.swap(m_handlers);
        // The swap takes the nodes into the local list, and m_walk with them; without the reset a
        // running walk would follow nodes that are about to go. Now it ends after the handler
        // being called.
        m_walk = m_handlers.end();
    }
    for (ILinkNotifHandler* handler : handlers) {
        ZV_TRACE_OFF(ZvLogInfoEx, "module", "Link notifications handler removed;ihandler 0x%p.",
                     static_cast<void*>(handler));
        handler->Release();
    }
}

// Under the lock: the handler at the walk position, with a reference, and
// the position moved on.
ILinkNotifHandler* CLinkNotifMan::TakeAtWalk() {
    if (m_walk == m_handlers.end()) return nullptr;
    ILinkNotifHandler* handler = *m_walk++;
    // Taken under the lock, this reference keeps the handler alive through its call even if it is
    // removed from the list meanwhile.
    handler->AddRef();
    return handler;
}

// Calls the handlers one after another, taking the lock just to fetch the next one. There is a
// single m_walk, so one walk must finish before another starts: an inner walk would move the outer
// one's position to the end.
template <class Fn>
void CLinkNotifMan::Walk(Fn&& call) {
    ILinkNotifHandler* handler;
    {
        CZvLockGuard guard(m_cs.Cs());
        m_walk = m_handlers.begin();
        handler = TakeAtWalk();
    }
    while (handler) {
        call(handler);
        handler->Release();
        // The guard lives to the end of the loop body, so it is gone again before the next handler
        // is called.
        CZvLockGuard guard(m_cs.Cs());
        handler = TakeAtWalk();
    }
}

void CLinkNotifMan::Queue(CPacket_* packet) {
    // A failed nothrow allocation arrives here as null, and the event is then dropped.
    if (!packet) return;
    if (m_services) m_services->CallInDedicatedThread(packet);
    // Gives up the reference the packet was born with; without services this destroys the packet
    // and the event goes undelivered.
    packet->Release();
}

void CLinkNotifMan::PostClose(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                              const char* peer) {
    Queue(new (std::nothrow) CClosePacket(this, connection, code, link_kind, peer));
}

void CLinkNotifMan::PostLoginFailed(IMsgConnection* connection, ZvErrCode code) {
    Queue(new (std::nothrow) CLoginFailedPacket(this, connection, code));
}

void CLinkNotifMan::PostLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def,
                                       const char* peer, ICall* completion) {
    Queue(new (std::nothrow)
              CLoginSucceededPacket(this, connection, local, opos_def, peer, completion));
}

// The order is fixed: the handlers learn of the login, the completion runs or is held, a local
// program is sent the router's status, and then the handlers get their second call.
void CLinkNotifMan::NotifyLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def,
                                         const char* peer, ICall* completion) {
    Walk([&](ILinkNotifHandler* h) { h->OnLoginSucceeded(connection, local, opos_def, peer); });
    // A handler may hold the completion back (the routing module, while the
    // program's name still belongs to its previous link).
    bool held = false;
    if (completion) {
        Walk([&](ILinkNotifHandler* h) {
            // After one handler has held the completion the walk still visits the others, but they
            // are no longer asked.
            if (!held) held = h->HoldLoginCompletion(connection, completion);
        });
        // Called here only if nobody held it; otherwise the call is left to the handler that did.
        if (!held) completion->Call();
    }
    // A new local program is told the router's status.
    if (local && m_services) {
        if (IUser* user = m_services->GetUserService()) user->PostRouterStateTo(connection);
    }
    Walk([&](ILinkNotifHandler* h) {
        h->OnLoginSucceededAfterUser(connection, local, opos_def, peer);
    });
    if (m_services) m_services->UpdateConsoleTitle();
}

void CLinkNotifMan::NotifyLoginFailed(IMsgConnection* connection, ZvErrCode code) {
    Walk([&](ILinkNotifHandler* h) { h->OnLoginFailed(connection, code); });
    if (m_services) m_services->UpdateConsoleTitle();
}

void CLinkNotifMan::NotifyClose(IMsgConnection* connection, uint32_t code, const char* peer) {
    // The link's kind now, from the routing module; a link in none of its
    // tables (or a router without one) is undefined.
    uint32_t kind = kLinkUndefined;
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    // On failure the value is set again, in case the call wrote to it before failing.
    if (router && router->GetLinkKind(connection, &kind) != 0) kind = kLinkUndefined;
    Walk([&](ILinkNotifHandler* h) { h->OnClose(connection, code, kind, peer); });
    if (m_services) m_services->UpdateConsoleTitle();
}
