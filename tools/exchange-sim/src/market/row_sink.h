// RowSink: rows being made for the exchange's streams, applied per stream as
// one change set. New rows take their table's next id (1, 2, ...); the ids
// are remembered across change sets for the life of the sink.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "market/row_image.h"
#include "repl_server.h"

namespace exchsim {

class RowSink {
  public:
    explicit RowSink(zvexch::ReplServer& server) : m_server(server) {}

    // A new row of stream.table: set its fields before Apply.
    RowImage& Add(const std::string& stream, const std::string& table);
    // A new version of the row `id`.
    RowImage& Update(const std::string& stream, const std::string& table, int64_t id);
    // Applies the rows made since the last call, one change set per stream
    // in the order the streams were first used. False with the first
    // failure (a missing table, a value that does not fit, a refused set).
    bool Apply(std::string* error);

  private:
    struct Pending {
        std::string stream;
        uint32_t table = 0;
        int64_t id = 0;
        std::unique_ptr<RowImage> row;
    };
    RowImage& Make(const std::string& stream, const std::string& table, int64_t id);

    zvexch::ReplServer& m_server;
    std::map<std::string, int64_t> m_last_id;  // "stream.table"
    std::vector<Pending> m_pending;
    std::string m_error;
};

}  // namespace exchsim
