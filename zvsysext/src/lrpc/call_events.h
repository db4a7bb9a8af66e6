// The call events of an area: one counting semaphore per call slot (a FIFO
// in the user's runtime folder) and one flag byte per slot in the area's
// events block. An event is free when its flag is 0 and its count 0 or 1;
// a call takes it by setting the flag (count 0 then); the server raises the
// count to 2 when the call is done and clears the flag; the caller's wait
// brings it to 1. Taking, handing out and giving back run under the area's
// call mutex, which guards the flags between processes; the list's own lock
// guards it within the process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/fifo_semaphore.h"
#include "zvsys/errors.h"

namespace NS_ZvLRPC {

class CCallEventList {
  public:
    // Makes `count` fresh events (path prefix + index) and clears the flags.
    ZvErrCode Create(const std::string& prefix, uint32_t count, unsigned char* flags);
    // Opens the events of an existing area.
    ZvErrCode Open(const std::string& prefix, uint32_t count, unsigned char* flags);
    // A free event: its flag set, its index and semaphore handed out. None
    // free: COMMON:NO_MEMORY, logged unless `quiet`.
    ZvErrCode TakeFree(uint32_t* index, plat::FifoSemaphore** event, bool quiet = false);
    ZvErrCode Get(uint32_t index, plat::FifoSemaphore** event);
    ZvErrCode GiveBack(uint32_t index);
    // Enters an event handed out to a caller into the wait-handle table.
    void Publish(const plat::FifoSemaphore* event);
    // Closes every event, each taken out of the wait-handle table first.
    void Close();
    uint32_t size() const { return static_cast<uint32_t>(m_events.size()); }

  private:
    ZvErrCode Fill(const std::string& prefix, uint32_t count, unsigned char* flags, bool create);
    ZvErrCode CheckIndex(uint32_t index) const;

    std::mutex m_lock;
    bool m_initialised = false;
    // Shared with the waits on them as wait handles (wait_handles.h).
    std::vector<std::shared_ptr<plat::FifoSemaphore>> m_events;
    unsigned char* m_flags = nullptr;
};

}  // namespace NS_ZvLRPC
