/*
 * Waits for events on many descriptors through one epoll instance, with an optional eventfd whose
 * units wake waiting threads. Each descriptor is registered with a 64-bit key that Wait hands back
 * in its events. Wake adds units, and Wait turns each unit it takes into one event under the
 * reserved kWakeKey. Open comes first, and Wake works only if the counter was asked for there.
 */
#include "plat/poller.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "plat/clock.h"

namespace plat {

namespace {

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

std::error_code Control(int epoll, int op, int fd, uint64_t key, uint32_t events) {
    if (epoll < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    // Wait treats this key as the eventfd, so no other descriptor may be registered under it.
    if (key == kWakeKey && op != EPOLL_CTL_DEL)
        return std::make_error_code(std::errc::invalid_argument);
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    if (::epoll_ctl(epoll, op, fd, &ev) != 0) return LastError();
    return {};
}

// The wake counter is reported one-shot: the waiter that sees it takes one
// unit and re-arms it, so each unit reaches exactly one waiter.
constexpr uint32_t kWakeInterest = EPOLLIN | EPOLLONESHOT;

}  // namespace

std::error_code Poller::Open(bool wake_counter) {
    // Both descriptors are built in locals and moved in at the end, so a failed Open leaves the
    // poller as it was.
    UniqueFd ep(::epoll_create1(EPOLL_CLOEXEC));
    if (!ep) return LastError();
    if (!wake_counter) {
        epoll_ = std::move(ep);
        wake_.reset();
        return {};
    }
    // In semaphore mode a read takes one unit instead of the whole count, so Wake(3) allows three
    // reads. A read on an empty counter must fail rather than block Wait.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE));
    if (!wake) return LastError();
    epoll_event ev{};
    ev.events = kWakeInterest;
    ev.data.u64 = kWakeKey;
    if (::epoll_ctl(ep.get(), EPOLL_CTL_ADD, wake.get(), &ev) != 0) return LastError();
    epoll_ = std::move(ep);
    wake_ = std::move(wake);
    return {};
}

std::error_code Poller::Add(int fd, uint64_t key, uint32_t events) {
    return Control(epoll_.get(), EPOLL_CTL_ADD, fd, key, events);
}

std::error_code Poller::Modify(int fd, uint64_t key, uint32_t events) {
    return Control(epoll_.get(), EPOLL_CTL_MOD, fd, key, events);
}

std::error_code Poller::Remove(int fd) {
    return Control(epoll_.get(), EPOLL_CTL_DEL, fd, 0, 0);
}

std::error_code Poller::Wake(uint32_t count) {
    if (!wake_) return std::make_error_code(std::errc::bad_file_descriptor);
    if (count == 0) return {};
    // An eventfd takes exactly eight bytes per write, hence the wider type.
    uint64_t add = count;
    for (;;) {
        if (::write(wake_.get(), &add, sizeof add) == sizeof add) return {};
        if (errno != EINTR) return LastError();
    }
}

std::error_code Poller::Wait(std::span<PollEvent> out, int timeout_ms, size_t& ready) {
    ready = 0;
    if (!epoll_) return std::make_error_code(std::errc::bad_file_descriptor);
    if (out.empty()) return std::make_error_code(std::errc::invalid_argument);
    constexpr size_t kBatch = 64;
    epoll_event evs[kBatch];
    // One call hands out at most 64 events, even for a larger span; what is left stays with epoll
    // for the next call.
    const int max = static_cast<int>(out.size() < kBatch ? out.size() : kBatch);
    // Fixed once, so that retries after a signal do not lengthen the wait.
    const uint64_t deadline =
        timeout_ms > 0 ? MonotonicNs() + static_cast<uint64_t>(timeout_ms) * 1'000'000 : 0;
    for (;;) {
        int left = timeout_ms;
        if (timeout_ms > 0) {
            uint64_t now = MonotonicNs();
            // Rounds up so the wait does not end early: 1,500,000 ns left becomes 2 ms.
            left = now >= deadline ? 0 : static_cast<int>((deadline - now + 999'999) / 1'000'000);
        }
        int n = ::epoll_wait(epoll_.get(), evs, max, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        for (int i = 0; i < n; ++i) {
            if (evs[i].data.u64 == kWakeKey) {
                uint64_t unit;
                bool took = ::read(wake_.get(), &unit, sizeof unit) == sizeof unit;
                // Re-arming is needed even when the read took nothing, or the one-shot eventfd
                // would stay silent. If units remain, it is reported again at once.
                epoll_event again{};
                again.events = kWakeInterest;
                again.data.u64 = kWakeKey;
                ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, wake_.get(), &again);
                if (!took) continue;  // only a spurious report: nothing to hand on
            }
            out[ready++] = PollEvent{evs[i].data.u64, evs[i].events};
        }
        // Neither holds when only spurious wake reports came in; the loop then waits on for the
        // time left.
        if (ready > 0 || n == 0) return {};
        if (timeout_ms == 0) return {};
    }
}

}  // namespace plat
