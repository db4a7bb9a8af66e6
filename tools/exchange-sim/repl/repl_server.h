// ReplServer: the replication server of the stand-in exchange. Test
// equipment, not product. Transport-neutral: client messages come in
// through Resolve and Take, answers leave through the client's IReplLink.
//
// It answers a service resolve (a configured stream: its address; any
// other name: category "Zv_System", type 0, SERV:NO_SERVICE), the open
// request (an offered version below 10: rejected with 0xA007; an unknown
// stream: rejected with 0xA00D; max_channels open already: 0xA005; else
// accepted with a channel, the version min(offered, max_protocol), the
// stream's scheme, token, flags and ping interval), the set-scheme request
// (the desired scheme checked against the stream's by the subset rule: 0,
// or 0x8008; its filters loaded, a block with a define area answered 16),
// and serves each REQUEST. A REQUEST, ACK or PING on a channel it does not
// know (closed, or opened before a restart) is answered with CLOSE 0xA004
// on that channel, so that the reader opens again. A channel is forgotten
// once it is closed, by either side. Rows go out only when they pass their
// table's filter. A test may record every client message and override any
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
    std::string address = "node1.replsrv";  // SetAddress changes it later
    uint32_t max_protocol = 14;
    uint32_t ping_interval = 10000;  // 0: the open reply carries none
    std::string token = "token-1";
    uint32_t flags = 0;
    uint64_t first_channel = 0x1001;  // channel ids count up from here
    uint32_t max_channels = 4096;     // channels open at once
    // For tests: every client message is recorded with its channel, and
    // closed channels stay listed (Channels) until the server goes.
    bool record = false;
    // A channel whose client is not heard for this long gets CLOSE 0xA004
    // and is forgotten (PingDue), so that a dead or stopped reader holds
    // nothing. 0: three times the longer of the ping interval and the
    // readers' own ping period (kReaderPingMs): a reader that is alive
    // sends at least that often.
    uint32_t silent_limit = 0;
};

// One row of a change set: a new row or a new version (an image of the
// table's structure size, null flags optional), or the deletion of a live
// row. The replication fields of the image are the table's to fill.
struct RowChange {
    uint32_t table = 0;  // its index in the stream's scheme
    bool remove = false;
    int64_t id = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> nulls;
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
    bool last = false;          // ahead of what waits for the client, tried once (PostLast)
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
    std::string client;           // the client's address ("Zv_From" of the open)
    bool online = false;          // the snapshot went out whole
};

class ReplServer {
  public:
    // An override sees every request the server answers, with the server's
    // own answer in `*reply`, which it may change, replace or drop (null: no
    // answer). An answer carrying the u32 field "repl_fail" is not sent: the
    // request fails in transit with that code instead, as the router reports.
    using Override = std::function<void(ZvMsg* request, CZvMsgPtr* reply)>;

    explicit ReplServer(ReplServerOptions options = {});
    // The address the server answers at and sends from.
    std::string Address() const;
    void SetAddress(const std::string& address);

    // Takes over one reference to the scheme.
    void AddStream(const std::string& name, NS_ZvSysScheme::ZvDBScheme* scheme,
                   int32_t life_number = -1, StreamData data = {});
    // A change of a table of a stream: "insert", "update" (a row seeded from
    // its id) or "delete" of the row `id`, sent as Apply sends it. False for
    // an unknown stream, table or row.
    bool Change(const std::string& stream, uint32_t table, const std::string& op, int64_t id);
    // A change set of one stream, applied in order; every online channel of
    // the stream gets the rows that pass its filters as one DATA message
    // (more only when they outgrow one message's 0x40000 bytes of record
    // data). False, with nothing applied, for an unknown stream or table,
    // an image of the wrong size or the deletion of a row that is not live
    // or of a log table's row.
    bool Apply(const std::string& stream, const std::vector<RowChange>& changes);
    // A table of a stream (rows stay where they are until the next change).
    const ReplTable* Table(const std::string& stream, const std::string& table) const;
    // The streams in name order, and one of them (null for another name).
    // What they return stays valid while the server lives, and may be read
    // while no other thread changes the server.
    std::vector<std::string> StreamNames() const;
    const ReplStream* Stream(const std::string& name) const;
    ReplStream* Stream(const std::string& name);
    // The next DATA on the latest channel skips a counter; with a stream,
    // on every channel of it (how many).
    bool Gap();
    size_t Gap(const std::string& stream);
    // Another name the stream is served under (a snapshot server's): it
    // resolves and opens as the stream, from the same tables. False for an
    // unknown stream or a name taken.
    bool AddAlias(const std::string& alias, const std::string& stream);
    // Whether the name is an alias of the stream.
    bool IsAliasOf(const std::string& alias, const std::string& stream) const;
    // No DATA and no PING on the stream's channels for ms from now.
    void Silence(const std::string& stream, int64_t ms);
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
    // A CLOSE ends the channel.
    bool Send(const ServerSend& what, uint64_t id = 0);
    // Sends on every open channel of the stream (opened by its name or an
    // alias); how many. A CLOSE or RECONNECT ends the channels.
    size_t Send(const ServerSend& what, const std::string& stream);
    // A CLEAR_DELETED on every open channel of the stream (every stream
    // when empty) that has a table whose tombstones were purged: (its
    // desired index, the table's floor) each. How many were sent.
    size_t ClearDeleted(const std::string& stream);
    // Open channels, and those of one stream.
    size_t OpenChannels(const std::string& stream = {}) const;
    // CLOSE with `reason` on every open channel, which are all forgotten.
    void CloseAll(uint32_t reason);
    // Forgets every channel of the client, each told with a CLOSE 0xA004
    // that goes ahead of whatever still waits for the client (best effort:
    // a client that cannot take it is forgotten all the same). The
    // channels dropped, as "<client> on <stream>".
    std::vector<std::string> DropClient(const std::string& client);
    // One command line of the peer program: "ping", "counted [n]",
    // "close [reason [redirect]]", "reconnect <hex bytes>", "type <n>",
    // "insert|update|delete <stream> <table index> <id>", "gap",
    // "cleardeleted <table> <revision> ...",
    // each optionally followed by "frame", "extras", "chan=<id>",
    // "from=<addr>". False for a line it does not understand.
    bool Command(const std::string& line);
    // Sends by itself, as a server does: after half its ping interval of
    // silence on a channel, a COUNTED_PING (a PING before the first
    // REQUEST). PingDue sends what is due now and returns the milliseconds
    // until the next ping may be due (-1: no pinging); StartPinging runs it
    // on a thread of the server's own until the server is destroyed.
    // Channels whose client was silent too long are closed by it (each
    // named in `dropped`, when given, as "<client> on <stream>").
    int64_t PingDue(std::vector<std::string>* dropped = nullptr);
    void StartPinging();
    // How often an idle reader pings its server (milliseconds).
    static constexpr uint32_t kReaderPingMs = 10000;
    ~ReplServer();

    std::vector<ChannelView> Channels() const;
    // Channels held, open or (when recording) closed.
    size_t ChannelCount() const;
    // Waits until `ready` holds for the channels (or the time-out passes).
    bool WaitFor(const std::function<bool(const std::vector<ChannelView>&)>& ready,
                 int timeout_ms) const;

  private:
    CZvMsgPtr NewReply(uint32_t type) const;
    CZvMsgPtr OpenReply(ZvMsg* request, const std::string& client,
                        const std::shared_ptr<IReplLink>& link);
    CZvMsgPtr SetSchemeReply(ZvMsg* request);
    void TakePost(ZvMsg* msg, uint32_t type, const std::shared_ptr<IReplLink>& link);
    // The rest under the lock: DATA for a REQUEST, and one DATA message.
    void ServeRequest(Channel& channel, const ChannelEvent& request);
    void SendData(Channel& channel, const DataSpec& spec);
    // Rows of a change set that pass the channel's filters, as DATA.
    void SendChanges(Channel& channel, const std::vector<std::pair<uint32_t, ReplRow>>& rows);
    bool SendLocked(const ServerSend& what, Channel& channel);
    // CLOSE on a channel id the server does not hold.
    void CloseUnknown(ZvMsg* msg, uint64_t id, const std::shared_ptr<IReplLink>& link);
    // A channel closed by either side: forgotten unless recording.
    void Forget(uint64_t id);
    void PingLoop();
    // The stream of a name or alias (null for neither), and whether its
    // channels are silenced now. Under the lock.
    ReplStream* FindLocked(const std::string& name) const;
    bool SilentLocked(const ReplStream* stream) const;

    const ReplServerOptions m_options;
    std::string m_address;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::unique_ptr<ReplStream>> m_streams;
    std::map<uint64_t, std::unique_ptr<Channel>> m_channels;
    std::map<std::string, std::string> m_aliases;         // alias -> stream
    std::map<const ReplStream*, int64_t> m_silent_until;  // steady-clock ms
    uint64_t m_next_channel;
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
