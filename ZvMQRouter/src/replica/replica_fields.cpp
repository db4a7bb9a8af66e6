/*
 * Turns flat runs of coded fields into views and back, without copying field values. ReadField
 * measures one field at a time, and both walkers, SplitSourceMessage on the sending side and
 * CheckBridgeBody on the receiving side, step through a buffer by the size it reports.
 * BuildBridgeBody joins one split group with its addresses into the layout that CheckBridgeBody
 * accepts. Views in Field and SplitMessage point into the caller's bytes, so they are good only as
 * long as that buffer.
 */
#include "replica/replica_fields.h"

#include <cstring>

namespace NS_RouterReplica {

namespace {

constexpr uint32_t kVariable = 0xFFFFFFFF;

// Value sizes of codes 0 to 25.
constexpr uint32_t kValueSize[kLastTableCode + 1] = {
    0,  kVariable, 4,  kVariable, 16, kVariable, kVariable, kVariable, kVariable,
    4,  4,         4,  4,         kVariable, 4, 0,         0,         0,
    0,  0,         4,  16,        20,        4, kVariable, kVariable};

// Fields follow each other without padding, so a number can start at an odd address; memcpy reads
// it there where a cast pointer could not.
uint16_t Read16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Read32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// Keeps at + left equal to bytes.size(), so each length is compared with what remains before it is
// used. The output is written only on success. Example: code 4 has table size 16, so the field
// takes 2 + 16 = 18 bytes; code 1 with length 6 takes 2 + 4 + 6 = 12.
bool ReadField(std::string_view bytes, Field* field) {
    if (bytes.size() < 2) return false;
    const char* p = bytes.data();
    size_t left = bytes.size() - 2;
    size_t at = 2;
    const uint16_t code = Read16(p);
    uint32_t value_size;
    if (code == kFieldNamed) {
        if (left < 4) return false;
        const uint32_t name_size = Read32(p + at);
        at += 4;
        left -= 4;
        // A non-empty name with its zero, and no zero before it.
        if (name_size < 2 || name_size > left || p[at + name_size - 1] != '\0' ||
            std::memchr(p + at, 0, name_size - 1) != nullptr)
            return false;
        at += name_size;
        left -= name_size;
        if (left < 4) return false;
        value_size = Read32(p + at);
        at += 4;
        left -= 4;
    } else if (code <= kLastTableCode) {
        value_size = kValueSize[code];
        if (value_size == kVariable) {
            if (left < 4) return false;
            value_size = Read32(p + at);
            at += 4;
            left -= 4;
        }
    } else {
        return false;
    }
    // Comparing with left, rather than adding to at, keeps a huge length from overflowing the sum.
    if (value_size > left) return false;
    field->code = code;
    field->value = reinterpret_cast<const uint8_t*>(p + at);
    field->value_size = value_size;
    field->size = at + value_size;
    return true;
}

std::string_view ValueText(const Field& field) {
    const char* v = reinterpret_cast<const char*>(field.value);
    const void* zero = std::memchr(v, 0, field.value_size);
    return std::string_view(v, zero ? static_cast<const char*>(zero) - v : field.value_size);
}

// The first Zv_To ends the common part, and each later one closes the group before it. Example:
// Zv_To at 10 and 40 and the end code at 60 give common [0,10) and groups [10,40) and [40,60). The
// end code belongs to no group, and without any Zv_To the whole run is common.
ZvErrCode SplitSourceMessage(std::string_view message, SplitMessage* out) {
    out->common = {};
    out->groups.clear();
    size_t at = 0;
    size_t common_end = std::string_view::npos;
    while (at < message.size()) {
        Field f;
        if (!ReadField(message.substr(at), &f)) {
            out->groups.clear();
            return zverr::MQ_INCORRECT_LLMSG;
        }
        if (f.code == kFieldEnd) break;
        if (f.code == kFieldTo) {
            if (common_end == std::string_view::npos) common_end = at;
            if (!out->groups.empty()) {
                Group& last = out->groups.back();
                last.bytes = message.substr(last.bytes.data() - message.data(),
                                            at - (last.bytes.data() - message.data()));
            }
            // The group's end is not known yet, so its range runs to the end of the message until
            // the next Zv_To or the end of the walk cuts it.
            out->groups.push_back({message.substr(at), ValueText(f)});
        }
        at += f.size;
    }
    if (!out->groups.empty()) {
        Group& last = out->groups.back();
        const size_t start = last.bytes.data() - message.data();
        last.bytes = message.substr(start, at - start);
    }
    out->common = message.substr(0, common_end == std::string_view::npos ? at : common_end);
    return 0;
}

// Only the part before the first point counts: "n1.a.b" gives "n1.router". The suffix has 7
// characters, so the node part may have at most 1017.
ZvErrCode RouterAddressOf(std::string_view to, std::string* out) {
    const size_t dot = to.find('.');
    if (dot == std::string_view::npos) return zverr::MQ_INVALID_DESTINATION;
    constexpr std::string_view kSuffix = ".router";
    if (dot + kSuffix.size() > kAddressMax) return zverr::MQ_INVALID_DESTINATION;
    out->assign(to.substr(0, dot));
    out->append(kSuffix);
    return 0;
}

void BuildBridgeBody(std::string_view router_address, std::string_view source_address,
                     std::string_view common, std::string_view group, std::string* out) {
    // The length counts the closing zero: "n1.router" has 9 characters and gives 10.
    const uint32_t l = static_cast<uint32_t>(router_address.size() + 1);
    out->clear();
    out->reserve(4 + l + source_address.size() + 1 + common.size() + group.size());
    out->append(reinterpret_cast<const char*>(&l), 4);
    out->append(router_address);
    out->push_back('\0');
    out->append(source_address);
    out->push_back('\0');
    out->append(common);
    out->append(group);
}

ZvErrCode CheckBridgeBody(std::string_view body, std::string* destination) {
    if (body.size() <= 4) return zverr::MQ_INCORRECT_LLMSG;
    const uint32_t l = Read32(body.data());
    // The size check above guarantees more than 4 bytes, so the subtraction cannot wrap.
    if (l == 0 || l > body.size() - 4 || body[4 + l - 1] != '\0') return zverr::MQ_INCORRECT_LLMSG;
    size_t at = 4 + size_t{l};
    const size_t zero = body.find('\0', at);
    if (zero == std::string_view::npos) return zverr::MQ_INCORRECT_LLMSG;
    at = zero + 1;
    bool have_to = false;
    std::string_view to;
    while (at < body.size()) {
        Field f;
        // An end code is refused here because the split leaves it out of every group.
        if (!ReadField(body.substr(at), &f) || f.code == kFieldEnd) return zverr::MQ_INCORRECT_LLMSG;
        if (f.code == kFieldTo) {
            have_to = true;
            to = ValueText(f);
        }
        at += f.size;
    }
    if (!have_to || to.empty()) return zverr::MQ_INCORRECT_LLMSG;
    destination->assign(to);
    return 0;
}

}  // namespace NS_RouterReplica
