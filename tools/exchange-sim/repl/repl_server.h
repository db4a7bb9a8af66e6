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
// stream's by the subset rule: 0, or 0x8008; its filters loaded, a block
// with a define area answered 16), and records REQUEST, ACK, PING and CLOSE
// per channel. Rows go out only when they pass their table's filter. A test may override any
// answer.
//
// All members are thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// A message the server sends on a channel, on a test's command.
struct ServerSend {
    uint32_t type = 11;    // 11 PING, 12 COUNTED_PING, 13 CLOSE, 14 CLEAR_DELETED, 15 RECONNECT
    int64_t counter = -1;  // COUNTED_PING, CLEAR_DELETED: -1 for the channel's own
    bool has_body = false;
    std::vector<uint8_t> body;  // CLOSE: a 4-byte reason; RECONNECT: its flag bytes
    std::string redirect;       // CLOSE: "Zv_Redirect_Address" when not empty
    int64_t channel = -1;       // another channel id in the message (-1: the channel's)
    std::string sender;         // another sender (empty: the server's address)
    bool frame = false;         // as a 0x12001 frame instead of a message
    bool frame_extras = false;  // frame: extension fields and ids 15 to 25 mixed in
    int64_t flags = -1;         // frame: the flags word (field 14) when not negative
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
    std::string extra;            // "Zv_Repl_Extra" of the open request
    bool has_filter = false;      // the set-scheme request carried "Zv_Repl_Filter"
    std::vector<uint8_t> filter;  // its bytes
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
                   int32_t life_number = -1, StreamData data = {});
    // A change of a table of a stream: "insert", "update" or "delete" of the
    // row `id`; every channel of the stream that is online gets it as one
    // DATA message of online data. False for an unknown stream, table or row.
    bool Change(const std::string& stream, uint32_t table, const std::string& op, int64_t id);
    // A table of a stream (rows stay where they are until the next change).
    const ReplTable* Table(const std::string& stream, const std::string& table) const;
    // The next DATA on the latest channel skips a counter.
    bool Gap();
    void SetOverride(Override o);

    // The answer to a service resolve, or null when `request` is none.
    CZvMsgPtr Resolve(ZvMsg* request);
    // A client message; false when it is not for this server.
    bool Take(ZvMsg* msg, bool is_send, const std::shared_ptr<IReplLink>& link);

    // A CLEAR_DELETED of (desired table index, revision) entries: "u4" count,
    // "u4i8" each; the rest of `base` (frame, channel, sender) kept.
    static ServerSend ClearDeletedMessage(const std::vector<std::pair<uint32_t, int64_t>>& entries,
                                          ServerSend base = {});
    // Sends on the channel `id` (0: the latest opened). False without one.
    bool Send(const ServerSend& what, uint64_t id = 0);
    // One command line of the peer program: "ping", "counted [n]",
    // "close [reason [redirect]]", "reconnect <hex bytes>", "type <n>",
    // "insert|update|delete <stream> <table index> <id>", "gap",
    // "cleardeleted <table> <revision> ...",
    // each optionally followed by "frame", "extras", "chan=<id>",
    // "from=<addr>". False for a line it does not understand.
    bool Command(const std::string& line);
    // Sends by itself, as a server does: after half its ping interval of
    // silence on a channel, a COUNTED_PING (a PING before the first
    // REQUEST). Stops when the server is destroyed.
    void StartPinging();
    ~ReplServer();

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
    // Under the lock: DATA for a REQUEST, and one DATA message.
    void ServeRequest(Channel& channel, const ChannelEvent& request);
    void SendData(Channel& channel, const DataSpec& spec);
    // Under the lock.
    bool SendLocked(const ServerSend& what, Channel& channel);
    void PingLoop();

    const ReplServerOptions m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::unique_ptr<ReplStream>> m_streams;
    std::map<uint64_t, std::unique_ptr<Channel>> m_channels;
    uint64_t m_next_channel = 0x1001;
    Override m_override;
    bool m_stopping = false;
    std::thread m_pinger;
};

// Whether `sub` asks only for what `main` has: every sub table in the main
// scheme, every field of it there with the same size and precision and the
// same type (or z against b, s against d). The reason on failure.
bool IsSubScheme(NS_ZvSysScheme::ZvDBScheme* main, NS_ZvSysScheme::ZvDBScheme* sub,
                 std::string* reason);

}  // namespace zvexch
