// Statistics requests and their replies, shared by every entry point: the
// client's answer inside ZvMQGetMsg (ZvMQStatInternalCreateReply), a caller
// that reads its messages itself (ProcessMsgOn, behind ZvMQStatProcessMsg)
// and the router statistics service.
//
// A request is a message of category "Zv_MQ_STAT" whose body is the query
// with its terminating zero. The reply has category "Zv_MQ_STAT", Zv_ReplyId
// = the request's Zv_SendId, Zv_To = its Zv_From, Zv_From = its Zv_To,
// Zv_Type = the result code and as body the text (with "; " and the code's
// name behind it when the code is not 0) and one terminating zero.
//
// Who may ask: a sender whose node (Zv_From up to its first ".") is an
// administrator's, or is the answering side's own node. ACTION statistics
// (which may change or disconnect something) run only for administrators.
#pragma once

#include <cstdint>
#include <string>

#include "mqstat/stat_registry.h"
#include "zvsys/msg.h"

namespace NS_Stat {

inline constexpr char kRequestCategory[] = "Zv_MQ_STAT";
// The request has no readable category: an MQSTAT code without a name.
inline constexpr ZvErrCode kNoCategory = (ZvErrCode{zverr::CATEGORY_MQSTAT} << 12) | 7;

// Checks the request's category and body, takes a request id and runs the
// query; the output text is appended to `text`. 0; kNoCategory or
// MQSTAT:INVALID_QUERY with "Invalid query" for a missing or other
// category; MQSTAT:INVALID_QUERY (logged) for an empty or unterminated
// body; the code of reading the body; else the query's result.
ZvErrCode HandleRequest(CMQStat& registry, ZvMsg* request, bool actions_allowed, std::string& text,
                        int64_t& request_id);

// Builds the reply to a request with the code and text. The first failure
// is logged and returned, nothing is handed out then.
ZvErrCode BuildReply(ZvErrCode code, const std::string& text, ZvMsg* request, int64_t request_id,
                     ZvMsg** reply);

// Runs a request read from a connection and builds its reply (the work of
// ZvMQStatInternalCreateReply, which allows actions); actions_allowed says
// whether the sender is an administrator. Codes as HandleRequest's and
// BuildReply's; nothing is handed out on a failure.
ZvErrCode CreateReply(ZvMsg* request, bool actions_allowed, ZvMsg** reply);

// The sender's node: the Zv_From text (read within its size bytes) up to its
// first ".". False when the node has more than 1023 characters.
bool SenderNode(const void* from, uint64_t size, std::string& node);

// Whether the sender's node is the answering side's own: never for an empty
// name on either side.
bool IsOwnNode(const std::string& node, const char* own_node);

// A request's text field for log lines: "<UNKNOWN>" when it is missing.
const char* FieldForLog(ZvMsg* msg, const char* name);

// What answering a request on a message-queue connection needs of it.
class IRequestConnection {
  public:
    virtual bool IsAdmin(const char* node) = 0;
    virtual ZvErrCode GetNodeName(char* buffer, uint32_t size) = 0;
    virtual ZvErrCode PostReply(ZvMsg* request, ZvMsg* reply) = 0;

  protected:
    ~IRequestConnection() = default;
};

// Answers a statistics request on a connection: 0 when the message is not
// one; the code of reading Zv_From; MQ:ACCESS_DENY (no reply) for a sender
// that may not ask, or that asks for an ACTION statistic without being an
// administrator; else posts a reply with code 0 and the query's text (also
// "Invalid query..." for a bad query) and gives 1 when the query succeeded,
// 0 when it failed.
ZvErrCode ProcessMsgOn(CMQStat& registry, IRequestConnection& connection, ZvMsg* request);
// The same for a message block: 0 unless its standard fields can be read and
// its category is "Zv_MQ_STAT"; else 1, whatever answering it gave.
ZvErrCode ProcessBlockOn(CMQStat& registry, IRequestConnection& connection, const void* block,
                         uint64_t size);

}  // namespace NS_Stat
