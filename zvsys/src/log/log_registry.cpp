#include "log/log_registry.h"

#include <new>
#include <utility>

namespace NS_ZvSysLog {

namespace {

LogRegistry* g_registry = nullptr;

}  // namespace

LogRegistry* Registry() {
    return g_registry;
}

void MakeLogRegistry() {
    g_registry = new LogRegistry;
}

void DropLogRegistry() {
    delete g_registry;
    g_registry = nullptr;
}

CZvRcPtr<ZvLogImpl> ResolveLog(ZvLogHandle handle, bool check) {
    LogRegistry* registry = Registry();
    return registry ? registry->Resolve(handle, check) : CZvRcPtr<ZvLogImpl>();
}

LogRegistry::LogRegistry() : m_process(new ZvLogImpl(true)) {
    WatchForks();
}

LogRegistry::~LogRegistry() {
    std::set<ZvLogImpl*> custom;
    {
        CZvLockGuard guard(m_lock);
        custom.swap(m_custom);
    }
    for (ZvLogImpl* log : custom) {
        log->Close(false);
        log->Release();
    }
    m_process->Close(false);
    m_process->Release();
}

CZvRcPtr<ZvLogImpl> LogRegistry::Resolve(ZvLogHandle handle, bool check) {
    if (handle == ZV_LOG_PROCESS) return CZvRcPtr<ZvLogImpl>::Share(m_process);
    if (handle == nullptr) return {};
    if (!check) return CZvRcPtr<ZvLogImpl>::Share(handle);
    CZvLockGuard guard(m_lock);
    if (m_custom.count(handle) == 0) return {};
    return CZvRcPtr<ZvLogImpl>::Share(handle);
}

ZvErrCode LogRegistry::Open(const char* section, ZvIniHandle ini, const ZvLogOption* options) {
    return m_count.Start([&] { return m_process->Configure(section, ini, options); });
}

void LogRegistry::Close() {
    m_count.Stop([&] { m_process->Close(true); });
}

ZvErrCode LogRegistry::CustOpen(ZvLogHandle* handle, const char* section, ZvIniHandle ini) {
    if (handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *handle = nullptr;
    CZvRcPtr<ZvLogImpl> log(new (std::nothrow) ZvLogImpl(false));
    if (!log) return zverr::COMMON_NO_MEMORY;
    if (const ZvErrCode rc = log->Configure(section, ini, nullptr)) return rc;
    try {
        CZvLockGuard guard(m_lock);
        m_custom.insert(log.get());
    } catch (const std::bad_alloc&) {
        log->Close(true);
        return zverr::COMMON_NO_MEMORY;
    }
    *handle = log.detach();
    return zverr::COMMON_OK;
}

void LogRegistry::CustClose(ZvLogHandle handle) {
    if (handle == ZV_LOG_PROCESS) {
        Close();
        return;
    }
    CZvRcPtr<ZvLogImpl> log;
    {
        CZvLockGuard guard(m_lock);
        const auto it = m_custom.find(handle);
        if (it == m_custom.end()) return;
        log = CZvRcPtr<ZvLogImpl>(*it);  // takes over the registry's reference
        m_custom.erase(it);
    }
    log->Close(true);
}

}  // namespace NS_ZvSysLog
