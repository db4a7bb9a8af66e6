// ZvReplClientGetNextRevision: the next revision a stream expects for a table.
#include "frame/export_guard.h"
#include "frame/registry.h"
#include "plat/thread.h"
#include "stream/log.h"
#include "zvreplclient/repl.h"

using namespace nm_ZvReplClient;

ZV_API ZvErrCode ZvReplClientGetNextRevision(ZvReplDatastream stream, uint32_t table,
                                             int64_t* revision) {
    if (stream == nullptr || revision == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&]() -> ZvErrCode {
        CZvRcPtr<CStream> s = LiveFind(stream);
        if (!s) return zverr::COMMON_WRONG_ARGUMENTS;
        // The state, the storage and its revision array are read under one hold of the stream's
        // lock, and the value is copied out before the lock is left.
        CStreamLock lock(*s);
        // Only a requested or online stream gives an answer; other states are refused before the
        // storage is touched.
        if (s->State() != ZvREPL_STATE_REQUESTED && s->State() != ZvREPL_STATE_ONLINE)
            return zverr::COMMON_INVALID_OBJECT_STATE;
        IReplClientStorage* storage = s->Storage();
        if (storage == nullptr) {
            REPL_ERROR("GetNextRevision() failed, storage is NULL;tid %u;%s",
                       static_cast<unsigned>(plat::CurrentThreadId()), s->Tag());
            return zverr::COMMON_INVALID_OBJECT_STATE;
        }
        const int64_t* first = nullptr;
        const uint32_t count = storage->GetRevisions(&first);
        // Tables count from zero: with a count of 3, tables 0 to 2 are answered and table 3 is
        // refused.
        if (table >= count || first == nullptr) return zverr::DB_NO_SUCH_TABLE;
        *revision = first[table];
        return 0;
    });
}
