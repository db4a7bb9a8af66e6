/*
 * Fills the table through which the process object loads and unloads the built-in modules, and
 * hands the core the calls of the built-in link object. Each slot is indexed by a Builtin value
 * and holds a name, which may be null, then a load and an unload function. One table serves the
 * whole program: the process object in main.cpp is built on it, and RouterMain registers the atoms
 * from it. Nothing is loaded here, as only function addresses are stored.
 */
#include "shell/builtin_modules.h"

#include "asns/auth_driver.h"
#include "asns/conn_crypto.h"
#include "auth/auth_service.h"
#include "grnt/grnt.h"
#include "net/link_objects.h"
#include "pm/router_pm.h"
#include "replica/router_replica.h"
#include "reply/reply_service.h"
#include "route/route.h"
#include "services/serv_man.h"
#include "timesync/time_sync_service.h"
#include "user/user_service.h"

namespace module {

// The table is a function-local static, so the first call builds it and later calls return the
// same object. That matters because the global process object asks for it before main runs, when
// the order of globals across source files is not fixed.
BuiltinTable& BuiltinModules() {
    static BuiltinTable table = [] {
        // The authentication service binds its built-in driver ":RouterAsNS:"
        // by name; this keeps the driver's registration in the program.
        NS_RouterAsNs::LinkBuiltinDriver();
        BuiltinTable t;
        // The enum value picks the slot, so these assignments may be reordered freely. The
        // router's own module has a null name here, so code that reads names from the table has to
        // allow for null.
        t[static_cast<size_t>(Builtin::Router)] = {nullptr, &RouterRoute::LoadRouterModule,
                                                   &RouterRoute::UnloadRouterModule};
        t[static_cast<size_t>(Builtin::Reply)] = {"ZvMQRouterReply",
                                                  &NS_RouterReply::LoadReplyModule,
                                                  &NS_RouterReply::UnloadReplyModule};
        t[static_cast<size_t>(Builtin::Services)] = {"ZvMQRouterServices",
                                                     &NS_RouterServices::LoadServicesModule,
                                                     &NS_RouterServices::UnloadServicesModule};
        t[static_cast<size_t>(Builtin::User)] = {"ZvMQRouterUser", &NS_RouterUser::LoadUserModule,
                                                 &NS_RouterUser::UnloadUserModule};
        t[static_cast<size_t>(Builtin::Auth)] = {"ZvMQRouterCrypto",
                                                 &NS_RouterCrypto::LoadAuthModule,
                                                 &NS_RouterCrypto::UnloadAuthModule};
        t[static_cast<size_t>(Builtin::ProgramMonitor)] = {
            "ZvMQRouterPM", &NS_RouterPM::LoadProgramMonitor, &NS_RouterPM::UnloadProgramMonitor};
        t[static_cast<size_t>(Builtin::GRNT)] = {"ZvMQRouterGRNT", &NS_RouterGRNT::LoadGrntModule,
                                                 &NS_RouterGRNT::UnloadGrntModule};
        t[static_cast<size_t>(Builtin::TimeSync)] = {"ZvMQRouterTimeSync",
                                                     &NS_RouterTimeSync::LoadTimeSyncModule,
                                                     &NS_RouterTimeSync::UnloadTimeSyncModule};
        // This slot has no name either, like the Router slot.
        t[static_cast<size_t>(Builtin::RouterReplica)] = {nullptr,
                                                          &NS_RouterReplica::LoadReplicaModule,
                                                          &NS_RouterReplica::UnloadReplicaModule};
        return t;
    }();
    return table;
}

}  // namespace module

namespace router_shell {

// Passes a pointer to the object that BuiltinLinkObjectCalls returns by reference, not to a copy
// made here.
void InstallBuiltinLinkObjects() {
    conn::SetLinkObjectCalls(&NS_RouterAsNs::BuiltinLinkObjectCalls());
}

}  // namespace router_shell
