/*
 * Connects the replication server to the test peer and builds that server from an ini file.
 * Incoming peer messages pass through CPeerReplService to the ReplServer, and answers return
 * through a CLinkAdapter wrapped around the peer's link. LoadReplServer reads the general options
 * first, since the server takes them at construction, and then adds one stream for each stream
 * section.
 */
#include "peer_host.h"

#include <vector>

#include "zvsys/ini.h"
#include "zvsys/scheme_url.h"

namespace zvexch {

namespace {

// Shares ownership of the peer link, so the link lives as long as the server keeps the adapter.
// PostLast is not overridden here: it falls back to Post and gets no priority on this transport.
class CLinkAdapter final : public IReplLink {
  public:
    explicit CLinkAdapter(std::shared_ptr<zvpeer::IPeerLink> link) : m_link(std::move(link)) {}
    bool Reply(ZvMsg* request, ZvMsg* reply) override { return m_link->Reply(request, reply); }
    bool Post(ZvMsg* msg) override { return m_link->Post(msg); }
    bool Fail(ZvMsg* request, uint32_t code) override { return m_link->Fail(request, code); }
    bool PostFrame(uint32_t type, const std::vector<uint8_t>& body) override {
        return m_link->PostFrame(type, body);
    }

  private:
    std::shared_ptr<zvpeer::IPeerLink> m_link;
};

class CPeerReplService final : public zvpeer::IPeerService {
  public:
    explicit CPeerReplService(std::shared_ptr<ReplServer> server) : m_server(std::move(server)) {}
    CZvMsgPtr Resolve(ZvMsg* request) override { return m_server->Resolve(request); }
    bool Take(ZvMsg* msg, bool is_send, const std::shared_ptr<zvpeer::IPeerLink>& link) override {
        // Each message gets a new adapter, so two messages from one client arrive with different
        // IReplLink objects. Clients cannot be told apart by comparing links.
        return m_server->Take(msg, is_send, std::make_shared<CLinkAdapter>(link));
    }

  private:
    std::shared_ptr<ReplServer> m_server;
};

// The user pointer must be the string vector handed to ZvIniCustEnumSections, as the cast is
// unchecked. Names are copied into it.
int CollectSection(const char* section, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(section);
    return 0;
}

// The value is read through a fixed buffer, so it has to fit 1024 bytes with its terminator.
std::string Str(ZvIniHandle ini, const char* section, const char* key, const char* def) {
    char buf[1024] = {};
    ZvIniCustGetStr(ini, buf, sizeof buf, section, key, def);
    return buf;
}

}  // namespace

std::shared_ptr<zvpeer::IPeerService> HostOnPeer(std::shared_ptr<ReplServer> server) {
    return std::make_shared<CPeerReplService>(std::move(server));
}

std::shared_ptr<ReplServer> LoadReplServer(const std::string& ini_path, std::string* error) {
    ZvIniHandle ini = 0;
    if (ZvIniCustOpen(&ini, ini_path.c_str()) != 0) {
        *error = "cannot open " + ini_path;
        return nullptr;
    }
    ReplServerOptions o;
    // The option's own default is passed as the fallback, here and below, so the defaults are kept
    // in ReplServerOptions alone.
    o.address = Str(ini, "repl", "address", o.address.c_str());
    o.max_protocol = static_cast<uint32_t>(
        ZvIniCustGetInt(ini, "repl", "max_protocol", static_cast<int32_t>(o.max_protocol)));
    o.ping_interval = static_cast<uint32_t>(
        ZvIniCustGetInt(ini, "repl", "ping_interval", static_cast<int32_t>(o.ping_interval)));
    o.token = Str(ini, "repl", "token", o.token.c_str());
    o.record = ZvIniCustGetInt(ini, "repl", "record", 0) != 0;
    auto server = std::make_shared<ReplServer>(o);
    std::vector<std::string> sections;
    ZvIniCustEnumSections(ini, CollectSection, &sections);
    for (const std::string& section : sections) {
        // Searching back from position 0 can only match at the start, which makes this a prefix
        // test. The prefix is 7 characters long, so substr(7) turns "stream:main" into "main".
        if (section.rfind("stream:", 0) != 0) continue;
        const std::string url = Str(ini, section.c_str(), "scheme", "");
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        const ZvErrCode rc = ZvSchemeCreateSchemeFromUrl(&scheme, url.c_str(), nullptr, 0, nullptr);
        if (rc != 0 || scheme == nullptr) {
            ZvSchemeFreeScheme(scheme);
            *error = "stream " + section.substr(7) + ": cannot build the scheme '" + url + "' (" +
                     ZvErrGetDescrStr(rc) + ")";
            // One bad stream fails the whole load; the streams already added go with the server.
            ZvIniCustClose(ini);
            return nullptr;
        }
        StreamData data;
        data.rows = static_cast<uint32_t>(ZvIniCustGetInt(ini, section.c_str(), "rows", 0));
        data.tombstones =
            static_cast<uint32_t>(ZvIniCustGetInt(ini, section.c_str(), "tombstones", 0));
        data.compress = static_cast<uint32_t>(ZvIniCustGetInt(ini, section.c_str(), "compress", 0));
        data.raw_copy = ZvIniCustGetInt(ini, section.c_str(), "raw_copy", 0) != 0;
        data.nulls = ZvIniCustGetInt(ini, section.c_str(), "nulls", 0) != 0;
        data.ack = ZvIniCustGetInt(ini, section.c_str(), "ack", 0) != 0;
        // Only the exact text "frame" selects frames; any other value means messages.
        data.frame = Str(ini, section.c_str(), "form", "message") == "frame";
        // The server takes over the scheme reference, so it is not freed here.
        server->AddStream(section.substr(7), scheme,
                          ZvIniCustGetInt(ini, section.c_str(), "life_num", -1), data);
    }
    ZvIniCustClose(ini);
    return server;
}

}  // namespace zvexch
