/*
 * Shares one transport among threads by letting one of them read at a time. A request calls Take,
 * Wait and Give in that order; the general reader needs no Take. Inside Wait a thread either
 * sleeps or leads, and the leader's Route call puts frames into the readers' queues. Leading
 * outlasts Wait: only Give passes it on, so a Wait without a later Give leaves the other threads
 * with nobody reading for them. m_mutex covers the queues, the lists and m_leader.
 */
#include "mq/engine/reader_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "mq/mq_log.h"
#include "mq/wire/frame.h"
#include "util/deadline.h"

namespace NS_ZvMQ {

struct CReaderTable::Reader {
    enum class State { kFree, kBusy, kWaiting, kLeading };
    State state = State::kFree;
    uint32_t type = 0;
    uint64_t id = 0;
    bool general = false;
    std::condition_variable wake;
    std::deque<LLMsg> queue;

    // The pairs work one way only: a reader expecting kSysReply takes kSysSendFailed, but one
    // expecting kSysSendFailed does not take kSysReply.
    bool Matches(uint32_t t, uint64_t key) const {
        if (general || id != key) return false;
        return type == t || (type == kSysReply && t == kSysSendFailed) ||
               (type == kSysLoginResult && t == kSysResult);
    }
};

bool IsInternalFrame(const LLMsg& frame) {
    if (frame.system_type == kSysSkipped) return true;
    if (frame.system_type != kSysSystemMsg || frame.msg == nullptr) return false;
    const char* category = nullptr;
    if (ZvMsgGetCategory(frame.msg, &category) != 0 || category == nullptr) return false;
    return std::strcmp(category, "Zv_System") == 0 || std::strcmp(category, "Zv_MQ_STAT") == 0;
}

CReaderTable::CReaderTable(uint64_t conn_id)
    : m_conn_id(conn_id), m_general(std::make_unique<Reader>()) {
    m_general->general = true;
    m_general->state = Reader::State::kBusy;
}

CReaderTable::~CReaderTable() = default;

// Replaces the slots, so a reader taken earlier would dangle. m_free holds raw pointers into
// m_slots; they stay valid as the vector grows because each Reader is its own heap object.
void CReaderTable::Setup(uint32_t readers, bool timesync, IRecvInterface* recv,
                         IInternalFrames* internal, std::deque<LLMsg> held) {
    if (readers == 0) readers = kDefaultReaders;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_slots.clear();
    m_free.clear();
    for (uint32_t i = 0; i < readers; ++i) m_slots.push_back(std::make_unique<Reader>());
    // Taken from the back: the first slot goes first.
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) m_free.push_back(it->get());
    m_timesync = timesync;
    m_recv = recv;
    m_internal = internal;
    m_held = std::move(held);
}

ZvErrCode CReaderTable::Take(uint32_t type, uint64_t id, Reader** reader) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_free.empty()) {
        const size_t count = m_slots.size();
        lock.unlock();
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::COMMON_OBJECT_BUSY,
                      "The limit of concurrent readers is exceeded; max readers %zu; "
                      "mq-conn 0x" ZVMQ_CONN_FMT,
                      count, m_conn_id);
        return zverr::COMMON_OBJECT_BUSY;
    }
    Reader* r = m_free.back();
    m_free.pop_back();
    r->state = Reader::State::kBusy;
    // Once type and id are set, Route can match this reader even before its thread calls Wait.
    r->type = type;
    r->id = id;
    *reader = r;
    return 0;
}

// Needs m_mutex held. A reader that is not in the list is fine: Give calls this without checking.
void CReaderTable::Unwait(Reader* reader) {
    const auto it = std::find(m_waiting.begin(), m_waiting.end(), reader);
    if (it != m_waiting.end()) m_waiting.erase(it);
}

void CReaderTable::Deliver(Reader* self, Reader* to, LLMsg&& frame) {
    to->queue.push_back(std::move(frame));
    // A reader that has not reached Wait misses the notification but loses nothing, since Wait
    // looks at the queue before it sleeps.
    if (to != self) to->wake.notify_one();
}

void CReaderTable::Route(Reader* self, LLMsg&& frame) {
    const uint32_t type = frame.system_type;
    if (type == kSysTimeSync) {
        if (m_timesync) Deliver(self, m_general.get(), std::move(frame));
        return;
    }
    if (!HasRoutingKey(type)) {
        Deliver(self, m_general.get(), std::move(frame));
        return;
    }
    const uint64_t key = FrameRoutingKey(frame);
    if (self->Matches(type, key)) return Deliver(self, self, std::move(frame));
    for (Reader* r : m_waiting)
        if (r->Matches(type, key)) return Deliver(self, r, std::move(frame));
    // These readers are taken but not yet waiting. The state test keeps out free slots, whose old
    // type and id could still match.
    for (const auto& slot : m_slots)
        if (slot->state == Reader::State::kBusy && slot->Matches(type, key))
            return Deliver(self, slot.get(), std::move(frame));
    if (type == kSysReply || type == kSysSendFailed) {
        Deliver(self, m_general.get(), std::move(frame));
        return;
    }
    LogSkippedFrame("Too late msg skipped", type, key);
}

ZvErrCode CReaderTable::Wait(Reader* reader, uint64_t deadline, LLMsg& out) {
    std::unique_lock<std::mutex> lock(m_mutex);
    ZvErrCode rc = 0;
    // A frame already queued is returned without reading or sleeping, even past the deadline.
    while (reader->queue.empty() && rc == 0) {
        if (m_leader != nullptr && m_leader != reader) {
            reader->state = Reader::State::kWaiting;
            m_waiting.push_back(reader);
            const auto ready = [&] { return !reader->queue.empty() || m_leader == reader; };
            // The loop absorbs spurious wake-ups, and the deadline test keeps the unsigned
            // subtraction from wrapping. With deadline 500 and now 380 it asks for a sleep of 120
            // ns.
            while (!ready()) {
                const uint64_t now = CounterNow();
                if (now >= deadline) break;
                reader->wake.wait_for(lock, std::chrono::nanoseconds(deadline - now));
            }
            // When Give made this reader the leader, it also took it off m_waiting, so there is
            // nothing to undo; the outer loop reads next unless a frame is queued.
            if (m_leader != reader) {
                Unwait(reader);
                reader->state = Reader::State::kBusy;
                if (!ready()) rc = zverr::MQ_TIMEOUT;
            }
        } else {
            m_leader = reader;
            reader->state = Reader::State::kLeading;
            LLMsg frame;
            ZvErrCode read = 0;
            if (!m_held.empty()) {
                frame = std::move(m_held.front());
                m_held.pop_front();
                lock.unlock();
            } else {
                // m_leader stays set while the lock is open, which keeps other waiting threads
                // from reading or touching m_held.
                lock.unlock();
                read = m_recv->Recv(frame, RemainingMs(deadline));
            }
            const bool internal = read == 0 && IsInternalFrame(frame);
            if (internal) m_internal->Answer(frame, deadline);
            lock.lock();
            if (read != 0) {
                rc = read;
                break;
            }
            if (!internal) Route(reader, std::move(frame));
        }
        // Ends the turn of a leader that keeps reading other threads' frames; without this, steady
        // traffic could hold the call past its deadline.
        if (reader->queue.empty() && rc == 0 && CounterNow() >= deadline) rc = zverr::MQ_TIMEOUT;
    }
    if (!reader->queue.empty()) {
        out = std::move(reader->queue.front());
        reader->queue.pop_front();
        rc = 0;
    }
    return rc;
}

void CReaderTable::Give(Reader* reader) {
    std::deque<LLMsg> late;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        Unwait(reader);
        if (!reader->general) {
            // Swapped out so that logging happens after the unlock, and so that the next Take gets
            // a reader with an empty queue.
            late.swap(reader->queue);
            reader->state = Reader::State::kFree;
            m_free.push_back(reader);
        } else {
            reader->state = Reader::State::kBusy;
        }
        if (m_leader == reader) {
            m_leader = nullptr;
            if (!m_waiting.empty()) {
                Reader* next = m_waiting.front();
                m_waiting.pop_front();
                next->state = Reader::State::kLeading;
                // The sleeper tests m_leader on waking; a notification alone would send it back to
                // sleep.
                m_leader = next;
                next->wake.notify_one();
            }
        }
    }
    for (const LLMsg& frame : late)
        LogSkippedFrame("Too late reply", frame.system_type, FrameRoutingKey(frame));
}

}  // namespace NS_ZvMQ
