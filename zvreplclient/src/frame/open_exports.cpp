// The open exports: the variant's refusals, the binary state emptied or
// loaded from resume data, the storage made, then the open procedure; a
// stream whose opening started is entered in the registry.
#include <cstring>
#include <new>

#include "frame/export_guard.h"
#include "frame/registry.h"
#include "storage/baseless_storage.h"
#include "storage/db_storage.h"
#include "storage/tbl_storage.h"
#include "storage/va_storage.h"
#include "stream/log.h"
#include "zvreplclient/repl.h"

using namespace nm_ZvReplClient;

namespace {

// Bits 10 to 15. Of the refusal functions here, only CallbackRefusals() tests them.
constexpr uint32_t kReservedFlags = 0xFC00u;
// Tested in Open() for every variant, after the variant's own refusals.
constexpr uint32_t kUnsupportedFlag = 0x20000u;

// The arguments of one open call, gathered so that all variants share Open(). The pointers are
// borrowed from the caller. The exports fill the leading fields by position, so a field moved or
// inserted before resume would shift their values.
struct OpenArgs {
    ZvReplDatastream handle;
    ZvMQConnHandle connection;
    const char* service;
    uint32_t flags;
    NS_ZvSysScheme::ZvDBScheme* scheme;
    const void* resume_data = nullptr;  // the resume variants
    uint32_t resume_size = 0;
    bool resume = false;
    const char* connect_string = nullptr;  // the database variants
    bool db_lines = false;                 // their refusals are logged
    bool has_callback = false;             // the callback variants
    ZvReplDatastreamCallback callback = nullptr;
    void* user = nullptr;
    const int64_t* revisions = nullptr;
    uint32_t count = 0;
    ZvReplVACallback va_callback = nullptr;  // the argument-list variants
    void* tbl_connection = nullptr;          // the table-storage variant
    // What the storage needs before the stream changes (null: nothing).
    ZvErrCode (*ready)(const OpenArgs&) = nullptr;
};

// Makes the storage: its one reference passes to the caller.
using MakeStorage = ZvErrCode (*)(const OpenArgs& args, void* user, IReplClientStorage** out);

// Runs the steps every variant shares, in an order that puts checks before changes: the handle,
// the variant's refusals, the flag and name checks and the readiness step all come before the
// binary state is touched. Then the storage is made and handed to the stream, and the stream is
// registered. The variants differ only in the functions and arguments they pass in.
ZvErrCode Open(const OpenArgs& a, ZvErrCode (*refusals)(const OpenArgs&), MakeStorage make,
               void* make_user) {
    return Guarded([&]() -> ZvErrCode {
        // This reference keeps the stream alive until the open returns, even if another thread
        // frees the handle meanwhile.
        CZvRcPtr<CStream> s = LiveFind(a.handle);
        if (!s) return zverr::COMMON_WRONG_ARGUMENTS;
        // The variant's refusals win over the unsupported flag: on the callback variants, flags of
        // 0x20400 give COMMON_WRONG_ARGUMENTS, since 0x0400 is a reserved bit, while 0x20000 alone
        // gives COMMON_NOT_SUPPORTED.
        if (ZvErrCode rc = refusals(a)) return rc;
        if (a.flags & kUnsupportedFlag) return zverr::COMMON_NOT_SUPPORTED;
        // The name is kept in 63 characters: a longer one is refused before
        // anything changes.
        if (a.service != nullptr && std::strlen(a.service) > CStream::kMaxServiceName)
            return zverr::COMMON_WRONG_ARGUMENTS;
        if (a.ready)
            if (ZvErrCode rc = a.ready(a)) return rc;
        {
            // The lock covers only the change of the binary state and is released before the
            // storage is made.
            CStreamLock lock(*s);
            if (a.resume) {
                // Resume data that does not load ends the open here, before any storage exists.
                if (ZvErrCode rc = s->m_binary_state.Load(a.resume_data, a.resume_size)) return rc;
            } else {
                // A plain open starts from an empty state, so nothing loaded for an earlier
                // opening carries over into this one.
                s->m_binary_state.Empty();
            }
        }
        IReplClientStorage* raw = nullptr;
        if (ZvErrCode rc = make(a, make_user, &raw)) return rc;
        // Takes over the one reference that make() returned, so the storage is released on every
        // way out, including a failed StartOpening(). A stream that keeps the storage needs a
        // reference of its own. The pointer may be null here, since CallersStorage() passes a null
        // storage through.
        CZvRcPtr<IReplClientStorage> storage(raw);
        if (ZvErrCode rc =
                s->StartOpening(a.connection, a.service, a.flags, a.scheme, storage.get()))
            return rc;
        // Only a stream whose opening started gets this far. From here on DispatchToStreams() can
        // find it under this connection. The registry adds its own reference, separate from the
        // one held by this call.
        RegistryInsert(a.connection, s.get());
        return 0;
    });
}

// Serves both the row callback and the argument-list variants, which is why it tests has_callback
// and not a particular callback pointer.
ZvErrCode CallbackRefusals(const OpenArgs& a) {
    if (a.flags & kReservedFlags) return zverr::COMMON_WRONG_ARGUMENTS;
    // A stream without a callback would lose every row.
    if (!a.has_callback) return zverr::COMMON_WRONG_ARGUMENTS;
    // Resume data counts as present only with both a pointer and a size; a pointer with size 0 is
    // treated as none.
    const bool has_resume_data = a.resume_data != nullptr && a.resume_size != 0;
    // ZvREPL_SCHEME_RESUME asks for the scheme to come from the resume data, so a resume variant
    // without such data has nothing to take it from. The variants that take revisions are not
    // refused here: their storage functions turn the marker into a null scheme.
    if (a.resume && !has_resume_data && a.scheme == ZvREPL_SCHEME_RESUME)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return 0;
}

// Checks in a fixed order: the connection string, the stream type, then the scheme. The first
// failure decides both the log line and the result, although all three return the same code.
ZvErrCode DbStrRefusals(const OpenArgs& a) {
    if (a.connect_string == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The low two bits of the flags hold the stream type, so the other flags are masked off before
    // the comparison.
    if ((a.flags & 3u) == ZvREPL_DATASTREAM_TYPE_ONLY_ONLINE) {
        if (a.db_lines)
            REPL_ERROR(
                "Wrong datastream type. Only client without base can work in only online mode");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    // A kept database needs a scheme named by the caller; a null scheme is accepted only when the
    // flag is off.
    if ((a.flags & ZvREPL_OPEN_KEEP_DATABASE) && a.scheme == nullptr) {
        if (a.db_lines)
            REPL_ERROR("Wrong configuration. Must use custom scheme if recreate DB mode off");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    return 0;
}

// The same type test as in DbStrRefusals(), without a log line, for variants that receive a ready
// connection in place of a connection string.
ZvErrCode TypeTwoRefused(const OpenArgs& a) {
    return (a.flags & 3u) == ZvREPL_DATASTREAM_TYPE_ONLY_ONLINE ? zverr::COMMON_WRONG_ARGUMENTS : 0;
}

// Open() calls its refusal function without a null test, unlike ready, so a variant with no checks
// of its own still has to pass one.
ZvErrCode NoRefusals(const OpenArgs&) {
    return 0;
}

// A resume variant builds the storage without scheme or revisions, as these belong to the resume
// data already loaded into the stream's binary state. The other variants pass on the caller's
// scheme and revisions, with the resume marker replaced by null so that it is never used as a real
// scheme pointer.
ZvErrCode CallbackStorage(const OpenArgs& a, void*, IReplClientStorage** out) {
    using nm_ZvReplClientTools::CBaselessStorage;
    if (a.resume)
        *out = new (std::nothrow) CBaselessStorage(a.callback, a.user, a.flags);
    else
        *out = new (std::nothrow)
            CBaselessStorage(a.scheme == ZvREPL_SCHEME_RESUME ? nullptr : a.scheme, a.callback,
                             a.user, a.revisions, a.count, a.flags);
    // The allocations do not throw, so a null result is turned into an error code here.
    return *out ? 0 : zverr::COMMON_NO_MEMORY;
}

// The counterpart of CallbackStorage() for callbacks that take an argument list; the choice
// between the two constructors and the handling of the resume marker are the same.
ZvErrCode VarArgsStorage(const OpenArgs& a, void*, IReplClientStorage** out) {
    if (a.resume)
        *out = new (std::nothrow) CBaselessStorageVarArgs(a.va_callback, a.user, a.flags);
    else
        *out = new (std::nothrow)
            CBaselessStorageVarArgs(a.scheme == ZvREPL_SCHEME_RESUME ? nullptr : a.scheme,
                                    a.va_callback, a.user, a.revisions, a.count, a.flags);
    return *out ? 0 : zverr::COMMON_NO_MEMORY;
}

// The type is tested before the callback and the connection, and all three failures return the
// same code.
ZvErrCode TblRefusals(const OpenArgs& a) {
    if (ZvErrCode rc = TypeTwoRefused(a)) return rc;
    // A stream without a callback would lose every row; a null connection
    // is the caller's fault, not the library's to find.
    if (!a.has_callback || a.tbl_connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return 0;
}

// The table-storage library is bound before the stream changes: a missing
// one fails the open, never a later call.
ZvErrCode TblLibraryReady(const OpenArgs&) {
    // The pointer is dropped: this step only proves that binding works. TblStorage() binds again
    // to get the table it needs.
    const nm_ZvReplClientTools::TblApi* api = nullptr;
    return nm_ZvReplClientTools::BindTblLibrary(&api);
}

ZvErrCode TblStorage(const OpenArgs& a, void*, IReplClientStorage** out) {
    const nm_ZvReplClientTools::TblApi* api = nullptr;
    // Needed again for the api pointer, which TblLibraryReady() does not pass on.
    if (ZvErrCode rc = nm_ZvReplClientTools::BindTblLibrary(&api)) return rc;
    auto* storage =
        new (std::nothrow) nm_ZvReplClientTools::CZvTblStorage(*api, a.callback, a.user, a.flags);
    if (storage == nullptr) return zverr::COMMON_NO_MEMORY;
    // The storage is still owned here, so a refused connection releases it. The out pointer is
    // written only on success, which leaves Open() with nothing to release after an error.
    if (ZvErrCode rc = storage->SetConnection(a.tbl_connection)) {
        storage->Release();
        return rc;
    }
    *out = storage;
    return 0;
}

// The database storages: on the connection string, or on a duplicate of the
// caller's connection (passed as `user`). After the flag refusals, a stream
// without a callback is refused: it would lose every notification.
ZvErrCode DbStrStorage(const OpenArgs& a, void*, IReplClientStorage** out) {
    if (!a.has_callback) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = new (std::nothrow) nm_ZvReplClientTools::CZvDBStrStorage(
        a.connect_string, a.handle, a.callback, a.user, a.flags, a.service, a.revisions, a.count);
    return *out ? 0 : zverr::COMMON_NO_MEMORY;
}

ZvErrCode DbConnStorage(const OpenArgs& a, void* connection, IReplClientStorage** out) {
    if (!a.has_callback) return zverr::COMMON_WRONG_ARGUMENTS;
    auto* storage = new (std::nothrow)
        nm_ZvReplClientTools::CZvDBConnStorage(a.handle, a.callback, a.user, a.flags, a.service);
    if (storage == nullptr) return zverr::COMMON_NO_MEMORY;
    // Follows the same ownership rule as TblStorage(): on failure the new storage is released here
    // and the out pointer stays untouched.
    if (ZvErrCode rc = storage->SetConnection(connection)) {
        storage->Release();
        return rc;
    }
    *out = storage;
    return 0;
}

ZvErrCode CallersStorage(const OpenArgs&, void* user, IReplClientStorage** out) {
    auto* storage = static_cast<IReplClientStorage*>(user);
    // Open() gives up one reference when it finishes, so one is added for it and the caller's own
    // stays intact. A null storage is passed on with a result of 0, which leaves the decision to
    // StartOpening().
    if (storage) storage->AddRef();
    *out = storage;
    return 0;
}

}  // namespace

ZV_API ZvErrCode ZvReplOpenDatastream(ZvReplDatastream stream, ZvMQConnHandle connection,
                                      const char* service, uint32_t flags,
                                      ZvReplDatastreamCallback callback, void* user,
                                      NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                                      uint32_t count) {
    // The fields not named here keep their defaults, so resume stays false and Open() empties the
    // binary state.
    OpenArgs a{stream, connection, service, flags, scheme};
    a.callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    a.revisions = revisions;
    a.count = count;
    return Open(a, CallbackRefusals, CallbackStorage, nullptr);
}

ZV_API ZvErrCode ZvReplOpenDatastreamEx(ZvReplDatastream stream, ZvMQConnHandle connection,
                                        const char* service, uint32_t flags,
                                        ZvReplDatastreamCallback callback, void* user,
                                        NS_ZvSysScheme::ZvDBScheme* scheme, const void* resume_data,
                                        uint32_t resume_size) {
    // The trailing true sets resume, which makes Open() load the data and the storage function
    // pick its resume constructor.
    OpenArgs a{stream, connection, service, flags, scheme, resume_data, resume_size, true};
    a.callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    return Open(a, CallbackRefusals, CallbackStorage, nullptr);
}

ZV_API ZvErrCode ZvReplOpenDatastreamVA(ZvReplDatastream stream, ZvMQConnHandle connection,
                                        const char* service, uint32_t flags,
                                        ZvReplVACallback callback, void* user,
                                        NS_ZvSysScheme::ZvDBScheme* scheme,
                                        const int64_t* revisions, uint32_t count) {
    OpenArgs a{stream, connection, service, flags, scheme};
    // This callback has its own type and field; has_callback lets the shared refusal function
    // check it without knowing which type was given.
    a.va_callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    a.revisions = revisions;
    a.count = count;
    return Open(a, CallbackRefusals, VarArgsStorage, nullptr);
}

ZV_API ZvErrCode ZvReplOpenDatastreamVAEx(ZvReplDatastream stream, ZvMQConnHandle connection,
                                          const char* service, uint32_t flags,
                                          ZvReplVACallback callback, void* user,
                                          NS_ZvSysScheme::ZvDBScheme* scheme,
                                          const void* resume_data, uint32_t resume_size) {
    OpenArgs a{stream, connection, service, flags, scheme, resume_data, resume_size, true};
    a.va_callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    return Open(a, CallbackRefusals, VarArgsStorage, nullptr);
}

ZV_API ZvErrCode ZvReplOpenDatastreamDB(ZvReplDatastream stream, ZvMQConnHandle connection,
                                        const char* service, uint32_t flags,
                                        const char* connect_string,
                                        ZvReplDatastreamCallback callback, void* user,
                                        NS_ZvSysScheme::ZvDBScheme* scheme) {
    OpenArgs a{stream, connection, service, flags, scheme};
    a.connect_string = connect_string;
    // Of the two connection string variants, only this one logs why it refused.
    a.db_lines = true;
    a.callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    return Open(a, DbStrRefusals, DbStrStorage, nullptr);
}

ZV_API ZvErrCode ZvReplOpenDatastreamDBWithRevisions(ZvReplDatastream stream,
                                                     ZvMQConnHandle connection, const char* service,
                                                     uint32_t flags, const char* connect_string,
                                                     ZvReplDatastreamCallback callback, void* user,
                                                     NS_ZvSysScheme::ZvDBScheme* scheme,
                                                     const int64_t* revisions, uint32_t count) {
    // Shares the refusals and the storage with ZvReplOpenDatastreamDB(), but db_lines stays false,
    // so a refusal shows only in the returned code. The revisions go to the storage's constructor.
    OpenArgs a{stream, connection, service, flags, scheme};
    a.connect_string = connect_string;
    a.callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    a.revisions = revisions;
    a.count = count;
    return Open(a, DbStrRefusals, DbStrStorage, nullptr);
}

ZV_API ZvErrCode ZvReplOpenDatastreamDBConn(ZvReplDatastream stream, ZvMQConnHandle connection,
                                            const char* service, uint32_t flags,
                                            void* db_connection, ZvReplDatastreamCallback callback,
                                            void* user, NS_ZvSysScheme::ZvDBScheme* scheme) {
    OpenArgs a{stream, connection, service, flags, scheme};
    a.callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    // The connection travels as the extra argument of the storage function and not in OpenArgs, so
    // no refusal function sees it.
    return Open(a, TypeTwoRefused, DbConnStorage, db_connection);
}

ZV_API ZvErrCode ZvReplOpenDatastreamISAMConn(ZvReplDatastream stream, ZvMQConnHandle connection,
                                              const char* service, uint32_t flags,
                                              void* tbl_connection,
                                              ZvReplDatastreamCallback callback, void* user,
                                              NS_ZvSysScheme::ZvDBScheme* scheme) {
    OpenArgs a{stream, connection, service, flags, scheme};
    a.callback = callback;
    a.has_callback = callback != nullptr;
    a.user = user;
    // Kept in the arguments because TblRefusals() must test it for null before the stream changes.
    a.tbl_connection = tbl_connection;
    a.ready = TblLibraryReady;
    return Open(a, TblRefusals, TblStorage, nullptr);
}

ZV_API ZvErrCode ZvReplOpenDatastreamWithCustomStorage(ZvReplDatastream stream,
                                                       ZvMQConnHandle connection,
                                                       const char* service, uint32_t flags,
                                                       NS_ZvSysScheme::ZvDBScheme* scheme,
                                                       IReplClientStorage* storage) {
    // The temporary arguments last until Open() returns, which is long enough because nothing
    // keeps a pointer to them. The caller's storage goes in as the extra argument.
    return Open({stream, connection, service, flags, scheme}, NoRefusals, CallersStorage, storage);
}
