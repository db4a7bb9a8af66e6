// ext::resource_holder<Handle, Control>: the owner of one system handle,
// and ext::event, the manual-reset event the connections stop their
// message threads with.
//
// A holder without a valid handle never passes it to the system: wait()
// returns wait_failed (-1) and closing does nothing. Closing empties the
// holder first and then closes the old handle; assigning another handle
// closes the held one first, assigning the same one does nothing.
//
// ext::event holds a plat::Event (an eventfd). Its constructors and set()
// throw ext::win32_exception with the system's code on failure. set() and
// wait() may be called from any thread while the holder keeps its handle.
#pragma once

#include <utility>

#include "plat/event.h"

namespace ext {

// Results of wait(), as the Windows waits give them.
inline constexpr int wait_object_0 = 0;
inline constexpr int wait_timeout = 258;
inline constexpr int wait_failed = -1;

// How a holder treats an event handle.
struct handle_control {
    static plat::Event none() noexcept {
        return plat::Event::Adopt(plat::UniqueFd(), plat::Event::Mode::ManualReset);
    }
    static bool valid(const plat::Event& handle) noexcept { return handle.valid(); }
    static bool same(const plat::Event& a, const plat::Event& b) noexcept {
        return a.fd() == b.fd();
    }
    static void close(plat::Event& handle) noexcept { plat::Event gone = std::move(handle); }
    // Milliseconds; negative waits without limit.
    static int wait(plat::Event& handle, int timeout_ms) {
        return handle.Wait(timeout_ms) ? wait_object_0 : wait_timeout;
    }
};

template <class Handle, class Control>
class resource_holder {
  public:
    resource_holder() noexcept : m_handle(Control::none()) {}
    explicit resource_holder(Handle handle) noexcept : m_handle(std::move(handle)) {}
    ~resource_holder() { close(); }
    resource_holder(const resource_holder&) = delete;
    resource_holder& operator=(const resource_holder&) = delete;

    bool valid() const noexcept { return Control::valid(m_handle); }
    const Handle& get() const noexcept { return m_handle; }

    void close() noexcept {
        if (!valid()) return;
        Handle old = std::exchange(m_handle, Control::none());
        Control::close(old);
    }
    void reset(Handle handle) noexcept {
        if (valid() && Control::same(handle, m_handle)) return;
        close();
        m_handle = std::move(handle);
    }
    int wait(int timeout_ms) { return valid() ? Control::wait(m_handle, timeout_ms) : wait_failed; }

  protected:
    Handle m_handle;
};

class event : public resource_holder<plat::Event, handle_control> {
  public:
    // A new manual-reset event, not signalled.
    event();
    // Takes over an event made elsewhere.
    explicit event(plat::Event adopted);
    virtual ~event() = default;

    void set();
};

}  // namespace ext
