/*
 * Keeps handler records by frame type and routes a received frame to the matching one. Dispatch
 * takes a copy of the record through Find, so the callback runs with the map unlocked and may call
 * Set on the same map; a record replaced meanwhile takes effect from the next frame.
 */
#include "mq/engine/ll_handlers.h"

#include "mq/wire/frame.h"

namespace NS_ZvMQ {

ZvErrCode ZvMQDefaultLLMsgHandler(ZvMQConnHandle, const void*, uint32_t, void*) {
    return 0;
}

ZvLLMsgHandlerRecord MakeHandlerRecord(ZvLLMsgHandler callback, void* user) {
    return {callback ? callback : &ZvMQDefaultLLMsgHandler, user};
}

void CLLHandlerMap::Set(uint32_t type, const ZvLLMsgHandlerRecord& record) {
    CZvLockGuard guard(m_lock);
    m_records[type] = record;
}

bool CLLHandlerMap::Find(uint32_t type, ZvLLMsgHandlerRecord* record) const {
    CZvLockGuard guard(m_lock);
    const auto it = m_records.find(type);
    if (it == m_records.end()) return false;
    *record = it->second;
    return true;
}

std::vector<std::pair<uint32_t, ZvLLMsgHandlerRecord>> CLLHandlerMap::Records() const {
    CZvLockGuard guard(m_lock);
    // The vector is built while the guard is still held, so the caller gets a snapshot that later
    // Set calls do not change.
    return {m_records.begin(), m_records.end()};
}

void CLLHandlerMap::Dispatch(ZvMQConnHandle handle, const LLMsg& frame) const {
    ZvLLMsgHandlerRecord record{};
    if (!Find(frame.system_type, &record)) {
        LogSkippedFrame("no registered llmsg handler", frame.system_type, 0);
        return;
    }
    if (frame.frame == nullptr) {
        LogSkippedFrame("llmsg could not be stored", frame.system_type, 0);
        return;
    }
    record.callback(handle, frame.Body(), frame.BodySize(), record.user);
}

}  // namespace NS_ZvMQ
