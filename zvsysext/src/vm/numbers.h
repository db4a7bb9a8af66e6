// Numbers in variants: where two numeric kinds meet (the table below, which
// is deliberately not symmetric for the 32-bit kinds), integers widened by
// their kind, and comparisons of numbers other than decimals, inline for
// the interpreter's comparisons and shared with operations.cpp.
#pragma once

#include <cstdint>

#include "variant.h"

namespace NS_ZvVM {

// Row/column index of a numeric kind, or -1.
inline int NumericIndex(uint32_t kind) {
    switch (kind) {
        case ZV_VM_INT32:
            return 0;
        case ZV_VM_INT64:
            return 1;
        case ZV_VM_UINT32:
            return 2;
        case ZV_VM_UINT64:
            return 3;
        case ZV_VM_DOUBLE:
            return 4;
        case ZV_VM_BCD:
            return 5;
        default:
            return -1;
    }
}

// The kind two numbers meet in. Rows: left operand; columns: right operand.
inline constexpr uint32_t kCommonKind[6][6] = {
    {ZV_VM_INT32, ZV_VM_INT64, ZV_VM_INT64, ZV_VM_UINT64, ZV_VM_DOUBLE, ZV_VM_BCD},
    {ZV_VM_INT64, ZV_VM_INT64, ZV_VM_INT64, ZV_VM_UINT64, ZV_VM_DOUBLE, ZV_VM_BCD},
    {ZV_VM_UINT32, ZV_VM_INT64, ZV_VM_UINT32, ZV_VM_UINT64, ZV_VM_DOUBLE, ZV_VM_BCD},
    {ZV_VM_UINT64, ZV_VM_UINT64, ZV_VM_UINT64, ZV_VM_UINT64, ZV_VM_DOUBLE, ZV_VM_BCD},
    {ZV_VM_DOUBLE, ZV_VM_DOUBLE, ZV_VM_DOUBLE, ZV_VM_DOUBLE, ZV_VM_DOUBLE, ZV_VM_BCD},
    {ZV_VM_BCD, ZV_VM_BCD, ZV_VM_BCD, ZV_VM_BCD, ZV_VM_BCD, ZV_VM_BCD},
};

// 64 bits of an integer operand, widened as its kind says.
inline uint64_t Widen(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32:
            return static_cast<uint64_t>(static_cast<int64_t>(v.i32));
        case ZV_VM_UINT32:
            return v.u32;
        default:
            return v.u64;
    }
}

inline double ToDouble(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32:
            return v.i32;
        case ZV_VM_UINT32:
            return v.u32;
        case ZV_VM_DOUBLE:
            return v.dbl;
        default:
            return static_cast<double>(v.i64);  // a UINT64 by its bits
    }
}

template <class T>
bool Ordered(CompareOp op, T a, T b) {
    switch (op) {
        case CompareOp::kEq:
            return a == b;
        case CompareOp::kGe:
            return a >= b;
        default:
            return a > b;
    }
}

// The comparison of two numbers that meet in a kind other than BCD, into
// *result; false (nothing compared) for any other operands.
inline bool CompareNumbers(CompareOp op, const ZvVMVariant& left, const ZvVMVariant& right,
                           bool* result) {
    const int li = NumericIndex(left.kind), ri = NumericIndex(right.kind);
    if (li < 0 || ri < 0) return false;
    switch (kCommonKind[li][ri]) {
        case ZV_VM_INT32:
            *result = Ordered(op, left.i32, right.i32);
            return true;
        case ZV_VM_UINT32:
            *result = Ordered(op, left.u32, right.u32);
            return true;
        case ZV_VM_INT64:
            *result =
                Ordered(op, static_cast<int64_t>(Widen(left)), static_cast<int64_t>(Widen(right)));
            return true;
        case ZV_VM_UINT64:
            *result = Ordered(op, Widen(left), Widen(right));
            return true;
        case ZV_VM_DOUBLE:
            *result = Ordered(op, ToDouble(left), ToDouble(right));
            return true;
        default:
            return false;
    }
}

}  // namespace NS_ZvVM
