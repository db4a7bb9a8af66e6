// The form of a language pack: a shared library beside the program that
// exports GetLangInfo (who it is for, what kind, which language, its name)
// and ZvLangResources, its resource table. The generated sources of the
// packs and of the program's built-in table include only this header; it is
// plain C so that a pack needs nothing of the program.
//
// A table holds texts as UTF-8, zero-terminated, with their length in bytes;
// each array is sorted by its ids, strictly ascending. The version word
// names this layout: a table of another version is not used.
#ifndef ZV_BASE_LANG_PACK_H
#define ZV_BASE_LANG_PACK_H

#include <stdint.h>

#ifdef __cplusplus
#define ZV_LANG_EXTERN_C extern "C"
#else
#define ZV_LANG_EXTERN_C extern
#endif
#define ZV_LANG_EXPORT ZV_LANG_EXTERN_C __attribute__((visibility("default")))

#define ZV_LANG_TABLE_VERSION 2u
// The buffers a caller of GetLangInfo passes, and the most a pack writes
// into each (the terminating zero included).
#define ZV_LANG_INFO_BUFFER 112
#define ZV_LANG_INFO_TEXT_MAX 100

#define ZV_LANG_INFO_SYMBOL "GetLangInfo"
#define ZV_LANG_TABLE_SYMBOL "ZvLangResources"

// One string of the string table.
typedef struct ZvLangString {
    uint32_t id;
    uint32_t size;  // bytes, without the terminating zero
    const char* text;
} ZvLangString;

// One text of a menu (owner: the menu id, item: the command id) or of a
// dialog (owner: the dialog id, item: the control id, 0 for the caption).
// Sorted by owner, then item.
typedef struct ZvLangItemText {
    uint32_t owner;
    uint32_t item;
    uint32_t size;
    const char* text;
} ZvLangItemText;

// One bitmap, as the bytes of a PNG file.
typedef struct ZvLangBitmap {
    uint32_t id;
    uint32_t size;
    const unsigned char* png;
} ZvLangBitmap;

// Any other resource, as its bytes: sorted by type, then id (type 241: a
// toolbar).
typedef struct ZvLangBinary {
    uint32_t type;
    uint32_t id;
    uint32_t size;
    const unsigned char* data;
} ZvLangBinary;

typedef struct ZvLangResourceTable {
    uint32_t version;  // ZV_LANG_TABLE_VERSION
    uint32_t string_count;
    const ZvLangString* strings;
    uint32_t menu_count;
    const ZvLangItemText* menus;
    uint32_t dialog_count;
    const ZvLangItemText* dialogs;
    uint32_t bitmap_count;
    const ZvLangBitmap* bitmaps;
    uint32_t binary_count;
    const ZvLangBinary* binaries;
} ZvLangResourceTable;

// GetLangInfo (identity, kind, language id, name): writes the program's
// identity text and the display name, zero-terminated, at most
// ZV_LANG_INFO_TEXT_MAX bytes each, and sets both integers; a null pointer
// skips its output.
typedef void (*ZvGetLangInfoFn)(char* identity, int32_t* kind, int32_t* language_id, char* name);

#endif  // ZV_BASE_LANG_PACK_H
