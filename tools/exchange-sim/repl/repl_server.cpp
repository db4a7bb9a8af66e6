/*
 * Answers a replication client from service resolve to row requests. Take sorts messages by
 * address, category and kind: requests awaiting an answer go to OpenReply or SetSchemeReply, posts
 * go to TakePost. A client first opens a channel, then sets its scheme, and only then are its row
 * requests served. Streams, channels, address and override are shared under m_mutex, and m_changed
 * wakes the callers of WaitFor after a change. Overrides and WaitFor conditions run without the
 * mutex, so they may call back into the server.
 */
#include "repl_server.h"

#include <chrono>
#include <cstring>

#include "server_wire.h"
#include "zvsys/compose.h"
#include "zvsys/scheme_block.h"

namespace zvexch {

namespace {

using wire::Text;

// The result code is ignored: v keeps def unless the call writes to it.
uint32_t U32(ZvMsg* msg, const char* name, uint32_t def = 0) {
    uint32_t v = def;
    ZvMsgCopyFieldUINT32(msg, name, &v);
    return v;
}

std::vector<int64_t> Revisions(ZvMsg* msg) {
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(msg, &body, &size);
    // Only whole 8-byte values count: a body of 20 bytes gives two revisions and its last 4 bytes
    // are dropped. An empty body gives an empty list.
    std::vector<int64_t> out(size / 8);
    if (body && !out.empty()) std::memcpy(out.data(), body, out.size() * 8);
    return out;
}

// Frees the table scheme when the scope ends, including on the early returns below. It has a
// single owner and must not be copied, or the same pointer would be freed twice.
struct TablePtr {
    NS_ZvSysScheme::ZvDBTableScheme* p = nullptr;
    ~TablePtr() { ZvSchemeFreeTableScheme(p); }
};

// Size and precision must agree before types are looked at. Types match as whole strings, or by
// first letter for the pairs z with b and s with d, in either direction.
bool FieldsMatch(const ZvFieldInfo& a, const ZvFieldInfo& b) {
    if (a.size != b.size || a.precision != b.precision) return false;
    if (std::strcmp(a.type, b.type) == 0) return true;
    const char x = a.type[0], y = b.type[0];
    return (x == 'z' && y == 'b') || (x == 'b' && y == 'z') || (x == 's' && y == 'd') ||
           (x == 'd' && y == 's');
}

}  // namespace

// Walks the sub scheme only, so tables and fields that just the main scheme has do not matter, and
// a sub scheme without tables passes. When the table count itself cannot be read, the result is
// false and the reason is left untouched.
bool IsSubScheme(NS_ZvSysScheme::ZvDBScheme* main, NS_ZvSysScheme::ZvDBScheme* sub,
                 std::string* reason) {
    uint32_t tables = 0;
    if (ZvSchemeGetTableCount(sub, &tables) != 0) return false;
    for (uint32_t t = 0; t < tables; ++t) {
        TablePtr s, m;
        ZvSchemeGetTableByIndex(sub, t, &s.p);
        char name[256] = {};
        uint32_t size = sizeof name;
        ZvSchemeGetTableName(s.p, name, &size);
        if (ZvSchemeGetTableByName(main, name, &m.p) != 0) {
            *reason = std::string("no table ") + name;
            return false;
        }
        uint32_t fields = 0;
        ZvSchemeGetFieldCount(s.p, &fields);
        for (uint32_t f = 0; f < fields; ++f) {
            ZvFieldInfo fs, fm;
            ZvSchemeGetFieldInfoByIndex(s.p, f, &fs);
            // Fields are paired by name, not position, so the client may list them in another
            // order than the server.
            if (ZvSchemeGetFieldInfoByName(m.p, fs.name, &fm) != 0 || !FieldsMatch(fs, fm)) {
                *reason = std::string("field ") + name + "." + fs.name;
                return false;
            }
        }
    }
    return true;
}

// The argument is moved into m_options, so the later initialisers must read from m_options. This
// works because m_options is declared before the members that use it.
ReplServer::ReplServer(ReplServerOptions options)
    : m_options(std::move(options)),
      m_address(m_options.address),
      m_next_channel(m_options.first_channel) {}

ReplServer::~ReplServer() {
    {
        // The flag is set under the mutex, so a thread that tests it under the same mutex before
        // waiting cannot miss the notification.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Joined after the lock is released, because a thread that still needs m_mutex could otherwise
    // never end. Destroying a std::thread that is still joinable would terminate the program.
    if (m_pinger.joinable()) m_pinger.join();
}

std::string ReplServer::Address() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_address;
}

void ReplServer::SetAddress(const std::string& address) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_address = address;
}

void ReplServer::AddStream(const std::string& name, NS_ZvSysScheme::ZvDBScheme* scheme,
                           int32_t life_number, StreamData data) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_streams[name] = std::make_unique<ReplStream>(name, scheme, life_number, data);
}

const ReplTable* ReplServer::Table(const std::string& stream, const std::string& table) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Searches m_streams alone and does not look at m_aliases, as do both Stream methods. Resolve
    // and OpenReply go through FindLocked instead.
    const auto it = m_streams.find(stream);
    if (it == m_streams.end()) return nullptr;
    const int32_t i = it->second->TableIndex(table);
    return i < 0 ? nullptr : it->second->Tables()[static_cast<size_t>(i)].get();
}

std::vector<std::string> ReplServer::StreamNames() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> out;
    for (const auto& [name, s] : m_streams) out.push_back(name);
    return out;
}

const ReplStream* ReplServer::Stream(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_streams.find(name);
    return it == m_streams.end() ? nullptr : it->second.get();
}

ReplStream* ReplServer::Stream(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_streams.find(name);
    return it == m_streams.end() ? nullptr : it->second.get();
}

void ReplServer::SetOverride(Override o) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_override = std::move(o);
}

// The caller must hold m_mutex, as OpenReply and SetSchemeReply do. The address is read directly
// because Address would lock the same non-recursive mutex again and hang.
CZvMsgPtr ReplServer::NewReply(uint32_t type) const {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetCategory(m, "Zv_Replication_S2C");
    ZvMsgSetType(m, type);
    ZvMsgSetAddrFrom(m, m_address.c_str());
    return m;
}

CZvMsgPtr ReplServer::Resolve(ZvMsg* request) {
    uint32_t type = 0;
    ZvMsgGetType(request, &type);
    // An empty pointer tells the caller that this was no resolve request, which differs from the
    // negative answer given for an unknown service.
    if (Text(request, "Zv_Category") != "Zv_System" || type != 9) return CZvMsgPtr();
    // The body: the service name as "c" (a length counting the terminator,
    // then the text), then the excluded addresses.
    const char* name = nullptr;
    std::string service;
    if (ZvMsgParseBodyGetPointer(request, "c", &name) == 0 && name != nullptr) service = name;
    CZvMsgPtr answer;
    ZvMsgCreateMessage(answer.Put());
    ZvMsgSetCategory(answer, "Zv_System");
    bool known;
    std::string address;
    Override o;
    {
        // What the answer needs is copied out here, so that the override below is called with the
        // mutex free.
        std::lock_guard<std::mutex> guard(m_mutex);
        known = FindLocked(service) != nullptr;
        address = m_address;
        o = m_override;
    }
    if (known) {
        ZvMsgSetType(answer, 9);
        ZvMsgSetBodyStr(answer, address.c_str());
    } else {
        ZvMsgSetType(answer, 0);
        const uint32_t code = zverr::SERV_NO_SERVICE;
        ZvMsgSetBody(answer, &code, 4);
    }
    if (o) o(request, &answer);
    return answer;
}

// Checks run in a fixed order, version, then stream, then channel limit, and the first failure
// decides the reason. No channel id is used up by a rejected open.
CZvMsgPtr ReplServer::OpenReply(ZvMsg* request, const std::string& client,
                                const std::shared_ptr<IReplLink>& link) {
    // A request without this field reads as 0 and so is rejected as too old.
    const uint32_t offered = U32(request, "Zv_Repl_Ver");
    const std::string name = Text(request, "Zv_Service_To");
    std::lock_guard<std::mutex> guard(m_mutex);
    auto reject = [&](uint32_t reason) {
        CZvMsgPtr r = NewReply(2);
        ZvMsgComposeBody(r, "u4", reason);
        return r;
    };
    if (offered < 10) return reject(zverr::REPL_PROTOCOL_VERSION_MISMATCH);
    ReplStream* const stream = FindLocked(name);
    if (stream == nullptr) return reject(zverr::REPL_NO_SERVICE);
    // When recording, closed channels stay in the map, so its size may exceed the number in use.
    // The count is made only once the size reaches the limit: with a limit of 4096 and 4096 held,
    // one of them closed, 4095 are open and the client is let in.
    if (m_channels.size() >= m_options.max_channels) {
        size_t open = 0;
        for (const auto& [id, c] : m_channels) open += c->Closed() ? 0 : 1;
        if (open >= m_options.max_channels) return reject(zverr::REPL_TOO_MANY_CONNECTIONS);
    }
    // A client that offers 16 to a server limited to 14 gets 14, and one that offers 12 gets 12.
    // BuildCodecs later chooses the table layout by this number.
    const uint32_t version = std::min(offered, m_options.max_protocol);
    const uint64_t id = m_next_channel++;
    m_channels[id] = std::make_unique<Channel>(id, stream, version, client, link);
    // Both times start at the open, so silence is measured from here and not from zero.
    m_channels[id]->SetLastSent(wire::NowMs());
    m_channels[id]->SetLastHeard(wire::NowMs());
    m_channels[id]->SetExtra(Text(request, "Zv_Repl_Extra"));
    CZvMsgPtr r = NewReply(1);
    const wire::ChanValue chan(id, 0, 0);
    ZvMsgSetField(r, "Zv_Repl_Chan", chan.bytes, sizeof chan.bytes);
    ZvMsgSetFieldUINT32(r, "Zv_Repl_Ver", version);
    uint64_t size = 0;
    // The first call, without a buffer, asks for the size, and the second fills a block of that
    // size.
    ZvSchemeSaveSchemeToBlock(stream->Scheme(), nullptr, &size);
    std::vector<uint8_t> block(size);
    ZvSchemeSaveSchemeToBlock(stream->Scheme(), block.data(), &size);
    ZvMsgComposeBody(r, "b", static_cast<const void*>(block.data()), size);
    ZvMsgSetFieldStr(r, "Zv_Repl_Token", m_options.token.c_str());
    ZvMsgSetFieldUINT32(r, "Zv_Repl_Flags", m_options.flags);
    if (m_options.ping_interval != 0)
        ZvMsgSetFieldUINT32(r, "Zv_Repl_Ping_Interval", m_options.ping_interval);
    m_changed.notify_all();
    return r;
}

namespace {

// How each desired table goes to the channel: from protocol 14 the server's
// table with all its fields in its order; below, the desired fields only.
void BuildCodecs(Channel& channel, NS_ZvSysScheme::ZvDBScheme* desired) {
    const ReplStream& stream = *channel.Stream();
    std::vector<TableCodec>& codecs = channel.Codecs();
    // A client may set its scheme again on the same channel, and the new list then replaces the
    // old one.
    codecs.clear();
    uint32_t count = 0;
    ZvSchemeGetTableCount(desired, &count);
    for (uint32_t t = 0; t < count; ++t) {
        TablePtr table;
        ZvSchemeGetTableByIndex(desired, t, &table.p);
        char name[256] = {};
        uint32_t size = sizeof name;
        ZvSchemeGetTableName(table.p, name, &size);
        const int32_t st = stream.TableIndex(name);
        if (st < 0) continue;
        TableCodec c;
        c.table = stream.Tables()[static_cast<size_t>(st)].get();
        // Suppose the client wants two fields of the server's table 2 and nothing else. From
        // version 14 the wire index is 2 and all the table's fields are sent; below it the index
        // is 0, the table's place in the client's scheme, and just the two fields go out.
        if (channel.Version() >= 14) {
            c.wire_index = static_cast<uint32_t>(st);
            for (uint32_t f = 0; f < c.table->Fields().size(); ++f) c.fields.push_back(f);
            c.raw = stream.Data().raw_copy;
            c.server_order = true;
        } else {
            c.wire_index = t;
            uint32_t fields = 0;
            ZvSchemeGetFieldCount(table.p, &fields);
            TablePtr server_table;
            ZvSchemeGetTableByName(stream.Scheme(), name, &server_table.p);
            for (uint32_t f = 0; f < fields; ++f) {
                ZvFieldInfo info;
                ZvSchemeGetFieldInfoByIndex(table.p, f, &info);
                uint32_t index = 0;
                // Turns the client's field into the server's index, since rows are stored in the
                // server's layout. The list keeps the client's order, which is why server_order is
                // false and null bits begin at field 0.
                ZvSchemeGetFieldIndexByName(server_table.p, info.name, &index);
                c.fields.push_back(index);
            }
            c.server_order = false;
        }
        codecs.push_back(c);
    }
}

}  // namespace

CZvMsgPtr ReplServer::SetSchemeReply(ZvMsg* request) {
    uint64_t id = 0;
    ZvMsgCopyFieldUINT64(request, "Zv_Repl_Channel", &id);
    const void* block = nullptr;
    uint64_t size = 0;
    // The answer unless a later step changes it, so an unknown or closed channel, a foreign
    // sender, an unreadable block and a scheme that is no subset are all reported alike.
    uint32_t result = zverr::DB_WRONG_DB_SCHEME;
    NS_ZvSysScheme::ZvDBScheme* desired = nullptr;
    const std::string sender = Text(request, "Zv_From");
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_channels.find(id);
    // The order matters: the iterator is tested before it is used, and the body is parsed only for
    // the channel's own client.
    if (it != m_channels.end() && !it->second->Closed() && it->second->Client() == sender &&
        ZvMsgParseBodyGetPointer(request, "b", &block, &size) == 0 && block != nullptr &&
        ZvSchemeCreateSchemeFromBlock(block, size, &desired) == 0) {
        std::string reason;
        if (IsSubScheme(it->second->Stream()->Scheme(), desired, &reason)) {
            const void* filter = nullptr;
            uint64_t filter_size = 0;
            const bool has =
                ZvMsgGetBinaryField(request, "Zv_Repl_Filter", &filter, &filter_size) == 0;
            const auto* f = static_cast<const uint8_t*>(filter);
            // A filter field that is present but empty is still recorded as present, with no
            // bytes.
            it->second->SetFilter(
                has, has && f ? std::vector<uint8_t>(f, f + filter_size) : std::vector<uint8_t>());
            result = it->second->Filters().Load(it->second->Filter());
            // The channel is marked ready only when its filters have loaded. Until it is marked,
            // TakePost does not serve its row requests.
            if (result == 0) {
                it->second->SetSchemeSet();
                BuildCodecs(*it->second, desired);
            }
        }
    }
    // The codecs hold indexes and pointers to the server's own tables, nothing from the desired
    // scheme, so it can be freed here on every path.
    ZvSchemeFreeScheme(desired);
    CZvMsgPtr r = NewReply(4);
    ZvMsgComposeBody(r, "u4", result);
    m_changed.notify_all();
    return r;
}

// Runs under the caller's lock and sends through the link the message came by, as there is no
// usable channel to take one from. Without a sender address there is nobody to answer. The session
// number is echoed from the client's message.
void ReplServer::CloseUnknown(ZvMsg* msg, uint64_t id, const std::shared_ptr<IReplLink>& link) {
    const std::string client = Text(msg, "Zv_From");
    if (client.empty() || !link) return;
    CZvMsgPtr m;
    if (ZvMsgCreateMessage(m.Put()) != 0) return;
    ZvMsgSetCategory(m, "Zv_Replication_S2C");
    ZvMsgSetType(m, 13);
    ZvMsgSetAddrFrom(m, m_address.c_str());
    ZvMsgSetAddrTo(m, client.c_str());
    const wire::ChanValue chan(id, U32(msg, "Zv_Repl_Session"), 0);
    ZvMsgSetField(m, "Zv_Repl_Chan", chan.bytes, sizeof chan.bytes);
    const uint32_t reason = zverr::REPL_PROTOCOL_ERROR;
    ZvMsgSetBody(m, &reason, 4);
    link->Post(m);
}

// Needs m_mutex held. Unless the server records, this destroys the Channel, so references to it
// must not be used afterwards.
void ReplServer::Forget(uint64_t id) {
    const auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    it->second->SetClosed();
    if (!m_options.record) m_channels.erase(it);
}

void ReplServer::TakePost(ZvMsg* msg, uint32_t type, const std::shared_ptr<IReplLink>& link) {
    uint64_t id = 0;
    ZvMsgCopyFieldUINT64(msg, "Zv_Repl_Channel", &id);
    ChannelEvent e;
    e.type = type;
    e.session = U32(msg, "Zv_Repl_Session");
    e.flags = U32(msg, "Zv_Repl_Flags");
    e.count = U32(msg, "Zv_Repl_Count");
    // A CLOSE carries a 4-byte reason in its body; for the other types the body is read as a list
    // of revisions.
    if (type == 13) {
        uint32_t reason = 0;
        ZvMsgParseBodyCopy(msg, "u4", &reason);
        e.reason = reason;
    } else {
        e.revisions = Revisions(msg);
    }
    const std::string sender = Text(msg, "Zv_From");
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_channels.find(id);
    // A channel is only its own client's: another sender is told, as for a
    // channel this server does not hold, and the channel stays as it was.
    if (it == m_channels.end() || it->second->Closed() || it->second->Client() != sender) {
        // A CLOSE for a channel that is not held gets no answer, since there is nothing left to
        // end.
        if (type != 13) CloseUnknown(msg, id, link);
        return;
    }
    Channel& channel = *it->second;
    channel.Record(e, m_options.record);
    channel.SetLastHeard(wire::NowMs());
    // CLOSE ends the channel, and types 6 and 7 are served if the scheme is set and the stream is
    // not configured silent. The remaining types have done their work by now: they are recorded
    // and refresh the time the client was last heard.
    if (type == 13)
        Forget(id);
    else if ((type == 6 || type == 7) && channel.SchemeSet() && !channel.Stream()->Data().silent)
        ServeRequest(channel, e);
    m_changed.notify_all();
}

// False means the message is addressed elsewhere. Whatever carries this server's address is taken,
// even when its category or type is ignored and no answer goes out.
bool ReplServer::Take(ZvMsg* msg, bool is_send, const std::shared_ptr<IReplLink>& link) {
    if (Text(msg, "Zv_To") != Address()) return false;
    if (Text(msg, "Zv_Category") != "Zv_Replication_C2S") return true;  // ours, not understood
    uint32_t type = 0;
    ZvMsgGetType(msg, &type);
    if (is_send) {
        Override o;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            o = m_override;
        }
        CZvMsgPtr reply;
        if (type == 0)
            reply = OpenReply(msg, Text(msg, "Zv_From"), link);
        else if (type == 3)
            reply = SetSchemeReply(msg);
        // Called for request types the server has no answer to as well, with an empty reply that
        // the override may fill. The lock taken in OpenReply or SetSchemeReply is already
        // released.
        if (o) o(msg, &reply);
        if (reply.Get() == nullptr) return true;
        uint32_t fail = 0;
        // The field is an instruction from the override and not part of an answer, so a reply that
        // has it is dropped and its code reported as a transit failure.
        if (ZvMsgCopyFieldUINT32(reply, "repl_fail", &fail) == 0)
            link->Fail(msg, fail);
        else
            link->Reply(msg, reply);
        return true;
    }
    if (type == 6 || type == 7 || type == 10 || type == 11 || type == 13) TakePost(msg, type, link);
    return true;
}

std::vector<ChannelView> ReplServer::Channels() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<ChannelView> out;
    // Returns copies, so callers can read them without the lock. The values are matched to
    // ChannelView by position, and its members must keep this order.
    for (const auto& [id, c] : m_channels)
        out.push_back({id, c->Stream()->Name(), c->Version(), c->SchemeSet(), c->Rounds(),
                       c->Closed(), c->Events(), c->Extra(), c->HasFilter(), c->Filter(),
                       c->Client(), c->Online()});
    return out;
}

size_t ReplServer::ChannelCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_channels.size();
}

bool ReplServer::WaitFor(const std::function<bool(const std::vector<ChannelView>&)>& ready,
                         int timeout_ms) const {
    // The deadline is fixed once, so repeated wake-ups do not lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Channels takes the mutex itself, so it must be called before the lock below is taken.
        if (ready(Channels())) return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Any other wake-up, a spurious one included, goes round the loop and tests again. On
        // time-out the condition gets a last look, which also catches a change made between the
        // earlier test and the wait.
        if (m_changed.wait_until(lock, until) == std::cv_status::timeout) {
            lock.unlock();
            return ready(Channels());
        }
    }
}

}  // namespace zvexch
