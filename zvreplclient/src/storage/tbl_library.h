// The table-storage library's entries (zvreplclient/tbl.h), bound once per
// process from the library that "options:zvrepl" key "tbl_library" names.
// A bound library stays loaded until the process ends; a failed binding is
// logged and tried again at the next call (the key is read again then).
#pragma once

#include "zvreplclient/tbl.h"

namespace nm_ZvReplClientTools {

struct TblApi {
    ZvTBLDuplicateConnectionHandleFn DuplicateConnectionHandle;
    ZvTBLFreeConnectionFn FreeConnection;
    ZvTBLGetSchemeFromConnectionFn GetSchemeFromConnection;
    ZvTBLOpenTableByIndexFn OpenTableByIndex;
    ZvTBLCloseTableFn CloseTable;
    ZvTBLTruncateTableFn TruncateTable;
    ZvTBLSaveDatabaseFn SaveDatabase;
    ZvTBLBeginTransactionFn BeginTransaction;
    ZvTBLCommitFn Commit;
    ZvTBLRollbackFn Rollback;
    ZvTBLPostPreparedFn PostPrepared;
    ZvTBLGetLatestTableIdRevisionFn GetLatestTableIdRevision;
    ZvTBLClearOldRev2Fn ClearOldRev2;
};

// The bound entries, or COMMON:NOT_SUPPORTED with the error line "Cannot
// load table storage library '%s': %s" (the loader's text, or the name of
// the entry it lacks). Thread-safe.
ZvErrCode BindTblLibrary(const TblApi** api);

}  // namespace nm_ZvReplClientTools
