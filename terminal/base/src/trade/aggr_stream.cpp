/*
 * Keeps a price book per instrument from the rows of an aggregated orders table. OnData and Apply
 * both end in ApplyRow, which compares a row with the stored record of the same replID and
 * inserts, updates or removes one level. Bids are sorted from the highest price down and offers
 * from the lowest up. A level carries no row id and is found by the price and volume of the stored
 * record, so m_records and m_books must change together, under the stream's lock.
 */
#include "base/trade/aggr_stream.h"

#include <algorithm>
#include <cstring>

#include "base/stores/store_rows.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/schemes/aggr.h"
#include "ext/scoped_lock.h"
#include "zvsys/bcd.h"
#include "zvsys/trace.h"

namespace {

namespace t = ext::schemes::aggr;

constexpr uint32_t kDirOffer = 1;
constexpr uint32_t kDirBid = 2;

// The row's decimal in a private zeroed value (the library reads no more
// than the type word claims, which never reaches past it).
ZvBCDII DecimalOf(const AggrRecord& record) {
    ZvBCDII value{};
    std::memcpy(&value, record.price, sizeof record.price);
    return value;
}

// Compares the decimals themselves, without a detour through double.
bool SamePrice(const AggrRecord& a, const AggrRecord& b) {
    const ZvBCDII x = DecimalOf(a), y = DecimalOf(b);
    return ZvBCDIICmp(&x, &y) == 0;
}

// Whether `level` comes before `price` in the list of direction `dir`.
bool OrderedBefore(uint32_t dir, double level, double price) {
    // Bids run 103, 102, 101 and offers 101, 102, 103. Equal prices come before each other in
    // neither list, which the searches rely on to find the first of several equal levels.
    return dir == kDirBid ? level > price : level < price;
}

// A book is seldom in the cache when its row comes: all of a list's lines
// are asked for at once, so that its search waits for one miss, not for one
// per halving.
void PrefetchLevels(const std::vector<AggrLevel>& list) {
    const char* at = reinterpret_cast<const char*>(list.data());
    const size_t bytes = list.size() * sizeof(AggrLevel);
    for (size_t line = 0; line < bytes; line += 64) __builtin_prefetch(at + line);
}

std::vector<AggrLevel>::iterator FirstNotBefore(std::vector<AggrLevel>& list, uint32_t dir,
                                                double price) {
    PrefetchLevels(list);
    // The binary search needs the list to be sorted for this direction. In bids 103, 102, 101 a
    // price of 102 gives the second level; when all levels come before the price, the result is
    // end().
    return std::partition_point(list.begin(), list.end(), [&](const AggrLevel& level) {
        return OrderedBefore(dir, level.price, price);
    });
}

const char* StreamName(int depth, ext::terminal_kind terminal) {
    const bool options = terminal == ext::terminal_kind::options;
    switch (depth) {
        case 5:
            return options ? "VALMO_OPTAGGR5_REPL" : "VALMO_FUTAGGR5_REPL";
        case 20:
            return options ? "VALMO_OPTAGGR20_REPL" : "VALMO_FUTAGGR20_REPL";
        // Any depth other than 5 and 20 gets the name for 50.
        default:
            return options ? "VALMO_OPTAGGR50_REPL" : "VALMO_FUTAGGR50_REPL";
    }
}

}  // namespace

CZvAggrDataStream::CZvAggrDataStream(CZvMQConnection* connection)
    : CZvAggrDataStream(connection, "VALMO_AGGR_REPL") {}

CZvAggrDataStream::CZvAggrDataStream(CZvMQConnection* connection, const char* name)
    : CZvDataStreamBase(connection) {
    m_name = name;
}

CZvAggrDataStream::~CZvAggrDataStream() {
    // Waits for a thread that is still inside a locked section before the members are destroyed.
    ext::scoped_lock wait_for_holders(GetLock());
}

ZvErrCode CZvAggrDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateAggrScheme(scheme);
}

// The same decimal converts to the same double each time, so the exact == on prices in UpdateLevel
// and RemoveLevel can find a level stored earlier.
double CZvAggrDataStream::PriceOf(const AggrRecord& record) {
    const ZvBCDII value = DecimalOf(record);
    double out = 0.0;
    (void)ZvBCDII2Double(&out, &value);  // a value it cannot convert leaves 0.0
    return out;
}

// An unknown instrument gives a shared empty book. No lock is taken here, so the caller needs to
// hold the stream's lock while it uses the reference, which may point into m_books.
const AggrBook& CZvAggrDataStream::GetBook(int32_t isin_id) const {
    static const AggrBook kEmpty;
    const auto found = m_books.find(isin_id);
    return found == m_books.end() ? kEmpty : found->second;
}

void CZvAggrDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    NS_ZvSysScheme::ZvDBTableScheme* const table = m_tables.Get(m_scheme, index);
    if (table == nullptr) return;
    // The test for an empty m_next_revisions protects the access to its first element below.
    if (index != t::orders_aggr::kIndex || m_next_revisions.empty()) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    // The read's failures are logged and thrown as ext::zv_error with code 3.
    static_assert(t::orders_aggr::kRowSize == sizeof(AggrRecord));
    // The member is reused for each row, so it is zeroed to keep values of the previous row out of
    // this one.
    m_row = AggrRecord{};
    ext::CountRowFields(record);
    m_reader.Read(record, m_scheme, table, t::orders_aggr::kIndex, &m_row, sizeof(AggrRecord),
                  m_next_revisions[0], ext::row_failure::raise);
    ApplyRow(m_row, nullptr);
}

// The given record is stored itself, not a copy. It must not be changed afterwards, because its
// price and volume are needed to find its level again.
void CZvAggrDataStream::Apply(const record_ref& record) {
    ext::scoped_lock lock(GetLock());
    ApplyRow(*record, &record);
}

void CZvAggrDataStream::ApplyRow(const AggrRecord& row, const record_ref* given) {
    // The row's old record and its own book are asked for at once: a row
    // that changes a level keeps its instrument and side.
    const auto known = m_records.find(row.replID);
    if (known != m_records.end()) known->second.prefetch(sizeof(AggrRecord));
    AggrBook* book = nullptr;
    // A find, not operator[], so that a row that ends up ignored does not create an empty book.
    if (const auto found = m_books.find(row.isin_id); found != m_books.end()) {
        book = &found->second;
        PrefetchLevels(row.dir == kDirBid ? book->bids : book->offers);
    }
    // The book of a record of the row's instrument.
    const auto book_of = [&](const AggrRecord& record) {
        return record.isin_id == row.isin_id ? book : nullptr;
    };
    if (row.replAct != 0) {
        if (known == m_records.end()) return;
        RemoveLevel(*known->second, book_of(*known->second));
        m_records.erase(known);
        return;
    }
    if (known != m_records.end()) {
        const AggrRecord& old = *known->second;
        // A zero volume removes a known row just as a deletion does; for an unknown row it is
        // ignored further down.
        if (row.volume == 0) {
            RemoveLevel(old, book_of(old));
            m_records.erase(known);
            return;
        }
        // A row that changed instrument, side or price moves: its level is taken out with the old
        // values and inserted with the new ones. Otherwise the volume alone is updated in place.
        if (old.isin_id != row.isin_id || old.dir != row.dir || !SamePrice(old, row)) {
            RemoveLevel(old, book_of(old));
            InsertLevel(row, book);
        } else {
            UpdateLevel(old, row.volume, book);
        }
        // This comes after the level change, since old refers to the record that may be
        // overwritten here. A record with no other holder is reused to spare an allocation;
        // otherwise a new one is made, so that other holders keep the values they had.
        if (given != nullptr)
            known->second = *given;
        else if (known->second.held_only_by(1))
            *known->second = row;
        else
            known->second = record_ref(new AggrRecord(row));
        return;
    }
    if (row.volume == 0) return;
    InsertLevel(row, book);
    m_records.emplace(row.replID, given != nullptr ? *given : record_ref(new AggrRecord(row)));
}

std::vector<AggrLevel>* CZvAggrDataStream::ListOf(const AggrRecord& record, AggrBook* book) {
    // A row with any other direction has no level: the callers return without touching a book,
    // though ApplyRow still stores the record.
    if (record.dir != kDirOffer && record.dir != kDirBid) return nullptr;
    if (book == nullptr) book = &m_books[record.isin_id];
    return record.dir == kDirBid ? &book->bids : &book->offers;
}

void CZvAggrDataStream::InsertLevel(const AggrRecord& record, AggrBook* book) {
    std::vector<AggrLevel>* list = ListOf(record, book);
    if (list == nullptr) return;
    const AggrLevel level{PriceOf(record), record.volume};
    const uint32_t dir = static_cast<uint32_t>(record.dir);
    // A price past the last level is appended without a search. Otherwise the level goes in front
    // of the first one that does not come before it: 103 into offers 101, 102, 104 lands before
    // 104.
    if (list->empty() || OrderedBefore(dir, list->back().price, level.price))
        list->push_back(level);
    else
        list->insert(FirstNotBefore(*list, dir, level.price), level);
}

void CZvAggrDataStream::UpdateLevel(const AggrRecord& old, int64_t volume, AggrBook* book) {
    // The level of this row: its price and its old volume, so that another
    // row's level of the same price keeps its own volume.
    std::vector<AggrLevel>* list = ListOf(old, book);
    if (list == nullptr) return;
    const double price = PriceOf(old);
    for (auto at = FirstNotBefore(*list, static_cast<uint32_t>(old.dir), price);
         at != list->end() && at->price == price; ++at) {
        // With levels 100 x 5 and 100 x 8, an old volume of 8 skips the first and changes the
        // second. The price stays the same, so the list remains sorted.
        if (at->volume != old.volume) continue;
        at->volume = volume;
        return;
    }
}

void CZvAggrDataStream::RemoveLevel(const AggrRecord& record, AggrBook* book) {
    std::vector<AggrLevel>* list = ListOf(record, book);
    if (list == nullptr) return;
    const double price = PriceOf(record);
    for (auto at = FirstNotBefore(*list, static_cast<uint32_t>(record.dir), price);
         at != list->end() && at->price == price; ++at) {
        // If two levels agree in both price and volume, the first is taken; they are
        // interchangeable, as these are the values a level is built from.
        if (at->volume != record.volume) continue;
        list->erase(at);
        // Returning at once matters, because erase has invalidated the iterator; one record
        // accounts for one level.
        return;
    }
}

void CZvAggrDataStream::LifeNumChanged(uint32_t life_num) {
    ext::scoped_lock lock(GetLock());
    m_records.clear();
    m_books.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

void CZvAggrDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    if (table != t::orders_aggr::kIndex) {
        stores::LogUnexpectedIndex(table);
    } else {
        for (auto at = m_records.begin(); at != m_records.end();) {
            if (at->second->replRev < revision) {
                // The level is removed while the record still exists, as the record supplies the
                // price and volume to search for. Without a book argument, ListOf finds the book
                // itself.
                RemoveLevel(*at->second);
                at = m_records.erase(at);
            } else {
                ++at;
            }
        }
    }
    CZvDataStreamBase::ClearDeleted(table, revision);
}

// This class and the two below differ from the base in the stream name alone; the depth picks the
// name and does not limit the lists here.
CZvFutAggr5DataStream::CZvFutAggr5DataStream(CZvMQConnection* connection,
                                             ext::terminal_kind terminal)
    : CZvAggrDataStream(connection, StreamName(5, terminal)) {}

CZvFutAggr20DataStream::CZvFutAggr20DataStream(CZvMQConnection* connection,
                                               ext::terminal_kind terminal)
    : CZvAggrDataStream(connection, StreamName(20, terminal)) {}

CZvFutAggr50DataStream::CZvFutAggr50DataStream(CZvMQConnection* connection,
                                               ext::terminal_kind terminal)
    : CZvAggrDataStream(connection, StreamName(50, terminal)) {}
