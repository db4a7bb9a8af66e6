#include "plat/event.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "plat/clock.h"

namespace plat {

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Remaining milliseconds of a deadline; negative timeouts mean forever.
int Remaining(int timeout_ms, uint64_t deadline_ns) {
    if (timeout_ms < 0) return -1;
    uint64_t now = MonotonicNs();
    if (now >= deadline_ns) return 0;
    return static_cast<int>((deadline_ns - now + 999'999) / 1'000'000);
}

}  // namespace

Event::Event(Mode mode, bool initially_set) : mode_(mode) {
    fd_.reset(::eventfd(initially_set ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void Event::Set() {
    uint64_t one = 1;
    // EAGAIN only when the counter is at its maximum: it is signalled anyway.
    while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset() {
    uint64_t value;
    while (::read(fd_.get(), &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool Event::IsSet() const {
    return Readable(fd_.get());
}

bool Event::TryConsume() {
    if (mode_ == Mode::ManualReset) return Readable(fd_.get());
    uint64_t value;
    for (;;) {
        if (::read(fd_.get(), &value, sizeof value) == sizeof value) return true;
        if (errno != EINTR) return false;
    }
}

bool Event::Wait(int timeout_ms) {
    Event* self = this;
    return WaitAny(std::span<Event* const>(&self, 1), timeout_ms) == 0;
}

int WaitAny(std::span<Event* const> events, int timeout_ms) {
    std::vector<pollfd> fds(events.size());
    for (size_t i = 0; i < events.size(); ++i) fds[i] = pollfd{events[i]->fd(), POLLIN, 0};
    const uint64_t deadline =
        timeout_ms < 0 ? 0 : MonotonicNs() + static_cast<uint64_t>(timeout_ms) * 1'000'000;
    for (;;) {
        int left = Remaining(timeout_ms, deadline);
        int n = ::poll(fds.data(), fds.size(), left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kWaitFailed;
        }
        if (n == 0) return kWaitTimeout;
        for (size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) && events[i]->TryConsume()) return static_cast<int>(i);
            fds[i].revents = 0;
        }
        if (left == 0) return kWaitTimeout;  // lost the race on the last chance
    }
}

}  // namespace plat
