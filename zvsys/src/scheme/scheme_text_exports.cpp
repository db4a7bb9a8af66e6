// The exports that build schemes from ini text, ini files and images, the
// life-number writers, and the Int* functions of the stored-scheme reader.
#include <cstdio>
#include <cstring>
#include <string>

#include "scheme/scheme_objects.h"
#include "scheme/scheme_text.h"
#include "zvsys/export_guard.h"
#include "zvsys/scheme_text.h"

using NS_ZvSys::Guarded;

using namespace NS_ZvSysScheme;

namespace {

// Each building export picks a source of lines and passes it to BuildFrom or BuildRecordsetFrom,
// which run the builder under Guarded and hand the finished object to the caller. Exports that
// take a path hold the file open through CustIni until the work is done. The life-number exports
// must pass CheckForLifeNum before WriteLifeNum, which uses the scheme without testing it. The
// Int* functions offer creation, line handling, adding and checking as single steps, for a caller
// that drives the reading itself.
constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// An ini file opened for one call and closed after it.
class CustIni {
  public:
    ZvErrCode Open(const char* path) { return ZvIniCustOpen(&m_handle, path); }
    ~CustIni() {
        // A handle of 0 means nothing was opened, so an early return before Open leaves nothing to
        // close.
        if (m_handle != 0) ZvIniCustClose(m_handle);
    }
    ZvIniHandle Handle() const { return m_handle; }

  private:
    ZvIniHandle m_handle = 0;
};

// Writes *out only on success; after any error the caller's pointer keeps its former value, so a
// caller that needs null must set it first.
ZvErrCode BuildFrom(EnumTextItems& reader, ZvDBScheme** out, const char* name) {
    if (out == nullptr || name == nullptr) return kBadArgs;
    return Guarded([&] {
        CZvRcPtr<ZvDBScheme> scheme;
        // On this early return the smart pointer still holds whatever was built and releases it;
        // detach runs only once the build has succeeded.
        if (ZvErrCode rc = BuildScheme(reader, name, &scheme)) return rc;
        *out = scheme.detach();
        return zverr::COMMON_OK;
    });
}

ZvErrCode BuildRecordsetFrom(EnumTextItems& reader, const char* section, ZvDBTableScheme** out) {
    if (out == nullptr || section == nullptr) return kBadArgs;
    return Guarded([&] {
        CZvRcPtr<ZvDBTableScheme> table;
        if (ZvErrCode rc = BuildRecordset(reader, section, &table)) return rc;
        *out = table.detach();
        return zverr::COMMON_OK;
    });
}

// A scheme named "abc" gets its number under the key "lifenumber" in section "dbscheme:abc".
// Guarded is needed because building the section string can throw.
ZvErrCode WriteLifeNum(ZvIniHandle ini, ZvDBScheme* scheme, int32_t life_number) {
    return Guarded([&] {
        const std::string section = "dbscheme:" + scheme->Name();
        char text[16];
        // Written unsigned, so -1 becomes 4294967295: ten digits, which fit the buffer and stay
        // within the 32 bits that ParseLifeNumber accepts.
        std::snprintf(text, sizeof text, "%u", static_cast<uint32_t>(life_number));
        return ZvIniCustWriteStr(ini, section.c_str(), "lifenumber", text);
    });
}

// Runs before any file is opened, so a null scheme or a name longer than kMaxName is refused
// without touching the ini.
ZvErrCode CheckForLifeNum(ZvDBScheme* scheme) {
    if (scheme == nullptr) return kBadArgs;
    if (scheme->Name().size() > kMaxName) return zverr::COMMON_BUFFER_TOO_SMALL;
    return zverr::COMMON_OK;
}

}  // namespace

ZV_API ZvErrCode ZvSchemeCreateSchemeFromIni(ZvDBScheme** out, const char* name) {
    return ZvSchemeCreateSchemeFromIni3(out, ZV_INI_PROCESS, name);
}

ZV_API ZvErrCode ZvSchemeCreateSchemeFromIni2(ZvDBScheme** out, const char* path,
                                              const char* name) {
    // Tested here as well as in BuildFrom, so that bad arguments are reported ahead of any error
    // from opening the file.
    if (out == nullptr || name == nullptr) return kBadArgs;
    CustIni ini;
    if (ZvErrCode rc = ini.Open(path)) return rc;
    // The return value is computed before ini is destroyed, so the handle stays open for the whole
    // build.
    return ZvSchemeCreateSchemeFromIni3(out, ini.Handle(), name);
}

ZV_API ZvErrCode ZvSchemeCreateSchemeFromIni3(ZvDBScheme** out, ZvIniHandle ini, const char* name) {
    EnumTextItemsFromIni reader(ini);
    return BuildFrom(reader, out, name);
}

ZV_API ZvErrCode ZvSchemeCreateSchemeFromStruct(ZvDBScheme** out,
                                                const ZvSchemeImageSection* const* image,
                                                const char* name) {
    // Only the first pointer of the image array is read here; the reader reaches the rest from
    // that section.
    if (image == nullptr || *image == nullptr) return kBadArgs;
    EnumTextItemsFromStrings reader(*image);
    return BuildFrom(reader, out, name);
}

ZV_API ZvErrCode ZvSchemeCreateRecordsetSchemeFromIni(const char* section, ZvDBTableScheme** out) {
    EnumTextItemsFromIni reader(ZV_INI_PROCESS);
    return BuildRecordsetFrom(reader, section, out);
}

ZV_API ZvErrCode ZvSchemeCreateRecordsetSchemeFromIni2(const char* path, const char* section,
                                                       ZvDBTableScheme** out) {
    if (out == nullptr || section == nullptr) return kBadArgs;
    CustIni ini;
    if (ZvErrCode rc = ini.Open(path)) return rc;
    EnumTextItemsFromIni reader(ini.Handle());
    return BuildRecordsetFrom(reader, section, out);
}

ZV_API ZvErrCode ZvSchemeSetLifeNumToIni(ZvDBScheme* scheme, int32_t life_number) {
    if (ZvErrCode rc = CheckForLifeNum(scheme)) return rc;
    return WriteLifeNum(ZV_INI_PROCESS, scheme, life_number);
}

ZV_API ZvErrCode ZvSchemeSetLifeNumToIni2(const char* path, ZvDBScheme* scheme,
                                          int32_t life_number) {
    if (ZvErrCode rc = CheckForLifeNum(scheme)) return rc;
    CustIni ini;
    if (ZvErrCode rc = ini.Open(path)) return rc;
    return WriteLifeNum(ini.Handle(), scheme, life_number);
}

ZV_API ZvDBScheme* IntCreateScheme(const char* name) {
    try {
        // An exception must not leave the export, so each failure becomes null and its reason is
        // lost.
        return new ZvDBScheme(name);
    } catch (...) {
        return nullptr;
    }
}

ZV_API ZvDBTableScheme* IntCreateTableScheme(const char* name, uint32_t kind) {
    try {
        auto* table = new ZvDBTableScheme(kind);
        table->SetName(name);  // a name that is null or too long leaves it empty
        return table;
    } catch (...) {
        return nullptr;
    }
}

// The user pointer is cast unchecked and must be a ZvDBTableScheme. The section argument is
// ignored; a non-zero result makes an enumerating reader stop and return that code.
ZV_API int IntAddTextCbk(const char*, const char* key, const char* value, void* user) {
    if (user == nullptr) return static_cast<int>(kBadArgs);
    return static_cast<int>(
        Guarded([&] { return AddTableText(*static_cast<ZvDBTableScheme*>(user), key, value); }));
}

ZV_API ZvErrCode IntAddTable(ZvDBScheme* scheme, ZvDBTableScheme* table) {
    if (scheme == nullptr || table == nullptr) return kBadArgs;
    return Guarded([&] { return scheme->AddItem(table); });
}

ZV_API ZvErrCode IntCheckScheme(ZvDBScheme* scheme) {
    if (scheme == nullptr) return kBadArgs;
    return scheme->Check();
}
