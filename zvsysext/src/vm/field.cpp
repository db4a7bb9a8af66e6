/*
 * Reads record fields into variants and sets fields to their empty or null value. A read gets the
 * record's table scheme, finds the field's description and storage size, reads the bytes into a
 * buffer and converts them. ReadFieldAt remembers the description in a FieldSite per instruction
 * and falls back on the FieldCache, then on the scheme itself. Sites and cached entries hold a
 * reference to their scheme, because they are matched by its address. Failures leave as CExcErr.
 */
#include "field.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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

// Gives back the scheme reference got from a record. Wrapping it at once means that a throwing
// Check further on does not leak it.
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
    // Exactly 64 bytes still fit the local array; 65 go to the heap. Only the heap buffer is
    // zeroed, so the local one must be filled before it is read.
    explicit Storage(uint64_t size) {
        if (size > sizeof m_local) m_heap.assign(size, 0);
    }
    // The vector is empty just when the local array is in use. Either way at least 64 bytes are
    // there, enough for a whole ZvBCDII even if the field stores fewer.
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
            // The decimal type has the length in its high byte and the precision in its low one:
            // length 15 with precision 2 gives 0x0F02. Init must set the type before the value is
            // zeroed.
            ZvBCDIIInit(value, static_cast<int>(((info.size & 0xFF) << 8) |
                                                (static_cast<uint32_t>(info.precision) & 0xFF)));
            ZvBCDIISetZero(value);
            return;
        }
        case 't':
            // A time's empty value is the null time, not a buffer of zeros.
            ZvTimeSetNULL(reinterpret_cast<ZvTIME*>(buffer));
            return;
        default:
            Check(zverr::COMMON_WRONG_ARGUMENTS, message);
    }
}

}  // namespace

FieldCache::~FieldCache() {
    // Only m_entries hold references. The table in m_last is merely borrowed, so it must not be
    // freed here.
    for (Entry& entry : m_entries) ZvSchemeFreeTableScheme(entry.table);
}

const FieldCache::Entry* FieldCache::Find(const NS_ZvSysScheme::ZvDBTableScheme* table,
                                          std::string_view name) const {
    // Schemes are compared by address. That works because each entry holds its scheme: while it
    // does, the address cannot pass to another one.
    for (const Entry& entry : m_entries)
        if (entry.table == table && entry.name == name) return &entry;
    return nullptr;
}

const FieldCache::Entry& FieldCache::Add(Entry entry) {
    constexpr size_t kMaxEntries = 64;
    NS_ZvSysScheme::ZvDBTableScheme* held = nullptr;
    // With 64 entries stored, or when no reference can be had, the entry is not kept for later.
    // The size is tested first, so a full cache takes no reference it would have to give back.
    if (m_entries.size() < kMaxEntries && ZvDBMakeNewPtrTableScheme(entry.table, &held) == 0 &&
        held != nullptr) {
        entry.table = held;
        try {
            m_entries.push_back(std::move(entry));
        } catch (...) {
            // The entry did not get into the list, so the destructor would never release this
            // reference.
            ZvSchemeFreeTableScheme(held);
            throw;
        }
        return m_entries.back();
    }
    // Find does not look at m_last, so its borrowed table is never matched later. The returned
    // reference is good only until the next entry that cannot be stored overwrites it.
    m_last = std::move(entry);
    return m_last;
}

namespace {

// The field's description and storage size, from the cache when it has them.
const FieldCache::Entry& Known(NS_ZvSysScheme::ZvDBTableScheme* table, const char* name,
                               CodePosition at, FieldCache* cache,
                               std::optional<FieldCache::Entry>& looked_up) {
    const char* message = "execute FIELD";
    if (cache)
        if (const FieldCache::Entry* known = cache->Find(table, name)) return *known;
    // The caller owns looked_up, so without a cache the returned reference outlives this function.
    // Both checks below come before Add, so a failed lookup is not cached.
    looked_up.emplace();
    looked_up->table = table;
    looked_up->name = name;
    Check(ZvSchemeGetFieldInfoByName(table, name, &looked_up->info), message, at);
    looked_up->storage = StorageSize(looked_up->info, message);
    return cache ? cache->Add(std::move(*looked_up)) : *looked_up;
}

// The value read (`size` bytes, or the null state) as a variant.
void ToVariant(const ZvFieldInfo& info, uint64_t storage, uint8_t* buffer, uint64_t size,
               bool is_null, ZvVMVariant& out) {
    const char* message = "execute FIELD";
    if (is_null) {
        // A null field has no value bytes to convert. The empty value of its type is put in the
        // buffer and converted in their place, so a null integer reads as 0.
        EmptyValue(info, buffer, storage, message);
        size = storage;
    }
    Check(FieldToVariant(info, buffer, size, out), message);
}

// Copies the bytes, as the buffer promises no alignment for T.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A number read the way FieldToVariant reads it; false when the value is
// not one the reader takes (then FieldToVariant decides).
bool ReadNumber(FieldSite::Reader reader, const uint8_t* p, uint64_t size, ZvVMVariant& out) {
    // The size must match the reader's width exactly, or nothing is read and the slower conversion
    // decides. Small integers widen to 32 bits: the byte 0xFE gives -2 through kI1 and 254 through
    // kU1.
    out = NoValue();
    switch (reader) {
        case FieldSite::kI1:
            if (size != 1) return false;
            out.kind = ZV_VM_INT32;
            out.i32 = static_cast<int8_t>(p[0]);
            return true;
        case FieldSite::kU1:
            if (size != 1) return false;
            out.kind = ZV_VM_UINT32;
            out.u32 = p[0];
            return true;
        case FieldSite::kI2:
            if (size != 2) return false;
            out.kind = ZV_VM_INT32;
            out.i32 = Load<int16_t>(p);
            return true;
        case FieldSite::kU2:
            if (size != 2) return false;
            out.kind = ZV_VM_UINT32;
            out.u32 = Load<uint16_t>(p);
            return true;
        case FieldSite::kI4:
        case FieldSite::kU4:
            if (size != 4) return false;
            out.kind = reader == FieldSite::kI4 ? ZV_VM_INT32 : ZV_VM_UINT32;
            // The 32 bits are the same for both signs; only the kind tells them apart.
            out.u32 = Load<uint32_t>(p);
            return true;
        case FieldSite::kI8:
        case FieldSite::kU8:
            if (size != 8) return false;
            out.kind = reader == FieldSite::kI8 ? ZV_VM_INT64 : ZV_VM_UINT64;
            out.u64 = Load<uint64_t>(p);
            return true;
        case FieldSite::kDouble:
            if (size != 8) return false;
            out.kind = ZV_VM_DOUBLE;
            out.dbl = Load<double>(p);
            return true;
        default:
            return false;
    }
}

// Chosen once when a site is bound, so that later reads need not look at the type text. Type i2
// gives kI2; a letter or width without a direct reader gives kByType, which ReadNumber refuses.
FieldSite::Reader ReaderOf(const ZvFieldInfo& info) {
    const char letter = info.type[0], width = info.type[1];
    if (letter == 'f') return FieldSite::kDouble;
    if (letter != 'i' && letter != 'u') return FieldSite::kByType;
    const bool is_signed = letter == 'i';
    switch (width) {
        case '1':
            return is_signed ? FieldSite::kI1 : FieldSite::kU1;
        case '2':
            return is_signed ? FieldSite::kI2 : FieldSite::kU2;
        case '4':
            return is_signed ? FieldSite::kI4 : FieldSite::kU4;
        case '8':
            return is_signed ? FieldSite::kI8 : FieldSite::kU8;
        default:
            return FieldSite::kByType;
    }
}

}  // namespace

FieldSite& FieldSite::operator=(FieldSite&& other) noexcept {
    if (this == &other) return *this;
    // The site's own reference goes first, then the other's is taken and nulled there, so that
    // only one destructor releases it. Without the test for self-assignment the table would be
    // freed and then kept.
    if (m_table) ZvSchemeFreeTableScheme(m_table);
    m_table = std::exchange(other.m_table, nullptr);
    m_name = std::move(other.m_name);
    m_info = other.m_info;
    m_storage = other.m_storage;
    m_reader = other.m_reader;
    return *this;
}

FieldSite::~FieldSite() {
    if (m_table) ZvSchemeFreeTableScheme(m_table);
}

void FieldSite::Bind(NS_ZvSysScheme::ZvDBTableScheme* table, std::string_view name,
                     const ZvFieldInfo& info, uint64_t storage) {
    NS_ZvSysScheme::ZvDBTableScheme* held = nullptr;
    // On failure the old binding stays, and the caller has to ask Matches again to learn whether
    // the new one took.
    if (ZvDBMakeNewPtrTableScheme(table, &held) != 0 || held == nullptr) return;
    std::string copy(name);  // may throw: nothing changed yet
    // The new reference is already held here, so binding to the same table again cannot drop its
    // last reference.
    if (m_table) ZvSchemeFreeTableScheme(m_table);
    m_table = held;
    m_name = std::move(copy);
    m_info = info;
    m_storage = storage;
    m_reader = ReaderOf(info);
}

void ReadField(ZvDBRecord* record, const char* name, CodePosition at, FieldCache* cache,
               ZvVMVariant& out) {
    const char* message = "execute FIELD";
    NS_ZvSysScheme::ZvDBTableScheme* raw = nullptr;
    Check(ZvRecordGetSchemeFromRecord(record, &raw), message, at);
    TablePtr table(raw);
    // Must outlive known, which refers to it when there is no cache.
    std::optional<FieldCache::Entry> looked_up;
    const FieldCache::Entry& known = Known(table.get(), name, at, cache, looked_up);
    const ZvFieldInfo& info = known.info;
    const uint64_t storage = known.storage;
    Storage buffer(storage);
    // Goes in as the buffer's room and comes back as the length of the value read.
    uint64_t size = storage;
    int is_null = 0;
    Check(ZvRecordGetFieldEx(record, name, buffer.data(), &size, &is_null), message);
    ToVariant(info, storage, buffer.data(), size, is_null != 0, out);
}

void ReadFieldAt(ZvDBRecord* record, std::string_view name, CodePosition at, FieldSite* site,
                 FieldCache* cache, ZvVMVariant& out) {
    const char* message = "execute FIELD";
    NS_ZvSysScheme::ZvDBTableScheme* raw = nullptr;
    Check(ZvRecordGetSchemeFromRecord(record, &raw), message, at);
    TablePtr table(raw);
    // The table and the name are both compared, since one instruction may meet records of
    // different tables from run to run. A match skips the lookup by name.
    if (!site->Matches(table.get(), name)) {
        const std::string text(name);
        std::optional<FieldCache::Entry> looked_up;
        const FieldCache::Entry& known = Known(table.get(), text.c_str(), at, cache, looked_up);
        site->Bind(table.get(), name, known.info, known.storage);
        if (!site->Matches(table.get(), name)) {
            // Not bound (no reference to be had): read as ReadField does.
            ReadField(record, text.c_str(), at, cache, out);
            return;
        }
    }
    const uint64_t storage = site->Storage();
    Storage buffer(storage);
    uint64_t size = storage;
    int is_null = 0;
    // Stays in place if the call below throws, so an exception takes the same way as an error
    // code.
    ZvErrCode code = zverr::COMMON_INTERNAL_ERROR;
    try {
        code = record->GetFieldByIndex(site->Index(), buffer.data(), &size, &is_null);
    } catch (...) {
    }
    if (code != 0) {
        // Whatever went wrong reads again by name, for its code and its line.
        size = storage;
        is_null = 0;
        Check(ZvRecordGetFieldEx(record, site->Name().c_str(), buffer.data(), &size, &is_null),
              message);
    }
    // Numbers are finished here. A null field, another type or an unexpected size goes on to the
    // general conversion.
    if (!is_null && ReadNumber(site->ReadAs(), buffer.data(), size, out)) return;
    ToVariant(site->Info(), storage, buffer.data(), size, is_null != 0, out);
}

void EmptyField(ZvDBRecord* record, const char* name, CodePosition at) {
    const char* message = "execute EMPTY";
    const ZvFieldInfo info = Describe(record, name, message, at);
    int is_null = 0;
    Check(ZvRecordIsFieldNullByIndex(record, static_cast<uint32_t>(info.field_number), &is_null),
          message);
    // A field that is already null is left null and does not get the empty value.
    if (is_null) return;
    const uint64_t storage = StorageSize(info, message);
    Storage buffer(storage);
    EmptyValue(info, buffer.data(), storage, message);
    // The full storage size is written, not the size of some current value.
    Check(ZvRecordSetField(record, name, buffer.data(), storage), message);
}

void NullField(ZvDBRecord* record, const char* name, CodePosition at) {
    Check(ZvRecordSetFieldNull(record, name), "execute NULL", at);
}

}  // namespace NS_ZvVM
