// One ring of a local queue, as one side sees it (CLrpcqSharedView). A ring
// is a shared memory block: the 20-byte header LrpcqRingHeader, then the data
// area of D bytes, in which packets follow each other: an 8-byte header (the
// marker 0x0F0F0F0F and the body size n), then the body at once when it fits
// before the end of the data area, else at offset 0 (a body never wraps; its
// header stays where it is). The next header follows the body, or starts at 0
// when fewer than 8 bytes remain. A header of size 0 is the end mark behind
// the last packet. Equal read and write offsets mean an empty ring.
//
// One process writes a ring and the other reads it; each offset has one
// writer and is published with an atomic exchange after the bytes it covers,
// so nobody sees half a packet. No lock lives in the shared memory: a peer
// that dies leaves nothing held. The authoritative offsets of this side live
// in the view; what the other process wrote (its offset, packet headers) is
// checked before use and a bad value gives LRPCQ:CORRUPTED.
//
// Wake-ups: the writer sets the data event only when the reader may be
// asleep, that is when the reader had taken everything published before the
// batch (its read offset equals the writer's offset before the publish). Both
// sides publish their offset with an exchange and then look at the other's,
// so either the writer sees the reader caught up or the reader sees the new
// batch. A reader (or a writer wanting space) that finds nothing looks again
// for a few tens of microseconds before it sleeps. A reader that waits on
// the read handle itself still wakes for every batch: when a read took a
// wake-up and left data behind, the reader sets the event for itself on the
// release.
//
// A view is not thread-safe: its channel's write lock guards the writer calls
// and its read lock the reader calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/event.h"
#include "plat/fd.h"
#include "plat/poller.h"
#include "plat/shm.h"
#include "zvsys/errors.h"

namespace NS_ZvSys {

// Shared with the other process, little-endian, at the start of the ring.
struct LrpcqRingHeader {
    int32_t read_offset;   // next unread packet header; written only by the reader
    int32_t write_offset;  // end of the published packets; written only by the writer
    uint32_t reader_tick;  // ms tick of the reader's last release (and of each mapping)
    uint32_t closed;       // 1 once either side has closed its view
    uint32_t want_space;   // 1 while the writer wants the space event after each release
};
static_assert(sizeof(LrpcqRingHeader) == 20);
static_assert(offsetof(LrpcqRingHeader, read_offset) == 0 &&
              offsetof(LrpcqRingHeader, write_offset) == 4 &&
              offsetof(LrpcqRingHeader, reader_tick) == 8 &&
              offsetof(LrpcqRingHeader, closed) == 12 &&
              offsetof(LrpcqRingHeader, want_space) == 16);

inline constexpr uint32_t kLrpcqRingHeaderSize = 20;
inline constexpr uint32_t kLrpcqPacketHeaderSize = 8;
inline constexpr uint32_t kLrpcqPacketMarker = 0x0F0F0F0F;
inline constexpr uint32_t kLrpcqMinBufferSize = 1024;

// The objects of one ring as its maker holds them: the memory file (to hand
// to the peer), its mapping with the header set up for a new ring, and the
// space event (initially signalled) and the data event, both eventfds.
struct LrpcqRingObjects {
    plat::UniqueFd memory;
    plat::SharedMapping mapping;
    plat::UniqueFd space_event;
    plat::UniqueFd data_event;
};

// Makes a new ring of `size` bytes, header included (at least
// kLrpcqMinBufferSize). Failures are logged with `name` and give
// COMMON:SYSCALL_FAILED.
ZvErrCode CreateRingObjects(uint32_t size, const std::string& name, LrpcqRingObjects& out);

class CLrpcqSharedView {
  public:
    // Takes over a mapped ring and its two events. `hangup_fd` (borrowed, -1
    // for none) turns readable once the peer has gone; waits end on it.
    CLrpcqSharedView(std::string name, plat::SharedMapping mapping, plat::UniqueFd space_event,
                     plat::UniqueFd data_event, int hangup_fd);
    ~CLrpcqSharedView();
    CLrpcqSharedView(const CLrpcqSharedView&) = delete;
    CLrpcqSharedView& operator=(const CLrpcqSharedView&) = delete;

    // Sets the reader tick to now, as each side does when it maps a ring.
    void StampReaderTick();

    // Writer side.
    ZvErrCode StartWriting();
    ZvErrCode Allocate(void** body, uint32_t size, uint32_t timeout);
    ZvErrCode FinishWriting();
    void CancelWriting();
    bool writing() const { return batch_open_; }

    // Reader side.
    ZvErrCode Read(const void** body, uint32_t* size, uint32_t timeout);
    ZvErrCode FinishReading();
    void EndHold() { held_ = false; }  // gives the packet back unread

    // The poll descriptor of the data event (reading) or of the space event
    // (writing), joined with the hang-up; made on the first call.
    ZvErrCode WaitHandle(bool reading, int* handle);
    // The data event (reading) or the space event (writing) alone, for a
    // waiter that watches the hang-up itself; no descriptor is made.
    ZvErrCode EventHandle(bool reading, int* handle);
    void SetPeerAliveTimeout(uint32_t ms) { peer_alive_ms_ = ms; }
    void SetWantSpace(uint32_t flag);

    // Marks the ring closed for both sides and wakes the peer's waits.
    // Failures are logged; the view is then only fit to be destroyed.
    void Close();

    uint32_t data_size() const { return size_; }
    const std::string& name() const { return name_; }

  private:
    enum class Wait { kEvent, kHangup, kTimeout, kFailed };

    ZvErrCode TryAllocate(void** body, uint32_t n);
    ZvErrCode TryRead(const void** body, uint32_t* size);
    Wait WaitFor(plat::Event& event, uint64_t deadline_ns);
    void MarkClosed();
    bool IsClosed() const;
    void WriteEndMark(uint32_t at);
    ZvErrCode Corrupted(const char* what, uint32_t value);

    std::string name_;
    plat::SharedMapping mapping_;
    LrpcqRingHeader* header_;
    unsigned char* data_;
    uint32_t size_;  // D, the data area
    plat::Event space_event_;
    plat::Event data_event_;
    int hangup_fd_;
    plat::Poller wait_handle_;  // made on the first WaitHandle

    // Writer side: the published write offset, the position of the open
    // batch and whether it holds a packet.
    uint32_t write_ = 0;
    uint32_t pending_ = 0;
    bool batch_open_ = false;
    bool batch_used_ = false;
    uint32_t peer_alive_ms_ = 0;

    // Reader side: the read offset and the packet held by the last read.
    uint32_t read_ = 0;
    bool held_ = false;
    uint32_t held_next_ = 0;
    // The read handle was given out, and a read since took a wake-up of the
    // data event (see FinishReading).
    bool read_handle_given_ = false;
    bool took_wakeup_ = false;
};

}  // namespace NS_ZvSys
