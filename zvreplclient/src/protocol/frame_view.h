// CReplLLMsg: the view of a replication frame (low-level type 0x12001): a
// skip length and block, the sender text, then tagged fields: a u16 id and
// the value (fixed size by the id, or a u32 length and the bytes), or a
// named extension field (id 0xFFFF: u32 name length, name, u32 value
// length, value). Ids 0 to 14 are kept, the later occurrence winning; ids
// 15 to 25 and extension fields are stepped over. The walk never reads past
// the body: a frame that would make it (or that carries an id of 26 to
// 0xFFFE, whose size is unknown) is refused whole. An id 0 ends the walk
// with the fields before it. Owns nothing; lives for one intake call.
#pragma once

#include <cstdint>

#include "zvreplclient/repl_msg.h"

namespace nm_ZvReplClient {

class CReplLLMsg final : public IReplLLMsg {
  public:
    // False when the frame is refused (the view is then empty).
    bool Parse(const void* body, uint64_t size);

    bool IsEmpty() const override { return !m_valid; }
    bool IsReplication() const override { return true; }
    ZvErrCode GetFrom(const char** from) const override;
    ZvErrCode GetChannel(const void** channel) const override;
    ZvErrCode GetType(uint32_t* type) const override;
    ZvErrCode GetBody(const void** body, uint64_t* size) const override;
    ZvErrCode GetRedirectAddress(const void** text, uint64_t* size) const override;
    ZvErrCode GetDataInfo(const void** data, uint64_t* size) const override;
    ZvErrCode GetDataInfo2(const void** data, uint64_t* size) const override;
    ZvErrCode GetNullFields(const void** data, uint64_t* size) const override;
    ZvErrCode GetFlags(uint32_t* flags) const override;

  private:
    struct Slot {
        const unsigned char* data = nullptr;
        uint64_t size = 0;
    };
    ZvErrCode Field(int id, const void** data, uint64_t* size) const;
    ZvErrCode U32(int id, uint32_t* value) const;

    bool m_valid = false;
    const char* m_from = nullptr;
    Slot m_slots[15];
};

}  // namespace nm_ZvReplClient
