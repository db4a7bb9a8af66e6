// ReplStream: one stream a replication server offers: its name, its scheme
// (with the life number it announces) and what the server tells its
// clients about it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "repl_table.h"
#include "zvsys/scheme.h"

namespace zvexch {

// How a stream's data goes out.
struct StreamData {
    uint32_t rows = 0;        // seeded rows per table
    uint32_t compress = 0;    // 0, 2 snappy, 3 LZ4
    bool raw_copy = false;    // raw copies of the rows (protocol 14)
    bool nulls = false;       // null flags (some seeded fields are null)
    bool ack = false;         // every DATA asks for an ACK
    bool frame = false;       // DATA as 0x12001 frames
    bool silent = false;      // REQUESTs are recorded, not served (tests send DATA themselves)
    uint32_t tombstones = 0;  // tombstones kept per table (0: all)
};

class ReplStream {
  public:
    // Takes over one reference to the scheme; the life number replaces the
    // scheme's own when it is not negative. Every table gets `data.rows` rows.
    ReplStream(std::string name, NS_ZvSysScheme::ZvDBScheme* scheme, int32_t life_number = -1,
               StreamData data = {});
    ~ReplStream();
    ReplStream(const ReplStream&) = delete;
    ReplStream& operator=(const ReplStream&) = delete;

    const std::string& Name() const { return m_name; }
    NS_ZvSysScheme::ZvDBScheme* Scheme() const { return m_scheme; }
    const StreamData& Data() const { return m_data; }
    // Tables in the scheme's order.
    std::vector<std::unique_ptr<ReplTable>>& Tables() { return m_tables; }
    const std::vector<std::unique_ptr<ReplTable>>& Tables() const { return m_tables; }
    int32_t TableIndex(const std::string& name) const;

  private:
    std::string m_name;
    NS_ZvSysScheme::ZvDBScheme* m_scheme;
    StreamData m_data;
    std::vector<std::unique_ptr<ReplTable>> m_tables;
};

}  // namespace zvexch
