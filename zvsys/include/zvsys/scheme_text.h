// Schemes declared as ini text. The section "dbscheme:<scheme>" lists the
// items and the life number:
//   table=<name>       its section is "table:<scheme>:<name>" (kind 1)
//   view=<name>        its section is "view:<scheme>:<name>" (kind 2)
//   lifenumber=<n>     an unsigned decimal number (the key in lower case)
// Each item's section holds, keys compared without regard to case:
//   field=<name>,<type>[,<table>.<field>[,<default>]]   e.g. "price,d16.5"
//   index=<name>,[UNIQUE,]<field>[,asc|desc],...        e.g. "IDX_ID,UNIQUE,id"
//   primary_key=<field>   primary_table=<table>
//   any other key: a custom attribute (a key may repeat).
// A default value in double quotes may hold commas; the quotes are removed.
//
// The same text comes from the process ini, a named ini file, an image
// compiled into a program, or database rows (the Int* functions).
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/ini.h"
#include "zvsys/scheme.h"

// An ini image: an array of sections ended by a null section name; each
// section's keys are an array ended by a null key. Section names are
// matched without regard to case, the first match wins.
struct ZvSchemeImageKey {
    const char* key;
    const char* value;
};
struct ZvSchemeImageSection {
    const char* section;
    const ZvSchemeImageKey* keys;
};

// The builders store a new scheme (one reference) in *out on success only.
// No item gives DB:EMPTY_SCHEME, an item without fields or with an index
// over an unknown field DB:WRONG_DB_SCHEME; ini errors come back unchanged.
ZV_API ZvErrCode ZvSchemeCreateSchemeFromIni(NS_ZvSysScheme::ZvDBScheme** out, const char* name);
ZV_API ZvErrCode ZvSchemeCreateSchemeFromIni2(NS_ZvSysScheme::ZvDBScheme** out, const char* path,
                                              const char* name);
ZV_API ZvErrCode ZvSchemeCreateSchemeFromIni3(NS_ZvSysScheme::ZvDBScheme** out, ZvIniHandle ini,
                                              const char* name);
// image is the address of a pointer to the first section entry.
ZV_API ZvErrCode ZvSchemeCreateSchemeFromStruct(NS_ZvSysScheme::ZvDBScheme** out,
                                                const ZvSchemeImageSection* const* image,
                                                const char* name);

// A record-set scheme (kind 0) from the one section with exactly this name,
// read as an item's section; it must have fields.
ZV_API ZvErrCode ZvSchemeCreateRecordsetSchemeFromIni(const char* section,
                                                      NS_ZvSysScheme::ZvDBTableScheme** out);
ZV_API ZvErrCode ZvSchemeCreateRecordsetSchemeFromIni2(const char* path, const char* section,
                                                       NS_ZvSysScheme::ZvDBTableScheme** out);

// Writes "lifenumber" of the scheme's section, in the process ini or a file.
ZV_API ZvErrCode ZvSchemeSetLifeNumToIni(NS_ZvSysScheme::ZvDBScheme* scheme, int32_t life_number);
ZV_API ZvErrCode ZvSchemeSetLifeNumToIni2(const char* path, NS_ZvSysScheme::ZvDBScheme* scheme,
                                          int32_t life_number);

// For the database library's reader of stored schemes (scheme_block.h gives
// the rows): make a scheme and its items, feed each item its section's
// lines, add the items, then check.
// New objects (one reference) or null when memory runs out.
ZV_API NS_ZvSysScheme::ZvDBScheme* IntCreateScheme(const char* name);
ZV_API NS_ZvSysScheme::ZvDBTableScheme* IntCreateTableScheme(const char* name, uint32_t kind);
// One line of an item's section; user is the table scheme. The signature
// of ZvIniKeyCallback, so it can be given to ZvIniCustEnumKeys.
ZV_API int IntAddTextCbk(const char* section, const char* key, const char* value, void* user);
ZV_API ZvErrCode IntAddTable(NS_ZvSysScheme::ZvDBScheme* scheme,
                             NS_ZvSysScheme::ZvDBTableScheme* table);
ZV_API ZvErrCode IntCheckScheme(NS_ZvSysScheme::ZvDBScheme* scheme);
