// Ini files: the process ini (handle -1, opened once by ZvIniOpen) and
// further ini files opened by path (ZvIniCustOpen), read and written through
// one interface, IZvIni. A caller may install a reader of its own.
//
// The file format is the classic one: "[section]" lines and "key=value"
// lines; section and key names are matched without regard to case and the
// first match wins; lines starting with ';' are comments. Every text a
// reader returns is cleaned: "//" starts a comment, "////" stands for a
// literal "//", and blanks and tabs at both ends are removed. Writes change
// only the line they concern and replace the file atomically.
//
// Any thread may call any function. Callbacks run with no lock held, so they
// may call the ini functions again.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/rc.h"

// A handle: -1 for the process ini, or one returned by ZvIniCustOpen(Ex).
typedef intptr_t ZvIniHandle;
#define ZV_INI_PROCESS ((ZvIniHandle)-1)

// Options of the registry, given to every later Open.
#define ZV_INI_OPT_CREATE 1u  // create a missing file and the folders on its path

// Key callback: non-zero stops the enumeration and is its result.
typedef int (*ZvIniKeyCallback)(const char* section, const char* key, const char* value,
                                void* user);
// Section callback: non-zero stops the enumeration and is its result.
typedef int (*ZvIniSectionCallback)(const char* section, void* user);

// An ini reader. Implementations must be safe to call from any thread.
class IZvIni : public IRc {
  public:
    virtual ZvErrCode Open(const char* path, uint32_t options) = 0;
    virtual int IsOpened() = 0;
    virtual ZvErrCode Close() = 0;
    // The key's value as a number, or the default.
    virtual int32_t GetInt(const char* section, const char* key, int32_t def) = 0;
    // Copies the cleaned value (or the default) cut to size - 1 characters and
    // terminated; returns its length. Size 0 writes nothing and returns the
    // size needed (length plus terminator). A null buffer gives 0.
    virtual uint32_t GetStr(char* buffer, uint32_t size, const char* section, const char* key,
                            const char* def) = 0;
    // The section's cleaned, non-empty lines, each zero-terminated, followed by
    // an empty line. On success *size is the characters used, the final zero
    // not counted. A short buffer receives the whole lines that fit and gives
    // COMMON:BUFFER_TOO_SMALL with *size the size needed, final zero included.
    virtual ZvErrCode GetSection(char* buffer, uint32_t* size, const char* section) = 0;
    virtual ZvErrCode WriteInt(const char* section, const char* key, int32_t value) = 0;
    // A null text removes the key.
    virtual ZvErrCode WriteStr(const char* section, const char* key, const char* text) = 0;
    // Replaces the section's lines with `text`: zero-terminated lines followed
    // by an empty one.
    virtual ZvErrCode WriteSection(const char* section, const char* text) = 0;
    virtual ZvErrCode EnumKeys(const char* section, ZvIniKeyCallback callback, void* user) = 0;
    virtual ZvErrCode EnumSections(ZvIniSectionCallback callback, void* user) = 0;
    // Copy-out of the full path: *size is always set to the size needed.
    virtual ZvErrCode GetFileName(char* buffer, uint32_t* size) = 0;
};

// The process ini. ZvIniOpen is counted: later calls with the same path
// (compared byte by byte) only count, another path gives
// COMMON:ALREADY_DEFINED; the last matching ZvIniClose closes the file.
ZV_API ZvErrCode ZvIniOpen(const char* path);
// Installs the caller's reader as the process ini and opens it (not counted).
// The registry takes a reference of its own.
ZV_API ZvErrCode ZvIniOpenEx(const char* path, IZvIni* ini);
ZV_API ZvErrCode ZvIniClose(void);
ZV_API int ZvIniIsOpened(void);

// Further ini files.
ZV_API ZvErrCode ZvIniCustOpen(ZvIniHandle* handle, const char* path);
ZV_API ZvErrCode ZvIniCustOpenEx(ZvIniHandle* handle, const char* path, IZvIni* ini);
// -1 acts as ZvIniClose; any other handle gives 0, known or not.
ZV_API ZvErrCode ZvIniCustClose(ZvIniHandle handle);

// Readers: an unknown handle gives the default.
ZV_API int32_t ZvIniCustGetInt(ZvIniHandle handle, const char* section, const char* key,
                               int32_t def);
ZV_API uint32_t ZvIniCustGetStr(ZvIniHandle handle, char* buffer, uint32_t size,
                                const char* section, const char* key, const char* def);
ZV_API ZvErrCode ZvIniCustGetSection(ZvIniHandle handle, char* buffer, uint32_t* size,
                                     const char* section);
ZV_API ZvErrCode ZvIniCustWriteInt(ZvIniHandle handle, const char* section, const char* key,
                                   int32_t value);
ZV_API ZvErrCode ZvIniCustWriteStr(ZvIniHandle handle, const char* section, const char* key,
                                   const char* text);
ZV_API ZvErrCode ZvIniCustWriteSection(ZvIniHandle handle, const char* section, const char* text);
ZV_API ZvErrCode ZvIniCustEnumKeys(ZvIniHandle handle, const char* section,
                                   ZvIniKeyCallback callback, void* user);
ZV_API ZvErrCode ZvIniCustEnumSections(ZvIniHandle handle, ZvIniSectionCallback callback,
                                       void* user);
ZV_API ZvErrCode ZvIniGetFileName(ZvIniHandle handle, char* buffer, uint32_t* size);

// The registry's options: 0 or ZV_INI_OPT_CREATE.
ZV_API ZvErrCode ZvIniGetOpt(uint32_t* options);
ZV_API ZvErrCode ZvIniSetOpt(uint32_t options);
