// Operations on variants. A variant may live anywhere (the value stack holds
// them by value); only a STR owns a buffer, and Free gives it back. Failures
// are thrown as CExcErr without a position.
#pragma once

#include <cstdint>

#include "program.h"
#include "zvsys/scheme.h"
#include "zvsysext/vm.h"

namespace NS_ZvVM {

// A variant of kind 0.
inline ZvVMVariant NoValue() {
    ZvVMVariant v;
    v.kind = ZV_VM_NONE;
    v.reserved = 0;
    v.u64 = 0;
    v.str.text = nullptr;
    return v;
}

// A variant handed out to a caller, who gives it back through DeleteVariant
// (ZvVMVariantFree): a few given back are kept per thread and handed out
// again, so that a run with a result allocates nothing. NewVariant throws
// std::bad_alloc.
ZvVMVariant* NewVariant(const ZvVMVariant& value);
void DeleteVariant(ZvVMVariant* v) noexcept;

// Frees a STR's text.
void FreeText(ZvVMVariant& v) noexcept;
// Frees a STR's text and leaves kind 0.
inline void Free(ZvVMVariant& v) noexcept {
    if (v.kind == ZV_VM_STR) FreeText(v);
    v.kind = ZV_VM_NONE;
}
// `target` (holding nothing of its own) becomes a copy of `source`; a STR
// gets its own text.
void CopyInto(ZvVMVariant& target, const ZvVMVariant& source);
// As CopyInto, after freeing the target's text.
void Assign(ZvVMVariant& target, const ZvVMVariant& source);

// Kinds 1, 3 take 4 bytes, kinds 2, 4, 5, 9, 10 take 8; others throw
// "construct variant from string" (VM:WRONG_VARIABLE_TYPE).
ZvVMVariant MakeFromRaw(int32_t kind, const void* value);
// Kind 6 keeps the pointer with `number` as length, kind 7 copies `number`
// bytes, kind 8 makes a decimal of type word `number` from the ZvBCDII at
// `value`. Others throw "construct variant with len or type".
ZvVMVariant MakeWithLength(int32_t kind, const void* value, uint64_t number);
// What ZvVMPushVariable makes of a kind and a pointer.
ZvVMVariant MakeForPush(int32_t kind, const void* value);
// A STR holding `length` bytes of `text` and a terminator.
ZvVMVariant MakeText(const char* text, uint64_t length);

// The truth value of a kind other than the integers; throws "get as bool"
// for kinds without one.
bool AsBoolOther(const ZvVMVariant& v);
// The truth value, the integers' inline; throws "get as bool" for kinds
// without one.
inline bool AsBool(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32:
        case ZV_VM_UINT32:
            return v.u32 != 0;
        case ZV_VM_INT64:
        case ZV_VM_UINT64:
            return v.u64 != 0;
        default:
            return AsBoolOther(v);
    }
}

// Binary operations: `left` becomes the result.
enum class BinaryOp { kAdd, kSub, kMul, kDiv, kBAnd };
void Apply(BinaryOp op, ZvVMVariant& left, const ZvVMVariant& right);

// Comparisons; the other three are their negations.
enum class CompareOp { kEq, kGe, kGt };
bool Compare(CompareOp op, const ZvVMVariant& left, const ZvVMVariant& right);

// A record field's value of the described field, `size` bytes at `data`,
// into `out`: 0 or the code.
ZvErrCode FieldToVariant(const ZvFieldInfo& info, const void* data, uint64_t size,
                         ZvVMVariant& out);

// A checked decimal: the type word valid, so it fits the payload.
bool DecimalTypeValid(int type);
// Stored size of a decimal of this type word (2 + data bytes).
uint32_t DecimalStoredSize(int type);

}  // namespace NS_ZvVM
