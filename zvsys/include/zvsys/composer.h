// Composer and parser objects: composing and parsing type-letter values
// (see compose.h) behind two interfaces, so that one piece of code can
// write or read a sequence of values into different forms: the binary form
// here, plain structures laid out by a table scheme, or a caller's own.
//
// Both are reference counted (IRc): created with the count 1, destroyed when
// Release brings it to 0. AddRef and Release are atomic; every other
// operation is for one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/rc.h"

class ZV_CPP_API IZvSysComposer : public IRc {
  public:
    // An implementation option: accepted and ignored, or refused with
    // COMMON:WRONG_ARGUMENTS.
    virtual ZvErrCode SetOption(int32_t option) = 0;
    virtual ZvErrCode Compose(const char* format, va_list args) = 0;
    // Composes from an earlier position; never shortens what was composed.
    virtual ZvErrCode ComposeAtIndex(uint64_t position, const char* format, va_list args) = 0;
    virtual ZvErrCode GetBuffer(void** data) = 0;
    virtual ZvErrCode GetSize(uint64_t* size) = 0;  // where the next value goes
    virtual ZvErrCode Reset() = 0;                  // position 0, storage kept
};

class ZV_CPP_API IZvSysParser : public IRc {
  public:
    virtual ZvErrCode SetOption(int32_t option) = 0;
    // The bytes stay the caller's and must not change until the last Parse.
    virtual ZvErrCode Init(const void* data, uint64_t size) = 0;
    virtual ZvErrCode Reset() = 0;
    virtual ZvErrCode Parse(const char* format, va_list args) = 0;
    virtual ZvErrCode GetIndex(uint64_t* position) = 0;
};

ZV_API ZvErrCode ZvSysCreateBinaryComposer(IZvSysComposer** out);
ZV_API ZvErrCode ZvSysCreateBinaryParser(IZvSysParser** out);

ZV_API ZvErrCode ZvSysCompose(IZvSysComposer* composer, const char* format, ...);
ZV_API ZvErrCode ZvSysComposeAtIndex(IZvSysComposer* composer, uint64_t position,
                                     const char* format, ...);
ZV_API ZvErrCode ZvSysComposeGetBuffer(IZvSysComposer* composer, void** data);
ZV_API ZvErrCode ZvSysComposeGetSize(IZvSysComposer* composer, uint64_t* size);
ZV_API ZvErrCode ZvSysResetComposer(IZvSysComposer* composer);  // always 0
ZV_API ZvErrCode ZvSysFreeComposer(IZvSysComposer* composer);   // always 0
ZV_API ZvErrCode ZvSysInitParser(IZvSysParser* parser, const void* data, uint64_t size);
ZV_API ZvErrCode ZvSysParse(IZvSysParser* parser, const char* format, ...);
// The position of a composer (GetSize) or a parser (GetIndex).
ZV_API ZvErrCode ZvSysGetIndex(IRc* composer_or_parser, uint64_t* value);
ZV_API ZvErrCode ZvSysFreeParser(IZvSysParser* parser);  // always 0
