#include "field.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "variant.h"
#include "vm_error.h"
#include "zvsys/bcd.h"
#include "zvsys/scheme.h"
#include "zvsys/types.h"
#include "zvsys/zv_time.h"

namespace NS_ZvVM {

namespace {

struct TableFree {
    void operator()(NS_ZvSysScheme::ZvDBTableScheme* t) const { ZvSchemeFreeTableScheme(t); }
};
using TablePtr = std::unique_ptr<NS_ZvSysScheme::ZvDBTableScheme, TableFree>;

void Check(ZvErrCode code, const char* message, CodePosition at) {
    if (code != 0) throw CExcErr(message, code, at.position, at.code_start);
}
// A failure of a later step: its code, no position.
void Check(ZvErrCode code, const char* message) {
    if (code != 0) throw CExcErr(message, code);
}

// The field's description, looked up by its whole name.
ZvFieldInfo Describe(ZvDBRecord* record, const char* name, const char* message, CodePosition at) {
    NS_ZvSysScheme::ZvDBTableScheme* raw = nullptr;
    Check(ZvRecordGetSchemeFromRecord(record, &raw), message, at);
    TablePtr table(raw);
    ZvFieldInfo info{};
    Check(ZvSchemeGetFieldInfoByName(table.get(), name, &info), message, at);
    return info;
}

// A buffer of the field type's storage size.
// The field type's storage size, and a buffer for it that also holds a
// whole decimal structure.
uint64_t StorageSize(const ZvFieldInfo& info, const char* message) {
    uint64_t size = 0, align = 0;
    Check(ZvSysTypeGetSizeAndAlign(info.type[0], info.size, static_cast<uint32_t>(info.precision),
                                   &size, &align),
          message);
    return size;
}
// Small values (every number, decimal and time) stay on the stack.
class Storage {
  public:
    explicit Storage(uint64_t size) {
        if (size > sizeof m_local) m_heap.assign(size, 0);
    }
    uint8_t* data() { return m_heap.empty() ? m_local : m_heap.data(); }

  private:
    uint8_t m_local[64];
    std::vector<uint8_t> m_heap;
};
static_assert(sizeof(ZvBCDII) <= 64);

// Writes the empty value of the field's type into the buffer.
void EmptyValue(const ZvFieldInfo& info, uint8_t* buffer, uint64_t size, const char* message) {
    switch (info.type[0]) {
        case 'a':
        case 'b':
        case 'c':
        case 'f':
        case 'i':
        case 'u':
        case 'w':
        case 'z':
            std::memset(buffer, 0, size);
            return;
        case 'd':
        case 's': {
            auto* value = reinterpret_cast<ZvBCDII*>(buffer);
            ZvBCDIIInit(value, static_cast<int>(((info.size & 0xFF) << 8) |
                                                (static_cast<uint32_t>(info.precision) & 0xFF)));
            ZvBCDIISetZero(value);
            return;
        }
        case 't':
            ZvTimeSetNULL(reinterpret_cast<ZvTIME*>(buffer));
            return;
        default:
            Check(zverr::COMMON_WRONG_ARGUMENTS, message);
    }
}

}  // namespace

FieldCache::~FieldCache() {
    for (Entry& entry : m_entries) ZvSchemeFreeTableScheme(entry.table);
}

const FieldCache::Entry* FieldCache::Find(const NS_ZvSysScheme::ZvDBTableScheme* table,
                                          std::string_view name) const {
    for (const Entry& entry : m_entries)
        if (entry.table == table && entry.name == name) return &entry;
    return nullptr;
}

const FieldCache::Entry& FieldCache::Add(Entry entry) {
    constexpr size_t kMaxEntries = 64;
    NS_ZvSysScheme::ZvDBTableScheme* held = nullptr;
    if (m_entries.size() < kMaxEntries && ZvDBMakeNewPtrTableScheme(entry.table, &held) == 0 &&
        held != nullptr) {
        entry.table = held;
        try {
            m_entries.push_back(std::move(entry));
        } catch (...) {
            ZvSchemeFreeTableScheme(held);
            throw;
        }
        return m_entries.back();
    }
    m_last = std::move(entry);
    return m_last;
}

void ReadField(ZvDBRecord* record, const char* name, CodePosition at, FieldCache* cache,
               ZvVMVariant& out) {
    const char* message = "execute FIELD";
    NS_ZvSysScheme::ZvDBTableScheme* raw = nullptr;
    Check(ZvRecordGetSchemeFromRecord(record, &raw), message, at);
    TablePtr table(raw);
    const FieldCache::Entry* known = cache ? cache->Find(table.get(), name) : nullptr;
    std::optional<FieldCache::Entry> looked_up;
    if (known == nullptr) {
        looked_up.emplace();
        looked_up->table = table.get();
        looked_up->name = name;
        Check(ZvSchemeGetFieldInfoByName(table.get(), name, &looked_up->info), message, at);
        looked_up->storage = StorageSize(looked_up->info, message);
        known = cache ? &cache->Add(std::move(*looked_up)) : &*looked_up;
    }
    const ZvFieldInfo& info = known->info;
    const uint64_t storage = known->storage;
    Storage buffer(storage);
    uint64_t size = storage;
    int is_null = 0;
    Check(ZvRecordGetFieldEx(record, name, buffer.data(), &size, &is_null), message);
    if (is_null) {
        EmptyValue(info, buffer.data(), storage, message);
        size = storage;
    }
    Check(FieldToVariant(info, buffer.data(), size, out), message);
}

void EmptyField(ZvDBRecord* record, const char* name, CodePosition at) {
    const char* message = "execute EMPTY";
    const ZvFieldInfo info = Describe(record, name, message, at);
    int is_null = 0;
    Check(ZvRecordIsFieldNullByIndex(record, static_cast<uint32_t>(info.field_number), &is_null),
          message);
    if (is_null) return;
    const uint64_t storage = StorageSize(info, message);
    Storage buffer(storage);
    EmptyValue(info, buffer.data(), storage, message);
    Check(ZvRecordSetField(record, name, buffer.data(), storage), message);
}

void NullField(ZvDBRecord* record, const char* name, CodePosition at) {
    Check(ZvRecordSetFieldNull(record, name), "execute NULL", at);
}

}  // namespace NS_ZvVM
