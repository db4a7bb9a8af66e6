// The ZvIni exports. Each looks its handle up in the registry, holds the
// reader for the length of the call and catches at its edge: no exception
// leaves the library (std::bad_alloc becomes COMMON:NO MEMORY; a value
// getter gives its default).
#include <new>

#include "ini/ini_impl.h"
#include "ini/ini_registry.h"
#include "zvsys/export_guard.h"
#include "zvsys/ini.h"

namespace {

using NS_ZvSysIni::Registry;

using NS_ZvSys::Guarded;

// The lambda names its return type, so the error constant and the result of fn both convert to
// ZvErrCode.
template <class Fn>
ZvErrCode WithRegistry(Fn&& fn) noexcept {
    return Guarded([&]() -> ZvErrCode {
        NS_ZvSysIni::CIniRegistry* registry = Registry();
        if (registry == nullptr) return zverr::COMMON_NOT_INITIALIZED;
        return fn(*registry);
    });
}

// An empty pointer stands both for a missing registry and for a handle the registry does not find,
// so callers need a single check.
CZvRcPtr<IZvIni> FindReader(ZvIniHandle handle) {
    NS_ZvSysIni::CIniRegistry* registry = Registry();
    return registry ? registry->Find(handle) : CZvRcPtr<IZvIni>();
}

// Unlike WithRegistry, a missing registry is reported here as INI_INVALID_INI_HANDLE, because
// FindReader does not tell the two cases apart.
template <class Fn>
ZvErrCode WithReader(ZvIniHandle handle, Fn&& fn) noexcept {
    return Guarded([&]() -> ZvErrCode {
        CZvRcPtr<IZvIni> reader = FindReader(handle);
        if (!reader) return zverr::INI_INVALID_INI_HANDLE;
        return fn(*reader);
    });
}

}  // namespace

ZV_API ZvErrCode ZvIniOpen(const char* path) {
    return WithRegistry([&](auto& r) { return r.Open(path); });
}

ZV_API ZvErrCode ZvIniOpenEx(const char* path, IZvIni* ini) {
    return WithRegistry([&](auto& r) { return r.OpenEx(path, ini); });
}

ZV_API ZvErrCode ZvIniClose(void) {
    return WithRegistry([&](auto& r) { return r.Close(); });
}

// The plain int has no room for an error code, so an exception counts as not opened.
ZV_API int ZvIniIsOpened(void) {
    try {
        CZvRcPtr<IZvIni> reader = FindReader(ZV_INI_PROCESS);
        return reader && reader->IsOpened() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

ZV_API ZvErrCode ZvIniCustOpen(ZvIniHandle* handle, const char* path) {
    return WithRegistry([&](auto& r) { return r.CustOpen(handle, path); });
}

ZV_API ZvErrCode ZvIniCustOpenEx(ZvIniHandle* handle, const char* path, IZvIni* ini) {
    return WithRegistry([&](auto& r) { return r.CustOpenEx(handle, path, ini); });
}

ZV_API ZvErrCode ZvIniCustClose(ZvIniHandle handle) {
    return WithRegistry([&](auto& r) { return r.CustClose(handle); });
}

ZV_API int32_t ZvIniCustGetInt(ZvIniHandle handle, const char* section, const char* key,
                               int32_t def) {
    try {
        CZvRcPtr<IZvIni> reader = FindReader(handle);
        return reader ? reader->GetInt(section, key, def) : def;
    } catch (...) {
        // The default alone cannot show whether the key was missing or the read failed; the
        // calling thread's flag records the failure for TakeValueReadFailure.
        NS_ZvSysIni::NoteValueReadFailure();
        return def;
    }
}

ZV_API uint32_t ZvIniCustGetStr(ZvIniHandle handle, char* buffer, uint32_t size,
                                const char* section, const char* key, const char* def) {
    if (buffer == nullptr) return 0;
    try {
        CZvRcPtr<IZvIni> reader = FindReader(handle);
        if (reader) return reader->GetStr(buffer, size, section, key, def);
    } catch (...) {
        // Control goes on to the copy below, which writes the default from the start of the buffer
        // over anything the reader had put there.
        NS_ZvSysIni::NoteValueReadFailure();
    }
    // The default is copied as given here, without the comment and blank handling of CleanValue. A
    // null default becomes an empty string.
    return NS_ZvSysIni::CopyText(buffer, size, def ? def : "");
}

ZV_API ZvErrCode ZvIniCustGetSection(ZvIniHandle handle, char* buffer, uint32_t* size,
                                     const char* section) {
    return WithReader(handle, [&](IZvIni& r) { return r.GetSection(buffer, size, section); });
}

ZV_API ZvErrCode ZvIniCustWriteInt(ZvIniHandle handle, const char* section, const char* key,
                                   int32_t value) {
    return WithReader(handle, [&](IZvIni& r) { return r.WriteInt(section, key, value); });
}

// A null text is passed on, not refused: CIniImpl takes it as a request to remove the key.
ZV_API ZvErrCode ZvIniCustWriteStr(ZvIniHandle handle, const char* section, const char* key,
                                   const char* text) {
    return WithReader(handle, [&](IZvIni& r) { return r.WriteStr(section, key, text); });
}

// `text` is a run of NUL-ended lines closed by an empty one. With CIniImpl an empty run clears the
// section's lines.
ZV_API ZvErrCode ZvIniCustWriteSection(ZvIniHandle handle, const char* section, const char* text) {
    return WithReader(handle, [&](IZvIni& r) { return r.WriteSection(section, text); });
}

// The callback runs inside the guarded call, so an exception it throws is stopped at this edge
// too. CIniImpl ends the walk at the first non-zero result and returns that number.
ZV_API ZvErrCode ZvIniCustEnumKeys(ZvIniHandle handle, const char* section,
                                   ZvIniKeyCallback callback, void* user) {
    return WithReader(handle, [&](IZvIni& r) { return r.EnumKeys(section, callback, user); });
}

ZV_API ZvErrCode ZvIniCustEnumSections(ZvIniHandle handle, ZvIniSectionCallback callback,
                                       void* user) {
    return WithReader(handle, [&](IZvIni& r) { return r.EnumSections(callback, user); });
}

ZV_API ZvErrCode ZvIniGetFileName(ZvIniHandle handle, char* buffer, uint32_t* size) {
    return WithReader(handle, [&](IZvIni& r) -> ZvErrCode {
        const ZvErrCode rc = r.GetFileName(buffer, size);
        // A reader that reports success but leaves the name empty is treated as one that has no
        // file name to give. A size query with a null buffer skips this test.
        if (rc == 0 && buffer != nullptr && buffer[0] == '\0') return zverr::COMMON_NOT_IMPLEMENTED;
        return rc;
    });
}

ZV_API ZvErrCode ZvIniGetOpt(uint32_t* options) {
    // Checked before the registry is looked up, so a null pointer gives the same error whether or
    // not there is a registry.
    if (options == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithRegistry([&](auto& r) {
        *options = r.Options();
        // The braces give the lambda the return type ZvErrCode, as it names none itself.
        return ZvErrCode{zverr::COMMON_OK};
    });
}

ZV_API ZvErrCode ZvIniSetOpt(uint32_t options) {
    return WithRegistry([&](auto& r) { return r.SetOptions(options); });
}
