/*
 * Brings two sources to the same dispatch: messages the program reads from a connection, and raw
 * frames the messaging layer hands to the handler registered at library start. Either becomes a
 * view that Intake() examines for sender and channel before DispatchToStreams() offers it to the
 * connection's streams. Traffic that is not replication still passes through, because it drives
 * the streams' time checks. The exported entry points swallow exceptions, so none crosses into the
 * caller.
 */
#include "frame/intake.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <set>

#include "frame/export_guard.h"
#include "frame/registry.h"
#include "protocol/frame_view.h"
#include "protocol/msg_view.h"
#include "stream/log.h"
#include "zvreplclient/repl.h"

namespace nm_ZvReplClient {

namespace {

std::atomic<uint64_t> g_refused{0};

// One warning per connection about refused frames.
bool FirstRefusalOn(ZvMQConnHandle connection) {
    // Both objects are allocated once and kept, so a frame arriving during process exit still
    // finds them.
    static std::mutex* mutex = new std::mutex;
    static std::set<ZvMQConnHandle>* warned = new std::set<ZvMQConnHandle>;
    std::lock_guard<std::mutex> guard(*mutex);
    return warned->insert(connection).second;
}

}  // namespace

uint64_t RefusedFrames() {
    return g_refused.load();
}

bool DispatchToStreams(ZvMQConnHandle connection, const IReplLLMsg* msg, const char* sender,
                       uint64_t channel) {
    // Up to 32 streams on the stack; more are rare.
    std::array<CStream*, 32> fixed;
    std::vector<CStream*> more;
    // Each collected pointer carries a reference, so the streams outlive the loop even if another
    // thread frees one meanwhile.
    const size_t count = RegistryCollect(connection, fixed.data(), fixed.size(), &more);
    CStream* const* streams = more.empty() ? fixed.data() : more.data();
    bool taken = false;
    for (size_t i = 0; i < count; ++i) {
        CStream* s = streams[i];
        try {
            // Once a stream has taken the message, the later ones get only their time check. If
            // ProcessMessage() throws, taken stays false and the next stream is still offered the
            // message.
            if (!taken && msg != nullptr) taken = s->ProcessMessage(*msg, sender, channel);
            s->CheckTimers();
        } catch (...) {
            // A stream's failure stays with that stream.
        }
    }
    for (size_t i = 0; i < count; ++i) streams[i]->Release();
    return taken;
}

int Intake(ZvMQConnHandle connection, const IReplLLMsg& msg) {
    const char* sender = "";
    // All ones is passed on when the message gives no channel.
    uint64_t channel = ~uint64_t{0};
    if (!msg.IsEmpty()) {
        const char* from = nullptr;
        if (msg.GetFrom(&from) == 0 && from != nullptr) sender = from;
        const void* chan = nullptr;
        if (msg.GetChannel(&chan) == 0 && chan != nullptr) channel = ReadChannelValue(chan).channel;
    }
    if (!msg.IsEmpty() && msg.IsReplication()) {
        DispatchToStreams(connection, &msg, sender, channel);
        return 1;
    }
    DispatchToStreams(connection, nullptr, "", 0);
    return 0;
}

}  // namespace nm_ZvReplClient

using namespace nm_ZvReplClient;

ZV_API int ZvReplProcessMessage(ZvMQConnHandle connection, ZvMsg* msg) {
    try {
        return Intake(connection, CReplLLMsg_AsZvMsg(msg));
    } catch (...) {
        return 0;
    }
}

ZV_CPP_API int ZvReplProcessMessageInternal(void* connection, const IReplLLMsg* msg) {
    try {
        if (msg == nullptr) return Intake(connection, CReplLLMsg_AsZvMsg(nullptr));
        return Intake(connection, *msg);
    } catch (...) {
        return 0;
    }
}

ZV_API ZvErrCode ZvReplLLMsgHandler(ZvMQConnHandle connection, const void* body, uint32_t size,
                                    void*) {
    try {
        CReplLLMsg view;
        // A frame that fails to parse is counted and dropped before any stream sees it, and no
        // time checks run for it.
        if (!view.Parse(body, size)) {
            g_refused.fetch_add(1);
            if (FirstRefusalOn(connection))
                REPL_WARN("Malformed replication frame dropped;size %u;conn 0x%p", size,
                          connection);
            return 0;
        }
        Intake(connection, view);
    } catch (...) {
    }
    return 0;
}
