// What the library makes when it is loaded into a process and tears down when
// it is unloaded. Everything process-wide is made here, in one fixed order,
// and destroyed in the reverse order; no other file of the library has a
// namespace-scope object with a constructor, so nothing runs before this.
//
// The order (each family adds its step where it stands in this list):
//   1. load steps: version text; ini registry; the link to an earlier copy's
//      module registry; modules ZvSysIni, ZvSysLog,
//      ZvSysMsg; message pool; modules ZvSysParser .. ZvMQStat; the null and
//      invalid-handle connections; counter frequencies; connection table.
//   2. attach steps: log registry with the process log, trace storage
//      registry; statistics registry; the library's "BinaryModule" entry.
// Unload runs the attach steps' undo first, then the load steps' in reverse.
#include "zvsys/frame.h"

#include <cstddef>
#include <string>

#include "frame/frame_internal.h"
#include "ini/ini_registry.h"
#include "log/log_registry.h"
#include "mq/api/conn_table.h"
#include "mq/api/null_conn.h"
#include "mqstat/mqstat_frame.h"
#include "msg/msg_pool.h"
#include "trace/trace_storage.h"
#include "util/deadline.h"
#include "zv_version.h"

namespace NS_ZvSys {

std::string VersionTextOf(std::string_view full) {
    const auto first = full.find('.');
    if (first == std::string_view::npos) return {};
    const auto second = full.find('.', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(full.substr(first + 1, second - first - 1));
}

}  // namespace NS_ZvSys

namespace {

constexpr const char kLibraryVersion[] = ZV_VERSION;

std::string* g_version_text = nullptr;

void MakeVersionText() {
    g_version_text = new std::string(NS_ZvSys::VersionTextOf(kLibraryVersion));
}
void DropVersionText() {
    delete g_version_text;
    g_version_text = nullptr;
}

// Module atoms, in their order of registration.
constexpr const char* kModules[] = {
    "ZvSysIni",          "ZvSysLog",    "ZvSysMsg",          "ZvSysParser", "ZvSysRecord",
    "ZvSysRecordParser", "ZvSysScheme", "ZvSysStructParser", "ZvSysTypes",  "ZvMQStat"};
uint16_t g_atoms[std::size(kModules)] = {};

template <size_t I>
void RegisterModule() {
    g_atoms[I] = ZvSysModuleRegister(kModules[I]);
}
template <size_t I>
void UnregisterModule() {
    ZvSysModuleUnregister(g_atoms[I]);
    g_atoms[I] = 0;
}

struct Step {
    void (*make)();
    void (*undo)();
};

// A failed step (out of memory) leaves its object empty; the load goes on,
// as a library load cannot be refused from here.
// clang-format off
const Step kLoadSteps[] = {
    {MakeVersionText, DropVersionText},
    {NS_ZvSysIni::MakeIniRegistry, NS_ZvSysIni::DropIniRegistry},
    {NS_ZvSys::LinkModuleRegistry, NS_ZvSys::UnlinkModuleRegistry},
    {RegisterModule<0>, UnregisterModule<0>},  // ZvSysIni
    {RegisterModule<1>, UnregisterModule<1>},  // ZvSysLog
    {RegisterModule<2>, UnregisterModule<2>},  // ZvSysMsg
    {NS_ZvSysMsg::MakePool, NS_ZvSysMsg::DropPool},
    {RegisterModule<3>, UnregisterModule<3>},  // ZvSysParser
    {RegisterModule<4>, UnregisterModule<4>},  // ZvSysRecord
    {RegisterModule<5>, UnregisterModule<5>},  // ZvSysRecordParser
    {RegisterModule<6>, UnregisterModule<6>},  // ZvSysScheme
    {RegisterModule<7>, UnregisterModule<7>},  // ZvSysStructParser
    {RegisterModule<8>, UnregisterModule<8>},  // ZvSysTypes
    {RegisterModule<9>, UnregisterModule<9>},  // ZvMQStat
    {NS_ZvMQ::MakeNullConnections, NS_ZvMQ::DropNullConnections},
    {NS_ZvMQ::MakeCounterFrequencies, NS_ZvMQ::DropCounterFrequencies},
    {NS_ZvMQ::MakeConnTable, NS_ZvMQ::DropConnTable},
};
// clang-format on

// The trace storage registry is made after the log registry and goes after
// it too: open logs point into its regions.
void MakeLogRegistries() {
    NS_ZvSysLog::MakeLogRegistry();
    NS_ZvSysLog::MakeTraceStorageRegistry();
}
void DropLogRegistries() {
    NS_ZvSysLog::DropLogRegistry();
    NS_ZvSysLog::DropTraceStorageRegistry();
}

// clang-format off
const Step kAttachSteps[] = {
    {MakeLogRegistries, DropLogRegistries},  // log, then trace storage
    {NS_Stat::MakeRegistry, NS_Stat::DropRegistry},
    {NS_Stat::AnnounceLibrary, NS_Stat::WithdrawLibrary},  // "BinaryModule"
};
// clang-format on

bool g_made[std::size(kLoadSteps)] = {};
bool g_attached[std::size(kAttachSteps)] = {};

template <size_t N>
void MakeSteps(const Step (&steps)[N], bool (&made)[N]) {
    for (size_t i = 0; i < N; ++i) {
        try {
            steps[i].make();
            made[i] = true;
        } catch (...) {
        }
    }
}

template <size_t N>
void UndoSteps(const Step (&steps)[N], const bool (&made)[N]) {
    for (size_t i = N; i-- > 0;)
        if (made[i]) steps[i].undo();
}

__attribute__((constructor)) void LoadLibrary() {
    MakeSteps(kLoadSteps, g_made);
    MakeSteps(kAttachSteps, g_attached);
}

__attribute__((destructor)) void UnloadLibrary() {
    UndoSteps(kAttachSteps, g_attached);
    UndoSteps(kLoadSteps, g_made);
}

}  // namespace

ZV_API ZvErrCode ZvGetVersion(const char** version) {
    if (version == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *version = g_version_text ? g_version_text->c_str() : "";
    return zverr::COMMON_OK;
}
