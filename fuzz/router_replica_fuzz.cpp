// A replica source's message and a received bridge body from arbitrary
// bytes, copied to a block of exactly their size: the field walk and the
// body check. What a split hands back must lie inside the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_bounds.h"
#include "replica/replica_fields.h"

using fuzzcheck::Inside;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t n = size - 1;
    auto block = std::make_unique<char[]>(n ? n : 1);
    if (n) std::memcpy(block.get(), data + 1, n);
    const std::string_view bytes(block.get(), n);
    if (data[0] & 1) {
        std::string destination;
        if (NS_RouterReplica::CheckBridgeBody(bytes, &destination) == 0 && destination.empty())
            std::abort();
        return 0;
    }
    NS_RouterReplica::SplitMessage split;
    if (NS_RouterReplica::SplitSourceMessage(bytes, &split) != 0) return 0;
    if (!split.common.empty() && !Inside(split.common.data(), split.common.size(),
                                         reinterpret_cast<const unsigned char*>(block.get()), n))
        std::abort();
    std::string body, destination;
    for (const auto& g : split.groups) {
        if (!Inside(g.bytes.data(), g.bytes.size(),
                    reinterpret_cast<const unsigned char*>(block.get()), n))
            std::abort();
        std::string router;
        if (NS_RouterReplica::RouterAddressOf(g.to, &router) != 0) continue;
        // What the bridge builds must pass the other side's check.
        NS_RouterReplica::BuildBridgeBody(router, "N.c", split.common, g.bytes, &body);
        if (!g.to.empty() && NS_RouterReplica::CheckBridgeBody(body, &destination) != 0)
            std::abort();
    }
    return 0;
}
