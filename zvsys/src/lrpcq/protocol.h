// What a client and a server of local queues say to each other over the
// server's socket, and the names involved.
//
// The client connects to the socket "<runtime folder>/<server name>" and
// sends LrpcqConnectRequest. The server answers with LrpcqConnectReply and,
// with it, six descriptors: memory, space event and data event of the ring
// the client writes, then the same of the ring the client reads. After that
// nothing more is sent: the connection only tells each side when the other
// has gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zvsys/errors.h"

namespace NS_ZvSys {

inline constexpr uint32_t kLrpcqProtocolVersion = 1;
inline constexpr size_t kLrpcqBaseNameSize = 40;
inline constexpr size_t kLrpcqReplyFds = 6;

struct LrpcqConnectRequest {
    char base_name[kLrpcqBaseNameSize];  // zero-terminated, zero-padded
    uint32_t version;                    // kLrpcqProtocolVersion
    uint32_t buffer_size;                // of each ring, header included
};
static_assert(sizeof(LrpcqConnectRequest) == 48);
static_assert(offsetof(LrpcqConnectRequest, version) == 40 &&
              offsetof(LrpcqConnectRequest, buffer_size) == 44);

struct LrpcqConnectReply {
    uint32_t version;      // kLrpcqProtocolVersion
    uint32_t buffer_size;  // the request's
};
static_assert(sizeof(LrpcqConnectReply) == 8);

// Server names become file names: letters, digits, '_', '-' and '.', not
// starting with '.', at most 64 bytes.
bool IsValidServerName(std::string_view name);
// The socket path of a server: COMMON:WRONG_ARGUMENTS for a bad name,
// COMMON:SYSCALL_FAILED when the user has no private runtime folder.
ZvErrCode ServerSocketPath(const char* name, std::string& path);

// A channel's base name: "0" and two lowercase hexadecimal numbers joined by
// '_', from a clock that is unique within the process.
std::string NewBaseName();
// The base name of a request when it is one the server will use in its log
// and object names: zero-terminated within the field, 1 to 39 letters,
// digits and '_'.
bool BaseNameOf(const LrpcqConnectRequest& request, std::string& name);

}  // namespace NS_ZvSys
