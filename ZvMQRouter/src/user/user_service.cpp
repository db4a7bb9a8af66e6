/*
 * Handles the frames that local programs send to the router, and offers the router's own modules
 * calls to post, send and reply. ProcessLLMsg chooses by frame type; posts, replies and ordinary
 * sends pass through ApplySenderAddress and then go to the router module, guaranteed delivery or
 * the reply service, while log-in, log-out and service requests are answered later through
 * reference-counted callbacks. Pings and trace-route frames are worked out here, and their answers
 * leave through PostReply and PostMsg. Message fields are read in place, so a block must outlive
 * the pointers taken from it. The frame types are registered before the service is published and
 * removed before it is deleted.
 */
#include "user/user_service.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "frame/bytes_wlen.h"
#include "module/module.h"
#include "route/route_address.h"
#include "user/user_callbacks.h"
#include "zvsys/compose.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/trace.h"
#include "zvsys/zv_time.h"

namespace NS_RouterUser {

namespace {

constexpr const char* kCat = "mquser";

// The numeric order matters: NeedsConnection tests the range from kLogin to kReply, and
// RegisterTypes registers ranges by their first and last type. kPlainPost is not registered;
// PostMsg and SendMsg take it as a default and replace it with kPosted or kSendDelivered.
enum : uint32_t {
    kLogin = 0x4001,
    kLogout = 0x4002,
    kPost = 0x4003,
    kPosted = 0x4004,
    kReply = 0x4005,
    kNotAllowed7 = 0x4007,
    kSendDelivered = 0x4008,
    kNotAllowedA = 0x400A,
    kServReg = 0x400D,
    kServUnreg = 0x400E,
    kNotSupportedF = 0x400F,
    kNotAllowed12 = 0x4012,
    kNotAllowed13 = 0x4013,
    kReplyNoRes = 0x4014,
    kSend = 0x4015,
    kNotAllowed16 = 0x4016,
    kTraceOut = 0x7000,
    kTraceBack = 0x7001,
    kPlainPost = 0x4000,
};

constexpr uint32_t kRoutedFlags = 3;  // routed by Zv_To, body is a message block
// Used in two ways that must agree: as the kind under which a program's address is looked up, and
// as the link kind that marks a connection as a program of this node.
constexpr uint32_t kLocalHint = 8;
// From here to kResolveType these are message types within the category Zv_System, a numbering
// separate from the frame types above.
constexpr uint32_t kPingType = 2;
constexpr uint32_t kTraceStartType = 3;
constexpr uint32_t kTraceReportType = 4;
constexpr uint32_t kResolveType = 9;
constexpr uint32_t kTraceFinal = 0x20000;
constexpr uint32_t kDefaultTtl = 15;
constexpr uint64_t kUnitsPerMs = 10000;  // 100-ns units

bool IsSystem(const char* category) {
    return category != nullptr && std::strcmp(category, "Zv_System") == 0;
}

const char* Text(const char* s) {
    return s ? s : "";
}

// The range covers 0x4001 to 0x4005. kSendDelivered and the trace frames are left out because they
// are handled without using the connection, and a delivered send may arrive with none.
bool NeedsConnection(uint32_t type) {
    return (type >= kLogin && type <= kReply) || type == kServReg || type == kServUnreg ||
           type == kReplyNoRes || type == kSend;
}

// A message saved to a block.
ZvErrCode SaveBlock(ZvMsg* msg, std::string* block) {
    uint64_t size = 0;
    if (const ZvErrCode rc = ZvMsgGetMessageBlockSize(msg, &size)) return rc;
    // Callers narrow the block size to 32 bits, so a larger one is refused first; a size of
    // 0x100000005 would otherwise be cut to 5.
    if (size > 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
    try {
        // The string serves as a plain byte buffer. A failed allocation becomes an error code here
        // instead of leaving the function as an exception.
        block->resize(size);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    return ZvMsgSaveMessageToBlock(msg, block->data(), size);
}

// A field that may be missing (then `fallback`).
ZvErrCode ReadOptionalU32(ZvMsg* msg, const char* name, uint32_t fallback, uint32_t* out) {
    uint32_t value = 0;
    // The value is read into a local first, so the caller's variable stays unchanged when an error
    // is returned. A missing field is the one error that turns into the fallback.
    const ZvErrCode rc = ZvMsgCopyFieldUINT32(msg, name, &value);
    if (rc == zverr::MSG_FIELD_NOT_FOUND)
        value = fallback;
    else if (rc != 0)
        return rc;
    *out = value;
    return 0;
}

ZvErrCode ReadBlockOptionalU32(const void* block, uint32_t size, const char* name,
                               uint32_t fallback, uint32_t* out) {
    uint32_t value = 0;
    // Same rule as ReadOptionalU32, but the field is looked up in the saved block, which spares
    // the caller from building a message object.
    const ZvErrCode rc = ZvMsgCopyFieldFromBlockUINT32(block, size, name, &value);
    if (rc == zverr::MSG_FIELD_NOT_FOUND)
        value = fallback;
    else if (rc != 0)
        return rc;
    *out = value;
    return 0;
}

// Zv_Priority of a message (missing: 0) as header flags of a routed frame.
uint32_t RoutedFlags(ZvMsg* msg) {
    uint8_t priority = 0;
    // Any failure to read the priority counts as 0, so it never stops a message. The priority
    // lands in bits 8 to 15: priority 2 gives 2 * 256 + 3 = 515, or 0x203.
    if (ZvMsgCopyFieldUINT8(msg, "Zv_Priority", &priority) != 0) priority = 0;
    return uint32_t{priority} * 256 + kRoutedFlags;
}

}  // namespace

// The standard fields of a message block (pointers into it).
struct CMqUserService::Fields {
    uint32_t type = 0;
    uint64_t send_id = 0;
    uint64_t reply_id = 0;
    const char* from = nullptr;
    const char* to = nullptr;
    const char* category = nullptr;
    const void* body = nullptr;
    uint64_t body_size = 0;

    // The text pointers and the body may be null after a successful read, so callers test them
    // before use or pass them through Text.
    ZvErrCode Read(const void* block, uint32_t size) {
        return ZvMsgGetStandartFieldsFromBlock(block, size, &type, &send_id, &reply_id, &from, &to,
                                               &category, &body, &body_size);
    }
};

// The standard fields of a saved block, for the trace lines that are off by
// default (their arguments are evaluated only when a line is written).
CMqUserService::Fields CMqUserService::FieldsOf(const std::string& block) {
    // The result of Read is ignored because the fields are used for trace text. The pointers refer
    // to the caller's string, which therefore has to live until the trace line is written.
    Fields f;
    f.Read(block.data(), static_cast<uint32_t>(block.size()));
    return f;
}

// m_node_status is built from m_router, so the class must declare m_router before it; members are
// initialised in order of declaration, not in the order of this list. Null services leave both
// module pointers null, and RegisterTypes then returns false.
CMqUserService::CMqUserService(IModuleServices* services)
    : m_services(services),
      m_reply(services ? services->GetReplyService() : nullptr),
      m_router(services ? services->GetRouter() : nullptr),
      m_node_status(services, m_router) {}

CMqUserService::~CMqUserService() = default;

// Registers 0x4001 to 0x400F, 0x7000 to 0x7001 and 0x4012 to 0x4016, stopping at the first
// failure. Ranges registered before the failure stay in place, so the caller must remove them, as
// LoadUserModule does.
bool CMqUserService::RegisterTypes() {
    if (!m_services) return false;
    return m_services->RegisterLLMsgTypes(kLogin, kNotSupportedF, this, false) == 0 &&
           m_services->RegisterLLMsgTypes(kTraceOut, kTraceBack, this, false) == 0 &&
           m_services->RegisterLLMsgTypes(kNotAllowed12, kNotAllowed16, this, false) == 0;
}

// ---- frames from the programs ----

ZvErrCode CMqUserService::Malformed(IMsgConnection* from, const char* text) {
    // Used when a frame is too short for its fixed part. There may be no operation number to
    // answer with then, so the connection is closed instead of getting a result frame.
    ZV_TRACE(ZvLogErrorWithCodeEx, zverr::MQ_PROTOCOL_ERROR, kCat, "%s", text);
    if (from) from->Disconnect(true, false, nullptr);
    return zverr::MQ_PROTOCOL_ERROR;
}

ZvErrCode CMqUserService::ProcessLLMsg(const LLMsgHeader* header, const void* body,
                                       IMsgConnection* from) {
    if (!header) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint32_t type = header->type;
    // A null body counts as empty whatever size the header gives, so the length checks in the
    // cases below also keep them from reading through a null pointer.
    const uint32_t size = body ? header->size : 0;
    const auto* bytes = static_cast<const unsigned char*>(body);
    // After this check the cases for these types use the connection without testing it again.
    if (NeedsConnection(type) && !from) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", __FILE__, __LINE__);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    switch (type) {
        case kLogin: {
            // The frame starts with a little-endian operation number, and whatever follows is the
            // credentials. Exactly 4 bytes is valid and leaves the credentials object empty.
            if (size < 4) return Malformed(from, "Couldn't parse received LLMsg");
            const uint32_t oper_num = NS_ZvMQ::LoadLe32(bytes);
            // The smart pointer gives up its reference when this case ends, so Login has to take
            // its own if it answers later.
            CZvRcPtr<CLoginCallback> callback(new (std::nothrow) CLoginCallback(from, oper_num));
            CZvRcPtr<CBytesWLenI> credentials(new (std::nothrow) CBytesWLenI());
            ZvErrCode rc = callback && credentials ? 0 : zverr::COMMON_NO_MEMORY;
            if (rc == 0 && size > 4) rc = credentials->Assign(bytes + 4, size - 4);
            if (rc != 0) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Error in processing LLMsg");
                // Nothing else has the callback yet, so the failure is answered directly. The
                // frame handler then returns the result of sending that answer, not the original
                // error.
                return SendOperResult(from, oper_num, rc);
            }
            // From here on the outcome reaches the program through the callback, so 0 means only
            // that the request was handed over.
            from->Login(callback.get(), credentials.get());
            return 0;
        }
        case kLogout: {
            if (size < 4) return Malformed(from, "Couldn't parse received LLMsg");
            const uint32_t oper_num = NS_ZvMQ::LoadLe32(bytes);
            CZvRcPtr<CLogoutCallback> callback(new (std::nothrow) CLogoutCallback(from, oper_num));
            if (!callback) {
                ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_NO_MEMORY, kCat,
                         "Error in processing LLMsg");
                return SendOperResult(from, oper_num, zverr::COMMON_NO_MEMORY);
            }
            // As with a log-in, the log-out is answered through the callback, possibly after this
            // case has returned.
            m_services->DedicatedLogout(callback.get());
            return 0;
        }
        case kPost: {
            // A length of 4 is refused too, because at least one byte of message block must follow
            // the operation number.
            if (size <= 4) return Malformed(from, "Couldn't parse received LLMsg.");
            const uint32_t oper_num = NS_ZvMQ::LoadLe32(bytes);
            uint64_t grnt_id = 0;
            const ZvErrCode rc = PostFromProgram(bytes + 4, size - 4, from, &grnt_id);
            if (rc != 0)
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                         "Error in processing LLMsg;IMsgConn 0x%p; LUID 0x%I64X",
                         static_cast<void*>(from), from->GetLUID());
            // Success and failure are both answered here. The id is 0 unless guaranteed delivery
            // took the message and set one.
            return SendOperResultWithId(from, oper_num, rc, grnt_id);
        }
        case kReply: {
            if (size <= 4) return Malformed(from, "Couldn't parse received LLMsg");
            const uint32_t oper_num = NS_ZvMQ::LoadLe32(bytes);
            const ZvErrCode rc = ReplyFromProgram(bytes + 4, size - 4, from);
            if (rc != 0)
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't process 'post reply' message");
            return SendOperResultWithId(from, oper_num, rc, 0);
        }
        case kReplyNoRes: {
            // This form of reply has no operation number: the message block starts at the first
            // byte, and an error is traced and returned but not sent to the program.
            if (size == 0) return Malformed(from, "Couldn't parse received LLMsg");
            const ZvErrCode rc = ReplyFromProgram(bytes, size, from);
            if (rc != 0)
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                         "Couldn't process 'post reply' (nooperres) message");
            return rc;
        }
        case kSend: {
            // The first 4 bytes are a timeout in milliseconds here, not an operation number. A
            // failed send is therefore reported by its send id, in a 0x4009 frame.
            if (size <= 4) {
                char text[512];
                std::snprintf(text, sizeof text, "Error in %s (%d)", __FILE__, __LINE__);
                return Malformed(from, text);
            }
            const uint32_t timeout_ms = NS_ZvMQ::LoadLe32(bytes);
            uint64_t send_id = 0;
            if (const ZvErrCode rc =
                    SendFromProgram(bytes + 4, size - 4, timeout_ms, from, &send_id)) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't process 'send msg'");
                // The send id is still 0 if the block could not be read, because SendFromProgram
                // fills it in after that step.
                SendSendFailed(from, send_id, rc);
            }
            return 0;
        }
        case kServReg:
        case kServUnreg: {
            if (size <= 4) return Malformed(from, "Couldn't parse received LLMsg");
            const uint32_t oper_num = NS_ZvMQ::LoadLe32(bytes);
            const ZvErrCode rc =
                RegisterService(from, bytes + 4, size - 4, oper_num, type == kServUnreg);
            // Zero means the callback gives the answer, while an error is answered here. The
            // services module must not do both for one request, or the program would get two
            // results.
            if (rc == 0) return 0;
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Error in processing LLMsg");
            return SendOperResult(from, oper_num, rc);
        }
        case kSendDelivered:
            // Handed over by the reply service (from a router link, or from
            // no connection for this node's own sends); a program of this
            // node sends with 0x4015 and may not deliver a send itself.
            if (from && m_router) {
                uint32_t kind = 0;
                // Kind 8 marks a program of this node. Its frame is refused without closing the
                // connection, unlike a frame of wrong length.
                if (m_router->GetLinkKind(from, &kind) == 0 && kind == kLocalHint) {
                    ZV_TRACE(ZvLogErrorEx, kCat, "Unexpected LLMsg received;type:0x%X", type);
                    return zverr::MQ_PROTOCOL_ERROR;
                }
            }
            return DeliverSend(header, body);
        // The frame type alone carries the direction of a trace: 0x7000 is passed on as 1 for the
        // way out, 0x7001 as 0 for the way back.
        case kTraceOut:
            return TraceHop(body, size, 1);
        case kTraceBack:
            return TraceHop(body, size, 0);
        // These types lie inside the registered ranges, so they do arrive here and need an
        // explicit refusal with a trace line.
        case kNotAllowed7:
        case kNotAllowedA:
        case kNotAllowed16:
        case kNotAllowed12:
        case kNotAllowed13:
            ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", __FILE__, __LINE__);
            return zverr::COMMON_NOT_SUPPORTED;
        // Refused with the same code as the group above, but without a trace line.
        case kNotSupportedF:
            return zverr::COMMON_NOT_SUPPORTED;
        default:
            ZV_TRACE(ZvLogErrorEx, kCat, "Unexpected LLMsg received;type:0x%X", type);
            return zverr::MQ_PROTOCOL_ERROR;
    }
}

// Splits the address into node and application parts, then applies the checks the caller asked
// for. For example, n1.router gives the parts n1 and router. The result structure may be partly
// filled when an error is returned, so it is to be read only after 0.
ZvErrCode CMqUserService::CheckDestination(const char* category, const char* to, uint32_t type,
                                           bool check_router, bool check_node, Destination* out) {
    char node[RouterRoute::kAddrTextSize];
    char app[RouterRoute::kAddrTextSize];
    uint32_t node_length = sizeof node, app_length = sizeof app;
    ZvErrCode rc = m_router ? m_router->SplitAddress(to, node, &node_length, app, &app_length)
                            : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc == 0) {
        out->is_router = std::strcmp(app, "router") == 0;
        // The router itself accepts just two system messages, a ping and a trace start. Failures
        // set rc instead of returning, so the common trace line at the end also records the
        // address.
        if (check_router && out->is_router) {
            if (!IsSystem(category)) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Not enabled message for '.router';category '%s'.",
                         Text(category));
                rc = zverr::MQ_INVALID_DESTINATION;
            } else if (type != kPingType && type != kTraceStartType) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Not enabled message for '.router';type '%u'.", type);
                rc = zverr::MQ_INVALID_DESTINATION;
            }
        }
    }
    if (rc == 0) {
        char own[RouterRoute::kAddrTextSize] = "";
        // rc is 0 here only if m_router was not null. If the own name cannot be read it becomes
        // empty, and a named node then counts as another node; an address without a node part
        // means this node.
        if (node[0] != '\0' && m_router->GetNodeName(own, sizeof own) != 0) own[0] = '\0';
        out->is_this_node = node[0] == '\0' || std::strcmp(node, own) == 0;
        if (check_node && !out->is_this_node) rc = zverr::MQ_INVALID_DESTINATION;
    }
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Invalid destination address in the LLMsg;addr '%s'", Text(to));
    return rc;
}

// Makes the sender field match the address the router holds for the connection. A matching block
// is left as it is; otherwise the message is rebuilt in the caller's string, and block and size
// are redirected to it. That string must live as long as the block is used, and fields read
// earlier still point into the old block.
ZvErrCode CMqUserService::ApplySenderAddress(const void** block, uint32_t* size,
                                             IMsgConnection* from, std::string* rebuilt) {
    if (!m_router) return zverr::COMMON_OBJECT_NOT_INITED;
    char address[RouterRoute::kAddrTextSize];
    if (const ZvErrCode rc = m_router->GetConnAddress(from, address, sizeof address, kLocalHint))
        return rc;
    Fields f;
    if (const ZvErrCode rc = f.Read(*block, *size)) return rc;
    // The usual case ends here without copying. A missing sender does not match and is filled in
    // by the rebuild below.
    if (f.from != nullptr && std::strcmp(f.from, address) == 0) return 0;
    CZvMsgPtr msg;
    uint64_t consumed = 0;
    // The block cannot be patched in place, since the new address may differ in length; it is
    // turned into a message, changed and saved again.
    if (const ZvErrCode rc = ZvMsgCreateMessageFromBlock(*block, *size, msg.Put(), &consumed))
        return rc;
    if (const ZvErrCode rc = ZvMsgSetAddrFrom(msg, address)) return rc;
    if (const ZvErrCode rc = SaveBlock(msg, rebuilt)) return rc;
    ZV_TRACE(ZvLogWarningEx, kCat,
             "Field AddrFrom changed '%s' --> '%s'; pIMsgConn 0x%p; LUID 0x%I64X", Text(f.from),
             address, static_cast<void*>(from), from->GetLUID());
    *block = rebuilt->data();
    *size = static_cast<uint32_t>(rebuilt->size());
    return 0;
}

// Hands a message marked guaranteed to guaranteed delivery.
ZvErrCode CMqUserService::PostGuaranteed(ZvMsg* msg, uint32_t flags, uint64_t* grnt_id) {
    // The flags passed on are the message's own Zv_Flags value, not the header flags of a routed
    // frame. The id is handed back even when Post fails, and is 0 if Post did not set it.
    IGRNT* grnt = m_services->GetGRNT();
    if (!grnt) return zverr::COMMON_OBJECT_NOT_INITED;
    uint64_t id = 0;
    const ZvErrCode rc = grnt->Post(msg, flags, &id);
    if (grnt_id) *grnt_id = id;
    return rc;
}

ZvErrCode CMqUserService::PostFromProgram(const void* block, uint32_t size, IMsgConnection* from,
                                          uint64_t* grnt_id) {
    *grnt_id = 0;
    Fields f;
    if (const ZvErrCode rc = f.Read(block, size)) return rc;
    if (!f.to) return zverr::MQ_INVALID_DESTINATION;
    char node[RouterRoute::kAddrTextSize];
    char app[RouterRoute::kAddrTextSize];
    uint32_t node_length = sizeof node, app_length = sizeof app;
    if (!m_router) return zverr::COMMON_OBJECT_NOT_INITED;
    if (const ZvErrCode rc = m_router->SplitAddress(f.to, node, &node_length, app, &app_length))
        return rc;
    // Messages for a router are filtered before anything is sent on. A ping that passes continues
    // below like an ordinary post, while a trace start leaves the normal path.
    if (std::strcmp(app, "router") == 0) {
        if (!IsSystem(f.category) || (f.type != kPingType && f.type != kTraceStartType)) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Not enabled message for '.router';category '%s'; type %d",
                     Text(f.category), f.type);
            return zverr::MQ_INVALID_DESTINATION;
        }
        if (f.type == kTraceStartType) {
            char own[RouterRoute::kAddrTextSize] = "";
            if (m_router->GetNodeName(own, sizeof own) != 0) own[0] = '\0';
            // A trace needs another node to go to. An address without a node part means this node,
            // so it is refused in the same way as the node's own name.
            if (node[0] == '\0' || std::strcmp(node, own) == 0) {
                ZV_TRACE(ZvLogErrorEx, kCat, "Not enabled tracert msg to local node");
                return zverr::MQ_INVALID_DESTINATION;
            }
            // The sender field needs no correction on this path, because StartTrace takes the
            // start address from the connection and ignores the field.
            return StartTrace(block, size, from);
        }
    }
    // Declared at this level because block may point into it until the function returns.
    std::string rebuilt;
    if (const ZvErrCode rc = ApplySenderAddress(&block, &size, from, &rebuilt)) return rc;
    uint32_t flags = 0;
    if (const ZvErrCode rc = ReadBlockOptionalU32(block, size, "Zv_Flags", 0, &flags)) return rc;
    // Bit 0 of Zv_Flags selects guaranteed delivery, which takes a message object, so the block is
    // parsed again, this time with the corrected sender.
    if (flags & 1) {
        CZvMsgPtr msg;
        uint64_t consumed = 0;
        if (const ZvErrCode rc = ZvMsgCreateMessageFromBlock(block, size, msg.Put(), &consumed))
            return rc;
        return PostGuaranteed(msg, flags, grnt_id);
    }
    // The destination of a rebuilt block is read again from it.
    Fields g;
    if (const ZvErrCode rc = g.Read(block, size)) return rc;
    return m_router->PostLLMsg(g.to, kPosted, block, size, kRoutedFlags);
}

ZvErrCode CMqUserService::ReplyFromProgram(const void* block, uint32_t size, IMsgConnection* from) {
    Fields f;
    if (const ZvErrCode rc = f.Read(block, size)) return rc;
    if (!f.to) return zverr::MQ_INVALID_DESTINATION;
    // The reply id is what ties the reply to the send that waits for it, so 0 is treated as a
    // missing field. It is copied by value and stays right after the block is rebuilt.
    if (f.reply_id == 0) return zverr::MSG_FIELD_NOT_FOUND;
    std::string rebuilt;
    if (const ZvErrCode rc = ApplySenderAddress(&block, &size, from, &rebuilt)) return rc;
    const ZvErrCode rc = m_reply ? m_reply->PostReply(block, size, f.reply_id, kRoutedFlags)
                                 : zverr::COMMON_OBJECT_NOT_INITED;
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "Reply sent; id 0x%I64X; to_addr '%s'; from_addr '%s'; type %u; category '%s'",
                 f.reply_id, Text(f.to), Text(f.from), f.type, Text(f.category));
    return rc;
}

ZvErrCode CMqUserService::SendFromProgram(const void* block, uint32_t size, uint32_t timeout_ms,
                                          IMsgConnection* from, uint64_t* send_id) {
    Fields f;
    if (const ZvErrCode rc = f.Read(block, size)) return rc;
    *send_id = f.send_id;
    // A service resolution travels as a send of type 9 in Zv_System. It is taken out before the
    // destination check because the request is in the body and no destination is needed.
    if (f.type == kResolveType && IsSystem(f.category)) return ResolveService(from, f, timeout_ms);
    // A send needs a destination with a dot between node and application; a bare name is refused
    // before the reply service sees it.
    if (!f.to || std::strchr(f.to, '.') == nullptr) return zverr::MQ_INVALID_DESTINATION;
    // A program sends under its own address only, as it posts and replies.
    std::string rebuilt;
    if (const ZvErrCode rc = ApplySenderAddress(&block, &size, from, &rebuilt)) return rc;
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "Send sent; id 0x%I64X; to_addr '%s'; from_addr '%s'; type %u; category '%s'",
                 f.send_id, f.to, Text(f.from), f.type, Text(f.category));
    if (!m_reply) return zverr::COMMON_OBJECT_NOT_INITED;
    const std::string to(f.to);
    // The timeout is widened before the multiplication: 3000 ms becomes 30,000,000 units, and in
    // 32 bits anything above 429,496 ms would overflow.
    return m_reply->SendFromLocal(to.c_str(), block, size, uint64_t{timeout_ms} * kUnitsPerMs,
                                  kSendDelivered, f.send_id, kRoutedFlags);
}

ZvErrCode CMqUserService::RegisterService(IMsgConnection* from, const void* rest, uint32_t size,
                                          uint32_t oper_num, bool unregister) {
    CZvParseState state(rest, size);
    const char* name = nullptr;
    uint8_t kind = 0;
    // A registration carries the name and a one-byte kind, a removal just the name. The name
    // points into the frame, so it is valid for the length of this call.
    const ZvErrCode parsed = unregister ? ZvMsgParseGetPointer(&state, "c", &name)
                                        : ZvMsgParseGetPointer(&state, "cu1", &name, &kind);
    if (parsed != 0) return parsed;
    IServices* services = m_services->GetServices();
    if (!services) return zverr::COMMON_OBJECT_NOT_INITED;
    CZvRcPtr<CServRegRequest> callback(new (std::nothrow) CServRegRequest(from, oper_num));
    if (!callback) return zverr::COMMON_NO_MEMORY;
    return unregister ? services->Unregister(callback.get(), Text(name), "", from)
                      : services->Register(callback.get(), Text(name), "", kind, from);
}

ZvErrCode CMqUserService::ResolveService(IMsgConnection* from, const Fields& f,
                                         uint32_t timeout_ms) {
    // u32 L, L bytes of name ending in zero (L >= 1), u32 N, then N entries
    // of u32 length and that many bytes ending in zero (length >= 1).
    const auto* at = static_cast<const unsigned char*>(f.body);
    // left counts the unread bytes and at moves along with it; a missing body starts at 0, so the
    // first read fails before the null pointer is used.
    uint64_t left = f.body ? f.body_size : 0;
    auto take_text = [&](const char** text) {
        if (left < 4) return false;
        const uint32_t length = NS_ZvMQ::LoadLe32(at);
        // The order of the tests matters: a length of 0 is refused before length - 1 is formed,
        // and left is known to be at least 4 before 4 is subtracted. The final zero byte keeps
        // later string reads inside the frame. A name of two letters has length 3 and moves the
        // position by 7.
        if (length < 1 || length > left - 4 || at[4 + length - 1] != 0) return false;
        *text = reinterpret_cast<const char*>(at + 4);
        at += 4 + uint64_t{length};
        left -= 4 + uint64_t{length};
        return true;
    };
    const char* name = nullptr;
    if (!take_text(&name) || left < 4) return zverr::MSG_BAD_PARSE_BLOCK;
    const uint32_t count = NS_ZvMQ::LoadLe32(at);
    at += 4;
    left -= 4;
    if (count > left / 5) return zverr::MSG_BAD_PARSE_BLOCK;  // each entry takes 5 bytes or more
    // The count is already bounded by the frame, so the allocation is too: with 20 bytes left it
    // can be at most 4.
    std::vector<const char*> exclude(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!take_text(&exclude[i])) return zverr::MSG_BAD_PARSE_BLOCK;
    IServices* services = m_services->GetServices();
    if (!services) return zverr::COMMON_OBJECT_NOT_INITED;
    // The send id is kept in the callback because the later answer is matched to the program's
    // request by it.
    CZvRcPtr<CServResolveRequest> callback(new (std::nothrow) CServResolveRequest(from, f.send_id));
    if (!callback) return zverr::COMMON_NO_MEMORY;
    // The name and the list of exclusions point into the frame and a local vector, so the services
    // module must copy what it needs after this call returns.
    return services->Resolve(callback.get(), name, static_cast<int32_t>(timeout_ms),
                             count ? exclude.data() : nullptr, count);
}

ZvErrCode CMqUserService::DeliverSend(const LLMsgHeader* header, const void* body) {
    const uint32_t size = body ? header->size : 0;
    Fields f;
    if (const ZvErrCode rc = f.Read(body, size)) return rc;
    Destination d;
    // This is the last stop of a send, so the destination must be on this node; a send for another
    // node is refused, not passed on. A zero result also proves that m_router is not null.
    if (const ZvErrCode rc = CheckDestination(f.category, f.to, f.type, true, true, &d)) return rc;
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "Send received; id 0x%I64X; to_addr '%s'; from_addr '%s'; type %u; category '%s'",
                 f.send_id, Text(f.to), Text(f.from), f.type, Text(f.category));
    // A trace start to the router passes the check above as well, but AnswerPing refuses it, since
    // a trace starts with a post and not with a send.
    if (d.is_router) return AnswerPing(body, size);
    // The program gets the frame with the type and flags it arrived with, so a priority set by the
    // sender is kept.
    return m_router->PostLLMsg(f.to, header->type, body, size, header->flags);
}

ZvErrCode CMqUserService::AnswerPing(const void* block, uint32_t size) {
    Fields f;
    if (const ZvErrCode rc = f.Read(block, size)) return rc;
    if (f.type != kPingType) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect type for ping message; %d", f.type);
        return zverr::COMMON_NOT_SUPPORTED;
    }
    if (!f.from) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't get addrfrom from ping message");
        return zverr::MSG_FIELD_NOT_FOUND;
    }
    // The time is taken before the reply is built, so it stays close to the moment the ping
    // arrived.
    ZvTIME now;
    ZvTimeGetCurrent(&now);
    char own[RouterRoute::kAddrTextSize];
    uint32_t own_length = sizeof own;
    if (const ZvErrCode rc = m_router->GetRouterAddress(own, &own_length)) return rc;
    CZvMsgPtr reply;
    // Each step runs only while rc is 0, so the first error skips the rest and is returned.
    ZvErrCode rc = ZvMsgCreateMessage(reply.Put());
    if (rc == 0) rc = ZvMsgSetCategory(reply, "Zv_System");
    if (rc == 0) rc = ZvMsgSetType(reply, kPingType);
    if (rc == 0) rc = ZvMsgSetAddrTo(reply, f.from);
    if (rc == 0) rc = ZvMsgSetAddrFrom(reply, own);
    // The send id of the ping comes back as the reply id; PostReply refuses a reply without one,
    // so a ping with send id 0 gets no answer.
    if (rc == 0) rc = ZvMsgSetReplyId(reply, f.send_id);
    // The body is returned unchanged, so the sender gets back whatever it put into the ping.
    if (rc == 0 && f.body) rc = ZvMsgSetBody(reply, f.body, f.body_size);
    if (rc == 0) rc = ZvMsgSetField(reply, "ZvMQPing_RecvTime", &now, sizeof now);
    if (rc == 0) rc = PostReply(reply);
    return rc;
}

// ---- trace route ----

ZvErrCode CMqUserService::PostTraceFrame(const char* destination, uint32_t type, const void* body,
                                         uint64_t size) {
    if (size > 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
    IMsgConnection* next = nullptr;
    uint32_t kind = 0;
    // Looks up the connection towards the destination and posts to it directly. Each node on the
    // way has to handle the frame itself, so the frame is not marked as routed.
    ZvErrCode rc = m_router->GetRoute(destination, &next, &kind, 0);
    if (rc == 0 && next) rc = next->PostLLMsg(type, body, static_cast<uint32_t>(size), 0);
    // The route comes with a reference that has to be released whether or not the post succeeded.
    // Without a connection nothing is sent, and the result of the lookup is returned.
    if (next) next->Release();
    return rc;
}

ZvErrCode CMqUserService::StartTrace(const void* block, uint32_t size, IMsgConnection* from) {
    Fields f;
    if (const ZvErrCode rc = f.Read(block, size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get message type");
        return rc;
    }
    if (!f.to) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::MQ_INVALID_DESTINATION, kCat,
                 "Couldn't parse start tracert message");
        return zverr::MQ_INVALID_DESTINATION;
    }
    uint32_t id = 0, flags = 0, ttl = 0;
    // All three trace fields are optional: the id and the flags default to 0 and the number of
    // hops to 15. An error other than a missing field ends the request.
    if (const ZvErrCode rc = ReadBlockOptionalU32(block, size, "ZvMQTRACERT_Id", 0, &id)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't get tracert_id field from tracert message");
        return rc;
    }
    if (const ZvErrCode rc = ReadBlockOptionalU32(block, size, "ZvMQTRACERT_Flags", 0, &flags)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get flags field from tracert message");
        return rc;
    }
    if (const ZvErrCode rc =
            ReadBlockOptionalU32(block, size, "ZvMQTRACERT_TTL", kDefaultTtl, &ttl)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get TTL field from tracert message");
        return rc;
    }
    // Two flag bits are in use, so values 0 to 3 are valid: bit 0 asks for the way back as well,
    // bit 1 for carrying the hop records along.
    if (flags >= 4) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect tracert flag(s) set");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    char start[RouterRoute::kAddrTextSize];
    // Reports are sent to this address, so it comes from the connection and not from a field the
    // program filled in.
    if (const ZvErrCode rc = m_router->GetConnAddress(from, start, sizeof start, kLocalHint)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get tracert source connection address");
        return rc;
    }
    CZvComposeBuffer body;
    // TraceHop parses this same layout of destination, start, id, hops, remaining hops and flags,
    // so both format strings must change together. The hop count starts at 0 because the starting
    // node adds no record of its own.
    if (const ZvErrCode rc = ZvMsgCompose(&body, "ccu4u4u4u4", f.to, start, id, 0u, ttl, flags)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't prepare tracert LLMsg");
        return rc;
    }
    return PostTraceFrame(f.to, kTraceOut, body.data, body.length);
}

// Reports this node to the start address, then passes the frame on or ends the trace. For example,
// a trace from n1 to n3 through n2 with flags 1 is reported by n2 as hop 1, n3 as hop 2, n2 again
// as hop 3 and n1 as hop 4, the last one marked final.
ZvErrCode CMqUserService::TraceHop(const void* body, uint32_t size, uint32_t direction) {
    CZvParseState state(body, size);
    const char* destination = nullptr;
    const char* start = nullptr;
    uint32_t id = 0, hops = 0, ttl = 0, flags = 0;
    if (const ZvErrCode rc = ZvMsgParseGetPointer(&state, "ccu4u4u4u4", &destination, &start, &id,
                                                  &hops, &ttl, &flags)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't parse tracert LLMsg");
        return rc;
    }
    if (!destination || !start) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::MSG_BAD_PARSE_BLOCK, kCat,
                 "Couldn't parse tracert LLMsg");
        return zverr::MSG_BAD_PARSE_BLOCK;
    }
    char own[RouterRoute::kAddrTextSize] = "";
    if (const ZvErrCode rc = m_router->GetNodeName(own, sizeof own)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get my address");
        return rc;
    }
    char node[RouterRoute::kAddrTextSize];
    char app[RouterRoute::kAddrTextSize];
    uint32_t node_length = sizeof node, app_length = sizeof app;
    if (const ZvErrCode rc =
            m_router->SplitAddress(destination, node, &node_length, app, &app_length)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't parse destination address of tracert message");
        return rc;
    }
    const bool at_destination = std::strcmp(node, own) == 0;
    // Reaching the destination ends the trace unless the frame is on its way out and bit 0 asks
    // for the return. On the way back the destination is the start node, so arriving there is
    // final whatever the flags are.
    const bool final = at_destination && !(direction == 1 && (flags & 1));
    ++hops;
    // The test keeps a received 0 from wrapping to the largest value, which would let the frame
    // run on almost without limit.
    if (ttl != 0) --ttl;
    // The hop records gathered so far are the bytes after the fixed part.
    const auto* records = static_cast<const unsigned char*>(body) + state.position;
    // Without bit 1 nothing is carried, so a report holds just this node's record; with it the
    // report holds the records of all earlier hops first.
    const uint64_t records_size = (flags & 2) ? size - state.position : 0;

    ZvTIME now;
    ZvTimeGetCurrent(&now);
    CZvComposeBuffer record;
    // One record is the time, this node's name, the hop number after counting this node, and the
    // direction in which the frame arrived.
    ZvErrCode rc = ZvMsgCompose(&record, "tcu4u1", &now, own, hops, direction);
    std::string carried;
    if (rc == 0) {
        carried.assign(reinterpret_cast<const char*>(records), records_size);
        carried.append(reinterpret_cast<const char*>(record.data), record.length);
    }
    CZvMsgPtr report;
    if (rc == 0) rc = ZvMsgCreateMessage(report.Put());
    if (rc == 0) rc = ZvMsgSetCategory(report, "Zv_System");
    if (rc == 0) rc = ZvMsgSetType(report, kTraceReportType);
    if (rc == 0) rc = ZvMsgSetAddrTo(report, start);
    if (rc == 0) rc = ZvMsgSetAddrFrom(report, own);
    // The final mark tells the starting program that no further report follows. A trace that ends
    // because its hops are used up does not set it.
    if (rc == 0) rc = ZvMsgSetFieldUINT32(report, "ZvMQTRACERT_Flags", final ? kTraceFinal : 0);
    if (rc == 0) rc = ZvMsgSetFieldUINT32(report, "ZvMQTRACERT_Id", id);
    if (rc == 0) rc = ZvMsgSetBody(report, carried.data(), carried.size());
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't prepare tracert reply message");
        return rc;
    }
    // The report goes out before the frame is passed on, and a report that cannot be posted ends
    // the trace here. It has no Zv_Flags field, so PostMsg does not use guaranteed delivery.
    if (const ZvErrCode posted = PostMsg(report, kPosted, nullptr)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, posted, kCat, "Couldn't post tracert reply message");
        return posted;
    }
    if (final) return 0;
    // A frame that arrives with 1 is still reported by this node but goes no further. The final
    // case is tested first, so a trace that ends exactly at its goal gives no warning.
    if (ttl == 0) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Tracert message TTL expired");
        return 0;
    }
    std::string next_destination(destination);
    // Reached only when the way back was asked for, since other arrivals were final. The frame
    // turns round towards the router of the start node: start n1.app gives n1.router.
    if (at_destination) {
        char start_node[RouterRoute::kAddrTextSize];
        char start_app[RouterRoute::kAddrTextSize];
        uint32_t start_node_length = sizeof start_node, start_app_length = sizeof start_app;
        if (const ZvErrCode split = m_router->SplitAddress(start, start_node, &start_node_length,
                                                           start_app, &start_app_length)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, split, kCat,
                     "Couldn't parse source address of tracert message");
            return split;
        }
        next_destination = std::string(start_node) + ".router";
        direction = 0;
    }
    CZvComposeBuffer fixed;
    // The fixed part is composed anew because the hop count, the remaining hops and perhaps the
    // destination have changed; the id, start and flags stay the same for the whole trace.
    rc = ZvMsgCompose(&fixed, "ccu4u4u4u4", next_destination.c_str(), start, id, hops, ttl, flags);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't prepare tracert LLMsg");
        return rc;
    }
    std::string next(reinterpret_cast<const char*>(fixed.data), fixed.length);
    // carried already ends with this node's record, so the next node finds the records in the
    // order of the hops.
    if (flags & 2) next += carried;
    return PostTraceFrame(next_destination.c_str(), direction == 1 ? kTraceOut : kTraceBack,
                          next.data(), next.size());
}

// ---- IUser ----

ZvErrCode CMqUserService::PostMsg(ZvMsg* msg, uint32_t ll_type, uint64_t* grnt_id) {
    // The id is cleared before any check, so the caller reads 0 after every early error and for
    // messages without guaranteed delivery.
    if (grnt_id) *grnt_id = 0;
    if (!msg) return zverr::COMMON_WRONG_ARGUMENTS;
    uint32_t flags = 0;
    if (const ZvErrCode rc = ReadOptionalU32(msg, "Zv_Flags", 0, &flags)) return rc;
    if (flags & 1) return PostGuaranteed(msg, flags, grnt_id);
    const uint32_t header_flags = RoutedFlags(msg);
    std::string block;
    if (const ZvErrCode rc = SaveBlock(msg, &block)) return rc;
    if (!m_router) return zverr::COMMON_OBJECT_NOT_INITED;
    // No destination is passed, because the header flags say that the frame is routed by the
    // address in its block.
    return m_router->PostLLMsg(nullptr, ll_type == kPlainPost ? kPosted : ll_type, block.data(),
                               static_cast<uint32_t>(block.size()), header_flags);
}

ZvErrCode CMqUserService::SendMsg(ZvMsg* msg, IReplyCallback* callback, uint32_t timeout_ms,
                                  uint64_t* send_id, uint32_t ll_type) {
    if (!msg) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint32_t header_flags = RoutedFlags(msg);
    const char* to = nullptr;
    if (const ZvErrCode rc = ZvMsgGetAddrTo(msg, &to)) return rc;
    if (!to) return zverr::MQ_INVALID_DESTINATION;
    if (!m_reply) return zverr::COMMON_OBJECT_NOT_INITED;
    uint64_t id = 0;
    // The new id is written into the caller's message before it is saved, so the block carries it
    // and the message stays changed after the call. An id it held before is overwritten.
    if (const ZvErrCode rc = m_reply->NewSendId(&id)) return rc;
    if (const ZvErrCode rc = ZvMsgSetSendId(msg, id)) return rc;
    // The caller gets the id before the block is saved and sent, so it is set even if one of those
    // later steps fails.
    if (send_id) *send_id = id;
    std::string block;
    if (const ZvErrCode rc = SaveBlock(msg, &block)) return rc;
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "Send sent; id 0x%I64X; to_addr '%s'; from_addr '%s'; type %u; category '%s'", id,
                 to, Text(FieldsOf(block).from), FieldsOf(block).type,
                 Text(FieldsOf(block).category));
    const std::string destination(to);
    // Without a type of its own the send travels as kSendDelivered, the type that ProcessLLMsg
    // passes to DeliverSend on the destination node.
    return m_reply->Send(destination.c_str(), block.data(), static_cast<uint32_t>(block.size()),
                         uint64_t{timeout_ms} * kUnitsPerMs,
                         ll_type == kPlainPost ? kSendDelivered : ll_type, callback, id,
                         header_flags);
}

ZvErrCode CMqUserService::PostReply(ZvMsg* reply) {
    if (!reply) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint32_t header_flags = RoutedFlags(reply);
    uint64_t reply_id = 0;
    // An unreadable reply id and an id of 0 give the same error, as there is no waiting send to
    // match either of them.
    if (ZvMsgGetReplyId(reply, &reply_id) != 0 || reply_id == 0) return zverr::MSG_FIELD_NOT_FOUND;
    std::string block;
    if (const ZvErrCode rc = SaveBlock(reply, &block)) return rc;
    if (!m_reply) return zverr::COMMON_OBJECT_NOT_INITED;
    const char* to = nullptr;
    // The address is used for the trace line alone, so a failure here is ignored and leaves an
    // empty text; the reply finds its way by the reply id.
    ZvMsgGetAddrTo(reply, &to);
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "Reply sent; id 0x%I64X; to_addr '%s'; from_addr '%s'; type %u; category '%s'",
                 reply_id, Text(to), Text(FieldsOf(block).from), FieldsOf(block).type,
                 Text(FieldsOf(block).category));
    return m_reply->PostReply(block.data(), static_cast<uint32_t>(block.size()), reply_id,
                              header_flags);
}

// The link and log-in events below all go through one Notify call, which takes the event, count,
// name, node type, connection id and log-in id. Values that an event does not have are passed as 0
// or null.
void CMqUserService::LinkConnected(uint32_t count, uint64_t luid) {
    m_node_status.Notify(kLinkConnected, count, nullptr, 0, luid, 0);
}
void CMqUserService::LinkDisconnected(uint32_t count) {
    m_node_status.Notify(kLinkDisconnected, count, nullptr, 0, 0, 0);
}
void CMqUserService::LinkEstablished(uint32_t count, uint64_t luid) {
    m_node_status.Notify(kLinkEstablished, count, nullptr, 0, luid, 0);
}
void CMqUserService::SetEstablishedCount(uint32_t count) {
    m_node_status.Notify(kSetEstablishedCount, count, nullptr, 0, 0, 0);
}
void CMqUserService::SetLoginFailed() {
    m_node_status.Notify(kSetLoginFailed, 0, nullptr, 0, 0, 0);
}
void CMqUserService::ClearLoginFailed() {
    m_node_status.Notify(kClearLoginFailed, 0, nullptr, 0, 0, 0);
}
void CMqUserService::SetNodeName(const char* name, uint32_t node_type, uint32_t login_id) {
    m_node_status.Notify(kSetNodeName, 0, name, node_type, 0, login_id);
}
void CMqUserService::ResetLinkCounts(uint64_t luid) {
    m_node_status.Notify(kResetLinkCounts, 0, nullptr, 0, luid, 0);
}
// Unlike the events above, this changes no status and concerns a single connection, so it does not
// go through Notify.
void CMqUserService::PostRouterStateTo(IMsgConnection* connection) {
    m_node_status.PostRouterStateTo(connection);
}

// ---- the module table's row ----

bool LoadUserModule(module::CModule* host) {
    auto* service = new (std::nothrow) CMqUserService(host);
    if (!service) return false;
    if (!service->RegisterTypes()) {
        // Registration may have succeeded for some of the ranges, so they are removed before the
        // object is deleted; otherwise a frame could still be given to it.
        host->RemoveFrameProcs(nullptr, service);
        delete service;
        return false;
    }
    // The service is entered in the module table only after all its types are registered, so other
    // modules never find one that was given up.
    host->Modules().user = service;
    return true;
}

void UnloadUserModule(module::CModule* host) {
    auto* service = static_cast<CMqUserService*>(host->Modules().user);
    // The frame types are removed first, for the same reason as after a failed load. If loading
    // failed or never happened the pointer is null and the function does nothing harmful.
    if (service) host->RemoveFrameProcs(nullptr, service);
    delete service;
    host->Modules().user = nullptr;
}

}  // namespace NS_RouterUser
