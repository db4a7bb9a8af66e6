// ext::CZvRecordDataStream: the base of the streams that keep no rows but
// hand each new row of their table to record listeners (the orders-log,
// deal, repo-deal, position, money, index and money-transfer streams).
//
// Each row is read into a row buffer of the table (ext/row_reader.h) on the
// connection's message thread under the stream's lock. A row that is read
// and whose revision is new advances the table's next revision and, unless
// the stream's removal is asked for or done (state 7 or 8), goes to every
// record listener in list order (newest first) with the buffer's address;
// the buffer lives for the call only, so a listener that keeps the row
// copies it. A row that cannot be laid over the buffer or copied, or whose
// revision is old, is logged and dropped; a row that cannot tell its field
// count is refused with ext::zv_error (code 3).
//
// Two kinds read rows, as the class says:
//   single table  the table scheme is looked up, then any index but 0 is
//                 logged ("Recieved unexpected table index : '%d'") and
//                 dropped;
//   by index      the row's field count is asked first, and the index is not
//                 compared with 0: a row of another table fails on the
//                 buffer size.
//
// Listeners are added and removed under the stream's lock, which the calls
// hold as well: once a removal returns, no call of that listener runs or
// can start. A listener runs with the stream's lock held and must not wait
// for a thread that may take it.
#pragma once

#include <cstdint>

#include "ext/data_stream.h"
#include "ext/row_reader.h"
#include "ext/scoped_lock.h"

namespace ext {

// The terminal a stream class serves, where the futures and the options
// terminals read different replication streams or tables with it.
enum class terminal_kind { futures, options };

class CZvRecordDataStream : public CZvDataStreamBase {
  public:
    enum class row_kind { single_table, by_index };

    // What a stream class reads.
    struct settings {
        const char* stream;        // the replication stream's name
        const char* display_name;  // GetName; null: the stream's name
        uint32_t type;             // GetStreamType
        row_kind kind;
        uint32_t row_size;  // the table's row buffer size
        ZvErrCode (*build_scheme)(NS_ZvSysScheme::ZvDBScheme** scheme);
    };

    // The largest row buffer a record stream reads.
    static constexpr uint32_t kMaxRowSize = 1024;

    template <class Owner>
    void AddRecordListener(Owner* owner, void (Owner::*handler)(const void* row)) {
        scoped_lock lock(GetLock());
        m_record_listeners.add(owner, handler);
    }
    // Every record listener bound to `owner`.
    void RemoveRecordListener(const void* owner);
    // RemoveRecordListener, then the owner's listeners of the base's four
    // lists.
    void RemoveAllListeners(const void* owner);
    // Calls every record listener in list order with the row buffer.
    void NotifyRecord(const void* row);

    basic_string<char> GetName() override;
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    uint32_t GetStreamType() override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

  protected:
    // Throws std::invalid_argument for a row buffer above kMaxRowSize.
    CZvRecordDataStream(CZvMQConnection* connection, const settings& s);
    // Removes the stream itself from the five listener lists, waits for a
    // row being handled, then lets the base go.
    ~CZvRecordDataStream() override;

  private:
    // The row, read into a buffer, to the listeners.
    void Deliver(ZvDBRecord* record, NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t index);

    const settings m_settings;
    listener_list<const void*> m_record_listeners;
    // Each table's scheme asked for once, and its record laid out once, for
    // all of its rows (the lock).
    table_schemes m_tables;
    row_reader_cache m_reader;
};

}  // namespace ext
