// The aggregated order books: the stream of the table orders_aggr (scheme
// "Aggr") in one of three depths, filed as the rows by replID and, per
// instrument, two sorted lists of price levels (bids, dir 2, from the
// highest price down; offers, dir 1, from the lowest price up).
//
// A row is applied by its replID: a deleted row, or a known one with volume
// 0, takes its level away; a known row that moved (another instrument,
// direction or price) leaves its old level for a new one, otherwise its
// level gets the new volume; a new row with a volume gets a level. A known
// row whose record only the store holds is read into that record in place
// (nobody can see it change: readers hold the lock or a reference of their
// own, which makes the store file a new record instead). A dir
// other than 1 and 2 is kept in the record map but changes no list. Levels
// of equal price may stand side by side (one per replID): removal takes the
// first one of that price whose volume matches too.
//
// Threads: rows, life-number changes and clear-deleted notifications come
// on the "aggr_orders" connection's message thread under the stream's lock;
// the windows read the books on the GUI thread through a lock reader
// (ext::CZvDSLockReader<CZvAggrDataStream>). No other lock is taken inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "base/stores/store_rows.h"
#include "ext/data_stream.h"
#include "ext/ref_ptr.h"
#include "ext/row_reader.h"
#include "ext/streams/record_stream.h"

#pragma pack(push, 4)
// One orders_aggr row in the table's plain record layout.
struct AggrRecord {
    int64_t replID;
    int64_t replRev;
    int64_t replAct;
    int32_t isin_id;
    uint8_t price[11];  // d16.5: type word, then the digits
    int64_t volume;
    int8_t dir;
    uint8_t padding[3];
};
#pragma pack(pop)
static_assert(sizeof(AggrRecord) == 52);
static_assert(offsetof(AggrRecord, price) == 28 && offsetof(AggrRecord, volume) == 40 &&
              offsetof(AggrRecord, dir) == 48);

struct AggrLevel {
    double price = 0;
    int64_t volume = 0;
};

struct AggrBook {
    std::vector<AggrLevel> bids;    // dir 2, descending price
    std::vector<AggrLevel> offers;  // dir 1, ascending price
};

class CZvAggrDataStream : public ext::CZvDataStreamBase {
  public:
    using record_ref = ext::ref_ptr<AggrRecord>;

    explicit CZvAggrDataStream(CZvMQConnection* connection);
    // Waits for a call in progress, then lets the maps and the base go.
    ~CZvAggrDataStream() override;

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // Readers, under the stream's lock (a lock reader).
    const std::unordered_map<int64_t, record_ref>& GetRecords() const { return m_records; }
    const std::unordered_map<int32_t, AggrBook>& GetBooks() const { return m_books; }
    // The instrument's book; an empty one when it has no levels.
    const AggrBook& GetBook(int32_t isin_id) const;

    // Applies one row as OnData does once it is read (for the row reader and
    // for tests that hand rows in directly); under the stream's lock.
    void Apply(const record_ref& record);

    // The level price of a row (its decimal as a double).
    static double PriceOf(const AggrRecord& record);

  protected:
    // The depth classes name their stream.
    CZvAggrDataStream(CZvMQConnection* connection, const char* name);

  private:
    // Applies `row`; the record filed for it is `given` when there is one,
    // else the row's known record read anew in place, else a new one.
    void ApplyRow(const AggrRecord& row, const record_ref* given);
    // The list of the record's direction in its instrument's book (`book`,
    // or looked up and made when missing when that is null); null for a
    // direction other than 1 and 2.
    std::vector<AggrLevel>* ListOf(const AggrRecord& record, AggrBook* book = nullptr);
    void InsertLevel(const AggrRecord& record, AggrBook* book = nullptr);
    // Sets the volume of the level that `old` made (its price and volume).
    void UpdateLevel(const AggrRecord& old, int64_t volume, AggrBook* book = nullptr);
    void RemoveLevel(const AggrRecord& record, AggrBook* book = nullptr);

    std::unordered_map<int64_t, record_ref> m_records;
    std::unordered_map<int32_t, AggrBook> m_books;
    stores::table_schemes m_tables;
    ext::row_reader_cache m_reader;
    // The row being read (zero-filled before each read).
    AggrRecord m_row{};
};

// The three depths of the books. The options terminal reads the options
// exchange's streams of the same depths.
class CZvFutAggr5DataStream : public CZvAggrDataStream {
  public:
    explicit CZvFutAggr5DataStream(CZvMQConnection* connection,
                                   ext::terminal_kind terminal = ext::terminal_kind::futures);
};
class CZvFutAggr20DataStream : public CZvAggrDataStream {
  public:
    explicit CZvFutAggr20DataStream(CZvMQConnection* connection,
                                    ext::terminal_kind terminal = ext::terminal_kind::futures);
};
class CZvFutAggr50DataStream : public CZvAggrDataStream {
  public:
    explicit CZvFutAggr50DataStream(CZvMQConnection* connection,
                                    ext::terminal_kind terminal = ext::terminal_kind::futures);
};
