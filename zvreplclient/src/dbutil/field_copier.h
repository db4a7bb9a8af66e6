// CFieldCopier: copies every field of one record into another, as
// ZvRecordBlindCopyRecord does (each field's bytes as the source gives
// them, or its null), for rows of one table copied again and again: the
// table's field sizes are learnt once and one buffer is kept, so a copy
// asks the scheme nothing and allocates nothing. A source of another shape,
// or a field that does not copy, has ZvRecordBlindCopyRecord make the whole
// copy again, which gives its result and its log line.
#pragma once

#include <cstdint>
#include <vector>

#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace nm_ZvReplClient {

class CFieldCopier {
  public:
    // The fields of the table the sources are rows of.
    ZvErrCode Init(NS_ZvSysScheme::ZvDBTableScheme* table);
    ZvErrCode Copy(ZvDBRecord* destination, ZvDBRecord* source);

  private:
    std::vector<uint64_t> m_storage;  // each field's largest size
    std::vector<unsigned char> m_buffer;
};

}  // namespace nm_ZvReplClient
