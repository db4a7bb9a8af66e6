// The ZvVM exports: argument checks, ownership, and every exception turned
// into a code at the edge.
#include <cstring>
#include <memory>
#include <new>

#include "environment.h"
#include "interpreter.h"
#include "program.h"
#include "variant.h"
#include "vm_error.h"
#include "zvsys/export_guard.h"
#include "zvsysext/vm.h"

using NS_ZvVM::CExcErr;
using NS_ZvVM::ZvVMEnvironment;

namespace {

// Runs `body` at the export's edge: the machine's own errors are logged
// and become their codes, anything else as every export of the system.
template <class F>
ZvErrCode Guard(F&& body) noexcept {
    // The inner try must catch CExcErr before the outer guard sees it, or the machine's own code
    // and log line would be lost. Bodies may therefore throw freely, and callers of the exports
    // get only codes.
    return NS_ZvSys::Guarded([&]() -> ZvErrCode {
        try {
            return body();
        } catch (const CExcErr& error) {
            return NS_ZvVM::ReportError(error);
        }
    });
}

// Takes the value over whatever happens: it is freed here on a null argument, and by Set when the
// insert fails. Callers must not free it after the call.
ZvErrCode SetVariable(ZvVMEnvironment* environment, const char* name, ZvVMVariant value) {
    if (environment == nullptr || name == nullptr) {
        NS_ZvVM::Free(value);
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    return Guard([&] {
        environment->Set(name, value);
        return ZvErrCode{0};
    });
}

// Numbers and pointers are written into the variable where it lies.
template <class T>
ZvErrCode SetNumber(ZvVMEnvironment* environment, const char* name, uint32_t kind, T value) {
    // Checked before Prepare, which already frees the old value. A rejected call therefore leaves
    // the variable as it was.
    if (environment == nullptr || name == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard([&] {
        ZvVMVariant& v = environment->Prepare(name);
        // The kind is set only after the payload is in place. The type T must match the kind the
        // caller passes, as nothing here checks that they agree.
        std::memcpy(v.payload, &value, sizeof value);
        v.kind = kind;
        return ZvErrCode{0};
    });
}

// Copies the bytes out instead of casting the pointer, because the caller's data may lie at an odd
// address.
template <class T>
T Read(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The value of ZvVMEnvironmentSetVar's table, or a code.
ZvErrCode FromFieldForm(const void* data, uint64_t size, const char* type, uint32_t field_size,
                        uint32_t precision, ZvVMVariant& out) {
    // The first letter of the type picks the family, and for integers the second character gives
    // the width in bytes. The output starts out empty, so a code returned before a value is made
    // leaves nothing to free.
    const auto* bytes = static_cast<const uint8_t*>(data);
    out = NS_ZvVM::NoValue();
    auto integer = [&](bool is_signed) -> ZvErrCode {
        switch (type[1]) {
            case '1':
                if (size != 1) return zverr::COMMON_WRONG_ARGUMENTS;
                out.kind = is_signed ? ZV_VM_INT32 : ZV_VM_UINT32;
                // Sign extension to 32 bits: the byte 0xFF becomes 0xFFFFFFFF (-1) for type i1,
                // but 255 for type u1. The two-byte case widens in the same way.
                out.u32 =
                    is_signed ? static_cast<uint32_t>(static_cast<int8_t>(bytes[0])) : bytes[0];
                return 0;
            case '2':
                if (size != 2) return zverr::COMMON_WRONG_ARGUMENTS;
                out.kind = is_signed ? ZV_VM_INT32 : ZV_VM_UINT32;
                out.u32 = is_signed ? static_cast<uint32_t>(int32_t{Read<int16_t>(bytes)})
                                    : Read<uint16_t>(bytes);
                return 0;
            case '4':
                if (size != 4) return zverr::COMMON_WRONG_ARGUMENTS;
                out.kind = is_signed ? ZV_VM_INT32 : ZV_VM_UINT32;
                out.u32 = Read<uint32_t>(bytes);
                return 0;
            case '8':
                if (size != 8) return zverr::COMMON_WRONG_ARGUMENTS;
                out.kind = is_signed ? ZV_VM_INT64 : ZV_VM_UINT64;
                out.u64 = Read<uint64_t>(bytes);
                return 0;
            default:
                // A type of just "i" or "u" also ends here, as its second character is the
                // terminator.
                return zverr::COMMON_WRONG_ARGUMENTS;
        }
    };
    switch (type[0]) {
        case 'a':
            if (size != 1) return zverr::COMMON_WRONG_ARGUMENTS;
            out.kind = ZV_VM_UINT32;
            out.u32 = bytes[0];
            return 0;
        case 'b':
        case 't':
        case 'w':
        case 'z':
            return zverr::COMMON_NOT_IMPLEMENTED;
        case 'c': {
            // The field size's bytes, within the data; a missing terminator
            // is added, so every text the machine holds ends in a zero.
            if (field_size > size) return zverr::COMMON_WRONG_ARGUMENTS;
            // A field size of 0 counts as not terminated, so it never reads the byte before the
            // data and gives an empty text. With the bytes a, b, c, 0 a field size of 4 is taken
            // as it stands, while 3 goes through MakeText.
            const bool terminated = field_size != 0 && bytes[field_size - 1] == 0;
            out = NS_ZvVM::MakeWithLength(ZV_VM_STR, bytes, field_size);
            if (!terminated) {
                NS_ZvVM::Free(out);
                out = NS_ZvVM::MakeText(reinterpret_cast<const char*>(bytes), field_size);
            }
            return 0;
        }
        case 'd':
        case 's': {
            if (size < 2) return zverr::COMMON_WRONG_ARGUMENTS;
            // The two bytes checked above hold the decimal's own type. Its stored size must fit in
            // the data before the number is used, so a short buffer is refused rather than read
            // past its end.
            const int own = ZvBCDIIGetType(static_cast<const ZvBCDII*>(data));
            if (!NS_ZvVM::DecimalTypeValid(own) || NS_ZvVM::DecimalStoredSize(own) > size)
                return zverr::COMMON_WRONG_ARGUMENTS;
            // The third argument is a decimal type here, not a byte count: length in the high
            // byte, precision in the low one. Length 10 with precision 2 gives 0x0A02.
            out = NS_ZvVM::MakeWithLength(ZV_VM_BCD, data,
                                          ((field_size & 0xFF) << 8) | (precision & 0xFF));
            return 0;
        }
        case 'f':
            if (size < 8) return zverr::COMMON_WRONG_ARGUMENTS;
            out.kind = ZV_VM_DOUBLE;
            out.dbl = Read<double>(bytes);
            return 0;
        case 'i':
            return integer(true);
        case 'u':
            return integer(false);
        default:
            return zverr::COMMON_WRONG_ARGUMENTS;
    }
}

}  // namespace

ZV_API ZvErrCode ZvVMCreateFromSource(ZvVMProgram** program, const char* text) {
    if (program == nullptr || text == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard([&] {
        auto made = std::make_unique<ZvVMProgram>();
        const ZvErrCode code = NS_ZvVM::Compile(made.get(), text);
        // The caller's pointer is written only on success. On an error code or an exception the
        // unique_ptr deletes the half-made program, and the caller's variable keeps its old
        // content.
        if (code == 0) *program = made.release();
        return code;
    });
}

ZV_API ZvErrCode ZvVMCreateFromBlock(ZvVMProgram** program, const void* block, uint32_t size) {
    if (program == nullptr || block == nullptr || size == 0) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard([&] {
        auto made = std::make_unique<ZvVMProgram>();
        const ZvErrCode code = NS_ZvVM::LoadFromBlock(made.get(), block, size);
        if (code == 0) *program = made.release();
        return code;
    });
}

ZV_API ZvErrCode ZvVMSaveToBlock(ZvVMProgram* program, void* buffer, uint32_t* size) {
    if (program == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvVM::SaveToBlock(program, buffer, size);
}

ZV_API ZvErrCode ZvVMExecute(ZvVMProgram* program, ZvVMEnvironment* environment,
                             ZvVMVariant** result) {
    return Guard([&] { return NS_ZvVM::Execute(program, environment, result); });
}

ZV_API ZvErrCode ZvVMFree(ZvVMProgram* program) {
    if (program == nullptr) return 0;
    // The deinit functions receive the program, so they must run before it is deleted. The program
    // goes even when one of them fails; the code only reports that, and the caller must not free
    // it again.
    const ZvErrCode code = Guard([&] { return NS_ZvVM::UnbindExternals(program); });
    delete program;
    return code;
}

ZV_API ZvErrCode ZvVMCreateEnvironment(ZvVMEnvironment** environment) {
    if (environment == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The non-throwing form of new turns a failed allocation into a null, which becomes a code
    // without needing Guard.
    auto* made = new (std::nothrow) ZvVMEnvironment();
    if (made == nullptr) return zverr::COMMON_NO_MEMORY;
    *environment = made;
    return 0;
}

ZV_API ZvErrCode ZvVMFreeEnvironment(ZvVMEnvironment* environment) {
    delete environment;
    return 0;
}

ZV_API ZvErrCode ZvVMEnvironmentGetVar(ZvVMEnvironment* environment, const char* name,
                                       ZvVMVariant** value) {
    if (environment == nullptr || name == nullptr || value == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard([&] {
        const ZvVMVariant* found = environment->Find(name);
        if (found == nullptr) return zverr::VM_VARIABLE_NOT_SET;
        // The caller gets a copy of its own, so later changes to the variable do not touch it.
        // Until NewVariant has succeeded the copy belongs to this function, which is why the
        // handler frees it before passing the exception on.
        ZvVMVariant copy = NS_ZvVM::NoValue();
        NS_ZvVM::CopyInto(copy, *found);
        try {
            *value = NS_ZvVM::NewVariant(copy);
        } catch (...) {
            NS_ZvVM::Free(copy);
            throw;
        }
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvVMEnvironmentSetVar(ZvVMEnvironment* environment, const char* name,
                                       const void* data, uint64_t data_size, const char* type,
                                       uint32_t field_size, uint32_t precision) {
    if (environment == nullptr || name == nullptr || data == nullptr || type == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard([&] {
        ZvVMVariant value;
        const ZvErrCode code = FromFieldForm(data, data_size, type, field_size, precision, value);
        if (code != 0) return code;
        // From here SetVariable owns the value. It has a guard of its own, so a failure inside it
        // comes back as a code.
        return SetVariable(environment, name, value);
    });
}

ZV_API ZvErrCode ZvVMEnvironmentSetVarINT32(ZvVMEnvironment* environment, const char* name,
                                            int32_t value) {
    return SetNumber(environment, name, ZV_VM_INT32, value);
}
ZV_API ZvErrCode ZvVMEnvironmentSetVarINT64(ZvVMEnvironment* environment, const char* name,
                                            int64_t value) {
    return SetNumber(environment, name, ZV_VM_INT64, value);
}
ZV_API ZvErrCode ZvVMEnvironmentSetVarUINT32(ZvVMEnvironment* environment, const char* name,
                                             uint32_t value) {
    return SetNumber(environment, name, ZV_VM_UINT32, value);
}
ZV_API ZvErrCode ZvVMEnvironmentSetVarUINT64(ZvVMEnvironment* environment, const char* name,
                                             uint64_t value) {
    return SetNumber(environment, name, ZV_VM_UINT64, value);
}
ZV_API ZvErrCode ZvVMEnvironmentSetVarDOUBLE(ZvVMEnvironment* environment, const char* name,
                                             double value) {
    return SetNumber(environment, name, ZV_VM_DOUBLE, value);
}

ZV_API ZvErrCode ZvVMEnvironmentSetVarBCD(ZvVMEnvironment* environment, const char* name,
                                          const ZvBCDII* value, uint32_t type) {
    if (environment == nullptr || name == nullptr || value == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard([&] {
        // The caller's type is handed on as the decimal type, in the form of length and precision
        // that the field form builds.
        return SetVariable(environment, name, NS_ZvVM::MakeWithLength(ZV_VM_BCD, value, type));
    });
}

ZV_API ZvErrCode ZvVMEnvironmentSetVarSTR(ZvVMEnvironment* environment, const char* name,
                                          const char* text) {
    if (environment == nullptr || name == nullptr || text == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard(
        [&] { return SetVariable(environment, name, NS_ZvVM::MakeText(text, std::strlen(text))); });
}

ZV_API ZvErrCode ZvVMEnvironmentSetVarREC(ZvVMEnvironment* environment, const char* name,
                                          ZvDBRecord* record) {
    // SetNumber checks only the environment and the name, so a null record has to be refused here.
    // The variable stores the pointer itself, and this code takes no reference to the record. The
    // ACL setter below works the same way.
    if (record == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return SetNumber(environment, name, ZV_VM_REC, record);
}

ZV_API ZvErrCode ZvVMEnvironmentSetVarACL(ZvVMEnvironment* environment, const char* name,
                                          NS_ZvACL::ZvACL* acl) {
    if (acl == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return SetNumber(environment, name, ZV_VM_ACL, acl);
}

ZV_API ZvErrCode ZvVMPopVariable(ZvVMProgram* program, ZvVMVariant** value) {
    if (program == nullptr || value == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Entries below extern_floor are out of the caller's reach. With a floor of 3 and three
    // entries on the stack there is nothing to pop, and a fourth entry can be popped.
    if (program->stack.size() <= program->extern_floor) return zverr::VM_STACK_BOUNDS_EXCEEDED;
    ZvVMVariant* out = nullptr;
    try {
        // The heap variant is made before the entry leaves the stack, so running out of memory
        // leaves the stack unchanged. The value moves to the caller and is not copied.
        out = NS_ZvVM::NewVariant(program->stack.back());
    } catch (...) {
        return zverr::COMMON_NO_MEMORY;
    }
    program->stack.pop_back();
    *value = out;
    return 0;
}

ZV_API ZvErrCode ZvVMTopVariable(ZvVMProgram* program, ZvVMVariant** value) {
    if (program == nullptr || value == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (program->stack.size() <= program->extern_floor) return zverr::VM_STACK_BOUNDS_EXCEEDED;
    return Guard([&] {
        // Unlike a pop, the entry stays on the stack and keeps its value, so the caller must get a
        // copy. Handing out the entry itself would have the same storage freed twice.
        ZvVMVariant copy = NS_ZvVM::NoValue();
        NS_ZvVM::CopyInto(copy, program->stack.back());
        try {
            *value = NS_ZvVM::NewVariant(copy);
        } catch (...) {
            NS_ZvVM::Free(copy);
            throw;
        }
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvVMPushVariable(ZvVMProgram* program, int32_t kind, const void* value) {
    if (program == nullptr || value == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guard([&] {
        ZvVMVariant v = NS_ZvVM::MakeForPush(kind, value);
        try {
            program->stack.push_back(v);
        } catch (...) {
            // The stack did not take the variant, so it is still owned here.
            NS_ZvVM::Free(v);
            throw;
        }
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvVMVariantFree(ZvVMVariant* value) {
    if (value == nullptr) return 0;
    // The content goes first and the heap cell second, since Free needs the cell to find what to
    // release. This is the counterpart of NewVariant and fits what the get, pop and top exports
    // return.
    NS_ZvVM::Free(*value);
    NS_ZvVM::DeleteVariant(value);
    return 0;
}
