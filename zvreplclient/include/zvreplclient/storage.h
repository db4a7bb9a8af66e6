// The contract between a data stream and its storage. A stream hands every
// decoded record and every event of the replication protocol to exactly one
// storage; callers that want their own storage implement IReplClientStorage
// and pass it to ZvReplOpenDatastreamWithCustomStorage.
//
// The stream calls its storage only while it holds its own lock, except
// Notify, which it calls with its lock released so that the storage (or the
// caller behind it) may call the library on the same stream. A storage
// takes no lock of its own and belongs to one stream.
//
// Virtual slots are declared in their fixed order; do not reorder them.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/log.h"
#include "zvsys/mq_plugin.h"
#include "zvsys/rc.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

struct ZvMsg;

namespace nm_ZvReplClientTools {
class IReplClientStorage;
}

// A storage is checked against core 10.0, build 'r'; the minor is not compared.
template <>
struct CMQPluginCore<nm_ZvReplClientTools::IReplClientStorage> {
    static constexpr int32_t kMajor = 10;
    static constexpr int32_t kMinor = 0;
    static constexpr bool kMinorCompared = false;
};

namespace nm_ZvReplClientTools {

// The stream's side, as a storage reaches it.
class ZV_CPP_API IStreamTools {
  public:
    // The stream state (35 is online).
    virtual uint32_t GetState() = 0;
    // Deliver a notification through the storage's Notify with the stream's
    // lock released; true when the stream's state and change counter are
    // unchanged afterwards (the callee neither closed nor reopened it).
    virtual bool Notify(uint32_t code, uint32_t value) = 0;
    virtual bool NotifyEx(uint32_t code, uint32_t value, uint64_t index, const void* body,
                          uint64_t body_size, ZvDBRecord* record, bool with_message) = 0;
    // The process-wide pair of ZvReplSetDBBusyRetryOpt, each 1 until set.
    virtual uint32_t GetBusyRetryCount() = 0;
    virtual uint32_t GetBusyRetryOption() = 0;
    // A client record's row in its table's structure layout, and its
    // revision (INT64_MAX when the record has no row).
    virtual void* GetRowData(ZvDBRecord* record) = 0;
    virtual int64_t GetRecordRevision(ZvDBRecord* record) = 0;

  protected:
    ~IStreamTools() = default;
};

// A storage: created with one reference, checked with CheckVersion for core
// 10.0 build 'r', attached to one stream, which keeps a reference until it
// closes. Codes are 0 for success.
class ZV_CPP_API IReplClientStorage : public IRc,
                                      public virtual IMQPluginImpl<10, 0, IReplClientStorage> {
  public:
    // The open reply was processed; non-zero fails the open.
    virtual ZvErrCode OnOpened(NS_ZvSysScheme::ZvDBScheme* server_scheme) = 0;
    virtual ZvErrCode OnOpenRejected(ZvErrCode reason) = 0;
    virtual ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old_scheme,
                                       NS_ZvSysScheme::ZvDBScheme* desired) = 0;
    // The server accepted the scheme; non-zero fails the scheme setting.
    virtual ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) = 0;
    virtual ZvErrCode OnSchemeRejected(ZvErrCode code) = 0;
    virtual ZvErrCode OnClose(ZvErrCode code) = 0;
    virtual ZvErrCode OnReconnect(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t reserved) = 0;
    virtual ZvErrCode OnError(ZvErrCode code) = 0;
    // True when the storage keeps the stream's binary state itself
    // (ReadState after the open reply, SaveState after each change).
    virtual bool HasState() = 0;
    virtual ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                                    uint32_t count) = 0;
    // Writes the revisions, one "i8" per table, as the message's body.
    virtual ZvErrCode PutRevisions(ZvMsg* msg) = 0;
    virtual ZvErrCode AdjustRevision(uint32_t table, int64_t revision, uint32_t data_flags) = 0;
    // Around the records of one DATA message (the readers are the stream's
    // and need not be used) or the entries of a CLEAR_DELETED (null).
    virtual ZvErrCode Begin(void* record_reader, void* null_reader) = 0;
    virtual ZvErrCode Commit() = 0;
    virtual ZvErrCode Rollback(bool database_too) = 0;
    virtual ZvErrCode ProcessRecord(uint32_t table, ZvDBRecord* record) = 0;
    virtual ZvErrCode ClearDeleted(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                                   int64_t revision) = 0;
    // Every row delivery and every notification. `redirect` is the text of
    // the notification (a server's redirect address, or empty): it is data
    // from the server, never a format; `args` carries the extra values of
    // the notification (none for most codes).
    virtual void Notify(uint32_t code, uint32_t value, uint64_t index, const void* body,
                        uint64_t body_size, ZvDBRecord* record, bool with_message,
                        const char* redirect, va_list args) = 0;
    virtual ZvErrCode GetDBConnection(void** connection) = 0;
    // Non-zero: retry the DATA message that failed with a busy database.
    virtual int32_t BusyRetryNext() = 0;
    virtual void BusyRetryReset() = 0;
    virtual void AttachStream(IStreamTools* stream) = 0;
    // *size: the buffer's size in, the state's size out (COMMON:BUFFER_TOO_SMALL
    // when it does not fit).
    virtual ZvErrCode ReadState(void* buffer, uint32_t* size) = 0;
    virtual ZvErrCode SaveState(const void* data, uint32_t size) = 0;
    // The committed revisions: *first receives the first one (null when
    // none); the result is their number.
    virtual uint32_t GetRevisions(const int64_t** first) = 0;
    virtual ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme* scheme) = 0;
    virtual ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme* scheme) = 0;
};

}  // namespace nm_ZvReplClientTools

using nm_ZvReplClientTools::IReplClientStorage;
using nm_ZvReplClientTools::IStreamTools;
