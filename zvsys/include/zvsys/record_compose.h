// Records with composers, parsers and other records, and the structure
// composer and parser.
//
// Composing and parsing take each field's type text from the record's table
// scheme ("i4", "c20", "d10.2") as the format (zvsys/compose.h). A null field
// is composed as the null value the record delivers (zeros, an empty text, a
// decimal zero of the field's type, the null time); only the null state
// tells it apart. The first error ends a call; fields done before keep their
// new values.
//
// The structure composer and parser lay values into, or read them from, a
// plain structure laid out as the structure image of a table scheme
// (zvsys/record.h), one format token a field, in field order. Each token's
// letter must be its field's (b and z stand for each other); sizes must
// match the field's. Their positions (GetSize, GetIndex) are member offsets,
// and the structure size after the last field.
#pragma once

#include <cstdint>

#include "zvsys/composer.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

// Appends one field to the composer and stores its null state. A field
// number above 0xFFFFFFFE gives COMMON:BUFFER_TOO_LARGE.
ZV_API ZvErrCode ZvSysComposeFieldEx(IZvSysComposer* composer, ZvDBRecord* record, uint64_t field,
                                     int* is_null);
ZV_API ZvErrCode ZvSysComposeField(IZvSysComposer* composer, ZvDBRecord* record, uint64_t field);
// Every field in scheme order.
ZV_API ZvErrCode ZvSysComposeFromRecord(IZvSysComposer* composer, ZvDBRecord* record);
// One value a field, in scheme order, each stored in the record; nothing is
// made null.
ZV_API ZvErrCode ZvSysParseToRecord(IZvSysParser* parser, ZvDBRecord* record);

// Every field of the source into the destination's field of the same
// number, values and nulls, bytes unchanged (types are not compared).
ZV_API ZvErrCode ZvRecordBlindCopyRecord(ZvDBRecord* destination, ZvDBRecord* source);
// The source fields whose source ("table.field") names the destination's
// table, each into the destination's field of that name. A source without a
// point gives DB:WRONG_DB_SCHEME.
ZV_API ZvErrCode ZvRecordCopyRecord(ZvDBRecord* destination, ZvDBRecord* source);

// The composer owns its structure (GetBuffer), zeroed at creation. The
// parser reads the caller's structure given to Init, whose size must be the
// scheme's structure size (COMMON:BUFFER_SIZES_MISMATCH); it must stay alive
// and unchanged while it is parsed. A scheme without fields gives
// DB:EMPTY_SCHEME.
ZV_API ZvErrCode ZvSysCreateStructComposer(IZvSysComposer** out,
                                           NS_ZvSysScheme::ZvDBTableScheme* table);
ZV_API ZvErrCode ZvSysCreateStructParser(IZvSysParser** out,
                                         NS_ZvSysScheme::ZvDBTableScheme* table);
