// Client messages into the stand-in exchange's replication server over a
// recording link: every type, for channels it holds and channels it does
// not, with fields cut or of the wrong size, bodies of any length, scheme
// blocks cut or changed, filter bytes of any kind, and changes of the
// stream's rows between them. The server must answer or drop each one and
// hold no channel beyond its limit.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client_messages.h"
#include "fuzz_bytes.h"
#include "repl_server.h"
#include "zvsys/scheme_text.h"
#include "zvsysext/vm.h"

namespace {

using namespace exchsimtest;

constexpr const char* kServer = "N1.exchsim";
constexpr uint32_t kMaxChannels = 8;

NS_ZvSysScheme::ZvDBScheme* Scheme() {
    static const ZvSchemeImageKey t0[] = {{"field", "replID,i8"},  {"field", "replRev,i8"},
                                          {"field", "replAct,i8"}, {"field", "value,c16"},
                                          {"field", "sess_id,i4"}, {nullptr, nullptr}};
    static const ZvSchemeImageKey t1[] = {{"field", "replID,i8"},  {"field", "replRev,i8"},
                                          {"field", "replAct,i8"}, {"field", "price,d16.5"},
                                          {"field", "moment,t"},   {nullptr, nullptr}};
    static const ZvSchemeImageKey s[] = {{"table", "T0"}, {"table", "T1"}, {nullptr, nullptr}};
    static const ZvSchemeImageSection sections[] = {
        {"table:S:T0", t0}, {"table:S:T1", t1}, {"dbscheme:S", s}, {nullptr, nullptr}};
    const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvSchemeCreateSchemeFromStruct(&scheme, &image, "S");
    return scheme;
}

std::vector<uint8_t> SchemeBlock() {
    NS_ZvSysScheme::ZvDBScheme* scheme = Scheme();
    uint64_t size = 0;
    ZvSchemeSaveSchemeToBlock(scheme, nullptr, &size);
    std::vector<uint8_t> block(size);
    ZvSchemeSaveSchemeToBlock(scheme, block.data(), &size);
    ZvSchemeFreeScheme(scheme);
    return block;
}

// "u4b" per filter: a real filter on sess_id for table 0.
std::vector<uint8_t> FilterField() {
    ZvVMProgram* program = nullptr;
    std::vector<uint8_t> out;
    if (ZvVMCreateFromSource(&program, "(if(=(field rec sess_id) 3)(set res 1)(set res 0))") != 0)
        return out;
    uint32_t size = 0;
    ZvVMSaveToBlock(program, nullptr, &size);
    std::vector<uint8_t> block(size);
    if (ZvVMSaveToBlock(program, block.data(), &size) == 0) {
        const uint32_t table = 0;
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&table),
                   reinterpret_cast<const uint8_t*>(&table) + 4);
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&size),
                   reinterpret_cast<const uint8_t*>(&size) + 4);
        out.insert(out.end(), block.begin(), block.end());
    }
    ZvVMFree(program);
    return out;
}

// A channel field: the u64 the client writes, or bytes of another size.
void SetChannel(ZvMsg* m, FuzzBytes& in, uint64_t id) {
    const uint8_t how = in.Byte();
    if (how < 224) {
        ZvMsgSetFieldUINT64(m, "Zv_Repl_Channel", id);
    } else if (how < 240) {
        const std::vector<uint8_t> bytes = in.Take(how % 12);
        ZvMsgSetField(m, "Zv_Repl_Channel", bytes.data(), bytes.size());
    }  // else none at all
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> block = SchemeBlock();
    static const std::vector<uint8_t> filter = FilterField();
    zvexch::ReplServerOptions options;
    options.address = kServer;
    options.max_channels = kMaxChannels;
    zvexch::ReplServer server(options);
    zvexch::StreamData d;
    d.rows = 4;
    server.AddStream("S", Scheme(), 3, d);
    const std::string clients[] = {"N1.a", "N1.b", ""};
    auto link = std::make_shared<RecordingLink>();
    link->limit = 64;
    std::vector<uint64_t> channels;
    exchsimtest::FuzzBytes in(data, size);
    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const std::string& from = clients[in.Byte() % 3];
        const uint8_t pick = in.Byte();
        const uint64_t channel = (!channels.empty() && pick < 200)
                                     ? channels[pick % channels.size()]
                                     : (uint64_t{in.U32()} << 8) | pick;
        CZvMsgPtr m;
        bool send = false;
        switch (op % 10) {
            case 0: {  // open
                m = ClientMessage(kServer, from, 0, 1);
                ZvMsgSetFieldUINT32(m, "Zv_Repl_Ver", in.Byte());
                const std::vector<uint8_t> name = in.Take(in.Byte() % 4);
                ZvMsgSetFieldStr(
                    m, "Zv_Service_To",
                    name.empty() ? "S" : std::string(name.begin(), name.end()).c_str());
                send = true;
                break;
            }
            case 1: {  // set scheme: the block cut or with a byte changed, filters of any kind
                m = ClientMessage(kServer, from, 3, 2);
                SetChannel(m, in, channel);
                std::vector<uint8_t> b = block;
                const uint8_t change = in.Byte();
                if (change & 1) b.resize(in.U32() % (b.size() + 1));
                if (!b.empty() && (change & 2)) b[in.U32() % b.size()] ^= in.Byte();
                ZvMsgSetBody(m, b.data(), b.size());
                const uint8_t f = in.Byte();
                if (f & 1) ZvMsgSetField(m, "Zv_Repl_Filter", filter.data(), filter.size());
                if (f & 2) {
                    const std::vector<uint8_t> raw = in.Take(in.Byte());
                    ZvMsgSetField(m, "Zv_Repl_Filter", raw.data(), raw.size());
                }
                send = true;
                break;
            }
            case 2:
            case 3:
            case 4:
            case 5: {  // REQUEST 7 or 6, ACK, PING: revisions of any length
                static const uint32_t types[] = {7, 6, 10, 11};
                m = ClientMessage(kServer, from, types[op % 10 - 2]);
                SetChannel(m, in, channel);
                ZvMsgSetFieldUINT32(m, "Zv_Repl_Session", in.Byte());
                const std::vector<uint8_t> body = in.Take(in.Byte() % 40);
                ZvMsgSetBody(m, body.data(), body.size());
                break;
            }
            case 6: {  // CLOSE with a body of any length
                m = ClientMessage(kServer, from, 13);
                SetChannel(m, in, channel);
                const std::vector<uint8_t> body = in.Take(in.Byte() % 8);
                ZvMsgSetBody(m, body.data(), body.size());
                break;
            }
            case 7: {  // any type, sent or posted, to the server or elsewhere
                const uint8_t type = in.Byte();
                send = (type & 1) != 0;
                m = ClientMessage((type & 2) ? kServer : "N1.other", from, type >> 2, send ? 3 : 0);
                SetChannel(m, in, channel);
                break;
            }
            case 8: {  // the stream's rows change under the channels
                static const char* ops[] = {"insert", "update", "delete"};
                server.Change("S", in.Byte() % 3, ops[in.Byte() % 3], in.Byte() % 8);
                continue;
            }
            default:
                server.PingDue();
                continue;
        }
        const size_t before = link->sent.size();
        server.Take(m, send, link);
        for (size_t i = before; i < link->sent.size(); ++i)
            if (link->sent[i].reply && TypeOf(link->sent[i].msg) == 1)
                channels.push_back(ChannelOf(link->sent[i].msg));
        if (link->sent.size() >= link->limit) link->sent.clear();
    }
    if (server.ChannelCount() > kMaxChannels) std::abort();
    server.CloseAll(0);
    if (server.ChannelCount() != 0) std::abort();
    return 0;
}
