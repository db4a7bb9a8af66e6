// The Zu parser: values read back from a caller's bytes in the Zu layout.
// Every copy is bounded by what is left of the bytes and by the maximum N
// of the format, which the caller's buffer holds.
#include <cstring>
#include <new>

#include "zu/zu_format.h"
#include "zvsys/bcd.h"
#include "zvsys/export_guard.h"
#include "zvsys/zv_time.h"
#include "zvsysext/zu.h"

using NS_ZvZu::Token;

namespace {

// Reads values out of bytes that the caller keeps: Init stores the pointer without copying, so the
// bytes must outlive the parsing, and a Parse before it is refused. ParseList goes through the
// format and matches each token with the next destination pointer. A value's destination and the
// bytes left are checked first, the value is written, and m_position moves last, so a refused
// value can be read again from the same place. Parse calls carry on from one another until Reset
// or Init sets the position to zero.
constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

class IZvSysZuParser final : public IZvSysParser {
  public:
    // Any option is accepted and none changes how values are read.
    ZvErrCode SetOption(int32_t) override { return 0; }

    // May be called again for other bytes. A refused call leaves the earlier bytes and the
    // position in force.
    ZvErrCode Init(const void* data, uint64_t size) override {
        if (!data || size == 0) return kBadArgs;
        m_data = static_cast<const unsigned char*>(data);
        m_size = size;
        m_position = 0;
        return 0;
    }

    ZvErrCode Reset() override {
        if (!m_data) return zverr::COMMON_OBJECT_NOT_INITED;
        m_position = 0;
        return 0;
    }

    ZvErrCode Parse(const char* format, va_list args) override {
        if (!m_data) return zverr::COMMON_OBJECT_NOT_INITED;
        if (!format) return kBadArgs;
        va_list ap;
        va_copy(ap, args);
        const ZvErrCode rc = ParseList(format, ap);
        va_end(ap);
        return rc;
    }

    // After a refused value this is the offset where that value begins, because the position moves
    // only on success.
    ZvErrCode GetIndex(uint64_t* position) override {
        if (!m_data) return zverr::COMMON_OBJECT_NOT_INITED;
        if (!position) return kBadArgs;
        *position = m_position;
        return 0;
    }

  private:
    // m_position never exceeds m_size, so this does not wrap. The length tests compare against it
    // instead of adding to the position, where a huge size could overflow the sum.
    uint64_t Left() const { return m_size - m_position; }
    const unsigned char* Here() const { return m_data + m_position; }

    // n fixed bytes into dest.
    ZvErrCode Fixed(void* dest, uint64_t n) {
        if (!dest || Left() < n) return kBadArgs;
        std::memcpy(dest, Here(), n);
        m_position += n;
        return 0;
    }

    ZvErrCode ParseList(const char* format, va_list ap);
    ZvErrCode ParseText(const Token& t, char* dest);
    ZvErrCode ParseWide(const Token& t, char16_t* dest);
    ZvErrCode ParseCounted(const Token& t, uint64_t* count);
    ZvErrCode ParseDecimal(const Token& t, ZvBCDII* dest);
    ZvErrCode ParseTime(ZvTIME* dest);

    // Null means not inited. Init never stores a null, so Reset, Parse and GetIndex need no other
    // flag.
    const unsigned char* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};

// The characters and their zero, found within N + 1 bytes.
ZvErrCode IZvSysZuParser::ParseText(const Token& t, char* dest) {
    // Without a maximum nothing bounds the write into dest, so an N of 0 is refused here although
    // the composer accepts it.
    if (!dest || t.n == 0) return kBadArgs;
    // With N at 3 and ten bytes left, the zero must lie within four bytes. N is widened before the
    // 1 is added, since 0xFFFFFFFF + 1 would be 0 in 32 bits.
    const uint64_t window = Left() < uint64_t{t.n} + 1 ? Left() : uint64_t{t.n} + 1;
    const void* zero = std::memchr(Here(), 0, window);
    // This also covers the end of the bytes, where the window is 0 and nothing is found.
    if (!zero) return kBadArgs;
    const uint64_t n = static_cast<const unsigned char*>(zero) - Here() + 1;
    std::memcpy(dest, Here(), n);
    m_position += n;
    return 0;
}

// The units and their zero unit, found within N + 1 units.
ZvErrCode IZvSysZuParser::ParseWide(const Token& t, char16_t* dest) {
    if (!dest || t.n == 0) return kBadArgs;
    // An odd last byte is no unit and drops out in the division.
    uint64_t window = Left() / 2;
    if (window > uint64_t{t.n} + 1) window = uint64_t{t.n} + 1;
    const unsigned char* p = Here();
    for (uint64_t i = 0; i < window; ++i) {
        // Compared as bytes, because the position may be odd and a char16_t read there would be
        // misaligned. Stepping by whole units keeps the high zero of one unit from pairing with
        // the next byte: 41 00 42 00 00 00 ends at i = 2, six bytes.
        if (p[2 * i] == 0 && p[2 * i + 1] == 0) {
            const uint64_t bytes = 2 * (i + 1);
            std::memcpy(dest, p, bytes);
            m_position += bytes;
            return 0;
        }
    }
    return kBadArgs;
}

// The length word of a `b` or `z`: within the bytes left and within N.
ZvErrCode IZvSysZuParser::ParseCounted(const Token& t, uint64_t* count) {
    if (t.n == 0 || Left() < 4) return kBadArgs;
    uint32_t word;
    std::memcpy(&word, Here(), 4);
    // With 10 bytes left a length of 6 passes and 7 does not. The test above has made sure that
    // Left() - 4 cannot wrap.
    if (Left() - 4 < word || word > t.n) return kBadArgs;
    *count = word;
    // The position still stands at the length word; ParseList copies the data and then moves by 4
    // + count.
    return 0;
}

// The destination keeps its own type; one without a valid type word (a
// zeroed record field) takes the format's. The value is converted aside and
// copied only on success, its type's bytes and no more.
ZvErrCode IZvSysZuParser::ParseDecimal(const Token& t, ZvBCDII* dest) {
    int format = 0;
    if (!dest || !NS_ZvZu::DecimalFormat(t, &format)) return kBadArgs;
    const uint32_t bytes = NS_ZvZu::PackedSize(t);
    if (Left() < bytes) return kBadArgs;
    // The low byte is the scale, the high byte the precision. Since both are read here, the caller
    // must have set them before the call, if only to zero.
    int type = dest->type[0] | (dest->type[1] << 8);
    if (!ZvBCDIICheckTypeTL(type)) type = ZV_BCD_TYPE(t.n, t.m);
    ZvBCDII value;
    ZvBCDIIInit(&value, type);
    if (ZvErrCode rc = ZvBCDIIGetFromBCD(&value, Here(), format)) return rc;
    const int precision = type >> 8;
    const int scale = static_cast<int8_t>(type & 0xFF);
    // Precision 5 with scale 2 copies 2 + 2 + 1 = 5 bytes, precision 4 with scale 2 copies 4, and
    // precision 4 with scale 1 copies 5 because the odd scale adds one. Copying the whole ZvBCDII
    // could run past a record field that is just as long as its type needs.
    std::memcpy(dest, &value, 2 + precision / 2 + (((precision | scale) & 1) ? 1 : 0));
    m_position += bytes;
    return 0;
}

ZvErrCode IZvSysZuParser::ParseTime(ZvTIME* dest) {
    if (!dest || Left() < 8) return kBadArgs;
    const unsigned char* p = Here();
    // Filled aside and assigned whole, starting from zero so that nothing in it is left unset.
    ZvTIME time{};
    std::memcpy(&time.year, p, 2);
    time.month = p[2];
    time.day = p[3];
    time.hour = p[4];
    time.minute = p[5];
    time.second = p[6];
    // Hundredths back to milliseconds: 12 gives 120, so a time composed with 123 ms does not come
    // back exactly.
    time.millisecond = static_cast<uint16_t>(p[7] * 10);
    *dest = time;
    m_position += 8;
    return 0;
}

// The first failing value ends the parse; the position stays after the last
// value read.
ZvErrCode IZvSysZuParser::ParseList(const char* format, va_list ap) {
    for (const char* f = format;;) {
        Token t;
        if (ZvErrCode rc = NS_ZvZu::NextToken(f, &t)) return rc;
        if (t.letter == '\0') return 0;
        f += t.length;
        ZvErrCode rc = 0;
        switch (t.letter) {
            case 'a':
                rc = Fixed(va_arg(ap, void*), 1);
                break;
            case 'i':
            case 'u':
                // The composer stores an eight-byte argument in four bytes, so such a value is
                // read back with width 4.
                rc = t.n == 8 ? kBadArgs : Fixed(va_arg(ap, void*), t.n);
                break;
            case 'f':
                rc = Fixed(va_arg(ap, void*), 8);
                break;
            case 'c':
                rc = ParseText(t, va_arg(ap, char*));
                break;
            case 'w':
                rc = ParseWide(t, va_arg(ap, char16_t*));
                break;
            case 'b': {
                auto* dest = va_arg(ap, unsigned char*);
                auto* size = va_arg(ap, uint64_t*);
                uint64_t count = 0;
                if (!dest || !size) return kBadArgs;
                // The buffer must hold N bytes. It and *size are written only after this check, so
                // a refused value leaves both as they were.
                if ((rc = ParseCounted(t, &count)) != 0) break;
                std::memcpy(dest, Here() + 4, count);
                *size = count;
                m_position += 4 + count;
                break;
            }
            case 'z': {
                auto* block = va_arg(ap, unsigned char*);
                uint64_t count = 0;
                if (!block) return kBadArgs;
                if ((rc = ParseCounted(t, &count)) != 0) break;
                // The length word is copied along with the data, so the block needs room for 4 + N
                // bytes and then has the form that the composer takes for z.
                std::memcpy(block, Here(), 4 + count);
                m_position += 4 + count;
                break;
            }
            case 'd':
            case 's':
                rc = ParseDecimal(t, va_arg(ap, ZvBCDII*));
                break;
            case 't':
                rc = ParseTime(va_arg(ap, ZvTIME*));
                break;
            default:
                rc = kBadArgs;
                break;
        }
        if (rc != 0) return rc;
    }
}

}  // namespace

// The new parser has no bytes yet and answers COMMON_OBJECT_NOT_INITED until Init succeeds.
ZV_API ZvErrCode ZvSysCreateZuParser(IZvSysParser** parser) {
    if (!parser) return kBadArgs;
    return NS_ZvSys::Guarded([&] {
        *parser = new (std::nothrow) IZvSysZuParser;
        return *parser ? ZvErrCode{0} : zverr::COMMON_NO_MEMORY;
    });
}
