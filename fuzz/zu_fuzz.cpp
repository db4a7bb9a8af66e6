// Zu parsing from arbitrary formats and bytes: the input is a format, a
// newline, then the bytes. Each token is parsed into a destination exactly
// as large as its maximum allows (AddressSanitizer catches any copy past
// it); what parses composes back to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zvsys/bcd.h"
#include "zvsys/compose.h"
#include "zvsys/zv_time.h"
#include "zvsysext/zu.h"

namespace {

struct Objects {
    IZvSysComposer* composer = nullptr;
    IZvSysParser* parser = nullptr;
    Objects() {
        ZvSysCreateZuComposer(&composer);
        ZvSysCreateZuParser(&parser);
    }
    ~Objects() {
        ZvSysFreeComposer(composer);
        ZvSysFreeParser(parser);
    }
};

// Parses one token; on success composes the value again and compares.
void OneToken(Objects& o, const std::string& token, const uint8_t* data, uint64_t size) {
    uint64_t before = 0;
    ZvSysGetIndex(o.parser, &before);
    uint64_t length = 0;
    uint32_t n = 0;
    int32_t m = 0;
    if (ZvSysGetNextType(token.c_str(), &length, &n, &m) != 0) return;
    // The destination is the caller's promise of N: kept to what a test
    // machine gives.
    if (n > (1u << 20)) return;
    std::vector<unsigned char> dest;
    uint64_t count = 0;
    ZvErrCode rc;
    ZvBCDII decimal;
    ZvTIME time;
    const char letter = token[0];
    switch (letter) {
        case 'c':
            dest.resize(uint64_t{n} + 1);
            rc = ZvSysParse(o.parser, token.c_str(), dest.data());
            break;
        case 'w':
            dest.resize(2 * (uint64_t{n} + 1));
            rc = ZvSysParse(o.parser, token.c_str(), dest.data());
            break;
        case 'b':
            dest.resize(n);
            rc = ZvSysParse(o.parser, token.c_str(), dest.data(), &count);
            break;
        case 'z':
            dest.resize(uint64_t{n} + 4);
            rc = ZvSysParse(o.parser, token.c_str(), dest.data());
            break;
        case 'd':
        case 's':
            ZvBCDIIInit(&decimal, ZV_BCD_TYPE(n & 0xFF, m & 0xFF));
            rc = ZvSysParse(o.parser, token.c_str(), &decimal);
            break;
        case 't':
            rc = ZvSysParse(o.parser, token.c_str(), &time);
            break;
        default:
            dest.resize(8);
            rc = ZvSysParse(o.parser, token.c_str(), dest.data());
            break;
    }
    uint64_t after = 0;
    ZvSysGetIndex(o.parser, &after);
    if (rc != 0) {
        if (after != before) __builtin_trap();
        return;
    }
    if (after < before || after > size) __builtin_trap();

    ZvSysResetComposer(o.composer);
    switch (letter) {
        case 'a':
            rc = ZvSysCompose(o.composer, token.c_str(), static_cast<int>(dest[0]));
            break;
        case 'i':
        case 'u': {
            uint32_t v = 0;
            std::memcpy(&v, dest.data(), n);
            rc = ZvSysCompose(o.composer, token.c_str(), static_cast<int>(v));
            break;
        }
        case 'f': {
            double v;
            std::memcpy(&v, dest.data(), 8);
            rc = ZvSysCompose(o.composer, token.c_str(), v);
            break;
        }
        case 'b':
            rc = ZvSysCompose(o.composer, token.c_str(), dest.data(), count);
            break;
        case 'd':
        case 's':
            return;  // the packed forms of one value are not unique
        case 'w':
            // The parser takes N characters and the zero, the composer N
            // units with the zero.
            if ((after - before) / 2 > n) return;
            rc = ZvSysCompose(o.composer, token.c_str(), dest.data());
            break;
        case 't':
            if (time.millisecond > 999) return;  // hundredths beyond a second
            rc = ZvSysCompose(o.composer, token.c_str(), &time);
            break;
        default:  // c, z
            rc = ZvSysCompose(o.composer, token.c_str(), dest.data());
            break;
    }
    if (rc != 0) __builtin_trap();
    void* bytes = nullptr;
    uint64_t composed = 0;
    ZvSysComposeGetBuffer(o.composer, &bytes);
    ZvSysComposeGetSize(o.composer, &composed);
    if (composed != after - before || std::memcmp(bytes, data + before, composed) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const void* newline = std::memchr(data, '\n', size < 128 ? size : 128);
    if (!newline) return 0;
    const size_t format_size = static_cast<const uint8_t*>(newline) - data;
    const std::string format(reinterpret_cast<const char*>(data), format_size);
    const uint8_t* bytes = data + format_size + 1;
    const uint64_t count = size - format_size - 1;
    if (count == 0) return 0;
    // The bytes in a buffer of their own, so a read past them is caught.
    std::vector<uint8_t> copy(bytes, bytes + count);
    Objects o;
    if (!o.composer || !o.parser) return 0;
    if (ZvSysInitParser(o.parser, copy.data(), copy.size()) != 0) __builtin_trap();
    for (size_t at = 0; at < format.size();) {
        uint64_t length = 0;
        if (ZvSysGetNextType(format.c_str() + at, &length, nullptr, nullptr) != 0 || length == 0)
            break;
        OneToken(o, format.substr(at, length), copy.data(), copy.size());
        at += length;
    }
    return 0;
}
