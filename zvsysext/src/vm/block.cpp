// Byte-code blocks: the header, the code, the define area. A block may come
// from another process: the loader checks every offset and the define
// records' shape before it binds anything.
#include <cstring>

#include "program.h"
#include "zvsys/errors.h"

namespace NS_ZvVM {

namespace {

constexpr uint8_t kMagic[4] = {0x21, 0x42, 0x43, 0x00};
// The magic, code offset, define offset and total size take four bytes each. SaveToBlock puts the
// code right behind them; LoadFromBlock also accepts a larger code offset.
constexpr uint32_t kHeaderSize = 16;

// Builds the value byte by byte, lowest first, so neither the block's alignment nor the host's
// byte order matters: 10 01 00 00 in hex reads as 272.
uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void SetU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when the area is whole records: six zero-terminated strings and a
// zero, back to back, ending exactly at the area's end.
bool DefineAreaWellFormed(const uint8_t* p, size_t size) {
    size_t at = 0;
    // An empty area skips the loop and counts as well formed, which is the case of a block without
    // defines.
    while (at < size) {
        for (int i = 0; i < 6; ++i) {
            const void* zero = std::memchr(p + at, 0, size - at);
            if (zero == nullptr) return false;
            at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) + 1;
            // A string cannot end the area, since another string or the record's closing zero must
            // follow. Six one-letter strings fill 12 bytes, so their record needs 13.
            if (at >= size) return false;
        }
        if (p[at] != 0) return false;
        ++at;
    }
    return true;
}

}  // namespace

// The size is the buffer's capacity on entry and the needed total on return, also when the buffer
// is null or too small, so a caller can ask first and allocate then. With 10 bytes of code and 13
// of defines it becomes 39, and the defines start at 26.
ZvErrCode SaveToBlock(const ZvVMProgram* program, void* buffer, uint32_t* size) {
    if (program == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const size_t code = program->code.size();
    const size_t defines = program->define_area.size();
    const uint32_t total = static_cast<uint32_t>(kHeaderSize + code + defines);
    const uint32_t capacity = *size;
    *size = total;
    if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (capacity < total) return zverr::COMMON_BUFFER_TOO_SMALL;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, kMagic, 4);
    SetU32(out + 4, kHeaderSize);
    SetU32(out + 8, defines == 0 ? 0 : static_cast<uint32_t>(kHeaderSize + code));
    SetU32(out + 12, total);
    if (code != 0) std::memcpy(out + kHeaderSize, program->code.data(), code);
    if (defines != 0) std::memcpy(out + kHeaderSize + code, program->define_area.data(), defines);
    return 0;
}

// The checks come before the first change, so a malformed block leaves the program as it was.
ZvErrCode LoadFromBlock(ZvVMProgram* program, const void* block, uint64_t size) {
    if (program == nullptr || block == nullptr || size == 0) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!program->code.empty()) return zverr::VM_OPERATION_NOT_ALLOWED;
    if (size < kHeaderSize) return zverr::COMMON_BUFFER_TOO_SMALL;
    const auto* in = static_cast<const uint8_t*>(block);
    if (std::memcmp(in, kMagic, 4) != 0) return zverr::VM_WRONG_BLOCK_FORMAT;
    const uint32_t code_at = GetU32(in + 4);
    const uint32_t defines_at = GetU32(in + 8);
    const uint32_t total = GetU32(in + 12);
    // Bytes beyond the stated total are ignored; from here on the total bounds the offsets.
    if (size < total) return zverr::COMMON_BUFFER_TOO_SMALL;
    // This also refuses a total smaller than the header, because no code offset can then pass both
    // tests.
    if (code_at < kHeaderSize || code_at > total) return zverr::VM_WRONG_BLOCK_FORMAT;
    if (defines_at != 0 && (defines_at < code_at || defines_at > total))
        return zverr::VM_WRONG_BLOCK_FORMAT;
    const uint32_t code_end = defines_at == 0 ? total : defines_at;
    const uint8_t* defines = in + code_end;
    const size_t defines_size = total - code_end;
    if (!DefineAreaWellFormed(defines, defines_size)) return zverr::VM_WRONG_BLOCK_FORMAT;

    program->code.assign(in + code_at, in + code_end);
    program->define_area.insert(program->define_area.end(), defines, defines + defines_size);
    for (size_t at = 0; at < defines_size;) {
        const char* parts[6];
        // The shape check has already found the six terminators of each record, so strlen stays
        // inside the area.
        for (const char*& part : parts) {
            part = reinterpret_cast<const char*>(defines + at);
            at += std::strlen(part) + 1;
        }
        ++at;
        const ZvErrCode code = BindExternal(program, parts[0], parts[1], parts[2], parts[3],
                                            parts[4], parts[5], DefineSource::kBlock);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace NS_ZvVM
