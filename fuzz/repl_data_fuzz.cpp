// DATA messages from arbitrary bytes into streams of each layout (protocol
// 12, 13 and 14, with the server's tables wider than the desired ones): the
// parse, the decompression and the decoding must refuse what is malformed
// and never read or write outside the blocks and rows.
//   input: mode byte (version and compression), u16 data-info length, the
//          data-info block, u16 null-block length (0xFFFF: none), the null
//          block, the body (the rest).
#include <cstdint>
#include <cstring>

#include "../zvreplclient/tests/support/test_scheme.h"
#include "frame/registry.h"
#include "protocol/msg_view.h"
#include "storage/baseless_storage.h"
#include "stream/stream.h"
#include "zvreplclient/repl.h"

namespace {

using zvrepltest::MakeSchemeOf;

void Ignore(ZvDBRecord*, uint64_t, ZvMsg*, void*, uint64_t) {}

NS_ZvSysScheme::ZvDBScheme* Desired() {
    static NS_ZvSysScheme::ZvDBScheme* s =
        MakeSchemeOf({{"T0",
                       {"name,c12", "wide,w6", "raw,b5", "blob,z9", "ch,a", "i1,i1", "u2,u2",
                        "i4,i4", "u8,u8", "at,t", "px,d16.4", "qty,s9.0", "dbl,f"}},
                      {"T1", {"qty,i4", "px,d12.2", "tag,c4"}},
                      {"T2", {}}});
    return s;
}
NS_ZvSysScheme::ZvDBScheme* Server() {
    static NS_ZvSysScheme::ZvDBScheme* s = MakeSchemeOf(
        {{"T0",
          {"extra,i4", "name,c12", "wide,w6", "raw,b5", "blob,z9", "ch,a", "i1,i1", "u2,u2",
           "i4,i4", "u8,u8", "at,t", "px,d16.4", "qty,s9.0", "dbl,f", "tail,c3"}},
         {"T1", {"tag,c4", "px,d12.2", "qty,i4"}},
         {"T2", {}}});
    return s;
}

ZvMQConnHandle Connection() {
    static ZvMQConnHandle conn = [] {
        ZvReplStartup();
        ZvMQConnHandle c = nullptr;
        ZvMQCreateConnection(&c);  // never connected: ACKs and REQUESTs fail
        return c;
    }();
    return conn;
}

// One message of `type` into a stream in state 30 of the given version.
int Feed(uint32_t version, uint32_t type, const uint8_t* info, uint16_t info_len,
         const uint8_t* nulls, uint16_t nulls_len, bool has_nulls, const uint8_t* body,
         size_t body_size) {
    ZvMQConnHandle conn = Connection();
    ZvReplDatastream h = nullptr;
    ZvReplCreateDatastream(&h);
    auto* storage = new nm_ZvReplClientTools::CBaselessStorage(Ignore, nullptr, 1);
    h->Attach(conn, "FUT", 1, Desired(), storage);
    storage->Release();
    {
        nm_ZvReplClient::CStreamLock lock(*h);
        h->m_server_address = "node1.replsrv";
        h->m_channel = 0x1001;
        h->m_session = 0;
        h->m_data_counter = 0;
        h->m_recv_timeout = 0xFFFFFFFFu;
        h->m_server_version = version;
        h->m_server_scheme = nm_ZvReplClient::CSchemePtr::Share(Server());
        h->SetState(ZvREPL_STATE_OPENED);
        if (h->NegotiateScheme() == 0 && h->Storage()->PrepareScheme(Desired()) == 0 &&
            h->BuildLayouts() == 0)
            h->SetState(ZvREPL_STATE_REQUESTED);
    }
    nm_ZvReplClient::RegistryInsert(conn, h);
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetCategory(m, "Zv_Replication_S2C");
    ZvMsgSetType(m, type);
    ZvMsgSetAddrFrom(m, "node1.replsrv");
    uint8_t chan[16] = {0x01, 0x10};
    ZvMsgSetField(m, "Zv_Repl_Chan", chan, 16);
    if (info) ZvMsgSetField(m, "Zv_Repl_DataInfo", info, info_len);
    if (has_nulls) ZvMsgSetField(m, "Zv_Repl_Null_Fields", nulls, nulls_len);
    ZvMsgSetBody(m, body, body_size);
    ZvReplProcessMessage(conn, m);
    ZvReplFreeDatastream(h);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint32_t versions[] = {12, 13, 14};
    const uint32_t version = versions[data[0] % 3];
    // A first byte with its high bit set makes the rest a CLEAR_DELETED body.
    const bool clear_deleted = (data[0] & 0x80) != 0;
    size_t at = 1;
    if (clear_deleted) return Feed(version, 14, nullptr, 0, nullptr, 0, false, data + 1, size - 1);
    const uint16_t info_len = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (info_len > size - at) return 0;
    const uint8_t* info = data + at;
    at += info_len;
    if (size - at < 2) return 0;
    const uint16_t nulls_len = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    const bool has_nulls = nulls_len != 0xFFFF;
    if (has_nulls && nulls_len > size - at) return 0;
    const uint8_t* nulls = data + at;
    if (has_nulls) at += nulls_len;
    return Feed(version, 9, info, info_len, nulls, nulls_len, has_nulls, data + at, size - at);
}
