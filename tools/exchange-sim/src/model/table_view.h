// TableView: one table of the exchange's streams read by field names: its
// live rows, the first row whose fields hold given texts, and a field of a
// row as text, integer or decimal. A view of a table the streams lack has
// no rows. It reads the server's rows in place: use it on the thread that
// changes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "repl_server.h"
#include "zvsys/bcd.h"
#include "zvsys/zv_time.h"

namespace exchsim {

class TableView {
  public:
    using Match = std::vector<std::pair<std::string_view, std::string_view>>;

    TableView(const zvexch::ReplServer& server, const std::string& stream,
              const std::string& table);

    const zvexch::ReplTable* Table() const { return m_table; }
    // Live rows in revision order.
    std::vector<const zvexch::ReplRow*> Rows() const;
    // Live rows whose fields show the texts (FieldText) given.
    std::vector<const zvexch::ReplRow*> All(const Match& match) const;
    const zvexch::ReplRow* First(const Match& match) const;

    std::string Text(const zvexch::ReplRow& row, std::string_view field) const;
    int64_t Int(const zvexch::ReplRow& row, std::string_view field) const;
    ZvBCDII Decimal(const zvexch::ReplRow& row, std::string_view field) const;
    // A time field's value (zero for a field of another type).
    ZvTIME Time(const zvexch::ReplRow& row, std::string_view field) const;

  private:
    // The field's index, or the field count for a field the table lacks.
    size_t Index(std::string_view field) const;
    bool Matches(const zvexch::ReplRow& row, const Match& match) const;

    const zvexch::ReplTable* m_table;
};

}  // namespace exchsim
