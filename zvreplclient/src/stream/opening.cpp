// The opening of a stream: the service resolution, the open request and its
// reply, the scheme negotiation, the set-scheme request and its reply, the
// storage preparation and the automatic REQUEST.
#include <cstring>
#include <memory>

#include "frame/export_guard.h"
#include "protocol/msg_view.h"
#include "scheme/scheme_map.h"
#include "state/scheme_ptr.h"
#include "stream/log.h"
#include "stream/pending_notification.h"
#include "stream/stream.h"
#include "stream/tick.h"
#include "zvsys/compose.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_block.h"

namespace nm_ZvReplClient {

namespace {

// Takes a stream from CLOSED to its data request through a chain of asynchronous replies.
// StartOpening resolves the service, OnResolveReply sends the open request, OnOpenReply takes in
// the server's scheme, negotiates and sends the set-scheme request, and OnSetSchemeReply prepares
// the storage and requests data. Each request carries a ReplyHolder, and a reply whose holder no
// longer matches the stream is dropped. Failures in the reply handlers are reported through a
// PendingNotification. The client hears of OPENED and SCHEME_IS_SET midway and may change the
// stream then, so state and counter are compared before the chain goes on.
constexpr uint32_t kReplyTimeoutMs = 60000;
// What this client tells the server. The receive timeout does not use it: that rests on the
// interval the server gives, or on kDefaultPingInterval when it gives none.
constexpr uint32_t kClientPingInterval = 10000;
constexpr uint32_t kDefaultPingInterval = 60000;
constexpr size_t kMaxServerAddress = 1024;
// The first buffer size for ReadState; OnOpenReply enlarges the buffer once when the storage
// reports a larger state.
constexpr uint32_t kStateReadSize = 65536;

// A field that can't be read comes out as empty text, so the comparisons with a category simply
// fail.
std::string_view FieldText(ZvMsg* msg, const char* name) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0) return {};
    return TextOf(data, size);
}

// A text field that must be terminated inside the field.
ZvErrCode TextField(ZvMsg* msg, const char* name, std::string* out) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvErrCode rc = ZvMsgGetBinaryField(msg, name, &data, &size)) return rc;
    const auto* p = static_cast<const char*>(data);
    // The search is bounded by the field size, so the string assignment below ends inside the
    // field. Anything behind the first zero is dropped.
    if (p == nullptr || size == 0 || std::memchr(p, 0, size) == nullptr)
        return zverr::MSG_BAD_PARSE_BLOCK;
    *out = p;
    return 0;
}

// The 4-byte error of a failed reply (MQ:TIMEOUT when it has none).
ZvErrCode FailedReplyCode(ZvMsg* reply) {
    const void* body = nullptr;
    uint64_t size = 0;
    // Only a body of exactly 4 bytes is taken as a code; a longer one is not cut down.
    if (ZvMsgGetBody(reply, &body, &size) != 0 || size != 4 || body == nullptr)
        return zverr::MQ_TIMEOUT;
    uint32_t code;
    // Copied rather than cast, since the body need not be aligned for a uint32_t.
    std::memcpy(&code, body, 4);
    return code;
}

bool Is(std::string_view category, uint32_t type, ZvMsg* reply, uint32_t want_type,
        const char* want_category) {
    return category == want_category && type == want_type && reply != nullptr;
}

// Fits a member handler to the plain callback of the message queue. The handler is a template
// argument, so the user pointer has to carry only the holder. The callback takes ownership of the
// holder and frees it on each path; the sender deletes it only when the request could not be
// started.
template <void (CStream::*Handler)(ZvMsg*, const ReplyHolder&)>
ZvErrCode ReplyCallback(ZvMsg* reply, void* user) {
    std::unique_ptr<ReplyHolder> holder(static_cast<ReplyHolder*>(user));
    try {
        ((*holder->stream).*Handler)(reply, *holder);
    } catch (...) {
        // Nothing crosses into the message-queue client.
    }
    return 0;
}

}  // namespace

// Ties the stream to its storage and keeps the opening parameters. StartOpening already holds the
// stream lock when it calls this, so the lock taken here is a nested one.
ZvErrCode CStream::Attach(ZvMQConnHandle connection, const char* service, uint32_t flags,
                          NS_ZvSysScheme::ZvDBScheme* scheme, IReplClientStorage* storage) {
    if (connection == nullptr || service == nullptr || storage == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    int32_t major = 0, minor = 0;
    char build = 0;
    // Comes before anything is stored, so a storage that fails the version check leaves the stream
    // as it was.
    if (ZvErrCode rc = storage->CheckVersion(10, 0, &major, &minor, 'r', &build)) return rc;
    CStreamLock lock(*this);
    if (m_storage) return zverr::COMMON_ALREADY_INITIALIZED;
    m_storage = CZvRcPtr<IReplClientStorage>::Share(storage);
    storage->AttachStream(this);
    if (m_state != ZvREPL_STATE_CLOSED) return zverr::REPL_WRONG_STATE;
    m_connection = connection;
    m_service = service;
    m_flags = flags;
    // ZvREPL_SCHEME_RESUME is a marker, not a scheme, and must not be shared as one. A null scheme
    // leaves m_desired_scheme as it is; if that is empty, NegotiateScheme takes the server's
    // scheme.
    m_resume_mode = scheme == ZvREPL_SCHEME_RESUME;
    if (scheme != nullptr && !m_resume_mode) m_desired_scheme = CSchemePtr::Share(scheme);
    return 0;
}

// Once Attach has succeeded, each failure goes through ResetStream before it is returned; a
// failure of Attach itself is returned as it is.
ZvErrCode CStream::StartOpening(ZvMQConnHandle connection, const char* service, uint32_t flags,
                                NS_ZvSysScheme::ZvDBScheme* scheme, IReplClientStorage* storage) {
    CStreamLock lock(*this);
    if (ZvErrCode rc = Attach(connection, service, flags, scheme, storage)) return rc;
    // Has to precede ReplyHolder::Of, because the holder carries the state that the reply is later
    // compared with.
    SetState(ZvREPL_STATE_RESOLVING);
    char app[1024] = {};
    uint64_t size = sizeof app;
    if (ZvErrCode rc = ZvMQGetAppName(connection, app, &size)) {
        REPL_ERROR_CODE(rc, "Cannot get mq app name;%s", m_tag);
        ResetStream();
        return rc;
    }
    // The client's own application name with a leading dot, for example ".demo", is passed as the
    // one excluded address.
    const std::string local = std::string(".") + app;
    const char* excluded[] = {local.c_str()};
    auto* holder = new (std::nothrow) ReplyHolder(ReplyHolder::Of(*this));
    if (holder == nullptr) {
        ResetStream();
        return zverr::COMMON_NO_MEMORY;
    }
    if (ZvErrCode rc = ZvMQServiceAsyncResolve(
            connection, service, ReplyCallback<&CStream::OnResolveReply>, holder, excluded, 1)) {
        // The request was not started, so the holder still belongs to this method. After a
        // successful call it belongs to ReplyCallback and must not be touched here.
        delete holder;
        REPL_ERROR_CODE(rc, "Cannot resolve service '%s';%s", service, m_tag);
        ResetStream();
        return rc;
    }
    return 0;
}

// ---- Resolution.

void CStream::OnResolveReply(ZvMsg* reply, const ReplyHolder& holder) {
    PendingNotification pn(*this);
    // The reply may arrive after the stream has moved on. It is then ignored with a warning, and
    // no notification is set.
    if (!holder.Current()) {
        REPL_WARN("Stream state was changed during service resolve;currState %d; prevState %d%s",
                  static_cast<int>(m_state), static_cast<int>(holder.state), m_tag);
        return;
    }
    const std::string_view category = FieldText(reply, "Zv_Category");
    // Stays 0 if the type can't be read, and the reply then counts as a failed resolution.
    uint32_t type = 0;
    ZvMsgGetType(reply, &type);
    if (category != "Zv_System") {
        REPL_ERROR("Incorrect service resolve result;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::REPL_PROTOCOL_ERROR, true);
        return;
    }
    // Type 0 is a failure, any other type brings an address. The code inside the reply goes to the
    // log only; the client gets REPL_NO_SERVICE whatever it was.
    if (type == 0) {
        REPL_ERROR_CODE(FailedReplyCode(reply), "Couldn't resolve service '%s';%s",
                        m_service.c_str(), m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_OPEN_FAILED, zverr::REPL_NO_SERVICE, true);
        return;
    }
    // The address: a text terminated inside the body, of at most 1024 characters.
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(reply, &body, &size);
    const char* text = static_cast<const char*>(body);
    const void* end = text ? std::memchr(text, 0, size) : nullptr;
    // An empty body has no terminator and is refused as well. 1024 characters before the zero
    // pass, 1025 do not.
    if (end == nullptr ||
        static_cast<const char*>(end) - text > static_cast<long>(kMaxServerAddress)) {
        REPL_ERROR("Incorrect service resolve result;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::REPL_PROTOCOL_ERROR, true);
        return;
    }
    m_server_address = text;
    if (ZvErrCode rc = SendOpenRequest()) {
        REPL_ERROR_CODE(rc, "Couldn't send open request '%s';%s", m_service.c_str(), m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
    }
}

// Each step runs only while rc is 0, so the first failure skips the rest and is the code returned.
ZvErrCode CStream::SendOpenRequest() {
    CZvMsgPtr msg;
    ZvErrCode rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_Replication_C2S");
    if (rc == 0) rc = ZvMsgSetType(msg, 0);
    if (rc == 0) rc = ZvMsgSetAddrTo(msg, m_server_address.c_str());
    // The highest version this client accepts: AcceptOpenReply refuses a reply that names a higher
    // one.
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_Repl_Ver", m_offered_version);
    if (rc == 0) rc = ZvMsgSetFieldStr(msg, "Zv_Service_To", m_service.c_str());
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_Repl_Ping_Interval", kClientPingInterval);
    if (rc == 0 && !m_extra_info.empty())
        rc = ZvMsgSetFieldStr(msg, "Zv_Repl_Extra", m_extra_info.c_str());
    if (rc) return rc;
    // The state is still RESOLVING here, and the open reply is checked against that.
    auto* holder = new ReplyHolder(ReplyHolder::Of(*this));
    if ((rc = ZvMQAsyncSendMsg(m_connection, msg, kReplyTimeoutMs,
                               ReplyCallback<&CStream::OnOpenReply>, holder))) {
        delete holder;
        return rc;
    }
    m_last_send = Tick();
    REPL_INFO("Stream opening started;type 0x%X;name '%s';srv_addr '%s';%s", m_flags,
              m_service.c_str(), m_server_address.c_str(), m_tag);
    return 0;
}

// ---- Open reply.

ZvErrCode CStream::AcceptOpenReply(ZvMsg* reply) {
    const void* chan = nullptr;
    uint64_t chan_size = 0;
    ZvErrCode rc = ZvMsgGetBinaryField(reply, "Zv_Repl_Chan", &chan, &chan_size);
    // A longer field is accepted, but only its first 8 bytes are used. SendSetScheme sends them
    // back as Zv_Repl_Channel.
    if (rc == 0 && (chan == nullptr || chan_size < 8)) rc = zverr::MSG_BAD_PARSE_BLOCK;
    if (rc) {
        REPL_ERROR_CODE(rc, "Couldn't get channel info from open reply message;%s", m_tag);
        return rc;
    }
    std::memcpy(&m_channel, chan, 8);
    // The state moves on as soon as the channel is known, although the checks below can still
    // fail. OnOpenReply then reports the failure of a stream that is already OPENED.
    SetState(ZvREPL_STATE_OPENED);
    uint32_t version = 0;
    if ((rc = ZvMsgCopyFieldUINT32(reply, "Zv_Repl_Ver", &version))) {
        REPL_ERROR_CODE(rc, "Couldn't get version from open reply message;%s", m_tag);
        return rc;
    }
    // Stored before the range check, because OnOpenReply logs m_server_version when the versions
    // don't match.
    m_server_version = version;
    // With 14 offered, versions 10 to 14 pass, while 9 and 15 are refused.
    if (version < 10 || version > m_offered_version) {
        REPL_ERROR("Unsupported server version;expect_ver %u;server_ver %u;%s", m_offered_version,
                   version, m_tag);
        return zverr::REPL_PROTOCOL_VERSION_MISMATCH;
    }
    REPL_INFO("Negotiated protocol version %u;%s", version, m_tag);
    const void* block = nullptr;
    uint64_t block_size = 0;
    rc = ZvMsgParseBodyGetPointer(reply, "b", &block, &block_size);
    if (rc == 0 && block == nullptr) rc = zverr::MSG_BAD_PARSE_BLOCK;
    if (rc == 0) rc = ZvSchemeCreateSchemeFromBlock(block, block_size, m_server_scheme.Put());
    if (rc) {
        // A failed reply must not leave a scheme behind, since later steps take a set
        // m_server_scheme as a usable one.
        m_server_scheme.Reset();
        REPL_ERROR_CODE(rc, "Couldn't get server scheme from open reply message;%s", m_tag);
        return rc;
    }
    // The token and the flags are optional in the reply. Without this reset, a reply that lacks
    // them would leave the values of an earlier opening in force.
    m_server_token.clear();
    m_server_flags = 0;
    uint32_t ping = kDefaultPingInterval;
    rc = TextField(reply, "Zv_Repl_Token", &m_server_token);
    // A missing field is fine, a damaged one is not: a token without a terminating zero gives
    // MSG_BAD_PARSE_BLOCK and ends the opening.
    if (rc && rc != zverr::MSG_FIELD_NOT_FOUND) {
        REPL_ERROR_CODE(rc, "Couldn't get '%s' from open reply message;%s", "Zv_Repl_Token", m_tag);
        return rc;
    }
    rc = ZvMsgCopyFieldUINT32(reply, "Zv_Repl_Flags", &m_server_flags);
    if (rc && rc != zverr::MSG_FIELD_NOT_FOUND) {
        REPL_ERROR_CODE(rc, "Couldn't get '%s' from open reply message;%s", "Zv_Repl_Flags", m_tag);
        return rc;
    }
    uint32_t given = 0;
    rc = ZvMsgCopyFieldUINT32(reply, "Zv_Repl_Ping_Interval", &given);
    if (rc && rc != zverr::MSG_FIELD_NOT_FOUND) {
        REPL_ERROR_CODE(rc, "Couldn't get '%s' from open reply message;%s", "Zv_Repl_Ping_Interval",
                        m_tag);
        return rc;
    }
    if (rc == 0 && given != 0) ping = given;  // 0 counts as absent
    // Three intervals, held at the largest tick difference.
    const uint64_t timeout = std::min<uint64_t>(uint64_t{ping} * 3, 0xFFFFFFFFu);
    m_recv_timeout = static_cast<uint32_t>(timeout);
    // The ini value can only lengthen the wait, and 0 means there is none. With a server interval
    // of 10000 the timeout is 30000: an ini value of 20000 is ignored with a warning, 45000 is
    // used.
    if (const uint32_t ini = ConfiguredRecvTimeout()) {
        if (ini < m_recv_timeout)
            REPL_WARN(
                "Ini value 'recv_timeout' %u is less than the one obtained from the server. "
                "Use server value %u;%s",
                ini, m_recv_timeout, m_tag);
        else
            m_recv_timeout = ini;
    }
    m_last_recv = Tick();
    if (!m_storage) {
        REPL_ERROR("Cannot process open reply,storage is NULL;%s", m_tag);
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    // Comes last, so the channel, version, scheme, token and timeout are all in place when the
    // storage is told. An error it returns fails the opening.
    if ((rc = m_storage->OnOpened(m_server_scheme.get()))) return rc;
    REPL_INFO("Stream opened;chan 0x%I64X;%s", m_channel, m_tag);
    return 0;
}

// Works in two halves. The inner block checks the reply, loads the saved state and delivers
// OPENED; the second half starts the scheme setting with a PendingNotification of its own. The
// client gets its say in between, so nothing learned in the first half about the stream's state
// may be relied on without a new check.
void CStream::OnOpenReply(ZvMsg* reply, const ReplyHolder& holder) {
    uint32_t state = 0, counter = 0;
    {
        PendingNotification pn(*this);
        if (!holder.Current()) {
            REPL_WARN("Stream state was changed;%s", m_tag);
            return;
        }
        const void* cat = nullptr;
        uint64_t cat_size = 0;
        ZvErrCode rc = ZvMsgGetBinaryField(reply, "Zv_Category", &cat, &cat_size);
        if (rc) {
            REPL_ERROR_CODE(rc, "Couldn't get category of open reply message;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
        const std::string_view category = TextOf(cat, cat_size);
        uint32_t type = 0;
        if ((rc = ZvMsgCopyFieldUINT32(reply, "Zv_Type", &type))) {
            REPL_ERROR_CODE(rc, "Couldn't get type of open reply message;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
        // This is the queue reporting that no answer came, not the server refusing. The code in
        // the body is only logged.
        if (Is(category, type, reply, 0, "Zv_System")) {
            REPL_ERROR_CODE(FailedReplyCode(reply), "Open stream reply failed;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::REPL_NO_SERVICE, true);
            return;
        }
        if (Is(category, type, reply, 2, "Zv_Replication_S2C")) {
            // A rejection without a readable reason is still a rejection; it is reported with
            // reason 0.
            uint32_t reason = 0;
            if (ZvMsgParseBodyCopy(reply, "u4", &reason) != 0) {
                reason = 0;
                REPL_ERROR("Couldn't get rejection reason from open reply message;%s", m_tag);
            }
            // The storage hears the reason first, and the log line is written only if it returns
            // 0. The OPEN_FAILED notification follows in each case.
            if (!m_storage)
                REPL_ERROR("Cannot process open reply,storage is NULL;%s", m_tag);
            else if (m_storage->OnOpenRejected(reason) == 0)
                REPL_ERROR_CODE(reason, "Open request rejected by server;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_OPEN_FAILED, reason, true);
            return;
        }
        if (!Is(category, type, reply, 1, "Zv_Replication_S2C")) {
            REPL_ERROR("Wrong open reply received;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::REPL_PROTOCOL_ERROR, true);
            return;
        }
        if ((rc = AcceptOpenReply(reply))) {
            // A version mismatch counts as a refused opening and gives OPEN_FAILED; the other
            // failures of AcceptOpenReply are reported as ERROR.
            if (rc == zverr::REPL_PROTOCOL_VERSION_MISMATCH) {
                REPL_ERROR("Not supported protocol version (%d) of upstream;%s",
                           static_cast<int>(m_server_version), m_tag);
                pn.Set(ZvREPL_CLIENT_NOTIF_OPEN_FAILED, rc, true);
            } else {
                REPL_ERROR_CODE(rc, "Failed to process successful open reply msg;%s", m_tag);
                pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            }
            return;
        }
        if (m_storage->HasState()) {
            std::vector<unsigned char> buffer(kStateReadSize);
            uint32_t size = kStateReadSize;
            rc = m_storage->ReadState(buffer.data(), &size);
            // One retry with the size the storage asked for: a state of 100000 bytes fails the
            // first read and fits the second. If it has grown again by then, the opening fails.
            if (rc == zverr::COMMON_BUFFER_TOO_SMALL && size > buffer.size()) {
                buffer.resize(size);
                rc = m_storage->ReadState(buffer.data(), &size);
            }
            if (rc) {
                REPL_ERROR_CODE(rc, "Failed to load previous state;%s", m_tag);
                pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
                return;
            }
            // A state that can't be read ends the opening, but one that can't be parsed is only
            // logged and the opening goes on. The size is held to the buffer, as the storage may
            // report more than it was given room for.
            if ((rc = m_binary_state.Load(buffer.data(), std::min<uint64_t>(size, buffer.size()))))
                REPL_ERROR_CODE(rc, "Failed to parse previous state;%s", m_tag);
        }
        if (m_binary_state.HoldsScheme())
            REPL_INFO("Binary state is non-empty%s;%s",
                      m_binary_state.IsInvalidDatabase() ? " (invalidDb marked)" : "", m_tag);
        else
            REPL_INFO("Binary state is empty;%s", m_tag);
        // Taken before the client is notified; the second half compares the stream with these
        // values.
        state = m_state;
        counter = m_counter;
        pn.Set(ZvREPL_CLIENT_NOTIF_OPENED, 0, false);
        // A false result means the stream changed while the client was being notified. The opening
        // then stops here without an error notification, because the change was made on purpose
        // elsewhere.
        if (!pn.CarryOut()) {
            CStreamLock lock(*this);
            REPL_INFO("Stream state was changed,currState %d,prev state %d;%s",
                      static_cast<int>(m_state), static_cast<int>(state), m_tag);
            return;
        }
    }
    PendingNotification pn(*this);
    // The stream may also have changed between the end of the block above and this point. The
    // counter is compared as well, since an equal state alone would not show that the stream had
    // left it and come back.
    if (m_state != state || m_counter != counter) return;
    // A desired scheme given beforehand starts the scheme setting even with the no-auto flag. With
    // the flag and no such scheme the stream stays OPENED until SetSchemeByCaller is called.
    if ((m_flags & ZvREPL_OPEN_NO_AUTO_SCHEME) == 0 || m_desired_scheme) {
        ZvErrCode rc = 0;
        if (m_state != ZvREPL_STATE_OPENED)
            rc = zverr::REPL_WRONG_STATE;
        else if (!m_server_scheme)
            rc = zverr::REPL_WRONG_SCHEME;
        else if ((rc = NegotiateScheme()) == 0)
            rc = SendSetScheme();
        if (rc) {
            REPL_ERROR_CODE(rc, "Couldn't start scheme setting (auto);%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED, rc, true);
        }
    }
}

// ---- Scheme negotiation.

ZvErrCode CStream::SetSchemeByCaller(NS_ZvSysScheme::ZvDBScheme* scheme) {
    // Held over both calls below, so no other thread can change the stream between the negotiation
    // and the request built from its result.
    CStreamLock lock(*this);
    if (scheme == ZvREPL_SCHEME_RESUME)
        m_resume_mode = true;
    else
        m_desired_scheme = CSchemePtr::Share(scheme);
    if (ZvErrCode rc = NegotiateScheme()) return rc;
    return SendSetScheme();
}

// Settles which scheme to request, in a fixed order: choose it, bring it in line with the saved
// one, map it onto the server's, then compare life numbers and tokens. The results are
// m_desired_scheme, the two maps and m_life_num_changed, which SendSetScheme and PrepareStorage
// build on. Stored data is not cleared or created here; that waits until the server has accepted
// the scheme.
ZvErrCode CStream::NegotiateScheme() {
    CStreamLock lock(*this);
    if (m_state != ZvREPL_STATE_OPENED) return zverr::REPL_WRONG_STATE;
    CBinaryState& bs = m_binary_state;
    if (m_resume_mode) {
        if (!bs.HoldsScheme()) {
            REPL_ERROR("Can't resume replication without info about previous session;%s", m_tag);
            return zverr::COMMON_WRONG_ARGUMENTS;
        }
        // Resuming repeats the choice of the earlier session. If that one followed the server, the
        // server's present scheme is taken and not the saved copy.
        if (bs.IsServerSchemeUsed()) {
            m_desired_scheme = CSchemePtr::Share(m_server_scheme.get());
            REPL_INFO("Using server schema (resume mode);%s", m_tag);
        } else {
            m_desired_scheme = CSchemePtr::Share(bs.Scheme());
            REPL_INFO("Using prev custom schema (resume mode);%s", m_tag);
        }
    } else if (m_desired_scheme) {
        // Noted in the saved state because a later resume reads it to repeat this choice.
        bs.SetServerSchemeUsed(false);
    } else {
        m_desired_scheme = CSchemePtr::Share(m_server_scheme.get());
        bs.SetServerSchemeUsed(true);
        REPL_INFO("Using server schema;%s", m_tag);
    }
    if (bs.HoldsScheme()) {
        // Life numbers are left out of the comparison, as they may differ while the tables agree.
        // A differing scheme is kept as chosen. An equal one is replaced by the saved scheme,
        // which brings the saved life number with it. One that differs only in custom fields goes
        // to the last branch.
        if (!ZvSchemeEqualSchemesEx(m_desired_scheme.get(), bs.Scheme(),
                                    ZV_SCHEME_EQ_NO_LIFE_NUMBER)) {
            REPL_INFO("Desired schema is not equal to prev schema (lifenum ignored);%s", m_tag);
        } else if (ZvSchemeEqualSchemesEx(m_desired_scheme.get(), bs.Scheme(),
                                          ZV_SCHEME_EQ_CUSTOM)) {
            m_desired_scheme = CSchemePtr::Share(bs.Scheme());
            REPL_INFO("Desired schema is equal to prev schema (lifenum ignored);%s", m_tag);
        } else {
            // Keeps the new custom fields but takes the saved life number. If the desired scheme
            // says 5 and the saved one 3, the copy says 3, so the check against the server below
            // compares the life number of the saved session.
            CSchemePtr copy;
            if (ZvErrCode rc = ZvSchemeCopySchemeWithNewLifeNum(m_desired_scheme.get(), copy.Put(),
                                                                bs.LifeNumber()))
                return rc;
            m_desired_scheme = std::move(copy);
            REPL_INFO(
                "Desired schema differs from prev schema only by custom fields (lifenum "
                "ignored);%s",
                m_tag);
        }
    }
    // Fills the table and field maps. It has to follow the choice above, since the maps are
    // indexed by the final desired scheme, and precede PlanRawCopies, which reads them.
    if (ZvErrCode rc = MapSchemes(m_server_scheme.get(), m_desired_scheme.get(), &m_field_maps,
                                  &m_table_map, ZV_SCHEME_ITEM_TABLE)) {
        REPL_ERROR_CODE(rc, "client scheme is incompatible with server scheme;%s", m_tag);
        return rc;
    }
    if (m_server_version >= 14)
        if (ZvErrCode rc = PlanRawCopies()) return rc;
    int32_t server_life = 0, client_life = 0;
    ZvSchemeGetLifeNum(m_server_scheme.get(), &server_life);
    ZvSchemeGetLifeNum(m_desired_scheme.get(), &client_life);
    char name[256] = {};
    uint32_t size = sizeof name;
    ZvSchemeGetSchemeName(m_desired_scheme.get(), name, &size);
    REPL_INFO("Current life nums;name '%s';cli lifenum %u;srv lifenum %u;%s", name, client_life,
              server_life, m_tag);
    bool token_changed = false;
    // Only a saved session has a token to compare with. Without one, the server's token can't
    // count as changed.
    if (bs.HoldsScheme() && bs.Token() != m_server_token) {
        REPL_INFO("Server token changed; old '%s', new '%s';%s", bs.Token().c_str(),
                  m_server_token.c_str(), m_tag);
        token_changed = true;
    }
    // A server behind the client is refused only while the token is the same. With server 3 and
    // client 5, an unchanged token gives the mismatch error; a changed one leads on to the life
    // number change below, where the client's scheme takes 3.
    if (server_life < client_life && !token_changed) {
        REPL_ERROR("Lifenumber mismatch;name '%s';cli lifenum %u;srv lifenum %u;%s", name,
                   client_life, server_life, m_tag);
        return zverr::REPL_LIFE_NUMBER_MISMATCH;
    }
    m_life_num_changed = false;
    if (server_life != client_life || token_changed) {
        if (!m_storage) {
            REPL_ERROR("Cannot check scheme,storage is NULL;%s", m_tag);
            return zverr::COMMON_INVALID_OBJECT_STATE;
        }
        NS_ZvSysScheme::ZvDBScheme* old =
            (m_flags & ZvREPL_OPEN_OLD_SCHEME_ON_LIFE_NUM) ? bs.Scheme() : m_server_scheme.get();
        // The storage can refuse the change. This comes before m_desired_scheme and
        // m_life_num_changed are touched, so a refusal leaves both as they were.
        if (ZvErrCode rc = m_storage->OnLifeNumChanged(old, m_desired_scheme.get())) return rc;
        CSchemePtr copy;
        if (ZvErrCode rc =
                ZvSchemeCopySchemeWithNewLifeNum(m_desired_scheme.get(), copy.Put(), server_life))
            return rc;
        // The scheme sent and later saved carries the server's life number, so the next session
        // compares equal unless the server moves on again.
        m_desired_scheme = std::move(copy);
        m_life_num_changed = true;
        REPL_INFO(
            "Life number changed notification triggered;name '%s';cli lifenum %u;srv "
            "lifenum %u;%s",
            name, client_life, server_life, m_tag);
    }
    return 0;
}

ZvErrCode CStream::SendSetScheme() {
    CStreamLock lock(*this);
    if (m_state != ZvREPL_STATE_OPENED) return zverr::REPL_WRONG_STATE;
    uint64_t size = 0;
    ZvErrCode rc = ZvSchemeSaveSchemeToBlock(m_desired_scheme.get(), nullptr, &size);
    // The size query has to answer COMMON_REAL_SIZE_RETURNED. Plain success would give no size to
    // rely on, and returning its 0 would tell the caller that the request was sent, so it becomes
    // COMMON_INTERNAL_ERROR.
    if (rc != zverr::COMMON_REAL_SIZE_RETURNED) return rc ? rc : zverr::COMMON_INTERNAL_ERROR;
    std::vector<unsigned char> block(size);
    if ((rc = ZvSchemeSaveSchemeToBlock(m_desired_scheme.get(), block.data(), &size))) return rc;
    CZvMsgPtr msg;
    rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_Replication_C2S");
    if (rc == 0) rc = ZvMsgSetType(msg, 3);
    if (rc == 0) rc = ZvMsgSetAddrTo(msg, m_server_address.c_str());
    if (rc == 0) rc = ZvMsgSetFieldUINT64(msg, "Zv_Repl_Channel", m_channel);
    if (rc == 0) rc = ZvMsgComposeBody(msg, "b", static_cast<const void*>(block.data()), size);
    if (rc) return rc;
    if ((rc = AddFilterField(msg))) return rc;
    // Set before the holder is made, so the reply is matched against SCHEME_SETTING. From here on
    // SetFilters is refused, which keeps the stored filters in step with the message already
    // composed.
    SetState(ZvREPL_STATE_SCHEME_SETTING);
    auto* holder = new ReplyHolder(ReplyHolder::Of(*this));
    if ((rc = ZvMQAsyncSendMsg(m_connection, msg, kReplyTimeoutMs,
                               ReplyCallback<&CStream::OnSetSchemeReply>, holder))) {
        delete holder;
        // Going back to OPENED lets the scheme setting be tried again, as this method accepts no
        // other state.
        SetState(ZvREPL_STATE_OPENED);
        return rc;
    }
    m_last_send = Tick();
    REPL_INFO("Scheme setting started;%s", m_tag);
    return 0;
}

// ---- Set-scheme reply.

ZvErrCode CStream::PrepareStorage(PendingNotification& pn) {
    // Decides whether the stored data can be kept. That takes three things together: no life
    // number change, a desired scheme equal to the saved one, and a saved state not marked
    // invalid. If one is missing, the storage is created anew.
    CBinaryState& bs = m_binary_state;
    bool reuse = false;
    if (!m_life_num_changed) {
        if (!ZvSchemeEqualSchemes(m_desired_scheme.get(), bs.Scheme()))
            REPL_INFO("Current schema differs from previous schema;%s", m_tag);
        else if (!bs.IsInvalidDatabase())
            reuse = true;
    }
    if (reuse) {
        // The revisions loaded with the saved state stay, and RequestAuto continues from them.
        bs.SetScheme(m_desired_scheme.get());
    } else {
        // Clearing goes by the saved scheme, not the new one, because that is what the existing
        // data was stored under. With no saved scheme, or with a database marked invalid, this
        // step is skipped.
        if (bs.HoldsScheme() && !bs.IsInvalidDatabase()) {
            if (ZvErrCode rc = m_storage->ClearStorage(bs.Scheme())) {
                REPL_ERROR_CODE(rc, "Couldn't clear storage;%s", m_tag);
                return rc;
            }
        }
        if (m_life_num_changed) {
            const uint32_t state = m_state, counter = m_counter;
            // The storage is called with the stream lock fully released, so it can use the stream
            // meanwhile. LeaveAll returns how deep the lock was nested, and EnterAgain restores
            // that depth.
            const int depth = LeaveAll();
            CallStorageNotify(m_storage.get(), ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED, 0, 0, nullptr,
                              0, nullptr, true, "");
            EnterAgain(depth);
            // The lock was open during the call. If the stream changed in that time, going on
            // would create a storage for a scheme that may no longer apply.
            if (m_state != state || m_counter != counter) return zverr::REPL_OBJECT_CHANGED__;
        }
        if (ZvErrCode rc = m_storage->CreateStorage(m_desired_scheme.get())) {
            REPL_ERROR_CODE(rc, "Couldn't create storage;%s", m_tag);
            return rc;
        }
        // The old revisions described data that is no longer used.
        bs.Revisions().clear();
        bs.SetScheme(m_desired_scheme.get());
        // After a life number change the revisions stay empty, so no old position is carried over.
        // Otherwise they are taken from the newly created storage.
        if (!m_life_num_changed) {
            if (ZvErrCode rc = bs.UpdateRevisions(m_storage.get())) {
                REPL_ERROR_CODE(rc, "Couldn't get revs from storage;%s", m_tag);
                return rc;
            }
        }
        m_life_num_changed = false;
    }
    // The storage is prepared first, and layouts are built only if that succeeds.
    ZvErrCode rc = m_storage->PrepareScheme(m_desired_scheme.get());
    if (rc == 0) rc = BuildLayouts();
    if (rc) {
        // BuildLayouts leaves the previous records in place when it fails, and they may belong to
        // another scheme.
        m_records.clear();
        REPL_ERROR_CODE(rc, "Cannot init db using scheme;%s", m_tag);
        return rc;
    }
    (void)pn;
    return 0;
}

// Has the same two halves as OnOpenReply: the first checks the answer, prepares the storage and
// delivers SCHEME_IS_SET; the second sends the automatic request if the stream is still the same.
void CStream::OnSetSchemeReply(ZvMsg* reply, const ReplyHolder& holder) {
    uint32_t state = 0, counter = 0;
    {
        PendingNotification pn(*this);
        if (!holder.Current()) {
            REPL_WARN("Stream state was changed;%s", m_tag);
            return;
        }
        if (!m_storage) {
            REPL_ERROR("Cannot process set scheme reply,storage is NULL;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::COMMON_INVALID_OBJECT_STATE, true);
            return;
        }
        uint32_t type = 0;
        if (ZvErrCode rc = ZvMsgCopyFieldUINT32(reply, "Zv_Type", &type)) {
            REPL_ERROR_CODE(rc, "Couldn't get type of set scheme reply message;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
        if (type == 0 && FieldText(reply, "Zv_Category") == "Zv_System") {
            REPL_ERROR_CODE(FailedReplyCode(reply), "Set scheme reply failed;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::REPL_NO_SERVICE, true);
            return;
        }
        if (type != 4) {
            REPL_ERROR("Incorrect set scheme reply received;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::REPL_PROTOCOL_ERROR, true);
            return;
        }
        // 0 means the server accepted the scheme. Any other value is its reason, passed unchanged
        // to the storage and the client.
        uint32_t result = 0;
        if (ZvErrCode rc = ZvMsgParseBodyCopy(reply, "u4", &result)) {
            REPL_ERROR_CODE(rc, "Couldn't get result from set scheme reply message;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
        if (result != 0) {
            m_storage->OnSchemeRejected(result);
            REPL_ERROR_CODE(result, "Set scheme request rejected by server;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED, result, true);
            return;
        }
        if (ZvErrCode rc = PrepareStorage(pn)) {
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return;
        }
        // Reached only with a prepared storage. The invalid mark and the token are updated before
        // SaveBinaryState; saved the other way round, the next session would find the old token
        // and take it as changed by the server.
        SetState(ZvREPL_STATE_SCHEME_SET);
        m_binary_state.SetInvalidDatabase(false);
        m_binary_state.SetToken(m_server_token);
        SaveBinaryState();
        m_last_recv = Tick();
        state = m_state;
        counter = m_counter;
        pn.Set(ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET, 0, false);
        REPL_INFO("Scheme is set;%s", m_tag);
        // Statistics are an extra: if they can't be registered, a warning is logged and
        // replication goes on. The call needs m_layouts, so it has to follow PrepareStorage.
        if (ZvErrCode rc = m_stats.Register(this, m_service, &m_stat_state, m_server_address,
                                            m_desired_scheme.get(), m_layouts, m_tag))
            REPL_WARN("Cannot register statistics;stream name %s,err %R;%s", m_service.c_str(), rc,
                      m_tag);
        else
            REPL_INFO("Statistics was registered;stream name %s;%s", m_service.c_str(), m_tag);
        // Delivered before the no-auto flag is looked at, so a client that sends its own request
        // also learns that the scheme is set.
        const bool unchanged = pn.CarryOut();
        if ((m_flags & ZvREPL_OPEN_NO_AUTO_REQUEST) != 0) return;
        if (!unchanged) {
            CStreamLock lock(*this);
            REPL_INFO("Stream state was changed;currState %d;prev state %d;%s",
                      static_cast<int>(m_state), static_cast<int>(state), m_tag);
            return;
        }
    }
    PendingNotification pn(*this);
    // The same second check as in OnOpenReply: the stream may have been changed after the block
    // above ended.
    if (m_state != state || m_counter != counter) return;
    RequestAuto(pn);
}

// Hands the revisions to the storage and then posts the request, in that order, so the storage
// knows its starting points before data is asked for. A failure of either step is reported as
// REQUEST_FAILED.
void CStream::RequestAuto(PendingNotification& pn) {
    if (m_state != ZvREPL_STATE_SCHEME_SET && m_state != ZvREPL_STATE_REQUESTED &&
        m_state != ZvREPL_STATE_ONLINE) {
        pn.Set(ZvREPL_CLIENT_NOTIF_REQUEST_FAILED, zverr::REPL_WRONG_STATE, true);
        return;
    }
    // The list is empty after a storage rebuilt for a life number change; the storage then gets a
    // count of 0.
    const std::vector<int64_t>& revs = m_binary_state.Revisions();
    ZvErrCode rc = m_storage->InitRevisions(m_desired_scheme.get(), revs.data(),
                                            static_cast<uint32_t>(revs.size()));
    if (rc == 0) rc = PostRequest();
    if (rc) {
        REPL_ERROR_CODE(rc, "Data request failed (auto);%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_REQUEST_FAILED, rc, true);
    }
}

}  // namespace nm_ZvReplClient
