// CReaderTable: how the threads that wait on one connection share its
// transport. The client has no thread of its own: whichever waiting thread
// is the leader reads the next frame and hands it to the thread it belongs
// to; when the leader's own wait ends, the longest-waiting thread leads.
//
// A request takes a reader (expecting a reply type and an id) before it
// sends, so that a reply that comes at once still finds it; there are
// READERS of them, and a request that finds none free fails with
// COMMON:OBJECT_BUSY. GetMsg uses the general reader, which is not counted
// and collects every frame that no request waits for (messages, router
// status, asynchronous replies, low-level frames).
//
// Frames route by the key of frame.h: a reader matches when it expects that
// type and id (a 0x4005 reader also takes 0x4009, a 0x5003 reader 0x5000).
// Keyed frames that nobody waits for go to the general reader when they may
// answer an asynchronous send (0x4005, 0x4009) and are dropped otherwise.
// Pings, statistics requests and 0x1005 frames are answered by the thread
// that read them (IInternalFrames), which stays the leader meanwhile.
// Time-synchronisation frames go to the general reader when TIMESYNC is on
// (a request never takes one as its answer) and are dropped otherwise.
//
// Frames that came before the router's status (held by Connect) are read
// first, in their order, as if the transport delivered them again.
//
// One mutex guards the table; it is never held across the transport read,
// the wait for a frame or an internal answer. A waiting thread sleeps on a
// condition variable of its own reader: a wait cannot fail, only end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "mq/transport/io_device.h"

namespace NS_ZvMQ {

class IInternalFrames {
  public:
    // Answers a frame the library answers itself, inside a read whose call
    // ends at `deadline`: the answer keeps to it.
    virtual void Answer(LLMsg& frame, uint64_t deadline) = 0;

  protected:
    ~IInternalFrames() = default;
};

class CReaderTable {
  public:
    static constexpr uint32_t kDefaultReaders = 32;

    struct Reader;

    explicit CReaderTable(uint64_t conn_id);
    ~CReaderTable();
    CReaderTable(const CReaderTable&) = delete;
    CReaderTable& operator=(const CReaderTable&) = delete;

    // Once, before the connection is used: `readers` slots (0 gives 32);
    // `held` are read before the transport.
    void Setup(uint32_t readers, bool timesync, IRecvInterface* recv, IInternalFrames* internal,
               std::deque<LLMsg> held = {});
    uint32_t Capacity() const { return static_cast<uint32_t>(m_slots.size()); }

    // A free reader expecting `type` and `id`, or COMMON:OBJECT_BUSY (logged).
    ZvErrCode Take(uint32_t type, uint64_t id, Reader** reader);
    Reader* General() { return m_general.get(); }

    // Waits until a frame for `reader` is there or `deadline` (counter
    // ticks) passes, reading the transport while this thread leads. 0 with
    // `out` filled; MQ:TIMEOUT; or the transport's read error. A frame that
    // arrived is taken even when the time ran out meanwhile.
    ZvErrCode Wait(Reader* reader, uint64_t deadline, LLMsg& out);

    // Ends a request's use of its reader: frames still queued for it are
    // dropped as too late (the general reader keeps its own), and when it
    // was leading the longest-waiting reader takes over.
    void Give(Reader* reader);

  private:
    void Route(Reader* self, LLMsg&& frame);
    void Deliver(Reader* self, Reader* to, LLMsg&& frame);
    void Unwait(Reader* reader);

    const uint64_t m_conn_id;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Reader>> m_slots;
    std::vector<Reader*> m_free;
    std::deque<Reader*> m_waiting;
    std::unique_ptr<Reader> m_general;
    Reader* m_leader = nullptr;
    bool m_timesync = false;
    IRecvInterface* m_recv = nullptr;
    IInternalFrames* m_internal = nullptr;
    std::deque<LLMsg> m_held;
};

// Holds a taken reader and gives it back at the end of the scope.
class CReaderLease {
  public:
    CReaderLease(CReaderTable& table, CReaderTable::Reader* reader)
        : m_table(table), m_reader(reader) {}
    ~CReaderLease() { m_table.Give(m_reader); }
    CReaderLease(const CReaderLease&) = delete;
    CReaderLease& operator=(const CReaderLease&) = delete;
    CReaderTable::Reader* Get() const { return m_reader; }

  private:
    CReaderTable& m_table;
    CReaderTable::Reader* m_reader;
};

// Pings and statistics requests (0x4008 of category "Zv_System" or
// "Zv_MQ_STAT") and 0x1005 frames: answered where they are read.
bool IsInternalFrame(const LLMsg& frame);

}  // namespace NS_ZvMQ
