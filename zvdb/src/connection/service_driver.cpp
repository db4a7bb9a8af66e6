/*
 * Loads a driver library, looks up its two entry points and undoes both when the last reference
 * goes. Load starts by unbinding, so one object can be reused for another name.
 */
#include "service_driver.h"

#include <cstring>
#include <string>

#include "zvsys/log.h"

namespace {

// The format must hold two %s, first for the name, then for the loader's reason.
void Warn(const char* format, const char* name) {
    char reason[64];
    ZvDLLGetLastError(reason, sizeof reason);
    ZvSystemLogEx(1, "servicedriver", 1, format, name, reason);
}

template <class Fn>
Fn EntryOf(ZvDLModule library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(ZvDLLGetProcAddress(library, name)));
}

}  // namespace

void CServiceDriver::Unbind() {
    // The service goes first: its free function lies in the library unloaded next.
    if (m_service != nullptr && m_free_service != nullptr) m_free_service(m_service);
    if (m_library != nullptr) ZvDLLFreeLibrary(m_library);
    m_library = nullptr;
    m_get_service = nullptr;
    m_free_service = nullptr;
    m_service = nullptr;
    m_in_process = false;
}

void CServiceDriver::Free() {
    // With two references the first call only lowers the count.
    if (--m_refs > 0) return;
    Unbind();
}

bool CServiceDriver::Load(const char* name) {
    Unbind();
    m_refs = 1;
    const size_t length = std::strlen(name);
    if (length > 0 && name[0] == ':') {
        // No in-process drivers are registered in this library.
        m_in_process = true;
        m_last_error = 2;
        return false;
    }
    // Set ahead of the steps that can fail, so each early return reports 4; success resets it
    // below.
    m_last_error = 4;
    m_library = ZvDLLoadLibrary(name, 0);
    if (m_library == nullptr) {
        Warn("Couldn't load library '%s' : '%s'", name);
        return false;
    }
    m_get_service = EntryOf<GetServiceFn>(m_library, "GetService");
    if (m_get_service == nullptr) {
        Warn("Couldn't get 'GetService' address in dynamic library '%s' : '%s'", name);
        return false;
    }
    m_free_service = EntryOf<FreeServiceFn>(m_library, "FreeService");
    if (m_free_service == nullptr) {
        Warn("Couldn't get 'FreeService' address in dynamic library '%s': %s", name);
        return false;
    }
    m_last_error = 0;
    return true;
}
