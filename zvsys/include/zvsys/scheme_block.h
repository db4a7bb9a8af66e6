// A scheme's two stored forms.
//
// The scheme block, its binary form between programs, in type letters
// (zvsys/compose.h), little-endian, no padding:
//   header   i1 version (5; 4 is read too), c scheme name, u4 item count,
//            u4 life number
//   item     i1 kind (1 table, 2 view), c name, i4 field count,
//            i4 index count, i4 custom count (version 5 only)
//   field    c name, c type text, u4 size, u4 precision
//   index    c name, i1 unique, i4 field count; per field: c name, i1 order
//   custom   c key, c value (version 5 only), in key order
// A block carries no sources, defaults, primary key or primary table: a
// scheme read from one has the defaults of a new field and table scheme.
//
// The storage rows, its text form as database rows (id, section, key,
// value): the lines of its ini text (zvsys/scheme_text.h), without default
// values and life number, numbered 10, 20, 30, ...
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/scheme.h"

// Writer options.
#define ZV_SCHEME_BLOCK_ALL_TABLES 1u   // every item's kind is written as 1
#define ZV_SCHEME_BLOCK_CUSTOM 2u       // the custom attributes are written
#define ZV_SCHEME_BLOCK_TWO_INDEXES 4u  // exactly the first two indexes of each item

// Copies the block out: a null buffer gives COMMON:REAL_SIZE_RETURNED, a
// short one COMMON:BUFFER_TOO_SMALL, both with *size set to the block's
// size; on success *size is the block's size. Under option 4 an item with
// fewer than two indexes gives DB:WRONG_ITEM_TYPE.
ZV_API ZvErrCode ZvSchemeSaveSchemeToBlock(NS_ZvSysScheme::ZvDBScheme* scheme, void* buffer,
                                           uint64_t* size);
ZV_API ZvErrCode ZvSchemeSaveSchemeToBlock2(NS_ZvSysScheme::ZvDBScheme* scheme, void* buffer,
                                            uint64_t* size, uint32_t options);
// Reads a block from outside: every count and length is checked against
// the bytes given. *out is set to null first and to the new scheme on
// success. A truncated or malformed block gives MSG:BAD_PARSE_BLOCK, a
// version other than 4 or 5 DB:WRONG_DB_SCHEME. The items are not checked
// beyond having fields; callers that need it check the scheme.
ZV_API ZvErrCode ZvSchemeCreateSchemeFromBlock(const void* block, uint64_t size,
                                               NS_ZvSysScheme::ZvDBScheme** out);
// An independent copy through a block written with option 4: names, kinds,
// life number, fields and the first two indexes of each item.
ZV_API ZvErrCode ZvSchemeCreateReplScheme(NS_ZvSysScheme::ZvDBScheme* scheme,
                                          NS_ZvSysScheme::ZvDBScheme** out);

// The schemes of the storage tables: one table named table_name with the
// fields "id,u4", "name,c64", "section,c64", "key,c64", "value,c1024"
// (V2: "name,c64", "value,b65535").
ZV_API ZvErrCode ZvSchemeGetSchemeScheme(NS_ZvSysScheme::ZvDBScheme** out, const char* scheme_name,
                                         const char* table_name);
ZV_API ZvErrCode ZvSchemeGetSchemeSchemeV2(NS_ZvSysScheme::ZvDBScheme** out,
                                           const char* scheme_name, const char* table_name);

// One storage row; a non-zero result stops the walk and is its result.
typedef ZvErrCode (*ZvSchemeRowCallback)(void* user, uint32_t row_id, const char* section,
                                         const char* key, const char* value);
// Hands out the scheme's storage rows, item by item: the scheme section's
// "table"/"view" row, then in the item's section its "field" and "index"
// rows, "primary_table", "primary_key" (when set) and the custom
// attributes. Row ids grow and never repeat.
ZV_API ZvErrCode CbkSaveToDb(NS_ZvSysScheme::ZvDBScheme* scheme, void* user,
                             ZvSchemeRowCallback callback);
