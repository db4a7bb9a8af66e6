// Table schemes. A scheme is a named set of table schemes (tables and
// views) with a life number, the version counter that replication compares.
// A table scheme lists its typed fields (a field's position is its field
// number), its indexes, a primary key and free key/value attributes.
//
// The objects are reference counted and opaque to callers: a handle given
// out carries one reference, returned with the matching free export. Every
// object is built whole (scheme_text.h, scheme_block.h) before its first
// handle is given out; afterwards only ZvSchemeSetLifeNum and
// ZvSchemeSetCustomField change it. Any number of threads may read a scheme
// at once; ZvSchemeSetCustomField must not run while another thread reads
// the same table scheme.
//
// Text copy-out: the caller passes a buffer and a pointer to its size; the
// size is set to the text's length plus one; a null or short buffer gives
// COMMON:BUFFER_TOO_SMALL, a null size pointer COMMON:WRONG_ARGUMENTS.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

namespace NS_ZvSysScheme {
class ZvDBScheme;
class ZvDBTableScheme;
class ZvDBField;
class ZvDBIndex;
}  // namespace NS_ZvSysScheme

// Item kinds: of a table scheme, and the selector of the item exports.
#define ZV_SCHEME_ITEM_ALL 0u        // selector: tables and views
#define ZV_SCHEME_ITEM_RECORDSET 0u  // kind: a record set read from one ini section
#define ZV_SCHEME_ITEM_TABLE 1u
#define ZV_SCHEME_ITEM_VIEW 2u

// One field as the field-info exports describe it.
struct ZvFieldInfo {
    int32_t field_number;
    char name[64];
    char type[64];  // "c20", "i4", "d16.5", "t"
    uint32_t size;
    int32_t precision;
};
static_assert(sizeof(ZvFieldInfo) == 140);

// One field of an index: its name and order (0 ascending, 1 descending).
struct ZvIndexFieldInfo {
    char name[64];
    int32_t order;
};
static_assert(sizeof(ZvIndexFieldInfo) == 68);

// Enumeration callbacks: a non-zero result stops the enumeration and is its
// result. The table scheme passed is borrowed for the call.
typedef int (*ZvSchemeTableCallback)(NS_ZvSysScheme::ZvDBTableScheme* table, void* user);
typedef int (*ZvSchemeCustomCallback)(const char* key, const char* value, void* user);

// References. The free exports accept null and always give 0.
ZV_API ZvErrCode ZvSchemeFreeScheme(NS_ZvSysScheme::ZvDBScheme* scheme);
ZV_API ZvErrCode ZvSchemeFreeTableScheme(NS_ZvSysScheme::ZvDBTableScheme* table);
ZV_API ZvErrCode ZvSchemeFreeIndex(NS_ZvSysScheme::ZvDBIndex* index);
// Stores the handle in *out with a reference of its own (none for null).
ZV_API ZvErrCode ZvDBMakeNewPtrScheme(NS_ZvSysScheme::ZvDBScheme* scheme,
                                      NS_ZvSysScheme::ZvDBScheme** out);
ZV_API ZvErrCode ZvDBMakeNewPtrTableScheme(NS_ZvSysScheme::ZvDBTableScheme* table,
                                           NS_ZvSysScheme::ZvDBTableScheme** out);

// Schemes. Handles returned for items carry a new reference.
ZV_API ZvErrCode ZvSchemeGetSchemeName(NS_ZvSysScheme::ZvDBScheme* scheme, char* buffer,
                                       uint32_t* size);
ZV_API ZvErrCode ZvSchemeGetLifeNum(NS_ZvSysScheme::ZvDBScheme* scheme, int32_t* life_number);
ZV_API ZvErrCode ZvSchemeSetLifeNum(NS_ZvSysScheme::ZvDBScheme* scheme, int32_t life_number);
// Tables only (kind 1), in the order they were added.
ZV_API ZvErrCode ZvSchemeGetTableCount(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t* count);
ZV_API ZvErrCode ZvSchemeGetTableByIndex(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t position,
                                         NS_ZvSysScheme::ZvDBTableScheme** table);
ZV_API ZvErrCode ZvSchemeGetTableByName(NS_ZvSysScheme::ZvDBScheme* scheme, const char* name,
                                        NS_ZvSysScheme::ZvDBTableScheme** table);
ZV_API ZvErrCode ZvSchemeEnumTablesFromScheme(NS_ZvSysScheme::ZvDBScheme* scheme,
                                              ZvSchemeTableCallback callback, void* user);
// Items of a kind: ZV_SCHEME_ITEM_ALL, _TABLE or _VIEW; others give
// DB:NO_SUCH_ITEM (COMMON:WRONG_ARGUMENTS for ZvSchemeGetItemByName).
ZV_API ZvErrCode ZvSchemeGetItemCount(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t* count,
                                      uint32_t kind);
ZV_API ZvErrCode ZvSchemeGetItemByIndex(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t position,
                                        NS_ZvSysScheme::ZvDBTableScheme** item, uint32_t kind);
ZV_API ZvErrCode ZvSchemeGetItemByName(NS_ZvSysScheme::ZvDBScheme* scheme, const char* name,
                                       NS_ZvSysScheme::ZvDBTableScheme** item, uint32_t kind);
ZV_API ZvErrCode ZvSchemeEnumItemsFromScheme(NS_ZvSysScheme::ZvDBScheme* scheme,
                                             ZvSchemeTableCallback callback, void* user,
                                             uint32_t kind);

// Table schemes.
ZV_API ZvErrCode ZvSchemeGetTableName(NS_ZvSysScheme::ZvDBTableScheme* table, char* buffer,
                                      uint32_t* size);
ZV_API ZvErrCode ZvSchemeGetPrimaryTableName(NS_ZvSysScheme::ZvDBTableScheme* table, char* buffer,
                                             uint32_t* size);
// No primary key gives 0 with field number 0; one that names no field
// DB:NO_SUCH_FIELD.
ZV_API ZvErrCode ZvSchemeGetPrimaryKey(NS_ZvSysScheme::ZvDBTableScheme* table,
                                       uint32_t* field_number);
ZV_API ZvErrCode ZvSchemeGetFieldCount(NS_ZvSysScheme::ZvDBTableScheme* table, uint32_t* count);
// Names are compared byte by byte (case matters).
ZV_API ZvErrCode ZvSchemeGetFieldIndexByName(NS_ZvSysScheme::ZvDBTableScheme* table,
                                             const char* name, uint32_t* field_number);
ZV_API ZvErrCode ZvSchemeGetFieldInfoByIndex(NS_ZvSysScheme::ZvDBTableScheme* table,
                                             uint32_t field_number, ZvFieldInfo* info);
ZV_API ZvErrCode ZvSchemeGetFieldInfoByName(NS_ZvSysScheme::ZvDBTableScheme* table,
                                            const char* name, ZvFieldInfo* info);
ZV_API ZvErrCode ZvSchemeGetTypeSizeInfo(NS_ZvSysScheme::ZvDBTableScheme* table,
                                         uint32_t field_number, uint32_t* size, int32_t* precision,
                                         char* letter);
// The bytes the field's value takes in a record (zvsys/types.h).
ZV_API ZvErrCode ZvSchemeGetFieldMaxSizeByIndex(NS_ZvSysScheme::ZvDBTableScheme* table,
                                                uint32_t field_number, uint64_t* size);
ZV_API ZvErrCode ZvSchemeGetFieldDefValueByIndex(NS_ZvSysScheme::ZvDBTableScheme* table,
                                                 uint32_t field_number, char* buffer,
                                                 uint32_t* size);
ZV_API ZvErrCode ZvSchemeGetFieldDefValueByName(NS_ZvSysScheme::ZvDBTableScheme* table,
                                                const char* name, char* buffer, uint32_t* size);
// "table.field", or "\"table\".\"field\"" when quoted is non-zero; quoted
// parts have their embedded double quotes doubled, so each is one whole SQL
// name (an empty part stays "").
ZV_API ZvErrCode ZvSchemeGetFieldSource(NS_ZvSysScheme::ZvDBTableScheme* table,
                                        uint32_t field_number, char* buffer, uint32_t* size,
                                        int quoted);

// Indexes.
ZV_API ZvErrCode ZvSchemeGetIndexCount(NS_ZvSysScheme::ZvDBTableScheme* table, uint32_t* count);
ZV_API ZvErrCode ZvSchemeGetIndexByIndex(NS_ZvSysScheme::ZvDBTableScheme* table, uint32_t position,
                                         NS_ZvSysScheme::ZvDBIndex** index);
ZV_API ZvErrCode ZvSchemeGetIndexName(NS_ZvSysScheme::ZvDBIndex* index, char* buffer,
                                      uint32_t* size);
ZV_API ZvErrCode ZvSchemeGetIndexTableName(NS_ZvSysScheme::ZvDBIndex* index, char* buffer,
                                           uint32_t* size);
// Non-zero for a unique index.
ZV_API ZvErrCode ZvSchemeGetIndexInfo(NS_ZvSysScheme::ZvDBIndex* index, int32_t* unique);
ZV_API ZvErrCode ZvSchemeGetIndexFieldCount(NS_ZvSysScheme::ZvDBIndex* index, uint32_t* count);
ZV_API ZvErrCode ZvSchemeGetIndexFieldInfo(NS_ZvSysScheme::ZvDBIndex* index, uint32_t position,
                                           ZvIndexFieldInfo* info);

// Custom attributes: key/value texts in key order (bytes); a key may repeat.
// Reads the first entry of the key. Besides the copy-out above: a null
// buffer, or a short one with a null buffer, gives COMMON:REAL_SIZE_RETURNED.
ZV_API ZvErrCode ZvSchemeGetCustomField(NS_ZvSysScheme::ZvDBTableScheme* table, const char* key,
                                        char* buffer, uint32_t* size);
// Replaces the first entry of the key, or adds one.
ZV_API ZvErrCode ZvSchemeSetCustomField(NS_ZvSysScheme::ZvDBTableScheme* table, const char* key,
                                        const char* value);
ZV_API ZvErrCode ZvSchemeEnumCustomFields(NS_ZvSysScheme::ZvDBTableScheme* table,
                                          ZvSchemeCustomCallback callback, void* user);

// Logs how many schemes, table schemes and fields exist (category "Scheme").
ZV_API void CheckOpenedSchemeHandles(void);

// Comparison. Two schemes are equal when their names and life numbers are
// and their items (tables and views together) pair off in order with equal
// names and fields (name, type text, size, precision; sources, defaults,
// kinds and primary keys are not compared). Options add or drop parts:
#define ZV_SCHEME_EQ_INDEXES 0x01u         // indexes: table name, unique, fields in order
#define ZV_SCHEME_EQ_NO_LIFE_NUMBER 0x02u  // life numbers are not compared
#define ZV_SCHEME_EQ_CUSTOM 0x04u          // custom attributes, in key order
#define ZV_SCHEME_EQ_INDEXES_CUSTOM 0x08u  // indexes and custom attributes
#define ZV_SCHEME_EQ_NO_NAME 0x10u         // scheme names are not compared
// 1 when equal, else 0. Two null schemes are equal, one null scheme is not.
ZV_API int ZvSchemeEqualSchemes(NS_ZvSysScheme::ZvDBScheme* a, NS_ZvSysScheme::ZvDBScheme* b);
ZV_API int ZvSchemeEqualSchemesEx(NS_ZvSysScheme::ZvDBScheme* a, NS_ZvSysScheme::ZvDBScheme* b,
                                  uint32_t options);
// Whether the server's scheme holds everything the client's asks for: the
// same scheme name, and for every client item a server item of that name
// with every client field (equal name, type text, size, precision). Gives 1
// and in *out a new scheme (life number 0) of the client's items and
// fields, in the client's order, with the server's sources and defaults
// and no indexes, attributes or primary keys. Else 0, the reason logged;
// any null argument gives 0. Exported under its C++ name.
ZV_CPP_API int ZvDBIsSchemeSubset(NS_ZvSysScheme::ZvDBScheme* server,
                                  NS_ZvSysScheme::ZvDBScheme* client,
                                  NS_ZvSysScheme::ZvDBScheme** out);

// Copies: new objects (one reference) that share the source's items, or
// fields and indexes, each with a reference of its own, so freeing the
// source leaves the copy whole. A table scheme's copy keeps its kind.
ZV_API ZvErrCode ZvSchemeCopyScheme(NS_ZvSysScheme::ZvDBScheme* scheme,
                                    NS_ZvSysScheme::ZvDBScheme** out);
ZV_API ZvErrCode ZvSchemeCopySchemeWithNewLifeNum(NS_ZvSysScheme::ZvDBScheme* scheme,
                                                  NS_ZvSysScheme::ZvDBScheme** out,
                                                  int32_t life_number);
ZV_API ZvErrCode ZvSchemeCopyTableScheme(NS_ZvSysScheme::ZvDBTableScheme* table,
                                         NS_ZvSysScheme::ZvDBTableScheme** out);

// Diagnostic dumps into the process log (info lines, category "Scheme").
// DumpScheme writes only while the trace switch of its first line
// ("---Scheme '%s'") is on, which it is not by default; DumpTableScheme
// always writes. Null writes nothing.
ZV_API void DumpScheme(NS_ZvSysScheme::ZvDBScheme* scheme);
ZV_API void DumpTableScheme(NS_ZvSysScheme::ZvDBTableScheme* table);
