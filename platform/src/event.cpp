/*
 * Wraps an eventfd as a waitable event, where a non-zero kernel counter means signalled. Set adds
 * one to the counter, Reset reads it back to zero, and Wait is WaitAny with a single event.
 * WaitAny sleeps in poll and then claims an event through TryConsume, since another thread may
 * take the signal between the two steps.
 */
#include "plat/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "plat/clock.h"

namespace plat {

namespace {

// A zero timeout makes this a plain query: it neither blocks nor changes the counter.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Remaining milliseconds of a deadline; negative timeouts mean forever.
int Remaining(int timeout_ms, uint64_t deadline_ns) {
    if (timeout_ms < 0) return -1;
    uint64_t now = MonotonicNs();
    if (now >= deadline_ns) return 0;
    // Rounds up, so 1'500'000 ns becomes 2 ms; rounding down would let poll return before the
    // deadline and turn the last fraction into a busy loop.
    return static_cast<int>((deadline_ns - now + 999'999) / 1'000'000);
}

}  // namespace

UniqueFd CreateEventFd(bool initially_set, std::error_code& ec) noexcept {
    UniqueFd fd(::eventfd(initially_set ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
    ec = fd ? std::error_code() : std::error_code(errno, std::generic_category());
    return fd;
}

Event::Event(Mode mode, bool initially_set) : mode_(mode) {
    std::error_code ec;
    fd_ = CreateEventFd(initially_set, ec);
    if (!fd_) throw std::system_error(ec, "eventfd");
}

// Reports failure through ec where the public constructor throws; the returned event then holds no
// descriptor.
Event Event::Create(Mode mode, bool initially_set, std::error_code& ec) noexcept {
    return Event(CreateEventFd(initially_set, ec), mode);
}

Event Event::Adopt(UniqueFd fd, Mode mode) noexcept {
    return Event(std::move(fd), mode);
}

bool Event::Set() {
    const uint64_t one = 1;
    for (;;) {
        if (::write(fd_.get(), &one, sizeof one) == sizeof one) return true;
        // EAGAIN only when the counter is at its maximum: it is signalled anyway.
        if (errno == EAGAIN) return true;
        if (errno != EINTR) return false;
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

// A manual-reset event is only looked at and stays signalled. Otherwise the read takes the whole
// counter, so several Set calls before one wait release a single waiter.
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
            // The lowest index wins when several events are ready, and only that one is consumed.
            if ((fds[i].revents & POLLIN) && events[i]->TryConsume()) return static_cast<int>(i);
            fds[i].revents = 0;
        }
        if (left == 0) return kWaitTimeout;  // lost the race on the last chance
    }
}

}  // namespace plat
