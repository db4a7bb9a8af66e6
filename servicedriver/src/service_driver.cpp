// CServiceDriver, the registry of built-in drivers and the binding of
// libraries through the ZvDL loader.
#include "servicedriver/service_driver.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

#include "zvsys/log.h"

namespace {

constexpr const char* kCategory = "servicedriver";
// The loader's error text is reported in at most this many bytes.
constexpr uint32_t kErrorTextSize = 64;

class CRegistry final : public CServiceDriverRegistry {
  public:
    bool Register(std::string_view name, const CServiceDriverEntries& entries) override {
        // Both entries are required, so a driver that could be started but not ended never gets
        // into the registry.
        if (name.empty() || !entries.get_service || !entries.free_service) return false;
        try {
            std::lock_guard<std::mutex> guard(m_mutex);
            // emplace leaves an existing entry untouched and reports false in second, which is how
            // the first registration wins.
            return m_drivers.emplace(std::string(name), entries).second;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    bool Find(std::string_view name, CServiceDriverEntries* entries) override {
        // The entry is copied out under the lock, so the caller keeps no reference into the map.
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_drivers.find(name);
        if (it == m_drivers.end()) return false;
        *entries = it->second;
        return true;
    }

  private:
    std::mutex m_mutex;
    // The transparent comparator std::less<> lets Find look up a string_view without building a
    // std::string.
    std::map<std::string, CServiceDriverEntries, std::less<>> m_drivers;
};

// The loader gives every entry as one function type; the entry's own type is
// agreed by name.
template <class Proc>
Proc EntryCast(ZvDLProc entry) {
    // The result may be called only if Proc is the function's real type; nothing here can check
    // that.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(entry));
}

IMQPlugin* PluginOf(const CServiceDriver::ServiceVersion& want, void* service) {
    return want.plugin_of ? want.plugin_of(service) : static_cast<IMQPlugin*>(service);
}

}  // namespace

CServiceDriverRegistry& ServiceDriverRegistry() {
    // A local static is constructed by the first call, exactly once even when threads race, so it
    // is ready for static initialisers of other source files.
    static CRegistry registry;
    return registry;
}

CServiceDriver::~CServiceDriver() {
    if (m_builtin || m_library) {
        // Sets the count to 1 so that the decrement in Free reaches 0 and the binding really ends,
        // whatever the count was.
        m_refs = 1;
        Free();
    }
}

// Leaves m_last_error alone, so the reason for a failure can still be read after Free has emptied
// the binding.
void CServiceDriver::Clear() {
    m_library = nullptr;
    m_entries = {};
    m_service = nullptr;
    m_builtin = 0;
}

void CServiceDriver::Free() {
    // The count drops only when something is bound, so calling Free on an empty object is
    // harmless. With the usual count of 1, the first call ends the binding.
    if ((m_builtin || m_library) && --m_refs <= 0) {
        // The service must end before the library is unloaded, because the code of free_service
        // lies in that library.
        if (m_service && m_entries.free_service) m_entries.free_service(m_service);
        if (m_library) ZvDLLFreeLibrary(m_library);
    }
    Clear();
}

bool CServiceDriver::Load(const char* driver) {
    Free();
    Clear();
    m_refs = 1;
    m_last_error = kBound;
    if (driver == nullptr) {
        m_last_error = kNoLibrary;
        return false;
    }
    // The first character alone decides: ":Name" without a closing colon is treated as a built-in
    // name and fails, and is never tried as a library.
    if (driver[0] == ':') return LoadBuiltin(driver);
    return LoadLibrary(driver);
}

bool CServiceDriver::LoadBuiltin(std::string_view driver) {
    m_builtin = 1;
    // The error is set in advance and cleared only on success, so the early returns need not set
    // it. m_builtin stays 1 after a failure, but the empty entries make GetService return null.
    m_last_error = kNoBuiltinDriver;
    const size_t last = driver.rfind(':');
    // For ":Name:" last is 5 and the name has last - 1 = 4 characters. A lone ":" gives 0 and "::"
    // gives 1, both refused as empty; testing last < 2 first also keeps last - 1 from wrapping.
    // Inner colons belong to the name, so ":a:b:" looks up "a:b".
    if (last < 2 || last - 1 > kMaxBuiltinName) return false;
    if (!ServiceDriverRegistry().Find(driver.substr(1, last - 1), &m_entries)) return false;
    m_last_error = kBound;
    return true;
}

bool CServiceDriver::LoadLibrary(const char* driver) {
    m_builtin = 0;
    m_last_error = kNoLibrary;
    char text[kErrorTextSize];
    m_library = ZvDLLoadLibrary(driver, 0);
    if (m_library == nullptr) {
        ZvSystemLogEx(zvlog::WARNING, kCategory, 1, "Couldn't load library '%s' : '%s'", driver,
                      ZvDLLGetLastError(text, sizeof text));
        return false;
    }
    m_entries.get_service =
        EntryCast<ZvGetServiceProc>(ZvDLLGetProcAddress(m_library, "GetService"));
    // On this failure and the next one the library stays loaded in m_library; the next Load, a
    // Free or the destructor unloads it.
    if (m_entries.get_service == nullptr) {
        ZvSystemLogEx(zvlog::WARNING, kCategory, 1,
                      "Couldn't get 'GetService' address in dynamic library '%s' : '%s'", driver,
                      ZvDLLGetLastError(text, sizeof text));
        return false;
    }
    m_entries.free_service =
        EntryCast<ZvFreeServiceProc>(ZvDLLGetProcAddress(m_library, "FreeService"));
    if (m_entries.free_service == nullptr) {
        ZvSystemLogEx(zvlog::WARNING, kCategory, 1,
                      "Couldn't get 'FreeService' address in dynamic library '%s': %s", driver,
                      ZvDLLGetLastError(text, sizeof text));
        return false;
    }
    m_last_error = kBound;
    return true;
}

void* CServiceDriver::GetService(IModuleServices* host, const ServiceVersion& want) {
    // A module that could not be ended is never started.
    if (!(m_builtin || m_library) || !m_entries.get_service || !m_entries.free_service)
        return nullptr;
    // A service already given out is returned as it is: host and want are not looked at again, and
    // the module is not started twice.
    if (m_service) return m_service;
    void* service = nullptr;
    // On either outcome m_service stays null and the binding is kept, so the call can be repeated.
    if (!m_entries.get_service(host, &service) || service == nullptr) return nullptr;
    // Stored before the version check so that the Free at the end can hand it to free_service if
    // the check fails.
    m_service = service;

    int32_t major = 0;
    int32_t minor = 0;
    char build = 0;
    IMQPlugin* plugin = PluginOf(want, service);
    // Here the module judges the host's core version and build and reports its own version. A null
    // plugin cannot be asked and counts as an invalid interface version.
    m_last_error = plugin ? plugin->CheckVersion(want.core_major, want.core_minor, &major, &minor,
                                                 want.core_build, &build)
                          : zverr::COMMON_INVALID_INTERFACE_VERSION;
    if (m_last_error == zverr::COMMON_OK) {
        // The host's turn to judge: only the major version has to match. With module_major 1, a
        // module of version 1.07 is accepted and one of 2.00 refused; minor is used just for the
        // log.
        if (major == want.module_major) return m_service;
        m_last_error = zverr::COMMON_INVALID_INTERFACE_VERSION;
        ZvLogError("Version mismatch: we want module v.%02d.%02d, was loaded v.%02d.%02d",
                   want.module_major, 0, major, minor);
    } else if (m_last_error != zverr::COMMON_INVALID_INTERFACE_VERSION &&
               m_last_error != zverr::COMMON_WRONG_BUILD) {
        ZvLogErrorWithCode(m_last_error, "Unknown load error");
    }
    // Ends the refused service and unloads its library. The pointer must not be used after this,
    // and LastError still gives the reason.
    Free();
    return nullptr;
}
