/*
 * Builds and takes apart the pair of dispatcher and link object that serves one connection. The
 * two hold references to each other, so creation gives up its own references once both are joined,
 * and destruction has to break the ring explicitly. The link comes from the authentication service
 * when there is one, otherwise from the registered call table, which must be set before either
 * function runs.
 */
#include "net/conn_handler.h"

#include <atomic>

#include "module/module_interfaces.h"
#include "net/data_disp.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace conn {

namespace {
// Only the pointer is stored, so the table has to outlive its use here. The release store pairs
// with the acquire loads, so a thread that sees the pointer also sees the table's contents.
std::atomic<const LinkObjectCalls*> g_link_calls{nullptr};
}  // namespace

void SetLinkObjectCalls(const LinkObjectCalls* calls) {
    g_link_calls.store(calls, std::memory_order_release);
}

ZvErrCode CreateConnectionHandler(IModuleServices* services, CLinkNotifMan* notif,
                                  IConnection* connection, bool is_default,
                                  IConnHandler** handler, IMsgConnection** msg_connection) {
    const LinkObjectCalls* calls = g_link_calls.load(std::memory_order_acquire);
    // Checked before the dispatcher is made, so this exit has nothing to release.
    if (calls == nullptr) return zverr::COMMON_NOT_INITIALIZED;
    // This function's own reference to disp is given up on each path below, whether creation fails
    // or succeeds.
    auto* disp = new CDataDisp(services, notif, is_default);
    IAuthService* auth = services != nullptr ? services->GetAuthService() : nullptr;
    IConnHandler* link_handler = nullptr;
    IConnCrypto* link = nullptr;
    if (auth == nullptr) {
        // A router core embedded without its authentication service lets
        // local programs without a password in.
        IScheduler* scheduler = services != nullptr ? services->GetScheduler() : nullptr;
        if (const ZvErrCode rc = calls->create_local(connection, disp, is_default, scheduler,
                                                     &link_handler, &link)) {
            disp->Release();
            return rc;
        }
    } else if (const ZvErrCode rc =
                   auth->CreateConnCrypto(&link_handler, &link, connection, disp, is_default)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "datadisp",
                 "Couldn't create connection handler;iconn 0x%p;is_def %d;dd 0x%p",
                 static_cast<void*>(connection), is_default ? 1 : 0,
                 static_cast<void*>(static_cast<IMsgConnection*>(disp)));
        disp->Release();
        return rc;
    }
    // Must come before the link's release below: from here the dispatcher keeps the link alive.
    disp->Attach(link);
    link->Release();  // the dispatcher holds the link object
    ZV_TRACE(ZvLogInfoEx, "datadisp",
             "Connection created;iConn 0x%p;iCrypto 0x%p;iMsgConn 0x%p;LUID 0x%I64X;host "
             "'%s';port %u;outgoing %d;def %d",
             static_cast<void*>(connection), static_cast<void*>(static_cast<IConnCrypto*>(link)),
             static_cast<void*>(static_cast<IMsgConnection*>(disp)), connection->GetLUID(),
             connection->GetHostsInfo()->GetHost(), connection->GetHostsInfo()->GetPort(),
             connection->IsOutgoing() ? 1 : 0, is_default ? 1 : 0);
    // The caller's reference is added while this function still has its own, so the count can't
    // drop to zero in between.
    if (msg_connection) {
        disp->AddRef();
        *msg_connection = disp;
    }
    disp->Release();  // the link holds the dispatcher
    *handler = link_handler;
    return 0;
}

void DestroyConnectionHandler(IConnHandler* handler) {
    const LinkObjectCalls* calls = g_link_calls.load(std::memory_order_acquire);
    // Releasing the handler alone would not free the pair, since each side still holds the other.
    // Detach takes the link out of the dispatcher and passes that reference back to be released
    // here.
    if (auto* disp = static_cast<CDataDisp*>(calls->get_dispatcher(handler))) {
        IConnCrypto* crypto = nullptr;
        disp->Detach(&crypto);
        if (crypto) crypto->Release();
        disp->Release();
    }
    // Runs after the detach, when the dispatcher no longer refers to the link.
    calls->release_links(handler);
    ZV_TRACE(ZvLogInfoEx, "datadisp", "Connection handler destroyed; conn_crypt 0x%p",
             static_cast<void*>(handler));
}

}  // namespace conn
