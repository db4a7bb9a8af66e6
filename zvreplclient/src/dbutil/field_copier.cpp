/*
 * Copies records of one table repeatedly with sizes and buffers prepared once by Init. Copy tries
 * the cheapest route first: a whole structure image, then field by field, then the library's own
 * blind copy. The first two report failure only as false, since the next route starts the copy
 * afresh and the last one supplies the error code. The buffers are shared scratch space, so one
 * copier must not run two copies at the same time.
 */
#include "dbutil/field_copier.h"

#include <algorithm>

#include "zvsys/record_compose.h"

namespace nm_ZvReplClient {

namespace {

// A field whose value reads the same from its whole storage, whatever
// length it was set with: a number, a time, a decimal or a text.
bool ReadWhole(char letter) {
    // Only the first letter of the type counts, so "i8" is judged by its 'i'. A letter not listed
    // here turns off whole-row copying for the entire table.
    switch (letter) {
        case 'a':
        case 'i':
        case 'u':
        case 'f':
        case 't':
        case 'd':
        case 's':
        case 'c':
            return true;
        default:
            return false;
    }
}

}  // namespace

ZvErrCode CFieldCopier::Init(NS_ZvSysScheme::ZvDBTableScheme* table) {
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(table, &count)) return rc;
    // Everything is gathered in locals and stored in members only after the last call that can
    // fail, so a failed Init leaves the earlier setup usable.
    std::vector<uint64_t> storage(count);
    // Starting at 1 keeps the buffer non-empty even for a table without fields.
    uint64_t largest = 1;
    bool whole = true;
    for (uint32_t i = 0; i < count; ++i) {
        ZvFieldInfo info{};
        if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(table, i, &info)) return rc;
        if (ZvErrCode rc = ZvSchemeGetFieldMaxSizeByIndex(table, i, &storage[i])) return rc;
        largest = std::max(largest, storage[i]);
        whole = whole && ReadWhole(info.type[0]);
    }
    uint64_t row = 0;
    if (count > 0)
        if (ZvErrCode rc = ZvRecordGetStructSize(table, &row)) return rc;
    // Holding a reference keeps the scheme alive, so the address compared in CopyWhole cannot come
    // to belong to another table.
    NS_ZvSysScheme::ZvDBTableScheme* held = nullptr;
    if (ZvErrCode rc = ZvDBMakeNewPtrTableScheme(table, &held)) return rc;
    m_table.Reset(held);
    m_buffer.assign(largest, 0);
    m_storage = std::move(storage);
    m_whole_rows = whole && count > 0;
    m_row.assign(row, 0);
    return 0;
}

bool CFieldCopier::CopyWhole(ZvDBRecord* destination, ZvDBRecord* source) {
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    if (source->GetScheme(&table) != 0) return false;
    // Tables are matched by address, not by content. The reference from GetScheme can go back at
    // once because only the comparison's result is used afterwards.
    const bool ours = table == m_table.get();
    ZvSchemeFreeTableScheme(table);
    if (!ours) return false;
    // Passed in as the room of m_row; the value left by CopyToStruct is then given to
    // CopyFromStruct as the image's size.
    uint64_t size = m_row.size();
    char* nulls = nullptr;
    // A source with a field unset has no structure image.
    if (source->CopyToStruct(m_row.data(), &size) != 0 ||
        source->GetBuffers(nullptr, &nulls) != 0 || nulls == nullptr ||
        destination->CopyFromStruct(m_row.data(), size) != 0)
        return false;
    // The image carries values but not null states, so nulls are set last; set earlier, they would
    // be overwritten by the image.
    for (uint32_t i = 0; i < m_storage.size(); ++i)
        if (nulls[i] && destination->SetFieldNullByIndex(i) != 0) return false;
    return true;
}

bool CFieldCopier::CopyFields(ZvDBRecord* destination, ZvDBRecord* source) {
    uint64_t count = 0;
    // A different field count ends this route before anything is written.
    if (source->GetFieldsCount(&count) != 0 || count != m_storage.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The field's room is reset on each pass because the read can replace it with the actual
        // length, which the set below uses.
        uint64_t length = m_storage[i];
        int is_null = 0;
        if (source->GetFieldByIndex(i, m_buffer.data(), &length, &is_null) != 0) return false;
        const ZvErrCode rc = is_null ? destination->SetFieldNullByIndex(i)
                                     : destination->SetFieldByIndex(i, m_buffer.data(), length);
        if (rc != 0) return false;
    }
    return true;
}

ZvErrCode CFieldCopier::Copy(ZvDBRecord* destination, ZvDBRecord* source) {
    if (destination == nullptr || source == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // A false result may leave the destination partly written. That does no lasting harm, as each
    // later route goes over the fields again.
    if (m_whole_rows && CopyWhole(destination, source)) return 0;
    if (CopyFields(destination, source)) return 0;
    return ZvRecordBlindCopyRecord(destination, source);
}

}  // namespace nm_ZvReplClient
