/*
 * Stores rows by id and keeps two indexes by revision, one of all rows and one of tombstones,
 * which must change together with the rows. Put and Delete first drop a row's old revision entry,
 * then change it and let Store file it under the next head revision. Both then trim the oldest
 * entries past a limit and raise the floor. Seeding runs through Upsert, SeededImage and Fill into
 * the same Put, and From reads the result back in revision order.
 */
#include "repl_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zvsys/record.h"

namespace zvexch {

ReplTable::ReplTable(NS_ZvSysScheme::ZvDBTableScheme* table) : m_table(nullptr) {
    ZvDBMakeNewPtrTableScheme(table, &m_table);
    char name[256] = {};
    uint32_t size = sizeof name;
    ZvSchemeGetTableName(m_table, name, &size);
    m_name = name;
    uint32_t count = 0;
    ZvSchemeGetFieldCount(m_table, &count);
    std::vector<void*> addresses(count);
    ZvDBRecord* record = nullptr;
    uint64_t struct_size = 0;
    // A scratch record made only for its layout: the field addresses, less that of the first
    // field, become the offsets into a row image.
    ZvRecordCreateInMemoryEx(&record, m_table, addresses.data(), &struct_size, nullptr);
    m_struct_size = static_cast<uint32_t>(struct_size);
    for (uint32_t f = 0; f < count; ++f) {
        uint32_t n = 0;
        int32_t m = 0;
        char letter = 0;
        ZvSchemeGetTypeSizeInfo(m_table, f, &n, &m, &letter);
        ZvFieldInfo info;
        ZvSchemeGetFieldInfoByIndex(m_table, f, &info);
        m_field_names.push_back(info.name);
        m_fields.push_back({letter, n, m,
                            static_cast<uint32_t>(static_cast<char*>(addresses[f]) -
                                                  static_cast<char*>(addresses[0]))});
    }
    ZvRecordFree(record);
    // Filled only once m_field_names has stopped growing, since a reallocation could leave the
    // views dangling. For a repeated name, emplace keeps the first index.
    for (size_t f = 0; f < m_field_names.size(); ++f) m_field_index.emplace(m_field_names[f], f);
}

size_t ReplTable::FieldIndex(std::string_view name) const {
    const auto it = m_field_index.find(name);
    return it == m_field_index.end() ? m_fields.size() : it->second;
}

ReplTable::~ReplTable() {
    ZvSchemeFreeTableScheme(m_table);
}

void ReplTable::Fill(ReplRow& row, uint32_t salt, bool with_nulls) const {
    row.image.assign(m_struct_size, 0);
    row.nulls.assign(m_fields.size(), 0);
    // The values depend only on id, salt and field index, so they can be made again. Id 2 with
    // salt 0 gives v = 15838, and field 3 then gets x = 15838 + 393 = 16231; as type 'a' that is
    // 'H' (16231 % 26 = 7).
    const uint64_t v = static_cast<uint64_t>(row.id) * 7919 + salt;
    for (size_t f = 0; f < m_fields.size(); ++f) {
        const FieldShape& s = m_fields[f];
        unsigned char* at = row.image.data() + s.offset;
        const uint64_t x = v + f * 131;
        switch (s.letter) {
            case 'a':
                *at = static_cast<unsigned char>('A' + x % 26);
                break;
            case 'b':
                for (uint32_t i = 0; i < s.n; ++i) at[i] = static_cast<unsigned char>(x + i);
                break;
            case 'c': {
                char text[64];
                const int len = std::snprintf(text, sizeof text, "r%llu_%zu",
                                              static_cast<unsigned long long>(x), f);
                // Text longer than the field is cut. No terminator is copied; the bytes after a
                // shorter text are zero from the assign above.
                std::memcpy(at, text, std::min<size_t>(static_cast<size_t>(len), s.n));
                break;
            }
            case 'w':
                for (uint32_t i = 0; i < s.n && i < 6; ++i) {
                    // UTF-16 units from the 32 Cyrillic capitals at 0x410 to 0x42F.
                    const uint16_t unit = static_cast<uint16_t>(0x410 + (x + i) % 32);
                    std::memcpy(at + 2 * i, &unit, 2);
                }
                break;
            case 'i':
            case 'u':
                // Lowest byte first: x = 16231 (0x3F67) puts 67 3F into a two-byte field.
                for (uint32_t i = 0; i < s.n; ++i) at[i] = static_cast<unsigned char>(x >> (8 * i));
                break;
            case 'f': {
                const double d = static_cast<double>(x) * 0.25;
                std::memcpy(at, &d, 8);
                break;
            }
            case 't': {
                const uint16_t year = static_cast<uint16_t>(2000 + x % 30),
                               ms = static_cast<uint16_t>(x % 1000);
                std::memcpy(at, &year, 2);
                at[2] = static_cast<unsigned char>(1 + x % 12);
                // Stopping at 28 keeps the day valid in any month.
                at[3] = static_cast<unsigned char>(1 + x % 28);
                at[4] = static_cast<unsigned char>(x % 24);
                at[5] = static_cast<unsigned char>(x % 60);
                at[6] = static_cast<unsigned char>((x / 7) % 60);
                std::memcpy(at + 8, &ms, 2);
                break;
            }
            case 'd':
            case 's': {
                if (s.n == 0) break;
                // The two-byte head has n in its high byte and m in its low byte. The digits
                // follow in pairs, one pair (0 to 99) a byte.
                const uint16_t type =
                    static_cast<uint16_t>(s.n * 256 + (static_cast<uint32_t>(s.m) & 0xFF));
                std::memcpy(at, &type, 2);
                // An odd n or m costs one more byte, because no pair spans the decimal point: n =
                // 10, m = 5 needs 3 + 3 = 6 bytes, which is 10 / 2 + 1.
                const uint32_t digits =
                    s.n / 2 + (((s.n | static_cast<uint32_t>(s.m)) & 1) ? 1 : 0);
                for (uint32_t i = 0; i < digits; ++i)
                    at[2 + i] = static_cast<unsigned char>((x + i) % 100);
                break;
            }
            case 'z': {
                // One to five bytes, cut to the field's capacity, after a four-byte count.
                const uint32_t count = std::min<uint32_t>(s.n, 1 + x % 5);
                std::memcpy(at, &count, 4);
                for (uint32_t i = 0; i < count; ++i)
                    at[4 + i] = static_cast<unsigned char>(x * 3 + i);
                break;
            }
            default:
                break;
        }
        // The first three fields are the ones Store writes, so they are not marked null. For id 2
        // the null fields are 3, 8, 13 and so on; their image bytes keep the seeded value.
        if (with_nulls && f >= 3 && (row.id + static_cast<int64_t>(f)) % 5 == 0) row.nulls[f] = 1;
    }
}

void ReplTable::Seed(uint32_t count, bool with_nulls) {
    for (uint32_t i = 1; i <= count; ++i) Upsert(i, 0, with_nulls);
}

void ReplTable::SeededImage(int64_t id, uint32_t salt, bool with_nulls, std::vector<uint8_t>* image,
                            std::vector<uint8_t>* nulls) const {
    ReplRow row;
    row.id = id;
    Fill(row, salt, with_nulls);
    *image = std::move(row.image);
    *nulls = std::move(row.nulls);
}

const ReplRow& ReplTable::Upsert(int64_t id, uint32_t salt, bool with_nulls) {
    std::vector<uint8_t> image, nulls;
    SeededImage(id, salt, with_nulls, &image, &nulls);
    // Fill sizes both vectors to what Put checks for, so the result is not null here.
    return *Put(id, image, nulls);
}

const ReplRow* ReplTable::Put(int64_t id, const std::vector<uint8_t>& image,
                              const std::vector<uint8_t>& nulls) {
    if (image.size() != m_struct_size || (!nulls.empty() && nulls.size() != m_fields.size()))
        return nullptr;
    ReplRow& row = m_rows[id];
    // Revisions start at 1, so 0 means that the lookup above has just created the row.
    if (row.revision != 0) m_by_revision.erase(row.revision);
    // A put on a tombstone brings the row back. This must come before Store, which overwrites the
    // revision that is the key here.
    if (row.deleted) {
        m_tombstone_revisions.erase(row.revision);
        --m_tombstones;
    }
    row.id = id;
    row.deleted = false;
    row.image = image;
    row.nulls = nulls.empty() ? std::vector<uint8_t>(m_fields.size(), 0) : nulls;
    const ReplRow* stored = &Store(id);
    // The newest row is never the oldest: it stays.
    while (m_log_only && m_max_rows != 0 && m_rows.size() - m_tombstones > m_max_rows) {
        // With a limit of 3 and rows at revisions 1 to 3, a fourth row drops revision 1 and lifts
        // the floor to 2. The row goes first because its id is read from the index entry.
        const auto oldest = m_by_revision.begin();
        m_floor = std::max(m_floor, oldest->first + 1);
        m_rows.erase(oldest->second);
        m_by_revision.erase(oldest);
    }
    return stored;
}

// The row must exist in m_rows, and its old revision must already be out of m_by_revision, or the
// index would hold it twice. The id, revision and deletion mark are written at bytes 0, 8 and 16
// of the image, so these stay in step with the row's members.
ReplRow& ReplTable::Store(int64_t id) {
    ReplRow& row = m_rows.at(id);
    row.revision = ++m_head;
    const int64_t mark = row.deleted ? row.id : 0;
    std::memcpy(row.image.data(), &row.id, 8);
    std::memcpy(row.image.data() + 8, &row.revision, 8);
    std::memcpy(row.image.data() + 16, &mark, 8);
    m_by_revision[row.revision] = id;
    return row;
}

const ReplRow* ReplTable::Find(int64_t id) const {
    const auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : &it->second;
}

bool ReplTable::IsLive(int64_t id) const {
    const ReplRow* row = Find(id);
    return row != nullptr && !row->deleted;
}

bool ReplTable::Delete(int64_t id) {
    const auto it = m_rows.find(id);
    if (m_log_only || it == m_rows.end() || it->second.deleted) return false;
    ReplRow& row = it->second;
    m_by_revision.erase(row.revision);
    // Set before Store, which derives the deletion mark in the image from it.
    row.deleted = true;
    m_tombstone_revisions[Store(id).revision] = id;
    ++m_tombstones;
    while (m_max_tombstones != 0 && m_tombstones > m_max_tombstones) {
        // With a limit of 2 and tombstones at revisions 5, 8 and 9, the one at 5 goes and the
        // floor becomes 6. The limit is at least 1 here, so the new tombstone itself stays.
        const auto oldest = m_tombstone_revisions.begin();
        m_floor = std::max(m_floor, oldest->first + 1);
        m_rows.erase(oldest->second);
        m_by_revision.erase(oldest->first);
        m_tombstone_revisions.erase(oldest);
        --m_tombstones;
    }
    return true;
}

// The pointers lead into m_rows and hold until their row is erased; a later Put or Delete changes
// the row they show.
std::vector<const ReplRow*> ReplTable::From(int64_t from) const {
    std::vector<const ReplRow*> out;
    for (auto it = m_by_revision.lower_bound(from); it != m_by_revision.end(); ++it) {
        const ReplRow& row = m_rows.at(it->second);
        // Starting at 0 is a full copy, where there is nothing to delete; starting at 1 reads the
        // same rows with the tombstones.
        if (from == 0 && row.deleted) continue;
        out.push_back(&row);
    }
    return out;
}

}  // namespace zvexch
