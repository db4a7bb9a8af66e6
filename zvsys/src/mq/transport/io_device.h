// The transport device under a connection engine: what the engine asks of
// the local queue, the local queue with a multicast input, TCP and a plug-in
// transport alike.
//
// The device connects and disconnects with the engine's connect string,
// reads one frame at a time (only one thread reads at a time: the reader
// table's leader), and writes whole frames from any thread (frames of
// different threads never interleave: the device serialises its writes or
// leaves that to a plug-in's Write). A failed read or write of a built-in
// device clears its health flag; every later write then gives
// MQ:INVALID_CONNECTION until the engine disconnects it.
//
// A device never ends the host process: a wait that fails, or an event or
// input that cannot be made, is an error code from Connect or Recv
// (COMMON:SYSCALL_FAILED when the system refused), which reaches the caller
// of the operation that was waiting.
#pragma once

#include <cinttypes>
#include <cstdint>

#include "mq/wire/frame.h"
#include "zvsys/mq.h"

namespace NS_ZvMQ {

enum class DeviceKind { kLrpcq, kLrpcqMulticast, kTcp, kPlugin };

// "NOIOCTL", "JOIN_MULTICAST_GROUP", "LEAVE_MULTICAST_GROUP" or "unknown".
const char* IoctlName(uint32_t code);

// The one receive operation that the engine's readers call.
class IRecvInterface {
  public:
    // 0 with `frame` filled, MQ:TIMEOUT when nothing arrived in time, or the
    // code of a failure.
    virtual ZvErrCode Recv(LLMsg& frame, uint32_t timeout_ms) = 0;

  protected:
    ~IRecvInterface() = default;
};

class CMqIoDevice : public IRecvInterface {
  public:
    virtual ~CMqIoDevice() = default;

    virtual DeviceKind Kind() const = 0;
    virtual ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms) = 0;
    virtual ZvErrCode Disconnect() = 0;
    // False: the engine's status word carries the failed-transport bit (4).
    virtual bool IsHealthy() = 0;
    virtual ZvErrCode Ioctl(const ZvMQIoctlRequest& request) = 0;
    // Writes the frame whole within the time-out: one allocation in the
    // transport's own buffer, one copy of header and body.
    virtual ZvErrCode Write(const CFrameDesc& frame, uint32_t timeout_ms) = 0;
    // The same for a frame that may be dropped (an answer written inside
    // another call, which keeps to that call's deadline): when the time-out
    // ends before any byte of it was written, MQ:TIMEOUT and the connection
    // stays as it was. Devices that cannot tell write as Write does.
    virtual ZvErrCode WriteOrDrop(const CFrameDesc& frame, uint32_t timeout_ms) {
        return Write(frame, timeout_ms);
    }
};

}  // namespace NS_ZvMQ

// Connection ids in log lines, as the system prints pointers: 16 hex digits.
#define ZVMQ_CONN_FMT "%016" PRIX64
