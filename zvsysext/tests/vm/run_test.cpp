// Runs through the exports, from filter text or from hand-made blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record/record_test_util.h"
#include "vm_hex.h"
#include "zvsysext/acl.h"
#include "zvsysext/vm.h"
#include "zvtest/log_capture.h"

namespace {

using vmtest::Bytes;

struct Env {
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    // ASSERT_EQ returns from the enclosing function and cannot be used in a constructor, so a
    // failure here is recorded and the test goes on.
    Env() { EXPECT_EQ(ZvVMCreateEnvironment(&env), 0u); }
    ~Env() { ZvVMFreeEnvironment(env); }
};

struct Program {
    ZvVMProgram* p = nullptr;
    // p is still null when creation failed, and ZvVMFree accepts null.
    ~Program() { ZvVMFree(p); }
};

// "KIND value", or the code's name.
std::string Show(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_NONE:
            return "NONE";
        case ZV_VM_INT32:
            return "INT32 " + std::to_string(v.i32);
        case ZV_VM_INT64:
            return "INT64 " + std::to_string(v.i64);
        case ZV_VM_UINT32:
            return "UINT32 " + std::to_string(v.u32);
        case ZV_VM_UINT64:
            return "UINT64 " + std::to_string(v.u64);
        case ZV_VM_DOUBLE:
            return "DOUBLE " + std::to_string(v.dbl);
        case ZV_VM_BCD: {
            char text[80];
            ZvBCDIIFormat(text, &v.bcd, -1, 0);
            return "BCD " + std::string(text);
        }
        case ZV_VM_STR:
        case ZV_VM_STRREF:
            // The length counts the terminating zero, so 'abc' shows as 4. The text is printed up
            // to its first zero, so a string with zeros inside shows its full length but only its
            // beginning.
            return (v.kind == ZV_VM_STR ? "STR " : "STRREF ") + std::to_string(v.str.length) +
                   " '" + std::string(v.str.text ? v.str.text : "") + "'";
        default:
            return "kind " + std::to_string(v.kind);
    }
}

// The result is owned by the caller and is set only on success, so it is shown and freed after the
// code has been checked.
std::string RunOn(ZvVMProgram* program, NS_ZvVM::ZvVMEnvironment* env) {
    ZvVMVariant* result = nullptr;
    const ZvErrCode code = ZvVMExecute(program, env, &result);
    if (code != 0) return ZvErrGetDescrStr(code);
    const std::string text = Show(*result);
    ZvVMVariantFree(result);
    return text;
}

std::string RunText(const char* text, NS_ZvVM::ZvVMEnvironment* env) {
    Program program;
    const ZvErrCode code = ZvVMCreateFromSource(&program.p, text);
    // The prefix keeps compile errors apart from run errors. An expected text without it, such as
    // that of "(extern f)" with no define, therefore says that the text compiled and failed when
    // it was run.
    if (code != 0) return std::string("compile ") + ZvErrGetDescrStr(code);
    return RunOn(program.p, env);
}

// A block around hand-made code.
std::vector<uint8_t> Block(const std::string& code_hex) {
    std::vector<uint8_t> code = Bytes(code_hex);
    // Sixteen bytes of header, read as four little-endian words, come before the code. The last
    // word is the size of the whole block and is filled in below.
    std::vector<uint8_t> block = Bytes("21424300 10000000 00000000 00000000");
    block.insert(block.end(), code.begin(), code.end());
    // Two bytes of the size are written, so a block must stay under 65536 bytes. With 17 bytes of
    // code the size is 33, stored as 21 00.
    block[12] = static_cast<uint8_t>(block.size());
    block[13] = static_cast<uint8_t>(block.size() >> 8);
    return block;
}

std::string RunCode(const std::string& code_hex, NS_ZvVM::ZvVMEnvironment* env) {
    const std::vector<uint8_t> block = Block(code_hex);
    Program program;
    const ZvErrCode code =
        ZvVMCreateFromBlock(&program.p, block.data(), static_cast<uint32_t>(block.size()));
    // As with "compile " above, a missing "load " in an expected text means that the block was
    // accepted and the run itself failed.
    if (code != 0) return std::string("load ") + ZvErrGetDescrStr(code);
    return RunOn(program.p, env);
}

// The cases share one environment and run in order: "(set b (* a 2))" stores 10 in b, and "(+ b
// 1)" after it needs that value to give 11.
TEST(VmRun, FilterTexts) {
    Env e;
    ASSERT_EQ(ZvVMEnvironmentSetVarINT32(e.env, "a", 5), 0u);
    ASSERT_EQ(ZvVMEnvironmentSetVarSTR(e.env, "s", "hello"), 0u);
    ASSERT_EQ(ZvVMEnvironmentSetVarSTR(e.env, "addr", "node@FIRM_x.app"), 0u);
    ASSERT_EQ(ZvVMEnvironmentSetVarSTR(e.env, "addr2", "a_FIRM_b.app"), 0u);
    ASSERT_EQ(ZvVMEnvironmentSetVarSTR(e.env, "plain", "node.app"), 0u);
    // Integer literals are UINT32 while a is INT32, and the order of the operands shows in the
    // result: "(* a 2)" gives INT64 but "(- 7 a)" stays UINT32. "or" yields its first non-zero
    // operand unchanged, hence INT32 5, and "and" yields the zero it met or else the last operand.
    // substr takes a zero-based start and a count that is cut at the end of the string, so 3 and
    // 10 on 'hello' give 'lo'. set0 leaves no value, so alone it ends in a stack underflow.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"(= a 5)", "UINT32 1"},
        {"(!= a 5)", "UINT32 0"},
        {"(+ a 1 2)", "INT64 8"},
        {"(- 7 a)", "UINT32 2"},
        {"(if (> a 3) \"big\" \"small\")", "STRREF 4 'big'"},
        {"(or 0 a 7)", "INT32 5"},
        {"(and 1 0 a)", "UINT32 0"},
        {"(and a 2)", "UINT32 2"},
        {"(seq1)", "UINT32 1"},
        {"(seq1 1 2 3)", "UINT32 3"},
        {"(seq 1 2)", "UINT32 2"},
        {"(set b (* a 2))", "INT64 10"},
        {"(+ b 1)", "INT64 11"},
        {"(seq1 (set0 c 3) c)", "UINT32 3"},
        {"(substr s 5 1)", "STR 1 ''"},
        {"(substr s 3 10)", "STR 3 'lo'"},
        {"(substr s 1 2)", "STR 3 'el'"},
        {"(substr \"abc\" a 1)", "VM:WRONG_VARIABLE_TYPE"},
        {"(firm addr)", "STR 5 'node'"},
        {"(firm addr2)", "STR 5 'FIRM'"},
        {"(firm plain)", "STR 1 ''"},
        {"(+ s \" world\")", "STR 12 'hello world'"},
        {"(= 1.5 1.50)", "UINT32 1"},
        {"(+ 1.5 1)", "BCD 2.5"},
        {"(/ 1 0)", "VM:VAR_ZERO"},
        {"(if \"x\" 1 2)", "VM:WRONG_VARIABLE_TYPE"},
        {"(= nobody 1)", "VM:VARIABLE_NOT_SET"},
        {"(extern f)", "VM:VARIABLE_NOT_SET"},
        {"(set0 x 1)", "VM:STACK_UNDERFLOW"},
        {"(empty r)", "NONE"},
        {"(empty r x)", "VM:VARIABLE_NOT_SET"},
        {"(field a x)", "VM:WRONG_VARIABLE_TYPE"},
        {"(check a \"u\" \"r\")", "VM:WRONG_VARIABLE_TYPE"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunText(c.text, e.env), c.expected) << c.text;
}

TEST(VmRun, HandMadeAndHostileCode) {
    Env e;
    zvtest::CaptureLog();
    // Offsets count from the first byte after the header. An LDC takes 9 bytes, an opcode, a type
    // word and a four-byte value, and a jump takes 5. An LDC followed by a jump is therefore 14
    // bytes long: target 0E is exactly its end and 0F is one too far. In "10 04000000" the target
    // 4 lies within the jump's own operand, before the next instruction, so it counts as a
    // backward jump.
    struct Case {
        const char* code;
        const char* expected;
        const char* line;  // the logged error line, when one is expected
    } cases[] = {
        {"01 03000000 01000000", "UINT32 1", nullptr},
        {"01 06000000 01000000", "VM:ILLEGAL_OPCODE",
         "Error get byte code var of LDC byte code offset 4"},
        {"01 03000000 0100", "VM:ILLEGAL_OPCODE", "Error get byte code data copy"},
        {"1E", "VM:ILLEGAL_OPCODE", "Error execute byte code offset 0"},
        // A jump to the code's size ends the run; one byte further fails.
        {"01 03000000 07000000 10 0E000000", "UINT32 7", nullptr},
        {"01 03000000 07000000 10 0F000000", "VM:ILLEGAL_OPCODE", "Error get byte code jump"},
        // Backward jumps are refused, so a run always ends.
        {"01 03000000 07000000 10 00000000", "VM:ILLEGAL_OPCODE", "Error get byte code jump"},
        {"10 04000000", "VM:ILLEGAL_OPCODE", "Error get byte code jump"},
        // A str operand must end in its zero, within the code.
        {"00 02000000 6162", "VM:ILLEGAL_OPCODE", "Error get byte code string pointer  byte"},
        {"00 00000000", "VM:ILLEGAL_OPCODE", "Error get byte code string pointer "},
        {"00 FFFFFFFF 00", "VM:ILLEGAL_OPCODE", "Error get byte code string pointer "},
        {"02 07000000 03000000 616200", "STRREF 3 'ab'", nullptr},
        {"02 01000000 03000000 616200", "VM:ILLEGAL_OPCODE", "Error get byte code var of LDCS"},
        // LDCB: the size must be the stored size of its type word.
        {"03 08000000 04000000 0102 0132", "BCD 1.5", nullptr},
        {"03 08000000 05000000 0102 013200", "VM:ILLEGAL_OPCODE",
         "Error get byte code var of LDCB"},
        {"03 08000000 28000000 0102 0132", "VM:ILLEGAL_OPCODE", "Error get byte code var of LDCB"},
        {"03 08000000 04000000 0140 0132", "VM:ILLEGAL_OPCODE", "Error get byte code var of LDCB"},
        {"03 08000000 04000000 0102 6532", "COMMON:WRONG_ARGUMENTS",
         "Error get byte code var of LDCB"},
        {"03 07000000 04000000 0102 0132", "VM:ILLEGAL_OPCODE", "Error get byte code var of LDCB"},
        // SEQ1_END needs its mark.
        {"1D", "VM:FUNCTION_EXEC_ERROR", "Error Unexpected stack size"},
        {"01 03000000 01000000 1C 13 1D", "VM:FUNCTION_EXEC_ERROR", "Error Unexpected stack size"},
        // EXTERN's count must be within the stack.
        {"01 01000000 FFFFFFFF 02 07000000 02000000 6600 18", "VM:VARIABLE_NOT_SET", nullptr},
        {"", "NONE", nullptr},
        {"13", "VM:STACK_UNDERFLOW", "Error pop"},
        {"01 03000000 01000000 13", "VM:STACK_UNDERFLOW", "Error pop"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunCode(c.code, e.env), c.expected) << c.code;
    // The log is gathered over all the cases and searched once, so a match tells that the line was
    // written during the table, not by which case.
    const std::string log = zvtest::GetCapturedLog();
    for (const Case& c : cases)
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << c.code << "\n" << log;
        }
}

TEST(VmRun, MarksAreEmptiedWhenARunStarts) {
    Env e;
    // LDV x; JMPF end-1; SEQ1_BEGIN; LDV missing; (end-1:) SEQ1_END
    const std::string code = "00 02000000 7800 0F 14000000 1C 00 02000000 6D00 1D";
    const std::vector<uint8_t> block = Block(code);
    Program program;
    ASSERT_EQ(ZvVMCreateFromBlock(&program.p, block.data(), static_cast<uint32_t>(block.size())),
              0u);
    ZvVMEnvironmentSetVarINT32(e.env, "x", 1);
    EXPECT_EQ(RunOn(program.p, e.env), "VM:VARIABLE_NOT_SET");  // a mark left behind
    // With x at 0 the run goes straight to SEQ1_END. If the mark of the failed run were still
    // there, it would be accepted and this run would not report the missing mark.
    ZvVMEnvironmentSetVarINT32(e.env, "x", 0);
    EXPECT_EQ(RunOn(program.p, e.env), "VM:FUNCTION_EXEC_ERROR");
}

TEST(VmRun, RecordFieldsThroughFieldEmptyAndNull) {
    auto table = zvtest::Table("t", {"status,i4", "amount,d5.1", "gone,i4", "name,c8"});
    // The environment works on this record and not on a copy: what the texts empty or set to null
    // is read back through record.get() below.
    auto record = zvtest::Record(table.get());
    const int32_t one = 1;
    ZvBCDII amount;
    ZvBCDIIInit(&amount, ZV_BCD_TYPE(5, 1));
    ZvBCDIIGetFromStr(&amount, "12.5");
    ASSERT_EQ(ZvRecordSetField(record.get(), "status", &one, 4), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "amount", &amount, 5), 0u);
    ASSERT_EQ(ZvRecordSetFieldNull(record.get(), "gone"), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "name", "abc", 4), 0u);
    Env e;
    ASSERT_EQ(ZvVMEnvironmentSetVarREC(e.env, "rec", record.get()), 0u);
    // This has to come before the empty and null texts, which change both fields: status is 1 and
    // amount 12.5 here.
    EXPECT_EQ(RunText("(and (= (field rec status) 1) (> (field rec amount) 0))", e.env),
              "UINT32 1");
    // A null field reads as the zero of its type, not as an error.
    EXPECT_EQ(RunText("(field rec gone)", e.env), "INT32 0");
    EXPECT_EQ(RunText("(field rec name)", e.env), "STR 4 'abc'");
    EXPECT_EQ(RunText("(field rec nosuch)", e.env), "DB:NO_SUCH_FIELD");
    // empty leaves no value of its own, so seq1 gives the UINT32 1 it also gives with no operands.
    // Afterwards amount reads as 0.0, while gone, null from the start, is still null.
    EXPECT_EQ(RunText("(seq1 (empty rec amount gone))", e.env), "UINT32 1");
    EXPECT_EQ(RunText("(field rec amount)", e.env), "BCD 0.0");
    int is_null = 0;
    ASSERT_EQ(ZvRecordIsFieldNullByIndex(record.get(), 2, &is_null), 0u);
    EXPECT_EQ(is_null, 1);
    EXPECT_EQ(RunText("(seq1 (null rec status))", e.env), "UINT32 1");
    ASSERT_EQ(ZvRecordIsFieldNullByIndex(record.get(), 0, &is_null), 0u);
    EXPECT_EQ(is_null, 1);
    // A long field name is looked up whole.
    const std::string long_name = "(field rec " + std::string(100, 'n') + ")";
    EXPECT_EQ(RunText(long_name.c_str(), e.env), "DB:NO_SUCH_FIELD");
}

// FIELD learns the field's position for the table it met last: records of
// other tables, with the field elsewhere or of another type, and a record
// that has the field unset, read as a look-up by name reads them.
TEST(VmRun, AFieldSiteFollowsTheRecordsItIsGiven) {
    zvtest::CaptureLog();
    // x is the first field and an i4 in one table, but the third field and a double in the other,
    // so a position or type kept from the wrong table would show in the result.
    auto first = zvtest::Table("a", {"x,i4", "y,c8"});
    auto second = zvtest::Table("b", {"y,c8", "z,i2", "x,f"});
    auto a = zvtest::Record(first.get());
    auto b = zvtest::Record(second.get());
    auto unset = zvtest::Record(first.get());
    const int32_t seven = 7;
    const double half = 0.5;
    ASSERT_EQ(ZvRecordSetField(a.get(), "x", &seven, 4), 0u);
    ASSERT_EQ(ZvRecordSetField(b.get(), "x", &half, 8), 0u);
    Env e;
    Program program;
    ASSERT_EQ(ZvVMCreateFromSource(&program.p, "(field rec x)"), 0u);
    // The order matters: the tables alternate in both directions, then comes a record of a table
    // already seen whose x is unset, and the last run shows that this error does not disturb the
    // next look-up.
    const struct {
        ZvDBRecord* record;
        const char* expected;
    } runs[] = {{a.get(), "INT32 7"},
                {b.get(), "DOUBLE 0.500000"},
                {a.get(), "INT32 7"},
                {unset.get(), "DB:FIELD_NOT_SET"},
                {b.get(), "DOUBLE 0.500000"}};
    for (const auto& run : runs) {
        ASSERT_EQ(ZvVMEnvironmentSetVarREC(e.env, "rec", run.record), 0u);
        EXPECT_EQ(RunOn(program.p, e.env), run.expected);
    }
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("ZvRecordGetFieldEx error;rec"), std::string::npos) << log;
    EXPECT_NE(log.find("fld_name 'x'"), std::string::npos) << log;
}

// Code is decoded once at each offset a run reaches, whatever instruction
// boundaries other runs took: a jump into another instruction's operands
// reads what starts there, and malformed code fails only the runs that
// reach it, every time with the same error.
TEST(VmRun, CodeIsDecodedWhereRunsReachIt) {
    zvtest::CaptureLog();
    // LDV x; JMPF 21; LDCS of 15 bytes holding (at 21) LDC 5; JMP 36.
    const std::string inside =
        "00 02000000 7800 0F 15000000 02 07000000 0F000000 01 03000000 05000000 10 24000000 00";
    // LDV x; JMPF 13; an unknown opcode; (13:) LDC 7.
    const std::string malformed = "00 02000000 7800 0F 0D000000 1E 01 03000000 07000000";
    // In the first program LDCS starts at 12 and its 15 bytes of data fill 21 to 35. With x at 0
    // the jump lands on 21, runs the LDC hidden there and then the jump to 36, the end of the
    // code, leaving 5. With another x the same bytes are loaded as a string, which prints as 01 03
    // because the third byte is zero. In the second program the unknown opcode is at 12 and the
    // jump goes past it to 13.
    struct Runs {
        const std::string& code;
        const char* if_true;
        const char* if_false;
    } programs[] = {{inside, "STRREF 15 '\x01\x03'", "UINT32 5"},
                    {malformed, "VM:ILLEGAL_OPCODE", "UINT32 7"}};
    for (const Runs& r : programs) {
        const std::vector<uint8_t> block = Block(r.code);
        Program program;
        ASSERT_EQ(
            ZvVMCreateFromBlock(&program.p, block.data(), static_cast<uint32_t>(block.size())), 0u);
        Env e;
        // Both paths are repeated and mixed, so whatever one run decoded is there when the other
        // path is taken next.
        for (int32_t x : {0, 1, 1, 0, 1}) {
            ASSERT_EQ(ZvVMEnvironmentSetVarINT32(e.env, "x", x), 0u);
            EXPECT_EQ(RunOn(program.p, e.env), x ? r.if_true : r.if_false) << r.code << " x " << x;
        }
    }
    const std::string log = zvtest::GetCapturedLog();
    size_t lines = 0;
    for (size_t at = log.find("Error execute byte code offset 12"); at != std::string::npos;
         at = log.find("Error execute byte code offset 12", at + 1))
        ++lines;
    // x is 1 in three of the five runs, and each of those reports the opcode at offset 12 anew.
    // The first program does not fail, so it adds no lines.
    EXPECT_EQ(lines, 3u) << log;
}

TEST(VmRun, CheckAsksACompiledList) {
    ZvACLAdm* adm = nullptr;
    ASSERT_EQ(ZvACLAdmCreate(&adm), 0u);
    ASSERT_EQ(ZvACLAdmAddUser(adm, "ann"), 0u);
    ASSERT_EQ(ZvACLAdmAddUser(adm, "bob"), 0u);
    ASSERT_EQ(ZvACLAdmUserGrantRight(adm, "ann", "trade"), 0u);
    NS_ZvACL::ZvACL* acl = nullptr;
    ASSERT_EQ(ZvACLCreateFromAdm(adm, &acl), 0u);
    // The list has to stand on its own: its source is freed before the first question is asked.
    ZvACLAdmFree(adm);
    Env e;
    ASSERT_EQ(ZvVMEnvironmentSetVarACL(e.env, "acl", acl), 0u);
    ASSERT_EQ(ZvVMEnvironmentSetVarSTR(e.env, "who", "ann"), 0u);
    EXPECT_EQ(RunText("(check acl who \"trade\")", e.env), "UINT32 1");
    EXPECT_EQ(RunText("(check acl \"bob\" \"trade\")", e.env), "UINT32 0");
    // An unknown user is answered with 0, just like a known user without the right; it is not an
    // error.
    EXPECT_EQ(RunText("(check acl \"nobody\" \"trade\")", e.env), "UINT32 0");
    // The name of the right may be computed while the program runs. The next text fails because
    // the first operand must be a list, and who is a string.
    EXPECT_EQ(RunText("(check acl who (+ \"tra\" \"de\"))", e.env), "UINT32 1");
    EXPECT_EQ(RunText("(check who who \"trade\")", e.env), "VM:WRONG_VARIABLE_TYPE");
    ZvACLFree(acl);
}

TEST(VmRun, InterfaceContracts) {
    Env e;
    Program program;
    ASSERT_EQ(ZvVMCreateFromSource(&program.p, "(= a 1)"), 0u);
    uint32_t size = 0;
    // With no buffer the call stores the needed size and returns a code of its own, not 0, so a
    // caller must not take this code for a failure.
    EXPECT_EQ(ZvVMSaveToBlock(program.p, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    std::vector<uint8_t> block(size);
    EXPECT_EQ(ZvVMSaveToBlock(program.p, block.data(), &size), 0u);
    // The code is LDV a in 7 bytes, LDC UINT32 1 in 9 and a one-byte comparison. With the 16 bytes
    // of header that makes 33, the 21 in the last header word.
    EXPECT_EQ(vmtest::Hex(block), vmtest::Strip("21424300 10000000 00000000 21000000"
                                                "00 02000000 6100 01 03000000 01000000 09"));
    EXPECT_EQ(ZvVMSaveToBlock(nullptr, nullptr, &size), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvVMExecute(program.p, nullptr, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvVMCreateFromSource(nullptr, "(= a 1)"), zverr::COMMON_WRONG_ARGUMENTS);
    // A made-up address that is compared and not dereferenced. It shows that a failed creation
    // leaves the caller's pointer as it was.
    ZvVMProgram* untouched = reinterpret_cast<ZvVMProgram*>(0x1);
    EXPECT_EQ(ZvVMCreateFromSource(&untouched, "(= a"), zverr::VM_SYNTAX_ERROR);
    EXPECT_EQ(untouched, reinterpret_cast<ZvVMProgram*>(0x1));
    EXPECT_EQ(ZvVMCreateFromBlock(&untouched, block.data(), 0), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvVMFree(nullptr), 0u);
    EXPECT_EQ(ZvVMFreeEnvironment(nullptr), 0u);
    EXPECT_EQ(ZvVMVariantFree(nullptr), 0u);

    // Without a result pointer the values stay for the caller.
    Program seq;
    ASSERT_EQ(ZvVMCreateFromSource(&seq.p, "(seq 1 \"two\")"), 0u);
    ASSERT_EQ(ZvVMExecute(seq.p, e.env, nullptr), 0u);
    ZvVMVariant* v = nullptr;
    // Reading the top does not remove it: the first pop below returns the same string and the
    // second the 1 beneath it. What either call hands out is the caller's to free.
    ASSERT_EQ(ZvVMTopVariable(seq.p, &v), 0u);
    EXPECT_EQ(Show(*v), "STRREF 4 'two'");
    ZvVMVariantFree(v);
    ASSERT_EQ(ZvVMPopVariable(seq.p, &v), 0u);
    ZvVMVariantFree(v);
    ASSERT_EQ(ZvVMPopVariable(seq.p, &v), 0u);
    EXPECT_EQ(Show(*v), "UINT32 1");
    ZvVMVariantFree(v);
    // Two values were left by the run and both have been popped, so a third pop is refused.
    EXPECT_EQ(ZvVMPopVariable(seq.p, &v), zverr::VM_STACK_BOUNDS_EXCEEDED);
    const int64_t pushed = -3;
    EXPECT_EQ(ZvVMPushVariable(seq.p, ZV_VM_INT64, &pushed), 0u);
    EXPECT_EQ(ZvVMPushVariable(seq.p, ZV_VM_STR, "text"), 0u);
    zvtest::CaptureLog();
    // Types 11 and 0 are turned down by type, with a log line. Null data for a valid type is a
    // wrong argument, a different code.
    EXPECT_EQ(ZvVMPushVariable(seq.p, 11, &pushed), zverr::VM_WRONG_VARIABLE_TYPE);
    EXPECT_EQ(ZvVMPushVariable(seq.p, 0, &pushed), zverr::VM_WRONG_VARIABLE_TYPE);
    EXPECT_NE(zvtest::GetCapturedLog().find("Error construct variant from string"),
              std::string::npos);
    EXPECT_EQ(ZvVMPushVariable(seq.p, ZV_VM_INT32, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(VmRun, EnvironmentSetters) {
    Env e;
    // data is the raw field content, with numbers in little-endian order, and field_size is the
    // declared width. A null value marks a case that must fail. Numbers need their exact width, so
    // an i4 given 8 bytes is refused. A c field may be longer than its width and ends at its first
    // zero: 'a', 'b', 0, 'z' gives 'ab' with length 3. Without a zero one is added, so 'abc' has
    // length 4.
    struct Case {
        const char* type;
        std::vector<uint8_t> data;
        uint32_t field_size, precision;
        ZvErrCode code;
        const char* value;
    } cases[] = {
        {"i2", {0xFF, 0xFF}, 2, 0, 0, "INT32 -1"},
        {"u2", {0xFF, 0xFF}, 2, 0, 0, "UINT32 65535"},
        {"i1", {0xFF}, 1, 0, 0, "INT32 -1"},
        {"i4", {1, 0, 0, 0, 0, 0, 0, 0}, 4, 0, zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"i8", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 0, 0, "INT64 -2"},
        {"u8", {1, 0, 0, 0, 0, 0, 0, 0}, 8, 0, 0, "UINT64 1"},
        {"a", {'x'}, 1, 0, 0, "UINT32 120"},
        {"t", std::vector<uint8_t>(10), 10, 0, zverr::COMMON_NOT_IMPLEMENTED, nullptr},
        {"b", {1}, 1, 0, zverr::COMMON_NOT_IMPLEMENTED, nullptr},
        {"c", {'a', 'b', 0, 'z'}, 3, 0, 0, "STR 3 'ab'"},
        {"c", {'a', 'b', 'c'}, 3, 0, 0, "STR 4 'abc'"},
        {"c", {'a', 'b'}, 3, 0, zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"f", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 8, 0, 0, "DOUBLE 1.500000"},
        {"f", {0, 0, 0, 0}, 8, 0, zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"d", {0x01, 0x02, 0x01, 0x32}, 5, 2, 0, "BCD 1.50"},
        {"d", {0x01, 0x02, 0x01}, 5, 2, zverr::COMMON_WRONG_ARGUMENTS, nullptr},
        {"q", {1}, 1, 0, zverr::COMMON_WRONG_ARGUMENTS, nullptr},
    };
    for (const Case& c : cases) {
        // A known value is stored before each case, so a failing setter that touched the variable
        // would show as something other than 99.
        ZvVMEnvironmentSetVarINT32(e.env, "v", 99);
        EXPECT_EQ(ZvVMEnvironmentSetVar(e.env, "v", c.data.data(), c.data.size(), c.type,
                                        c.field_size, c.precision),
                  c.code)
            << c.type;
        ZvVMVariant* v = nullptr;
        ASSERT_EQ(ZvVMEnvironmentGetVar(e.env, "v", &v), 0u);
        EXPECT_EQ(Show(*v), c.value ? c.value : "INT32 99") << c.type;
        ZvVMVariantFree(v);
    }
    ASSERT_EQ(ZvVMEnvironmentSetVarSTR(e.env, "empty", ""), 0u);
    ZvVMVariant* v = reinterpret_cast<ZvVMVariant*>(0x1);
    // Names are case-sensitive, and a failed look-up leaves the output pointer alone.
    EXPECT_EQ(ZvVMEnvironmentGetVar(e.env, "Empty", &v), zverr::VM_VARIABLE_NOT_SET);
    EXPECT_EQ(v, reinterpret_cast<ZvVMVariant*>(0x1));
    ASSERT_EQ(ZvVMEnvironmentGetVar(e.env, "empty", &v), 0u);
    EXPECT_EQ(Show(*v), "STR 1 ''");
    ZvVMVariantFree(v);
    EXPECT_EQ(ZvVMEnvironmentSetVarREC(e.env, "r", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvVMEnvironmentSetVarACL(e.env, "r", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    ZvBCDII d;
    ZvBCDIIInit(&d, ZV_BCD_TYPE(3, 2));
    ZvBCDIIGetFromStr(&d, "1.25");
    // The value is converted to the type passed with it: 1.25 with one decimal is rounded to 1.3.
    EXPECT_EQ(ZvVMEnvironmentSetVarBCD(e.env, "d", &d, ZV_BCD_TYPE(4, 1)), 0u);
    EXPECT_EQ(RunText("(seq d)", e.env), "BCD 1.3");
    EXPECT_EQ(ZvVMEnvironmentSetVarBCD(e.env, "d", &d, 0x4020), zverr::COMMON_WRONG_ARGUMENTS);

    // An environment is destroyed whatever its count.
    NS_ZvVM::ZvVMEnvironment* counted = nullptr;
    ASSERT_EQ(ZvVMCreateEnvironment(&counted), 0u);
    ZvVMEnvironmentSetVarSTR(counted, "s", "text");
    reinterpret_cast<IRc*>(counted)->AddRef();
    EXPECT_EQ(ZvVMFreeEnvironment(counted), 0u);
}

// A program that remembers where it found a variable must still read the
// environment it is given, including a new one at a freed one's address.
TEST(VmRun, OneProgramAcrossEnvironments) {
    Program program;
    // The result is x + (x + 1), so 1 gives 3 and 10 gives 21. A stale x or y from an earlier run
    // or environment would change the sum.
    ASSERT_EQ(ZvVMCreateFromSource(&program.p, "(seq1 (set y (+ x 1)) (+ x y))"), 0u);
    for (int32_t x = 1; x <= 3; ++x) {
        Env e;
        ASSERT_EQ(ZvVMEnvironmentSetVarINT32(e.env, "x", x), 0u);
        EXPECT_EQ(RunOn(program.p, e.env), "INT64 " + std::to_string(2 * x + 1));
        // The second run uses the same environment, where y already exists from the first; it must
        // be set again and not reused.
        ASSERT_EQ(ZvVMEnvironmentSetVarINT32(e.env, "x", 10 * x), 0u);
        EXPECT_EQ(RunOn(program.p, e.env), "INT64 " + std::to_string(20 * x + 1));
    }
    // x was found in all the earlier environments but is missing here, so the run must fail and
    // not fall back on a remembered place.
    Env empty;
    EXPECT_EQ(RunOn(program.p, empty.env), "VM:VARIABLE_NOT_SET");
}

TEST(VmRun, OwnedStringsOutliveTheProgram) {
    Env e;
    ZvVMEnvironmentSetVarSTR(e.env, "s", "abc");
    ZvVMProgram* program = nullptr;
    ASSERT_EQ(ZvVMCreateFromSource(&program, "(seq1 (set t (+ s \"def\")) (substr t 1 3))"), 0u);
    ZvVMVariant* result = nullptr;
    ASSERT_EQ(ZvVMExecute(program, e.env, &result), 0u);
    // The program goes before the result is looked at, so the result must not point into its code
    // or stack. t holds 'abcdef', and three characters from position 1 are 'bcd', 4 with the zero.
    EXPECT_EQ(ZvVMFree(program), 0u);
    EXPECT_EQ(Show(*result), "STR 4 'bcd'");
    ZvVMVariantFree(result);
    ZvVMVariant* t = nullptr;
    // The variable that the program set belongs to the environment and must outlive the program as
    // well.
    ASSERT_EQ(ZvVMEnvironmentGetVar(e.env, "t", &t), 0u);
    EXPECT_EQ(Show(*t), "STR 7 'abcdef'");
    ZvVMVariantFree(t);
}

}  // namespace
