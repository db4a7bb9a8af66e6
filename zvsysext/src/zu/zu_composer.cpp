// The Zu composer: values appended to a growable buffer in the Zu layout.
#include <cstdlib>
#include <cstring>
#include <new>

#include "zu/zu_format.h"
#include "zvsys/bcd.h"
#include "zvsys/export_guard.h"
#include "zvsys/zv_time.h"
#include "zvsysext/zu.h"

using NS_ZvZu::Token;

namespace {

// Turns a format string and its arguments into bytes: ComposeList takes one token at a time,
// checks and converts the argument as the letter asks, and Append or AppendCounted puts the result
// at m_length. Reserve runs before any bytes are copied, because it alone grows the buffer and may
// move it. Compose writes at the end of the bytes, while ComposeAtIndex first sets that end back
// and so writes over earlier bytes with the same code. The buffer belongs to the composer and
// outlives Reset, which sets just the length to zero.
constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

class IZvSysZuComposer final : public IZvSysComposer {
  public:
    ~IZvSysZuComposer() override { std::free(m_data); }

    ZvErrCode SetOption(int32_t options) override {
        m_options = options;
        return 0;
    }

    ZvErrCode Compose(const char* format, va_list args) override {
        if (!format) return kBadArgs;
        va_list ap;
        // The copy is what gets consumed, so the caller's own list stays where it was.
        va_copy(ap, args);
        const ZvErrCode rc = ComposeList(format, ap);
        va_end(ap);
        return rc;
    }

    // A write inside the composed bytes keeps the length; one past the end
    // extends it. An offset past the end is refused with nothing changed.
    ZvErrCode ComposeAtIndex(uint64_t offset, const char* format, va_list args) override {
        if (!format || offset > m_length) return kBadArgs;
        const uint64_t old_length = m_length;
        m_length = offset;
        const ZvErrCode rc = Compose(format, args);
        // With 20 bytes composed, four bytes written at offset 4 end at 8 and the length goes back
        // to 20; written at 18 they end at 22, which stays.
        if (rc == 0 && m_length < old_length) m_length = old_length;
        return rc;
    }

    // The pointer is the composer's own memory: a later compose may move it and the destructor
    // frees it. Before the first write it is null.
    ZvErrCode GetBuffer(void** data) override {
        if (!data) return kBadArgs;
        *data = m_data;
        return 0;
    }

    ZvErrCode GetSize(uint64_t* size) override {
        if (!size) return kBadArgs;
        *size = m_length;
        return 0;
    }

    // Keeps the memory, its capacity and the options, so the next compose starts at offset 0 and
    // allocates only if it needs more room.
    ZvErrCode Reset() override {
        m_length = 0;
        return 0;
    }

  private:
    // Room for n more bytes: the buffer grows to capacity + n + 512.
    ZvErrCode Reserve(uint64_t n) {
        if (m_capacity - m_length >= n) return 0;
        // Tested before the sum: with n and m_capacity both within kLengthLimit, m_capacity + n +
        // 512 cannot wrap in 64 bits.
        if (n > NS_ZvZu::kLengthLimit) return zverr::COMMON_BUFFER_TOO_LARGE;
        // A composer without a buffer that is asked for 10 bytes gets 522, so short values that
        // follow need no realloc.
        const uint64_t grown = m_capacity + n + 512;
        if (grown > NS_ZvZu::kLengthLimit) return zverr::COMMON_BUFFER_TOO_LARGE;
        // The result goes to a local first: when realloc fails the old block is still alive, and
        // m_data must go on owning it.
        void* p = std::realloc(m_data, grown);
        if (!p) return zverr::COMMON_NO_MEMORY;
        m_data = static_cast<unsigned char*>(p);
        m_capacity = grown;
        return 0;
    }

    ZvErrCode Append(const void* bytes, uint64_t n) {
        if (ZvErrCode rc = Reserve(n)) return rc;
        // With n zero m_data may still be null, and memcpy does not allow a null pointer even for
        // no bytes.
        if (n) std::memcpy(m_data + m_length, bytes, n);
        m_length += n;
        return 0;
    }

    // A u32 length and the bytes, written in one reservation so a failure
    // leaves neither behind.
    ZvErrCode AppendCounted(const void* bytes, uint64_t count) {
        if (ZvErrCode rc = Reserve(count + 4)) return rc;
        // ComposeBytes has refused counts from kLengthLimit - 4 up, so the cast loses nothing and
        // count + 4 stays below the limit too.
        const uint32_t word = static_cast<uint32_t>(count);
        std::memcpy(m_data + m_length, &word, 4);
        if (count) std::memcpy(m_data + m_length + 4, bytes, count);
        m_length += count + 4;
        return 0;
    }

    ZvErrCode ComposeList(const char* format, va_list ap);
    ZvErrCode ComposeInteger(const Token& t, va_list ap);
    ZvErrCode ComposeText(const Token& t, const char* text);
    ZvErrCode ComposeWide(const Token& t, const char16_t* text);
    ZvErrCode ComposeBytes(const Token& t, const void* data, uint64_t count);
    ZvErrCode ComposeDecimal(const Token& t, const ZvBCDII* value);
    ZvErrCode ComposeTime(const ZvTIME* time);

    // Null until the first write; from then on a realloc block that the destructor frees.
    unsigned char* m_data = nullptr;
    // At or below m_capacity at all times, which the subtraction in Reserve counts on.
    uint64_t m_length = 0;
    uint64_t m_capacity = 0;
    // Read by ComposeInteger, for the ZV_ZU_OPTION_I8 bit alone.
    int32_t m_options = 0;
};

ZvErrCode IZvSysZuComposer::ComposeInteger(const Token& t, va_list ap) {
    if (t.n == 8) {
        if (t.letter == 'u' || !(m_options & ZV_ZU_OPTION_I8)) return kBadArgs;
        const int64_t v = va_arg(ap, int64_t);
        // An eight-byte argument takes four bytes in the layout: 5 gives 05 00 00 00, while -1 and
        // 0x100000000 are refused rather than cut.
        if (v < 0 || v > 0xFFFFFFFFll) return kBadArgs;
        const uint32_t low = static_cast<uint32_t>(v);
        return Append(&low, 4);
    }
    // Shorter integers arrive promoted to int. Bits above the width are dropped without an error:
    // 0x12345 at width 2 becomes 45 23.
    const uint32_t v = static_cast<uint32_t>(va_arg(ap, int));
    return Append(&v, t.n);  // the low bytes, little-endian
}

ZvErrCode IZvSysZuComposer::ComposeText(const Token& t, const char* text) {
    if (!text) return kBadArgs;
    const uint64_t length = std::strlen(text);
    // N leaves the zero out: with N at 3, "abc" passes and takes four bytes. An N of 0 sets no
    // maximum.
    if (t.n != 0 && length > t.n) return kBadArgs;
    if (length >= NS_ZvZu::kLengthLimit) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Append(text, length + 1);
}

ZvErrCode IZvSysZuComposer::ComposeWide(const Token& t, const char16_t* text) {
    if (!text) return kBadArgs;
    uint64_t units = 0;
    while (text[units] != 0) ++units;
    // N includes the zero unit here: with N at 4, three units and their zero pass and take eight
    // bytes, and four units are refused.
    if (t.n != 0 && units + 1 > t.n) return kBadArgs;
    const uint64_t bytes = 2 * (units + 1);
    if (bytes >= NS_ZvZu::kLengthLimit) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Append(text, bytes);
}

ZvErrCode IZvSysZuComposer::ComposeBytes(const Token& t, const void* data, uint64_t count) {
    // Null data is accepted for an empty value, which is written as a length word of 0 and nothing
    // else.
    if (count != 0 && !data) return kBadArgs;
    if (t.n != 0 && t.n < count) return kBadArgs;
    if (count >= NS_ZvZu::kLengthLimit - 4) return zverr::COMMON_BUFFER_TOO_LARGE;
    return AppendCounted(data, count);
}

ZvErrCode IZvSysZuComposer::ComposeDecimal(const Token& t, const ZvBCDII* value) {
    int format = 0;
    if (!value || !NS_ZvZu::DecimalFormat(t, &format)) return kBadArgs;
    // Room for the largest precision DecimalFormat lets through: (63 + 1) / 2 is 32 bytes.
    unsigned char packed[32];
    if (ZvErrCode rc = ZvBCDII2BCD(packed, format, value)) return rc;
    // Precision 5 appends (5 + 1) / 2 = 3 bytes. A failed conversion has returned above, with
    // nothing appended.
    return Append(packed, NS_ZvZu::PackedSize(t));
}

// Hundredths are rounded from the milliseconds, so 995 to 999 give 100. A
// millisecond field beyond a second is no time and is refused, not wrapped.
ZvErrCode IZvSysZuComposer::ComposeTime(const ZvTIME* time) {
    if (!time || time->millisecond > 999) return kBadArgs;
    unsigned char bytes[8];
    std::memcpy(bytes, &time->year, 2);
    bytes[2] = time->month;
    bytes[3] = time->day;
    bytes[4] = time->hour;
    bytes[5] = time->minute;
    bytes[6] = time->second;
    // 123 ms gives (123 + 5) / 10 = 12 and 125 ms gives 13. The largest result, 100, still fits
    // the byte.
    bytes[7] = static_cast<unsigned char>((time->millisecond + 5) / 10);
    return Append(bytes, 8);
}

// The first failing value ends the compose; those before it stay.
ZvErrCode IZvSysZuComposer::ComposeList(const char* format, va_list ap) {
    for (const char* f = format;;) {
        Token t;
        // Tokens are read as the loop reaches them, so a malformed one late in the format is
        // reported after the values before it have been appended.
        if (ZvErrCode rc = NS_ZvZu::NextToken(f, &t)) return rc;
        if (t.letter == '\0') return 0;
        f += t.length;
        ZvErrCode rc = 0;
        switch (t.letter) {
            case 'a': {
                const unsigned char v = static_cast<unsigned char>(va_arg(ap, int));
                rc = Append(&v, 1);
                break;
            }
            case 'i':
            case 'u':
                rc = ComposeInteger(t, ap);
                break;
            case 'f': {
                const double v = va_arg(ap, double);
                rc = Append(&v, 8);
                break;
            }
            case 'c':
                rc = ComposeText(t, va_arg(ap, const char*));
                break;
            case 'w':
                rc = ComposeWide(t, va_arg(ap, const char16_t*));
                break;
            case 'b': {
                // Taken in a statement of its own: as two arguments of one call, the pointer and
                // the count could be read from the list in either order.
                const void* data = va_arg(ap, const void*);
                rc = ComposeBytes(t, data, va_arg(ap, uint64_t));
                break;
            }
            case 'z': {
                const auto* block = va_arg(ap, const unsigned char*);
                if (!block) return kBadArgs;
                uint32_t count;
                // The block carries its own u32 count in front of the data, read with memcpy
                // because the block need not be aligned. The bytes written have the same layout as
                // those of b.
                std::memcpy(&count, block, 4);
                rc = ComposeBytes(t, block + 4, count);
                break;
            }
            case 'd':
            case 's':
                rc = ComposeDecimal(t, va_arg(ap, const ZvBCDII*));
                break;
            case 't':
                rc = ComposeTime(va_arg(ap, const ZvTIME*));
                break;
            default:
                rc = kBadArgs;
                break;
        }
        if (rc != 0) return rc;
    }
}

}  // namespace

ZV_API ZvErrCode ZvSysCreateZuComposer(IZvSysComposer** composer) {
    if (!composer) return kBadArgs;
    return NS_ZvSys::Guarded([&] {
        *composer = new (std::nothrow) IZvSysZuComposer;
        // The nothrow new yields null instead of throwing, so a lack of memory becomes a code here
        // and *composer is null.
        return *composer ? ZvErrCode{0} : zverr::COMMON_NO_MEMORY;
    });
}
