/*
 * Answers the replication getters from the named fields of a ZvMsg, looking each one up at the
 * time of the call. Most getters go through Field, which checks the message and the output
 * pointers first. GetFrom and GetChannel also check the shape of what they found, since their
 * callers get a bare pointer without a size. The two free functions turn raw field bytes into text
 * and into the parts of a channel value.
 */
#include "protocol/msg_view.h"

#include <cstring>

namespace nm_ZvReplClient {

// size bounds the search, so the bytes need no terminator; null data gives empty text.
std::string_view TextOf(const void* data, uint64_t size) {
    if (data == nullptr) return {};
    std::string_view text(static_cast<const char*>(data), size);
    const size_t end = text.find('\0');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// Reads exactly 16 bytes, lowest byte first, and cannot check that they are there. Each loop runs
// from the highest byte down: bytes 8 to 11 holding 05 01 00 00 give session 0x105, or 261.
ChannelValue ReadChannelValue(const void* bytes) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    ChannelValue v{};
    for (int i = 7; i >= 0; --i) v.channel = v.channel << 8 | p[i];
    for (int i = 11; i >= 8; --i) v.session = v.session << 8 | p[i];
    for (int i = 15; i >= 12; --i) v.counter = v.counter << 8 | p[i];
    return v;
}

ZvErrCode CReplLLMsg_AsZvMsg::Field(const char* name, const void** data, uint64_t* size) const {
    if (!m_msg || !data || !size) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvMsgGetBinaryField(m_msg, name, data, size);
}

bool CReplLLMsg_AsZvMsg::IsReplication() const {
    const void* data = nullptr;
    uint64_t size = 0;
    // A message without the category field counts as not replication, not as an error.
    if (Field("Zv_Category", &data, &size) != 0) return false;
    return TextOf(data, size) == "Zv_Replication_S2C";
}

ZvErrCode CReplLLMsg_AsZvMsg::GetFrom(const char** from) const {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvErrCode rc = Field("Zv_From", &data, &size)) return rc;
    // A text field without its terminator is no text.
    if (size == 0 || static_cast<const char*>(data)[size - 1] != 0)
        return zverr::MSG_BAD_PARSE_BLOCK;
    *from = static_cast<const char*>(data);
    return 0;
}

ZvErrCode CReplLLMsg_AsZvMsg::GetChannel(const void** channel) const {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvErrCode rc = Field("Zv_Repl_Chan", &data, &size)) return rc;
    // ReadChannelValue relies on this check, as it is given no size.
    if (size != 16) return zverr::MSG_BAD_PARSE_BLOCK;
    *channel = data;
    return 0;
}

ZvErrCode CReplLLMsg_AsZvMsg::GetType(uint32_t* type) const {
    if (!m_msg) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvMsgCopyFieldUINT32(m_msg, "Zv_Type", type);
}

ZvErrCode CReplLLMsg_AsZvMsg::GetBody(const void** body, uint64_t* size) const {
    if (!m_msg) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvMsgGetBody(m_msg, body, size);
}

ZvErrCode CReplLLMsg_AsZvMsg::GetRedirectAddress(const void** text, uint64_t* size) const {
    return Field("Zv_Redirect_Address", text, size);
}

ZvErrCode CReplLLMsg_AsZvMsg::GetDataInfo(const void** data, uint64_t* size) const {
    return Field("Zv_Repl_DataInfo", data, size);
}

ZvErrCode CReplLLMsg_AsZvMsg::GetDataInfo2(const void** data, uint64_t* size) const {
    return Field("ZvRDI2", data, size);
}

ZvErrCode CReplLLMsg_AsZvMsg::GetNullFields(const void** data, uint64_t* size) const {
    return Field("Zv_Repl_Null_Fields", data, size);
}

// There is no flags field to read here. The output is zeroed as well, so a caller that ignores the
// error still finds 0.
ZvErrCode CReplLLMsg_AsZvMsg::GetFlags(uint32_t* flags) const {
    if (flags) *flags = 0;
    return zverr::COMMON_NOT_SUPPORTED;
}

}  // namespace nm_ZvReplClient
