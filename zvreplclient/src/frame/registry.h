// The process's streams.
//
// Live set: every stream handle handed out and not yet freed. An export
// finds its handle here and takes a reference under the set's lock, so an
// unknown or freed handle is refused instead of used. The set's lock is a
// leaf: nothing else is taken under it.
//
// DatastreamRegistry: the open streams by connection (in the order they
// were registered), each holding one reference, under a re-entrant lock. A
// stream's lock may be held while the registry's is taken, never the
// reverse; references are released after the registry's lock is left.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "stream/stream.h"

namespace nm_ZvReplClient {

// Live set.
void LiveAdd(CStream* stream);
// Removes the handle; false when it was not there.
bool LiveRemove(CStream* stream);
// The handle with a new reference, or null when it is not live.
CZvRcPtr<CStream> LiveFind(ZvReplDatastream handle);

// Registry.
void RegistryInsert(ZvMQConnHandle connection, CStream* stream);
void RegistryRemove(CStream* stream);
// The streams of a connection, each with a new reference, in order.
std::vector<CZvRcPtr<CStream>> RegistryStreamsOf(ZvMQConnHandle connection);
// The streams of a connection with a new reference each, in order, into
// `out` (capacity `cap`); when there are more, all of them go to `more`.
// Allocates only in that case. Returns the number.
size_t RegistryCollect(ZvMQConnHandle connection, CStream** out, size_t cap,
                       std::vector<CStream*>* more);
// Takes every entry out; the caller owns the references.
std::vector<CZvRcPtr<CStream>> RegistryTakeAll();
size_t RegistryCount();

// Process-wide values.
struct ReplGlobals {
    std::atomic<uint32_t> busy_retry_count{1};
    std::atomic<uint32_t> busy_retry_option{1};
};
ReplGlobals& Globals();

}  // namespace nm_ZvReplClient
