// DATA tests: a stand-in server whose streams carry rows, streams with the
// callback storage, the rows they deliver (field bytes and null flags), and
// DATA messages made by hand from the server's encoder.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "data_encoder.h"
#include "support/opening_fixture.h"
#include "zvsys/compose.h"

namespace zvrepltest {

// Every field type letter; T2 has three fields only.
inline std::vector<TableSpec> AllTypes() {
    // MakeSchemeOf puts the three replication fields in front, so "name" of T0 ends up at field
    // index 3 and "dbl" at 15.
    return {{"T0",
             {"name,c12", "wide,w6", "raw,b5", "blob,z9", "ch,a", "i1,i1", "u2,u2", "i4,i4",
              "u8,u8", "at,t", "px,d16.4", "qty,s9.0", "dbl,f"}},
            {"T1", {"qty,i4", "px,d12.2", "tag,c4"}},
            {"T2", {}}};
}

// A copy of one delivered record, kept for checks after the callback has returned. `nulls` has one
// entry per field by index, the three replication fields included.
struct Row {
    uint64_t table = 0;
    int64_t id = 0, rev = 0, mark = 0;
    std::vector<uint8_t> image;  // the row in its structure layout
    std::vector<int> nulls;
};

// The receiving end of a stream's callback, passed as its user pointer, so it has to outlive the
// deliveries. The mutex covers `events` and `rows`; `then` is read without it and is best set
// before the stream opens.
struct Sink {
    std::mutex mutex;
    std::vector<std::string> events;  // "row T id", "notif N value"
    std::vector<Row> rows;
    ZvReplDatastream stream = nullptr;
    std::function<void(const std::string&)> then;

    // A null `msg` marks a row, with `index` as its table number. Otherwise the message type is
    // the notification code, and `index` matters just for the end of a table.
    static void Call(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t size) {
        auto* self = static_cast<Sink*>(user);
        std::string event;
        if (msg == nullptr) {
            Row r;
            r.table = index;
            uint64_t count = 0;
            ZvRecordGetFieldsCount(record, &count);
            for (uint32_t f = 0; f < count; ++f) {
                int is_null = 0;
                ZvRecordIsFieldNullByIndex(record, f, &is_null);
                r.nulls.push_back(is_null);
            }
            NS_ZvSysScheme::ZvDBTableScheme* scheme = nullptr;
            ZvRecordGetSchemeFromRecord(record, &scheme);
            // Hides the parameter of the same name: here it is the byte size of the row structure,
            // which bounds the copy into `image`.
            uint64_t size = 0;
            ZvRecordGetStructSize(scheme, &size);
            ZvSchemeFreeTableScheme(scheme);
            void* data = nullptr;
            char* nulls = nullptr;
            ZvRecordGetBuffers(record, &data, &nulls);
            r.image.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            // Indexes 0, 1 and 2 are replID, replRev and replAct, the order in which the scheme
            // helpers place them.
            ZvRecordGetFieldByIndexINT64(record, 0, &r.id);
            ZvRecordGetFieldByIndexINT64(record, 1, &r.rev);
            ZvRecordGetFieldByIndexINT64(record, 2, &r.mark);
            event = "row " + std::to_string(index) + " " + std::to_string(r.id);
            // This lock ends with the branch. The mutex is not recursive, so it must be free again
            // before the event is stored below.
            std::lock_guard<std::mutex> g(self->mutex);
            self->rows.push_back(std::move(r));
        } else {
            uint32_t code = 0, value = 0;
            ZvMsgGetType(msg, &code);
            const void* body = nullptr;
            uint64_t n = 0;
            ZvMsgGetBody(msg, &body, &n);
            // The value is taken when both lengths say four bytes; with any other body it stays 0
            // and the event ends in "0x0".
            if (n == 4 && size == 4) std::memcpy(&value, body, 4);
            char text[64];
            std::snprintf(text, sizeof text, "notif %u 0x%X", code, value);
            event = text;
            if (code == ZvREPL_CLIENT_NOTIF_TABLE_EOF) event += " " + std::to_string(index);
        }
        {
            std::lock_guard<std::mutex> g(self->mutex);
            self->events.push_back(event);
        }
        // Runs after the event is stored and the mutex released, so the hook can call Has or Count
        // on this sink and find the event there.
        if (self->then) self->then(event);
    }
    bool Has(const std::string& event) {
        std::lock_guard<std::mutex> g(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // Matches plain text from the start: "row 1" is also found in "row 12 7", so end the prefix
    // with a space to pin a number.
    bool HasPrefix(const std::string& prefix) {
        std::lock_guard<std::mutex> g(mutex);
        for (const std::string& e : events)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }
    size_t Count(const std::string& event) {
        std::lock_guard<std::mutex> g(mutex);
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
};

// A DATA message for the stream's current session and counter.
inline CZvMsgPtr DataMessage(ZvReplDatastream h, const std::vector<uint8_t>& info,
                             const std::vector<uint8_t>* nulls, const std::vector<uint8_t>& body) {
    // Layout: channel in bytes 0-7, session in 8-11, counter in 12-15.
    uint8_t chan[16];
    {
        // Holding the lock over all three copies keeps them from one moment. The counter is read
        // and not advanced, so two messages built in a row carry the same one.
        nm_ZvReplClient::CStreamLock lock(*h);
        std::memcpy(chan, &h->m_channel, 8);
        std::memcpy(chan + 8, &h->m_session, 4);
        std::memcpy(chan + 12, &h->m_data_counter, 4);
    }
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetCategory(m, "Zv_Replication_S2C");
    ZvMsgSetType(m, 9);
    ZvMsgSetAddrFrom(m, "node1.replsrv");
    ZvMsgSetField(m, "Zv_Repl_Chan", chan, 16);
    ZvMsgSetField(m, "Zv_Repl_DataInfo", info.data(), info.size());
    // A null pointer leaves the field out of the message altogether, while an empty vector still
    // goes to the call with size 0.
    if (nulls) ZvMsgSetField(m, "Zv_Repl_Null_Fields", nulls->data(), nulls->size());
    ZvMsgSetBody(m, body.data(), body.size());
    return m;
}

class DataTest : public OpeningTest {
  protected:
    ZvReplDatastream OpenSink(uint32_t flags, Sink* sink, const char* name,
                              NS_ZvSysScheme::ZvDBScheme* scheme = nullptr) {
        ZvReplDatastream h = NewStream();
        // Set before the open, so a callback that already runs during it finds the handle.
        sink->stream = h;
        EXPECT_EQ(
            ZvReplOpenDatastream(h, m_conn, name, flags, Sink::Call, sink, scheme, nullptr, 0), 0u);
        return h;
    }
    // A server whose protocol is `version` (the client offers 14).
    void UseServer(uint32_t version) {
        // Call this before opening streams, since it replaces m_conn, and add the streams the test
        // needs: the new server does not have the "FUT" of SetUp.
        zvexch::ReplServerOptions o = Recording();
        o.max_protocol = version;
        m_server = std::make_shared<zvexch::ReplServer>(o);
        zvpeer::PeerOptions options;
        options.service = zvexch::HostOnPeer(m_server);
        ZvMQFreeConnection(m_conn);
        m_peer = std::make_unique<zvpeer::CMqTestPeer>(options);
        ASSERT_EQ(ZvMQCreateConnection(&m_conn), 0u);
        ASSERT_EQ(ZvMQConnectEx(m_conn, m_peer->ConnectString("cli").c_str(), kWait, nullptr), 0u);
    }
};

}  // namespace zvrepltest
