// Records from a block of composed rows, handed to callbacks or inserted
// into a table. Values are taken in pointer mode, so the type texts need no
// maximum and nothing is copied twice.
#include <cstring>
#include <new>
#include <vector>

#include "zvdb/zvdb.h"
#include "zvsys/compose.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"
#include "zvsys/export_guard.h"

namespace {

// The length word of the next counted value, read before the parser takes
// it: a text of length 0 comes back as a pointer to no bytes at all.
uint32_t NextLength(const CZvParseState* state) {
    // The position is left where it is, so the parser still finds the length word. With fewer than
    // four bytes left the answer is 0, and reporting the short block is left to the parser. The
    // value has a meaning just for counted types; the other cases of ParseField ignore it.
    uint32_t length = 0;
    // The subtraction counts on position not being past size. Comparing the remainder this way
    // avoids adding to position, which could overflow. The memcpy below is needed because the word
    // may be unaligned.
    if (state->data != nullptr && state->size - state->position >= sizeof length)
        std::memcpy(&length, state->data + state->position, sizeof length);
    return length;
}

// Parses one value of the field and stores it into field `index`.
ZvErrCode ParseField(CZvParseState* state, const ZvFieldInfo& f, ZvDBRecord* record,
                     uint32_t index) {
    // The first character of the type text selects the case; the whole text still goes to the
    // parser. Each case stores the value at once, since pointers it gets in pointer mode lead into
    // the caller's block.
    const char letter = f.type[0];
    const uint32_t length = NextLength(state);
    switch (letter) {
        case 'a': {
            char value = 0;
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value)) return rc;
            return ZvRecordSetFieldByIndex(record, index, &value, 1);
        }
        case 'i':
        case 'u': {
            // The buffer below has eight bytes and f.size of them are stored, so another size is
            // refused before the parser runs and the position moves.
            if (f.size != 1 && f.size != 2 && f.size != 4 && f.size != 8)
                return zverr::COMMON_WRONG_ARGUMENTS;
            unsigned char value[8] = {};
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, value)) return rc;
            return ZvRecordSetFieldByIndex(record, index, value, f.size);
        }
        case 'f': {
            double value = 0;
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value)) return rc;
            return ZvRecordSetFieldByIndex(record, index, &value, sizeof value);
        }
        case 't': {
            ZvTIME value{};
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value)) return rc;
            return ZvRecordSetFieldByIndex(record, index, &value, sizeof value);
        }
        case 'b': {
            const void* value = nullptr;
            // This length comes from the parser and hides the outer one. A null pointer stores a
            // null field, while a non-null pointer with length 0 stores an empty value.
            uint64_t length = 0;
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value, &length)) return rc;
            if (value == nullptr) return ZvRecordSetFieldNullByIndex(record, index);
            return ZvRecordSetFieldByIndex(record, index, value, length);
        }
        case 'c': {
            const char* value = nullptr;
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value)) return rc;
            if (value == nullptr) return ZvRecordSetFieldNullByIndex(record, index);
            // At length 0 the pointer must not be read, hence the test before strnlen. For "abc"
            // with length 4 strnlen gives 3, and 4 bytes are stored, the closing zero included.
            const uint64_t chars = length == 0 ? 0 : strnlen(value, length);
            if (chars == 0) return ZvRecordSetFieldByIndex(record, index, "", 1);
            return ZvRecordSetFieldByIndex(record, index, value, chars + 1);
        }
        case 'w': {
            const unsigned char* value = nullptr;
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value)) return rc;
            if (value == nullptr) return ZvRecordSetFieldNullByIndex(record, index);
            // The parser checked that a text of some length ends with a zero
            // character inside the block.
            uint64_t chars = 0;
            // Counts two-byte characters up to one whose bytes are both zero, staying within
            // length bytes. The text "ab" takes 6 bytes: the loop stops at chars 2 and (2 + 1) * 2
            // = 6 bytes are stored.
            while (chars * 2 + 1 < length && (value[chars * 2] != 0 || value[chars * 2 + 1] != 0))
                ++chars;
            // The literal holds two zero bytes, the written one and the one that ends it, which
            // make one empty two-byte text.
            if (chars == 0) return ZvRecordSetFieldByIndex(record, index, "\0", 2);
            return ZvRecordSetFieldByIndex(record, index, value, (chars + 1) * 2);
        }
        case 'z': {
            const unsigned char* value = nullptr;
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value)) return rc;
            if (value == nullptr) return ZvRecordSetFieldNullByIndex(record, index);
            uint32_t count = 0;
            // The value starts with a four-byte count that is stored along with the bytes: a count
            // of 10 stores 14 bytes. Widening to 64 bits before adding 4 keeps a huge count from
            // wrapping.
            std::memcpy(&count, value, sizeof count);
            return ZvRecordSetFieldByIndex(record, index, value, uint64_t{count} + 4);
        }
        case 'd':
        case 's': {
            const unsigned char* value = nullptr;
            if (ZvErrCode rc = ZvMsgParseGetPointer(state, f.type, &value)) return rc;
            // The size in bytes follows from the field's size and precision. Size 10 with
            // precision 2 gives 5 + 0 + 2 = 7; size 10 with precision 3 gives 5 + 1 + 2 = 8. A
            // size whose low byte is 0, such as 256, gives 0 and stores an empty value.
            const uint64_t size =
                (f.size & 0xFF) == 0
                    ? 0
                    : ((f.size / 2) % 128) + ((f.size | static_cast<uint32_t>(f.precision)) % 2) + 2;
            if (size == 0) return ZvRecordSetFieldByIndex(record, index, "", 0);
            return ZvRecordSetFieldByIndex(record, index, value, size);
        }
        default:
            return zverr::DB_WRONG_DB_SCHEME;
    }
}

// Reads rows until the block is used up, one record per row: new_record supplies it, ParseField
// fills its fields in scheme order, record_done receives it. An empty block calls neither callback
// and returns 0. Rows handed over before a failure are not taken back.
ZvErrCode ParseRows(ZvDBNewRecordCallback new_record, ZvDBRecordDoneCallback record_done,
                    NS_ZvSysScheme::ZvDBTableScheme* table, CZvParseState* state, void* user) {
    uint32_t count = 0;
    ZvErrCode rc = ZvSchemeGetFieldCount(table, &count);
    std::vector<ZvFieldInfo> fields(count);
    // The field descriptions are fetched once, before the first row, so a bad scheme is reported
    // without any callback having run.
    for (uint32_t i = 0; rc == 0 && i < count; ++i) {
        rc = ZvSchemeGetFieldInfoByIndex(table, i, &fields[i]);
        if (rc != 0)
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "db", "Couldn't get field info; field %d",
                     static_cast<int>(i));
    }
    if (rc != 0) return rc;
    for (int32_t row = 0; state->position < state->size; ++row) {
        ZvDBRecord* record = nullptr;
        if ((rc = new_record(&record, user))) return rc;
        for (uint32_t i = 0; i < count; ++i) {
            rc = ParseField(state, fields[i], record, i);
            if (rc != 0) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, "db",
                         "Couldn't parse field; record %d; field %d", row, static_cast<int>(i));
                // A half-filled record is freed here and does not reach record_done.
                ZvRecordFree(record);
                return rc;
            }
        }
        rc = record_done(record, user);
        // The record belongs to this loop once new_record has returned it, so it is freed whatever
        // record_done answers; record_done must not free it itself.
        ZvRecordFree(record);
        if (rc != 0) return rc;
    }
    return 0;
}

// Carries the table to both callbacks and remembers the record made last, so that the second can
// recognise it.
struct TableContext {
    ZvDBTable* table;
    ZvDBRecord* made;
};

ZvErrCode NewTableRecord(ZvDBRecord** record, void* user) {
    auto* context = static_cast<TableContext*>(user);
    const ZvErrCode rc = context->table->NewRecord(record);
    // Cleared on failure, so a pointer from an earlier row cannot pass the test in
    // InsertTableRecord.
    context->made = rc == 0 ? *record : nullptr;
    return rc;
}

ZvErrCode InsertTableRecord(ZvDBRecord* record, void* user) {
    auto* context = static_cast<TableContext*>(user);
    // Inserts just the record that NewTableRecord made for the current row. The caller, ParseRows,
    // frees it afterwards.
    if (record == nullptr || record != context->made) return zverr::COMMON_WRONG_ARGUMENTS;
    return record->Insert();
}

}  // namespace

ZV_API ZvErrCode ZvDBParseToCallback(ZvDBNewRecordCallback new_record,
                                     ZvDBRecordDoneCallback record_done,
                                     NS_ZvSysScheme::ZvDBTableScheme* table, CZvParseState* state,
                                     void* user) {
    if (new_record == nullptr || record_done == nullptr || table == nullptr || state == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    // The guard encloses the caller's callbacks as well, since ParseRows calls them from inside
    // it.
    return NS_ZvSys::Guarded([&] { return ParseRows(new_record, record_done, table, state, user); });
}

ZV_API ZvErrCode ZvDBParseToTable(ZvDBTable* table, CZvParseState* state) {
    if (table == nullptr || state == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] {
        NS_ZvSysScheme::ZvDBTableScheme* scheme = nullptr;
        // The scheme is taken from the table itself, so the block's values must be in that table's
        // field order.
        if (ZvErrCode rc = table->GetScheme(&scheme)) return rc;
        TableContext context{table, nullptr};
        // The result is held until the scheme is freed. No transaction is opened here: rows
        // inserted before a failing one remain unless the caller has its own transaction to roll
        // back.
        const ZvErrCode rc =
            ParseRows(NewTableRecord, InsertTableRecord, scheme, state, &context);
        ZvSchemeFreeTableScheme(scheme);
        return rc;
    });
}
