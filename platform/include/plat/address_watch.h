// plat::AddressWatch: notice of changes to this machine's IPv4 addresses.
//
// A netlink route socket (non-blocking, closed on exec) subscribed to the
// kernel's IPv4 address group. Poll its descriptor for reading; then
// TakeChanges reads every notification waiting, without blocking, and tells
// whether one of them added or removed an address. Only messages the kernel
// sent count: anything another process sends to the socket is dropped.
#pragma once

#include <system_error>

#include "plat/fd.h"

namespace plat {

class AddressWatch {
  public:
    static AddressWatch Open(std::error_code& ec);

    // True when at least one address was added or removed since the last
    // call. A notification lost to a full socket buffer counts as a change.
    bool TakeChanges(std::error_code& ec);

    int fd() const noexcept { return fd_.get(); }
    explicit operator bool() const noexcept { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

}  // namespace plat
