// CReplLLMsg_AsZvMsg: the message view over a ZvMsg. Owns nothing; lives for
// one intake call.
#pragma once

#include <string_view>

#include "zvreplclient/repl_msg.h"
#include "zvsys/msg.h"

namespace nm_ZvReplClient {

class CReplLLMsg_AsZvMsg final : public IReplLLMsg {
  public:
    explicit CReplLLMsg_AsZvMsg(ZvMsg* msg) : m_msg(msg) {}
    bool IsEmpty() const override { return m_msg == nullptr; }
    bool IsReplication() const override;
    ZvErrCode GetFrom(const char** from) const override;
    // A channel field of any size but 16 bytes is unreadable: MSG:BAD_PARSE_BLOCK.
    ZvErrCode GetChannel(const void** channel) const override;
    ZvErrCode GetType(uint32_t* type) const override;
    ZvErrCode GetBody(const void** body, uint64_t* size) const override;
    ZvErrCode GetRedirectAddress(const void** text, uint64_t* size) const override;
    ZvErrCode GetDataInfo(const void** data, uint64_t* size) const override;
    ZvErrCode GetDataInfo2(const void** data, uint64_t* size) const override;
    ZvErrCode GetNullFields(const void** data, uint64_t* size) const override;
    ZvErrCode GetFlags(uint32_t* flags) const override;

  private:
    ZvErrCode Field(const char* name, const void** data, uint64_t* size) const;
    ZvMsg* m_msg;
};

// The channel value's parts.
struct ChannelValue {
    uint64_t channel;
    uint32_t session;
    uint32_t counter;
};
ChannelValue ReadChannelValue(const void* bytes);
// A text field's bytes up to its first zero (or its end).
std::string_view TextOf(const void* data, uint64_t size);

}  // namespace nm_ZvReplClient
