// The binary composer and parser objects and the ZvSys wrappers.
#include "zvsys/composer.h"

#include <new>

#include "zvsys/compose.h"

namespace {

// Appends binary output to the one buffer it owns. Each call composes at m_buffer.length, so
// consecutive calls build a single block that GetBuffer and GetSize describe together.
class CZvBinComposer final : public IZvSysComposer {
  public:
    ZvErrCode SetOption(int32_t) override { return 0; }
    ZvErrCode Compose(const char* format, va_list args) override {
        return ZvMsgVCompose(&m_buffer, format, args);
    }
    // Overwrites from position by setting the length back and composing as usual. With 100 bytes
    // held, 8 bytes written at 20 end at 28, so the length is put back to 100; written at 96 they
    // end at 104, which stays. A position equal to the length is refused, so this cannot append,
    // and an empty buffer accepts no position.
    ZvErrCode ComposeAtIndex(uint64_t position, const char* format, va_list args) override {
        if (position >= m_buffer.length) return zverr::COMMON_WRONG_ARGUMENTS;
        const uint64_t end = m_buffer.length;
        m_buffer.length = position;
        const ZvErrCode rc = ZvMsgVCompose(&m_buffer, format, args);
        if (rc == 0 && m_buffer.length < end) m_buffer.length = end;
        return rc;
    }
    // Lends the composer's own storage, not a copy. Fetch the pointer again after more composing,
    // since growth may move the bytes.
    ZvErrCode GetBuffer(void** data) override {
        if (!data) return zverr::COMMON_WRONG_ARGUMENTS;
        *data = m_buffer.data;
        return 0;
    }
    ZvErrCode GetSize(uint64_t* size) override {
        if (!size) return zverr::COMMON_WRONG_ARGUMENTS;
        *size = m_buffer.length;
        return 0;
    }
    ZvErrCode Reset() override { return ZvMsgResetCompose(&m_buffer); }

  private:
    CZvComposeBuffer m_buffer;
};

class CZvBinParser final : public IZvSysParser {
  public:
    ZvErrCode SetOption(int32_t) override { return 0; }
    ZvErrCode Init(const void* data, uint64_t size) override {
        return ZvMsgInitParse(&m_state, data, size);
    }
    ZvErrCode Reset() override { return ZvMsgResetParse(&m_state); }
    ZvErrCode Parse(const char* format, va_list args) override {
        // The mode is fixed and no allocator is passed, so users of this object cannot choose
        // another way of parsing.
        return ZvMsgVParse(&m_state, kZvParseCopyToArg, nullptr, format, args);
    }
    ZvErrCode GetIndex(uint64_t* position) override {
        return ZvMsgParseGetCurrentIndex(&m_state, position);
    }

  private:
    CZvParseState m_state;
};

}  // namespace

ZV_API ZvErrCode ZvSysCreateBinaryComposer(IZvSysComposer** out) {
    if (!out) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = new (std::nothrow) CZvBinComposer;
    // The nothrow new turns lack of memory into an error code instead of an exception leaving the
    // exported function; *out is null in that case.
    return *out ? 0 : zverr::COMMON_NO_MEMORY;
}

ZV_API ZvErrCode ZvSysCreateBinaryParser(IZvSysParser** out) {
    if (!out) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = new (std::nothrow) CZvBinParser;
    return *out ? 0 : zverr::COMMON_NO_MEMORY;
}

ZV_API ZvErrCode ZvSysCompose(IZvSysComposer* composer, const char* format, ...) {
    if (!composer) return zverr::COMMON_WRONG_ARGUMENTS;
    va_list ap;
    va_start(ap, format);
    // The result is held in rc because va_end must run in the function that called va_start,
    // before it returns.
    const ZvErrCode rc = composer->Compose(format, ap);
    va_end(ap);
    return rc;
}

ZV_API ZvErrCode ZvSysComposeAtIndex(IZvSysComposer* composer, uint64_t position,
                                     const char* format, ...) {
    if (!composer) return zverr::COMMON_WRONG_ARGUMENTS;
    va_list ap;
    va_start(ap, format);
    const ZvErrCode rc = composer->ComposeAtIndex(position, format, ap);
    va_end(ap);
    return rc;
}

ZV_API ZvErrCode ZvSysComposeGetBuffer(IZvSysComposer* composer, void** data) {
    if (!composer) return zverr::COMMON_WRONG_ARGUMENTS;
    return composer->GetBuffer(data);
}

ZV_API ZvErrCode ZvSysComposeGetSize(IZvSysComposer* composer, uint64_t* size) {
    if (!composer) return zverr::COMMON_WRONG_ARGUMENTS;
    return composer->GetSize(size);
}

// Null is accepted, and the result is 0 whatever Reset returns.
ZV_API ZvErrCode ZvSysResetComposer(IZvSysComposer* composer) {
    if (composer) composer->Reset();
    return 0;
}

ZV_API ZvErrCode ZvSysFreeComposer(IZvSysComposer* composer) {
    if (composer) composer->Release();
    return 0;
}

ZV_API ZvErrCode ZvSysInitParser(IZvSysParser* parser, const void* data, uint64_t size) {
    if (!parser) return zverr::COMMON_WRONG_ARGUMENTS;
    return parser->Init(data, size);
}

ZV_API ZvErrCode ZvSysParse(IZvSysParser* parser, const char* format, ...) {
    if (!parser) return zverr::COMMON_WRONG_ARGUMENTS;
    va_list ap;
    va_start(ap, format);
    const ZvErrCode rc = parser->Parse(format, ap);
    va_end(ap);
    return rc;
}

// For a composer the index is its length, where the next Compose writes; for a parser it is the
// current read position. A null object fails both casts and ends as a wrong argument.
ZV_API ZvErrCode ZvSysGetIndex(IRc* object, uint64_t* value) {
    if (auto* composer = dynamic_cast<IZvSysComposer*>(object)) return composer->GetSize(value);
    if (auto* parser = dynamic_cast<IZvSysParser*>(object)) return parser->GetIndex(value);
    return zverr::COMMON_WRONG_ARGUMENTS;
}

ZV_API ZvErrCode ZvSysFreeParser(IZvSysParser* parser) {
    if (parser) parser->Release();
    return 0;
}
