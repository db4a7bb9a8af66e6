// The per-table revisions every built-in storage keeps (the next expected
// revision of each table, 0 for none), as plain steps over a vector, so the
// storages with and without the common base share them. Log category
// "ZvReplStorage"; `tag` is the storage's log tag.
#pragma once

#include <cstdint>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

struct ZvMsg;

namespace nm_ZvReplClientTools {

// The scheme's table count; a failure is logged "Couldn't get tables count
// from scheme;%s" and returned.
ZvErrCode SchemeTableCount(NS_ZvSysScheme::ZvDBScheme* scheme, const char* tag, uint32_t* count);
// The message's body: one "i8" per table; REPL:INCORRECT_REVISION for none.
ZvErrCode ComposeRevisions(const std::vector<int64_t>& revisions, ZvMsg* msg);
// A table's revision moves to revision + 1 unless that is below it: then
// nothing with data flag 0x4 or 0x10, else COMMON:INTERNAL_ERROR (logged).
// Revision 0 and a table beyond the list change nothing.
ZvErrCode AdvanceRevision(std::vector<int64_t>& revisions, uint32_t table, int64_t revision,
                          uint32_t data_flags, const char* tag);
// The ranges a committed transaction applied: "Change revs (C);tag", then
// "\ttbl N;revs from-to" for each changed table.
void LogRevisionChanges(const std::vector<int64_t>& saved, const std::vector<int64_t>& current,
                        const char* tag);
// What readers see: the saved list inside a transaction, else the current;
// *first gets its first element (null when empty), the result its size.
uint32_t CommittedRevisions(const std::vector<int64_t>& current, const std::vector<int64_t>& saved,
                            bool in_transaction, const int64_t** first);

}  // namespace nm_ZvReplClientTools
