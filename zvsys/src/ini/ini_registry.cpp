/*
 * Keeps the process ini and a set of further readers, and turns handles into counted references.
 * Callers go through Find, which takes its reference under m_lock, so a reader closed or replaced
 * meanwhile stays alive until they let go. Opening runs the reader's own Open first and publishes
 * it only on success. Closing takes the reader out under the lock, then calls it with the lock
 * released.
 */
#include "ini/ini_registry.h"

#include <new>
#include <utility>

namespace NS_ZvSysIni {

namespace {

CIniRegistry* g_registry = nullptr;

bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

}  // namespace

CIniRegistry* Registry() {
    return g_registry;
}

void MakeIniRegistry() {
    g_registry = new CIniRegistry;
}

void DropIniRegistry() {
    delete g_registry;
    g_registry = nullptr;
}

// m_process starts as a plain alias of m_builtin without a reference of its own, so code that
// swaps it out must not release the built-in reader.
CIniRegistry::CIniRegistry() : m_builtin(new CIniImpl), m_process(m_builtin) {}

CIniRegistry::~CIniRegistry() {
    for (auto& [reader, ours] : m_readers) {
        if (!ours) continue;
        reader->Close();
        reader->Release();
    }
    m_builtin->Close();
    m_builtin->Release();
}

CZvRcPtr<IZvIni> CIniRegistry::Find(ZvIniHandle handle) {
    if (handle == 0) return {};
    // The process ini is looked up under the lock too: ZvIniOpenEx may
    // replace and release it at any moment.
    CZvLockGuard guard(m_lock);
    if (handle == ZV_INI_PROCESS) return CZvRcPtr<IZvIni>::Share(m_process);
    // The handle is only compared with the map's keys, so an unknown value gives an empty pointer
    // and is not dereferenced.
    const auto it = m_readers.find(reinterpret_cast<IZvIni*>(handle));
    if (it == m_readers.end()) return {};
    return CZvRcPtr<IZvIni>::Share(it->first);
}

CZvRcPtr<IZvIni> CIniRegistry::RestoreBuiltin() {
    CZvLockGuard guard(m_lock);
    if (m_process == m_builtin) return {};
    // The reference m_process held moves to the result; the caller decides whether to Close before
    // it is released.
    return CZvRcPtr<IZvIni>(std::exchange(m_process, m_builtin));
}

ZvErrCode CIniRegistry::Open(const char* path) {
    if (Empty(path)) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> start(m_start);
    return m_count.Start(
        [&]() -> ZvErrCode {
            if (CZvRcPtr<IZvIni> displaced = RestoreBuiltin()) displaced->Close();
            const ZvErrCode rc = m_builtin->Open(path, Options());
            if (rc == 0) m_open_path = path;
            return rc;
        },
        [&]() -> ZvErrCode {
            // Paths are compared as text: after "a.ini", opening "./a.ini" gives
            // COMMON_ALREADY_DEFINED even if both name one file.
            return m_open_path == path ? zverr::COMMON_OK : zverr::COMMON_ALREADY_DEFINED;
        });
}

ZvErrCode CIniRegistry::OpenEx(const char* path, IZvIni* ini) {
    if (Empty(path) || ini == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> start(m_start);
    CZvRcPtr<IZvIni> reader = CZvRcPtr<IZvIni>::Share(ini);
    if (Find(ZV_INI_PROCESS)->IsOpened()) return zverr::INI_ALREADY_STARTED;
    if (const ZvErrCode rc = reader->Open(path, Options())) return rc;
    // Declared outside the locked block so that the old reader's release, which may run a caller's
    // code, happens after m_lock is dropped.
    CZvRcPtr<IZvIni> displaced;
    {
        CZvLockGuard guard(m_lock);
        IZvIni* old = std::exchange(m_process, reader.detach());
        if (old != m_builtin) displaced = CZvRcPtr<IZvIni>(old);
    }
    return zverr::COMMON_OK;  // a displaced reader is released without Close
}

ZvErrCode CIniRegistry::Close() {
    std::lock_guard<std::mutex> start(m_start);
    // A caller's reader is closed without touching m_count, because OpenEx never raised it.
    if (CZvRcPtr<IZvIni> displaced = RestoreBuiltin()) {
        displaced->Close();
        return zverr::COMMON_OK;
    }
    ZvErrCode rc = zverr::COMMON_OK;
    if (!m_count.Stop([&] { rc = m_builtin->Close(); })) return zverr::COMMON_NOT_INITIALIZED;
    return rc;
}

// The map entry is made first because it can throw; only then does detach leave the reference to
// the registry. On failure the guard is already gone when Close runs, and the by-value parameter
// drops the reference.
ZvErrCode CIniRegistry::Register(ZvIniHandle* handle, CZvRcPtr<IZvIni> reader, bool ours) {
    try {
        CZvLockGuard guard(m_lock);
        m_readers.emplace(reader.get(), ours);
    } catch (const std::bad_alloc&) {
        reader->Close();
        return zverr::COMMON_NO_MEMORY;
    }
    *handle = reinterpret_cast<ZvIniHandle>(reader.detach());
    return zverr::COMMON_OK;
}

ZvErrCode CIniRegistry::CustOpen(ZvIniHandle* handle, const char* path) {
    if (handle == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *handle = 0;
    CZvRcPtr<IZvIni> reader(new (std::nothrow) CIniImpl);
    if (!reader) return zverr::COMMON_NO_MEMORY;
    if (const ZvErrCode rc = reader->Open(path, Options())) return rc;
    return Register(handle, std::move(reader), true);
}

ZvErrCode CIniRegistry::CustOpenEx(ZvIniHandle* handle, const char* path, IZvIni* ini) {
    if (handle == nullptr || ini == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvRcPtr<IZvIni> reader = CZvRcPtr<IZvIni>::Share(ini);
    *handle = 0;
    if (const ZvErrCode rc = reader->Open(path, Options())) return rc;
    return Register(handle, std::move(reader), false);
}

ZvErrCode CIniRegistry::CustClose(ZvIniHandle handle) {
    if (handle == ZV_INI_PROCESS) return Close();
    if (handle == 0) return zverr::COMMON_OK;
    CZvRcPtr<IZvIni> reader;
    {
        CZvLockGuard guard(m_lock);
        const auto it = m_readers.find(reinterpret_cast<IZvIni*>(handle));
        // An unknown or already closed handle counts as success. Of two racing closes, only the
        // one that finds the entry calls Close.
        if (it == m_readers.end()) return zverr::COMMON_OK;
        reader = CZvRcPtr<IZvIni>(it->first);  // takes over the registry's reference
        m_readers.erase(it);
    }
    reader->Close();
    return zverr::COMMON_OK;
}

uint32_t CIniRegistry::Options() {
    CZvLockGuard guard(m_lock);
    return m_options;
}

ZvErrCode CIniRegistry::SetOptions(uint32_t options) {
    if (options > ZV_INI_OPT_CREATE) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_lock);
    // Applies to later opens only; readers already open are not told.
    m_options = options;
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSysIni
