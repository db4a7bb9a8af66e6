// The format walk and the integer, text and library conversions. Numbers
// are built in a 1000-byte working buffer on the stack; texts, byte dumps
// and wide strings go to the sink straight from the caller's memory, in
// pieces, so that no conversion allocates and no width or precision from a
// format can reach past a buffer.
#include "print/print_engine.h"

#include <string.h>  // strerrordesc_np

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <string>

#include "plat/text.h"
#include "print/print_decimal.h"
#include "print/print_float.h"
#include "zvsys/errors.h"
#include "zvsys/zv_time.h"

namespace NS_ZvSys {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of v so that they end at end; returns their start.
char* DecimalBackward(uint64_t v, char* end) {
    char* p = end;
    // Two digits per division, looked up as a pair: for 742 the pair 42 sits at index 84, and the
    // remaining 7 is written below as a single digit.
    while (v >= 100) {
        const auto i = static_cast<size_t>(v % 100) * 2;
        v /= 100;
        *--p = kTwoDigits[i + 1];
        *--p = kTwoDigits[i];
    }
    if (v >= 10) {
        const auto i = static_cast<size_t>(v) * 2;
        *--p = kTwoDigits[i + 1];
        *--p = kTwoDigits[i];
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return p;
}

char* HexBackward(uint64_t v, const char* set, char* end) {
    char* p = end;
    // The test comes last so that zero still gives one digit.
    do {
        *--p = set[v & 15];
        v >>= 4;
    } while (v != 0);
    return p;
}

// Appends the number with at least `min_digits` digits; returns the new end.
char* PutNumber(char* p, uint32_t v, int min_digits) {
    // Room enough for any 32-bit value, which has at most 10 digits. The caller must have room at
    // p for the larger of that and min_digits.
    char tmp[12];
    char* end = tmp + sizeof tmp;
    char* s = DecimalBackward(v, end);
    for (int n = static_cast<int>(end - s); n < min_digits; ++n) *p++ = '0';
    std::memcpy(p, s, static_cast<size_t>(end - s));
    return p + (end - s);
}

struct Spec {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alt = false;
    bool zero = false;
    bool wide = false;  // a 64-bit integer argument (ll, I64)
    int width = 0;
    // Negative means that the format gave no precision, which differs from an explicit 0.
    int precision = -1;
    char conv = 0;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Conversions that are not built whole in work_, so their precision may exceed the limit that
// Convert puts on the others.
bool IsStringLike(char c) {
    return c == 's' || c == 'q' || c == 'Q' || c == 'z' || c == 'Z' || c == 'w';
}

// Run reads one conversion at a time into a Spec, and Convert takes its arguments and passes the
// text to the sink. The arguments must be consumed exactly in format order, which is why even a
// null pointer or an empty result takes its argument first. work_ is scratch space for the current
// conversion and carries nothing over to the next.
class Engine {
  public:
    Engine(PrintSink& sink, va_list args) : sink_(sink) { va_copy(args_, args); }
    ~Engine() { va_end(args_); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Run(const char* f);

  private:
    // Each conversion returns false when the formatting must stop.
    bool Convert(Spec& s);
    void Integer(const Spec& s);
    void Float(const Spec& s);
    void Text(const Spec& s);
    void Quoted(const Spec& s);
    void Bytes(const Spec& s);
    bool Wide(const Spec& s);
    void Time(const Spec& s);
    void SystemError(const Spec& s);
    void LibraryError(const Spec& s);
    void Decimal(const Spec& s);

    // Appends the converted text with its blank padding.
    void Emit(const Spec& s, const char* text, size_t len) {
        // Signed arithmetic: a text longer than the width gives a negative pad and no fill, where
        // unsigned values would wrap.
        const int64_t pad = s.width - static_cast<int64_t>(len);
        if (pad > 0 && !s.left) sink_.AppendFill(' ', static_cast<size_t>(pad));
        sink_.Append(text, len);
        if (pad > 0 && s.left) sink_.AppendFill(' ', static_cast<size_t>(pad));
    }
    // For texts that are streamed: the padding before and after `len` characters.
    void PadBefore(const Spec& s, int64_t len) {
        if (!s.left && s.width > len) sink_.AppendFill(' ', static_cast<size_t>(s.width - len));
    }
    void PadAfter(const Spec& s, int64_t len) {
        if (s.left && s.width > len) sink_.AppendFill(' ', static_cast<size_t>(s.width - len));
    }

    PrintSink& sink_;
    va_list args_;
    char work_[kPrintWorkSize];
};

void Engine::Run(const char* f) {
    if (f == nullptr) return;
    for (;;) {
        const char* run = f;
        while (*f != '\0' && *f != '%') ++f;
        if (f != run) sink_.Append(run, static_cast<size_t>(f - run));
        if (*f == '\0') return;
        // A percent sign that ends the format is printed as itself.
        if (*++f == '\0') {
            sink_.Append("%", 1);
            return;
        }

        Spec s;
        // Flags may come in any order and repeat. Leading zeros are taken here, so the width that
        // follows begins with a nonzero digit.
        for (;; ++f) {
            if (*f == '-') {
                s.left = true;
            } else if (*f == '+') {
                s.plus = true;
            } else if (*f == ' ') {
                s.blank = true;
            } else if (*f == '#') {
                s.alt = true;
            } else if (*f == '0') {
                s.zero = true;
            } else {
                break;
            }
        }

        if (*f == '*') {
            ++f;
            int w = va_arg(args_, int);
            if (w < 0) {
                s.left = true;
                // A negative width means left alignment with its magnitude. INT_MIN has no
                // positive counterpart in int, so it is replaced before the limit is applied.
                w = w == INT_MIN ? INT_MAX : -w;
            }
            s.width = std::min(w, kPrintMaxWidth);
        } else {
            int w = 0;
            // Digits beyond the limit are still consumed but no longer added, so a long run of
            // them cannot overflow w or be taken for the conversion letter.
            for (; IsDigit(*f); ++f)
                if (w < kPrintMaxWidth) w = w * 10 + (*f - '0');
            s.width = std::min(w, kPrintMaxWidth);
        }

        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++f;
                const int p = va_arg(args_, int);
                // A negative precision argument counts by its magnitude: -3 acts as 3, where the C
                // library's printf would treat it as not given.
                s.precision = p >= 0 ? p : (p == INT_MIN ? INT_MAX : -p);
            } else {
                // A point without digits gives precision 0. The sum is kept in 64 bits, so the
                // step that passes INT_MAX cannot overflow before the value is cut.
                int64_t p = 0;
                for (; IsDigit(*f); ++f)
                    if (p <= INT_MAX) p = p * 10 + (*f - '0');
                s.precision = static_cast<int>(std::min<int64_t>(p, INT_MAX));
            }
        }

        bool known_length = true;
        // A single l is accepted and changes nothing: the integer is still read as an int. Only ll
        // and I64 read 64 bits.
        if (*f == 'l') {
            if (*++f == 'l') {
                ++f;
                s.wide = true;
            }
        } else if (*f == 'I') {
            if (f[1] == '6' && f[2] == '4') {
                f += 3;
                s.wide = true;
            } else if (f[1] == '3' && f[2] == '2') {
                f += 3;
            } else {
                known_length = false;
            }
        }

        s.conv = known_length ? *f : 0;
        if (s.conv != '\0') ++f;
        // After an unknown letter the type of its argument is unknown too, so no later argument
        // could be read reliably.
        if (!Convert(s)) return;
    }
}

bool Engine::Convert(Spec& s) {
    if (!IsStringLike(s.conv) && s.precision > kPrintMaxPrecision) s.precision = kPrintMaxPrecision;
    switch (s.conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'p':
            Integer(s);
            return true;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            Float(s);
            return true;
        // The precision is a repeat count here: %.3c with a prints aaa and %.0c prints only the
        // padding. The limit applied above bounds this fill of work_.
        case 'c': {
            const char c = static_cast<char>(va_arg(args_, int));
            const size_t n = s.precision < 0 ? 1 : static_cast<size_t>(s.precision);
            std::memset(work_, c, n);
            Emit(s, work_, n);
            return true;
        }
        case 's':
            Text(s);
            return true;
        case 'q':
        case 'Q':
            Quoted(s);
            return true;
        case 'n': {
            // Prints nothing. The count from the sink is cut to INT_MAX to fit the caller's int; a
            // null pointer is skipped.
            int* out = va_arg(args_, int*);
            if (out != nullptr) *out = static_cast<int>(std::min<int64_t>(sink_.wanted(), INT_MAX));
            return true;
        }
        // Takes no argument but honours the width, so %5% gives four blanks and the sign.
        case '%':
            Emit(s, "%", 1);
            return true;
        case 'b':
        case 'B':
            Decimal(s);
            return true;
        case 't':
            Time(s);
            return true;
        case 'z':
        case 'Z':
            Bytes(s);
            return true;
        case 'r':
            SystemError(s);
            return true;
        case 'R':
            LibraryError(s);
            return true;
        // Built from the end backwards: 255 becomes FF, then 0xFF. Only the width and the left
        // flag have an effect.
        case 'H': {
            char* end = work_ + kPrintWorkSize;
            char* p = HexBackward(va_arg(args_, uint32_t), kUpperHex, end);
            *--p = 'x';
            *--p = '0';
            Emit(s, p, static_cast<size_t>(end - p));
            return true;
        }
        case 'P': {
            char* end = work_ + kPrintWorkSize;
            char* p = DecimalBackward(va_arg(args_, uint64_t), end);
            Emit(s, p, static_cast<size_t>(end - p));
            return true;
        }
        case 'w':
            return Wide(s);
        default:
            sink_.Append("???", 3);
            return false;
    }
}

void Engine::Integer(const Spec& s) {
    uint64_t v;
    char sign = 0;
    if (s.conv == 'd' || s.conv == 'i') {
        const int64_t x = s.wide ? va_arg(args_, int64_t) : va_arg(args_, int);
        if (x < 0) {
            // Negated as an unsigned value, so that the most negative integer, which has no
            // positive counterpart, still gives its correct magnitude.
            v = 0 - static_cast<uint64_t>(x);
            sign = '-';
        } else {
            v = static_cast<uint64_t>(x);
            sign = s.plus ? '+' : (s.blank ? ' ' : 0);
        }
    } else if (s.conv == 'p') {
        v = reinterpret_cast<uintptr_t>(va_arg(args_, void*));
    } else {
        v = s.wide ? va_arg(args_, uint64_t) : va_arg(args_, unsigned);
    }
    // Zero gets no prefix in any base.
    const bool alt = s.alt && v != 0;
    int precision = s.precision;
    // The zero flag is turned into a precision that leaves one place for a sign: -42 with %06d
    // gets precision 5 and prints -00042. It also wins over a smaller explicit precision and
    // applies even with left alignment.
    if (s.zero && precision < s.width - (sign != 0)) precision = s.width - (sign != 0);

    char* const end = work_ + kPrintWorkSize;
    char* p;
    switch (s.conv) {
        case 'o':
            p = end;
            // The digit loops write at least one digit, so zero prints as 0 even with precision 0.
            do {
                *--p = static_cast<char>('0' + (v & 7));
                v >>= 3;
            } while (v != 0);
            break;
        case 'x':
            p = HexBackward(v, kLowerHex, end);
            break;
        case 'X':
        case 'p':
            p = HexBackward(v, kUpperHex, end);
            break;
        default:
            p = DecimalBackward(v, end);
    }
    // At most 990 digits, a sign and a two-character prefix: inside work_.
    const int digits = static_cast<int>(end - p);
    if (precision > digits) {
        p -= precision - digits;
        std::memset(p, '0', static_cast<size_t>(precision - digits));
    }
    // The sign goes in after the zeros so that it stands in front of them.
    if (sign != 0) *--p = sign;
    if (alt) {
        if (s.conv == 'o') {
            // Octal needs just one leading zero: 8 with %#o gives 010, but with %#.4o the
            // precision has already made it 0010 and nothing is added.
            if (*p != '0') *--p = '0';
        } else if (s.conv != 'd' && s.conv != 'i' && s.conv != 'u') {
            *--p = s.conv == 'X' ? 'X' : 'x';
            *--p = '0';
        }
    }
    Emit(s, p, static_cast<size_t>(end - p));
}

void Engine::Float(const Spec& s) {
    FloatSpec f;
    f.conv = s.conv;
    f.left = s.left;
    f.plus = s.plus;
    f.blank = s.blank;
    f.alt = s.alt;
    f.zero = s.zero;
    f.width = s.width;
    f.precision = s.precision;
    // The width and precision passed on were already limited by Run and Convert; work_ goes along
    // without its size. Emit adds blanks only if the text is still shorter than the width.
    const size_t n = FormatDouble(va_arg(args_, double), f, work_);
    Emit(s, work_, n);
}

void Engine::Text(const Spec& s) {
    const char* t = va_arg(args_, const char*);
    if (t == nullptr) t = "(NULL)";
    // With a precision the search for the end stops there, so the text need not be terminated
    // within that many characters.
    const size_t n = s.precision >= 0 ? strnlen(t, static_cast<size_t>(s.precision)) : strlen(t);
    Emit(s, t, n);
}

// Doubles each single quote, and for Q also encloses the text in them: it's becomes it''s with q
// and 'it''s' with Q. The length is computed in a first pass, because right alignment needs the
// padding before any text is written. For Q a null pointer gives NULL without quotes.
void Engine::Quoted(const Spec& s) {
    const char* t = va_arg(args_, const char*);
    if (t == nullptr) {
        const char* null_text = s.conv == 'q' ? "(NULL)" : "NULL";
        const size_t n = s.precision >= 0 ? strnlen(null_text, static_cast<size_t>(s.precision))
                                          : strlen(null_text);
        Emit(s, null_text, n);
        return;
    }
    const bool enclose = s.conv == 'Q';
    // Each source character gives at least one output character: a cut
    // result never needs more of the source than the precision allows.
    size_t src_len;
    if (s.precision >= 0) {
        // The opening quote uses one character of the precision, so Q looks at one source
        // character fewer.
        const int64_t most = std::max<int64_t>(0, int64_t{s.precision} - (enclose ? 1 : 0));
        src_len = strnlen(t, static_cast<size_t>(most));
    } else {
        src_len = strlen(t);
    }
    int64_t len = static_cast<int64_t>(src_len) + (enclose ? 2 : 0);
    for (size_t i = 0; i < src_len; ++i) len += t[i] == '\'';
    // The cut counts output characters and may fall inside a doubled quote: %.4Q of it's reads
    // three source characters and prints the opening quote, i, t and one quote.
    if (s.precision >= 0 && len > s.precision) len = s.precision;

    PadBefore(s, len);
    int64_t left = len;
    size_t i = 0;
    size_t fill = 0;
    // Drops characters once the computed length is used up, which also removes the closing quote
    // from a cut result, and empties work_ into the sink whenever it is full.
    auto put = [&](char c) {
        if (left == 0) return;
        work_[fill++] = c;
        --left;
        if (fill == sizeof work_) {
            sink_.Append(work_, fill);
            fill = 0;
        }
    };
    if (enclose) put('\'');
    for (; i < src_len && left > 0; ++i) {
        put(t[i]);
        if (t[i] == '\'') put('\'');
    }
    if (enclose) put('\'');
    sink_.Append(work_, fill);
    PadAfter(s, len);
}

void Engine::Bytes(const Spec& s) {
    const auto* b = static_cast<const unsigned char*>(va_arg(args_, const void*));
    // The precision is the number of source bytes, 16 if not given. No terminator is looked for,
    // so that many bytes must be readable.
    const int64_t count = s.precision < 0 ? 16 : s.precision;
    if (b == nullptr || count == 0) {
        Emit(s, "", 0);
        return;
    }
    // Two hex digits per byte and a blank between bytes: 3 bytes give 8 characters. The 64-bit
    // product holds even for a precision near INT_MAX.
    const int64_t len = s.alt ? 3 * count - 1 : count;
    PadBefore(s, len);
    // Pieces of whole bytes: 333 hex triples or 999 plain bytes fit work_.
    const int64_t per_piece = s.alt ? (kPrintWorkSize - 1) / 3 : kPrintWorkSize - 1;
    const char* set = s.conv == 'Z' ? kUpperHex : kLowerHex;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(per_piece, count - done);
        char* p = work_;
        for (int64_t k = 0; k < n; ++k) {
            const unsigned char c = b[done + k];
            if (s.alt) {
                // The test uses the position in the whole dump, not in the piece, so the blank
                // between two pieces is kept.
                if (done + k != 0) *p++ = ' ';
                *p++ = set[c >> 4];
                *p++ = set[c & 15];
            } else {
                *p++ = c < 32 ? '.' : static_cast<char>(c);
            }
        }
        sink_.Append(work_, static_cast<size_t>(p - work_));
        done += n;
    }
    PadAfter(s, len);
}

// A wide text in the ANSI code page. UTF-8 (the default) is encoded in
// pieces straight to the sink; a single-byte code page goes through the
// platform's converter. A precision cuts the result at a character's end.
bool Engine::Wide(const Spec& s) {
    const char16_t* w = va_arg(args_, const char16_t*);
    if (w == nullptr) {
        const size_t n =
            s.precision >= 0 ? std::min<size_t>(6, static_cast<size_t>(s.precision)) : 6;
        Emit(s, "(NULL)", n);
        return true;
    }
    // Each wide unit gives at least one byte: a cut result needs no more
    // units than the precision.
    size_t units = 0;
    // The limit may split a surrogate pair, but in UTF-8 the stray half never shows: the units
    // before it fill at least precision - 1 bytes and its replacement would need 3 more.
    const size_t max_units = s.precision >= 0 ? static_cast<size_t>(s.precision) : SIZE_MAX;
    while (units < max_units && w[units] != 0) ++units;
    const std::u16string_view text(w, units);

    if (plat::GetAnsiCodePage() != plat::AnsiCodePage::Utf8) {
        try {
            const std::string ansi = plat::Utf16ToAnsi(text);
            const size_t n = s.precision >= 0
                                 ? std::min(ansi.size(), static_cast<size_t>(s.precision))
                                 : ansi.size();
            Emit(s, ansi.data(), n);
            return true;
        } catch (...) {
            // The exception must not leave the engine; false makes Run stop, and FormatV still
            // terminates what was written.
            return false;  // out of memory: the text ends here
        }
    }

    // One code point at a time: its UTF-8 bytes in out[0..n).
    auto encode = [&](size_t& i, char* out) -> size_t {
        char32_t cp = text[i++];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
                // Ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // second unit is consumed here as well.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
            } else {
                // Only this unit is replaced; the one after it is decoded on its own.
                cp = 0xFFFD;  // a lone surrogate
            }
        }
        if (cp < 0x80) {
            out[0] = static_cast<char>(cp);
            return 1;
        }
        if (cp < 0x800) {
            out[0] = static_cast<char>(0xC0 | (cp >> 6));
            out[1] = static_cast<char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (cp >> 12));
            out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    };

    // First the length (whole characters within the precision), then the bytes.
    const int64_t max_bytes = s.precision >= 0 ? s.precision : INT64_MAX;
    int64_t len = 0;
    size_t end_unit = 0;
    char one[4];
    for (size_t i = 0; i < text.size();) {
        const size_t n = encode(i, one);
        // A character that does not fit whole ends the text: with precision 4 and two 3-byte
        // characters, one is printed and the length is 3.
        if (len + static_cast<int64_t>(n) > max_bytes) break;
        len += static_cast<int64_t>(n);
        end_unit = i;
    }
    PadBefore(s, len);
    size_t fill = 0;
    for (size_t i = 0; i < end_unit;) {
        fill += encode(i, work_ + fill);
        // Flushing above 996 bytes keeps at least 4 free, the most that the next character can
        // need.
        if (fill > sizeof work_ - 4) {
            sink_.Append(work_, fill);
            fill = 0;
        }
    }
    sink_.Append(work_, fill);
    PadAfter(s, len);
    return true;
}

void Engine::Time(const Spec& s) {
    const auto* t = va_arg(args_, const ZvTIME*);
    if (t == nullptr || s.precision == 0) {
        Emit(s, "", 0);
        return;
    }
    // The precision counts the parts printed: 2 gives year and month, 6 runs to the seconds and 7
    // adds the milliseconds. With the # flag the date is left out and counting starts at the hour,
    // so 3 gives hour, minute and second.
    int parts = s.precision < 0 ? (s.alt ? 3 : 6) : s.precision;
    char* p = work_;
    if (!s.alt) {
        // Other years are printed without leading zeros.
        if (t->year == 0) {
            std::memcpy(p, "0000", 4);
            p += 4;
        } else {
            p = PutNumber(p, t->year, 1);
        }
        const struct {
            char sep;
            uint32_t value;
        } date[] = {{'/', t->month}, {'/', t->day}};
        for (const auto& d : date) {
            if (--parts <= 0) break;
            *p++ = d.sep;
            p = PutNumber(p, d.value, 2);
        }
        // Counts the day off and writes the blank only if a clock part follows. From 6, the month
        // leaves 5, the day 4 and this step 3, for hour, minute and second.
        if (--parts > 0) *p++ = ' ';
    }
    if (parts > 0) {
        const struct {
            char sep;
            uint32_t value;
            int digits;
        } clock[] = {
            {0, t->hour, 2}, {':', t->minute, 2}, {':', t->second, 2}, {'.', t->millisecond, 3}};
        for (const auto& c : clock) {
            if (parts-- <= 0) break;
            if (c.sep != 0) *p++ = c.sep;
            p = PutNumber(p, c.value, c.digits);
        }
    }
    Emit(s, work_, static_cast<size_t>(p - work_));
}

// Prints the code and, if the C library knows it, its description: 2 gives 2-'No such file or
// directory'. Precision and the sign flags have no effect.
void Engine::SystemError(const Spec& s) {
    const int code = va_arg(args_, int);
    char* p = work_;
    // Widened to 64 bits first, so that negating INT_MIN gives its true magnitude.
    uint64_t magnitude = static_cast<uint64_t>(static_cast<int64_t>(code));
    if (code < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
    }
    char digits[24];
    char* d = DecimalBackward(magnitude, digits + sizeof digits);
    const size_t nd = static_cast<size_t>(digits + sizeof digits - d);
    std::memcpy(p, d, nd);
    p += nd;
    if (const char* text = strerrordesc_np(code); text != nullptr) {
        size_t n = strlen(text);
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
        // The 3 bytes held back are for the dash and the two quotes.
        const size_t room = static_cast<size_t>(work_ + sizeof work_ - p) - 3;
        if (n > room) n = room;
        *p++ = '-';
        *p++ = '\'';
        // Line breaks inside the description become blanks, which keeps the output on one line.
        for (size_t i = 0; i < n; ++i) *p++ = (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
        *p++ = '\'';
    }
    Emit(s, work_, static_cast<size_t>(p - work_));
}

// Same layout as SystemError, with the code in upper-case hex without leading zeros and the name
// from the library's error table, shortened if work_ has no room for it.
void Engine::LibraryError(const Spec& s) {
    const uint32_t code = va_arg(args_, uint32_t);
    char digits[16];
    char* d = HexBackward(code, kUpperHex, digits + sizeof digits);
    char* p = work_;
    *p++ = '0';
    *p++ = 'x';
    const size_t nd = static_cast<size_t>(digits + sizeof digits - d);
    std::memcpy(p, d, nd);
    p += nd;
    const char* name = ZvErrGetDescrStr(code);
    const size_t room = static_cast<size_t>(work_ + sizeof work_ - p) - 3;
    const size_t n = std::min(strlen(name), room);
    *p++ = '-';
    *p++ = '\'';
    std::memcpy(p, name, n);
    p += n;
    *p++ = '\'';
    Emit(s, work_, static_cast<size_t>(p - work_));
}

void Engine::Decimal(const Spec& s) {
    size_t n = 0;
    if (s.conv == 'b') {
        // Two arguments, read in separate statements because the order of evaluation within one
        // call is not fixed.
        const auto* digits = va_arg(args_, const unsigned char*);
        const int type = va_arg(args_, int);
        n = FormatDecimalDigits(work_, sizeof work_, digits, type, s.plus, s.precision);
    } else {
        n = FormatDecimalValue(work_, sizeof work_, va_arg(args_, const void*), s.plus,
                               s.precision);
    }
    // A null pointer or a refused value gives length 0, so only the padding is printed.
    Emit(s, work_, n);
}

}  // namespace

void FormatV(PrintSink& sink, const char* format, va_list args) {
    Engine engine(sink, args);
    // Termination follows however Run ended, so a null format or an unknown conversion still
    // leaves a finished text.
    engine.Run(format);
    sink.Terminate();
}

}  // namespace NS_ZvSys
