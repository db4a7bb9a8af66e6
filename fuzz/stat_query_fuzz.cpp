// Statistics queries and requests from outside: the query text alone, and a
// whole request message block answered by the registry. Nothing malformed
// may crash or read past the input.
#include <cstdint>
#include <string_view>

#include "mqstat/stat_query.h"
#include "zvsys/mqstat.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        NS_Stat::Query query;
        NS_Stat::ParseQuery(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                            query);
        return 0;
    }
    ZvMsg* request = nullptr;
    uint64_t consumed = 0;
    if (ZvMsgCreateMessageFromBlock(data + 1, size - 1, &request, &consumed) != 0) return 0;
    ZvMsg* reply = nullptr;
    if (ZvMQStatInternalCreateReply(request, &reply) == 0) ZvMsgFreeMessage(reply);
    ZvMsgFreeMessage(request);
    return 0;
}
