// Hostile input: random bytes as values, random texts, packed BCD and
// records. Nothing may be written beyond the bytes of a value's type, a
// function given valid numbers leaves a valid number or NaN, and the end of
// a parsed text lies inside it. Buffers are sized exactly, so that a
// sanitizer build also sees every read beyond them. A destination that is
// the first operand itself gets the result it would get elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bcd_test_util.h"
#include "zvsys/bcd.h"

namespace {

constexpr uint8_t kCanary = 0xC5;
// An overrun of up to this many bytes past the data shows as a changed canary; writes further out
// are not seen by the guard checks.
constexpr int kGuard = 8;

// One generator with a fixed seed feeds a whole test, so a run repeats exactly. Each draw moves it
// on, so adding or removing one changes the cases that follow.
struct Fuzz {
    std::mt19937_64 rng{20240917};

    // A type packs the precision into the high byte and the scale, as a signed byte, into the low
    // one. One draw in eight is any 16-bit pattern; the rest have 1 to 63 digits and a scale of
    // -62 to 62.
    int Type() {
        if (rng() % 8 == 0) return static_cast<int>(rng() & 0xFFFF);  // often invalid
        return ZV_BCD_TYPE(1 + rng() % 63, static_cast<int>(rng() % 125) - 62);
    }
    // A type the library rejects counts as having no data bytes. Its destination is then all
    // guard, so a single byte written for it makes GuardIntact fail.
    static int Data(int type) {
        if (!ZvBCDIICheckTypeTL(type)) return 0;
        return bcdtest::DataBytes(type >> 8, static_cast<int8_t>(type & 0xFF));
    }
    // A value of the type: random bytes, or a well-formed number.
    std::vector<uint8_t> Value(int type) {
        // At least one byte is kept, so that data() points at real storage even for a rejected
        // type.
        std::vector<uint8_t> v(std::max(Data(type), 1));
        if (rng() % 2 && ZvBCDIICheckTypeTL(type)) {
            const int p = type >> 8, s = static_cast<int8_t>(type & 0xFF);
            std::string digits(p, '0');
            // Positions before this one stay zero, which varies the length of the number. With
            // p=4, s=2 and from=1 the digits may be "0372", and the value is 03.72.
            const int from = static_cast<int>(rng() % p);
            for (int i = from; i < p; ++i) digits[i] = static_cast<char>('0' + rng() % 10);
            v = bcdtest::MakeBytes(p, s, bcdtest::TextOfDigits(p, s, digits, rng() % 2));
        } else {
            // Raw bytes may exceed 99, carry a sign bit on a zero or look like NaN; ValidNumber
            // later tells whether the result happens to be a number.
            for (auto& b : v) b = static_cast<uint8_t>(rng());
        }
        return v;
    }
    // A destination of the type followed by a guard.
    static std::vector<uint8_t> Destination(int type) {
        return std::vector<uint8_t>(Data(type) + kGuard, kCanary);
    }
};

bool GuardIntact(const std::vector<uint8_t>& d, int type) {
    return std::all_of(d.begin() + Fuzz::Data(type), d.end(),
                       [](uint8_t b) { return b == kCanary; });
}

// Statuses 0, 2 and 4 stand for a positive number, zero and a negative number. NaN and malformed
// bytes give something else and do not count as valid.
bool ValidNumber(const uint8_t* d, int type) {
    const uint32_t c = ZvBCDIICheckTL(d, type);
    return c == 0 || c == 2 || c == 4;
}

// Each round draws two operands and a result type, then runs the six operations twice: into a
// separate result, and over the first operand. Rounding, the queries and negation follow on the
// same operand.
TEST(BcdHostile, ArithmeticStaysInsideItsBytes) {
    Fuzz f;
    for (int it = 0; it < 20000; ++it) {
        const int ta = f.Type(), tb = f.Type(), tr = f.Type();
        const auto a = f.Value(ta), b = f.Value(tb);
        const bool valid = ValidNumber(a.data(), ta) && ValidNumber(b.data(), tb);
        // Gives -1 to 5, so modes on both sides of 0 to 4 are passed as well.
        const int mode = static_cast<int>(f.rng() % 7) - 1;
        // The second operand and the mode are fixed for the round; destination and first operand
        // are parameters, so the same call can be made apart and in place. Copy, the default case,
        // ignores the second operand.
        auto run = [&](int op, uint8_t* r, int t_r, const uint8_t* x, int t_x) -> uint32_t {
            switch (op) {
                case 0:
                    return ZvBCDIIAddTL(r, t_r, x, t_x, b.data(), tb, mode);
                case 1:
                    return ZvBCDIISubTL(r, t_r, x, t_x, b.data(), tb, mode);
                case 2:
                    return ZvBCDIIMulTL(r, t_r, x, t_x, b.data(), tb, mode);
                case 3:
                    return ZvBCDIIDivTL(r, t_r, x, t_x, b.data(), tb, mode);
                case 4:
                    return ZvBCDIIModTL(r, t_r, x, t_x, b.data(), tb, mode);
                default:
                    return ZvBCDIICopyTL(r, t_r, x, t_x, mode);
            }
        };
        for (int op = 0; op < 6; ++op) {
            auto r = Fuzz::Destination(tr);
            const uint32_t st = run(op, r.data(), tr, a.data(), ta);
            ASSERT_TRUE(GuardIntact(r, tr)) << op;
            // A valid result is demanded only when both operands were valid and the call did not
            // fail. For garbage operands the guard is the only requirement.
            if (valid && ZvBCDIICheckTypeTL(tr) && !(st & ZV_BCD_FAILED)) {
                EXPECT_TRUE(ValidNumber(r.data(), tr)) << op << " status " << st;
            }
            // The destination may be the first operand itself.
            if (Fuzz::Data(ta) == 0) continue;
            // Both destinations have the type of the first operand, because in place the operand's
            // bytes are also the result's bytes. A result of type tr could need a different size.
            auto apart = Fuzz::Destination(ta), in_place = Fuzz::Destination(ta);
            // Only the data bytes are copied; the guard behind them must keep its canaries.
            std::copy(a.begin(), a.begin() + Fuzz::Data(ta), in_place.begin());
            const uint32_t st_apart = run(op, apart.data(), ta, a.data(), ta);
            const uint32_t st_in = run(op, in_place.data(), ta, in_place.data(), ta);
            ASSERT_EQ(st_apart, st_in) << op;
            ASSERT_TRUE(GuardIntact(in_place, ta));
            // The separate destination then still holds canaries and the other one the operand, so
            // comparing their bytes would fail without any error in the library.
            if (op == 4 && st_in == 17) continue;  // a failed remainder leaves either as it was
            // After a failure only the first byte counts, since that is where the NaN mark sits;
            // the bytes behind it carry no value and may differ.
            const int compared = (st_in & ZV_BCD_FAILED) ? 1 : Fuzz::Data(ta);
            ASSERT_TRUE(std::equal(apart.begin(), apart.begin() + compared, in_place.begin()))
                << op;
        }
        {
            auto r = Fuzz::Destination(ta);
            std::copy(a.begin(), a.begin() + Fuzz::Data(ta), r.begin());
            // The rounding place runs from -70 to 69, so places outside the digits of the type
            // come up too.
            ZvBCDIIRoundTL(r.data(), ta, static_cast<int>(f.rng() % 140) - 70, mode);
            ASSERT_TRUE(GuardIntact(r, ta)) << "round";
        }
        // Queries read only the value's own bytes.
        ZvBCDIICheckTL(a.data(), ta);
        ZvBCDIISignTL(a.data(), ta);
        ZvBCDIIGetValueTypeTL(a.data(), ta);
        ZvBCDIIIsRoundTL(a.data(), ta, static_cast<int>(f.rng() % 70));
        // Positions from -130 to 129 are asked for, far more than the 63 digits a drawn precision
        // allows, so many of them name no digit of the value.
        ZvBCDIIGetDigitTL(a.data(), ta, static_cast<int>(f.rng() % 260) - 130);
        ZvBCDIICalcHashTL(a.data(), ta);
        ZvBCDIICmpTL(a.data(), ta, b.data(), tb);
        auto n = Fuzz::Destination(ta);
        std::copy(a.begin(), a.begin() + Fuzz::Data(ta), n.begin());
        ZvBCDIINegTL(n.data(), ta);
        ASSERT_TRUE(GuardIntact(n, ta));
    }
}

// Each round takes one value through text, double, integers, the two decimal records and packed
// BCD, then fills one destination from each of those forms. Mostly bounds are checked here, not
// values.
TEST(BcdHostile, ConversionsStayInsideTheirBytes) {
    Fuzz f;
    for (int it = 0; it < 20000; ++it) {
        const int t = f.Type();
        const auto a = f.Value(t);
        const bool valid = ValidNumber(a.data(), t);

        // Text, with a buffer of the documented room.
        const int decimals = static_cast<int>(f.rng() % 80) - 5;
        const int p = (t >> 8) & 0xFF, s = static_cast<int8_t>(t & 0xFF);
        // Negative decimals ask for the scale of the type itself, and a negative scale prints no
        // decimals.
        const int c = decimals < 0 ? std::max(s, 0) : decimals;
        // Sign, integer digits (at least one), point, decimals and terminator. For type (6, 2)
        // with decimals -1 that is 1+4+1+2+1 = 9, just enough for "  -12.34" and its zero.
        const size_t room = 1 + std::max(p - s, 1) + 1 + c + 1;
        std::vector<char> text(room + kGuard, 'G');
        const int flags = static_cast<int>(f.rng() & 0xFF);
        const ZvErrCode code = ZvBCDIIFormatTL(text.data(), a.data(), t, flags, decimals,
                                               static_cast<int>(f.rng() % 6));
        ASSERT_TRUE(
            std::all_of(text.begin() + room, text.end(), [](char ch) { return ch == 'G'; }));
        // This holds for failed calls as well: the formatter must leave a terminated text within
        // the room whatever it returns.
        ASSERT_LT(std::strlen(text.data()), room);
        // Only unpadded, unflagged text is read back. It must parse into the same type, but need
        // not give the same value, since fewer decimals than the scale may have rounded it.
        if (code == 0 && valid && flags == 0) {
            auto back = Fuzz::Destination(t);
            EXPECT_EQ(ZvBCDIIGetFromStrTL(back.data(), t, text.data(), 0, nullptr) & ZV_BCD_FAILED,
                      0u)
                << text.data();
        }

        // Doubles, integers, records.
        auto r = Fuzz::Destination(t);
        double x;
        ZvBCDII2DoubleTL(&x, a.data(), t);
        ZvBCDIIGetFromDoubleTL(r.data(), t,
                               std::ldexp(static_cast<double>(f.rng() % 1000000) - 500000,
                                          static_cast<int>(f.rng() % 200) - 100));
        ASSERT_TRUE(GuardIntact(r, t));
        int64_t i64;
        uint64_t u64;
        ZvBCDII2Int64TL(&i64, a.data(), t, static_cast<int>(f.rng() % 100) - 50, 0);
        ZvBCDII2UInt64TL(&u64, a.data(), t, static_cast<int>(f.rng() % 100) - 50, 0);
        ZvBCDIIGetFromInt64TL(r.data(), t, static_cast<int64_t>(f.rng()),
                              static_cast<int>(f.rng() % 100) - 50);
        ASSERT_TRUE(GuardIntact(r, t));
        DECIMAL dec;
        SQL_NUMERIC_STRUCT num;
        ZvBCDII2DECIMALTL(&dec, a.data(), t);
        ZvBCDII2SqlNumericStructTL(&num, a.data(), t);
        // Must be at least as long as the larger record, because each memcpy below reads the full
        // size of its record from here.
        uint8_t raw[19];
        for (auto& b : raw) b = static_cast<uint8_t>(f.rng());
        // Replaces the converted record by random bytes, so that signs, scales and precisions no
        // conversion would produce are read too.
        std::memcpy(&dec, raw, sizeof dec);
        std::memcpy(&num, raw, sizeof num);
        ZvBCDIIGetFromDECIMALTL(r.data(), t, &dec);
        ASSERT_TRUE(GuardIntact(r, t));
        ZvBCDIIGetFromSqlNumericStructTL(r.data(), t, &num);
        ASSERT_TRUE(GuardIntact(r, t));

        // Packed BCD of exactly its size.
        const int digits = static_cast<int>(f.rng() % 90);
        // The digit count goes into the high 16 bits and the low 16 are random. Two digits share a
        // byte, rounded up, so 7 digits take 4 bytes.
        const int format = (digits << 16) | static_cast<int>(f.rng() % 0x10000);
        std::vector<unsigned char> bcd((digits + 1) / 2 + kGuard, kCanary);
        ZvBCDII2BCDTL(bcd.data(), format, a.data(), t);
        ASSERT_TRUE(std::all_of(bcd.begin() + (digits + 1) / 2, bcd.end(),
                                [](unsigned char b) { return b == kCanary; }));
        std::vector<unsigned char> in((digits + 1) / 2);
        // Two bytes in three lie below 0x9A, so that many inputs get past the first digits; the
        // rest may be anything.
        for (auto& b : in) b = static_cast<unsigned char>(f.rng() % 3 ? f.rng() % 0x9A : f.rng());
        // A rejected type has no bytes to look at, hence the second condition.
        if (ZvBCDIIGetFromBCDTL(r.data(), t, in.data(), format) == 0 && Fuzz::Data(t) > 0) {
            EXPECT_TRUE(ValidNumber(r.data(), t));
        }
        ASSERT_TRUE(GuardIntact(r, t));
    }
}

TEST(BcdHostile, RandomTextsAreReadSafely) {
    Fuzz f;
    const char alphabet[] = "0123456789000.,.+-  \t\n\r\vex9";
    for (int it = 0; it < 20000; ++it) {
        const int t = f.Type();
        const size_t len = f.rng() % 90;
        std::string s;
        // The terminator of the alphabet is left out of the draw, so len is the true length of the
        // text.
        for (size_t i = 0; i < len; ++i) s += alphabet[f.rng() % (sizeof alphabet - 1)];
        std::vector<char> text(s.begin(), s.end());
        text.push_back('\0');
        auto r = Fuzz::Destination(t);
        char* end = nullptr;
        const uint32_t st =
            ZvBCDIIGetFromStrTL(r.data(), t, text.data(), static_cast<int>(f.rng() % 6), &end);
        ASSERT_TRUE(GuardIntact(r, t));
        // The end pointer starts as null, so this also demands that it is set on every path,
        // rejected types included.
        ASSERT_GE(end, text.data());
        ASSERT_LE(end, text.data() + len);
        if (ZvBCDIICheckTypeTL(t) && !(st & ZV_BCD_FAILED)) {
            EXPECT_TRUE(ValidNumber(r.data(), t)) << s;
        }

        std::u16string w(s.begin(), s.end());
        // One text in four gets a random 16-bit unit. It may be zero and end the text early, which
        // still keeps the end pointer within the bounds below.
        if (!w.empty() && f.rng() % 4 == 0) w[f.rng() % w.size()] = static_cast<char16_t>(f.rng());
        char16_t* wend = nullptr;
        ZvBCDIIGetFromWStrTL(r.data(), t, w.c_str(), 0, &wend);
        ASSERT_TRUE(GuardIntact(r, t));
        ASSERT_GE(wend, w.c_str());
        ASSERT_LE(wend, w.c_str() + w.size());
    }
}

}  // namespace
