#include "dbutil/field_copier.h"

#include <algorithm>

#include "zvsys/record_compose.h"

namespace nm_ZvReplClient {

ZvErrCode CFieldCopier::Init(NS_ZvSysScheme::ZvDBTableScheme* table) {
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(table, &count)) return rc;
    std::vector<uint64_t> storage(count);
    uint64_t largest = 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (ZvErrCode rc = ZvSchemeGetFieldMaxSizeByIndex(table, i, &storage[i])) return rc;
        largest = std::max(largest, storage[i]);
    }
    m_buffer.assign(largest, 0);
    m_storage = std::move(storage);
    return 0;
}

ZvErrCode CFieldCopier::Copy(ZvDBRecord* destination, ZvDBRecord* source) {
    if (destination == nullptr || source == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    uint64_t count = 0;
    bool copied = source->GetFieldsCount(&count) == 0 && count == m_storage.size();
    for (uint32_t i = 0; copied && i < count; ++i) {
        uint64_t length = m_storage[i];
        int is_null = 0;
        copied = source->GetFieldByIndex(i, m_buffer.data(), &length, &is_null) == 0 &&
                 (is_null ? destination->SetFieldNullByIndex(i)
                          : destination->SetFieldByIndex(i, m_buffer.data(), length)) == 0;
    }
    return copied ? 0 : ZvRecordBlindCopyRecord(destination, source);
}

}  // namespace nm_ZvReplClient
