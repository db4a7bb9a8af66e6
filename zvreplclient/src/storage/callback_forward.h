// Hands a row or a notification to a ZvReplDatastreamCallback, as every
// callback-based storage does: a row as (record, table, null, user, 0); a
// notification as a message (body: the one given, else the 4-byte value)
// that lives for the call.
#pragma once

#include "storage/common_storage.h"
#include "zvreplclient/repl.h"

namespace nm_ZvReplClientTools {

void ForwardToCallback(const CCommonReplClientStorage& storage, ZvReplDatastreamCallback callback,
                       void* user, uint32_t code, uint32_t value, uint64_t index, const void* body,
                       uint64_t body_size, ZvDBRecord* record, bool with_message,
                       const char* redirect, const char* tag);

}  // namespace nm_ZvReplClientTools
