/*
 * Turns a statistics request message into a reply message. HandleRequest checks the category and
 * body, draws a request id and runs the query into a text; BuildReply then packs that text into a
 * new message addressed back to the sender. CreateReply and ProcessMsgOn both chain these two, the
 * first told by its caller whether actions may run, the second working that out from the sender's
 * node. ProcessBlockOn unpacks a message block and passes it to ProcessMsgOn.
 */
#include "mqstat/stat_request.h"

#include <cstring>
#include <new>
#include <string_view>

#include "mqstat/stat_log.h"
#include "util/msg_field.h"
#include "zvsys/msg_block.h"

namespace NS_Stat {

namespace {

// With a terminating zero, the longest node still fits the 1024-byte buffer that ProcessMsgOn
// reads its own node name into.
constexpr size_t kMaxNode = 1023;

// A text field of a message, or null when it is missing; an empty one is
// given as it is.
const char* TextField(ZvMsg* msg, const char* name) {
    return NS_ZvSys::TextField(msg, name, NS_ZvSys::EmptyField::kText);
}

bool IsRequestCategory(const char* category) {
    return category && std::strcmp(category, kRequestCategory) == 0;
}

}  // namespace

const char* FieldForLog(ZvMsg* msg, const char* name) {
    const char* text = TextField(msg, name);
    return text ? text : "<UNKNOWN>";
}

// "node1.app.7" gives "node1"; a text without a dot is kept whole, since find then gives npos. A
// null field gives an empty node and true. On false, `node` is left as it was.
bool SenderNode(const void* from, uint64_t size, std::string& node) {
    const auto* text = static_cast<const char*>(from);
    // strnlen stops at `size`, so a field without a terminating zero is not read past its end.
    std::string_view address(text, text ? strnlen(text, size) : 0);
    address = address.substr(0, address.find('.'));
    if (address.size() > kMaxNode) return false;
    node.assign(address);
    return true;
}

// The comparison is exact, case included. Testing one side for emptiness is enough, as an equal
// name is then not empty either.
bool IsOwnNode(const std::string& node, const char* own_node) {
    return !node.empty() && own_node && node == own_node;
}

// `request_id` is written only after the body has passed its checks, so earlier returns leave the
// caller's value, 0 in the callers here. Only the category failures add a text before the query
// runs.
ZvErrCode HandleRequest(CMQStat& registry, ZvMsg* request, bool actions_allowed, std::string& text,
                        int64_t& request_id) {
    const char* category = nullptr;
    if (ZvMsgGetCategory(request, &category) != 0 || !category) {
        text += "Invalid query";
        return kNoCategory;
    }
    if (!IsRequestCategory(category)) {
        text += "Invalid query";
        return zverr::MQSTAT_INVALID_QUERY;
    }
    const void* body = nullptr;
    uint64_t size = 0;
    if (ZvErrCode rc = ZvMsgGetBody(request, &body, &size)) {
        Log(NS_ZvSys::kLogError, kLogCategory, rc, "Couldn't extract query");
        return rc;
    }
    if (!body || size == 0) {
        Log(NS_ZvSys::kLogError, kLogCategory, 0, "Invalid query (empty)");
        return zverr::MQSTAT_INVALID_QUERY;
    }
    const auto* query = static_cast<const char*>(body);
    // The query is used as a C string below, by the log's %s and by strlen, so a zero must lie
    // within the body. An earlier zero ends the query there: the six bytes "ab\0cd\0" run as "ab".
    if (query[size - 1] != '\0') {
        Log(NS_ZvSys::kLogError, kLogCategory, 0, "Invalid query (unterminated string)");
        return zverr::MQSTAT_INVALID_QUERY;
    }
    request_id = registry.NextRequestId();
    Log(NS_ZvSys::kLogInfo, kLogCategory, 0, "Request received; query '%s'; id %lld", query,
        static_cast<long long>(request_id));
    return registry.RunQuery(std::string_view(query, std::strlen(query)), actions_allowed, text,
                             request_id);
}

// The new message stays with `made` until every field is set, and only then goes to the caller.
// `*reply` is therefore written on success alone.
ZvErrCode BuildReply(ZvErrCode code, const std::string& text, ZvMsg* request, int64_t request_id,
                     ZvMsg** reply) {
    const auto id = static_cast<long long>(request_id);
    CZvMsgPtr made;
    if (ZvErrCode rc = ZvMsgCreateMessage(made.Put())) {
        Log(NS_ZvSys::kLogError, kLogCategory, rc, "Couldn't create reply-message; id %lld", id);
        return rc;
    }
    auto failed = [&](const char* field, ZvErrCode rc) {
        Log(NS_ZvSys::kLogError, kLogCategory, rc, "Reply composing error; field %s; id %lld",
            field, id);
        return rc;
    };
    // Stays 0 when the request has no Zv_SendId or one that is not exactly eight bytes long; the
    // reply is still built.
    uint64_t send_id = 0;
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(request, "Zv_SendId", &data, &size) == 0 && size == sizeof send_id)
        std::memcpy(&send_id, data, sizeof send_id);

    if (ZvErrCode rc = ZvMsgSetCategory(made, kRequestCategory)) return failed("Zv_Category", rc);
    if (ZvErrCode rc = ZvMsgSetReplyId(made, send_id)) return failed("Zv_ReplyId", rc);
    if (ZvErrCode rc = ZvMsgSetAddrTo(made, TextField(request, "Zv_From")))
        return failed("Zv_To", rc);
    if (ZvErrCode rc = ZvMsgSetAddrFrom(made, TextField(request, "Zv_To")))
        return failed("Zv_From", rc);
    if (ZvErrCode rc = ZvMsgSetType(made, code)) return failed("Zv_Type", rc);
    std::string body = text;
    // ProcessMsgOn and CreateReply pass code 0 and so skip this; the router service passes the
    // query's own code. An empty text then gives a body that starts with "; ".
    if (code != 0) {
        const char* name = ZvErrGetDescrStr(code);
        body += "; ";
        body += name ? name : "<NO DESCRIPTION>";
    }
    // The zero becomes part of the string, so body.size() counts it: "abc" is sent as four bytes.
    body += '\0';
    if (ZvErrCode rc = ZvMsgSetBody(made, body.data(), body.size())) return failed("Zv_Body", rc);
    *reply = made.Detach();
    return zverr::COMMON_OK;
}

ZvErrCode ProcessMsgOn(CMQStat& registry, IRequestConnection& connection, ZvMsg* request) {
    if (!request) return 0;
    const char* category = nullptr;
    if (ZvMsgGetCategory(request, &category) != 0 || !IsRequestCategory(category)) return 0;

    const void* from = nullptr;
    uint64_t from_size = 0;
    if (ZvErrCode rc = ZvMsgGetBinaryField(request, "Zv_From", &from, &from_size)) {
        Log(NS_ZvSys::kLogError, kLogCategory, rc, "Couldn't read field 'from'");
        return rc;
    }
    std::string node;
    const bool node_read = SenderNode(from, from_size, node);
    // The result is used twice: it lets the sender ask, and it is passed to HandleRequest as the
    // permission to run actions. A sender on the own node may ask but gets no actions.
    const bool admin = node_read && connection.IsAdmin(node.c_str());
    if (!admin) {
        char own[1024] = {};
        if (!node_read || connection.GetNodeName(own, sizeof own) != 0 || !IsOwnNode(node, own))
            return zverr::MQ_ACCESS_DENY;
    }

    std::string text;
    int64_t request_id = 0;
    const ZvErrCode handled = HandleRequest(registry, request, admin, text, request_id);
    // Must come before the reply is built: a refused action is answered with the code alone, and
    // nothing is posted.
    if (handled == kActionRefused) return handled;
    CZvMsgPtr reply;
    // The code is 0 even when the query failed; the sender learns of the failure from the text,
    // the caller from the return value.
    if (ZvErrCode rc = BuildReply(0, text, request, request_id, reply.Put())) {
        Log(NS_ZvSys::kLogError, kLogCategory, rc, "Cat not create reply message to%s ",
            FieldForLog(request, "Zv_From"));
        return rc;
    }
    // A failed post is only logged. The return value below still tells how the query went.
    if (ZvErrCode rc = connection.PostReply(request, reply))
        Log(NS_ZvSys::kLogError, kLogCategory, rc, "Couldn't send stat reply");
    return handled == 0 ? 1 : 0;
}

ZvErrCode ProcessBlockOn(CMQStat& registry, IRequestConnection& connection, const void* block,
                         uint64_t size) {
    // Only the category is read from the block at first, so a block of another category is turned
    // down before a message is made of it.
    const char* category = nullptr;
    if (ZvMsgGetStandartFieldsFromBlock(block, size, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        &category, nullptr, nullptr) != 0 ||
        !IsRequestCategory(category))
        return 0;
    CZvMsgPtr request;
    uint64_t consumed = 0;
    if (ZvMsgCreateMessageFromBlock(block, size, request.Put(), &consumed) == 0)
        ProcessMsgOn(registry, connection, request);
    // Reached also when the message could not be made or the sender was denied: the block was a
    // statistics request and counts as dealt with.
    return 1;
}

}  // namespace NS_Stat

ZvErrCode NS_Stat::CreateReply(ZvMsg* request, bool actions_allowed, ZvMsg** reply) {
    if (!request || !reply) return zverr::COMMON_WRONG_ARGUMENTS;
    *reply = nullptr;
    NS_Stat::CMQStat* registry = NS_Stat::Registry();
    if (!registry) return zverr::COMMON_OBJECT_NOT_INITED;
    try {
        std::string text;
        int64_t request_id = 0;
        // On a failure the text is dropped and the caller gets just the code, whereas ProcessMsgOn
        // still posts a reply for a bad query.
        if (ZvErrCode rc =
                NS_Stat::HandleRequest(*registry, request, actions_allowed, text, request_id))
            return rc;
        if (ZvErrCode rc = NS_Stat::BuildReply(0, text, request, request_id, reply)) {
            NS_Stat::Log(NS_ZvSys::kLogError, NS_Stat::kLogCategory, rc,
                         "Cat not create reply message to '%s'",
                         NS_Stat::FieldForLog(request, "Zv_From"));
            return rc;
        }
        return zverr::COMMON_OK;
    } catch (const std::bad_alloc&) {
        // `*reply` is still null here, because BuildReply sets it as its last step.
        return zverr::COMMON_NO_MEMORY;
    }
}

ZV_API ZvErrCode ZvMQStatInternalCreateReply(ZvMsg* request, ZvMsg** reply) {
    return NS_Stat::CreateReply(request, true, reply);
}
