// A storage for tests: records every slot the stream calls (by name, with
// its main argument), answers with configurable codes, keeps revisions and,
// when asked to, the stream's state blob. A hook runs inside Notify, where
// a storage may call the library on its own stream.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zvreplclient/storage.h"
#include "zvsys/compose.h"
#include "zvsys/msg.h"

namespace zvrepltest {

// Stands in for a client's storage and keeps a trace of how the stream used it. Most slots go
// through the private Call, which notes the name with its main argument and looks up the answer
// the test configured. Notify stores a Notification instead and then runs the test's hook.
// AttachStream has to come first for the stream's state and retry count to be known here. Tests
// set the public fields beforehand and read Calls and Notifications afterwards.
struct Notification {
    uint32_t code;
    uint32_t value;
    std::string text;
    uint32_t state_during;  // the stream state seen from inside the call
    std::vector<uint8_t> body;
};

class CTestStorage final : public IReplClientStorage {
  public:
    // The answer of a slot by name ("OnClose", "ReadState", ...); 0 by default.
    std::map<std::string, ZvErrCode> answers;
    bool has_state = false;
    // Filled by the test or by InitRevisions; PutRevisions and GetRevisions serve it back.
    std::vector<int64_t> revisions;
    std::vector<uint8_t> saved_state;  // the last SaveState
    std::vector<uint8_t> state_to_read;
    std::function<void(const Notification&)> on_notify;
    // Answers of ClearDeleted in turn (then the named answer), and the
    // scheme it must be given (calls with another are marked).
    std::vector<ZvErrCode> clear_answers;
    NS_ZvSysScheme::ZvDBScheme* desired_scheme = nullptr;
    // Answers of ProcessRecord in turn (then 0).
    std::vector<ZvErrCode> record_answers;

    // Returns a copy made under the mutex, so a test can walk it while the stream goes on calling.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_calls;
    }
    std::vector<Notification> Notifications() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notifications;
    }
    // Null until AttachStream has been called.
    IStreamTools* Stream() const { return m_stream; }

    ZvErrCode OnOpened(NS_ZvSysScheme::ZvDBScheme*) override { return Call("OnOpened"); }
    ZvErrCode OnOpenRejected(ZvErrCode reason) override {
        return Call("OnOpenRejected:" + Hex(reason));
    }
    // Records the old scheme's life number.
    ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old,
                               NS_ZvSysScheme::ZvDBScheme*) override {
        // Stays -1 when there is no old scheme, so the entry reads "OnLifeNumChanged:-1".
        int32_t life = -1;
        if (old) ZvSchemeGetLifeNum(old, &life);
        return Call("OnLifeNumChanged:" + std::to_string(life));
    }
    ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme*) override { return Call("PrepareScheme"); }
    ZvErrCode OnSchemeRejected(ZvErrCode code) override {
        return Call("OnSchemeRejected:" + Hex(code));
    }
    ZvErrCode OnClose(ZvErrCode code) override { return Call("OnClose:" + Hex(code)); }
    ZvErrCode OnReconnect(NS_ZvSysScheme::ZvDBScheme*, uint32_t) override {
        return Call("OnReconnect");
    }
    ZvErrCode OnError(ZvErrCode code) override { return Call("OnError:" + Hex(code)); }
    bool HasState() override { return has_state; }
    ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme*, const int64_t* r, uint32_t n) override {
        // Copied before the answer is looked up, so the revisions change even when the test makes
        // this slot fail.
        revisions.assign(r, r + n);
        return Call("InitRevisions:" + std::to_string(n));
    }
    ZvErrCode PutRevisions(ZvMsg* msg) override {
        if (ZvErrCode rc = Call("PutRevisions")) return rc;
        // Without revisions the slot fails although the configured answer is 0, so a test that
        // needs a request to go out fills them first.
        if (revisions.empty()) return zverr::REPL_INCORRECT_REVISION;
        CZvComposeBuffer b;
        for (int64_t r : revisions) ZvMsgCompose(&b, "i8", r);
        return ZvMsgSetBody(msg, b.data, b.length);
    }
    ZvErrCode AdjustRevision(uint32_t, int64_t, uint32_t) override {
        return Call("AdjustRevision");
    }
    ZvErrCode Begin(void*, void*) override { return Call("Begin"); }
    ZvErrCode Commit() override { return Call("Commit"); }
    ZvErrCode Rollback(bool) override { return Call("Rollback"); }
    ZvErrCode ProcessRecord(uint32_t table, ZvDBRecord*) override {
        const ZvErrCode rc = Call("ProcessRecord:" + std::to_string(table));
        // A non-zero named answer wins and leaves the list untouched. Otherwise the list is used
        // up in order: with {0, 5} the second record gets 5 and the third gets 0 again.
        if (rc || record_answers.empty()) return rc;
        const ZvErrCode answer = record_answers.front();
        record_answers.erase(record_answers.begin());
        return answer;
    }
    ZvErrCode ClearDeleted(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                           int64_t revision) override {
        // Call locks and unlocks the mutex itself, so the lock below may only be taken once it has
        // returned. A foreign scheme shows in the entry, as in "ClearDeleted:1:50:other scheme".
        const ZvErrCode rc =
            Call("ClearDeleted:" + std::to_string(table) + ":" + std::to_string(revision) +
                 (scheme == desired_scheme ? "" : ":other scheme"));
        std::lock_guard<std::mutex> g(m_mutex);
        // The reverse of ProcessRecord: the list comes first, and the named answer counts once it
        // is empty.
        if (clear_answers.empty()) return rc;
        const ZvErrCode next = clear_answers.front();
        clear_answers.erase(clear_answers.begin());
        return next;
    }
    void Notify(uint32_t code, uint32_t value, uint64_t, const void* body, uint64_t body_size,
                ZvDBRecord*, bool, const char* text, va_list) override {
        const auto* b = static_cast<const uint8_t*>(body);
        // The state is asked for before the mutex is taken. `text` is kept as passed, without
        // filling in its arguments, and the body is copied so that it outlasts the call.
        Notification n{code, value, text ? text : "", m_stream ? m_stream->GetState() : 0,
                       b ? std::vector<uint8_t>(b, b + body_size) : std::vector<uint8_t>()};
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_notifications.push_back(n);
            m_calls.push_back("Notify:" + std::to_string(code));
        }
        // Called with the mutex free, so the hook can read Calls or Notifications and already
        // finds this one.
        if (on_notify) on_notify(n);
    }
    ZvErrCode GetDBConnection(void** out) override {
        *out = nullptr;
        // The one slot here whose default is an error; an entry in `answers` replaces it.
        return Call("GetDBConnection", zverr::COMMON_NOT_SUPPORTED);
    }
    // Counts down before returning: after a reset to 3 it gives 2, 1, 0.
    int32_t BusyRetryNext() override { return --m_busy; }
    void BusyRetryReset() override {
        m_busy = m_stream ? static_cast<int32_t>(m_stream->GetBusyRetryCount()) : 1;
    }
    void AttachStream(IStreamTools* stream) override {
        m_stream = stream;
        Call("AttachStream");
    }
    ZvErrCode ReadState(void* buffer, uint32_t* size) override {
        if (ZvErrCode rc = Call("ReadState:" + std::to_string(*size))) return rc;
        const uint32_t capacity = *size;
        *size = static_cast<uint32_t>(state_to_read.size());
        // The needed size has been written by now, so a caller that offered 0 bytes for a 40-byte
        // state gets this error and the number 40 to retry with.
        if (capacity < state_to_read.size()) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::copy(state_to_read.begin(), state_to_read.end(), static_cast<uint8_t*>(buffer));
        return 0;
    }
    ZvErrCode SaveState(const void* data, uint32_t size) override {
        const auto* p = static_cast<const uint8_t*>(data);
        // Kept even if the configured answer is an error.
        saved_state.assign(p, p + size);
        return Call("SaveState");
    }
    uint32_t GetRevisions(const int64_t** first) override {
        // Points into `revisions` itself, so it holds until that vector is changed.
        if (first) *first = revisions.empty() ? nullptr : revisions.data();
        return static_cast<uint32_t>(revisions.size());
    }
    ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme*) override { return Call("ClearStorage"); }
    ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme*) override { return Call("CreateStorage"); }

    static std::string Hex(uint32_t v) {
        // The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator.
        char b[16];
        std::snprintf(b, sizeof b, "0x%X", v);
        return b;
    }

  private:
    ZvErrCode Call(const std::string& what, ZvErrCode def = 0) {
        // The mutex is not recursive: a slot that already holds it must not come here.
        std::lock_guard<std::mutex> g(m_mutex);
        m_calls.push_back(what);
        // The key is the part before the first colon: "OnClose:0x5" is looked up as "OnClose".
        // Without a colon, find gives npos and the whole text is the key.
        const std::string name = what.substr(0, what.find(':'));
        const auto it = answers.find(name);
        return it == answers.end() ? def : it->second;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<Notification> m_notifications;
    IStreamTools* m_stream = nullptr;
    int32_t m_busy = 0;
};

}  // namespace zvrepltest
