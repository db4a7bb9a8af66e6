#include "ModuleTable.h"

#include <vector>

#include "AuthService.h"
#include "Grnt.h"
#include "ReplyService.h"
#include "Route.h"
#include "RouterPM.h"
#include "RouterReplica.h"
#include "ServMan.h"
#include "TimeSyncService.h"
#include "UserService.h"
#include "zvsys/frame.h"

namespace module {

BuiltinTable& BuiltinModules() {
    static BuiltinTable table = [] {
        BuiltinTable t;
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
        t[static_cast<size_t>(Builtin::RouterReplica)] = {nullptr,
                                                          &NS_RouterReplica::LoadReplicaModule,
                                                          &NS_RouterReplica::UnloadReplicaModule};
        return t;
    }();
    return table;
}

namespace {
std::vector<uint16_t>& Atoms() {
    static std::vector<uint16_t> atoms;
    return atoms;
}
}  // namespace

void RegisterBuiltinAtoms(const BuiltinTable& table) {
    for (const BuiltinModule& row : table)
        if (row.atom_name != nullptr) Atoms().push_back(ZvSysModuleRegister(row.atom_name));
}

void UnregisterBuiltinAtoms() {
    for (uint16_t atom : Atoms()) ZvSysModuleUnregister(atom);
    Atoms().clear();
}

}  // namespace module
