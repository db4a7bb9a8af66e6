/*
 * Builds the list of replication streams and their schemes from one ini file and hands the schemes
 * out by index. Load fills names and schemes in step, so one index serves both vectors, and the
 * destructor frees the references still held. TakeScheme gives the catalog's own reference away,
 * while ShareScheme leaves it in place and makes another.
 */
#include "catalog/stream_catalog.h"

#include <set>

#include "zvsys/ini.h"
#include "zvsys/scheme_text.h"

namespace exchsim {

bool IsLogTable(const std::string& table) {
    static const std::set<std::string> kLogs = {"deal", "user_deal", "orders_log",
                                                "multileg_orders_log", "multileg_deal"};
    return kLogs.count(table) != 0;
}

StreamCatalog::~StreamCatalog() {
    for (NS_ZvSysScheme::ZvDBScheme* s : m_schemes) ZvSchemeFreeScheme(s);
}

NS_ZvSysScheme::ZvDBScheme* StreamCatalog::TakeScheme(size_t index) {
    NS_ZvSysScheme::ZvDBScheme* s = m_schemes.at(index);
    // Emptied so that the destructor does not free a reference the caller now owns.
    m_schemes[index] = nullptr;
    return s;
}

NS_ZvSysScheme::ZvDBScheme* StreamCatalog::ShareScheme(size_t index) const {
    NS_ZvSysScheme::ZvDBScheme* s = nullptr;
    ZvDBMakeNewPtrScheme(m_schemes.at(index), &s);
    return s;
}

bool StreamCatalog::Load(const std::string& path, std::string* error) {
    ZvIniHandle ini = 0;
    if (ZvErrCode rc = ZvIniCustOpen(&ini, path.c_str())) {
        *error = path + ": cannot be read (" + ZvErrGetDescrStr(rc) + ")";
        return false;
    }
    std::vector<std::string> names;
    ZvIniCustEnumKeys(
        ini, "streams",
        [](const char*, const char* key, const char* value, void* user) {
            // The callback captures nothing, so it can pass as a plain function pointer; the
            // vector travels through the user argument.
            if (std::string(key) == "stream")
                static_cast<std::vector<std::string>*>(user)->emplace_back(value);
            return 0;
        },
        &names);
    ZvIniCustClose(ini);
    if (names.empty()) {
        *error = path + ": [streams] lists no stream";
        return false;
    }
    std::set<std::string> seen;
    for (const std::string& name : names) {
        if (!seen.insert(name).second) {
            *error = path + ": [streams] lists " + name + " twice";
            return false;
        }
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        if (ZvErrCode rc = ZvSchemeCreateSchemeFromIni2(&scheme, path.c_str(), name.c_str())) {
            *error = path + ": the scheme of " + name + " cannot be built (" +
                     ZvErrGetDescrStr(rc) + ")";
            return false;
        }
        // Both vectors grow only once the scheme exists, which keeps an index on the same stream
        // in each.
        m_names.push_back(name);
        m_schemes.push_back(scheme);
    }
    return true;
}

}  // namespace exchsim
