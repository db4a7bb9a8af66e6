// State blobs: a stream's binary state kept as one named row of a table of
// two columns ("name" c64, "value" b65535) in the database the stream
// replicates into. Saving and deleting run in a transaction of the given
// connection; reading uses none. Nothing is logged here: the callers log.
//
// A blob name reaches SQL only as a literal with its single quotes doubled;
// a name longer than the name column (64 characters) is refused with
// COMMON:WRONG_ARGUMENTS before any SQL runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/errors.h"

class ZvDBConnection;

namespace nm_ZvReplClient {

constexpr size_t kMaxBlobName = 64;

ZvErrCode SaveStateBlob(ZvDBConnection* connection, const char* table, const char* name,
                        const void* data, uint32_t size);
// *size: the buffer's size in, the blob's size out (0 when there is no blob
// table or no row of that name); COMMON:BUFFER_TOO_SMALL when it does not fit.
ZvErrCode ReadStateBlob(ZvDBConnection* connection, const char* table, const char* name,
                        void* buffer, uint32_t* size);
ZvErrCode ReadStateBlob(const char* connect_string, const char* table, const char* name,
                        void* buffer, uint32_t* size);
// A missing table is nothing to delete: 0, and no table is created.
ZvErrCode DeleteStateBlob(ZvDBConnection* connection, const char* table, const char* name);
ZvErrCode DeleteStateBlob(const char* connect_string, const char* table, const char* name);

}  // namespace nm_ZvReplClient
