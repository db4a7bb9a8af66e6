// IReplLink: how the replication server reaches one client, whatever
// carries the messages (the test peer now, the router later): a reply to a
// request the client sent, or a post. False once the client has gone.
#pragma once

#include <cstdint>
#include <vector>

#include "zvsys/msg.h"

namespace zvexch {

class IReplLink {
  public:
    virtual ~IReplLink() = default;
    virtual bool Reply(ZvMsg* request, ZvMsg* reply) = 0;
    virtual bool Post(ZvMsg* msg) = 0;
    // The last message the client gets: it goes ahead of anything still
    // waiting for the client and is tried once, never kept.
    virtual bool PostLast(ZvMsg* msg) { return Post(msg); }
    // A low-level frame of `type` with the body.
    virtual bool PostFrame(uint32_t type, const std::vector<uint8_t>& body) = 0;
    // The request failed in transit with `code` (the router's report).
    virtual bool Fail(ZvMsg* request, uint32_t code) = 0;
};

}  // namespace zvexch
