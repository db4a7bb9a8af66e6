// CFieldCopier: copies every field of one record into another, as
// ZvRecordBlindCopyRecord does (each field's value, or its null), for rows
// of one table copied again and again: the table's field sizes are learnt
// once and buffers are kept, so a copy asks the scheme nothing and
// allocates nothing. Rows of a table whose fields all read the same from
// their whole storage (numbers, times, decimals, texts read to their
// terminator) are copied whole through their structure images, then their
// nulls; others field by field. A source of another table, or one that does
// not copy so, has ZvRecordBlindCopyRecord make the whole copy again, which
// gives its result and its log line.
#pragma once

#include <cstdint>
#include <vector>

#include "dbutil/db_handles.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace nm_ZvReplClient {

class CFieldCopier {
  public:
    // The table the sources are rows of.
    ZvErrCode Init(NS_ZvSysScheme::ZvDBTableScheme* table);
    ZvErrCode Copy(ZvDBRecord* destination, ZvDBRecord* source);

  private:
    bool CopyWhole(ZvDBRecord* destination, ZvDBRecord* source);
    bool CopyFields(ZvDBRecord* destination, ZvDBRecord* source);

    CTableSchemeHandle m_table;
    std::vector<uint64_t> m_storage;  // each field's largest size
    std::vector<unsigned char> m_buffer;
    bool m_whole_rows = false;
    std::vector<unsigned char> m_row;  // a structure image
};

}  // namespace nm_ZvReplClient
