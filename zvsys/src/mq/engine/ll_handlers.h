// Low-level handlers: maps from a system type of the user range (0x12000 to
// 0x12FFF) to a handler record {callback, user data}. The connection table
// keeps one for every connection, each connection engine one of its own; a
// registration replaces the record of its type, and there is no removal: a
// null callback installs the default handler, which swallows the frames.
//
// A map locks itself; Dispatch calls the handler after releasing that lock.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "zvsys/lock.h"
#include "zvsys/mq_connection.h"
#include "zvsys/mq_transport.h"

namespace NS_ZvMQ {

// The built-in handler: does nothing.
ZvErrCode ZvMQDefaultLLMsgHandler(ZvMQConnHandle handle, const void* body, uint32_t size,
                                  void* user);

// {callback, user}, or {default handler, user} for a null callback.
ZvLLMsgHandlerRecord MakeHandlerRecord(ZvLLMsgHandler callback, void* user);

class CLLHandlerMap {
  public:
    void Set(uint32_t type, const ZvLLMsgHandlerRecord& record);
    bool Find(uint32_t type, ZvLLMsgHandlerRecord* record) const;
    // Every record, in ascending type.
    std::vector<std::pair<uint32_t, ZvLLMsgHandlerRecord>> Records() const;

    // Hands a received frame of a user type to its handler (body and size
    // from the frame copy). Without a handler, or without a frame copy, the
    // frame is dropped with the skip warning.
    void Dispatch(ZvMQConnHandle handle, const LLMsg& frame) const;

  private:
    mutable CZvLock m_lock;
    std::map<uint32_t, ZvLLMsgHandlerRecord> m_records;
};

}  // namespace NS_ZvMQ
