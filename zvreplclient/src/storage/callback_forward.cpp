/*
 * Delivers a row or a notification for whichever storage is passed in, which builds the message
 * and so supplies the revisions that some codes carry. A null callback makes the call do nothing.
 */
#include "storage/callback_forward.h"

#include "zvsys/log.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClientTools {

void ForwardToCallback(const CCommonReplClientStorage& storage, ZvReplDatastreamCallback callback,
                       void* user, uint32_t code, uint32_t value, uint64_t index, const void* body,
                       uint64_t body_size, ZvDBRecord* record, bool with_message,
                       const char* redirect, const char* tag) {
    if (callback == nullptr) return;
    if (!with_message) {
        callback(record, index, nullptr, user, 0);
        return;
    }
    // Pointing at the by-value parameter is enough, since it outlives the callback; the callback
    // then gets a size of 4.
    if (body == nullptr) {
        body = &value;
        body_size = 4;
    }
    ZvMsg* msg = nullptr;
    // On failure the callback is not called at all, so a notification can be lost with only this
    // log line to show it.
    if (ZvErrCode rc = storage.CreateNotificationMessage(&msg, code, body, body_size, redirect)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "ZvReplStorage",
                 "Couldn't create user notification message with body;notif %u;%s", code, tag);
        return;
    }
    callback(record, index, msg, user, body_size);
    ZvMsgFreeMessage(msg);
}

}  // namespace nm_ZvReplClientTools
