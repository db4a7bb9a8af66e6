#include "log/log_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "zvsys/print.h"

namespace NS_ZvSysLog {

namespace {

// Lines are formatted on the callers' threads, most of them with plain
// conversions only (%d %i %u %x %X %p %s %c %%, a length of I64, I32 or ll,
// no flags, width or precision). Those are made here, as the engine makes
// them, at a fraction of its cost; every other format goes to the engine.

// The length prefix at `f`: how many characters it takes (0 for none),
// -1 for one the plain path leaves to the engine. `wide` for 64 bits.
int LengthPrefix(const char* f, bool& wide) {
    wide = false;
    if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
        wide = true;
        return 3;
    }
    if (f[0] == 'I' && f[1] == '3' && f[2] == '2') return 3;
    if (f[0] == 'l') {
        if (f[1] != 'l') return -1;
        wide = true;
        return 2;
    }
    if (f[0] == 'I') return -1;
    return 0;
}

bool IsPlainConversion(char c) {
    switch (c) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'p':
        case 's':
        case 'c':
        case '%':
            return true;
        default:
            return false;
    }
}

// The next '%' or the end: the library's search looks at many characters
// at once.
const char* NextPercent(const char* f) {
    return strchrnul(f, '%');
}

bool IsPlainFormat(const char* f) {
    for (;; ++f) {
        f = NextPercent(f);
        if (*f == '\0') return true;
        ++f;
        bool wide;
        const int prefix = LengthPrefix(f, wide);
        if (prefix < 0) return false;
        f += prefix;
        if (!IsPlainConversion(*f)) return false;
    }
}

// A fixed buffer that keeps what fits of the text and its zero.
class PlainOut {
  public:
    PlainOut(char* buffer, size_t size) : m_buffer(buffer), m_room(size - 1) {}
    void Put(const char* text, size_t length) {
        const size_t n = std::min(length, m_room - m_length);
        std::memcpy(m_buffer + m_length, text, n);
        m_length += n;
    }
    bool Full() const { return m_length == m_room; }
    int End() {
        m_buffer[m_length] = '\0';
        return static_cast<int>(m_length);
    }

  private:
    char* m_buffer;
    size_t m_room;
    size_t m_length = 0;
};

void PutDecimal(PlainOut& out, uint64_t value) {
    char text[24];
    char* end = text + sizeof text;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.Put(p, static_cast<size_t>(end - p));
}

void PutHex(PlainOut& out, uint64_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24];
    char* end = text + sizeof text;
    char* p = end;
    do {
        *--p = digits[value & 15];
        value >>= 4;
    } while (value != 0);
    out.Put(p, static_cast<size_t>(end - p));
}

int PlainFormatV(char* buffer, size_t size, const char* f, va_list args) {
    PlainOut out(buffer, size);
    while (*f != '\0' && !out.Full()) {
        const char* run = f;
        f = NextPercent(f);
        out.Put(run, static_cast<size_t>(f - run));
        if (*f == '\0') break;
        ++f;
        bool wide;
        f += LengthPrefix(f, wide);
        switch (*f++) {
            case 'd':
            case 'i': {
                const int64_t v = wide ? va_arg(args, int64_t) : va_arg(args, int);
                if (v < 0) out.Put("-", 1);
                PutDecimal(out, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
                break;
            }
            case 'u':
                PutDecimal(out, wide ? va_arg(args, uint64_t) : va_arg(args, unsigned));
                break;
            case 'x':
                PutHex(out, wide ? va_arg(args, uint64_t) : va_arg(args, unsigned), false);
                break;
            case 'X':
                PutHex(out, wide ? va_arg(args, uint64_t) : va_arg(args, unsigned), true);
                break;
            case 'p':
                PutHex(out, reinterpret_cast<uintptr_t>(va_arg(args, void*)), true);
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (text == nullptr) text = "(NULL)";
                out.Put(text, std::strlen(text));
                break;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                out.Put(&c, 1);
                break;
            }
            default:  // '%'
                out.Put("%", 1);
                break;
        }
    }
    return out.End();
}

}  // namespace

int FormatV(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0 || format == nullptr) return -1;
    if (IsPlainFormat(format)) return PlainFormatV(buffer, size, format, args);
    return ZvSysVSNPrintf(buffer, size, format, args);
}

int Format(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = FormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

int PrintV(const char* format, va_list args) {
    if (format == nullptr) return 0;
    return ZvSysVPrintf(format, args);
}

int Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = PrintV(format, args);
    va_end(args);
    return n;
}

std::string TimeText(const ZvTIME& t) {
    char text[32];
    Format(text, sizeof text, "%u/%02u/%02u %02u:%02u:%02u.%03u", unsigned{t.year},
           unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
           unsigned{t.second}, unsigned{t.millisecond});
    return text;
}

}  // namespace NS_ZvSysLog
