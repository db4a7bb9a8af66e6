// ReplServer: the replication server of the stand-in exchange. Test
// equipment, not product. Transport-neutral: client messages come in
// through Resolve and Take, answers leave through the client's IReplLink.
//
// It answers a service resolve (a configured stream: its address; any
// other name: category "Zv_System", type 0, SERV:NO_SERVICE), the open
// request (an offered version below 10: rejected with 0xA007; an unknown
// stream: rejected with 0xA00D; else accepted with a channel, the version
// min(offered, max_protocol), the stream's scheme, token, flags and ping
// interval), the set-scheme request (the desired scheme checked against the
// stream's by the subset rule: 0, or 0x8008), and records REQUEST, ACK,
// PING and CLOSE per channel. A test may override any answer.
//
// All members are thread-safe.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel.h"
#include "repl_link.h"
#include "repl_stream.h"
#include "zvsys/msg.h"

namespace zvexch {

struct ReplServerOptions {
    std::string address = "node1.replsrv";
    uint32_t max_protocol = 14;
    uint32_t ping_interval = 10000;  // 0: the open reply carries none
    std::string token = "token-1";
    uint32_t flags = 0;
};

// A channel's state as a test reads it.
struct ChannelView {
    uint64_t id = 0;
    std::string stream;
    uint32_t version = 0;
    bool scheme_set = false;
    uint32_t rounds = 0;
    bool closed = false;
    std::vector<ChannelEvent> events;
};

class ReplServer {
  public:
    // An override sees every request the server answers, with the server's
    // own answer in `*reply`, which it may change, replace or drop (null: no
    // answer). An answer carrying the u32 field "repl_fail" is not sent: the
    // request fails in transit with that code instead, as the router reports.
    using Override = std::function<void(ZvMsg* request, CZvMsgPtr* reply)>;

    explicit ReplServer(ReplServerOptions options = {});
    const ReplServerOptions& Options() const { return m_options; }

    // Takes over one reference to the scheme.
    void AddStream(const std::string& name, NS_ZvSysScheme::ZvDBScheme* scheme,
                   int32_t life_number = -1);
    void SetOverride(Override o);

    // The answer to a service resolve, or null when `request` is none.
    CZvMsgPtr Resolve(ZvMsg* request);
    // A client message; false when it is not for this server.
    bool Take(ZvMsg* msg, bool is_send, const std::shared_ptr<IReplLink>& link);

    std::vector<ChannelView> Channels() const;
    // Waits until `ready` holds for the channels (or the time-out passes).
    bool WaitFor(const std::function<bool(const std::vector<ChannelView>&)>& ready,
                 int timeout_ms) const;

  private:
    CZvMsgPtr NewReply(uint32_t type) const;
    CZvMsgPtr OpenReply(ZvMsg* request, const std::string& client,
                        const std::shared_ptr<IReplLink>& link);
    CZvMsgPtr SetSchemeReply(ZvMsg* request);
    void RecordPost(ZvMsg* msg, uint32_t type);

    const ReplServerOptions m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::unique_ptr<ReplStream>> m_streams;
    std::map<uint64_t, std::unique_ptr<Channel>> m_channels;
    uint64_t m_next_channel = 0x1001;
    Override m_override;
};

// Whether `sub` asks only for what `main` has: every sub table in the main
// scheme, every field of it there with the same size and precision and the
// same type (or z against b, s against d). The reason on failure.
bool IsSubScheme(NS_ZvSysScheme::ZvDBScheme* main, NS_ZvSysScheme::ZvDBScheme* sub,
                 std::string* reason);

}  // namespace zvexch
