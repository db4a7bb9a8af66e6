#include "bcd_engine.h"

#include <algorithm>
#include <cstring>

namespace NS_ZvSys::bcd {

namespace {

constexpr uint32_t kPow100[4] = {1, 100, 10000, 1000000};

inline uint32_t Pair(uint32_t limb, int i) {
    switch (i) {
        case 0:
            return limb % 100;
        case 1:
            return limb / 100 % 100;
        case 2:
            return limb / 10000 % 100;
        default:
            return limb / 1000000;
    }
}

// u[0..n) -= v[0..n) (u >= v), base 10^8.
void SubLimbs(uint32_t* u, const uint32_t* v, int n, int nu) {
    uint32_t borrow = 0;
    int i = 0;
    for (; i < n; ++i) {
        const uint32_t sub = v[i] + borrow;
        if (u[i] >= sub) {
            u[i] -= sub;
            borrow = 0;
        } else {
            u[i] = u[i] + kBase - sub;
            borrow = 1;
        }
    }
    for (; borrow && i < nu; ++i) {
        if (u[i] > 0) {
            --u[i];
            borrow = 0;
        } else {
            u[i] = kBase - 1;
        }
    }
}

// q = u / v (nu >= nv >= 1, v[nv-1] != 0); returns whether the remainder is
// non-zero. q receives nu - nv + 1 limbs. Knuth's algorithm D in base 10^8.
bool DivModLimbs(const uint32_t* u, int nu, const uint32_t* v, int nv, uint32_t* q) {
    if (nv == 1) {
        const uint64_t d = v[0];
        uint64_t rem = 0;
        for (int i = nu - 1; i >= 0; --i) {
            const uint64_t cur = rem * kBase + u[i];
            q[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        return rem != 0;
    }
    uint32_t un[kMaxLimbs + 1];
    uint32_t vn[kMaxLimbs];
    const uint32_t f = kBase / (v[nv - 1] + 1);
    uint64_t carry = 0;
    for (int i = 0; i < nv; ++i) {
        const uint64_t p = static_cast<uint64_t>(v[i]) * f + carry;
        vn[i] = static_cast<uint32_t>(p % kBase);
        carry = p / kBase;
    }
    carry = 0;
    for (int i = 0; i < nu; ++i) {
        const uint64_t p = static_cast<uint64_t>(u[i]) * f + carry;
        un[i] = static_cast<uint32_t>(p % kBase);
        carry = p / kBase;
    }
    un[nu] = static_cast<uint32_t>(carry);
    const uint64_t vtop = vn[nv - 1];
    const uint64_t vnext = vn[nv - 2];
    for (int j = nu - nv; j >= 0; --j) {
        const uint64_t num = static_cast<uint64_t>(un[j + nv]) * kBase + un[j + nv - 1];
        uint64_t qhat = num / vtop;
        uint64_t rhat = num % vtop;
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
            int64_t t = static_cast<int64_t>(un[i + j]) - static_cast<int64_t>(p % kBase) - borrow;
            borrow = t < 0;
            un[i + j] = static_cast<uint32_t>(t + (borrow ? kBase : 0));
        }
        int64_t t = static_cast<int64_t>(un[j + nv]) - static_cast<int64_t>(mcarry) - borrow;
        if (t < 0) {
            // qhat was one too large: add the divisor back.
            --qhat;
            uint32_t c = 0;
            for (int i = 0; i < nv; ++i) {
                uint32_t s = un[i + j] + vn[i] + c;
                c = s >= kBase;
                un[i + j] = s - (c ? kBase : 0);
            }
            t += c;
        }
        un[j + nv] = static_cast<uint32_t>(t);
        q[j] = static_cast<uint32_t>(qhat);
    }
    for (int i = 0; i < nv; ++i)
        if (un[i] != 0) return true;
    return false;
}

}  // namespace

int DigitCount(uint32_t x) {
    int n = 1;
    while (n < 10 && x >= kPow10[n]) ++n;
    return n;
}

void Decode(const uint8_t* d, const Type& t, int g, Num& v) {
    const int o = (-2 * t.k - g) / 2;  // digit pairs below the last byte
    const int n = (o + t.d + 3) / 4;
    std::memset(v.l, 0, sizeof(uint32_t) * (n + 1));
    int idx = o;
    for (int j = t.d - 1; j > 0; --j, ++idx) v.l[idx >> 2] += d[j] * kPow100[idx & 3];
    if (t.d > 0) v.l[idx >> 2] += (d[0] & 0x7F) * kPow100[idx & 3];
    v.n = n;
    // Bytes above 99 (malformed) may leave a limb above the base.
    for (int i = 0; i < n; ++i) {
        if (v.l[i] >= kBase) {
            v.l[i + 1] += v.l[i] / kBase;
            v.l[i] %= kBase;
            if (i + 1 == v.n) ++v.n;
        }
    }
    v.e = g;
    v.neg = t.d > 0 && (d[0] & kSignBit) != 0;
    Trim(v);
}

void MulSmall(Num& v, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < v.n; ++i) {
        const uint64_t p = static_cast<uint64_t>(v.l[i]) * m + carry;
        v.l[i] = static_cast<uint32_t>(p % kBase);
        carry = p / kBase;
    }
    while (carry) {
        v.l[v.n++] = static_cast<uint32_t>(carry % kBase);
        carry /= kBase;
    }
    Trim(v);
}

void ScalePow10(Num& v, int q) {
    if (v.n == 0 || q <= 0) return;
    const int whole = q / 8;
    if (whole > 0) {
        std::memmove(v.l + whole, v.l, sizeof(uint32_t) * v.n);
        std::memset(v.l, 0, sizeof(uint32_t) * whole);
        v.n += whole;
    }
    if (q % 8) MulSmall(v, kPow10[q % 8]);
}

void FromUInt(unsigned __int128 x, int e, Num& v) {
    e = std::clamp(e, -300, 300);
    v.n = 0;
    v.neg = false;
    while (x != 0) {
        v.l[v.n++] = static_cast<uint32_t>(x % kBase);
        x /= kBase;
    }
    if (e & 1) {
        MulSmall(v, 10);
        --e;
    }
    v.e = e;
}

int CmpMag(const Num& a, const Num& b) {
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; --i)
        if (a.l[i] != b.l[i]) return a.l[i] < b.l[i] ? -1 : 1;
    return 0;
}

uint32_t RoundNum(Num& v, int scale, int width, int mode, bool sticky) {
    if (v.n == 0 && !sticky) {
        v.neg = false;
        return kStZero;
    }
    if (v.n > 0 && v.e + NumDigits(v) - 1 >= width) return kNoFit;
    const int cut = -scale;
    const uint32_t signbits = v.neg ? kStNegative : 0;
    if (v.e >= cut && !sticky) return signbits;

    const int drop = cut - v.e;  // digits of v below the cut (>= 1)
    const int ri = drop - 1;     // the first dropped digit
    const int rl = ri >> 3;
    const uint32_t r = rl < v.n ? v.l[rl] / kPow10[ri & 7] % 10 : 0;
    bool rest = sticky;
    if (!rest) {
        for (int i = 0; i < std::min(rl, v.n) && !rest; ++i) rest = v.l[i] != 0;
        if (!rest && rl < v.n) rest = v.l[rl] % kPow10[ri & 7] != 0;
    }
    if (r == 0 && !rest) return signbits;  // only zeros dropped

    const int dl = drop >> 3;
    const int dr = drop & 7;
    bool kept = false;  // some non-zero digit survives
    if (dl < v.n) {
        for (int i = 0; i < dl; ++i) v.l[i] = 0;
        v.l[dl] -= v.l[dl] % kPow10[dr];
        for (int i = dl; i < v.n && !kept; ++i) kept = v.l[i] != 0;
    }
    bool up;
    switch (mode) {
        case 1:
            up = !v.neg;
            break;
        case 2:
            up = v.neg;
            break;
        case 3:
            up = true;
            break;
        case 4:
            up = false;
            break;
        default:
            up = r >= 5;
            break;
    }
    if (up) {
        if (!kept) {
            // Only the unit at the cut remains: rebuild v around it.
            v.e = cut & ~1;
            v.l[0] = (cut & 1) ? 10 : 1;
            v.n = 1;
        } else {
            int i = dl;
            v.l[i] += kPow10[dr];
            while (v.l[i] >= kBase) {
                v.l[i] -= kBase;
                ++i;
                if (i == v.n) v.l[v.n++] = 0;
                ++v.l[i];
            }
        }
        if (v.e + NumDigits(v) - 1 >= width) return kRoundNoFit;
        return kStInexact | signbits;
    }
    if (!kept) {
        v.n = 0;
        v.neg = false;
        return kRoundedZero;
    }
    return kStInexact | signbits;
}

void Encode(const Num& v, const Type& t, uint8_t* d) {
    int pi = (-2 * t.k - v.e) / 2;  // v's digit pair held by the last byte
    for (int j = t.d - 1; j >= 0; --j, ++pi) {
        uint32_t b = 0;
        if (pi >= 0 && (pi >> 2) < v.n) b = Pair(v.l[pi >> 2], pi & 3);
        d[j] = static_cast<uint8_t>(b);
    }
    if (v.neg && t.d > 0) d[0] |= kSignBit;
}

uint32_t Store(uint8_t* d, const Type& t, Num& v, int mode, bool sticky) {
    const uint32_t st = RoundNum(v, t.s, t.Width(), mode, sticky);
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
    if (IsNaNFirst(a[0]) || IsNaNFirst(b[0])) {
        SetNaN(r);
        return kNaNOperand;
    }
    const int g = std::min(-2 * ta.k, -2 * tb.k);
    Num x, y;
    Decode(a, ta, g, x);
    Decode(b, tb, g, y);
    if (subtract) y.neg = !y.neg;
    Num* big = &x;
    Num* small = &y;
    if (x.neg == y.neg) {
        if (x.n < y.n) std::swap(big, small);
        uint32_t carry = 0;
        int i = 0;
        for (; i < small->n; ++i) {
            uint32_t s = big->l[i] + small->l[i] + carry;
            carry = s >= kBase;
            big->l[i] = s - (carry ? kBase : 0);
        }
        for (; carry && i < big->n; ++i) {
            uint32_t s = big->l[i] + 1;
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
    Num x, y;
    Decode(a, ta, x);
    Decode(b, tb, y);
    if (x.n == 0 || y.n == 0) {
        SetZero(r, tr);
        return kStZero;
    }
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
    for (int k = 0; k < nx + ny - 1; ++k) {
        uint64_t sum = carry;
        const int lo = std::max(0, k - ny + 1), hi = std::min(k, nx - 1);
        for (int i = lo; i <= hi; ++i) sum += static_cast<uint64_t>(xs[i]) * ys[k - i];
        z.l[k] = static_cast<uint32_t>(sum % kBase);
        carry = sum / kBase;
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
    Num x, y;
    Decode(a, ta, x);
    Decode(b, tb, y);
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
    q.e = -2 * tr.k - 2;
    q.neg = x.neg != y.neg;
    const int sh = x.e - y.e - q.e;  // q = floor(x * 10^sh / y), in units of 10^q.e
    const int dx = NumDigits(x), dy = NumDigits(y);
    const int limit = tr.Width() - q.e;  // q must stay below 10^limit
    if (dx - 1 + sh - dy >= limit) {
        SetNaN(r);
        return kNoFit;
    }
    bool sticky = true;
    if (dx + sh - dy <= -1) {
        q.n = 0;  // below a tenth of the last developed unit
    } else {
        if (sh > 0) ScalePow10(x, sh);
        if (sh < 0) ScalePow10(y, -sh);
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
