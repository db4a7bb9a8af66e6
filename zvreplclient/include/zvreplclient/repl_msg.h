// IReplLLMsg: a read-only view of one replication message from a server,
// whether it came as a message or as a low-level frame. Every getter returns
// 0 or MSG:FIELD_NOT_FOUND (0x1000) when the field is absent, and hands out
// pointers into the message without copying; they stay valid while the
// message does. Virtual slots are declared in their fixed order.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

namespace nm_ZvReplClient {

class ZV_CPP_API IReplLLMsg {
  public:
    virtual bool IsEmpty() const = 0;
    virtual bool IsReplication() const = 0;
    virtual ZvErrCode GetFrom(const char** from) const = 0;
    // The channel value: 16 bytes, the 64-bit channel id, the 32-bit session
    // number and the 32-bit message counter, little-endian.
    virtual ZvErrCode GetChannel(const void** channel) const = 0;
    virtual ZvErrCode GetType(uint32_t* type) const = 0;
    virtual ZvErrCode GetBody(const void** body, uint64_t* size) const = 0;
    virtual ZvErrCode GetRedirectAddress(const void** text, uint64_t* size) const = 0;
    virtual ZvErrCode GetDataInfo(const void** data, uint64_t* size) const = 0;
    virtual ZvErrCode GetDataInfo2(const void** data, uint64_t* size) const = 0;
    virtual ZvErrCode GetNullFields(const void** data, uint64_t* size) const = 0;
    virtual ZvErrCode GetFlags(uint32_t* flags) const = 0;

  protected:
    ~IReplLLMsg() = default;
};

}  // namespace nm_ZvReplClient
