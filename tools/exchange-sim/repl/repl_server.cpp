#include "repl_server.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string_view>

#include "zvsys/compose.h"
#include "zvsys/scheme_block.h"

namespace zvexch {

namespace {

std::string Text(ZvMsg* msg, const char* name) {
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBinaryField(msg, name, &data, &size) != 0 || data == nullptr) return {};
    const auto* p = static_cast<const char*>(data);
    return std::string(p, strnlen(p, size));
}

uint32_t U32(ZvMsg* msg, const char* name, uint32_t def = 0) {
    uint32_t v = def;
    ZvMsgCopyFieldUINT32(msg, name, &v);
    return v;
}

std::vector<int64_t> Revisions(ZvMsg* msg) {
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(msg, &body, &size);
    std::vector<int64_t> out(size / 8);
    if (body && !out.empty()) std::memcpy(out.data(), body, out.size() * 8);
    return out;
}

struct TablePtr {
    NS_ZvSysScheme::ZvDBTableScheme* p = nullptr;
    ~TablePtr() { ZvSchemeFreeTableScheme(p); }
};

bool FieldsMatch(const ZvFieldInfo& a, const ZvFieldInfo& b) {
    if (a.size != b.size || a.precision != b.precision) return false;
    if (std::strcmp(a.type, b.type) == 0) return true;
    const char x = a.type[0], y = b.type[0];
    return (x == 'z' && y == 'b') || (x == 'b' && y == 'z') || (x == 's' && y == 'd') ||
           (x == 'd' && y == 's');
}

}  // namespace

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
            if (ZvSchemeGetFieldInfoByName(m.p, fs.name, &fm) != 0 || !FieldsMatch(fs, fm)) {
                *reason = std::string("field ") + name + "." + fs.name;
                return false;
            }
        }
    }
    return true;
}

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
// A tagged field: fixed size when `fixed`, else length-prefixed.
void PutField(std::vector<uint8_t>& b, uint16_t id, const void* p, size_t n, bool fixed) {
    Put16(b, id);
    if (!fixed) Put32(b, static_cast<uint32_t>(n));
    PutBytes(b, p, n);
}
// The stepped-over fields a frame may carry among the wanted ones.
void PutExtras(std::vector<uint8_t>& b) {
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
    PutField(b, 24, "node9.elsewhere", 16, false);
}

}  // namespace

ReplServer::ReplServer(ReplServerOptions options) : m_options(std::move(options)) {}

ReplServer::~ReplServer() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_pinger.joinable()) m_pinger.join();
}

bool ReplServer::SendLocked(const ServerSend& what, Channel& channel) {
    const uint64_t id = what.channel >= 0 ? static_cast<uint64_t>(what.channel) : channel.Id();
    uint32_t counter = 0;
    if (what.type == 12 || what.type == 14)
        counter = what.counter >= 0 ? static_cast<uint32_t>(what.counter) : channel.NextCounter();
    uint8_t chan[16];
    const uint32_t session = channel.CurrentSession();
    std::memcpy(chan, &id, 8);
    std::memcpy(chan + 8, &session, 4);
    std::memcpy(chan + 12, &counter, 4);
    const std::string sender = what.sender.empty() ? m_options.address : what.sender;
    channel.SetLastSent(NowMs());
    if (!what.frame) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, "Zv_Replication_S2C");
        ZvMsgSetType(m, what.type);
        ZvMsgSetAddrFrom(m, sender.c_str());
        ZvMsgSetAddrTo(m, channel.Client().c_str());
        ZvMsgSetField(m, "Zv_Repl_Chan", chan, sizeof chan);
        if (what.has_body) ZvMsgSetBody(m, what.body.data(), what.body.size());
        if (!what.redirect.empty())
            ZvMsgSetFieldStr(m, "Zv_Redirect_Address", what.redirect.c_str());
        return channel.Link()->Post(m);
    }
    std::vector<uint8_t> b;
    Put32(b, 3);
    PutBytes(b, "skp", 3);
    PutBytes(b, sender.c_str(), sender.size() + 1);
    if (what.frame_extras) PutExtras(b);
    PutField(b, 2, &what.type, 4, true);
    if (what.frame_extras) PutExtras(b);
    PutField(b, 4, chan, 16, true);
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
    const auto it = id == 0 ? std::prev(m_channels.end()) : m_channels.find(id);
    if (it == m_channels.end()) return false;
    return SendLocked(what, *it->second);
}

bool ReplServer::Command(const std::string& line) {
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
        for (size_t i = 0; i + 1 < (args.empty() ? 0 : args[0].size() + 1); i += 2)
            s.body.push_back(static_cast<uint8_t>(std::stoul(args[0].substr(i, 2), nullptr, 16)));
    } else if ((what == "insert" || what == "update" || what == "delete") && args.size() == 3) {
        return Change(args[0], static_cast<uint32_t>(std::stoul(args[1])), what,
                      std::stoll(args[2]));
    } else if (what == "cleardeleted" && args.size() % 2 == 0) {
        std::vector<std::pair<uint32_t, int64_t>> entries;
        for (size_t i = 0; i < args.size(); i += 2)
            entries.emplace_back(static_cast<uint32_t>(std::stoul(args[i])),
                                 std::stoll(args[i + 1]));
        s = ClearDeletedMessage(entries, s);
    } else if (what == "gap") {
        return Gap();
    } else if (what == "type" && !args.empty()) {
        s.type = static_cast<uint32_t>(std::stoul(args[0], nullptr, 0));
    } else {
        return false;
    }
    return Send(s);
}

void ReplServer::StartPinging() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pinger.joinable() || m_options.ping_interval == 0) return;
    m_pinger = std::thread([this] { PingLoop(); });
}

void ReplServer::PingLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int64_t half = m_options.ping_interval / 2;
    while (!m_stopping) {
        const int64_t now = NowMs();
        for (auto& [id, c] : m_channels) {
            if (c->Closed() || now - c->LastSent() < half) continue;
            ServerSend s;
            s.type = c->Rounds() > 0 ? 12 : 11;
            SendLocked(s, *c);
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(half / 4, 5)));
    }
}

void ReplServer::AddStream(const std::string& name, NS_ZvSysScheme::ZvDBScheme* scheme,
                           int32_t life_number, StreamData data) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_streams[name] = std::make_unique<ReplStream>(name, scheme, life_number, data);
}

void ReplServer::SendData(Channel& channel, const DataSpec& spec) {
    const EncodedData e = EncodeData(spec);
    const uint64_t id = channel.Id();
    const uint32_t session = channel.CurrentSession();
    const uint32_t counter = channel.NextCounter();
    uint8_t chan[16];
    std::memcpy(chan, &id, 8);
    std::memcpy(chan + 8, &session, 4);
    std::memcpy(chan + 12, &counter, 4);
    channel.SetLastSent(NowMs());
    if (!channel.Stream()->Data().frame) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, "Zv_Replication_S2C");
        ZvMsgSetType(m, 9);
        ZvMsgSetAddrFrom(m, m_options.address.c_str());
        ZvMsgSetAddrTo(m, channel.Client().c_str());
        ZvMsgSetField(m, "Zv_Repl_Chan", chan, sizeof chan);
        ZvMsgSetField(m, "Zv_Repl_DataInfo", e.info.data(), e.info.size());
        if (!e.rdi2.empty()) ZvMsgSetField(m, "ZvRDI2", e.rdi2.data(), e.rdi2.size());
        if (e.has_nulls) ZvMsgSetField(m, "Zv_Repl_Null_Fields", e.nulls.data(), e.nulls.size());
        ZvMsgSetBody(m, e.body.data(), e.body.size());
        channel.Link()->Post(m);
        return;
    }
    std::vector<uint8_t> b;
    Put32(b, 0);
    PutBytes(b, m_options.address.c_str(), m_options.address.size() + 1);
    const uint32_t type = 9;
    PutField(b, 2, &type, 4, true);
    PutField(b, 4, chan, 16, true);
    PutField(b, 5, e.info.data(), e.info.size(), false);
    if (!e.rdi2.empty()) PutField(b, 6, e.rdi2.data(), e.rdi2.size(), false);
    if (e.has_nulls) PutField(b, 7, e.nulls.data(), e.nulls.size(), false);
    PutField(b, 3, e.body.data(), e.body.size(), false);
    channel.Link()->PostFrame(0x12001, b);
}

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
    auto last = [&](DataSpec spec) {
        spec.flags |= 0x4 | ack;
        spec.rdi2 = heads;
        SendData(channel, spec);
        channel.SetOnline(true);
    };
    if (request.type == 6 || codecs.empty()) {
        last(base);
        return;
    }
    constexpr uint32_t kMaxBytes = 0x40000, kMaxRows = 2000;
    std::vector<TableRun> pending;
    uint32_t bytes = 0, rows = 0;
    auto flush = [&](bool final) {
        DataSpec spec = base;
        spec.runs = std::move(pending);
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
        starts[t] = t < request.revisions.size() ? request.revisions[t] : 0;
        const int64_t floor = codecs[t].table->Floor();
        if (starts[t] > 0 && starts[t] < floor) {
            purged.emplace_back(static_cast<uint32_t>(t), floor);
            starts[t] = 0;
        }
    }
    if (!purged.empty()) SendLocked(ClearDeletedMessage(purged), channel);
    for (size_t t = 0; t < codecs.size(); ++t) {
        const int64_t from = starts[t];
        const std::vector<const ReplRow*> all = codecs[t].table->From(from);
        TableRun run;
        run.codec = &codecs[t];
        for (size_t i = 0; i < all.size(); ++i) {
            if (!channel.Filters().Passes(static_cast<uint32_t>(t), *codecs[t].table, *all[i]))
                continue;
            const uint32_t size = EncodedRowSize(codecs[t], *all[i]);
            if (!run.rows.empty() || !pending.empty())
                if (bytes + size > kMaxBytes || rows + 1 > kMaxRows) {
                    if (!run.rows.empty()) pending.push_back(std::move(run));
                    run = TableRun{};
                    run.codec = &codecs[t];
                    flush(false);
                }
            run.rows.push_back(all[i]);
            bytes += size;
            ++rows;
        }
        run.eof = true;
        if (!run.rows.empty()) pending.push_back(std::move(run));
    }
    flush(true);
}

bool ReplServer::Change(const std::string& stream_name, uint32_t table, const std::string& op,
                        int64_t id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_streams.find(stream_name);
    if (it == m_streams.end() || table >= it->second->Tables().size()) return false;
    ReplStream& stream = *it->second;
    ReplTable& t = *stream.Tables()[table];
    const ReplRow* row = nullptr;
    if (op == "delete") {
        if (!t.Delete(id)) return false;
        for (const ReplRow* r : t.From(t.Head()))
            if (r->id == id) row = r;
    } else if (op == "insert" || op == "update") {
        row = &t.Upsert(id, static_cast<uint32_t>(t.Head()), stream.Data().nulls);
    } else {
        return false;
    }
    for (auto& [cid, c] : m_channels) {
        if (c->Stream() != &stream || !c->Online()) continue;
        for (size_t ci = 0; ci < c->Codecs().size(); ++ci) {
            const TableCodec& codec = c->Codecs()[ci];
            if (codec.table != &t || !c->Filters().Passes(static_cast<uint32_t>(ci), t, *row))
                continue;
            DataSpec spec;
            spec.flags = 0x10 | (stream.Data().ack ? 0x8 : 0);
            spec.compress = stream.Data().compress;
            spec.nulls = stream.Data().nulls;
            spec.runs.push_back({&codec, {row}, false});
            spec.rdi2.emplace_back(codec.wire_index, t.Head());
            SendData(*c, spec);
        }
    }
    return true;
}

const ReplTable* ReplServer::Table(const std::string& stream, const std::string& table) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_streams.find(stream);
    if (it == m_streams.end()) return nullptr;
    const int32_t i = it->second->TableIndex(table);
    return i < 0 ? nullptr : it->second->Tables()[static_cast<size_t>(i)].get();
}

bool ReplServer::Gap() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_channels.empty()) return false;
    std::prev(m_channels.end())->second->Gap();
    return true;
}

void ReplServer::SetOverride(Override o) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_override = std::move(o);
}

CZvMsgPtr ReplServer::NewReply(uint32_t type) const {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetCategory(m, "Zv_Replication_S2C");
    ZvMsgSetType(m, type);
    ZvMsgSetAddrFrom(m, m_options.address.c_str());
    return m;
}

CZvMsgPtr ReplServer::Resolve(ZvMsg* request) {
    uint32_t type = 0;
    ZvMsgGetType(request, &type);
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
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        known = m_streams.count(service) != 0;
    }
    if (known) {
        ZvMsgSetType(answer, 9);
        ZvMsgSetBodyStr(answer, m_options.address.c_str());
    } else {
        ZvMsgSetType(answer, 0);
        const uint32_t code = zverr::SERV_NO_SERVICE;
        ZvMsgSetBody(answer, &code, 4);
    }
    Override o;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        o = m_override;
    }
    if (o) o(request, &answer);
    return answer;
}

CZvMsgPtr ReplServer::OpenReply(ZvMsg* request, const std::string& client,
                                const std::shared_ptr<IReplLink>& link) {
    const uint32_t offered = U32(request, "Zv_Repl_Ver");
    const std::string name = Text(request, "Zv_Service_To");
    auto reject = [&](uint32_t reason) {
        CZvMsgPtr r = NewReply(2);
        ZvMsgComposeBody(r, "u4", reason);
        return r;
    };
    if (offered < 10) return reject(zverr::REPL_PROTOCOL_VERSION_MISMATCH);
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_streams.find(name);
    if (it == m_streams.end()) return reject(zverr::REPL_NO_SERVICE);
    const uint32_t version = std::min(offered, m_options.max_protocol);
    const uint64_t id = m_next_channel++;
    m_channels[id] = std::make_unique<Channel>(id, it->second.get(), version, client, link);
    m_channels[id]->SetLastSent(NowMs());
    m_channels[id]->SetExtra(Text(request, "Zv_Repl_Extra"));
    CZvMsgPtr r = NewReply(1);
    uint8_t chan[16] = {};
    std::memcpy(chan, &id, 8);
    ZvMsgSetField(r, "Zv_Repl_Chan", chan, sizeof chan);
    ZvMsgSetFieldUINT32(r, "Zv_Repl_Ver", version);
    uint64_t size = 0;
    ZvSchemeSaveSchemeToBlock(it->second->Scheme(), nullptr, &size);
    std::vector<uint8_t> block(size);
    ZvSchemeSaveSchemeToBlock(it->second->Scheme(), block.data(), &size);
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
        if (channel.Version() >= 14) {
            c.wire_index = static_cast<uint32_t>(st);
            for (uint32_t f = 0; f < c.table->Fields().size(); ++f) c.fields.push_back(f);
            c.raw = stream.Data().raw_copy;
            c.server_order = true;
        } else {
            c.wire_index = t;
            uint32_t fields = 0;
            ZvSchemeGetFieldCount(table.p, &fields);
            NS_ZvSysScheme::ZvDBTableScheme* server_table = nullptr;
            ZvSchemeGetTableByName(stream.Scheme(), name, &server_table);
            for (uint32_t f = 0; f < fields; ++f) {
                ZvFieldInfo info;
                ZvSchemeGetFieldInfoByIndex(table.p, f, &info);
                uint32_t index = 0;
                ZvSchemeGetFieldIndexByName(server_table, info.name, &index);
                c.fields.push_back(index);
            }
            ZvSchemeFreeTableScheme(server_table);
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
    uint32_t result = zverr::DB_WRONG_DB_SCHEME;
    NS_ZvSysScheme::ZvDBScheme* desired = nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_channels.find(id);
    if (it != m_channels.end() && ZvMsgParseBodyGetPointer(request, "b", &block, &size) == 0 &&
        block != nullptr && ZvSchemeCreateSchemeFromBlock(block, size, &desired) == 0) {
        std::string reason;
        if (IsSubScheme(it->second->Stream()->Scheme(), desired, &reason)) {
            const void* filter = nullptr;
            uint64_t filter_size = 0;
            const bool has =
                ZvMsgGetBinaryField(request, "Zv_Repl_Filter", &filter, &filter_size) == 0;
            const auto* f = static_cast<const uint8_t*>(filter);
            it->second->SetFilter(
                has, has && f ? std::vector<uint8_t>(f, f + filter_size) : std::vector<uint8_t>());
            result = it->second->Filters().Load(it->second->Filter());
            if (result == 0) {
                it->second->SetSchemeSet();
                BuildCodecs(*it->second, desired);
            }
        }
    }
    ZvSchemeFreeScheme(desired);
    CZvMsgPtr r = NewReply(4);
    ZvMsgComposeBody(r, "u4", result);
    m_changed.notify_all();
    return r;
}

void ReplServer::RecordPost(ZvMsg* msg, uint32_t type) {
    uint64_t id = 0;
    ZvMsgCopyFieldUINT64(msg, "Zv_Repl_Channel", &id);
    ChannelEvent e;
    e.type = type;
    e.session = U32(msg, "Zv_Repl_Session");
    e.flags = U32(msg, "Zv_Repl_Flags");
    e.count = U32(msg, "Zv_Repl_Count");
    if (type == 13) {
        uint32_t reason = 0;
        ZvMsgParseBodyCopy(msg, "u4", &reason);
        e.reason = reason;
    } else {
        e.revisions = Revisions(msg);
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    it->second->Record(e);
    if ((type == 6 || type == 7) && it->second->SchemeSet() && !it->second->Stream()->Data().silent)
        ServeRequest(*it->second, e);
    m_changed.notify_all();
}

bool ReplServer::Take(ZvMsg* msg, bool is_send, const std::shared_ptr<IReplLink>& link) {
    if (Text(msg, "Zv_To") != m_options.address) return false;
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
        if (o) o(msg, &reply);
        if (reply.Get() == nullptr) return true;
        uint32_t fail = 0;
        if (ZvMsgCopyFieldUINT32(reply, "repl_fail", &fail) == 0)
            link->Fail(msg, fail);
        else
            link->Reply(msg, reply);
        return true;
    }
    if (type == 6 || type == 7 || type == 10 || type == 11 || type == 13) RecordPost(msg, type);
    return true;
}

std::vector<ChannelView> ReplServer::Channels() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<ChannelView> out;
    for (const auto& [id, c] : m_channels)
        out.push_back({id, c->Stream()->Name(), c->Version(), c->SchemeSet(), c->Rounds(),
                       c->Closed(), c->Events(), c->Extra(), c->HasFilter(), c->Filter()});
    return out;
}

bool ReplServer::WaitFor(const std::function<bool(const std::vector<ChannelView>&)>& ready,
                         int timeout_ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (ready(Channels())) return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_until(lock, until) == std::cv_status::timeout) {
            lock.unlock();
            return ready(Channels());
        }
    }
}

}  // namespace zvexch
