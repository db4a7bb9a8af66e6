/*
 * Adds, multiplies and divides decimals held in base-100 bytes, rounding once at the end.
 * AddBytes, MulBytes and DivBytes first screen NaN operands and try the same-type, small and
 * medium routes, which decline with kNotClean or kNotSmall. What is left goes through Decode into
 * stack Nums, is computed on base 10^8 limbs, and ends in Store, which calls RoundTo and then
 * writes NaN, zero or the encoded digits. The helpers rely on trimmed limbs, and scaling the limbs
 * leaves the exponent to the caller.
 */
#include "bcd/bcd_engine.h"

#include <algorithm>
#include <cstring>

#include "bcd/bcd_medium.h"
#include "bcd/bcd_small.h"
#include "bcd/bcd_words.h"

namespace NS_ZvSys::bcd {

namespace {

// x / 10^r for x below 2^32 and 0 <= r <= 8: the product with
// floor(2^64 / 10^r) + 1 errs by less than 2^-32, below 1 / 10^r.
constexpr uint64_t MagicOf(int r) {
    // For r = 0 the sum would wrap to 0, so that entry is a placeholder and LimbDivPow10 returns x
    // itself.
    return r == 0 ? 0 : ~0ull / kPow10[r] + 1;
}
constexpr uint64_t kMagic[9] = {MagicOf(0), MagicOf(1), MagicOf(2), MagicOf(3), MagicOf(4),
                                MagicOf(5), MagicOf(6), MagicOf(7), MagicOf(8)};

inline uint32_t LimbDivPow10(uint32_t x, int r) {
    return r == 0 ? x : static_cast<uint32_t>((static_cast<u128>(x) * kMagic[r]) >> 64);
}

// Four base-100 bytes, the first of lower address most significant, loaded
// little-endian: their value (below 10^8 for bytes up to 99).
inline uint32_t Group4(uint32_t x) {
    // Pairs neighbouring bytes, then the two halves: bytes 12 34 56 78 become 1234 and 5678, then
    // 12345678. Even bytes of 255 give halves of 25755, so nothing carries from one half into the
    // other.
    x = (x & 0x00FF00FF) * 100 + ((x >> 8) & 0x00FF00FF);
    return (x & 0xFFFF) * 10000 + (x >> 16);
}

// u[0..n) -= v[0..n) (u >= v), base 10^8.
void SubLimbs(uint32_t* u, const uint32_t* v, int n, int nu) {
    uint32_t borrow = 0;
    int i = 0;
    for (; i < n; ++i) {
        const uint32_t sub = v[i] + borrow;
        borrow = u[i] < sub;
        // The unsigned difference wraps and adding the base brings it back: 3 - 5 gives 99999998
        // with a borrow.
        u[i] = u[i] - sub + (borrow ? kBase : 0);
    }
    // The borrow runs on through zero limbs, turning each into 99999999. Because u >= v it ends
    // before nu.
    for (; borrow && i < nu; ++i) {
        borrow = u[i] == 0;
        u[i] = borrow ? kBase - 1 : u[i] - 1;
    }
}

// Drops the q lowest digits of v (q >= 0).
void ShiftRight(Num& v, int q) {
    const int wl = q >> 3, r = q & 7;
    if (wl >= v.n) {
        v.n = 0;
        return;
    }
    const int n = v.n - wl;
    if (r == 0) {
        if (wl) std::memmove(v.l, v.l + wl, sizeof(uint32_t) * n);
    } else {
        const uint32_t up = kPow10[8 - r];
        // Each new limb joins the upper 8 - r digits of one limb with the low r digits of the
        // next. With r = 3, limb 12345678 below a limb ending in 901 gives 90112345. Going upwards
        // is required, since the sources lie at or above the limb being written.
        for (int i = 0; i < n; ++i) {
            const uint32_t x = v.l[i + wl];
            const uint32_t hi = i + 1 < n ? v.l[i + wl + 1] : 0;
            v.l[i] = LimbDivPow10(x, r) + (hi - LimbDivPow10(hi, r) * kPow10[r]) * up;
        }
    }
    v.n = n;
    Trim(v);
}

// q = u / v (nu >= nv >= 1, v[nv-1] != 0); returns whether the remainder is
// non-zero. q receives nu - nv + 1 limbs. Knuth's algorithm D in base 10^8.
bool DivModLimbs(const uint32_t* u, int nu, const uint32_t* v, int nv, uint32_t* q) {
    // With a one-limb divisor rem stays below d, so cur is below 10^16 and each quotient limb is
    // below the base.
    if (nv == 1) {
        const uint64_t d = v[0];
        uint64_t rem = 0;
        for (int i = nu - 1; i >= 0; --i) {
            const uint64_t cur = rem * kBase + u[i];
            q[i] = static_cast<uint32_t>(cur / d);
            rem = cur - q[i] * d;
        }
        return rem != 0;
    }
    uint32_t un[kMaxLimbs + 1];
    uint32_t vn[kMaxLimbs];
    // Scaling both numbers by f keeps the quotient and lifts the divisor's top limb to at least
    // half the base, which keeps the estimates below close. A top limb of 12345678 gives f = 8 and
    // becomes at least 98765424.
    const uint32_t f = kBase / (v[nv - 1] + 1);
    uint64_t carry = 0;
    for (int i = 0; i < nv; ++i) {
        const uint64_t p = static_cast<uint64_t>(v[i]) * f + carry;
        carry = p / kBase;
        vn[i] = static_cast<uint32_t>(p - carry * kBase);
    }
    carry = 0;
    for (int i = 0; i < nu; ++i) {
        const uint64_t p = static_cast<uint64_t>(u[i]) * f + carry;
        carry = p / kBase;
        un[i] = static_cast<uint32_t>(p - carry * kBase);
    }
    // The scaled dividend may need one limb more, hence the extra room in un. The divisor cannot
    // grow, by the choice of f.
    un[nu] = static_cast<uint32_t>(carry);
    const uint64_t vtop = vn[nv - 1];
    const uint64_t vnext = vn[nv - 2];
    for (int j = nu - nv; j >= 0; --j) {
        const uint64_t num = static_cast<uint64_t>(un[j + nv]) * kBase + un[j + nv - 1];
        uint64_t qhat = num / vtop;
        uint64_t rhat = num - qhat * vtop;
        // The second divisor limb corrects the estimate until it is at most one too large. Once
        // rhat reaches the base the test can no longer succeed, so the loop stops.
        while (qhat >= kBase || qhat * vnext > rhat * kBase + un[j + nv - 2]) {
            --qhat;
            rhat += vtop;
            if (rhat >= kBase) break;
        }
        // un[j .. j+nv] -= qhat * vn
        uint64_t mcarry = 0;
        int64_t borrow = 0;
        for (int i = 0; i < nv; ++i) {
            const uint64_t p = qhat * vn[i] + mcarry;
            mcarry = p / kBase;
            const int64_t t =
                static_cast<int64_t>(un[i + j]) - static_cast<int64_t>(p - mcarry * kBase) - borrow;
            borrow = t < 0;
            un[i + j] = static_cast<uint32_t>(t + (borrow ? kBase : 0));
        }
        // A negative top limb means that more was subtracted than was there; the carry out of the
        // add-back then cancels the -1.
        int64_t t = static_cast<int64_t>(un[j + nv]) - static_cast<int64_t>(mcarry) - borrow;
        if (t < 0) {
            // qhat was one too large: add the divisor back.
            --qhat;
            uint32_t c = 0;
            for (int i = 0; i < nv; ++i) {
                const uint32_t s = un[i + j] + vn[i] + c;
                c = s >= kBase;
                un[i + j] = s - (c ? kBase : 0);
            }
            t += c;
        }
        un[j + nv] = static_cast<uint32_t>(t);
        q[j] = static_cast<uint32_t>(qhat);
    }
    // What remains in un is the remainder times f. That is enough here, since f is not zero and
    // only the zero test matters.
    for (int i = 0; i < nv; ++i)
        if (un[i] != 0) return true;
    return false;
}

}  // namespace

// Returns 0 for x = 0; the | 1 is there because __builtin_clz is undefined for 0. For 999 and 1000
// the bit length is 10 and the guess 3, and the comparison yields 3 and 4 digits.
int DigitCount(uint32_t x) {
    // floor(log10) from the bit length, corrected by one comparison.
    const int bits = 32 - __builtin_clz(x | 1);
    const int guess = (bits * 1233) >> 12;
    return guess + (x >= kPow10[guess] ? 1 : 0);
}

// Reads from the last byte towards the first, so limbs come out least significant first, and one
// to three leading bytes form a shorter top limb. The sign is taken even from a zero value, so
// callers must not infer non-zero from neg.
void Decode(const uint8_t* d, const Type& t, Num& v) {
    int i = t.d;  // bytes [0, i) still to read
    int n = 0;
    while (i >= 4) {
        i -= 4;
        uint32_t x;
        std::memcpy(&x, d + i, 4);
        // In a little-endian load the byte at the lowest address is the low byte, so this mask
        // hits the sign bit of d[0].
        if (i == 0) x &= ~uint32_t{kSignBit};
        v.l[n++] = Group4(x);
    }
    if (i > 0) {
        uint32_t x = d[0] & 0x7F;
        for (int j = 1; j < i; ++j) x = x * 100 + d[j];
        v.l[n++] = x;
    }
    // Bytes above 99 (malformed) may leave a limb above the base.
    for (int k = 0; k < n; ++k) {
        if (v.l[k] >= kBase) {
            // Limbs at n and above are undefined, so the new top limb is cleared before it
            // receives the carry. Growing n also makes the loop visit it.
            if (k + 1 == n) v.l[n++] = 0;
            v.l[k + 1] += v.l[k] / kBase;
            v.l[k] %= kBase;
        }
    }
    v.n = n;
    v.e = -2 * t.k;
    v.neg = t.d > 0 && (d[0] & kSignBit) != 0;
    Trim(v);
}

// Leaves v.e alone, so the value itself is multiplied. The final Trim covers m = 0, which would
// leave zero limbs on top.
void MulSmall(Num& v, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < v.n; ++i) {
        const uint64_t p = static_cast<uint64_t>(v.l[i]) * m + carry;
        carry = p / kBase;
        v.l[i] = static_cast<uint32_t>(p - carry * kBase);
    }
    while (carry) {
        v.l[v.n++] = static_cast<uint32_t>(carry % kBase);
        carry /= kBase;
    }
    Trim(v);
}

// Moves whole limbs for each eight digits and multiplies for the rest: q = 11 inserts one zero
// limb and multiplies by 1000. v.e is not touched, so a caller that only wants a finer grid must
// lower it by q itself.
void ScalePow10(Num& v, int q) {
    if (v.n == 0 || q <= 0) return;
    const int whole = q >> 3;
    if (whole > 0) {
        std::memmove(v.l + whole, v.l, sizeof(uint32_t) * v.n);
        std::memset(v.l, 0, sizeof(uint32_t) * whole);
        v.n += whole;
    }
    if (q & 7) MulSmall(v, kPow10[q & 7]);
}

void FromUInt(u128 x, int e, Num& v) {
    e = std::clamp(e, -300, 300);
    v.n = 0;
    v.neg = false;
    while (x != 0) {
        const u128 q = x / kBase;
        v.l[v.n++] = static_cast<uint32_t>(x - q * kBase);
        x = q;
    }
    // Works for negative exponents too: 7 * 10^-3 becomes 70 * 10^-4. The clamp bounds are even,
    // so the decrement stays within them.
    if (e & 1) {
        MulSmall(v, 10);
        --e;
    }
    v.e = e;
}

int CmpMag(const Num& a, const Num& b) {
    // Comparing limb counts first is valid only for trimmed numbers, whose top limb is not zero.
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; --i)
        if (a.l[i] != b.l[i]) return a.l[i] < b.l[i] ? -1 : 1;
    return 0;
}

// Works in three steps: reject what is too wide, classify the digits below the cut, then move v to
// the grid and round. v is modified, and after a failure status its contents are not a usable
// result.
uint32_t RoundTo(Num& v, int scale, int grid, int width, int mode, bool sticky) {
    if (v.n == 0 && !sticky) {
        v.neg = false;
        return kStZero;
    }
    // The left side is the position of the leading digit: 1234 with exponent 0 has it at 3, which
    // does not fit a width of 3.
    if (v.n > 0 && v.e + NumDigits(v) - 1 >= width) return kNoFit;
    const uint32_t signbits = v.neg ? kStNegative : 0;
    const int cut = -scale;

    // The first digit below the cut and whether anything non-zero follows.
    uint32_t r = 0;
    bool rest = sticky;
    const int drop = cut - v.e;
    if (drop > 0) {
        // Locates the first dropped digit by limb and by place in the limb. For 12345 with
        // exponent -4 and scale 1, drop is 3 and ri is 2, so above = 123, r = 3, and the 45 left
        // over sets rest.
        const int ri = drop - 1, rl = ri >> 3, rd = ri & 7;
        if (rl < v.n) {
            const uint32_t x = v.l[rl];
            const uint32_t above = LimbDivPow10(x, rd);
            r = above - LimbDivPow10(above, 1) * 10;
            rest = rest || x != above * kPow10[rd];
            for (int i = 0; i < rl && !rest; ++i) rest = v.l[i] != 0;
        } else {
            // The first dropped digit lies above all limbs, so r stays 0 and any non-zero limb
            // counts as rest.
            for (int i = 0; i < v.n && !rest; ++i) rest = v.l[i] != 0;
        }
    }
    if (r == 0 && !rest) {
        // Exact: only zeros lie below the cut.
        if (v.e < grid) {
            ShiftRight(v, grid - v.e);
        } else if (v.e > grid) {
            ScalePow10(v, v.e - grid);
        }
        v.e = grid;
        return signbits;
    }

    // Drop every digit below the cut; the grid may keep one more position
    // (an odd scale), which is cleared.
    if (v.e < grid) ShiftRight(v, grid - v.e);
    v.e = grid;
    const bool odd = cut != grid;
    // 1.2345 at scale 1 sits on grid -2 as 123 and becomes 120 here; rounding up must then add 10
    // rather than 1, giving 130.
    if (odd && v.n > 0) v.l[0] -= v.l[0] - LimbDivPow10(v.l[0], 1) * 10;
    const bool up = RoundsUp(mode, v.neg, r >= 5);
    if (up) {
        // A value wholly below the grid has no limbs left, yet a directed mode can still lift it
        // to one unit, so the undefined l[0] is set first and n is raised to 1 afterwards.
        if (v.n == 0) v.l[0] = 0;
        int i = 0;
        v.l[0] += odd ? 10 : 1;
        while (v.l[i] >= kBase) {
            v.l[i] -= kBase;
            if (++i == v.n) v.l[v.n++] = 0;
            ++v.l[i];
        }
        if (v.n == 0) v.n = 1;
        // The carry may have added a digit: 9.99 at scale 1 and width 1 becomes 10.0, which passed
        // the first check but fails here.
        if (v.e + NumDigits(v) - 1 >= width) return kRoundNoFit;
        return kStInexact | signbits;
    }
    // Clearing the odd digit can leave a zero limb. A result of zero also loses its sign, so -0.04
    // at scale 1 rounded half up gives plain zero with status 66.
    Trim(v);
    if (v.n == 0) {
        v.neg = false;
        return kRoundedZero;
    }
    return kStInexact | signbits;
}

// Fills the bytes from the last one backwards, four per limb, and pads with zeros above v.n.
// Digits beyond the type's bytes would be dropped silently, so RoundTo has to have checked the
// width.
void Encode(const Num& v, const Type& t, uint8_t* d) {
    int i = t.d;
    int k = 0;
    while (i >= 4) {
        i -= 4;
        const uint32_t x = Bytes4(k < v.n ? v.l[k] : 0);
        ++k;
        std::memcpy(d + i, &x, 4);
    }
    uint32_t x = k < v.n ? v.l[k] : 0;
    for (int j = i - 1; j >= 0; --j) {
        const uint32_t q = x / 100;
        d[j] = static_cast<uint8_t>(x - q * 100);
        x = q;
    }
    // The sign goes in last because the digit writes replace the whole first byte.
    if (v.neg && t.d > 0) d[0] |= kSignBit;
}

// v is rounded in place and is not the original value afterwards. On failure only the first byte
// is written, which is enough to mark NaN.
uint32_t Store(uint8_t* d, const Type& t, Num& v, int mode, bool sticky) {
    const uint32_t st = RoundTo(v, t.s, -2 * t.k, t.Width(), mode, sticky);
    if (st & kStFailed) {
        SetNaN(d);
    } else if (v.n == 0) {
        SetZero(d, t);
    } else {
        Encode(v, t, d);
    }
    return st;
}

uint32_t AddBytes(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                  const Type& tb, int mode, bool subtract) {
    // One type for all three, clean operands: the sum is exact and is formed
    // in the bytes themselves.
    if (ta.p == tb.p && ta.s == tb.s && ta.p == tr.p && ta.s == tr.s) {
        const uint32_t st = AddSameType(r, a, b, ta, subtract);
        if (st != kNotClean) return st;
    }
    if (IsNaNFirst(a[0]) || IsNaNFirst(b[0])) {
        SetNaN(r);
        return kNaNOperand;
    }
    uint32_t fast = SmallAdd(r, tr, a, ta, b, tb, mode, subtract);
    if (fast == kNotSmall) fast = MediumAdd(r, tr, a, ta, b, tb, mode, subtract);
    if (fast != kNotSmall) return fast;
    Num x, y;
    Decode(a, ta, x);
    Decode(b, tb, y);
    // Subtraction becomes addition with the second sign flipped, so one path below serves both.
    if (subtract) y.neg = !y.neg;
    // Both on the finer grid.
    if (x.e > y.e) {
        // Exponents -2 and -6 make x grow by 10^4 before it takes over -6; the limbs can then be
        // added position by position.
        ScalePow10(x, x.e - y.e);
        x.e = y.e;
    } else if (y.e > x.e) {
        ScalePow10(y, y.e - x.e);
        y.e = x.e;
    }
    Num* big = &x;
    Num* small = &y;
    if (x.neg == y.neg) {
        // The number with more limbs takes the result, so the carry has defined limbs to run
        // through.
        if (x.n < y.n) std::swap(big, small);
        uint32_t carry = 0;
        int i = 0;
        for (; i < small->n; ++i) {
            const uint32_t s = big->l[i] + small->l[i] + carry;
            carry = s >= kBase;
            big->l[i] = s - (carry ? kBase : 0);
        }
        for (; carry && i < big->n; ++i) {
            const uint32_t s = big->l[i] + 1;
            carry = s >= kBase;
            big->l[i] = s - (carry ? kBase : 0);
        }
        if (carry) big->l[big->n++] = 1;
    } else {
        const int c = CmpMag(x, y);
        if (c == 0) {
            SetZero(r, tr);
            return kStZero;
        }
        // SubLimbs needs the larger magnitude first; the result keeps the sign of that operand.
        if (c < 0) std::swap(big, small);
        SubLimbs(big->l, small->l, small->n, big->n);
        Trim(*big);
    }
    return Store(r, tr, *big, mode, false);
}

uint32_t MulBytes(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                  const Type& tb, int mode) {
    if (IsNaNFirst(a[0]) || IsNaNFirst(b[0])) {
        SetNaN(r);
        return kNaNOperand;
    }
    uint32_t fast = SmallMul(r, tr, a, ta, b, tb, mode);
    if (fast == kNotSmall) fast = MediumMul(r, tr, a, ta, b, tb, mode);
    if (fast != kNotSmall) return fast;
    Num x, y;
    Decode(a, ta, x);
    Decode(b, tb, y);
    if (x.n == 0 || y.n == 0) {
        SetZero(r, tr);
        return kStZero;
    }
    // Low zero limbs are skipped and credited to the exponent as 8 digits each, which shortens the
    // multiplication. Both operands are non-zero here, so the scans end.
    int lx = 0, ly = 0;
    while (x.l[lx] == 0) ++lx;
    while (y.l[ly] == 0) ++ly;
    const uint32_t* xs = x.l + lx;
    const uint32_t* ys = y.l + ly;
    const int nx = x.n - lx, ny = y.n - ly;
    Num z;
    z.e = x.e + y.e + 8 * (lx + ly);
    z.neg = x.neg != y.neg;
    z.n = nx + ny;
    uint64_t carry = 0;
    // Sums one column of the product at a time; lo and hi keep both indices in range. Terms are
    // below 10^16 and a column has at most 40 of them, so 64 bits hold the sum and carry.
    for (int k = 0; k < nx + ny - 1; ++k) {
        uint64_t sum = carry;
        const int lo = std::max(0, k - ny + 1), hi = std::min(k, nx - 1);
        for (int i = lo; i <= hi; ++i) sum += static_cast<uint64_t>(xs[i]) * ys[k - i];
        carry = sum / kBase;
        z.l[k] = static_cast<uint32_t>(sum - carry * kBase);
    }
    z.l[nx + ny - 1] = static_cast<uint32_t>(carry);
    Trim(z);
    return Store(r, tr, z, mode, false);
}

uint32_t DivBytes(uint8_t* r, const Type& tr, const uint8_t* a, const Type& ta, const uint8_t* b,
                  const Type& tb, int mode) {
    if (IsNaNFirst(a[0]) || IsNaNFirst(b[0])) {
        SetNaN(r);
        return kNaNOperand;
    }
    uint32_t fast = SmallDiv(r, tr, a, ta, b, tb, mode);
    if (fast == kNotSmall) fast = MediumDiv(r, tr, a, ta, b, tb, mode);
    if (fast != kNotSmall) return fast;
    Num x, y;
    Decode(a, ta, x);
    Decode(b, tb, y);
    // The divisor is tested before the dividend, so 0 / 0 also gives NaN with kNoFit.
    if (y.n == 0) {
        SetNaN(r);
        return kNoFit;
    }
    if (x.n == 0) {
        SetZero(r, tr);
        return kStZero;
    }
    // The quotient is developed two digits beyond the last byte of the
    // destination: its digits then hold the first dropped digit, and the
    // remainder says whether anything non-zero lies below.
    Num q;
    // For 1 / 3 into scale 2 this is -4: the quotient is 3333, RoundTo keeps 33, sees 3 as the
    // first dropped digit and returns 64.
    q.e = -2 * tr.k - 2;
    q.neg = x.neg != y.neg;
    int ly = 0;
    while (y.l[ly] == 0) ++ly;
    // Removing low zero limbs may bring the divisor down to one limb, the cheap case of
    // DivModLimbs.
    if (ly) {
        std::memmove(y.l, y.l + ly, sizeof(uint32_t) * (y.n - ly));
        y.n -= ly;
        y.e += 8 * ly;
    }
    const int sh = x.e - y.e - q.e;  // q = floor(x * 10^sh / y), in units of 10^q.e
    const int dx = NumDigits(x), dy = NumDigits(y);
    const int limit = tr.Width() - q.e;  // q must stay below 10^limit
    // The quotient is at least 10^(dx - 1 + sh - dy), so it is certain not to fit. Leaving here
    // also bounds how far x is scaled below.
    if (dx - 1 + sh - dy >= limit) {
        SetNaN(r);
        return kNoFit;
    }
    bool sticky = true;
    // Here x * 10^sh is smaller than y, so no digit is developed. sticky stays true because x is
    // not zero, and a mode that rounds away from zero can still produce one unit.
    if (dx + sh - dy <= -1) {
        q.n = 0;  // below a tenth of the last developed unit
    } else {
        if (sh > 0) ScalePow10(x, sh);
        // A negative shift scales the divisor instead of cutting digits from x, so the remainder
        // stays exact.
        if (sh < 0) ScalePow10(y, -sh);
        // Fewer limbs mean a smaller number, so the quotient is 0 with a remainder; DivModLimbs
        // requires x.n >= y.n.
        if (x.n < y.n) {
            q.n = 0;
        } else {
            sticky = DivModLimbs(x.l, x.n, y.l, y.n, q.l);
            q.n = x.n - y.n + 1;
            Trim(q);
        }
    }
    return Store(r, tr, q, mode, sticky);
}

}  // namespace NS_ZvSys::bcd
