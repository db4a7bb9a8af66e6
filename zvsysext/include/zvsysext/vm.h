// The expression machine: filter texts compiled into byte code, byte-code
// blocks, and runs against a variable environment.
//
// Values cross the interface as ZvVMVariant, 48 bytes that callers read
// directly: the kind at offset 0 and the payload from offset 8. A variant
// handed out by a function belongs to the caller, who frees it with
// ZvVMVariantFree; only a STR owns memory (its text). A STRREF (kind 6)
// points at text it does not own: a string constant of a program lives in
// that program's byte code and must not be read after ZvVMFree of the
// program, whether it came back as a result, from the value stack or from a
// variable that the program assigned.
//
// REC and ACL values hold the caller's pointers: the caller keeps the record
// or the list alive while an environment or a run may use it.
//
// No function takes a lock: one program runs one ZvVMExecute at a time, and
// an environment is used by one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zvsys/bcd.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"

class ZvDBRecord;
namespace NS_ZvACL {
class ZvACL;
}
namespace NS_ZvVM {
class ZvVMEnvironment;
}
// A compiled program: its byte code, its run state and the libraries that
// its define statements bound.
struct ZvVMProgram;

// Kinds of a variant.
#define ZV_VM_NONE 0u    // no value
#define ZV_VM_INT32 1u   // int32_t at offset 8
#define ZV_VM_INT64 2u   // int64_t at offset 8
#define ZV_VM_UINT32 3u  // uint32_t at offset 8; every truth value (0 or 1)
#define ZV_VM_UINT64 4u  // uint64_t at offset 8
#define ZV_VM_DOUBLE 5u  // double at offset 8
#define ZV_VM_STRREF 6u  // length (with the terminator) at 8, text at 16, not owned
#define ZV_VM_STR 7u     // as STRREF, the text owned; length 0: no text
#define ZV_VM_BCD 8u     // a typed ZvBCDII from offset 8
#define ZV_VM_REC 9u     // ZvDBRecord* at offset 8, not owned
#define ZV_VM_ACL 10u    // NS_ZvACL::ZvACL* at offset 8, not owned

// A text of a variant: the length counts the terminating zero.
struct ZvVMText {
    uint64_t length;
    char* text;
};

struct ZvVMVariant {
    uint32_t kind;
    uint32_t reserved;
    union {
        int32_t i32;
        int64_t i64;
        uint32_t u32;
        uint64_t u64;
        double dbl;
        ZvVMText str;
        ZvBCDII bcd;
        ZvDBRecord* rec;
        NS_ZvACL::ZvACL* acl;
        uint8_t payload[40];
    };
};
static_assert(sizeof(ZvVMVariant) == 48);
static_assert(offsetof(ZvVMVariant, kind) == 0 && offsetof(ZvVMVariant, payload) == 8);
static_assert(offsetof(ZvVMVariant, str) + offsetof(ZvVMText, length) == 8 &&
              offsetof(ZvVMVariant, str) + offsetof(ZvVMText, text) == 16);
static_assert(offsetof(ZvVMVariant, bcd) == 8);

// The entry points of a library bound by a define statement; each returns
// 0 for success. Init is called once per binding with the define's
// argument; the function once per EXTERN, taking its arguments with
// ZvVMPopVariable / ZvVMTopVariable and leaving results with
// ZvVMPushVariable; deinit once when the program is freed.
typedef uint32_t (*ZvVMExtInitFunc)(ZvVMProgram* program, const char* argument);
typedef uint32_t (*ZvVMExtFunc)(ZvVMProgram* program, NS_ZvVM::ZvVMEnvironment* environment);
typedef uint32_t (*ZvVMExtDeinitFunc)(ZvVMProgram* program);

// ---- The exports. Each returns 0 or a code: COMMON:WRONG_ARGUMENTS for a
// null handle, text or out-parameter, COMMON:NO MEMORY when an allocation
// fails, the VM codes (0xD000..0xD00E) for the machine's own failures, which
// are also written to the process log under "zvvm".

// Programs. On failure the half-built program is destroyed (its libraries
// unbound) and *program is left as it was.
ZV_API ZvErrCode ZvVMCreateFromSource(ZvVMProgram** program, const char* text);
ZV_API ZvErrCode ZvVMCreateFromBlock(ZvVMProgram** program, const void* block, uint32_t size);
// *size becomes the block's size; a null buffer gives COMMON:REAL_SIZE_RETURNED,
// a smaller *size COMMON:BUFFER_TOO_SMALL.
ZV_API ZvErrCode ZvVMSaveToBlock(ZvVMProgram* program, void* buffer, uint32_t* size);
// Runs the program from its first byte. With `result`, the top value is
// popped into a new variant (kind 0 for a program without code); without,
// the values stay on the value stack for ZvVMPopVariable.
ZV_API ZvErrCode ZvVMExecute(ZvVMProgram* program, NS_ZvVM::ZvVMEnvironment* environment,
                             ZvVMVariant** result);
// Calls every bound library's deinit entry, releases the libraries and
// destroys the program: 0, or the first deinit's non-zero result, or
// COMMON:SYSCALL_FAILED. Every STRREF into this program's code (results,
// values left on its stack, variables it assigned from string constants)
// dangles from here on. Null gives 0.
ZV_API ZvErrCode ZvVMFree(ZvVMProgram* program);

// Environments.
ZV_API ZvErrCode ZvVMCreateEnvironment(NS_ZvVM::ZvVMEnvironment** environment);
// Destroys the environment whatever its reference count; null gives 0.
ZV_API ZvErrCode ZvVMFreeEnvironment(NS_ZvVM::ZvVMEnvironment* environment);
// A copy of the variable; VM:VARIABLE_NOT_SET (nothing written) when absent.
ZV_API ZvErrCode ZvVMEnvironmentGetVar(NS_ZvVM::ZvVMEnvironment* environment, const char* name,
                                       ZvVMVariant** value);
// A value in record-field form, converted by the type text's letter: a
// UINT32, i/u INT32/UINT32/INT64/UINT64, f DOUBLE (8 bytes), c STR of
// field_size bytes (terminated), d/s BCD of type (field_size, precision);
// b, t, w, z give COMMON:NOT_IMPLEMENTED; a size that does not match
// COMMON:WRONG_ARGUMENTS.
ZV_API ZvErrCode ZvVMEnvironmentSetVar(NS_ZvVM::ZvVMEnvironment* environment, const char* name,
                                       const void* data, uint64_t data_size, const char* type,
                                       uint32_t field_size, uint32_t precision);
ZV_API ZvErrCode ZvVMEnvironmentSetVarINT32(NS_ZvVM::ZvVMEnvironment* environment,
                                            const char* name, int32_t value);
ZV_API ZvErrCode ZvVMEnvironmentSetVarINT64(NS_ZvVM::ZvVMEnvironment* environment,
                                            const char* name, int64_t value);
ZV_API ZvErrCode ZvVMEnvironmentSetVarUINT32(NS_ZvVM::ZvVMEnvironment* environment,
                                             const char* name, uint32_t value);
ZV_API ZvErrCode ZvVMEnvironmentSetVarUINT64(NS_ZvVM::ZvVMEnvironment* environment,
                                             const char* name, uint64_t value);
ZV_API ZvErrCode ZvVMEnvironmentSetVarDOUBLE(NS_ZvVM::ZvVMEnvironment* environment,
                                             const char* name, double value);
// The decimal copied into the type word (rescaled).
ZV_API ZvErrCode ZvVMEnvironmentSetVarBCD(NS_ZvVM::ZvVMEnvironment* environment, const char* name,
                                          const ZvBCDII* value, uint32_t type);
ZV_API ZvErrCode ZvVMEnvironmentSetVarSTR(NS_ZvVM::ZvVMEnvironment* environment, const char* name,
                                          const char* text);
// The record and the list are held by pointer: the caller keeps them alive.
ZV_API ZvErrCode ZvVMEnvironmentSetVarREC(NS_ZvVM::ZvVMEnvironment* environment, const char* name,
                                          ZvDBRecord* record);
ZV_API ZvErrCode ZvVMEnvironmentSetVarACL(NS_ZvVM::ZvVMEnvironment* environment, const char* name,
                                          NS_ZvACL::ZvACL* acl);

// The value stack, for external functions during a run and for callers
// after one. Pop and top refuse (VM:STACK_BOUNDS_EXCEEDED) once the stack is
// not deeper than the current external function's arguments allow.
ZV_API ZvErrCode ZvVMPopVariable(ZvVMProgram* program, ZvVMVariant** value);
ZV_API ZvErrCode ZvVMTopVariable(ZvVMProgram* program, ZvVMVariant** value);
// Pushes a variant made from the value: kinds 1-5, 9, 10 read 4 or 8 bytes
// at `value`; 6 and 7 a zero-terminated text (6 keeps the caller's pointer,
// 7 copies); 8 a ZvBCDII. Another kind gives VM:WRONG_VARIABLE_TYPE.
ZV_API ZvErrCode ZvVMPushVariable(ZvVMProgram* program, int32_t kind, const void* value);
// Frees a variant handed out by the functions above (and a STR's text);
// null gives 0.
ZV_API ZvErrCode ZvVMVariantFree(ZvVMVariant* value);
