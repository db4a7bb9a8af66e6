// A replication client's messages as the client library builds them (the
// router adds Zv_From), for driving zvexch::ReplServer in one process, and
// a link that records what the server sends back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "repl_link.h"
#include "zvsys/compose.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_block.h"

namespace exchsimtest {

// Builds the messages a replication client sends, reads values out of the server's answers, and
// records what the server sends through a link. The request and post builders all start from
// ClientMessage, which sets category, type and addresses, and then add their own fields and body.
// A nonzero send_id marks a request, as in opening and setting the scheme; channel posts and
// closes carry none. The channel that ChannelOf reads from an answer is what the later builders
// take as their argument.
inline CZvMsgPtr ClientMessage(const std::string& to, const std::string& from, uint32_t type,
                               uint64_t send_id = 0) {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetCategory(m, "Zv_Replication_C2S");
    ZvMsgSetType(m, type);
    ZvMsgSetAddrTo(m, to.c_str());
    ZvMsgSetAddrFrom(m, from.c_str());
    if (send_id != 0) ZvMsgSetFieldUINT64(m, "Zv_SendId", send_id);
    return m;
}

inline CZvMsgPtr OpenRequest(const std::string& to, const std::string& from,
                             const std::string& stream, uint32_t version = 14) {
    // Type 0 opens a stream. Its send id 1 differs from the 2 of SetSchemeRequest, which keeps the
    // two requests apart.
    CZvMsgPtr m = ClientMessage(to, from, 0, 1);
    ZvMsgSetFieldUINT32(m, "Zv_Repl_Ver", version);
    ZvMsgSetFieldStr(m, "Zv_Service_To", stream.c_str());
    return m;
}

inline CZvMsgPtr SetSchemeRequest(const std::string& to, const std::string& from, uint64_t channel,
                                  NS_ZvSysScheme::ZvDBScheme* scheme) {
    CZvMsgPtr m = ClientMessage(to, from, 3, 2);
    ZvMsgSetFieldUINT64(m, "Zv_Repl_Channel", channel);
    uint64_t size = 0;
    // The first call has no buffer and only yields the size; the second fills a block of that
    // size.
    ZvSchemeSaveSchemeToBlock(scheme, nullptr, &size);
    std::vector<uint8_t> block(size);
    ZvSchemeSaveSchemeToBlock(scheme, block.data(), &size);
    ZvMsgComposeBody(m, "b", static_cast<const void*>(block.data()), size);
    return m;
}

// REQUEST (7, with revisions), REQUEST online only (6), ACK (10), PING (11).
inline CZvMsgPtr ChannelPost(const std::string& to, const std::string& from, uint32_t type,
                             uint64_t channel, uint32_t session,
                             const std::vector<int64_t>& revisions = {}) {
    CZvMsgPtr m = ClientMessage(to, from, type);
    ZvMsgSetFieldUINT64(m, "Zv_Repl_Channel", channel);
    ZvMsgSetFieldUINT32(m, "Zv_Repl_Session", session);
    // Only type 7 carries the flags field.
    if (type == 7) ZvMsgSetFieldUINT32(m, "Zv_Repl_Flags", 1);
    // Revisions travel as raw 8-byte integers, so three of them make a 24-byte body; an empty list
    // sets no body.
    if (!revisions.empty()) ZvMsgSetBody(m, revisions.data(), revisions.size() * 8);
    return m;
}

inline CZvMsgPtr ClosePost(const std::string& to, const std::string& from, uint64_t channel,
                           uint32_t reason = 0) {
    CZvMsgPtr m = ClientMessage(to, from, 13);
    ZvMsgSetFieldUINT64(m, "Zv_Repl_Channel", channel);
    // The reason is the whole body, 4 raw bytes, and is sent even when it is 0.
    ZvMsgSetBody(m, &reason, 4);
    return m;
}

inline uint32_t TypeOf(ZvMsg* m) {
    uint32_t type = 0;
    ZvMsgGetType(m, &type);
    return type;
}

// The channel id of an open reply or a server message (Zv_Repl_Chan).
inline uint64_t ChannelOf(ZvMsg* m) {
    const void* data = nullptr;
    uint64_t size = 0;
    uint64_t id = 0;
    // A missing field or one shorter than 8 bytes gives 0. The bytes are copied out because the
    // pointer need not be aligned for a 64-bit read.
    if (ZvMsgGetBinaryField(m, "Zv_Repl_Chan", &data, &size) == 0 && size >= 8)
        std::memcpy(&id, data, 8);
    return id;
}

inline uint32_t BodyU32(ZvMsg* m) {
    const void* data = nullptr;
    uint64_t size = 0;
    uint32_t v = 0;
    // Only the first 4 bytes count, so a longer body is accepted. A result of 0 can mean a zero
    // value as well as a missing or short body.
    if (ZvMsgGetBody(m, &data, &size) == 0 && size >= 4) std::memcpy(&v, data, 4);
    return v;
}

// What the server sent to one client, in order.
class RecordingLink final : public zvexch::IReplLink {
  public:
    struct Sent {
        bool reply = false;
        CZvMsgPtr msg;
        bool last = false;  // by PostLast
    };
    // The request is not kept, so a test matches replies to requests by their order.
    bool Reply(ZvMsg*, ZvMsg* reply) override { return Keep(true, reply); }
    bool Post(ZvMsg* msg) override { return Keep(false, msg); }
    bool PostLast(ZvMsg* msg) override {
        const bool kept = Keep(false, msg);
        if (!sent.empty()) sent.back().last = true;
        return kept;
    }
    // Refuses frames: they are neither stored nor counted, and the server is told that the send
    // failed.
    bool PostFrame(uint32_t, const std::vector<uint8_t>&) override { return false; }
    bool Fail(ZvMsg*, uint32_t) override { return true; }

    std::vector<Sent> sent;
    size_t limit = SIZE_MAX;  // messages kept at most (the rest are counted)
    size_t count = 0;

  private:
    bool Keep(bool reply, ZvMsg* msg) {
        // Counted before the limit is checked, and the server sees success either way. With a
        // limit of 2 and five messages, sent holds 2 and count is 5.
        ++count;
        if (sent.size() >= limit) return true;
        ZvMsg* copy = nullptr;
        // The record holds a duplicate handle of its own instead of the pointer the server passed
        // in.
        ZvMsgDuplicateMessageHandle(msg, &copy);
        sent.push_back({reply, CZvMsgPtr(copy)});
        return true;
    }
};

}  // namespace exchsimtest
