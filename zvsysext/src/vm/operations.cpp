// Binary operations and comparisons on variants. Numbers meet in a common
// kind (numbers.h); integer arithmetic wraps and is computed unsigned, so
// nothing is undefined; strings concatenate and compare as bytes.
#include <algorithm>
#include <cstring>

#include "numbers.h"
#include "variant.h"
#include "vm_error.h"
#include "zvsys/bcd.h"

namespace NS_ZvVM {

namespace {

bool IsText(uint32_t kind) {
    return kind == ZV_VM_STRREF || kind == ZV_VM_STR;
}

// A text's bytes and length; a STR of length 0 is the empty text.
struct Text {
    const char* p;
    uint64_t n;
};
// The count n includes the terminator: "ab" has n 3 and the empty text n 1. A zero length or a
// null pointer becomes "" with n 1, so the n - 1 in Concatenate cannot wrap below zero.
Text TextOf(const ZvVMVariant& v) {
    if (v.str.length == 0 || v.str.text == nullptr) return {"", 1};
    return {v.str.text, v.str.length};
}

[[noreturn]] void MakeOperationFails() {
    throw CExcErr("make operation", zverr::VM_WRONG_VARIABLE_TYPE);
}

// A BCD passes through at its own scale, so ApplyDecimal can size its result from both operands'
// scales. A double arrives at scale 32 and an integer at scale 0.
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
        // The type word holds the precision in its high byte and the scale in its low one: 0x2000
        // is 32 digits, none of them fractional. An INT64 needs at most 19.
        ZvBCDIIInit(&d, 0x2000);
        CheckBcdStatus(ZvBCDIIGetFromInt64(&d, static_cast<int64_t>(Widen(v)), 0),
                       "make BCD from INT64");
    }
    return d;
}

// The scale is the low byte of the type word, read as signed: a byte of 0xFE is -2 and loses to a
// scale of 0 in the std::max of ApplyDecimal.
int8_t ScaleOf(const ZvBCDII& d) {
    return static_cast<int8_t>(d.type[0]);
}

// Works on the unsigned type U, where overflow is defined: for 32 bits 0xFFFFFFFF + 1 is 0. A zero
// right operand throws for the bitwise and as well as for division; a zero left operand is
// accepted by both.
template <class S, class U>
U IntegerOp(BinaryOp op, U a, U b) {
    switch (op) {
        case BinaryOp::kAdd:
            return a + b;
        case BinaryOp::kSub:
            return a - b;
        case BinaryOp::kMul:
            return static_cast<U>(a * b);
        case BinaryOp::kBAnd:
            if (b == 0) throw CExcErr("bitwise and operation", zverr::VM_VAR_ZERO);
            return a & b;
        case BinaryOp::kDiv:
        default:
            if (b == 0) throw CExcErr("numeric operation", zverr::VM_VAR_ZERO);
            return a / b;
    }
}

// Sum, difference, product and bitwise and have the same bits for signed and unsigned operands, so
// only division is done here. As 32-bit values -7 / 2 gives -3, while the unsigned division of the
// same bits would give 2147483644.
template <class S, class U>
U SignedOp(BinaryOp op, U a, U b) {
    if (op != BinaryOp::kDiv) return IntegerOp<S, U>(op, a, b);
    if (b == 0) throw CExcErr("numeric operation", zverr::VM_VAR_ZERO);
    const S x = static_cast<S>(a), y = static_cast<S>(b);
    // The most negative value divided by -1 wraps to itself.
    if (y == -1) return static_cast<U>(U{0} - a);
    return static_cast<U>(x / y);
}

// Works in a temporary of precision 63 at the larger of the two scales: 1.5 + 2.25 is computed at
// scale 2. `left` is written last, so a bad status or a refused operation leaves it as it was.
void ApplyDecimal(BinaryOp op, ZvVMVariant& left, const ZvVMVariant& right) {
    const ZvBCDII a = ToDecimal(left);
    const ZvBCDII b = ToDecimal(right);
    if (op == BinaryOp::kBAnd)
        throw CExcErr("bitwise and operation", zverr::VM_OPERATION_NOT_ALLOWED);
    ZvBCDII t;
    ZvBCDIIInit(&t, ZV_BCD_TYPE(63, std::max(ScaleOf(a), ScaleOf(b))));
    uint32_t status = 0;
    switch (op) {
        case BinaryOp::kAdd:
            status = ZvBCDIIAdd(&t, &a, &b);
            break;
        case BinaryOp::kSub:
            status = ZvBCDIISub(&t, &a, &b);
            break;
        case BinaryOp::kMul:
            status = ZvBCDIIMul(&t, &a, &b);
            break;
        default:
            status = ZvBCDIIDiv(&t, &a, &b);
            break;
    }
    CheckBcdStatus(status, "get INT64 from BCD");
    ZvBCDII r;
    // The result does not keep the wide working type: it is copied into the type that the library
    // reports for the value in t.
    ZvBCDIIInit(&r, ZvBCDIIGetValueType(&t));
    CheckBcdStatus(ZvBCDIICopy(&r, &t), "get INT64 from BCD");
    left = NoValue();
    left.kind = ZV_VM_BCD;
    left.bcd = r;
}

void Concatenate(ZvVMVariant& left, const ZvVMVariant& right) {
    const Text a = TextOf(left), b = TextOf(right);
    // Both counts include a terminator and the result needs one: "ab" and "cd" give 3 + 3 - 1 = 5
    // bytes.
    const uint64_t length = a.n + b.n - 1;
    char* text = new char[length];
    std::memcpy(text, a.p, a.n - 1);
    std::memcpy(text + a.n - 1, b.p, b.n);
    text[length - 1] = '\0';
    // The old text is freed only now because a.p may point into it, and right may be the same
    // variant. An allocation that throws above leaves `left` whole.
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
        // Both texts have their zero here, so later bytes are not looked at, but the counts still
        // decide: the bytes "a\0x" with n 4 come out greater than "a" with n 2.
        if (x == 0) break;
    }
    return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1);
}

// Agrees with CompareTexts returning 0, but the counts are compared first, so texts of different
// length are settled without reading a byte. Bytes behind a zero that both share do not count.
bool TextsEqual(const ZvVMVariant& left, const ZvVMVariant& right) {
    const Text a = TextOf(left), b = TextOf(right);
    if (a.n != b.n) return false;
    for (uint64_t i = 0; i < a.n; ++i) {
        if (a.p[i] != b.p[i]) return false;
        if (a.p[i] == 0) return true;
    }
    return true;
}

}  // namespace

// Two texts are handled first; a text beside a number has no NumericIndex and throws. Each path
// writes `left` only after its last check, so a throw leaves the operand unchanged.
void Apply(BinaryOp op, ZvVMVariant& left, const ZvVMVariant& right) {
    if (IsText(left.kind) && IsText(right.kind)) {
        if (op != BinaryOp::kAdd) throw CExcErr("const str", zverr::VM_OPERATION_NOT_ALLOWED);
        Concatenate(left, right);
        return;
    }
    const int li = NumericIndex(left.kind), ri = NumericIndex(right.kind);
    if (li < 0 || ri < 0) MakeOperationFails();
    // The order of the operands matters: INT32 -1 plus UINT32 1 meets in INT64 and gives 0, while
    // UINT32 1 plus INT32 -2 stays in UINT32 and gives 4294967295.
    const uint32_t common = kCommonKind[li][ri];
    switch (common) {
        case ZV_VM_INT32:
        case ZV_VM_UINT32: {
            // Both operands have 32-bit kinds whenever they meet in one, so their bits can be read
            // through u32 whatever the sign.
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
                case BinaryOp::kAdd:
                    r = a + b;
                    break;
                case BinaryOp::kSub:
                    r = a - b;
                    break;
                case BinaryOp::kMul:
                    r = a * b;
                    break;
                case BinaryOp::kDiv:
                    // The test catches -0.0 too, but a NaN divisor passes and makes the result
                    // NaN.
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
    bool result = false;
    if (CompareNumbers(op, left, right, &result)) return result;
    // CompareNumbers returns false both for operands that are not numbers and for pairs that meet
    // in BCD. The first sort throws here, so only numbers reach ToDecimal.
    if (NumericIndex(left.kind) < 0 || NumericIndex(right.kind) < 0) MakeOperationFails();
    const ZvBCDII a = ToDecimal(left), b = ToDecimal(right);
    return Ordered(op, ZvBCDIICmp(&a, &b), 0);
}

}  // namespace NS_ZvVM
