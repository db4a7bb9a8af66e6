#include "ConnHandler.h"

#include "ConnCrypto.h"
#include "DataDisp.h"
#include "ModuleInterfaces.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace conn {

ZvErrCode CreateConnectionHandler(IModuleServices* services, CLinkNotifMan* notif,
                                  IConnection* connection, bool is_default,
                                  IConnHandler** handler, IMsgConnection** msg_connection) {
    auto* disp = new CDataDisp(services, notif, is_default);
    IAuthService* auth = services != nullptr ? services->GetAuthService() : nullptr;
    IConnHandler* link_handler = nullptr;
    IConnCrypto* link = nullptr;
    if (auth == nullptr) {
        // A router core embedded without its authentication service lets
        // local programs without a password in.
        NS_RouterAsNs::LinkEnv env;
        env.scheduler = services != nullptr ? services->GetScheduler() : nullptr;
        NS_RouterAsNs::CConnCrypto* local = nullptr;
        if (const ZvErrCode rc =
                NS_RouterAsNs::CreateConnCrypto(connection, disp, is_default, env, &local)) {
            disp->Release();
            return rc;
        }
        link_handler = local;
        link = local;
        local->AddRef();
    } else if (const ZvErrCode rc =
                   auth->CreateConnCrypto(&link_handler, &link, connection, disp, is_default)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "datadisp",
                 "Couldn't create connection handler;iconn 0x%p;is_def %d;dd 0x%p",
                 static_cast<void*>(connection), is_default ? 1 : 0,
                 static_cast<void*>(static_cast<IMsgConnection*>(disp)));
        disp->Release();
        return rc;
    }
    disp->Attach(link);
    link->Release();  // the dispatcher holds the link object
    ZV_TRACE(ZvLogInfoEx, "datadisp",
             "Connection created;iConn 0x%p;iCrypto 0x%p;iMsgConn 0x%p;LUID 0x%I64X;host "
             "'%s';port %u;outgoing %d;def %d",
             static_cast<void*>(connection), static_cast<void*>(static_cast<IConnCrypto*>(link)),
             static_cast<void*>(static_cast<IMsgConnection*>(disp)), connection->GetLUID(),
             connection->GetHostsInfo()->GetHost(), connection->GetHostsInfo()->GetPort(),
             connection->IsOutgoing() ? 1 : 0, is_default ? 1 : 0);
    if (msg_connection) {
        disp->AddRef();
        *msg_connection = disp;
    }
    disp->Release();  // the link holds the dispatcher
    *handler = link_handler;
    return 0;
}

void DestroyConnectionHandler(IConnHandler* handler) {
    auto* link = static_cast<NS_RouterAsNs::CConnCrypto*>(handler);
    if (auto* disp = static_cast<CDataDisp*>(link->GetDispatcher())) {
        IConnCrypto* crypto = nullptr;
        disp->Detach(&crypto);
        if (crypto) crypto->Release();
        disp->Release();
    }
    link->ReleaseLinks();
    ZV_TRACE(ZvLogInfoEx, "datadisp", "Connection handler destroyed; conn_crypt 0x%p",
             static_cast<void*>(handler));
}

}  // namespace conn
