/*
 * Finds the table-storage library's functions at run time and hands out one shared table of
 * pointers to them. BindTblLibrary loads the configured library, resolves each entry into a local
 * table, and publishes that table only when none is missing. Later calls skip the work and return
 * the same address. A mutex covers the whole sequence, so concurrent first callers cannot bind
 * twice.
 */
#include "storage/tbl_library.h"

#include <mutex>
#include <string>

#include "plat/library.h"
#include "zvsys/dl.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClientTools {

namespace {

template <class F>
bool Bind(ZvDLModule module, const char* name, F* out, std::string* missing) {
    *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(ZvDLLGetProcAddress(module, name)));
    // Only the first missing name is kept for the log line. Binding goes on after a failure, so
    // the caller tests this string once instead of every result.
    if (*out == nullptr && missing->empty()) *missing = name;
    return *out != nullptr;
}

std::string LibraryName() {
    char name[1024] = {};
    // The last argument is the default name, used when the key is not set.
    ZvIniCustGetStr(ZV_INI_PROCESS, name, sizeof name, "options:zvrepl", "tbl_library", "ZvTbl");
    return name;
}

}  // namespace

ZvErrCode BindTblLibrary(const TblApi** api) {
    static std::mutex mutex;
    // Never destroyed: tables and connections of the library may outlive
    // every static of this one.
    static plat::Library* library = nullptr;
    static TblApi bound{};
    std::lock_guard<std::mutex> lock(mutex);
    // The library pointer doubles as the "already bound" mark; it is set last, so a failed attempt
    // leaves it null and the next call starts again.
    if (library == nullptr) {
        const std::string name = LibraryName();
        ZvDLModule module = ZvDLLoadLibrary(name.c_str(), 0);
        if (module == nullptr) {
            char text[512];
            ZV_TRACE(ZvLogErrorEx, "ZvReplStorage", "Cannot load table storage library '%s': %s",
                     name.c_str(), ZvDLLGetLastError(text, sizeof text));
            return zverr::COMMON_NOT_SUPPORTED;
        }
        plat::Library owner = plat::Library::Adopt(module);
        TblApi a{};
        std::string missing;
        Bind(module, "ZvTBLDuplicateConnectionHandle", &a.DuplicateConnectionHandle, &missing);
        Bind(module, "ZvTBLFreeConnection", &a.FreeConnection, &missing);
        Bind(module, "ZvTBLGetSchemeFromConnection", &a.GetSchemeFromConnection, &missing);
        Bind(module, "ZvTBLOpenTableByIndex", &a.OpenTableByIndex, &missing);
        Bind(module, "ZvTBLCloseTable", &a.CloseTable, &missing);
        Bind(module, "ZvTBLTruncateTable", &a.TruncateTable, &missing);
        Bind(module, "ZvTBLSaveDatabase", &a.SaveDatabase, &missing);
        Bind(module, "ZvTBLBeginTransaction", &a.BeginTransaction, &missing);
        Bind(module, "ZvTBLCommit", &a.Commit, &missing);
        Bind(module, "ZvTBLRollback", &a.Rollback, &missing);
        Bind(module, "ZvTBLPostPrepared", &a.PostPrepared, &missing);
        Bind(module, "ZvTBLGetLatestTableIdRevision", &a.GetLatestTableIdRevision, &missing);
        Bind(module, "ZvTBLClearOldRev2", &a.ClearOldRev2, &missing);
        if (!missing.empty()) {
            const std::string text = "no entry '" + missing + "'";
            ZV_TRACE(ZvLogErrorEx, "ZvReplStorage", "Cannot load table storage library '%s': %s",
                     name.c_str(), text.c_str());
            return zverr::COMMON_NOT_SUPPORTED;
        }
        // Published only now that all entries are present, so callers need not test single
        // pointers for null. The address handed out is that of a static, which lets a storage keep
        // a reference to it.
        bound = a;
        library = new plat::Library(std::move(owner));
    }
    *api = &bound;
    return 0;
}

}  // namespace nm_ZvReplClientTools
