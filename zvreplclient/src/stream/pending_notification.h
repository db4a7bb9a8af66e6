// PendingNotification: what a protocol step decided to tell the storage,
// carried out when the step ends. Made under nothing; it takes a reference
// to the stream and its storage and enters the stream's lock. Carrying it
// out leaves the lock completely around the storage's Notify, enters it
// again to compare state and counter, leaves it, and runs the error
// procedure when asked and the stream did not move meanwhile.
#pragma once

#include <string>
#include <vector>

#include "stream/stream.h"

namespace nm_ZvReplClient {

class PendingNotification {
  public:
    explicit PendingNotification(CStream& stream);
    ~PendingNotification();
    PendingNotification(const PendingNotification&) = delete;
    PendingNotification& operator=(const PendingNotification&) = delete;

    // Decides the notification (replacing an earlier decision).
    void Set(uint32_t code, uint32_t value, bool then_error, std::string text = {});
    // A body handed to the storage with the notification (copied), and the
    // flags word passed as the argument list of its text.
    void SetBody(const void* body, uint64_t size, uint32_t flags) {
        const auto* p = static_cast<const unsigned char*>(body);
        m_body.assign(p, p + size);
        m_flags = flags;
    }
    void Clear() {
        m_notify = false;
        m_then_error = false;
    }
    bool Pending() const { return m_notify; }

    // Carries it out (once); true when the stream's state and counter did
    // not change during the delivery (or nothing was delivered).
    bool CarryOut();

  private:
    CZvRcPtr<CStream> m_stream;
    CZvRcPtr<IReplClientStorage> m_storage;
    bool m_done = false;
    bool m_notify = false;
    bool m_then_error = false;
    uint32_t m_code = 0;
    uint32_t m_value = 0;
    std::string m_text;
    std::vector<unsigned char> m_body;
    uint32_t m_flags = 0;
};

// Calls the storage's Notify; its argument list holds the one value
// `extra` (a message's flags word; 0 when the notification has none), so a
// storage may always read one uint32_t.
void CallStorageNotify(IReplClientStorage* storage, uint32_t code, uint32_t value, uint64_t index,
                       const void* body, uint64_t body_size, ZvDBRecord* record, bool with_message,
                       const char* text, uint32_t extra = 0);

}  // namespace nm_ZvReplClient
