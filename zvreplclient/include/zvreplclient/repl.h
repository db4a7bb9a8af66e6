// The replication client: named data streams on a message-queue connection.
//
// A program starts the library (ZvReplStartup), creates a stream handle,
// opens it on a connection under the name of a replication service, and
// from then on offers every message it receives on that connection to
// ZvReplProcessMessage. The library runs the replication protocol on the
// stream's behalf and hands records and state changes to the storage chosen
// at open time (see zvreplclient/storage.h).
//
// Every export returns a ZvErrCode (0 success). A null or unknown handle
// gives COMMON:WRONG_ARGUMENTS (ZvReplFreeDatastream: 0). Out-buffers follow
// one convention: *size always receives the size needed; a null buffer gives
// COMMON:REAL_SIZE_RETURNED, a short one COMMON:BUFFER_TOO_SMALL.
//
// Any thread may call any function; the library starts no thread. Failures
// inside the protocol never come back as return codes: they arrive as
// notifications, after which the stream is in state 1 and must be closed.
#pragma once

#include <cstdint>

#include "zvreplclient/repl_msg.h"
#include "zvreplclient/storage.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/mq.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace nm_ZvReplClient {
class CStream;
}
typedef nm_ZvReplClient::CStream* ZvReplDatastream;

// Open flags: bits 0-1 the stream type.
#define ZvREPL_DATASTREAM_TYPE_SNAPSHOT 0u     // closes itself once the snapshot is complete
#define ZvREPL_DATASTREAM_TYPE_ONLINE 1u       // snapshot, then online changes
#define ZvREPL_DATASTREAM_TYPE_ONLY_ONLINE 2u  // online changes only, no revisions sent
#define ZvREPL_OPEN_NO_AUTO_REQUEST 0x100u     // the caller calls ZvReplRequestDatastream
#define ZvREPL_OPEN_NO_AUTO_SCHEME 0x200u      // the caller calls ZvReplSetDatastreamScheme
#define ZvREPL_OPEN_KEEP_DATABASE 0x400u       // database and table storages
#define ZvREPL_OPEN_OLD_SCHEME_ON_LIFE_NUM 0x40000u

// Stream states.
#define ZvREPL_STATE_CLOSED 0u
#define ZvREPL_STATE_ERROR 1u
#define ZvREPL_STATE_RESOLVING 10u
#define ZvREPL_STATE_OPENED 15u
#define ZvREPL_STATE_SCHEME_SETTING 20u
#define ZvREPL_STATE_SCHEME_SET 25u
#define ZvREPL_STATE_REQUESTED 30u
#define ZvREPL_STATE_ONLINE 35u

// Notification codes given to storages and callbacks (records travel with
// code 0). Code 6 is never raised; 12 and 18 have no name.
#define ZvREPL_CLIENT_NOTIF_OPENED 1u
#define ZvREPL_CLIENT_NOTIF_OPEN_FAILED 2u
#define ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET 3u
#define ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED 4u
#define ZvREPL_CLIENT_NOTIF_ONLINE 5u
#define ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER 7u
#define ZvREPL_CLIENT_NOTIF_ERROR 8u
#define ZvREPL_CLIENT_NOTIF_TIMEOUT 9u
#define ZvREPL_CLIENT_NOTIF_REQUEST_FAILED 10u
#define ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE 11u
#define ZvREPL_CLIENT_NOTIF_DATA_BEGIN 13u
#define ZvREPL_CLIENT_NOTIF_DATA_END 14u
#define ZvREPL_CLIENT_NOTIF_CLEAR_DELETED 15u
#define ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED 16u
#define ZvREPL_CLIENT_NOTIF_TABLE_EOF 17u

// The rows of one DATA message come between DATA_BEGIN and DATA_END. The
// value of DATA_END is 0 when they were committed, else the code that undid
// them: a callback that applies rows keeps them until DATA_END and drops
// them on a code. A database storage whose database was busy runs the
// message again between a new DATA_BEGIN and DATA_END, so its rows come
// once more after a DATA_END of DB:BUSY; each committed row comes once.

// The callback of the callback storage: a row (record, table index) or a
// notification (message, body size). The record is valid only during the
// call; the message belongs to the library.
typedef void (*ZvReplDatastreamCallback)(ZvDBRecord* record, uint64_t index, ZvMsg* message,
                                         void* user, uint64_t size);
// The callback of the argument-list storage: the code and the user value,
// then arguments that depend on the code, to be read with va_arg in this
// order and with these types:
//   19 (a row)                record ZvDBRecord*, table index uint64_t
//   5 (ONLINE)                revisions const int64_t* (null when none), count uint64_t
//   7 (CLOSED_BY_SERVER)      value uint32_t, revisions const int64_t*, count uint64_t,
//                             redirect address const char* ("" when none)
//   15 (CLEAR_DELETED)        body const void*, body size uint64_t, the message's
//                             flags word uint32_t (0 when it has none)
//   17 (TABLE_EOF)            table index uint64_t
//   18 (before a row, 0x4000) record ZvDBRecord*
//   every other code          value uint32_t, index uint64_t (0)
// No message is built; the record and the texts live for the call. The
// result is not used.
typedef ZvErrCode (*ZvReplVACallback)(uint32_t code, void* user, ...);

// The value of the scheme argument that selects resume mode.
#define ZvREPL_SCHEME_RESUME (reinterpret_cast<NS_ZvSysScheme::ZvDBScheme*>(intptr_t{-1}))

// ---- The library.
// Counted: only the first start works (it starts the message-queue client
// and registers the low-level handler of replication frames); a failed first
// start undoes its steps and leaves the count at 0.
ZV_API ZvErrCode ZvReplStartup(void);
// Only the call that brings the count to 0 works: closes every open stream.
ZV_API ZvErrCode ZvReplCleanup(void);
// Either value 0: COMMON:WRONG_ARGUMENTS. Both are 1 until set.
ZV_API ZvErrCode ZvReplSetDBBusyRetryOpt(uint32_t retry_count, uint32_t retry_option);

// ---- Intake. Every message read from a connection (and every receive
// time-out, with a null message) is offered here: the connection's streams
// run their time checks and the stream whose channel and server the
// message names handles it. 1 for a replication server message (whether or
// not a stream took it), else 0. The message stays the caller's.
ZV_API int ZvReplProcessMessage(ZvMQConnHandle connection, ZvMsg* msg);
// The same for a view of the caller's own (exported under its C++ name).
ZV_CPP_API int ZvReplProcessMessageInternal(void* connection,
                                            const nm_ZvReplClient::IReplLLMsg* msg);
// The handler of replication frames (low-level type 0x12001) that
// ZvReplStartup registers on every connection.
ZV_API ZvErrCode ZvReplLLMsgHandler(ZvMQConnHandle connection, const void* body, uint32_t size,
                                    void* user);

// ---- Streams.
ZV_API ZvErrCode ZvReplCreateDatastream(ZvReplDatastream* stream);
ZV_API ZvErrCode ZvReplFreeDatastream(ZvReplDatastream stream);
ZV_API ZvErrCode ZvReplCloseDatastream(ZvReplDatastream stream);
ZV_API ZvErrCode ZvReplRequestDatastream(ZvReplDatastream stream, const int64_t* revisions,
                                         uint32_t count);
ZV_API ZvErrCode ZvReplRequestDatastreamDB(ZvReplDatastream stream);
ZV_API ZvErrCode ZvReplGetDatastreamState(ZvReplDatastream stream, uint32_t* state);
ZV_API ZvErrCode ZvReplGetDatastreamScheme(ZvReplDatastream stream,
                                           NS_ZvSysScheme::ZvDBScheme** scheme);
ZV_API ZvErrCode ZvReplGetDatastreamSrvScheme(ZvReplDatastream stream,
                                              NS_ZvSysScheme::ZvDBScheme** scheme);
ZV_API ZvErrCode ZvReplSetDatastreamScheme(ZvReplDatastream stream,
                                           NS_ZvSysScheme::ZvDBScheme* scheme);
ZV_API ZvErrCode ZvReplGetResumeData(ZvReplDatastream stream, void* buffer, uint32_t* size);
ZV_API ZvErrCode ZvReplGetServerAddress(ZvReplDatastream stream, char* buffer, uint32_t* size);
ZV_API ZvErrCode ZvReplClientGetServerFlagsInt(ZvReplDatastream stream, uint32_t* flags);
ZV_API ZvErrCode ZvReplSetFilter(ZvReplDatastream stream, uint32_t count,
                                 const uint64_t* table_indexes, const char* const* filters);
ZV_API ZvErrCode ZvReplSetExtraInfo(ZvReplDatastream stream, const char* text);
ZV_API ZvErrCode ZvReplGetDBConnection(ZvReplDatastream stream, void** connection);

// ---- Opening. The service name holds at most 63 characters; the scheme is
// the desired one, null for the server's, or ZvREPL_SCHEME_RESUME. A 0
// result means only that the opening started: OPENED or OPEN_FAILED follows.
ZV_API ZvErrCode ZvReplOpenDatastream(ZvReplDatastream stream, ZvMQConnHandle connection,
                                      const char* service, uint32_t flags,
                                      ZvReplDatastreamCallback callback, void* user,
                                      NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                                      uint32_t count);
ZV_API ZvErrCode ZvReplOpenDatastreamEx(ZvReplDatastream stream, ZvMQConnHandle connection,
                                        const char* service, uint32_t flags,
                                        ZvReplDatastreamCallback callback, void* user,
                                        NS_ZvSysScheme::ZvDBScheme* scheme, const void* resume_data,
                                        uint32_t resume_size);
ZV_API ZvErrCode ZvReplOpenDatastreamVA(ZvReplDatastream stream, ZvMQConnHandle connection,
                                        const char* service, uint32_t flags,
                                        ZvReplVACallback callback, void* user,
                                        NS_ZvSysScheme::ZvDBScheme* scheme,
                                        const int64_t* revisions, uint32_t count);
ZV_API ZvErrCode ZvReplOpenDatastreamVAEx(ZvReplDatastream stream, ZvMQConnHandle connection,
                                          const char* service, uint32_t flags,
                                          ZvReplVACallback callback, void* user,
                                          NS_ZvSysScheme::ZvDBScheme* scheme,
                                          const void* resume_data, uint32_t resume_size);
ZV_API ZvErrCode ZvReplOpenDatastreamDB(ZvReplDatastream stream, ZvMQConnHandle connection,
                                        const char* service, uint32_t flags,
                                        const char* connect_string,
                                        ZvReplDatastreamCallback callback, void* user,
                                        NS_ZvSysScheme::ZvDBScheme* scheme);
ZV_API ZvErrCode ZvReplOpenDatastreamDBWithRevisions(ZvReplDatastream stream,
                                                     ZvMQConnHandle connection, const char* service,
                                                     uint32_t flags, const char* connect_string,
                                                     ZvReplDatastreamCallback callback, void* user,
                                                     NS_ZvSysScheme::ZvDBScheme* scheme,
                                                     const int64_t* revisions, uint32_t count);
ZV_API ZvErrCode ZvReplOpenDatastreamDBConn(ZvReplDatastream stream, ZvMQConnHandle connection,
                                            const char* service, uint32_t flags,
                                            void* db_connection, ZvReplDatastreamCallback callback,
                                            void* user, NS_ZvSysScheme::ZvDBScheme* scheme);
ZV_API ZvErrCode ZvReplOpenDatastreamISAMConn(ZvReplDatastream stream, ZvMQConnHandle connection,
                                              const char* service, uint32_t flags,
                                              void* tbl_connection,
                                              ZvReplDatastreamCallback callback, void* user,
                                              NS_ZvSysScheme::ZvDBScheme* scheme);
ZV_API ZvErrCode ZvReplOpenDatastreamWithCustomStorage(ZvReplDatastream stream,
                                                       ZvMQConnHandle connection,
                                                       const char* service, uint32_t flags,
                                                       NS_ZvSysScheme::ZvDBScheme* scheme,
                                                       IReplClientStorage* storage);

// ---- State blobs and helpers for storages of one's own.
//
// A stream's binary state kept as a named blob in a table of two columns
// ("name" c64, "value" b65535) of a ZvDB64 database; `db_connection` is a
// ZvDB64 connection handle. A blob name longer than 64 characters is refused
// with COMMON:WRONG_ARGUMENTS. Reading without the table or without a row of
// the name gives size 0; a short buffer gives COMMON:BUFFER_TOO_SMALL and
// the size needed. Saving and deleting run in a transaction; deleting
// without the table gives 0 and creates nothing.
ZV_API ZvErrCode ZvReplSaveStateBlobToDB(void* db_connection, const char* table, const char* name,
                                         const void* data, uint32_t size);
ZV_API ZvErrCode ZvReplReadStateBlobFromDB(void* db_connection, const char* table,
                                           const char* name, void* buffer, uint32_t* size);
ZV_API ZvErrCode ZvReplReadStateBlobFromDB2(const char* connect_string, const char* table,
                                            const char* name, void* buffer, uint32_t* size);
ZV_API ZvErrCode ZvReplDeleteStateBlobFromDB(void* db_connection, const char* table,
                                             const char* name);
ZV_API ZvErrCode ZvReplDeleteStateBlobFromDB2(const char* connect_string, const char* table,
                                              const char* name);
// Removes the rows of the table whose revision is below `revision`.
ZV_API ZvErrCode ZvReplClientClearOldRev(void* db_connection,
                                         NS_ZvSysScheme::ZvDBTableScheme* table, int64_t revision);
// The table's largest stored revision + 1, 0 when it is empty.
ZV_API ZvErrCode ZvReplClientGetNextTableRevision(void* db_connection,
                                                  NS_ZvSysScheme::ZvDBTableScheme* table,
                                                  int64_t* revision);
// Inserts, updates or deletes one replicated record by its replication id
// (existence mode 0: looked up; else bit 1 set: it exists); the insert and
// update records, the revision and the 65-byte table name are optional.
ZV_API ZvErrCode ZvReplClientInsertOrUpdatePreparedRecord(void* db_connection, ZvDBRecord* record,
                                                          ZvDBRecord* insert_record,
                                                          ZvDBRecord* update_record,
                                                          int64_t* revision, char* table_name,
                                                          int remove_deleted,
                                                          uint32_t existence_mode);
// The next revision the stream expects for a table; the stream must be
// requested or online (else COMMON:INVALID_OBJECT_STATE).
ZV_API ZvErrCode ZvReplClientGetNextRevision(ZvReplDatastream stream, uint32_t table,
                                             int64_t* revision);
