/*
 * Pins down what the compiler makes of source text: the exact code bytes for each accepted form,
 * and the error code, logged message and source position for each rejected one. Both are tables of
 * cases run through CompileText, which hands back a program or, on failure, a null one with a
 * code. Message and position reach the tests only through the captured log. Further tests cover
 * the decimal point under another locale and very deep or very long input.
 */
#include <gtest/gtest.h>

#include <string>

#include "zvtest/log_capture.h"
#include "vm_test_util.h"

namespace {

using vmtest::CompileText;
using vmtest::Strip;

// The hex is spaced by instruction for reading; Strip takes the spaces out before the comparison.
struct BytesCase {
    const char* text;
    const char* hex;
};

TEST(VmCompiler, CompilesEachFormToItsBytes) {
    // Names and strings carry a length that counts their final zero, so a is 02000000 6100. Jump
    // targets are absolute offsets into the code: in (or a b) the load of a takes 7 bytes, the
    // jump 5, the byte 13 one and the load of b 7, so the target is 20 = 0x14. Integer constants
    // take the narrowest type tried: 4294967295 fits 32 bits and 4294967296 goes to 64, but
    // -2147483648 is already stored in 64. A leading zero does not mean octal: 012 is 12 = 0x0C.
    const BytesCase cases[] = {
        {"(= a 1)", "00 02000000 6100 01 03000000 01000000 09"},
        // JMPF to the LDC of 2 (26), JMP to the end (35).
        {"(if c 1 2)",
         "00 02000000 6300 0F 1A000000 01 03000000 01000000 10 23000000 01 03000000 02000000"},
        {"(or a b)", "00 02000000 6100 11 14000000 13 00 02000000 6200"},
        {"(and a b c)",
         "00 02000000 6100 12 21000000 13 00 02000000 6200 12 21000000 13 00 02000000 6300"},
        {"(or 1)", "01 03000000 01000000"},
        {"(+ 1 2 3)", "01 03000000 01000000 01 03000000 02000000 05 01 03000000 03000000 05"},
        {"(* a b)", "00 02000000 6100 00 02000000 6200 07"},
        {"(extern f)", "01 03000000 00000000 02 07000000 02000000 6600 18"},
        {"(extern f x 2)",
         "00 02000000 7800 01 03000000 02000000 01 03000000 02000000 02 07000000 02000000 6600 18"},
        {"(seq1)", "1C 1D"},
        {"(seq)", ""},
        {"(empty r)", ""},
        {"(null r)", ""},
        {"(empty r a)", "00 02000000 7200 02 07000000 02000000 6100 16"},
        {"(null r a b)",
         "00 02000000 7200 02 07000000 02000000 6100 1B 00 02000000 7200 02 07000000 02000000 6200 "
         "1B"},
        {"(set x 1)", "01 03000000 01000000 04 02000000 7800"},
        {"(set0 x 1)", "01 03000000 01000000 04 02000000 7800 13"},
        {"(field r s)", "00 02000000 7200 02 07000000 02000000 7300 14"},
        {"(check a u \"r\")",
         "00 02000000 6100 00 02000000 7500 02 07000000 02000000 7200 15"},
        {"(firm a)", "00 02000000 6100 17"},
        {"(substr \"abc\" 1 n)",
         "02 07000000 04000000 61626300 01 03000000 01000000 00 02000000 6E00 1A"},
        {"(!= a b)", "00 02000000 6100 00 02000000 6200 0A"},
        {"(& a b)", "00 02000000 6100 00 02000000 6200 19"},
        // Constants.
        {"(seq -1)", "01 01000000 FFFFFFFF"},
        {"(seq -0)", "01 01000000 00000000"},
        {"(seq 0xFFFFFFFF)", "01 03000000 FFFFFFFF"},
        {"(seq 0x100000000)", "01 04000000 0000000001000000"},
        {"(seq 0x000000000000000000001)", "01 03000000 01000000"},
        {"(seq 100)", "01 03000000 64000000"},
        {"(seq 012)", "01 03000000 0C000000"},
        {"(seq 4294967295)", "01 03000000 FFFFFFFF"},
        {"(seq 4294967296)", "01 04000000 0000000001000000"},
        {"(seq -2147483647)", "01 01000000 01000080"},
        {"(seq -2147483648)", "01 02000000 00000080FFFFFFFF"},
        {"(seq 1.5)", "03 08000000 04000000 0102 0132"},
        {"(seq 10.25)", "03 08000000 04000000 0204 0A19"},
        {"(seq 1.5f)", "01 05000000 000000000000F83F"},
        {"(seq 2F)", "01 05000000 0000000000000040"},
        // Comments, keywords as variables, escapes.
        {"/*/ (= a 1)", "00 02000000 6100 01 03000000 01000000 09"},
        {"(= if 1) /* done */", "00 03000000 696600 01 03000000 01000000 09"},
        {"(seq \"a\\\"b\")", "02 07000000 04000000 61226200"},
        {"(seq \"a\\\\b\\n\")", "02 07000000 05000000 615C626E00"},
        {"(seq \"\")", "02 07000000 01000000 00"},
    };
    for (const BytesCase& c : cases) {
        ZvErrCode code = 0;
        auto program = CompileText(c.text, &code);
        // Stops the test here, since a failed compile leaves no program to read the code from.
        ASSERT_EQ(code, 0u) << c.text;
        EXPECT_EQ(vmtest::Hex(program->code), Strip(c.hex)) << c.text;
    }
}

// German uses a decimal comma, so a conversion that followed the locale would stop at the point
// and read 2 rather than 2.5. Where that locale is not installed, setlocale returns null and the
// text is compiled under the locale already in force.
TEST(VmCompiler, DoublesReadTheCDecimalPointInAnyLocale) {
    const char* previous = setlocale(LC_NUMERIC, "de_DE.UTF-8");
    auto program = CompileText("(seq 2.5f)");
    // Reset before the assertion, which returns from the test on failure and would leave the
    // German locale to later tests.
    if (previous) setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(program);
    EXPECT_EQ(vmtest::Hex(program->code), Strip("01 05000000 0000000000000440"));
}

// The message and rest together form the logged text: (= a 1e5) must log "Error get lexeme NUM at
// e5)".
struct ErrorCase {
    const char* text;
    ZvErrCode code;
    const char* message;
    const char* rest;  // the source from the error's position on
};

TEST(VmCompiler, ReportsEachErrorWithCodeMessageAndPosition) {
    // 1001 nested operations, one too many or more for the compiler. The last parenthesis is at
    // offset 5000, so the error's position, just after it, is 5001. The table keeps pointers into
    // this string and digits64, so neither may change or go away before the loop ends.
    std::string deep = "(seq";
    for (int i = 0; i < 1000; ++i) deep += " (seq";
    deep += std::string(1001, ')');
    const std::string digits64 = "(seq " + std::string(64, '1') + ".0)";
    // Syntax errors point just past the last lexeme read, so (- 1 2 3) leaves only the closing
    // parenthesis. Lexeme errors point at the lexeme's start or, inside a number, at the character
    // that does not belong. Decimal overflow shows at the digit that causes it:
    // 18446744073709551616 is 2^64, one above the 64-bit maximum, and fails on its final 6.
    const ErrorCase cases[] = {
        {"", zverr::VM_SYNTAX_ERROR, "compile", ""},
        {"  /* only */ ", zverr::VM_SYNTAX_ERROR, "compile", ""},
        {"1", zverr::VM_SYNTAX_ERROR, "compile", ""},
        {"(= a b)(= c d)", zverr::VM_SYNTAX_ERROR, "compile", "= c d)"},
        {"(or)", zverr::VM_SYNTAX_ERROR, "compile expression", ""},
        {"(and)", zverr::VM_SYNTAX_ERROR, "compile expression", ""},
        {"(+ 1)", zverr::VM_SYNTAX_ERROR, "compile expression", ""},
        {"(= a", zverr::VM_SYNTAX_ERROR, "compile expression", ""},
        {"(+1 2)", zverr::VM_SYNTAX_ERROR, "compile operation", " 2)"},
        {"(\"f\" 2)", zverr::VM_SYNTAX_ERROR, "compile operation", " 2)"},
        {"(IF c 1 2)", zverr::VM_SYNTAX_ERROR, "compile operation IDENTIFIER", " c 1 2)"},
        {"(- 1 2 3)", zverr::VM_SYNTAX_ERROR, "compile with 2 args", ")"},
        {"(if a 1 2 3)", zverr::VM_SYNTAX_ERROR, "compile operation IF", ")"},
        {"(if a 1)", zverr::VM_SYNTAX_ERROR, "compile expression", ""},
        {"(set 1 2)", zverr::VM_SYNTAX_ERROR, "compile operation SET", " 2)"},
        {"(set x 1 2)", zverr::VM_SYNTAX_ERROR, "compile operation SET", ")"},
        {"(set x)", zverr::VM_SYNTAX_ERROR, "compile expression", ""},
        {"(set0 x 1 2)", zverr::VM_SYNTAX_ERROR, "compile operation SET0", ")"},
        {"(field r)", zverr::VM_SYNTAX_ERROR, "compile operation FIELD", ""},
        {"(field r \"s\")", zverr::VM_SYNTAX_ERROR, "compile operation FIELD", ")"},
        {"(firm a b)", zverr::VM_SYNTAX_ERROR, "compile operation FIRM", ")"},
        {"(check a 1 b)", zverr::VM_SYNTAX_ERROR, "compile operation CHECK", " b)"},
        {"(check a b)", zverr::VM_SYNTAX_ERROR, "compile operation CHECK", ""},
        {"(empty)", zverr::VM_SYNTAX_ERROR, "compile operation EMPTY", ""},
        {"(empty r \"a\")", zverr::VM_SYNTAX_ERROR, "compile operation EMPTY", ")"},
        {"(null r 1)", zverr::VM_SYNTAX_ERROR, "compile operation NULL", ")"},
        {"(extern 1)", zverr::VM_SYNTAX_ERROR, "compile operation EXTERN", ")"},
        {"(define f \"a\")", zverr::VM_SYNTAX_ERROR, "compile operation DEFINE", ""},
        {"(substr s 1 2 3)", zverr::VM_SYNTAX_ERROR, "compile operation SUBSTR", ")"},
        {"(substr 1 2 3)", zverr::VM_SYNTAX_ERROR, "compile operation STRING expression", " 2 3)"},
        {"(substr s \"a\" 2)", zverr::VM_SYNTAX_ERROR, "compile operation STRING expression",
         " 2)"},
        {"(substr s 1)", zverr::VM_SYNTAX_ERROR, "compile operation STRING expression", ""},
        {deep.c_str(), zverr::VM_SYNTAX_ERROR, "compile expression", deep.c_str() + 5001},
        // Lexemes.
        {"(= a -0x10)", zverr::VM_WRONG_LEXEME, "get next lexeme", "-0x10)"},
        {"(= a !b)", zverr::VM_WRONG_LEXEME, "get next lexeme", "!b)"},
        {"(= a _b)", zverr::VM_WRONG_LEXEME, "get next lexeme", "_b)"},
        {"(= a \xC3\xA9)", zverr::VM_WRONG_LEXEME, "get next lexeme", "\xC3\xA9)"},
        {"(= a b) /* open", zverr::VM_WRONG_LEXEME, "get next lexeme", "/* open"},
        {"(= a \"x\"b)", zverr::VM_WRONG_LEXEME, "get next lexeme", "\"x\"b)"},
        {"(= a b|c)", zverr::VM_WRONG_LEXEME, "get next lexeme", "b|c)"},
        {"(= a 1e5)", zverr::VM_WRONG_LEXEME, "get lexeme NUM", "e5)"},
        {"(= a 12abc)", zverr::VM_WRONG_LEXEME, "get lexeme NUM", "abc)"},
        {"(= a 1.2.3)", zverr::VM_WRONG_LEXEME, "get lexeme NUM", ".3)"},
        {"(= a 0x1.5)", zverr::VM_WRONG_LEXEME, "get lexeme NUM", ".5)"},
        {"(= a \"abc)", zverr::VM_WRONG_LEXEME, "get lexeme STRING", "\"abc)"},
        {"(= a \"ab\\\\\")", zverr::VM_WRONG_LEXEME, "get lexeme STRING", "\"ab\\\\\")"},
        // Literals.
        {"(= a 0x)", zverr::VM_SYNTAX_ERROR, "get from NUM_INT(hex) lexeme", "0x)"},
        {"(= a 0x10000000000000000)", zverr::VM_NUMERIC_OVERFLOW, "get from NUM_INT(hex) lexeme",
         "0x10000000000000000)"},
        {"(= a 18446744073709551616)", zverr::VM_NUMERIC_OVERFLOW, "get from NUM_INT lexeme",
         "6)"},
        {"(= a -9223372036854775808)", zverr::VM_NUMERIC_OVERFLOW, "compile NUM_INT",
         "-9223372036854775808)"},
        {"(= a .)", zverr::VM_NUMERIC_OVERFLOW, "get BCD type", ".)"},
        {"(= a -.)", zverr::VM_NUMERIC_OVERFLOW, "get BCD type", "-.)"},
        {digits64.c_str(), zverr::VM_NUMERIC_OVERFLOW, "get BCD type", digits64.c_str() + 5},
    };
    for (const ErrorCase& c : cases) {
        // Capturing has to begin before the compile, which writes the message while it runs.
        zvtest::CaptureLog();
        ZvErrCode code = 0;
        auto program = CompileText(c.text, &code);
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_FALSE(program) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        const std::string line = std::string("Error ") + c.message + " at " + c.rest;
        EXPECT_NE(log.find(";zvvm;"), std::string::npos) << c.text << "\n" << log;
        EXPECT_NE(log.find(line), std::string::npos) << c.text << "\n" << log;
    }
}

// Nesting must be refused with an error before recursion can use up the stack, both with operation
// names and with bare parentheses.
TEST(VmCompiler, SurvivesAMillionNestedOperations) {
    std::string text;
    for (int i = 0; i < 1000000; ++i) text += "(seq ";
    ZvErrCode code = 0;
    EXPECT_FALSE(CompileText(text.c_str(), &code));
    EXPECT_EQ(code, zverr::VM_SYNTAX_ERROR);
    EXPECT_FALSE(CompileText(std::string(1000000, '(').c_str(), &code));
    EXPECT_EQ(code, zverr::VM_SYNTAX_ERROR);
    // Many operands on one level are not nesting, so 100000 of them must compile although 1001
    // levels do not.
    std::string long_or = "(or";
    for (int i = 0; i < 100000; ++i) long_or += " a";
    long_or += ")";
    EXPECT_TRUE(CompileText(long_or.c_str()));
}

}  // namespace
