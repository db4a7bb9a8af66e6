// ext::CZvFutSessContentsDataStream: the instruments of the day's futures
// session (table fut_sess_contents) and the legs of multi-leg instruments
// (multileg_dict) of VALMO_FUTINFO_REPL, the instrument look-up of the whole
// terminal. The application makes it on the "base" connection with a filter
// on both tables that lets only the chosen session's rows through.
//
// Containers, written on the connection's message thread and read by the
// windows through a lock reader (ext/stream_locker.h):
//   legs       multileg_dict rows by replID (stores::keyed_row_list);
//   instruments every instrument once, in ascending sort_order; among equal
//              sort_order the later instrument first;
//   selected   the same, of the instruments whose signs had bit 0x10 and one
//              of 0x40 and 0x01 when the record was filed;
//   id map, short-code map, code map: isin_id, short_isin and isin (byte
//              order) to the instrument's latest record.
// A live fut_sess_contents row files a new record: it replaces the
// instrument's record in place in each list (its place never moves, even
// when sort_order changed) or is inserted at its place, and becomes the
// entry of its id and of its two codes (an entry under a code the
// instrument no longer has stays). While no reference to the instrument's
// latest record exists outside the store and every container holding it
// would take the new one, the row is read into that record in place
// instead (nobody can see it change: readers hold the lock or a reference).
// A deleted row files nothing. An
// instrument that stops qualifying for the selected list stays in it with
// its older record. Records are never removed: a life-number change and a
// clear-deleted of table 0 keep them all, so a record or an id handed out
// stays valid for the whole run. Each instrument's place in a list is the
// key its first record there gave it (that sort_order and the arrival
// order), found again by bisection; an update finds its instrument by one
// hash look-up and its map entries without a search.
//
// Lock: the stream's lock is the innermost lock of the terminal. The
// options-session store, the variation-margin store and the trade document
// call GetInstrument with their own locks held, so nothing that takes
// another lock runs while this one is held (the listeners of the base are
// told under it and must keep to that too).
//
// The store answers the records' look-up (ext::IInstrumentLookup) and the
// order lists' short codes (base/instrument_codes.h): it installs itself
// when it is made and removes itself before it goes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/instrument_codes.h"
#include "base/stores/keyed_row_list.h"
#include "base/stores/ordered_records.h"
#include "base/stores/store_rows.h"
#include "ext/data_stream.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row_reader.h"
#include "ext/schemes/fut_sess_contents.h"

namespace ext {

class CZvFutSessContentsDataStream : public CZvDataStreamBase,
                                     public IInstrumentLookup,
                                     public IInstrumentShortCodes {
  public:
    using leg_row = row_buffer<schemes::fut_sess_contents::multileg_dict>;
    using record_ref = ref_ptr<FutSessContentsRecord>;
    using record_list = std::vector<record_ref>;
    using id_map = std::map<int32_t, record_ref>;
    using code_map = std::map<std::string, record_ref>;

    explicit CZvFutSessContentsDataStream(CZvMQConnection* connection);
    ~CZvFutSessContentsDataStream() override;

    // Lets only the rows of the futures session `sess_id` through, on both
    // tables; set before the stream opens.
    void SetSessionFilter(int32_t sess_id);

    basic_string<char> GetName() override;
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;
    void OnDataEnd() override;

    // The record of the id, or the empty record (every field zero or empty)
    // for an id the store does not hold; never an empty pointer. Takes the
    // lock; any thread.
    record_ref GetInstrument(int32_t isin_id) override;
    // The record whose short_isin is `code`, else the one whose isin is, else
    // the empty record (also for an empty code). Takes the lock.
    record_ref FindInstrumentByCode(const std::string& code);
    // The instrument's isin while g_bFullIsin is on, else its short_isin;
    // empty for an unknown id.
    std::string GetInstrumentName(int32_t isin_id);
    // The price's display text by the instrument of the id (its decimals;
    // "%.5f" with `five_decimals` and bit 0x4 of its signs).
    std::string FormatPrice(int32_t isin_id, double price, bool five_decimals);
    std::string ShortCode(int32_t isin_id) const override;

    // Read with the stream's lock held.
    const stores::keyed_row_list<leg_row>& GetLegs() const { return m_legs; }
    const record_list& GetInstruments() const { return m_instruments.list(); }
    const record_list& GetSelectedInstruments() const { return m_selected.list(); }
    const id_map& GetIdMap() const { return m_ids; }
    const code_map& GetShortCodeMap() const { return m_short_codes; }
    const code_map& GetCodeMap() const { return m_codes; }

  private:
    using place = stores::arrival_place;
    using ordered_records = stores::ordered_records<FutSessContentsRecord>;
    // A row's two codes, short_isin and isin, are adjacent fields.
    using contents_row = schemes::fut_sess_contents::fut_sess_contents;
    static constexpr uint32_t kCodesAt = contents_row::short_isin.offset;
    static constexpr uint32_t kCodesSize =
        contents_row::isin.offset + contents_row::isin.size() - kCodesAt;
    static_assert(contents_row::isin.offset ==
                  contents_row::short_isin.offset + contents_row::short_isin.size());
    // Where an instrument stands: its places, and its entries in the maps
    // (an update sets them without a search while its codes stay).
    struct instrument_entry {
        // The instrument's latest record (as in the id map).
        record_ref current;
        place instrument;
        bool selected = false;
        // Whether the selected list holds `current` (else an older record).
        bool selected_current = false;
        place in_selected{};
        // Where the places were last found in the lists.
        size_t instrument_at = SIZE_MAX;
        size_t selected_at = SIZE_MAX;
        id_map::iterator id;
        code_map::iterator short_code;
        code_map::iterator code;
        // The bytes of the codes of the row the latest record was read from.
        std::array<unsigned char, kCodesSize> codes{};
    };

    void FileInstrument(const void* row);
    bool CanReadInPlace(instrument_entry& entry, const void* row, bool& settled);
    instrument_entry& AddInstrument(const record_ref& record, uint64_t arrival);
    static void KeepCodes(instrument_entry& entry, const void* row);
    void UpdateInstrument(instrument_entry& entry, const record_ref& record, uint64_t arrival);

    stores::table_schemes m_tables;
    row_reader_cache m_reader;
    row_buffer<schemes::fut_sess_contents::fut_sess_contents> m_row;
    stores::keyed_row_list<leg_row> m_legs;
    ordered_records m_instruments;
    ordered_records m_selected;
    std::unordered_map<int32_t, instrument_entry> m_entries;
    id_map m_ids;
    code_map m_short_codes;
    code_map m_codes;
    record_ref m_empty;
    uint64_t m_arrivals = 0;
};

}  // namespace ext
