// The statistics registry's answer to a query ("GET STATS BinaryModule",
// ...), as a statistics request from `from` gets it through
// ZvMQStatInternalCreateReply. Header only: the test links ZvSys64 itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "zvsys/errors.h"
#include "zvsys/mqstat.h"
#include "zvsys/msg.h"

namespace zvtest {

// The reply's body; empty when the registry refused the request, whose code
// goes to `code` when given.
inline std::string AskStatistics(const char* query, ZvErrCode* code = nullptr,
                                 const char* from = "node.asker") {
    CZvMsgPtr req;
    ZvErrCode rc = ZvMsgCreateMessage(req.Put());
    if (rc == 0) {
        ZvMsgSetCategory(req, "Zv_MQ_STAT");
        ZvMsgSetAddrFrom(req, from);
        ZvMsgSetAddrTo(req, "node.me");
        ZvMsgSetBody(req, query, std::strlen(query) + 1);
    }
    CZvMsgPtr reply;
    if (rc == 0) rc = ZvMQStatInternalCreateReply(req, reply.Put());
    if (code) *code = rc;
    if (rc != 0) return {};
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(reply, &body, &size);
    return std::string(static_cast<const char*>(body), size);
}

}  // namespace zvtest
