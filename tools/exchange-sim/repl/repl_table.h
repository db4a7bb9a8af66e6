// ReplTable: the rows of one replicated table of the stand-in exchange, kept
// as the server's in-memory rows (the table's structure layout) with their
// null flags: by id and by revision, with the head revision. An update
// replaces a row under a new revision; a delete keeps a tombstone whose
// deletion mark (replAct) is its id. Rows come as images of the caller's
// making (Put), or seeded with values made from their id for every field
// type (tests).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zvsys/scheme.h"

namespace zvexch {

struct FieldShape {
    char letter;
    uint32_t n;
    int32_t m;
    uint32_t offset;  // in the row
};

struct ReplRow {
    int64_t id = 0;
    int64_t revision = 0;
    bool deleted = false;
    std::vector<uint8_t> image;  // the row in the table's structure layout
    std::vector<uint8_t> nulls;  // one byte a field, 1 for null
};

class ReplTable {
  public:
    // Takes a reference of its own to the table scheme.
    explicit ReplTable(NS_ZvSysScheme::ZvDBTableScheme* table);
    ~ReplTable();
    ReplTable(const ReplTable&) = delete;
    ReplTable& operator=(const ReplTable&) = delete;

    const std::string& Name() const { return m_name; }
    NS_ZvSysScheme::ZvDBTableScheme* Scheme() const { return m_table; }
    const std::vector<FieldShape>& Fields() const { return m_fields; }
    const std::string& FieldName(size_t f) const { return m_field_names[f]; }
    // The index of the field of that name; the field count for none.
    size_t FieldIndex(std::string_view name) const;
    uint32_t StructSize() const { return m_struct_size; }
    int64_t Head() const { return m_head; }

    // Rows 1..count, each with seeded values; with_nulls marks some fields null.
    void Seed(uint32_t count, bool with_nulls);
    // A new row (or a new version of one) with seeded values of `salt`.
    const ReplRow& Upsert(int64_t id, uint32_t salt, bool with_nulls);
    // The image and null flags Upsert would store for the row.
    void SeededImage(int64_t id, uint32_t salt, bool with_nulls, std::vector<uint8_t>* image,
                     std::vector<uint8_t>* nulls) const;
    // A new row (or a new version of one) from an image of StructSize()
    // bytes and one null flag a field (empty: none null); the replication
    // fields (id, revision, deletion mark) are the table's to write. An
    // image of another size is refused (null).
    const ReplRow* Put(int64_t id, const std::vector<uint8_t>& image,
                       const std::vector<uint8_t>& nulls = {});
    // The row of the id, live or tombstone; null when there is none.
    const ReplRow* Find(int64_t id) const;
    // Whether the id names a live row.
    bool IsLive(int64_t id) const;
    // False when there is no live row of that id or the table is a log.
    // Beyond the set number of
    // tombstones the oldest is purged and the floor rises past it.
    bool Delete(int64_t id);
    // At most this many tombstones are kept (0: all).
    void SetMaxTombstones(uint32_t n) { m_max_tombstones = n; }
    // A log: rows are added and changed, never deleted (Delete refuses).
    void SetLogOnly(bool yes) { m_log_only = yes; }
    // A log keeps at most this many rows (0: all): past it the oldest go
    // and the floor rises past them, as for purged tombstones.
    void SetMaxRows(uint32_t n) { m_max_rows = n; }
    bool LogOnly() const { return m_log_only; }
    // Deletions (and a log's rows) below this revision are no longer known
    // (0: none purged).
    int64_t Floor() const { return m_floor; }
    // Rows with revisions from `from` on, in revision order; tombstones
    // are left out when from is 0.
    std::vector<const ReplRow*> From(int64_t from) const;
    // The first live row, in revision order, that `pass` takes (null: none).
    template <typename Pass>
    const ReplRow* FirstLive(Pass&& pass) const {
        for (const auto& [revision, id] : m_by_revision) {
            const ReplRow& row = m_rows.at(id);
            if (!row.deleted && pass(row)) return &row;
        }
        return nullptr;
    }
    size_t LiveCount() const { return m_rows.size() - m_tombstones; }

  private:
    void Fill(ReplRow& row, uint32_t salt, bool with_nulls) const;
    // Files the row (its image already set) under a new revision.
    ReplRow& Store(int64_t id);

    NS_ZvSysScheme::ZvDBTableScheme* m_table;
    std::string m_name;
    std::vector<FieldShape> m_fields;
    std::vector<std::string> m_field_names;
    std::unordered_map<std::string_view, size_t> m_field_index;  // views of m_field_names
    uint32_t m_struct_size = 0;
    int64_t m_head = 0;
    uint32_t m_max_tombstones = 0;
    uint32_t m_max_rows = 0;
    bool m_log_only = false;
    uint32_t m_tombstones = 0;
    int64_t m_floor = 0;
    std::map<int64_t, ReplRow> m_rows;                 // by id
    std::map<int64_t, int64_t> m_by_revision;          // revision -> id
    std::map<int64_t, int64_t> m_tombstone_revisions;  // the tombstones' revision -> id
};

}  // namespace zvexch
