// Binary operations and comparisons on variants. Numbers meet in a common
// kind (the table below, which is deliberately not symmetric for the 32-bit
// kinds); integer arithmetic wraps and is computed unsigned, so nothing is
// undefined; strings concatenate and compare as bytes.
#include <algorithm>
#include <cstring>

#include "variant.h"
#include "vm_error.h"
#include "zvsys/bcd.h"

namespace NS_ZvVM {

namespace {

// Row/column index of a numeric kind, or -1.
int NumericIndex(uint32_t kind) {
    switch (kind) {
        case ZV_VM_INT32: return 0;
        case ZV_VM_INT64: return 1;
        case ZV_VM_UINT32: return 2;
        case ZV_VM_UINT64: return 3;
        case ZV_VM_DOUBLE: return 4;
        case ZV_VM_BCD: return 5;
        default: return -1;
    }
}

constexpr uint32_t I32 = ZV_VM_INT32, I64 = ZV_VM_INT64, U32 = ZV_VM_UINT32,
                   U64 = ZV_VM_UINT64, DBL = ZV_VM_DOUBLE, BCD = ZV_VM_BCD;
// Rows: left operand; columns: right operand.
constexpr uint32_t kCommon[6][6] = {
    {I32, I64, I64, U64, DBL, BCD}, {I64, I64, I64, U64, DBL, BCD},
    {U32, I64, U32, U64, DBL, BCD}, {U64, U64, U64, U64, DBL, BCD},
    {DBL, DBL, DBL, DBL, DBL, BCD}, {BCD, BCD, BCD, BCD, BCD, BCD},
};

bool IsText(uint32_t kind) {
    return kind == ZV_VM_STRREF || kind == ZV_VM_STR;
}

// A text's bytes and length; a STR of length 0 is the empty text.
struct Text {
    const char* p;
    uint64_t n;
};
Text TextOf(const ZvVMVariant& v) {
    if (v.str.length == 0 || v.str.text == nullptr) return {"", 1};
    return {v.str.text, v.str.length};
}

[[noreturn]] void MakeOperationFails() {
    throw CExcErr("make operation", zverr::VM_WRONG_VARIABLE_TYPE);
}

// 64 bits of an integer operand, widened as its kind says.
uint64_t Widen(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32: return static_cast<uint64_t>(static_cast<int64_t>(v.i32));
        case ZV_VM_UINT32: return v.u32;
        default: return v.u64;
    }
}

double ToDouble(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32: return v.i32;
        case ZV_VM_UINT32: return v.u32;
        case ZV_VM_DOUBLE: return v.dbl;
        default: return static_cast<double>(v.i64);  // a UINT64 by its bits
    }
}

ZvBCDII ToDecimal(const ZvVMVariant& v) {
    if (v.kind == ZV_VM_BCD) return v.bcd;
    ZvBCDII d;
    if (v.kind == ZV_VM_DOUBLE) {
        // Precision 63 (the widest type the decimals take), scale 32. The
        // double is read at its own significant digits first and then
        // rescaled, so 1.5 becomes exactly 1.5 and not the digits that a
        // direct conversion at scale 32 invents past the double's precision.
        ZvBCDII exact;
        ZvBCDIIInit(&exact, ZvBCDIITypeForDouble(v.dbl));
        CheckBcdStatus(ZvBCDIIGetFromDouble(&exact, v.dbl), "make BCD from double");
        ZvBCDIIInit(&d, 0x3F20);
        CheckBcdStatus(ZvBCDIICopy(&d, &exact), "make BCD from double");
    } else {
        ZvBCDIIInit(&d, 0x2000);
        CheckBcdStatus(ZvBCDIIGetFromInt64(&d, static_cast<int64_t>(Widen(v)), 0),
                       "make BCD from INT64");
    }
    return d;
}

int8_t ScaleOf(const ZvBCDII& d) {
    return static_cast<int8_t>(d.type[0]);
}

template <class S, class U>
U IntegerOp(BinaryOp op, U a, U b) {
    switch (op) {
        case BinaryOp::kAdd: return a + b;
        case BinaryOp::kSub: return a - b;
        case BinaryOp::kMul: return static_cast<U>(a * b);
        case BinaryOp::kBAnd:
            if (b == 0) throw CExcErr("bitwise and operation", zverr::VM_VAR_ZERO);
            return a & b;
        case BinaryOp::kDiv:
        default:
            if (b == 0) throw CExcErr("numeric operation", zverr::VM_VAR_ZERO);
            return a / b;
    }
}

template <class S, class U>
U SignedOp(BinaryOp op, U a, U b) {
    if (op != BinaryOp::kDiv) return IntegerOp<S, U>(op, a, b);
    if (b == 0) throw CExcErr("numeric operation", zverr::VM_VAR_ZERO);
    const S x = static_cast<S>(a), y = static_cast<S>(b);
    // The most negative value divided by -1 wraps to itself.
    if (y == -1) return static_cast<U>(U{0} - a);
    return static_cast<U>(x / y);
}

void ApplyDecimal(BinaryOp op, ZvVMVariant& left, const ZvVMVariant& right) {
    const ZvBCDII a = ToDecimal(left);
    const ZvBCDII b = ToDecimal(right);
    if (op == BinaryOp::kBAnd)
        throw CExcErr("bitwise and operation", zverr::VM_OPERATION_NOT_ALLOWED);
    ZvBCDII t;
    ZvBCDIIInit(&t, ZV_BCD_TYPE(63, std::max(ScaleOf(a), ScaleOf(b))));
    uint32_t status = 0;
    switch (op) {
        case BinaryOp::kAdd: status = ZvBCDIIAdd(&t, &a, &b); break;
        case BinaryOp::kSub: status = ZvBCDIISub(&t, &a, &b); break;
        case BinaryOp::kMul: status = ZvBCDIIMul(&t, &a, &b); break;
        default: status = ZvBCDIIDiv(&t, &a, &b); break;
    }
    CheckBcdStatus(status, "get INT64 from BCD");
    ZvBCDII r;
    ZvBCDIIInit(&r, ZvBCDIIGetValueType(&t));
    CheckBcdStatus(ZvBCDIICopy(&r, &t), "get INT64 from BCD");
    left = NoValue();
    left.kind = ZV_VM_BCD;
    left.bcd = r;
}

void Concatenate(ZvVMVariant& left, const ZvVMVariant& right) {
    const Text a = TextOf(left), b = TextOf(right);
    const uint64_t length = a.n + b.n - 1;
    char* text = new char[length];
    std::memcpy(text, a.p, a.n - 1);
    std::memcpy(text + a.n - 1, b.p, b.n);
    text[length - 1] = '\0';
    Free(left);
    left.kind = ZV_VM_STR;
    left.str.length = length;
    left.str.text = text;
}

// -1, 0 or 1 for two texts, bytes compared unsigned up to a zero byte,
// then the longer is greater.
int CompareTexts(const ZvVMVariant& left, const ZvVMVariant& right) {
    const Text a = TextOf(left), b = TextOf(right);
    const uint64_t n = std::min(a.n, b.n);
    for (uint64_t i = 0; i < n; ++i) {
        const auto x = static_cast<uint8_t>(a.p[i]), y = static_cast<uint8_t>(b.p[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) break;
    }
    return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1);
}

bool TextsEqual(const ZvVMVariant& left, const ZvVMVariant& right) {
    const Text a = TextOf(left), b = TextOf(right);
    if (a.n != b.n) return false;
    for (uint64_t i = 0; i < a.n; ++i) {
        if (a.p[i] != b.p[i]) return false;
        if (a.p[i] == 0) return true;
    }
    return true;
}

template <class T>
bool Ordered(CompareOp op, T a, T b) {
    switch (op) {
        case CompareOp::kEq: return a == b;
        case CompareOp::kGe: return a >= b;
        default: return a > b;
    }
}

}  // namespace

void Apply(BinaryOp op, ZvVMVariant& left, const ZvVMVariant& right) {
    if (IsText(left.kind) && IsText(right.kind)) {
        if (op != BinaryOp::kAdd) throw CExcErr("const str", zverr::VM_OPERATION_NOT_ALLOWED);
        Concatenate(left, right);
        return;
    }
    const int li = NumericIndex(left.kind), ri = NumericIndex(right.kind);
    if (li < 0 || ri < 0) MakeOperationFails();
    const uint32_t common = kCommon[li][ri];
    switch (common) {
        case ZV_VM_INT32:
        case ZV_VM_UINT32: {
            const uint32_t a = left.u32, b = right.u32;
            const uint32_t r = common == ZV_VM_INT32 ? SignedOp<int32_t, uint32_t>(op, a, b)
                                                     : IntegerOp<int32_t, uint32_t>(op, a, b);
            left = NoValue();
            left.kind = common;
            left.u32 = r;
            return;
        }
        case ZV_VM_INT64:
        case ZV_VM_UINT64: {
            const uint64_t a = Widen(left), b = Widen(right);
            const uint64_t r = common == ZV_VM_INT64 ? SignedOp<int64_t, uint64_t>(op, a, b)
                                                     : IntegerOp<int64_t, uint64_t>(op, a, b);
            left = NoValue();
            left.kind = common;
            left.u64 = r;
            return;
        }
        case ZV_VM_DOUBLE: {
            const double a = ToDouble(left), b = ToDouble(right);
            double r;
            switch (op) {
                case BinaryOp::kAdd: r = a + b; break;
                case BinaryOp::kSub: r = a - b; break;
                case BinaryOp::kMul: r = a * b; break;
                case BinaryOp::kDiv:
                    if (b == 0.0) throw CExcErr("numeric operation", zverr::VM_VAR_ZERO);
                    r = a / b;
                    break;
                default:
                    throw CExcErr("bitwise and operation", zverr::VM_OPERATION_NOT_ALLOWED);
            }
            left = NoValue();
            left.kind = ZV_VM_DOUBLE;
            left.dbl = r;
            return;
        }
        default:
            ApplyDecimal(op, left, right);
            return;
    }
}

bool Compare(CompareOp op, const ZvVMVariant& left, const ZvVMVariant& right) {
    if (IsText(left.kind) && IsText(right.kind)) {
        if (op == CompareOp::kEq) return TextsEqual(left, right);
        const int c = CompareTexts(left, right);
        return op == CompareOp::kGe ? c >= 0 : c > 0;
    }
    const int li = NumericIndex(left.kind), ri = NumericIndex(right.kind);
    if (li < 0 || ri < 0) MakeOperationFails();
    switch (kCommon[li][ri]) {
        case ZV_VM_INT32: return Ordered(op, left.i32, right.i32);
        case ZV_VM_UINT32: return Ordered(op, left.u32, right.u32);
        case ZV_VM_INT64:
            return Ordered(op, static_cast<int64_t>(Widen(left)), static_cast<int64_t>(Widen(right)));
        case ZV_VM_UINT64: return Ordered(op, Widen(left), Widen(right));
        case ZV_VM_DOUBLE: return Ordered(op, ToDouble(left), ToDouble(right));
        default: {
            const ZvBCDII a = ToDecimal(left), b = ToDecimal(right);
            return Ordered(op, ZvBCDIICmp(&a, &b), 0);
        }
    }
}

}  // namespace NS_ZvVM
