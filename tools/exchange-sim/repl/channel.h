// Channel: one opened stream of one client, as the server sees it: the
// channel id it gave, the stream, the agreed version, the client's link,
// and, when a test asks, every client message that came on the channel
// (REQUEST, ACK, PING, CLOSE).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data_encoder.h"
#include "repl_link.h"
#include "repl_stream.h"
#include "row_filter.h"

namespace zvexch {

struct ChannelEvent {
    uint32_t type = 0;               // 6, 7 REQUEST, 10 ACK, 11 PING, 13 CLOSE
    uint32_t session = 0;            // REQUEST, ACK, PING
    uint32_t flags = 0;              // REQUEST
    uint32_t count = 0;              // ACK
    uint32_t reason = 0;             // CLOSE
    std::vector<int64_t> revisions;  // REQUEST 7, ACK
};

class Channel {
  public:
    Channel(uint64_t id, const ReplStream* stream, uint32_t version, std::string client,
            std::shared_ptr<IReplLink> link)
        : m_id(id),
          m_stream(stream),
          m_version(version),
          m_client(std::move(client)),
          m_link(std::move(link)) {}

    uint64_t Id() const { return m_id; }
    const ReplStream* Stream() const { return m_stream; }
    void SetStream(const ReplStream* s) { m_stream = s; }
    uint32_t Version() const { return m_version; }
    const std::string& Client() const { return m_client; }
    const std::shared_ptr<IReplLink>& Link() const { return m_link; }
    bool SchemeSet() const { return m_scheme_set; }
    void SetSchemeSet() { m_scheme_set = true; }
    // REQUESTs received: each starts a round.
    uint32_t Rounds() const { return m_rounds; }
    bool Closed() const { return m_closed; }
    const std::vector<ChannelEvent>& Events() const { return m_events; }

    // A client message: a REQUEST starts a round, a CLOSE ends the channel;
    // `keep` adds it to Events().
    void Record(const ChannelEvent& e, bool keep);
    void SetClosed() { m_closed = true; }

    // The session of the latest REQUEST and the counted messages sent in it.
    uint32_t CurrentSession() const { return m_session; }
    uint32_t NextCounter() { return m_counter++; }
    uint32_t Counter() const { return m_counter; }
    // How each desired table goes out (set with the accepted scheme).
    std::vector<TableCodec>& Codecs() { return m_codecs; }
    // The snapshot was sent whole: changes follow as online data.
    bool Online() const { return m_online; }
    void SetOnline(bool yes) { m_online = yes; }
    // The next DATA skips a counter.
    void Gap() { ++m_counter; }
    // What the client's open request carried in "Zv_Repl_Extra", and the
    // bytes of "Zv_Repl_Filter" of its accepted set-scheme request.
    const std::string& Extra() const { return m_extra; }
    void SetExtra(std::string e) { m_extra = std::move(e); }
    bool HasFilter() const { return m_has_filter; }
    const std::vector<uint8_t>& Filter() const { return m_filter; }
    void SetFilter(bool has, std::vector<uint8_t> bytes) {
        m_has_filter = has;
        m_filter = std::move(bytes);
    }
    RowFilters& Filters() { return m_row_filters; }
    // When the server last sent on the channel (steady-clock milliseconds).
    int64_t LastSent() const { return m_last_sent; }
    void SetLastSent(int64_t ms) { m_last_sent = ms; }
    // When the client was last heard on the channel (steady-clock ms).
    int64_t LastHeard() const { return m_last_heard; }
    void SetLastHeard(int64_t ms) { m_last_heard = ms; }

  private:
    uint64_t m_id;
    const ReplStream* m_stream;
    uint32_t m_version;
    std::string m_client;
    std::shared_ptr<IReplLink> m_link;
    bool m_scheme_set = false;
    uint32_t m_rounds = 0;
    uint32_t m_session = 0;
    uint32_t m_counter = 0;
    int64_t m_last_sent = 0;
    int64_t m_last_heard = 0;
    bool m_closed = false;
    std::vector<ChannelEvent> m_events;
    std::vector<TableCodec> m_codecs;
    bool m_online = false;
    std::string m_extra;
    bool m_has_filter = false;
    std::vector<uint8_t> m_filter;
    RowFilters m_row_filters;
};

}  // namespace zvexch
