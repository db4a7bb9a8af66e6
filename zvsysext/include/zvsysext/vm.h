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
