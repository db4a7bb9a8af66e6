// What the replication server sends: its own messages on a channel (PING,
// COUNTED_PING, CLOSE, CLEAR_DELETED, RECONNECT, ...), the DATA of a round
// and of change sets, and the commands of the test peer's input.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

#include "repl_server.h"
#include "server_wire.h"

namespace zvexch {

using namespace wire;

namespace {

// Bytes of record data and rows one DATA message carries at most.
constexpr uint32_t kMaxBytes = 0x40000, kMaxRows = 2000;

// The stepped-over fields a frame may carry among the wanted ones.
void PutExtras(std::vector<uint8_t>& b) {
    // A named field: the marker 0xFFFF, then the name and the value, both preceded by their
    // length.
    Put16(b, 0xFFFF);
    Put32(b, 6);
    PutBytes(b, "x-name", 6);
    Put32(b, 3);
    PutBytes(b, "abc", 3);
    const uint8_t sixteen[16] = {1, 2, 3};
    const uint8_t four[4] = {9, 9, 9, 9};
    PutField(b, 21, sixteen, 16, true);
    PutField(b, 20, four, 4, true);
    PutField(b, 17, nullptr, 0, true);
    // The 16 counts the terminating zero after 15 characters.
    PutField(b, 24, "node9.elsewhere", 16, false);
}

}  // namespace

// Sends one message other than DATA, either as a Zv_Replication_S2C message or as a 0x12001 frame,
// and returns what the link says of the post. The caller holds m_mutex. Negative numbers and empty
// strings in `what` mean that the channel's or the server's own value is used, or that the field
// is left out.
bool ReplServer::SendLocked(const ServerSend& what, Channel& channel) {
    // Pings of a silenced stream stop here, before a counter is taken or the last-sent time moves.
    // Other types, such as CLOSE, still go out.
    if ((what.type == 11 || what.type == 12) && SilentLocked(channel.Stream())) return false;
    const uint64_t id = what.channel >= 0 ? static_cast<uint64_t>(what.channel) : channel.Id();
    // Only COUNTED_PING and CLEAR_DELETED take a counter here, from the same source as DATA; the
    // other types carry 0. A counter given in `what` leaves the channel's own sequence where it
    // was.
    uint32_t counter = 0;
    if (what.type == 12 || what.type == 14)
        counter = what.counter >= 0 ? static_cast<uint32_t>(what.counter) : channel.NextCounter();
    const ChanValue chan(id, channel.CurrentSession(), counter);
    const std::string sender = what.sender.empty() ? m_address : what.sender;
    channel.SetLastSent(NowMs());
    if (!what.frame) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, "Zv_Replication_S2C");
        ZvMsgSetType(m, what.type);
        ZvMsgSetAddrFrom(m, sender.c_str());
        ZvMsgSetAddrTo(m, channel.Client().c_str());
        ZvMsgSetField(m, "Zv_Repl_Chan", chan.bytes, sizeof chan.bytes);
        if (what.has_body) ZvMsgSetBody(m, what.body.data(), what.body.size());
        if (!what.redirect.empty())
            ZvMsgSetFieldStr(m, "Zv_Redirect_Address", what.redirect.c_str());
        return what.last ? channel.Link()->PostLast(m) : channel.Link()->Post(m);
    }
    // The frame opens with a block preceded by its length, here three bytes where SendData writes
    // none, so a reader has to go by the length. The zero-terminated sender and the numbered
    // fields follow.
    std::vector<uint8_t> b;
    Put32(b, 3);
    PutBytes(b, "skp", 3);
    PutBytes(b, sender.c_str(), sender.size() + 1);
    // The extras go in before the type, after it and at the end, so a reader meets them in all
    // three places.
    if (what.frame_extras) PutExtras(b);
    PutField(b, 2, &what.type, 4, true);
    if (what.frame_extras) PutExtras(b);
    PutField(b, 4, chan.bytes, 16, true);
    if (what.has_body) PutField(b, 3, what.body.data(), what.body.size(), false);
    if (!what.redirect.empty())
        PutField(b, 8, what.redirect.c_str(), what.redirect.size() + 1, false);
    if (what.flags >= 0) {
        const uint32_t flags = static_cast<uint32_t>(what.flags);
        PutField(b, 14, &flags, 4, true);
    }
    if (what.frame_extras) PutExtras(b);
    return channel.Link()->PostFrame(0x12001, b);
}

// The body is a four-byte count and then 12 bytes an entry: the table and the revision, lowest
// byte first. One entry makes 16 bytes, and revision 300 is written 2C 01 followed by six zeros.
// The base keeps its other settings, such as the frame form or a foreign sender.
ServerSend ReplServer::ClearDeletedMessage(const std::vector<std::pair<uint32_t, int64_t>>& entries,
                                           ServerSend base) {
    base.type = 14;
    base.has_body = true;
    base.body.clear();
    Put32(base.body, static_cast<uint32_t>(entries.size()));
    for (const auto& [table, revision] : entries) {
        Put32(base.body, table);
        for (int i = 0; i < 8; ++i)
            base.body.push_back(static_cast<uint8_t>(static_cast<uint64_t>(revision) >> (8 * i)));
    }
    return base;
}

bool ReplServer::Send(const ServerSend& what, uint64_t id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_channels.empty()) return false;
    // Id 0 picks the last channel in the map; the check for an empty map above makes std::prev
    // valid.
    const auto it = id == 0 ? std::prev(m_channels.end()) : m_channels.find(id);
    if (it == m_channels.end()) return false;
    const bool sent = SendLocked(what, *it->second);
    // A CLOSE under the channel's own id ends it. One sent under another id does not name this
    // channel, so it stays.
    if (what.type == 13 && what.channel < 0) Forget(it->first);
    m_changed.notify_all();
    return sent;
}

// The caller holds m_mutex. Stream names win over aliases, and an alias is followed one step only.
ReplStream* ReplServer::FindLocked(const std::string& name) const {
    auto it = m_streams.find(name);
    if (it == m_streams.end()) {
        const auto alias = m_aliases.find(name);
        if (alias != m_aliases.end()) it = m_streams.find(alias->second);
    }
    return it == m_streams.end() ? nullptr : it->second.get();
}

// The silence ends by the clock: an expired entry stays in the map and no longer matters. It is
// kept by stream, so it covers all channels of that stream.
bool ReplServer::SilentLocked(const ReplStream* stream) const {
    const auto it = m_silent_until.find(stream);
    return it != m_silent_until.end() && NowMs() < it->second;
}

bool ReplServer::AddAlias(const std::string& alias, const std::string& stream) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The target must be a stream's own name, which keeps aliases one step long. A name that
    // already leads to a stream is refused, so an alias cannot hide a stream or be pointed
    // elsewhere.
    if (m_streams.count(stream) == 0 || FindLocked(alias) != nullptr) return false;
    m_aliases[alias] = stream;
    return true;
}

bool ReplServer::IsAliasOf(const std::string& alias, const std::string& stream) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_aliases.find(alias);
    return it != m_aliases.end() && it->second == stream;
}

void ReplServer::Silence(const std::string& stream, int64_t ms) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // A new call replaces the deadline, even with an earlier one: 5000 ms followed at once by 100
    // ms leaves about 100 ms.
    if (const ReplStream* s = FindLocked(stream)) m_silent_until[s] = NowMs() + ms;
}

size_t ReplServer::Send(const ServerSend& what, const std::string& stream) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const ReplStream* s = FindLocked(stream);
    // The ids are gathered first, so that Forget in the second loop cannot disturb a walk over
    // m_channels.
    std::vector<uint64_t> ids;
    for (auto& [id, c] : m_channels)
        if (s != nullptr && c->Stream() == s && !c->Closed()) ids.push_back(id);
    // A CLOSE or RECONNECT ends the channel: the reader opens anew.
    for (const uint64_t id : ids) {
        SendLocked(what, *m_channels[id]);
        if ((what.type == 13 || what.type == 15) && what.channel < 0) Forget(id);
    }
    m_changed.notify_all();
    // Counts the channels addressed, whether or not their link took the message.
    return ids.size();
}

size_t ReplServer::ClearDeleted(const std::string& stream) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const ReplStream* s = stream.empty() ? nullptr : FindLocked(stream);
    size_t sent = 0;
    for (auto& [id, c] : m_channels) {
        if (c->Closed() || (s != nullptr && c->Stream() != s)) continue;
        // The table number sent is the position in the channel's own list of codecs, not the
        // table's index in the stream. A floor of 0 means nothing was purged, and a channel with
        // no entries gets no message.
        std::vector<std::pair<uint32_t, int64_t>> entries;
        const std::vector<TableCodec>& codecs = c->Codecs();
        for (size_t t = 0; t < codecs.size(); ++t)
            if (codecs[t].table->Floor() > 0)
                entries.emplace_back(static_cast<uint32_t>(t), codecs[t].table->Floor());
        if (entries.empty()) continue;
        SendLocked(ClearDeletedMessage(entries), *c);
        ++sent;
    }
    m_changed.notify_all();
    return sent;
}

size_t ReplServer::OpenChannels(const std::string& stream) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const ReplStream* s = stream.empty() ? nullptr : FindLocked(stream);
    size_t n = 0;
    for (const auto& [id, c] : m_channels)
        if (!c->Closed() && (s == nullptr || c->Stream() == s)) ++n;
    return n;
}

// Sends a CLOSE with the reason on the open channels, and forgets them only after the walk over
// m_channels has ended.
void ReplServer::CloseAll(uint32_t reason) {
    std::lock_guard<std::mutex> guard(m_mutex);
    ServerSend close;
    close.type = 13;
    close.has_body = true;
    Put32(close.body, reason);
    std::vector<uint64_t> ids;
    for (auto& [id, c] : m_channels) {
        if (c->Closed()) continue;
        SendLocked(close, *c);
        ids.push_back(id);
    }
    for (uint64_t id : ids) Forget(id);
    m_changed.notify_all();
}

// A client may hold several channels; all its open ones are closed. The message is marked as the
// last, so SendLocked hands it to PostLast rather than Post.
std::vector<std::string> ReplServer::DropClient(const std::string& client) {
    std::lock_guard<std::mutex> guard(m_mutex);
    ServerSend close;
    close.type = 13;
    close.has_body = true;
    close.last = true;
    Put32(close.body, zverr::REPL_PROTOCOL_ERROR);
    std::vector<uint64_t> ids;
    std::vector<std::string> dropped;
    for (auto& [id, c] : m_channels) {
        if (c->Client() != client || c->Closed()) continue;
        SendLocked(close, *c);
        ids.push_back(id);
        // Taken down while the channel is still there to ask, before Forget.
        dropped.push_back(c->Client() + " on " + c->Stream()->Name());
    }
    for (uint64_t id : ids) Forget(id);
    m_changed.notify_all();
    return dropped;
}

// Runs one input line. The first word is the command; options such as frame or chan= may stand
// anywhere after it, and the remaining words are its arguments in order. No lock is taken here,
// because Send, Change and Gap lock m_mutex themselves and it is not recursive. False means an
// unknown command, a number that does not parse or a refusal further down.
bool ReplServer::Command(const std::string& line) try {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return false;
    ServerSend s;
    std::vector<std::string> args;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "frame")
            s.frame = true;
        else if (w == "extras")
            s.frame = s.frame_extras = true;
        else if (w.rfind("chan=", 0) == 0)
            s.channel = static_cast<int64_t>(std::stoull(w.substr(5), nullptr, 0));
        else if (w.rfind("from=", 0) == 0)
            s.sender = w.substr(5);
        else
            args.push_back(w);
    }
    const std::string& what = words[0];
    if (what == "ping") {
        s.type = 11;
    } else if (what == "counted") {
        s.type = 12;
        // Base 0 takes decimal, 0x and octal forms, while the reason of a close below is
        // hexadecimal without a prefix: "close 10" sends 16.
        if (!args.empty()) s.counter = static_cast<int64_t>(std::stoul(args[0], nullptr, 0));
    } else if (what == "close") {
        s.type = 13;
        if (!args.empty()) {
            const uint32_t reason = static_cast<uint32_t>(std::stoul(args[0], nullptr, 16));
            s.has_body = true;
            Put32(s.body, reason);
        }
        if (args.size() > 1) s.redirect = args[1];
    } else if (what == "reconnect") {
        s.type = 15;
        s.has_body = true;
        // Two hex digits make a byte, and an odd last digit makes one by itself: "0a1" gives 0A
        // 01. Without an argument the body is present but empty.
        for (size_t i = 0; i + 1 < (args.empty() ? 0 : args[0].size() + 1); i += 2)
            s.body.push_back(static_cast<uint8_t>(std::stoul(args[0].substr(i, 2), nullptr, 16)));
    } else if ((what == "insert" || what == "update" || what == "delete") && args.size() == 3) {
        return Change(args[0], static_cast<uint32_t>(std::stoul(args[1])), what,
                      std::stoll(args[2]));
    } else if (what == "cleardeleted" && args.size() % 2 == 0) {
        // The arguments are pairs of table and revision: "cleardeleted 0 12 3 40" makes two
        // entries. With none, the message has a count of 0.
        std::vector<std::pair<uint32_t, int64_t>> entries;
        for (size_t i = 0; i < args.size(); i += 2)
            entries.emplace_back(static_cast<uint32_t>(std::stoul(args[i])),
                                 std::stoll(args[i + 1]));
        // Passing s as the base keeps options already read, such as frame or from=.
        s = ClearDeletedMessage(entries, s);
    } else if (what == "gap") {
        return Gap();
    } else if (what == "type" && !args.empty()) {
        s.type = static_cast<uint32_t>(std::stoul(args[0], nullptr, 0));
    } else {
        return false;
    }
    return Send(s);
} catch (const std::exception&) {
    return false;  // a number that does not read
}

// Does one pass over the channels: pings those that have been quiet for half the interval and
// closes those whose client has not been heard for the limit. Returns the milliseconds until the
// next pass is due, at least 1, or -1 when pinging is off. With an interval of 1000 and a channel
// last sent to 200 ms ago, that is at most 300.
int64_t ReplServer::PingDue(std::vector<std::string>* dropped) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_options.ping_interval == 0) return -1;
    const int64_t half = std::max<int64_t>(m_options.ping_interval / 2, 1);
    // The default is three times the longer of the two intervals, so a short ping interval here
    // does not cut off clients that speak only every kReaderPingMs.
    const int64_t limit = m_options.silent_limit != 0
                              ? m_options.silent_limit
                              : 3 * int64_t{std::max(m_options.ping_interval, kReaderPingMs)};
    const int64_t now = NowMs();
    int64_t next = half;
    std::vector<uint64_t> silent;
    for (auto& [id, c] : m_channels) {
        if (c->Closed()) continue;
        const int64_t unheard = now - c->LastHeard();
        if (unheard >= limit) {
            // Closed after the loop, as Forget must not run during the walk. The channel gets no
            // ping.
            silent.push_back(id);
            continue;
        }
        next = std::min(next, limit - unheard);
        // Checked after the limit, so a client that has gone away is still dropped while its
        // stream is silenced.
        if (SilentLocked(c->Stream())) continue;
        const int64_t quiet = now - c->LastSent();
        if (quiet >= half) {
            ServerSend s;
            // The counted ping is used only once the channel has had a round; before that a plain
            // one goes out, which takes no counter.
            s.type = c->Rounds() > 0 ? 12 : 11;
            SendLocked(s, *c);
        } else {
            next = std::min(next, half - quiet);
        }
    }
    ServerSend close;
    close.type = 13;
    close.has_body = true;
    Put32(close.body, zverr::REPL_PROTOCOL_ERROR);
    for (const uint64_t id : silent) {
        // The order matters: the name and the CLOSE need the channel, so Forget comes last.
        Channel& c = *m_channels[id];
        if (dropped) dropped->push_back(c.Client() + " on " + c.Stream()->Name());
        SendLocked(close, c);
        Forget(id);
    }
    if (!silent.empty()) m_changed.notify_all();
    return std::max<int64_t>(next, 1);
}

void ReplServer::StartPinging() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // A second call finds the thread running and does nothing, so there is one pinger at a time.
    if (m_pinger.joinable() || m_options.ping_interval == 0) return;
    m_pinger = std::thread([this] { PingLoop(); });
}

void ReplServer::PingLoop() {
    // A wait lasts an eighth of the interval at most, 125 ms for 1000, so channels opened
    // meanwhile are soon looked at. The minimum of 5 also keeps the bounds of the clamp below in
    // order.
    const int64_t step = std::max<int64_t>(m_options.ping_interval / 8, 5);
    for (;;) {
        // Called before the lock is taken, because PingDue locks m_mutex itself.
        const int64_t next = PingDue();
        std::unique_lock<std::mutex> lock(m_mutex);
        // Tested under the lock before waiting, so a stop set during PingDue is not slept through;
        // it is tested again after the wait, which any notification can end early.
        if (m_stopping) return;
        m_changed.wait_for(lock, std::chrono::milliseconds(std::clamp<int64_t>(next, 5, step)));
        if (m_stopping) return;
    }
}

// Encodes one DATA message (type 9) and posts it in the form the stream is set to. The caller
// holds m_mutex. For a silenced stream the data is dropped, not queued, and no counter is used up.
void ReplServer::SendData(Channel& channel, const DataSpec& spec) {
    if (SilentLocked(channel.Stream())) return;
    const EncodedData e = EncodeData(spec);
    const ChanValue chan(channel.Id(), channel.CurrentSession(), channel.NextCounter());
    channel.SetLastSent(NowMs());
    if (!channel.Stream()->Data().frame) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, "Zv_Replication_S2C");
        ZvMsgSetType(m, 9);
        ZvMsgSetAddrFrom(m, m_address.c_str());
        ZvMsgSetAddrTo(m, channel.Client().c_str());
        ZvMsgSetField(m, "Zv_Repl_Chan", chan.bytes, sizeof chan.bytes);
        ZvMsgSetField(m, "Zv_Repl_DataInfo", e.info.data(), e.info.size());
        // The revision list and the null flags are left out when there are none, in both forms.
        if (!e.rdi2.empty()) ZvMsgSetField(m, "ZvRDI2", e.rdi2.data(), e.rdi2.size());
        if (e.has_nulls) ZvMsgSetField(m, "Zv_Repl_Null_Fields", e.nulls.data(), e.nulls.size());
        ZvMsgSetBody(m, e.body.data(), e.body.size());
        channel.Link()->Post(m);
        return;
    }
    std::vector<uint8_t> b;
    // A zero length: no leading block before the sender.
    Put32(b, 0);
    PutBytes(b, m_address.c_str(), m_address.size() + 1);
    const uint32_t type = 9;
    PutField(b, 2, &type, 4, true);
    PutField(b, 4, chan.bytes, 16, true);
    PutField(b, 5, e.info.data(), e.info.size(), false);
    if (!e.rdi2.empty()) PutField(b, 6, e.rdi2.data(), e.rdi2.size(), false);
    if (e.has_nulls) PutField(b, 7, e.nulls.data(), e.nulls.size(), false);
    PutField(b, 3, e.body.data(), e.body.size(), false);
    channel.Link()->PostFrame(0x12001, b);
}

// Serves one round: the rows of the channel's tables from the revisions asked for, filtered and
// split into DATA messages, the last of which closes the round. The caller holds m_mutex
// throughout. That keeps the row pointers valid and makes the heads match the rows sent.
void ReplServer::ServeRequest(Channel& channel, const ChannelEvent& request) {
    const ReplStream& stream = *channel.Stream();
    const StreamData& d = stream.Data();
    std::vector<TableCodec>& codecs = channel.Codecs();
    DataSpec base;
    base.compress = d.compress;
    base.nulls = d.nulls;
    const uint32_t ack = d.ack ? 0x8 : 0;
    std::vector<std::pair<uint32_t, int64_t>> heads;
    for (const TableCodec& c : codecs) heads.emplace_back(c.wire_index, c.table->Head());
    // Closes the round: flag 0x4 goes on this message alone, along with the head revisions of all
    // the channel's tables. Only then does the channel go online, and from there on Apply sends it
    // changes.
    auto last = [&](DataSpec spec) {
        spec.flags |= 0x4 | ack;
        spec.rdi2 = heads;
        SendData(channel, spec);
        channel.SetOnline(true);
    };
    // These requests get just the closing message, with the heads and no rows.
    if (request.type == 6 || codecs.empty()) {
        last(base);
        return;
    }
    std::vector<TableRun> pending;
    uint32_t bytes = 0, rows = 0;
    auto flush = [&](bool final) {
        DataSpec spec = base;
        spec.runs = std::move(pending);
        // A moved-from vector has no certain content, so it is cleared before it is filled again.
        pending.clear();
        bytes = rows = 0;
        if (final) {
            last(std::move(spec));
        } else {
            spec.flags |= ack;
            SendData(channel, spec);
        }
    };
    // A table asked for from below its tombstone floor: the client is told
    // that everything below the floor is gone, and gets all live rows.
    std::vector<int64_t> starts(codecs.size(), 0);
    std::vector<std::pair<uint32_t, int64_t>> purged;
    for (size_t t = 0; t < codecs.size(); ++t) {
        // A table the request gives no revision for starts at 0, with all live rows.
        starts[t] = t < request.revisions.size() ? request.revisions[t] : 0;
        const int64_t floor = codecs[t].table->Floor();
        // With a floor of 10, a request from 4 is reported and restarted at 0, while one from 10
        // goes on as asked. A start of 0 needs no report, being a full copy already.
        if (starts[t] > 0 && starts[t] < floor) {
            purged.emplace_back(static_cast<uint32_t>(t), floor);
            starts[t] = 0;
        }
    }
    // Sent ahead of the DATA, so the client learns what is gone before the live rows arrive.
    if (!purged.empty()) SendLocked(ClearDeletedMessage(purged), channel);
    for (size_t t = 0; t < codecs.size(); ++t) {
        const int64_t from = starts[t];
        const std::vector<const ReplRow*> all = codecs[t].table->From(from);
        TableRun run;
        run.codec = &codecs[t];
        for (size_t i = 0; i < all.size(); ++i) {
            // Filters go by the position in the channel's codecs, the table numbering the client
            // uses.
            if (!channel.Filters().Passes(static_cast<uint32_t>(t), *codecs[t].table, *all[i]))
                continue;
            const uint32_t size = EncodedRowSize(codecs[t], *all[i]);
            // The limits apply only once the message holds a row, so a row larger than kMaxBytes
            // still goes out, alone. Otherwise 262000 bytes and a row of 200 would pass 262144,
            // and the message is sent first.
            if (!run.rows.empty() || !pending.empty())
                if (bytes + size > kMaxBytes || rows + 1 > kMaxRows) {
                    // The part gathered so far joins the message before the flush, with eof still
                    // false because the table goes on in a new run.
                    if (!run.rows.empty()) pending.push_back(std::move(run));
                    run = TableRun{};
                    run.codec = &codecs[t];
                    flush(false);
                }
            run.rows.push_back(all[i]);
            bytes += size;
            ++rows;
        }
        // Set only on a table's last run. After a split the row that caused it is already in the
        // new run, so the mark is not lost; a table with no rows to send has no run at all.
        run.eof = true;
        if (!run.rows.empty()) pending.push_back(std::move(run));
    }
    // Runs even with nothing pending, as the client needs the closing message.
    flush(true);
}

// Makes a single change with seeded values and hands it to Apply. Insert and update do the same
// thing: either one creates the row or replaces it.
bool ReplServer::Change(const std::string& stream_name, uint32_t table, const std::string& op,
                        int64_t id) {
    RowChange c;
    c.table = table;
    c.id = id;
    if (op == "delete") {
        c.remove = true;
    } else if (op == "insert" || op == "update") {
        // Held only while the image is made. It is released at the end of this branch, because
        // Apply locks the same mutex again.
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_streams.find(stream_name);
        if (it == m_streams.end() || table >= it->second->Tables().size()) return false;
        const ReplTable& t = *it->second->Tables()[table];
        // The head serves as the salt, so successive versions of a row get different values.
        t.SeededImage(id, static_cast<uint32_t>(t.Head()), it->second->Data().nulls, &c.image,
                      &c.nulls);
    } else {
        return false;
    }
    return Apply(stream_name, {c});
}

// Makes a set of changes to one stream and sends them to its online channels, all under one lock,
// so no round can see half a set. The name must be the stream's own; aliases are not looked up.
bool ReplServer::Apply(const std::string& stream_name, const std::vector<RowChange>& changes) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_streams.find(stream_name);
    if (it == m_streams.end()) return false;
    ReplStream& stream = *it->second;
    // Checked whole first: a change that cannot be made applies nothing. A
    // deletion needs the row live as the changes before it in the set leave it.
    for (size_t k = 0; k < changes.size(); ++k) {
        const RowChange& c = changes[k];
        if (c.table >= stream.Tables().size()) return false;
        const ReplTable& t = *stream.Tables()[c.table];
        if (!c.remove) {
            // The same sizes Put insists on, so it cannot refuse a row halfway through the set.
            if (c.image.size() != t.StructSize() ||
                (!c.nulls.empty() && c.nulls.size() != t.Fields().size()))
                return false;
            continue;
        }
        // A put of id 5 followed by its deletion is accepted even if 5 was not there before, while
        // two deletions of 5 in a row are refused. The last earlier change to the same row
        // decides.
        bool live = t.IsLive(c.id);
        for (size_t j = 0; j < k; ++j)
            if (changes[j].table == c.table && changes[j].id == c.id) live = !changes[j].remove;
        if (t.LogOnly() || !live) return false;
    }
    // The rows as applied, kept only when a channel is there to get them.
    bool online = false;
    for (const auto& [id, c] : m_channels)
        online = online || (c->Stream() == &stream && c->Online() && !c->Closed());
    // Copies rather than pointers: a later change in the set may overwrite or purge the same row,
    // and the channels are to get each version with its own revision.
    std::vector<std::pair<uint32_t, ReplRow>> applied;
    applied.reserve(online ? changes.size() : 0);
    for (const RowChange& c : changes) {
        ReplTable& t = *stream.Tables()[c.table];
        const ReplRow* row =
            c.remove ? (t.Delete(c.id), t.Find(c.id)) : t.Put(c.id, c.image, c.nulls);
        // A purged tombstone leaves no row to send.
        if (online && row != nullptr) applied.emplace_back(c.table, *row);
    }
    // The changes stand even with nobody online; a channel that comes later finds them in its
    // round.
    if (!online) return true;
    for (auto& [id, c] : m_channels)
        if (c->Stream() == &stream && c->Online() && !c->Closed()) SendChanges(*c, applied);
    return true;
}

// Sends an applied set to one channel, with the rows grouped into one run a codec and split by the
// same limits as a round. The messages carry flag 0x10 instead of the 0x4 that closes a round.
void ReplServer::SendChanges(Channel& channel,
                             const std::vector<std::pair<uint32_t, ReplRow>>& rows) {
    const ReplStream& stream = *channel.Stream();
    const std::vector<TableCodec>& codecs = channel.Codecs();
    std::vector<TableRun> runs;
    std::map<size_t, size_t> run_of;     // codec -> its run in `runs`
    std::map<size_t, int64_t> last_rev;  // codec -> the set's last revision of its table
    uint32_t bytes = 0, count = 0;
    auto flush = [&] {
        if (runs.empty()) return;
        DataSpec spec;
        spec.flags = 0x10 | (stream.Data().ack ? 0x8 : 0);
        spec.compress = stream.Data().compress;
        spec.nulls = stream.Data().nulls;
        // Lists only the tables that have rows in this message.
        for (const auto& [codec, run] : run_of)
            spec.rdi2.emplace_back(codecs[codec].wire_index, last_rev[codec]);
        spec.runs = std::move(runs);
        SendData(channel, spec);
        // Cleared together with run_of, which holds positions in this vector.
        runs.clear();
        run_of.clear();
        bytes = count = 0;
    };
    for (const auto& [table, row] : rows) {
        const ReplTable* t = stream.Tables()[table].get();
        for (size_t ci = 0; ci < codecs.size(); ++ci) {
            // No break after a match: if several codecs stand for the same table, the row goes out
            // for each of them under its own filter.
            if (codecs[ci].table != t) continue;
            // Noted before the filter, so revisions the client is not shown still count towards
            // its table.
            last_rev[ci] = row.revision;
            if (!channel.Filters().Passes(static_cast<uint32_t>(ci), *t, row)) continue;
            const uint32_t size = EncodedRowSize(codecs[ci], row);
            // As in a round, a row over the limit is let through when the message is empty.
            if (bytes > 0 && (bytes + size > kMaxBytes || count + 1 > kMaxRows)) flush();
            auto r = run_of.find(ci);
            if (r == run_of.end()) {
                // A position, not a pointer, since adding runs may move the vector's elements.
                r = run_of.emplace(ci, runs.size()).first;
                runs.push_back(TableRun{&codecs[ci], {}, false});
            }
            // Points into the caller's rows, which outlive the flush at the end.
            runs[r->second].rows.push_back(&row);
            bytes += size;
            ++count;
        }
    }
    flush();
}

bool ReplServer::Gap() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_channels.empty()) return false;
    // The last channel in the map, as for Send with id 0.
    std::prev(m_channels.end())->second->Gap();
    return true;
}

size_t ReplServer::Gap(const std::string& stream) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // An unknown name gives null, which matches no channel below, so the result is 0.
    const ReplStream* s = FindLocked(stream);
    size_t n = 0;
    for (auto& [id, c] : m_channels)
        if (s != nullptr && c->Stream() == s && !c->Closed()) {
            c->Gap();
            ++n;
        }
    return n;
}

}  // namespace zvexch
