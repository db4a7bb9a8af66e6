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

// The field's value (the empty value of its type when it is null) into
// `out`, which holds nothing of its own.
void ReadField(ZvDBRecord* record, const char* name, CodePosition at, FieldCache* cache,
               ZvVMVariant& out);
// Gives a field that is not null the empty value of its type.
void EmptyField(ZvDBRecord* record, const char* name, CodePosition at);
// Sets the field null.
void NullField(ZvDBRecord* record, const char* name, CodePosition at);

}  // namespace NS_ZvVM
