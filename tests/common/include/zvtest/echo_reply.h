// Answers a request with a reply carrying the request's body: what the test
// programs that stand in for a serving application send back.
#pragma once

#include <cstdint>

#include "zvsys/mq.h"
#include "zvsys/msg.h"

namespace zvtest {

inline ZvErrCode PostEchoReply(ZvMQConnHandle handle, ZvMsg* request, const char* category,
                               uint32_t type) {
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(request, &body, &size);
    CZvMsgPtr reply;
    if (ZvErrCode rc = ZvMsgCreateMessage(reply.Put())) return rc;
    ZvMsgSetCategory(reply, category);
    ZvMsgSetType(reply, type);
    if (body) ZvMsgSetBody(reply, body, size);
    return ZvMQPostReplyMsg(handle, request, reply);
}

}  // namespace zvtest
