// RowSink: rows being made for the exchange's streams, applied per stream as
// one change set. New rows take their table's next id (1, 2, ...); the ids
// are remembered across change sets for the life of the sink. An observer,
// when set, sees every change applied, in order, with the revision it took.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "market/row_image.h"
#include "repl_server.h"

namespace exchsim {

class RowSink {
  public:
    // op '+' a new row, '~' a new version, '-' a deletion (row null).
    using Observer =
        std::function<void(const std::string& stream, const zvexch::ReplTable& table, char op,
                           int64_t id, int64_t revision, const RowImage* row)>;

    explicit RowSink(zvexch::ReplServer& server) : m_server(server) {}
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // A new row of stream.table: set its fields before Apply. `id`, when
    // given, receives the row's id.
    RowImage& Add(const std::string& stream, const std::string& table, int64_t* id = nullptr);
    // A new version of the row `id`, made from zeros.
    RowImage& Update(const std::string& stream, const std::string& table, int64_t id);
    // A new version of the live row `id`, made from its current fields (a
    // row that is not live fails as a missing table does).
    RowImage& Edit(const std::string& stream, const std::string& table, int64_t id);
    // The deletion of the live row `id`.
    void Remove(const std::string& stream, const std::string& table, int64_t id);
    // Applies the rows made since the last call, one change set per stream
    // in the order the streams were first used. False with the first
    // failure (a missing table, a value that does not fit, a refused set).
    bool Apply(std::string* error);
    // Forgets the rows made since the last Apply.
    void Discard();
    // Forgets the rows of stream.table made since the last Apply; false
    // (and Apply fails) when the stream has no such table.
    bool Drop(const std::string& stream, const std::string& table);
    // How many rows of stream.table wait for Apply (new, changed or removed).
    size_t Pending(const std::string& stream, const std::string& table) const;

  private:
    struct Entry {
        std::string stream;
        uint32_t table = 0;
        int64_t id = 0;
        char op = '+';  // '-': a deletion
        std::unique_ptr<RowImage> row;
    };
    void Tell(const std::string& stream);
    // The table's index, or -1 after noting the error.
    int32_t Index(const std::string& stream, const std::string& table);
    RowImage& Make(const std::string& stream, const std::string& table, int64_t id,
                   const std::vector<uint8_t>* image, char op);

    zvexch::ReplServer& m_server;
    // A new row's image of each table: its decimals zeros of their types.
    std::map<const zvexch::ReplTable*, std::vector<uint8_t>> m_blank;
    std::map<std::string, int64_t> m_last_id;  // "stream.table"
    std::vector<Entry> m_pending;
    std::string m_error;
    Observer m_observer;
};

}  // namespace exchsim
