#include "ext/row_reader.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ext/errors.h"
#include "ext/log.h"
#include "ext/row.h"
#include "zvsys/record.h"
#include "zvsys/record_compose.h"
#include "zvsys/scheme.h"
#include "zvsys/trace.h"
#include "zvsys/types.h"

namespace ext {

namespace {

struct RecordRef {
    ZvDBRecord* p = nullptr;
    ~RecordRef() { ZvRecordFree(p); }
};

// The revision check of a row read into `buffer`.
row_read CheckRevision(const void* buffer, int64_t& next_revision) {
    const int64_t revision = ReadField(buffer, repl_fields::replRev);
    if (revision < next_revision) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "Recieved record with old revision : '%I64d'",
                 revision);
        return row_read::old_revision;
    }
    next_revision = revision + 1;
    return row_read::accepted;
}

}  // namespace

table_scheme::~table_scheme() {
    ZvSchemeFreeTableScheme(m_table);
}

ZvErrCode table_scheme::Get(NS_ZvSysScheme::ZvDBScheme* scheme, uint64_t index) {
    ZvSchemeFreeTableScheme(m_table);
    m_table = nullptr;
    const ZvErrCode rc = index > UINT32_MAX ? ZvErrCode{zverr::COMMON_WRONG_ARGUMENTS}
                                            : ZvSchemeGetTableByIndex(
                                                  scheme, static_cast<uint32_t>(index), &m_table);
    if (rc != 0) {
        m_table = nullptr;
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Couldn't get table scheme;");
    }
    return rc;
}

table_schemes::~table_schemes() {
    Forget();
}

void table_schemes::Forget() {
    for (NS_ZvSysScheme::ZvDBTableScheme* t : m_tables) ZvSchemeFreeTableScheme(t);
    m_tables.clear();
    ZvSchemeFreeScheme(m_scheme);
    m_scheme = nullptr;
}

NS_ZvSysScheme::ZvDBTableScheme* table_schemes::Get(NS_ZvSysScheme::ZvDBScheme* scheme,
                                                    uint64_t index) {
    if (scheme != m_scheme) {
        Forget();
        if (scheme != nullptr && ZvDBMakeNewPtrScheme(scheme, &m_scheme) != 0) m_scheme = nullptr;
    }
    if (scheme != nullptr && scheme == m_scheme && index < m_tables.size() &&
        m_tables[index] != nullptr)
        return m_tables[index];
    if (m_uncached.Get(scheme, index) != 0) return nullptr;
    if (scheme == nullptr || scheme != m_scheme) return m_uncached.get();
    if (index >= m_tables.size()) m_tables.resize(index + 1, nullptr);
    if (ZvDBMakeNewPtrTableScheme(m_uncached.get(), &m_tables[index]) != 0) {
        m_tables[index] = nullptr;
        return m_uncached.get();
    }
    return m_tables[index];
}

uint64_t CountRowFields(ZvDBRecord* row) {
    uint64_t count = 0;
    if (const ZvErrCode rc = ZvRecordGetFieldsCount(row, &count)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Couldn't get fields count;");
        throw zv_error(zverr::COMMON_INTERNAL_ERROR);
    }
    return count;
}

row_read ReadRow(ZvDBRecord* row, NS_ZvSysScheme::ZvDBTableScheme* table, void* buffer,
                 uint64_t size, int64_t& next_revision, row_failure on_failure) {
    std::memset(buffer, 0, size);
    const auto fail = [on_failure] {
        if (on_failure == row_failure::raise) throw zv_error(zverr::COMMON_INTERNAL_ERROR);
        return row_read::failed;
    };
    RecordRef record;
    uint64_t buffer_size = size;
    // No field addresses are asked for: they would be one per field of the
    // table, whatever the row holds, and nothing reads them.
    if (const ZvErrCode rc =
            ZvRecordCreateInMemoryEx(&record.p, table, nullptr, &buffer_size, buffer)) {
        record.p = nullptr;
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Couldn't create record in memory;");
        return fail();
    }
    if (const ZvErrCode rc = ZvRecordBlindCopyRecord(record.p, row)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Couldn't copy record;");
        return fail();
    }
    return CheckRevision(buffer, next_revision);
}

row_reader_cache::~row_reader_cache() {
    for (laid_out& t : m_tables) {
        ZvRecordFree(t.record);
        ResetPlan(t.plan);
    }
}

void row_reader_cache::ResetPlan(image_plan& plan) {
    ZvSchemeFreeTableScheme(plan.source);
    plan.source = nullptr;
    plan.usable = false;
    plan.fields.clear();
    plan.padding.clear();
    plan.texts.clear();
    plan.null_image.clear();
}

// Usable when both tables have the same fields, `size` is the table's row
// size and every field has a null value the record can write.
void row_reader_cache::MakePlan(image_plan& plan, NS_ZvSysScheme::ZvDBTableScheme* source,
                                NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t size) {
    ResetPlan(plan);
    NS_ZvSysScheme::ZvDBTableScheme* held = nullptr;
    if (ZvDBMakeNewPtrTableScheme(source, &held) != 0) return;
    plan.source = held;
    uint32_t count = 0, source_count = 0;
    if (ZvSchemeGetFieldCount(table, &count) != 0 ||
        ZvSchemeGetFieldCount(source, &source_count) != 0 || count != source_count || count == 0 ||
        size > UINT32_MAX)
        return;
    plan.null_image.assign(size, 0);
    std::vector<void*> addresses(count);
    uint64_t image_size = size;
    RecordRef nulls;
    if (ZvRecordCreateInMemoryEx(&nulls.p, table, addresses.data(), &image_size,
                                 plan.null_image.data()) != 0) {
        nulls.p = nullptr;
        return;
    }
    uint32_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0, source_n = 0;
        int32_t m = 0, source_m = 0;
        char letter = 0, source_letter = 0;
        uint64_t storage = 0, align = 0;
        if (ZvSchemeGetTypeSizeInfo(table, i, &n, &m, &letter) != 0 ||
            ZvSchemeGetTypeSizeInfo(source, i, &source_n, &source_m, &source_letter) != 0 ||
            n != source_n || m != source_m || letter != source_letter ||
            ZvSysTypeGetSizeAndAlign(letter, n, static_cast<uint32_t>(m), &storage, &align) != 0 ||
            ZvRecordSetFieldNullByIndex(nulls.p, i) != 0)
            return;
        const auto offset = static_cast<uint32_t>(static_cast<unsigned char*>(addresses[i]) -
                                                  plan.null_image.data());
        if (offset < end || offset + storage > size) return;
        if (offset > end) plan.padding.push_back({end, offset - end});
        plan.fields.push_back({offset, static_cast<uint32_t>(storage)});
        if (letter == 'c' && storage > 0) plan.texts.push_back(i);
        end = offset + static_cast<uint32_t>(storage);
    }
    if (end < size) plan.padding.push_back({end, static_cast<uint32_t>(size) - end});
    plan.usable = true;
}

static_assert(std::endian::native == std::endian::little, "the text scan reads words");

namespace {

// Clears the n bytes at `at`: the gaps and text ends are short, where word
// stores cost less than a call of memset (and a call of this one, made for
// every gap and text of a row, costs as much as its stores).
[[gnu::always_inline]] inline void ZeroShort(unsigned char* at, uint32_t n) {
    const uint64_t z = 0;
    if (n > 32) {
        std::memset(at, 0, n);
    } else if (n >= 8) {  // up to four overlapping words
        std::memcpy(at, &z, 8);
        std::memcpy(at + n - 8, &z, 8);
        if (n > 16) {
            std::memcpy(at + 8, &z, 8);
            std::memcpy(at + n - 16, &z, 8);
        }
    } else if (n >= 4) {
        std::memcpy(at, &z, 4);
        std::memcpy(at + n - 4, &z, 4);
    } else if (n > 0) {  // one to three bytes: the first, the middle, the last
        at[0] = 0;
        at[n / 2] = 0;
        at[n - 1] = 0;
    }
}

}  // namespace

// The field copy's bytes by the plan; false when the row gives no image
// (every field set) or no null flags.
bool row_reader_cache::CopyImage(const image_plan& plan, ZvDBRecord* row, void* buffer,
                                 uint64_t size) {
    char* null_flags = nullptr;
    uint64_t image_size = size;
    if (ZvRecordCopyToStruct(row, buffer, &image_size) != 0 ||
        ZvRecordGetBuffers(row, nullptr, &null_flags) != 0 || null_flags == nullptr)
        return false;
    auto* image = static_cast<unsigned char*>(buffer);
    if (image_size < size) std::memset(image + image_size, 0, size - image_size);
    for (const span& p : plan.padding) ZeroShort(image + p.offset, p.length);
    for (const uint32_t i : plan.texts) {
        if (null_flags[i]) continue;
        // A text keeps its characters up to its terminator; one without a
        // terminator keeps all but its last. The texts are short: a loop
        // in line finds the end sooner than a call.
        const span& f = plan.fields[i];
        unsigned char* text = image + f.offset;
        uint32_t kept = 0;
        // Eight characters at a time: the lowest flagged byte of a word is its
        // first zero (a flag above a zero may be false).
        bool ended = false;
        for (; kept + 8 <= f.length; kept += 8) {
            uint64_t word;
            std::memcpy(&word, text + kept, sizeof word);
            const uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
            if (zeros != 0) {
                kept += static_cast<uint32_t>(std::countr_zero(zeros)) / 8;
                ended = true;
                break;
            }
        }
        if (!ended)
            while (kept < f.length && text[kept] != 0) ++kept;
        if (kept == f.length) kept = f.length - 1;
        ZeroShort(text + kept, f.length - kept);
    }
    // Most rows have no null field: their flags are passed over eight at a
    // time.
    const uint32_t count = static_cast<uint32_t>(plan.fields.size());
    uint32_t i = 0;
    while (i < count) {
        if (i + 8 <= count) {
            uint64_t flags;
            std::memcpy(&flags, null_flags + i, sizeof flags);
            if (flags == 0) {
                i += 8;
                continue;
            }
        }
        if (null_flags[i]) {
            const span& f = plan.fields[i];
            std::memcpy(image + f.offset, plan.null_image.data() + f.offset, f.length);
        }
        ++i;
    }
    return true;
}

row_read row_reader_cache::Read(ZvDBRecord* row, NS_ZvSysScheme::ZvDBScheme* scheme,
                                NS_ZvSysScheme::ZvDBTableScheme* table, uint64_t index,
                                void* buffer, uint64_t size, int64_t& next_revision,
                                row_failure on_failure) {
    // The buffer is written whole by either copy; a row not read leaves it
    // zero-filled.
    const auto fail = [buffer, size, on_failure] {
        std::memset(buffer, 0, size);
        if (on_failure == row_failure::raise) throw zv_error(zverr::COMMON_INTERNAL_ERROR);
        return row_read::failed;
    };
    if (index >= m_tables.size()) m_tables.resize(index + 1);
    laid_out& t = m_tables[index];
    if (t.plan.source != nullptr && (t.scheme != scheme || t.scratch.size() != size))
        ResetPlan(t.plan);
    {
        NS_ZvSysScheme::ZvDBTableScheme* source = nullptr;
        if (t.scheme == scheme && t.scratch.size() == size &&
            ZvRecordGetSchemeFromRecord(row, &source) == 0 && source != nullptr) {
            if (source != t.plan.source) MakePlan(t.plan, source, table, size);
            const bool copied = t.plan.usable && CopyImage(t.plan, row, buffer, size);
            ZvSchemeFreeTableScheme(source);
            if (copied) return CheckRevision(buffer, next_revision);
        }
    }
    if (t.record == nullptr || t.scheme != scheme || t.scratch.size() != size) {
        ZvRecordFree(t.record);
        t.record = nullptr;
        t.scheme = nullptr;
        t.scratch.assign(size, 0);
        uint64_t buffer_size = size;
        ZvDBRecord* record = nullptr;
        if (const ZvErrCode rc =
                ZvRecordCreateInMemoryEx(&record, table, nullptr, &buffer_size, t.scratch.data())) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Couldn't create record in memory;");
            return fail();
        }
        t.record = record;
        t.scheme = scheme;
    } else {
        std::memset(t.scratch.data(), 0, size);
    }
    if (const ZvErrCode rc = ZvRecordBlindCopyRecord(t.record, row)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kLogCategory, "Couldn't copy record;");
        return fail();
    }
    std::memcpy(buffer, t.scratch.data(), size);
    return CheckRevision(buffer, next_revision);
}

}  // namespace ext
