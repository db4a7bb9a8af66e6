// The stream exports. Each finds its handle among the live streams (holding
// a reference for the call) and works under the stream's lock.
#include <cstring>
#include <new>

#include "frame/export_guard.h"
#include "frame/registry.h"
#include "stream/log.h"
#include "zvreplclient/repl.h"

using namespace nm_ZvReplClient;

namespace {

constexpr size_t kMaxExtraInfo = 2048;

// The size convention of the copy-out exports.
ZvErrCode CopyOut(const void* data, uint32_t needed, void* buffer, uint32_t* size) {
    // The capacity is read before the size is overwritten with what is needed. For 10 bytes, a
    // null buffer gives COMMON_REAL_SIZE_RETURNED, a capacity of 4 gives COMMON_BUFFER_TOO_SMALL
    // and a capacity of 16 copies 10; the size reads 10 in all three cases.
    const uint32_t capacity = *size;
    *size = needed;
    if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (capacity < needed) return zverr::COMMON_BUFFER_TOO_SMALL;
    if (needed) std::memcpy(buffer, data, needed);
    return 0;
}

// The common path of most exports here: it finds the handle, holds a reference, takes the stream's
// lock and runs the function. The lock is declared after the reference, so it is left before the
// reference is dropped and never outlives the stream.
template <class Fn>
ZvErrCode WithStream(ZvReplDatastream handle, Fn&& fn) noexcept {
    return Guarded([&]() -> ZvErrCode {
        CZvRcPtr<CStream> s = LiveFind(handle);
        if (!s) return zverr::COMMON_WRONG_ARGUMENTS;
        CStreamLock lock(*s);
        return fn(*s);
    });
}

// Prepares the storage's revisions and posts a REQUEST.
ZvErrCode Request(CStream& s, const int64_t* revisions, uint32_t count) {
    // The callers have already checked that the storage is not null and hold the stream's lock.
    IReplClientStorage* storage = s.Storage();
    NS_ZvSysScheme::ZvDBScheme* scheme = s.m_desired_scheme.get();
    ZvErrCode rc = 0;
    // Revisions given by the caller win over those in the binary state. With neither,
    // InitRevisions() is not called and the storage keeps what it has. A pointer with count 0
    // counts as not given.
    if (revisions != nullptr && count != 0) {
        rc = storage->InitRevisions(scheme, revisions, count);
    } else if (s.m_binary_state.HoldsScheme()) {
        const std::vector<int64_t>& r = s.m_binary_state.Revisions();
        rc = storage->InitRevisions(scheme, r.data(), static_cast<uint32_t>(r.size()));
    }
    if (rc) return rc;
    if ((rc = s.PostRequest())) REPL_ERROR_CODE(rc, "Couldn't post REQUEST msg;%s", s.Tag());
    return rc;
}

// A request may be repeated: a stream already requested or online is accepted as well as one whose
// scheme has just been set.
bool Requestable(uint32_t state) {
    return state == ZvREPL_STATE_SCHEME_SET || state == ZvREPL_STATE_REQUESTED ||
           state == ZvREPL_STATE_ONLINE;
}

}  // namespace

ZV_API ZvErrCode ZvReplCreateDatastream(ZvReplDatastream* stream) {
    if (stream == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&]() -> ZvErrCode {
        CStream* s = new (std::nothrow) CStream;
        if (s == nullptr) return zverr::COMMON_NO_MEMORY;
        // The live set takes no reference. The one the stream is created with belongs to the
        // caller, until ZvReplFreeDatastream() takes it back.
        LiveAdd(s);
        *stream = s;
        return 0;
    });
}

ZV_API ZvErrCode ZvReplFreeDatastream(ZvReplDatastream stream) {
    // The guard's result is dropped and the export returns 0 for null, unknown and already freed
    // handles too. Of two threads freeing the same handle, only the one whose LiveRemove()
    // succeeds goes on to release it.
    Guarded([&]() -> ZvErrCode {
        // Out of the live set first: no export finds the handle from now on.
        if (stream == nullptr || !LiveRemove(stream)) return 0;
        // Adopts the reference from creation. Calls still running hold their own, so the stream is
        // destroyed only when the last of them ends.
        CZvRcPtr<CStream> s(stream);  // the caller's reference
        RegistryRemove(s.get());
        s->CloseByCaller();
        return 0;
    });
    return 0;
}

ZV_API ZvErrCode ZvReplCloseDatastream(ZvReplDatastream stream) {
    return Guarded([&]() -> ZvErrCode {
        CZvRcPtr<CStream> s = LiveFind(stream);
        if (!s) return zverr::COMMON_WRONG_ARGUMENTS;
        // Leaves the registry before closing, so new messages are no longer dispatched to it. The
        // handle stays live and can be used again.
        RegistryRemove(s.get());
        return s->CloseByCaller();
    });
}

ZV_API ZvErrCode ZvReplRequestDatastream(ZvReplDatastream stream, const int64_t* revisions,
                                         uint32_t count) {
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        if (s.Storage() == nullptr) {
            REPL_ERROR("Cannot request,storage is NULL;%s", s.Tag());
            return zverr::COMMON_INVALID_OBJECT_STATE;
        }
        // This export is for storages without a state of their own; ZvReplRequestDatastreamDB()
        // takes those that have one. Each refuses the other's kind with REPL_WRONG_STATE.
        if (s.Storage()->HasState() || !Requestable(s.State())) return zverr::REPL_WRONG_STATE;
        return Request(s, revisions, count);
    });
}

ZV_API ZvErrCode ZvReplRequestDatastreamDB(ZvReplDatastream stream) {
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        if (s.Storage() == nullptr) {
            REPL_ERROR("Cannot request,storage is NULL;%s", s.Tag());
            return zverr::COMMON_INVALID_OBJECT_STATE;
        }
        if (!s.Storage()->HasState() || !Requestable(s.State())) return zverr::REPL_WRONG_STATE;
        // No revisions are accepted from the caller, so Request() can only use those of the binary
        // state or leave the storage's as they are.
        return Request(s, nullptr, 0);
    });
}

ZV_API ZvErrCode ZvReplGetDatastreamState(ZvReplDatastream stream, uint32_t* state) {
    if (state == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        *state = s.State();
        return 0;
    });
}

ZV_API ZvErrCode ZvReplGetDatastreamScheme(ZvReplDatastream stream,
                                           NS_ZvSysScheme::ZvDBScheme** scheme) {
    if (scheme == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Share() adds a reference and Release() hands it to the caller, who must give it back. The
    // stream's own reference is unaffected.
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        *scheme = CSchemePtr::Share(s.m_desired_scheme.get()).Release();
        return 0;
    });
}

ZV_API ZvErrCode ZvReplGetDatastreamSrvScheme(ZvReplDatastream stream,
                                              NS_ZvSysScheme::ZvDBScheme** scheme) {
    if (scheme == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        *scheme = CSchemePtr::Share(s.m_server_scheme.get()).Release();
        return 0;
    });
}

ZV_API ZvErrCode ZvReplSetDatastreamScheme(ZvReplDatastream stream,
                                           NS_ZvSysScheme::ZvDBScheme* scheme) {
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        // The checks go from the stream's state to the server's scheme to the desired one. A
        // scheme is accepted only while the stream is open, the server's scheme has arrived, none
        // is chosen yet and the stream was opened with ZvREPL_OPEN_NO_AUTO_SCHEME.
        if (s.State() != ZvREPL_STATE_OPENED) return zverr::REPL_WRONG_STATE;
        if (!s.m_server_scheme) return zverr::REPL_WRONG_SCHEME;
        if (s.m_desired_scheme || (s.m_flags & ZvREPL_OPEN_NO_AUTO_SCHEME) == 0)
            return zverr::REPL_SCHEME_ALREADY_SET;
        return s.SetSchemeByCaller(scheme);
    });
}

ZV_API ZvErrCode ZvReplGetResumeData(ZvReplDatastream stream, void* buffer, uint32_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        CBinaryState& state = s.m_binary_state;
        // Without a scheme there is nothing to resume from: the size becomes 0, and the call
        // succeeds if a buffer was given.
        if (!state.HoldsScheme()) {
            *size = 0;
            return buffer == nullptr ? zverr::COMMON_REAL_SIZE_RETURNED : 0;
        }
        // The revisions are refreshed from the storage first, so the blob reflects its current
        // position. Before the scheme is set, the state is serialised as it stands. A size query
        // and the copy that follows it each build a new blob.
        if (s.State() >= ZvREPL_STATE_SCHEME_SET && s.Storage() != nullptr)
            state.UpdateRevisions(s.Storage());
        CZvComposeBuffer blob;
        if (ZvErrCode rc = state.Serialise(&blob)) return rc;
        return CopyOut(blob.data, static_cast<uint32_t>(blob.length), buffer, size);
    });
}

ZV_API ZvErrCode ZvReplGetServerAddress(ZvReplDatastream stream, char* buffer, uint32_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        if (s.State() < ZvREPL_STATE_OPENED) return zverr::REPL_WRONG_STATE;
        // The terminating zero is counted and copied: 9 characters need a buffer of 10 bytes.
        return CopyOut(s.m_server_address.c_str(),
                       static_cast<uint32_t>(s.m_server_address.size() + 1), buffer, size);
    });
}

ZV_API ZvErrCode ZvReplClientGetServerFlagsInt(ZvReplDatastream stream, uint32_t* flags) {
    if (flags == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        if (s.State() < ZvREPL_STATE_OPENED) return zverr::REPL_WRONG_STATE;
        *flags = s.m_server_flags;
        return 0;
    });
}

ZV_API ZvErrCode ZvReplSetFilter(ZvReplDatastream stream, uint32_t count,
                                 const uint64_t* table_indexes, const char* const* filters) {
    // Null arrays are accepted only together with a count of 0.
    if (count != 0 && (table_indexes == nullptr || filters == nullptr))
        return zverr::COMMON_WRONG_ARGUMENTS;
    // Under the stream's lock, so that a reader composing the set-scheme
    // request never sees a half-replaced set.
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        return s.SetFilters(count, table_indexes, filters);
    });
}

ZV_API ZvErrCode ZvReplSetExtraInfo(ZvReplDatastream stream, const char* text) {
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        // The text can change only while the stream is closed; null clears it.
        if (s.State() != ZvREPL_STATE_CLOSED) return zverr::REPL_WRONG_STATE;
        if (text == nullptr) {
            s.m_extra_info.clear();
            return 0;
        }
        // The limit does not count the terminating zero: 2048 characters are accepted, 2049 are
        // refused and the old text stays.
        if (std::strlen(text) > kMaxExtraInfo) {
            REPL_ERROR("Length of ExtraInfoStr more than %d;%s", static_cast<int>(kMaxExtraInfo),
                       s.Tag());
            return zverr::COMMON_BUFFER_TOO_LARGE;
        }
        s.m_extra_info = text;
        return 0;
    });
}

ZV_API ZvErrCode ZvReplGetDBConnection(ZvReplDatastream stream, void** connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return WithStream(stream, [&](CStream& s) -> ZvErrCode {
        if (s.Storage() == nullptr) {
            REPL_ERROR("Cannot get DB-conn,storage is NULL;%s", s.Tag());
            return zverr::COMMON_INVALID_OBJECT_STATE;
        }
        return s.Storage()->GetDBConnection(connection);
    });
}
