/*
 * Steps over a storage's list of next expected revisions, one entry per table in scheme order. The
 * functions keep no state: the storage owns the current list and the copy it saved when a
 * transaction began, and passes them in. AdvanceRevision moves entries, ComposeRevisions writes
 * the list into a message, and the last two functions compare or choose between the two lists.
 */
#include "storage/revision_list.h"

#include "zvsys/compose.h"
#include "zvsys/log.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClientTools {

ZvErrCode SchemeTableCount(NS_ZvSysScheme::ZvDBScheme* scheme, const char* tag, uint32_t* count) {
    if (ZvErrCode rc = ZvSchemeGetTableCount(scheme, count)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "ZvReplStorage",
                 "Couldn't get tables count from scheme;%s", tag);
        return rc;
    }
    return 0;
}

ZvErrCode ComposeRevisions(const std::vector<int64_t>& revisions, ZvMsg* msg) {
    if (revisions.empty()) return zverr::REPL_INCORRECT_REVISION;
    CZvComposeBuffer b;
    // The values go into a local buffer first, so a failed compose leaves the message's body
    // untouched.
    for (int64_t r : revisions)
        if (ZvErrCode rc = ZvMsgCompose(&b, "i8", r)) return rc;
    return ZvMsgSetBody(msg, b.data, b.length);
}

ZvErrCode AdvanceRevision(std::vector<int64_t>& revisions, uint32_t table, int64_t revision,
                          uint32_t data_flags, const char* tag) {
    constexpr uint32_t kMayGoBack = 0x4 | 0x10;
    if (revision == 0 || table >= revisions.size()) return 0;
    const int64_t candidate = revision + 1;
    // With 11 stored, revision 10 gives 11 and is accepted unchanged, 14 gives 15, and 9 gives 10,
    // which is below and depends on the flags.
    if (candidate >= revisions[table]) {
        revisions[table] = candidate;
        return 0;
    }
    if (data_flags & kMayGoBack) return 0;
    ZV_TRACE(ZvLogErrorEx, "ZvReplStorage",
             "Revs adjust failed, new rev less than current one;tbl %u;cur_rev %I64d; new_rev "
             "%I64d;%s",
             table, revisions[table], candidate, tag);
    return zverr::COMMON_INTERNAL_ERROR;
}

void LogRevisionChanges(const std::vector<int64_t>& saved, const std::vector<int64_t>& current,
                        const char* tag) {
    bool first = true;
    for (size_t t = 0; t < current.size() && t < saved.size(); ++t) {
        if (current[t] == saved[t]) continue;
        if (first) ZV_TRACE_OFF(ZvLogInfoEx, "ZvReplStorage", "Change revs %s;%s", "(C)", tag);
        first = false;
        // The stored values are next expected ones, so an entry going from 5 to 10 is printed as
        // 5-9. The 9 for %c is the tab character.
        ZV_TRACE_OFF(ZvLogInfoEx, "ZvReplStorage", "%ctbl %P;revs %I64d-%I64d", 9, uint64_t{t},
                     saved[t], current[t] - 1);
    }
}

uint32_t CommittedRevisions(const std::vector<int64_t>& current, const std::vector<int64_t>& saved,
                            bool in_transaction, const int64_t** first) {
    if (first == nullptr) return 0;
    const std::vector<int64_t>& r = in_transaction ? saved : current;
    *first = r.empty() ? nullptr : r.data();
    return static_cast<uint32_t>(r.size());
}

}  // namespace nm_ZvReplClientTools
