// The compact field coding of replication messages and the bodies the
// replica bridge sends between routers. Every reader here checks each field
// against the bytes it was given and never reads past them.
//
// A field is a 16-bit code (little-endian) and its value. Code 0xFFFF is a
// named field: 32-bit name length, the name with its zero, 32-bit value
// length, the value. Codes 0 to 25 take their value size from a table (0, a
// fixed size, or "variable": a 32-bit length and that many bytes); other
// codes are invalid. Code 0 ends a source's message; code 1 (Zv_To) starts a
// destination group, which runs up to the next Zv_To or the end.
//
// Bridge body (LL 0x11000, 0x11001): 32-bit length L of the router address
// with its zero, the router address, the source address with its zero, the
// common fields, one destination group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zvsys/errors.h"

namespace NS_RouterReplica {

inline constexpr uint16_t kFieldEnd = 0;
inline constexpr uint16_t kFieldTo = 1;
inline constexpr uint16_t kFieldNamed = 0xFFFF;
inline constexpr uint16_t kLastTableCode = 25;
inline constexpr size_t kAddressMax = 1024;  // characters, without the zero

struct Field {
    uint16_t code = 0;
    const uint8_t* value = nullptr;  // the value (a named field's: after its name)
    uint32_t value_size = 0;
    size_t size = 0;  // the whole field, code included
};

// Reads the field at the start of `bytes`. False when the code is invalid or
// the field does not fit.
bool ReadField(std::string_view bytes, Field* field);

// The text of a Zv_To value: up to its first zero.
std::string_view ValueText(const Field& field);

// A source's message split for forwarding: the common fields and each
// destination group (byte ranges of the message) with its Zv_To text.
struct Group {
    std::string_view bytes;
    std::string_view to;
};
struct SplitMessage {
    std::string_view common;
    std::vector<Group> groups;
};

// Walks a whole message up to its end code or its last byte; MQ:INCORRECT_LLMSG
// when a field is invalid or incomplete (nothing is split then).
ZvErrCode SplitSourceMessage(std::string_view message, SplitMessage* out);

// "<node>.router" for a Zv_To text: MQ:INVALID_DESTINATION without a point or
// when longer than kAddressMax.
ZvErrCode RouterAddressOf(std::string_view to, std::string* out);

// Lays out a bridge body.
void BuildBridgeBody(std::string_view router_address, std::string_view source_address,
                     std::string_view common, std::string_view group, std::string* out);

// Checks a received bridge body; `destination` receives the last Zv_To text.
// MQ:INCORRECT_LLMSG for any fault.
ZvErrCode CheckBridgeBody(std::string_view body, std::string* destination);

}  // namespace NS_RouterReplica
