/*
 * Checks a frame in one walk and notes where each kept value lies, so that the getters are plain
 * lookups afterwards. Parse gathers into local slots and publishes them, with the sender and the
 * valid mark, only once the whole walk has passed. Field turns away a view that was not parsed or
 * was refused, and GetFrom makes the same check for itself. The pointers handed out aim into the
 * caller's body, so that body must outlive their use.
 */
#include "protocol/frame_view.h"

#include <cstring>

namespace nm_ZvReplClient {

namespace {

// Both marks are negative because 0 is a real size: a field that has an id and no value bytes.
constexpr int32_t kVariable = -1;
constexpr int32_t kUnknown = -2;

// The value size of each id of the replication field table.
constexpr int32_t kFieldSizes[26] = {
    0, kVariable, 4, kVariable, 16,        kVariable, kVariable, kVariable, kVariable,
    4, 4,         4, 4,         kVariable, 4,         0,         0,         0,
    0, 0,         4, 16,        20,        4,         kVariable, kVariable};

int32_t SizeOf(uint16_t id) {
    return id < 26 ? kFieldSizes[id] : kUnknown;
}

// Joined byte by byte, so p needs no alignment and the host's byte order does not matter.
uint32_t Le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

bool CReplLLMsg::Parse(const void* body, uint64_t size) {
    *this = CReplLLMsg();
    const auto* p = static_cast<const unsigned char*>(body);
    if (p == nullptr || size < 4) return false;
    // Summed in 64 bits: a skip length of 0xFFFFFFFF gives 4294967299 and is refused below, where
    // 32 bits would wrap to 3.
    uint64_t at = 4 + uint64_t{Le32(p)};
    if (at > size) return false;
    // With at equal to size there is nothing to search, so a frame without sender text is refused
    // too.
    const void* end = std::memchr(p + at, 0, size - at);
    if (end == nullptr) return false;
    const char* from = reinterpret_cast<const char*>(p + at);
    at = static_cast<uint64_t>(static_cast<const unsigned char*>(end) - p) + 1;
    Slot slots[15];
    while (at < size) {
        // at never passes size, so size - at cannot wrap. Every length is held against what is
        // left before at moves over it.
        if (size - at < 2) return false;
        const uint16_t id = static_cast<uint16_t>(p[at] | p[at + 1] << 8);
        at += 2;
        if (id == 0) break;
        if (id == 0xFFFF) {
            for (int part = 0; part < 2; ++part) {  // the name, then the value
                if (size - at < 4) return false;
                const uint64_t n = Le32(p + at);
                at += 4;
                if (n > size - at) return false;
                at += n;
            }
            continue;
        }
        const int32_t fixed = SizeOf(id);
        if (fixed == kUnknown) return false;
        uint64_t n = static_cast<uint64_t>(fixed);
        if (fixed == kVariable) {
            if (size - at < 4) return false;
            n = Le32(p + at);
            at += 4;
        }
        if (n > size - at) return false;
        // An empty value still gets a non-null pointer, which is how Field tells it from an absent
        // one.
        if (id < 15) slots[id] = {p + at, n};
        at += n;
    }
    std::memcpy(m_slots, slots, sizeof slots);
    m_from = from;
    m_valid = true;
    return true;
}

ZvErrCode CReplLLMsg::Field(int id, const void** data, uint64_t* size) const {
    if (!m_valid || data == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (m_slots[id].data == nullptr) return zverr::MSG_FIELD_NOT_FOUND;
    *data = m_slots[id].data;
    *size = m_slots[id].size;
    return 0;
}

// The size is not looked at, so id must be one whose table size is 4, as 2 and 14 are.
ZvErrCode CReplLLMsg::U32(int id, uint32_t* value) const {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvErrCode rc = Field(id, &data, &size)) return rc;
    *value = Le32(static_cast<const unsigned char*>(data));
    return 0;
}

ZvErrCode CReplLLMsg::GetFrom(const char** from) const {
    if (!m_valid || from == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *from = m_from;
    return 0;
}

ZvErrCode CReplLLMsg::GetChannel(const void** channel) const {
    uint64_t size = 0;
    return Field(4, channel, &size);
}

ZvErrCode CReplLLMsg::GetType(uint32_t* type) const {
    return U32(2, type);
}
ZvErrCode CReplLLMsg::GetBody(const void** body, uint64_t* size) const {
    return Field(3, body, size);
}
ZvErrCode CReplLLMsg::GetRedirectAddress(const void** text, uint64_t* size) const {
    return Field(8, text, size);
}
ZvErrCode CReplLLMsg::GetDataInfo(const void** data, uint64_t* size) const {
    return Field(5, data, size);
}
ZvErrCode CReplLLMsg::GetDataInfo2(const void** data, uint64_t* size) const {
    return Field(6, data, size);
}
ZvErrCode CReplLLMsg::GetNullFields(const void** data, uint64_t* size) const {
    return Field(7, data, size);
}
ZvErrCode CReplLLMsg::GetFlags(uint32_t* flags) const {
    return U32(14, flags);
}

}  // namespace nm_ZvReplClient
