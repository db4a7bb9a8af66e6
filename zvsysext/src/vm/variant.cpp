/*
 * Makes, copies and frees variants, and turns raw values and record fields into them. A STR's text
 * is a new[] array with one owner; its length counts the terminator, and length 0 means that there
 * is no array. Plain assignment copies the pointer only, so CopyInto and Assign are the ways to
 * duplicate a STR. The makers start from NoValue and throw on bad input, while FieldToVariant
 * returns codes for it. Variants handed out by pointer come from a small per-thread store that
 * DeleteVariant refills.
 */
#include "variant.h"

#include <cstring>
#include <new>

#include "vm_error.h"
#include "zvsys/bcd.h"
#include "zvsys/convert.h"
#include "zvsys/zv_time.h"

namespace NS_ZvVM {

namespace {

[[noreturn]] void WrongType(const char* message) {
    throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE);
}

// Copies the bytes out because a field's data may lie at any alignment.
template <class T>
T Read(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

bool DecimalTypeValid(int type) {
    return ZvBCDIICheckTypeTL(type) != 0;
}

// Two bytes of type word, half a byte per digit of precision, and one more byte if precision or
// scale is odd. 0x0402 takes 2 + 2 = 4 bytes, 0x0401 takes 5 and 0x0502 also 5.
uint32_t DecimalStoredSize(int type) {
    const uint32_t p = (static_cast<uint32_t>(type) >> 8) & 0xFF;
    const uint32_t s = static_cast<uint32_t>(type) & 0xFF;
    return 2 + p / 2 + (((p | s) & 1) ? 1 : 0);
}

namespace {

// The variants given back on this thread, for NewVariant to hand out again.
class SpareVariants {
  public:
    // Runs when the thread ends and deletes the variants themselves; texts are not looked at.
    ~SpareVariants() {
        for (size_t i = 0; i < m_count; ++i) delete m_spare[i];
    }
    ZvVMVariant* Take() { return m_count > 0 ? m_spare[--m_count] : nullptr; }
    bool Keep(ZvVMVariant* v) {
        // A full store refuses the variant, which stays with the caller to delete.
        if (m_count == kKept) return false;
        m_spare[m_count++] = v;
        return true;
    }

  private:
    static constexpr size_t kKept = 16;
    ZvVMVariant* m_spare[kKept] = {};
    size_t m_count = 0;
};

thread_local SpareVariants t_spare;

}  // namespace

// The copy is shallow: a STR's text goes over to the new variant, and the caller must not free it
// through `value` afterwards.
ZvVMVariant* NewVariant(const ZvVMVariant& value) {
    if (ZvVMVariant* v = t_spare.Take()) {
        *v = value;
        return v;
    }
    return new ZvVMVariant(value);
}

// Does not free a STR's text, so that has to be done before. A variant may come back on another
// thread than the one that took it; it then joins that thread's store.
void DeleteVariant(ZvVMVariant* v) noexcept {
    if (v != nullptr && !t_spare.Keep(v)) delete v;
}

// Only for a STR: a STRREF's text is borrowed and must not be deleted. Clearing the length makes a
// second call harmless.
void FreeText(ZvVMVariant& v) noexcept {
    if (v.str.length != 0) delete[] v.str.text;
    v.str.length = 0;
    v.str.text = nullptr;
}

void CopyInto(ZvVMVariant& target, const ZvVMVariant& source) {
    if (source.kind == ZV_VM_STR && source.str.length != 0) {
        // Allocated before `target` is touched, so a failure leaves it as it was.
        char* text = new char[source.str.length];
        std::memcpy(text, source.str.text, source.str.length);
        target = source;
        // The assignment above copied the source's pointer; without this line both variants would
        // free the same array.
        target.str.text = text;
        return;
    }
    target = source;
}

void Assign(ZvVMVariant& target, const ZvVMVariant& source) {
    if (&target == &source) return;
    // The copy is complete before the target's text is freed, so a failed allocation loses
    // nothing.
    ZvVMVariant copy = NoValue();
    CopyInto(copy, source);
    Free(target);
    target = copy;
}

// `length` leaves the terminator out, the stored length counts it: "ab" with 2 is stored as 3. A
// length of 0 still allocates one byte, and `text` is not read then.
ZvVMVariant MakeText(const char* text, uint64_t length) {
    ZvVMVariant v = NoValue();
    char* buffer = new char[length + 1];
    if (length != 0) std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    v.kind = ZV_VM_STR;
    v.str.length = length + 1;
    v.str.text = buffer;
    return v;
}

// Takes only kinds whose payload is a fixed 4 or 8 bytes; texts and decimals need a length or a
// type word and go through MakeWithLength.
ZvVMVariant MakeFromRaw(int32_t kind, const void* value) {
    ZvVMVariant v = NoValue();
    switch (kind) {
        case ZV_VM_INT32:
        case ZV_VM_UINT32:
            std::memcpy(v.payload, value, 4);
            break;
        case ZV_VM_INT64:
        case ZV_VM_UINT64:
        case ZV_VM_DOUBLE:
        case ZV_VM_REC:
        case ZV_VM_ACL:
            std::memcpy(v.payload, value, 8);
            break;
        default:
            WrongType("construct variant from string");
    }
    v.kind = static_cast<uint32_t>(kind);
    return v;
}

ZvVMVariant MakeWithLength(int32_t kind, const void* value, uint64_t number) {
    const char* message = "construct variant with len or type";
    ZvVMVariant v = NoValue();
    switch (kind) {
        case ZV_VM_STRREF:
            v.kind = ZV_VM_STRREF;
            v.str.length = number;
            v.str.text = const_cast<char*>(static_cast<const char*>(value));
            return v;
        case ZV_VM_STR:
            // The bytes are taken as they are and no terminator is added, so `number` has to count
            // the one in `value`.
            if (number != 0) {
                char* text = new char[number];
                std::memcpy(text, value, number);
                v.str.text = text;
            }
            v.kind = ZV_VM_STR;
            v.str.length = number;
            return v;
        case ZV_VM_BCD: {
            // The cast drops high bits, so the check below tests `number` itself: 0x100000502
            // would otherwise pass as type 0x0502.
            const int type = static_cast<int>(number);
            const auto* source = static_cast<const ZvBCDII*>(value);
            // A type word outside the valid range could name more bytes than
            // the payload holds: refused before anything is copied.
            if (number > 0xFFFF || !DecimalTypeValid(type) ||
                !DecimalTypeValid(ZvBCDIIGetType(source)))
                throw CExcErr(message, zverr::COMMON_WRONG_ARGUMENTS);
            // The target gets the requested type first, and the copy then converts the source's
            // value to it.
            ZvBCDIIInit(&v.bcd, type);
            CheckBcdStatus(ZvBCDIICopy(&v.bcd, source), message);
            v.kind = ZV_VM_BCD;
            return v;
        }
        default:
            throw CExcErr(message, zverr::VM_WRONG_VARIABLE_TYPE);
    }
}

ZvVMVariant MakeForPush(int32_t kind, const void* value) {
    switch (kind) {
        case ZV_VM_STRREF:
        case ZV_VM_STR:
            // Both text kinds need a terminated string here. A STRREF keeps the caller's pointer,
            // so those bytes must outlive the variant.
            return MakeWithLength(kind, value, std::strlen(static_cast<const char*>(value)) + 1);
        case ZV_VM_BCD:
            // The cast to 16 bits keeps a negative int from widening to a huge number that
            // MakeWithLength would refuse.
            return MakeWithLength(
                kind, value,
                static_cast<uint16_t>(ZvBCDIIGetType(static_cast<const ZvBCDII*>(value))));
        default:
            return MakeFromRaw(kind, value);
    }
}

bool AsBoolOther(const ZvVMVariant& v) {
    if (v.kind == ZV_VM_DOUBLE) return v.dbl != 0.0;  // a NaN is true
    WrongType("get as bool");
}

// The first letter of the type picks the conversion, and for integers the second gives the width
// in bytes. `out` is written only after the checks have passed, and what it held is not freed, so
// it must own no text.
ZvErrCode FieldToVariant(const ZvFieldInfo& info, const void* data, uint64_t size,
                         ZvVMVariant& out) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const char width = info.type[1];
    auto sized = [&](uint64_t n) { return size == n; };
    auto int_width = [&]() -> uint64_t {
        switch (width) {
            case '1':
                return 1;
            case '2':
                return 2;
            case '4':
                return 4;
            case '8':
                return 8;
            default:
                return 0;
        }
    };
    switch (info.type[0]) {
        case 'a':
            if (!sized(1)) return zverr::COMMON_WRONG_ARGUMENTS;
            out = MakeText(reinterpret_cast<const char*>(bytes), bytes[0] == 0 ? 0 : 1);
            return 0;
        case 'b':
        case 'w':
        case 'z':
            return zverr::COMMON_NOT_IMPLEMENTED;
        case 'c': {
            // Only the bytes the record returned; a missing terminator ends there.
            const void* zero = std::memchr(bytes, 0, size);
            // The bytes 'a', 'b', 0, 'x' give length 2; without a zero the whole size is used.
            const uint64_t length =
                zero ? static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - bytes) : size;
            out = MakeText(reinterpret_cast<const char*>(bytes), length);
            return 0;
        }
        case 'd':
        case 's': {
            // The type word takes two bytes, which must be there before it is read.
            if (size < 2) return zverr::COMMON_WRONG_ARGUMENTS;
            const auto* source = reinterpret_cast<const ZvBCDII*>(bytes);
            const int source_type = ZvBCDIIGetType(source);
            // The field's size is the precision and its precision the scale: 10 and 2 make 0x0A02.
            // The value is converted to this type, whatever type it was stored in.
            const int type = static_cast<int>(((info.size & 0xFF) << 8) |
                                              (static_cast<uint32_t>(info.precision) & 0xFF));
            if (!DecimalTypeValid(source_type) || DecimalStoredSize(source_type) > size ||
                !DecimalTypeValid(type))
                return zverr::COMMON_WRONG_ARGUMENTS;
            ZvVMVariant v = NoValue();
            ZvBCDIIInit(&v.bcd, type);
            const ZvErrCode code = BcdStatusCode(ZvBCDIICopy(&v.bcd, source));
            if (code != 0) return code;
            v.kind = ZV_VM_BCD;
            out = v;
            return 0;
        }
        case 'f':
            if (!sized(8)) return zverr::COMMON_WRONG_ARGUMENTS;
            out = NoValue();
            out.kind = ZV_VM_DOUBLE;
            out.dbl = Read<double>(bytes);
            return 0;
        case 'i':
        case 'u': {
            const uint64_t n = int_width();
            if (n == 0 || !sized(n)) return zverr::COMMON_WRONG_ARGUMENTS;
            const bool is_signed = info.type[0] == 'i';
            out = NoValue();
            // Widths 1 and 2 widen to the 32-bit kinds by their sign: the byte 0xFF is -1 as 'i'
            // and 255 as 'u'. Widths 4 and 8 keep their bits, so one unsigned read serves both
            // signs.
            switch (n) {
                case 1:
                    out.kind = is_signed ? ZV_VM_INT32 : ZV_VM_UINT32;
                    if (is_signed)
                        out.i32 = static_cast<int8_t>(bytes[0]);
                    else
                        out.u32 = bytes[0];
                    break;
                case 2:
                    out.kind = is_signed ? ZV_VM_INT32 : ZV_VM_UINT32;
                    if (is_signed)
                        out.i32 = Read<int16_t>(bytes);
                    else
                        out.u32 = Read<uint16_t>(bytes);
                    break;
                case 4:
                    out.kind = is_signed ? ZV_VM_INT32 : ZV_VM_UINT32;
                    out.u32 = Read<uint32_t>(bytes);
                    break;
                default:
                    out.kind = is_signed ? ZV_VM_INT64 : ZV_VM_UINT64;
                    out.u64 = Read<uint64_t>(bytes);
                    break;
            }
            return 0;
        }
        case 't': {
            if (!sized(10)) return zverr::COMMON_WRONG_ARGUMENTS;
            char text[32];
            uint64_t length = sizeof text;
            const ZvErrCode code =
                ZvTypeToStr(text, &length, info.type, info.size, info.precision, bytes, size, 0);
            if (code != 0) return code;
            // The returned length counts the terminator, so a 0 would wrap in the subtraction
            // below.
            if (length == 0 || length > sizeof text) return zverr::COMMON_INTERNAL_ERROR;
            out = MakeText(text, length - 1);
            return 0;
        }
        default:
            return zverr::COMMON_WRONG_ARGUMENTS;
    }
}

}  // namespace NS_ZvVM
