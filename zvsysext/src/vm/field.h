// Record fields as the FIELD, EMPTY and NULL instructions reach them. Each
// throws CExcErr: scheme and field look-ups with the instruction's message
// at `position` (in the code starting at `code_start`), the later steps with
// their code and no position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsysext/vm.h"

namespace NS_ZvVM {

struct CodePosition {
    const void* position = nullptr;
    const void* code_start = nullptr;
};

// What a program learnt about the fields it read: the description and
// storage size of a field of a table scheme. Each entry holds a reference
// on its table scheme, so that no other scheme can take its address while
// the entry lives; table schemes do not change after they are built.
class FieldCache {
  public:
    struct Entry {
        NS_ZvSysScheme::ZvDBTableScheme* table;
        std::string name;
        ZvFieldInfo info;
        uint64_t storage;
    };

    FieldCache() = default;
    FieldCache(const FieldCache&) = delete;
    FieldCache& operator=(const FieldCache&) = delete;
    ~FieldCache();

    const Entry* Find(const NS_ZvSysScheme::ZvDBTableScheme* table, std::string_view name) const;
    // Keeps the entry unless the cache is full; the entry either way.
    const Entry& Add(Entry entry);

  private:
    std::vector<Entry> m_entries;
    Entry m_last{};
};

// What one FIELD instruction learnt of the field it read last: the table
// scheme (a reference held, so that no other scheme can take its address),
// the field's name, description, storage size and position, and how its
// value becomes a variant. It binds again when another table or name comes.
class FieldSite {
  public:
    // How a value of the field becomes a variant without looking at its type.
    enum Reader : uint8_t { kByType, kI1, kU1, kI2, kU2, kI4, kU4, kI8, kU8, kDouble };

    FieldSite() = default;
    FieldSite(FieldSite&& other) noexcept { *this = std::move(other); }
    FieldSite& operator=(FieldSite&& other) noexcept;
    FieldSite(const FieldSite&) = delete;
    FieldSite& operator=(const FieldSite&) = delete;
    ~FieldSite();

    bool Matches(const NS_ZvSysScheme::ZvDBTableScheme* table, std::string_view name) const {
        return m_table == table && m_name == name;
    }
    // Holds a reference on the table; the name is copied.
    void Bind(NS_ZvSysScheme::ZvDBTableScheme* table, std::string_view name,
              const ZvFieldInfo& info, uint64_t storage);

    const std::string& Name() const { return m_name; }
    const ZvFieldInfo& Info() const { return m_info; }
    uint64_t Storage() const { return m_storage; }
    uint32_t Index() const { return static_cast<uint32_t>(m_info.field_number); }
    Reader ReadAs() const { return m_reader; }

  private:
    NS_ZvSysScheme::ZvDBTableScheme* m_table = nullptr;
    std::string m_name;
    ZvFieldInfo m_info{};
    uint64_t m_storage = 0;
    Reader m_reader = kByType;
};

// The field's value (the empty value of its type when it is null) into
// `out`, which holds nothing of its own.
void ReadField(ZvDBRecord* record, const char* name, CodePosition at, FieldCache* cache,
               ZvVMVariant& out);
// The same for a FIELD instruction with its site: a record of the table and
// a name the site saw last is read by the field's position, without a
// look-up. Every outcome, error and log line is ReadField's.
void ReadFieldAt(ZvDBRecord* record, std::string_view name, CodePosition at, FieldSite* site,
                 FieldCache* cache, ZvVMVariant& out);
// Gives a field that is not null the empty value of its type.
void EmptyField(ZvDBRecord* record, const char* name, CodePosition at);
// Sets the field null.
void NullField(ZvDBRecord* record, const char* name, CodePosition at);

}  // namespace NS_ZvVM
