// DataEncoder: the bodies and blocks of DATA messages (pure: rows in,
// bytes out). A table goes out field by field (each field in its wire form)
// or, from protocol 14, as raw copies of the server's rows padded to 4;
// null flags as bits (field by field) or bytes (raw); the record data
// uncompressed (kind 0), snappy (2) or LZ4 (3).
#pragma once

#include <cstdint>
#include <vector>

#include "repl_table.h"

namespace zvexch {

// How one table goes to one client.
struct TableCodec {
    uint32_t wire_index = 0;  // the index in the data-info block
    const ReplTable* table = nullptr;
    std::vector<uint32_t> fields;  // server fields, in the order they are sent
    bool raw = false;              // raw copies (protocol 14)
    bool server_order = true;      // null bits from field 3 (protocol 14) or 0
};

struct TableRun {
    const TableCodec* codec = nullptr;
    std::vector<const ReplRow*> rows;
    bool eof = false;
};

struct DataSpec {
    uint32_t flags = 0;
    uint32_t compress = 0;
    bool nulls = false;
    std::vector<TableRun> runs;
    std::vector<std::pair<uint32_t, int64_t>> rdi2;  // table index, revision
};

struct EncodedData {
    std::vector<uint8_t> info;
    std::vector<uint8_t> rdi2;  // empty: none
    std::vector<uint8_t> nulls;
    bool has_nulls = false;
    std::vector<uint8_t> body;
    std::vector<uint8_t> record_data;  // before compression
};

EncodedData EncodeData(const DataSpec& spec);
// The bytes one row takes in the record data.
uint32_t EncodedRowSize(const TableCodec& codec, const ReplRow& row);

}  // namespace zvexch
