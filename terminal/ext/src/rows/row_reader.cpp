#include "ext/row_reader.h"

#include <cstring>

#include "ext/errors.h"
#include "ext/log.h"
#include "ext/row.h"
#include "zvsys/record_compose.h"
#include "zvsys/trace.h"

namespace ext {

namespace {

struct RecordRef {
    ZvDBRecord* p = nullptr;
    ~RecordRef() { ZvRecordFree(p); }
};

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
    const int64_t revision = ReadField(buffer, repl_fields::replRev);
    if (revision < next_revision) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "Recieved record with old revision : '%I64d'",
                 revision);
        return row_read::old_revision;
    }
    next_revision = revision + 1;
    return row_read::accepted;
}

}  // namespace ext
