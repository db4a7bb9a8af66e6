/*
 * Delivers the one notification a protocol step settled on. The constructor enters the stream's
 * lock and takes hold of the storage, Set overwrites the decision, and CarryOut, called directly
 * or by the destructor, delivers it and gives back the lock level the constructor took.
 */
#include "stream/pending_notification.h"

#include "stream/log.h"

namespace nm_ZvReplClient {

namespace {

// The variadic call exists to turn the single `extra` value into the va_list that Notify takes.
void NotifyWithArgs(IReplClientStorage* storage, uint32_t code, uint32_t value, uint64_t index,
                    const void* body, uint64_t body_size, ZvDBRecord* record, bool with_message,
                    const char* text, ...) {
    va_list args;
    va_start(args, text);
    storage->Notify(code, value, index, body, body_size, record, with_message, text, args);
    va_end(args);
}

}  // namespace

void CallStorageNotify(IReplClientStorage* storage, uint32_t code, uint32_t value, uint64_t index,
                       const void* body, uint64_t body_size, ZvDBRecord* record, bool with_message,
                       const char* text, uint32_t extra) {
    NotifyWithArgs(storage, code, value, index, body, body_size, record, with_message, text, extra);
}

PendingNotification::PendingNotification(CStream& stream)
    : m_stream(CZvRcPtr<CStream>::Share(&stream)) {
    stream.Lock();
    // Holding a reference here keeps the storage alive through Notify, even if the stream is reset
    // meanwhile and drops its own.
    if (IReplClientStorage* s = stream.Storage())
        m_storage = CZvRcPtr<IReplClientStorage>::Share(s);
}

PendingNotification::~PendingNotification() {
    CarryOut();
}

void PendingNotification::Set(uint32_t code, uint32_t value, bool then_error, std::string text) {
    m_notify = true;
    m_then_error = then_error;
    m_code = code;
    m_value = value;
    m_text = std::move(text);
}

bool PendingNotification::CarryOut() {
    if (m_done) return true;
    // Set before the delivery, so the destructor neither notifies nor unlocks a second time after
    // an explicit call.
    m_done = true;
    CStream& s = *m_stream;
    bool unchanged = true;
    if (m_notify) {
        if (m_storage) {
            const uint32_t state = s.State();
            const uint32_t counter = s.Counter();
            const int depth = s.LeaveAll();
            CallStorageNotify(m_storage.get(), m_code, m_value, 0,
                              m_body.empty() ? nullptr : m_body.data(), m_body.size(), nullptr,
                              true, m_text.c_str(), m_flags);
            s.EnterAgain(depth);
            // The counter also catches a stream that left its state and came back to the same one
            // during the delivery.
            unchanged = s.State() == state && s.Counter() == counter;
        } else {
            REPL_ERROR_CODE(zverr::COMMON_INVALID_OBJECT_STATE, "Cannot notify,storage is NULL;%s",
                            s.Tag());
            unchanged = false;
        }
    }
    s.Unlock();
    if (unchanged && m_then_error) {
        CStreamLock lock(s);
        s.EnterErrorState(m_value);
    }
    m_storage = CZvRcPtr<IReplClientStorage>();
    return unchanged;
}

}  // namespace nm_ZvReplClient
