// Addresses as the routing module reads them: "<node>.<app>", the node part
// ending at the first point. Texts are kept in fixed buffers on the stack
// (no allocation while a route is decided); a text of 1024 bytes or more is
// refused, never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zvsys/errors.h"

namespace RouterRoute {

inline constexpr size_t kAddrTextSize = 1024;  // with the terminating zero

enum NodeType : uint32_t { kNodeClient = 0, kNodeServer = 1, kNodeRoot = 2 };

enum LinkKind : uint32_t {
    kUplink = 1,
    kDownlink = 2,
    kDirectlink = 4,
    kLocallink = 8,
    kUndefinedLink = 0x80,
};

const char* NodeTypeText(uint32_t type);
const char* LinkKindText(uint32_t kind);

// The full address, the node part and the application part.
struct ParsedAddress {
    char full[kAddrTextSize];
    char node[kAddrTextSize];
    char app[kAddrTextSize];

    ParsedAddress() { Clear(); }
    void Clear() { full[0] = node[0] = app[0] = '\0'; }
    bool Empty() const { return full[0] == '\0'; }

    // An absent or empty text gives three empty texts. With `own_node`, an
    // empty node part becomes it. False (and nothing kept) when a part or
    // the full text would not fit.
    bool Parse(const char* text, std::string_view own_node = {}, bool fill_own_node = false);
};

// The node part of an address: the text before the first point, or the
// whole text without one.
std::string_view NodePart(std::string_view address);

// "<node>.router" for the node part of an address: 0, or MQ:INVALID_DESTINATION
// when the address has no point or the text with its zero does not fit.
ZvErrCode MakeRouterAddressOf(const char* address, char* buffer, size_t size);

// Link kinds a message must not be routed over, as bits 16-23 of its flags.
inline uint32_t ExcludeMaskFlags(uint32_t mask) {
    return (mask & 0xFF) << 16;
}

// Copies `text` into `buffer` of `*length` bytes by the module's copy rule:
// an absent length gives COMMON:WRONG_ARGUMENTS; an absent buffer sets the
// length to the size needed (text and zero) and gives
// COMMON:REAL_SIZE_RETURNED; a text that does not fit sets it too and gives
// COMMON:BUFFER_TOO_SMALL; else copies and sets the bytes written.
ZvErrCode CopyOut(std::string_view text, char* buffer, uint32_t* length);

// Copies into a buffer of `size` bytes: 0, or COMMON:BUFFER_TOO_SMALL with
// the text cut and terminated (nothing written when size is 0).
ZvErrCode CopyCut(std::string_view text, char* buffer, size_t size);

}  // namespace RouterRoute
