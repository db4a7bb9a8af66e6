/*
 * Builds and checks the in-memory form of a database scheme: a scheme holds table and view items,
 * and each item holds fields, indexes and custom attributes. Children are held by counted
 * pointers, so copying a scheme or a table copies the lists but shares the objects in them. The
 * add methods refuse duplicate names and keep the lookup maps and position lists in step with the
 * vectors. Check is a separate pass to run once everything is added, since an index may name
 * fields that come later.
 */
#include "scheme/scheme_objects.h"

#include <cstdio>
#include <cstring>

#include "scheme/scheme_log.h"
#include "types/type_letters.h"

namespace NS_ZvSysScheme {

namespace {

// Live objects per class. Objects are made and released on any thread, so
// the counters are atomic; they serve diagnostics only.
constinit std::atomic<int32_t> g_open_schemes{0};
constinit std::atomic<int32_t> g_open_tables{0};
constinit std::atomic<int32_t> g_open_fields{0};

// Relaxed order is enough, since no other data is read on the strength of these counters.
void Count(std::atomic<int32_t>& counter, int32_t delta) {
    counter.fetch_add(delta, std::memory_order_relaxed);
}

}  // namespace

// The three counters are read one after another, so with other threads at work the numbers may not
// belong to one moment.
OpenCounts OpenHandleCounts() {
    return {g_open_schemes.load(std::memory_order_relaxed),
            g_open_tables.load(std::memory_order_relaxed),
            g_open_fields.load(std::memory_order_relaxed)};
}

// The limit counts characters without the NUL, and a text of exactly max characters fits. On an
// error the target keeps its old value.
ZvErrCode SetBounded(std::string& to, const char* text, size_t max) {
    if (text == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (std::strlen(text) > max) return zverr::COMMON_BUFFER_TOO_SMALL;
    to = text;
    return zverr::COMMON_OK;
}

// ---- ZvDBField

ZvDBField::ZvDBField() {
    Count(g_open_fields, 1);
}

// The base is built afresh rather than copied: the new object must start with its own reference
// count.
ZvDBField::ZvDBField(const ZvDBField& other)
    : IRc(),
      m_name(other.m_name),
      m_type(other.m_type),
      m_size(other.m_size),
      m_precision(other.m_precision),
      m_source_table(other.m_source_table),
      m_source_field(other.m_source_field),
      m_default(other.m_default) {
    Count(g_open_fields, 1);
}

ZvDBField::~ZvDBField() {
    Count(g_open_fields, -1);
}

// Only the first character of type is read; the stored type text is rebuilt from letter, size and
// precision. Type "d" with size 10 and precision 2 is stored as "d10.2", and "i" with an accepted
// width as the letter and that width. An empty type has the letter NUL and falls to the default
// case. The out pointer is written on success alone.
ZvErrCode ZvDBField::Create(const char* table, const char* name, const char* type, uint32_t size,
                            int32_t precision, CZvRcPtr<ZvDBField>* out) {
    if (table == nullptr || name == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (std::strlen(table) > kMaxSourcePart || std::strlen(name) > kMaxName)
        return zverr::COMMON_BUFFER_TOO_SMALL;
    // The cast also catches negative precision: -1 becomes 4294967295, which is above any smaller
    // size. With size 0 only precision 0 passes.
    if (type == nullptr || static_cast<uint32_t>(precision) > size) return zverr::DB_INVALID_TYPE;

    const char letter = type[0];
    char text[64];
    switch (letter) {
        case 'a':
        case 'f':
        case 't':
            if (size != 0) return zverr::DB_INVALID_TYPE;
            std::snprintf(text, sizeof text, "%c", letter);
            break;
        case 'd':
        case 's':
            if (size == 0) return zverr::DB_INVALID_TYPE;
            std::snprintf(text, sizeof text, "%c%u.%d", letter, size, precision);
            break;
        case 'i':
        case 'u':
            if (!NS_ZvSys::IsIntegerWidth(size)) return zverr::DB_INVALID_TYPE;
            std::snprintf(text, sizeof text, "%c%u", letter, size);
            break;
        // These letters take any size, 0 included. A precision is kept in the field but does not
        // appear in the type text.
        case 'b':
        case 'c':
        case 'w':
        case 'z':
            std::snprintf(text, sizeof text, "%c%u", letter, size);
            break;
        default:
            return zverr::DB_INVALID_TYPE;
    }

    CZvRcPtr<ZvDBField> field(new ZvDBField);
    field->m_name = name;
    field->m_type = text;
    field->m_size = size;
    field->m_precision = precision;
    // A new field is its own source, the given table and name, until SetSource says otherwise.
    field->m_source_table = table;
    field->m_source_field = name;
    *out = std::move(field);
    return zverr::COMMON_OK;
}

void ZvDBField::SetSource(std::string_view table, std::string_view field) {
    m_source_table = table;
    m_source_field = field;
}

// ---- ZvDBIndex

void ZvDBIndex::SetName(std::string_view name) {
    // There is no error to return, so a name that is too long leaves the index without a name
    // instead of a cut one.
    if (name.size() <= kMaxName)
        m_name = name;
    else
        m_name.clear();
}

ZvErrCode ZvDBIndex::AddField(std::string_view name, int32_t order) {
    ZvIndexFieldInfo info{};
    // The name must be shorter than the array, not equal to it: info starts zeroed, and the byte
    // left over is the closing NUL.
    if (name.size() >= sizeof info.name) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(info.name, name.data(), name.size());
    info.order = order;
    m_fields.push_back(info);
    return zverr::COMMON_OK;
}

// ---- ZvDBTableScheme

ZvDBTableScheme::ZvDBTableScheme(uint32_t kind) : m_kind(kind) {
    Count(g_open_tables, 1);
}

ZvDBTableScheme::ZvDBTableScheme(const ZvDBTableScheme& other)
    : IRc(),
      m_name(other.m_name),
      m_primary_table(other.m_primary_table),
      m_primary_key(other.m_primary_key),
      m_kind(other.m_kind),
      m_fields(other.m_fields),
      m_field_numbers(other.m_field_numbers),
      m_indexes(other.m_indexes),
      m_custom(other.m_custom) {
    Count(g_open_tables, 1);
}

ZvDBTableScheme::~ZvDBTableScheme() {
    Count(g_open_tables, -1);
}

// Also makes the table its own primary table. A different primary table has to be set after this
// call, or it is overwritten.
ZvErrCode ZvDBTableScheme::SetName(const char* name) {
    if (ZvErrCode rc = SetBounded(m_name, name, kMaxName)) return rc;
    m_primary_table = m_name;
    return zverr::COMMON_OK;
}

ZvErrCode ZvDBTableScheme::AddField(ZvDBField* field) {
    // Room is made before the name is entered, so the push below needs no new memory and cannot
    // leave a name without its field.
    m_fields.reserve(m_fields.size() + 1);
    // The number stored is the place the field is about to take: with two fields present the third
    // gets 2. The fields must keep their order and names afterwards, or FindField answers wrongly.
    const auto [at, added] = m_field_numbers.try_emplace(field->Name(), FieldCount());
    if (!added) {
        LogError("Duplicated field name \"%s\";tbl-name \"%s\"", field->Name().c_str(),
                 m_name.c_str());
        return zverr::DB_WRONG_DB_SCHEME;
    }
    m_fields.push_back(CZvRcPtr<ZvDBField>::Share(field));
    return zverr::COMMON_OK;
}

// Names are compared as they are, so two indexes without a name also count as duplicates.
ZvErrCode ZvDBTableScheme::AddIndex(ZvDBIndex* index) {
    for (const auto& present : m_indexes) {
        if (present->Name() == index->Name()) {
            LogError("Duplicated index \"%s\";tbl-name \"%s\"", index->Name().c_str(),
                     m_name.c_str());
            return zverr::DB_WRONG_DB_SCHEME;
        }
    }
    m_indexes.push_back(CZvRcPtr<ZvDBIndex>::Share(index));
    return zverr::COMMON_OK;
}

// A null number asks only whether the field exists, as Check does. When the name is not found, the
// number is not written.
bool ZvDBTableScheme::FindField(std::string_view name, uint32_t* number) const {
    const auto at = m_field_numbers.find(name);
    if (at == m_field_numbers.end()) return false;
    if (number) *number = at->second;
    return true;
}

void ZvDBTableScheme::AddCustom(std::string_view key, std::string_view value) {
    // A multimap inserts after the entries of an equal key: they keep their order.
    m_custom.emplace(std::string(key), std::string(value));
}

// Changes a single entry. AddCustom can store several under one key, and the others then keep
// their values.
void ZvDBTableScheme::SetCustom(std::string_view key, std::string_view value) {
    const auto at = m_custom.find(std::string(key));
    if (at != m_custom.end())
        at->second = value;
    else
        AddCustom(key, value);
}

// The result points into the table's own map, so a later SetCustom on that key changes the text
// behind it. The search makes a string from the key and may throw for lack of memory.
const std::string* ZvDBTableScheme::FindCustom(std::string_view key) const {
    const auto at = m_custom.find(std::string(key));
    return at == m_custom.end() ? nullptr : &at->second;
}

ZvErrCode ZvDBTableScheme::CheckNotEmpty() const {
    if (!m_fields.empty()) return zverr::COMMON_OK;
    LogErrorWithCode(zverr::DB_WRONG_DB_SCHEME, "Empty table scheme;tbl-name \"%s\"",
                     m_name.c_str());
    return zverr::DB_WRONG_DB_SCHEME;
}

// Stops at the first fault and logs it with the table, index and field names, since the code
// returned carries none of them.
ZvErrCode ZvDBTableScheme::Check() const {
    if (ZvErrCode rc = CheckNotEmpty()) return rc;
    for (const auto& index : m_indexes) {
        for (const ZvIndexFieldInfo& field : index->Fields()) {
            if (FindField(field.name, nullptr)) continue;
            LogErrorWithCode(zverr::DB_NO_SUCH_FIELD,
                             "Cannot get table field info;tbl-name \"%s\",index \"%s\",field "
                             "name \"%s\"",
                             m_name.c_str(), index->Name().c_str(), field.name);
            return zverr::DB_NO_SUCH_FIELD;
        }
    }
    return zverr::COMMON_OK;
}

// ---- ZvDBScheme

ZvDBScheme::ZvDBScheme(const char* name) {
    // A constructor has no code to return: a null or too long name leaves the scheme unnamed.
    if (name != nullptr && std::strlen(name) <= kMaxName) m_name = name;
    Count(g_open_schemes, 1);
}

ZvDBScheme::ZvDBScheme(const ZvDBScheme& other)
    : IRc(),
      m_name(other.m_name),
      m_life(other.m_life.load()),
      m_items(other.m_items),
      m_table_positions(other.m_table_positions),
      m_view_positions(other.m_view_positions),
      m_item_names(other.m_item_names) {
    Count(g_open_schemes, 1);
}

ZvDBScheme::~ZvDBScheme() {
    Count(g_open_schemes, -1);
}

ZvErrCode ZvDBScheme::AddItem(ZvDBTableScheme* item) {
    // Tables and views share one set of names, so a view cannot take the name of a table.
    if (!m_item_names.insert(item->Name()).second) {
        LogError("Duplicated item name \"%s\";sch-name \"%s\"", item->Name().c_str(),
                 m_name.c_str());
        return zverr::DB_WRONG_DB_SCHEME;
    }
    const auto position = static_cast<uint32_t>(m_items.size());
    // Room is made before a position is recorded, so that no position can point at an item that
    // was never stored.
    m_items.reserve(m_items.size() + 1);
    if (item->Kind() == ZV_SCHEME_ITEM_TABLE)
        m_table_positions.push_back(position);
    else if (item->Kind() == ZV_SCHEME_ITEM_VIEW)
        m_view_positions.push_back(position);
    else
        return zverr::DB_WRONG_ITEM_TYPE;
    m_items.push_back(CZvRcPtr<ZvDBTableScheme>::Share(item));
    return zverr::COMMON_OK;
}

uint32_t ZvDBScheme::ItemCount(uint32_t kind) const {
    switch (kind) {
        case ZV_SCHEME_ITEM_ALL:
            return static_cast<uint32_t>(m_items.size());
        case ZV_SCHEME_ITEM_TABLE:
            return static_cast<uint32_t>(m_table_positions.size());
        case ZV_SCHEME_ITEM_VIEW:
            return static_cast<uint32_t>(m_view_positions.size());
        default:
            return 0;
    }
}

// Positions within a kind go through a list of places in m_items. With table A, view B and table C
// the table list is 0, 2, so table position 1 leads to place 2, which is C.
ZvDBTableScheme* ZvDBScheme::Item(uint32_t position, uint32_t kind) const {
    // An unknown kind has a count of 0 and ends here, so the default case below is reached for
    // views only.
    if (position >= ItemCount(kind)) return nullptr;
    switch (kind) {
        case ZV_SCHEME_ITEM_ALL:
            return m_items[position].get();
        case ZV_SCHEME_ITEM_TABLE:
            return m_items[m_table_positions[position]].get();
        default:
            return m_items[m_view_positions[position]].get();
    }
}

// Whatever is wrong with an item, the caller sees DB_WRONG_DB_SCHEME; the details are in the lines
// the item's own Check has logged. A scheme without items has a code of its own and logs nothing.
ZvErrCode ZvDBScheme::Check() const {
    if (m_items.empty()) return zverr::DB_EMPTY_SCHEME;
    for (const auto& item : m_items)
        if (item->Check() != zverr::COMMON_OK) return zverr::DB_WRONG_DB_SCHEME;
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSysScheme
