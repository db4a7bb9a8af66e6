// The scheme objects behind the handles of zvsys/scheme.h: a field, an
// index, a table scheme and a scheme. The builders fill them through the
// Add*/Set* members and check them; once a handle is out, only the life
// number (atomic) and the custom attributes change.
//
// Members that allocate may throw std::bad_alloc; the exports catch it.
// No member locks: readers may share an object, writers must not.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/rc.h"
#include "zvsys/scheme.h"

namespace NS_ZvSysScheme {

inline constexpr size_t kMaxName = 63;        // field, index, table and scheme names
inline constexpr size_t kMaxSourcePart = 64;  // a field's table name, source table, source field
inline constexpr size_t kMaxDefault = 128;    // a field's default value

// Sets `to` to `text` when it is at most `max` characters: null gives
// COMMON:WRONG_ARGUMENTS, a longer text COMMON:BUFFER_TOO_SMALL.
ZvErrCode SetBounded(std::string& to, const char* text, size_t max);

class ZvDBField final : public IRc {
  public:
    // Builds a field by the type rules: only the type text's first character
    // counts and the stored text is rebuilt from it ("c20", "d16.5", "t").
    // Refusals: null names COMMON:WRONG_ARGUMENTS; a table name over 64 or a
    // field name over 63 characters COMMON:BUFFER_TOO_SMALL; a null type, a
    // precision above the size, or a size the letter does not allow
    // DB:INVALID_TYPE. The source is (table, name), the default empty.
    static ZvErrCode Create(const char* table, const char* name, const char* type, uint32_t size,
                            int32_t precision, CZvRcPtr<ZvDBField>* out);
    ZvDBField(const ZvDBField& other);
    ~ZvDBField() override;

    const std::string& Name() const { return m_name; }
    const std::string& TypeText() const { return m_type; }
    char Letter() const { return m_type[0]; }
    uint32_t Size() const { return m_size; }
    int32_t Precision() const { return m_precision; }
    const std::string& SourceTable() const { return m_source_table; }
    const std::string& SourceField() const { return m_source_field; }
    const std::string& DefaultValue() const { return m_default; }

    // For builders, before the field is shared. Lengths are the caller's check.
    void SetSource(std::string_view table, std::string_view field);
    void SetDefault(std::string_view value) { m_default = value; }

  private:
    ZvDBField();

    std::string m_name;
    std::string m_type;
    uint32_t m_size = 0;
    int32_t m_precision = 0;
    std::string m_source_table;
    std::string m_source_field;
    std::string m_default;
};

class ZvDBIndex final : public IRc {
  public:
    ZvDBIndex() = default;

    const std::string& Name() const { return m_name; }
    const std::string& TableName() const { return m_table; }
    uint8_t Unique() const { return m_unique; }
    const std::vector<ZvIndexFieldInfo>& Fields() const { return m_fields; }

    // A name of 64 characters or more is not stored: the name stays empty.
    void SetName(std::string_view name);
    // The table scheme's own name, at most 63 characters.
    void SetTableName(std::string_view name) { m_table = name; }
    void SetUnique(uint8_t unique) { m_unique = unique; }
    // A name of 64 characters or more gives COMMON:BUFFER_TOO_SMALL.
    ZvErrCode AddField(std::string_view name, int32_t order);

  private:
    std::string m_name;
    std::string m_table;
    uint8_t m_unique = 0;
    std::vector<ZvIndexFieldInfo> m_fields;
};

class ZvDBTableScheme final : public IRc {
  public:
    explicit ZvDBTableScheme(uint32_t kind);
    // Shares the fields and indexes of the source, each with a reference.
    ZvDBTableScheme(const ZvDBTableScheme& other);
    ~ZvDBTableScheme() override;

    const std::string& Name() const { return m_name; }
    const std::string& PrimaryTable() const { return m_primary_table; }
    const std::string& PrimaryKey() const { return m_primary_key; }
    uint32_t Kind() const { return m_kind; }

    // Set name also sets the primary table. Null gives
    // COMMON:WRONG_ARGUMENTS, more than 63 characters COMMON:BUFFER_TOO_SMALL.
    ZvErrCode SetName(const char* name);
    ZvErrCode SetPrimaryKey(const char* name) { return SetBounded(m_primary_key, name, kMaxName); }
    ZvErrCode SetPrimaryTable(const char* name) {
        return SetBounded(m_primary_table, name, kMaxName);
    }

    // A second field or index of the same name is logged and refused with
    // DB:WRONG_DB_SCHEME. The table scheme takes a reference of its own.
    ZvErrCode AddField(ZvDBField* field);
    ZvErrCode AddIndex(ZvDBIndex* index);

    uint32_t FieldCount() const { return static_cast<uint32_t>(m_fields.size()); }
    const ZvDBField* Field(uint32_t number) const {
        return number < m_fields.size() ? m_fields[number].get() : nullptr;
    }
    // Exact, case-sensitive lookup.
    bool FindField(std::string_view name, uint32_t* number) const;
    uint32_t IndexCount() const { return static_cast<uint32_t>(m_indexes.size()); }
    ZvDBIndex* Index(uint32_t position) const {
        return position < m_indexes.size() ? m_indexes[position].get() : nullptr;
    }

    // Key order by bytes; entries of one key in the order they were added.
    using CustomMap = std::multimap<std::string, std::string>;
    const CustomMap& Custom() const { return m_custom; }
    void AddCustom(std::string_view key, std::string_view value);
    // Replaces the value of the key's first entry, or adds an entry.
    void SetCustom(std::string_view key, std::string_view value);
    const std::string* FindCustom(std::string_view key) const;

    // Emptiness check: a table scheme without fields is logged and gives
    // DB:WRONG_DB_SCHEME.
    ZvErrCode CheckNotEmpty() const;
    // Table check: the emptiness check, then every index field must name a
    // field of the table (DB:NO_SUCH_FIELD, logged).
    ZvErrCode Check() const;

  private:
    std::string m_name;
    std::string m_primary_table;
    std::string m_primary_key;
    uint32_t m_kind;
    std::vector<CZvRcPtr<ZvDBField>> m_fields;
    std::map<std::string, uint32_t, std::less<>> m_field_numbers;
    std::vector<CZvRcPtr<ZvDBIndex>> m_indexes;
    CustomMap m_custom;
};

class ZvDBScheme final : public IRc {
  public:
    // A name of more than 63 characters is not stored: the name stays empty.
    explicit ZvDBScheme(const char* name);
    // Shares the items of the source, each with a reference.
    ZvDBScheme(const ZvDBScheme& other);
    ~ZvDBScheme() override;

    const std::string& Name() const { return m_name; }
    int32_t LifeNum() const { return m_life.load(); }
    void SetLifeNum(int32_t value) { m_life.store(value); }

    // Adds a table (kind 1) or view (kind 2) with a reference of its own. A
    // name already present is logged and gives DB:WRONG_DB_SCHEME; another
    // kind gives DB:WRONG_ITEM_TYPE (its name stays taken).
    ZvErrCode AddItem(ZvDBTableScheme* item);

    const std::vector<CZvRcPtr<ZvDBTableScheme>>& Items() const { return m_items; }
    // Items of a kind: 0 all, 1 tables, 2 views; other kinds have none.
    uint32_t ItemCount(uint32_t kind) const;
    ZvDBTableScheme* Item(uint32_t position, uint32_t kind) const;

    // Scheme check: no items gives DB:EMPTY_SCHEME; a table scheme that
    // fails its table check DB:WRONG_DB_SCHEME.
    ZvErrCode Check() const;

  private:
    std::string m_name;
    std::atomic<int32_t> m_life{0};
    std::vector<CZvRcPtr<ZvDBTableScheme>> m_items;
    std::vector<uint32_t> m_table_positions;
    std::vector<uint32_t> m_view_positions;
    std::set<std::string, std::less<>> m_item_names;
};

// The live objects of each class, for diagnostics.
struct OpenCounts {
    int32_t schemes;
    int32_t tables;
    int32_t fields;
};
OpenCounts OpenHandleCounts();

}  // namespace NS_ZvSysScheme
