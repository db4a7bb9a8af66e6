#include "lrpcq/ring.h"

#include <poll.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "lrpcq/lrpcq_log.h"
#include "plat/clock.h"
#include "util/deadline.h"

static_assert(std::endian::native == std::endian::little,
              "the ring header and packets are stored as they lie in memory");

namespace NS_ZvSys {

namespace {

template <class T>
std::atomic_ref<T> Shared(T& field) {
    return std::atomic_ref<T>(field);
}

// The header's millisecond tick. Both sides take it from the same coarse
// clock: the reader stamps it on every release, and a precise clock read
// would cost more than the rest of the release.
uint32_t RingTick() {
    return plat::CoarseTickMs();
}

// How long a side that finds nothing to do looks again before it sleeps: a
// peer that answers within it costs no system call on either side.
constexpr uint64_t kSpinNs = 30'000;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks with `try_once` until it gives something other than `nothing` or
// the spin time has passed.
template <class TryOnce>
ZvErrCode Spin(ZvErrCode nothing, TryOnce try_once) {
    const uint64_t until = plat::MonotonicNs() + kSpinNs;
    for (unsigned round = 1;; ++round) {
        for (int i = 0; i < 16; ++i) Relax();
        const ZvErrCode rc = try_once();
        if (rc != nothing) return rc;
        if (round % 8 == 0 && plat::MonotonicNs() >= until) return nothing;
    }
}

}  // namespace

ZvErrCode CreateRingObjects(uint32_t size, const std::string& name, LrpcqRingObjects& out) {
    std::error_code ec;
    out.memory = plat::CreateSharedMemory(size, name.c_str(), ec);
    if (out.memory) out.mapping = plat::SharedMapping::Map(out.memory.get(), size, ec);
    if (!out.mapping) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "%s: error %s",
                 "Couldn't create shared memory", ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    out.space_event = plat::CreateEventFd(true, ec);
    if (out.space_event) out.data_event = plat::CreateEventFd(false, ec);
    if (!out.space_event || !out.data_event) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "%s: error %s", "Couldn't create event",
                 ErrorText(ec).c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    // A new memory file is all zeros: offsets, flags and the data area. What
    // is left is the tick and the end mark at offset 0. Nothing else is
    // touched: a page of the file takes memory when a packet first reaches
    // it, so an idle ring costs its first page and a busy one what it holds.
    auto* header = static_cast<LrpcqRingHeader*>(out.mapping.data());
    Shared(header->reader_tick).store(RingTick());
    const uint32_t end_mark[2] = {kLrpcqPacketMarker, 0};
    std::memcpy(static_cast<unsigned char*>(out.mapping.data()) + kLrpcqRingHeaderSize, end_mark,
                sizeof end_mark);
    return zverr::OK;
}

CLrpcqSharedView::CLrpcqSharedView(std::string name, plat::SharedMapping mapping,
                                   plat::UniqueFd space_event, plat::UniqueFd data_event,
                                   int hangup_fd)
    : name_(std::move(name)),
      mapping_(std::move(mapping)),
      header_(static_cast<LrpcqRingHeader*>(mapping_.data())),
      data_(static_cast<unsigned char*>(mapping_.data()) + kLrpcqRingHeaderSize),
      size_(static_cast<uint32_t>(mapping_.size() - kLrpcqRingHeaderSize)),
      space_event_(plat::Event::Adopt(std::move(space_event), plat::Event::Mode::AutoReset)),
      data_event_(plat::Event::Adopt(std::move(data_event), plat::Event::Mode::AutoReset)),
      hangup_fd_(hangup_fd) {}

CLrpcqSharedView::~CLrpcqSharedView() = default;

void CLrpcqSharedView::StampReaderTick() {
    Shared(header_->reader_tick).store(RingTick());
}

bool CLrpcqSharedView::IsClosed() const {
    return Shared(header_->closed).load(std::memory_order_acquire) != 0;
}

void CLrpcqSharedView::MarkClosed() {
    Shared(header_->closed).exchange(1);
}

void CLrpcqSharedView::WriteEndMark(uint32_t at) {
    const uint32_t end_mark[2] = {kLrpcqPacketMarker, 0};
    std::memcpy(data_ + at, end_mark, sizeof end_mark);
}

ZvErrCode CLrpcqSharedView::Corrupted(const char* what, uint32_t value) {
    LrpcqLog(kLogError, zverr::LRPCQ_CORRUPTED, "Ring %s is corrupted: %s %u; data size %u",
             name_.c_str(), what, value, size_);
    return zverr::LRPCQ_CORRUPTED;
}

CLrpcqSharedView::Wait CLrpcqSharedView::WaitFor(plat::Event& event, uint64_t deadline_ns) {
    pollfd fds[2] = {{event.fd(), POLLIN, 0}, {hangup_fd_, POLLIN | POLLRDHUP, 0}};
    for (;;) {
        const int n = ::poll(fds, hangup_fd_ >= 0 ? 2 : 1, PollMsLeft(deadline_ns));
        if (n == 0) return Wait::kTimeout;
        if (n < 0) {
            if (errno == EINTR) continue;
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Wait on ring %s failed; %s",
                     name_.c_str(), LastErrorText().c_str());
            return Wait::kFailed;
        }
        if ((fds[0].revents | fds[1].revents) & POLLNVAL) {
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Wait on ring %s: bad descriptor",
                     name_.c_str());
            return Wait::kFailed;
        }
        if (fds[1].revents != 0) return Wait::kHangup;
        event.TryConsume();
        return Wait::kEvent;
    }
}

// ---- writer side ----

ZvErrCode CLrpcqSharedView::StartWriting() {
    if (batch_open_) return zverr::LRPCQ_WRITE_ALREADY;
    batch_open_ = true;
    batch_used_ = false;
    pending_ = write_;
    return zverr::OK;
}

ZvErrCode CLrpcqSharedView::TryAllocate(void** body, uint32_t size) {
    if (IsClosed()) return zverr::LRPCQ_CLOSED;
    // 64-bit sums: no packet size can wrap them. D >= 1004, so D - 8 is safe.
    const uint64_t d = size_, p = pending_, w = write_, n = size;
    const uint64_t r = static_cast<uint32_t>(Shared(header_->read_offset).load());
    if (r > d - kLrpcqPacketHeaderSize) return Corrupted("read offset", static_cast<uint32_t>(r));

    // Room for the header, the body and the end mark behind them, even if
    // the reader caught up with everything published.
    const bool never =
        p < w ? w - p < n + 16 : d - p < n + 16 && w < n + 8 && !(d - p >= n + 8 && w >= 8);
    if (never) {
        LrpcqLog(kLogError, zverr::COMMON_OVERFLOW,
                 "Couldn't write packet packet size %u; write offset %u; current write offset %u; "
                 "read offset %u; bufsz %u",
                 size, write_, pending_, static_cast<uint32_t>(r), size_);
        return zverr::COMMON_OVERFLOW;
    }
    // The reader may stamp its tick between this side's clock read and the
    // load: a tick ahead of `now` is a live reader, not a wrapped age.
    if (r != w && peer_alive_ms_ != 0) {
        const uint32_t now = RingTick();
        const auto age = static_cast<int32_t>(
            now - Shared(header_->reader_tick).load(std::memory_order_relaxed));
        if (age >= 0 && static_cast<uint32_t>(age) >= peer_alive_ms_)
            return zverr::LRPCQ_PEER_NOT_ALIVE;
    }

    const bool room =
        p < r ? r - p >= n + 16 : d - p >= n + 16 || (d - p >= n + 8 && r >= 8) || r >= n + 8;
    if (!room) return zverr::LRPCQ_NOWRITEABLE;

    const uint64_t at = d - p - kLrpcqPacketHeaderSize >= n ? p + kLrpcqPacketHeaderSize : 0;
    const uint64_t end = at + n;
    const uint64_t next = d - end < kLrpcqPacketHeaderSize ? 0 : end;
    const uint32_t packet_header[2] = {kLrpcqPacketMarker, size};
    std::memcpy(data_ + p, packet_header, sizeof packet_header);
    WriteEndMark(static_cast<uint32_t>(next));
    *body = data_ + at;
    pending_ = static_cast<uint32_t>(next);
    batch_used_ = true;
    return zverr::OK;
}

ZvErrCode CLrpcqSharedView::Allocate(void** body, uint32_t size, uint32_t timeout) {
    if (!batch_open_) return zverr::LRPCQ_WRITE_NOT_STARTED;
    ZvErrCode rc = TryAllocate(body, size);
    if (rc != zverr::LRPCQ_NOWRITEABLE) return rc;
    // A wake-up left from earlier releases would make a poller spin: clear it
    // and look once more, so a release after this look always signals.
    space_event_.TryConsume();
    rc = TryAllocate(body, size);
    if (rc != zverr::LRPCQ_NOWRITEABLE) return rc;
    if (timeout == 0) return zverr::LRPCQ_TIMEOUT;

    rc = Spin(zverr::LRPCQ_NOWRITEABLE, [&] { return TryAllocate(body, size); });
    if (rc != zverr::LRPCQ_NOWRITEABLE) return rc;

    const uint64_t deadline = DeadlineAfterMs(timeout);
    // The flag is stored before the reader's offset is looked at again, and
    // the reader stores its offset before it looks at the flag: one of the
    // two sees the other.
    Shared(header_->want_space).exchange(1);
    for (;;) {
        rc = TryAllocate(body, size);
        if (rc != zverr::LRPCQ_NOWRITEABLE) break;
        const Wait w = WaitFor(space_event_, deadline);
        if (w == Wait::kHangup) MarkClosed();
        if (w == Wait::kTimeout) rc = zverr::LRPCQ_TIMEOUT;
        if (w == Wait::kFailed) rc = zverr::COMMON_SYSCALL_FAILED;
        if (w == Wait::kTimeout || w == Wait::kFailed) break;
    }
    Shared(header_->want_space).exchange(0);
    return rc;
}

ZvErrCode CLrpcqSharedView::FinishWriting() {
    if (!batch_open_) return zverr::OK;
    if (batch_used_) {
        const uint32_t before = write_;
        write_ = pending_;
        Shared(header_->write_offset).exchange(static_cast<int32_t>(write_));
        // Only a reader that had taken everything before this batch may be
        // asleep; one that had not will find the batch when it looks again.
        const bool caught_up = static_cast<uint32_t>(Shared(header_->read_offset).load()) == before;
        if (caught_up && !data_event_.Set()) {
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't set data event of %s; %s",
                     name_.c_str(), LastErrorText().c_str());
            return zverr::COMMON_SYSCALL_FAILED;
        }
    }
    batch_open_ = false;
    return zverr::OK;
}

void CLrpcqSharedView::CancelWriting() {
    batch_open_ = false;
    WriteEndMark(write_);
}

void CLrpcqSharedView::SetWantSpace(uint32_t flag) {
    Shared(header_->want_space).exchange(flag);
}

// ---- reader side ----

ZvErrCode CLrpcqSharedView::TryRead(const void** body, uint32_t* size) {
    const uint64_t d = size_, r = read_;
    const uint64_t w = static_cast<uint32_t>(Shared(header_->write_offset).load());
    if (w > d - kLrpcqPacketHeaderSize) return Corrupted("write offset", static_cast<uint32_t>(w));
    if (r == w) return zverr::LRPCQ_NOREADABLE;

    uint32_t packet_header[2];
    std::memcpy(packet_header, data_ + r, sizeof packet_header);
    if (packet_header[0] != kLrpcqPacketMarker) return Corrupted("packet marker", packet_header[0]);
    const uint64_t n = packet_header[1];
    // The body and the next header must lie inside the published packets:
    // [r, w) when they do not wrap, else [r, D) and [0, w).
    uint64_t at, next;
    if (d - r - kLrpcqPacketHeaderSize >= n) {
        at = r + kLrpcqPacketHeaderSize;
        const uint64_t end = at + n;
        if (w > r && end > w) return Corrupted("packet size", packet_header[1]);
        next = d - end < kLrpcqPacketHeaderSize ? 0 : end;
    } else {
        if (!(w < r && n <= w)) return Corrupted("packet size", packet_header[1]);
        at = 0;
        next = n;
    }
    *body = data_ + at;
    *size = packet_header[1];
    held_ = true;
    held_next_ = static_cast<uint32_t>(next);
    return zverr::OK;
}

ZvErrCode CLrpcqSharedView::Read(const void** body, uint32_t* size, uint32_t timeout) {
    uint64_t deadline = 0;  // taken when the first wait starts: reads that find data need no clock
    bool woken = false;
    for (;;) {
        ZvErrCode rc = TryRead(body, size);
        if (rc == zverr::LRPCQ_NOREADABLE && timeout != 0 && deadline == 0 && !IsClosed())
            rc = Spin(zverr::LRPCQ_NOREADABLE, [&] { return TryRead(body, size); });
        if (rc != zverr::LRPCQ_NOREADABLE) {
            if (rc == zverr::OK && woken) took_wakeup_ = true;
            return rc;
        }
        if (IsClosed()) return zverr::LRPCQ_CLOSED;
        // With timeout 0 this only looks: a consumed wake-up is looked after
        // once more, a hang-up turns into LRPCQ:CLOSED.
        if (deadline == 0) deadline = DeadlineAfterMs(timeout);
        switch (WaitFor(data_event_, deadline)) {
            case Wait::kEvent:
                woken = true;
                break;
            case Wait::kHangup:
                MarkClosed();
                break;
            case Wait::kTimeout:
                return zverr::LRPCQ_TIMEOUT;
            case Wait::kFailed:
                return zverr::COMMON_SYSCALL_FAILED;
        }
    }
}

ZvErrCode CLrpcqSharedView::FinishReading() {
    if (!held_) return zverr::OK;
    held_ = false;
    read_ = held_next_;
    // The tick orders nothing: a plain store. The offset's exchange also
    // orders it before the look at the writer's flag (see Allocate).
    Shared(header_->reader_tick).store(RingTick(), std::memory_order_relaxed);
    Shared(header_->read_offset).exchange(static_cast<int32_t>(read_));
    if (Shared(header_->want_space).load() == 1 && !space_event_.Set()) {
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't set space event of %s; %s",
                 name_.c_str(), LastErrorText().c_str());
        return zverr::COMMON_SYSCALL_FAILED;
    }
    // A read that took the data event's wake-up may leave packets behind
    // that no later batch will announce (the writer saw this side behind).
    // Whoever waits on the read handle must still find it signalled.
    if (took_wakeup_ && read_handle_given_) {
        took_wakeup_ = false;
        if (static_cast<uint32_t>(Shared(header_->write_offset).load()) != read_ &&
            !data_event_.Set()) {
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Couldn't set data event of %s; %s",
                     name_.c_str(), LastErrorText().c_str());
            return zverr::COMMON_SYSCALL_FAILED;
        }
    }
    return zverr::OK;
}

// ---- both ----

ZvErrCode CLrpcqSharedView::EventHandle(bool reading, int* handle) {
    // A waiter on the bare data event needs the same care as one on the
    // read handle (see FinishReading).
    if (reading) read_handle_given_ = true;
    *handle = reading ? data_event_.fd() : space_event_.fd();
    return zverr::OK;
}

ZvErrCode CLrpcqSharedView::WaitHandle(bool reading, int* handle) {
    if (!wait_handle_.is_open()) {
        // A bare epoll set: nothing but its two members ever wakes it, so it
        // needs no wake-up counter of its own (one descriptor, not two).
        plat::Poller set;
        bool ok = !set.Open(/*wake_counter=*/false);
        if (ok) ok = !set.Add(reading ? data_event_.fd() : space_event_.fd(), 0, plat::kPollIn);
        if (ok && hangup_fd_ >= 0)
            ok = !set.Add(hangup_fd_, 1, plat::kPollIn | plat::kPollRdHup);
        if (!ok) {
            LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED,
                     "Couldn't make the wait handle of %s; %s", name_.c_str(),
                     LastErrorText().c_str());
            return zverr::COMMON_SYSCALL_FAILED;
        }
        wait_handle_ = std::move(set);
    }
    if (reading) read_handle_given_ = true;
    *handle = wait_handle_.fd();
    return zverr::OK;
}

void CLrpcqSharedView::Close() {
    MarkClosed();
    if (!space_event_.Set() || !data_event_.Set())
        LrpcqLog(kLogError, zverr::COMMON_SYSCALL_FAILED, "Can't set event on channel closed; %s",
                 LastErrorText().c_str());
}

}  // namespace NS_ZvSys
