/*
 * Checks the expression machine's variants: arithmetic, comparison, truth values, construction and
 * copying, and the conversion of record fields into variants. Small builders make operands of a
 * chosen kind, and Show turns a variant into text. Do and Cmp run one operation and fold its
 * result or its thrown error code into a string or an int, which lets tables of cases be checked
 * by plain equality. Text ownership shapes the code: Do frees its left operand, Owned frees at
 * scope end, and other variants that hold text are freed by the test itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "record/record_test_util.h"
#include "field.h"
#include "variant.h"
#include "vm_error.h"
#include "zvsys/bcd.h"

namespace {

using namespace NS_ZvVM;

// Copies the raw bytes of value into the payload, so the C++ type must match kind; starting from
// NoValue gives the rest of the variant a defined content.
template <class T>
ZvVMVariant Number(uint32_t kind, T value) {
    ZvVMVariant r = NoValue();
    r.kind = kind;
    std::memcpy(r.payload, &value, sizeof value);
    return r;
}
ZvVMVariant I32(int32_t v) { return Number(ZV_VM_INT32, v); }
ZvVMVariant I64(int64_t v) { return Number(ZV_VM_INT64, v); }
ZvVMVariant U32(uint32_t v) { return Number(ZV_VM_UINT32, v); }
ZvVMVariant U64(uint64_t v) { return Number(ZV_VM_UINT64, v); }
ZvVMVariant Dbl(double v) { return Number(ZV_VM_DOUBLE, v); }
ZvVMVariant Bcd(const char* text, int p, int s) {
    ZvVMVariant r = NoValue();
    r.kind = ZV_VM_BCD;
    ZvBCDIIInit(&r.bcd, ZV_BCD_TYPE(p, s));
    EXPECT_EQ(ZvBCDIIGetFromStr(&r.bcd, text) & ~0x46u, 0u) << text;
    return r;
}
// The length counts the terminating zero, so "ab" has length 3.
ZvVMVariant Ref(const char* text) {
    return MakeWithLength(ZV_VM_STRREF, text, std::strlen(text) + 1);
}

// A variant that frees its text.
struct Owned {
    ZvVMVariant v;
    explicit Owned(ZvVMVariant value) : v(value) {}
    // Frees what v holds at scope end, which may differ from what it was built with. An Owned must
    // not be copied, or the same text would be freed twice.
    ~Owned() { Free(v); }
};

std::string BcdText(const ZvVMVariant& v) {
    char text[80];
    EXPECT_EQ(ZvBCDIIFormat(text, &v.bcd, -1, 0), 0u);
    return text;
}

// "KIND value" of a variant.
std::string Show(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32: return "INT32 " + std::to_string(v.i32);
        case ZV_VM_INT64: return "INT64 " + std::to_string(v.i64);
        case ZV_VM_UINT32: return "UINT32 " + std::to_string(v.u32);
        case ZV_VM_UINT64: return "UINT64 " + std::to_string(v.u64);
        case ZV_VM_DOUBLE: {
            char text[64];
            std::snprintf(text, sizeof text, "DOUBLE %g", v.dbl);
            return text;
        }
        case ZV_VM_BCD: return "BCD " + BcdText(v);
        case ZV_VM_STR:
        case ZV_VM_STRREF:
            // A null text shows as empty, since a std::string cannot be built from null. The
            // number is the stored length with its terminator: "abc" shows as "STR 4 abc".
            return (v.kind == ZV_VM_STR ? "STR " : "STRREF ") + std::to_string(v.str.length) + " " +
                   std::string(v.str.text ? v.str.text : "");
        default: return "kind " + std::to_string(v.kind);
    }
}

// The result of an operation as text, or "ERR <code>".
std::string Do(BinaryOp op, ZvVMVariant left, const ZvVMVariant& right) {
    // Apply leaves the result in left, a by-value copy that shares its text pointer with the
    // caller's variant. It is freed on both paths, so the caller must not free the left operand
    // again.
    try {
        Apply(op, left, right);
    } catch (const CExcErr& e) {
        Free(left);
        return "ERR " + std::to_string(e.Code());
    }
    const std::string text = Show(left);
    Free(left);
    return text;
}

// Gives 1 or 0 for the comparison and the negated code for a thrown error, so a refusal cannot
// pass for false.
int Cmp(CompareOp op, const ZvVMVariant& left, const ZvVMVariant& right) {
    try {
        return Compare(op, left, right) ? 1 : 0;
    } catch (const CExcErr& e) {
        return -static_cast<int>(e.Code());
    }
}

TEST(VmVariant, LayoutIsTheInterfaceLayout) {
    ZvVMVariant v = Bcd("1.5", 2, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
    EXPECT_EQ(bytes[0], ZV_VM_BCD);
    EXPECT_EQ(bytes[8], 1);  // scale byte of the type word
    EXPECT_EQ(bytes[9], 2);  // precision byte
}

TEST(VmVariant, CommonKindTable) {
    // For each ordered pair: 7 (left) and 2 (right) of those kinds.
    const ZvVMVariant seven[6] = {I32(7), I64(7), U32(7), U64(7), Dbl(7), Bcd("7", 1, 0)};
    const ZvVMVariant two[6] = {I32(2), I64(2), U32(2), U64(2), Dbl(2), Bcd("2", 1, 0)};
    // Rows are the left kind and columns the right, in the order of seven. The table is not
    // symmetric: INT32 + UINT32 gives INT64, but UINT32 + INT32 stays UINT32. BCD beats the other
    // kinds, then DOUBLE, then UINT64.
    const char* sums[6][6] = {
        {"INT32 9", "INT64 9", "INT64 9", "UINT64 9", "DOUBLE 9", "BCD 9"},
        {"INT64 9", "INT64 9", "INT64 9", "UINT64 9", "DOUBLE 9", "BCD 9"},
        {"UINT32 9", "INT64 9", "UINT32 9", "UINT64 9", "DOUBLE 9", "BCD 9"},
        {"UINT64 9", "UINT64 9", "UINT64 9", "UINT64 9", "DOUBLE 9", "BCD 9"},
        {"DOUBLE 9", "DOUBLE 9", "DOUBLE 9", "DOUBLE 9", "DOUBLE 9", "BCD 9"},
        {"BCD 9", "BCD 9", "BCD 9", "BCD 9", "BCD 9", "BCD 9"},
    };
    for (int l = 0; l < 6; ++l) {
        for (int r = 0; r < 6; ++r) {
            // The operands are reused across the loops, which works because these kinds hold no
            // text for Do to free.
            EXPECT_EQ(Do(BinaryOp::kAdd, seven[l], two[r]), sums[l][r]) << l << "," << r;
            EXPECT_EQ(Cmp(CompareOp::kEq, seven[l], two[r]), 0) << l << "," << r;
            EXPECT_EQ(Cmp(CompareOp::kEq, seven[l], seven[r]), 1) << l << "," << r;
            EXPECT_EQ(Cmp(CompareOp::kGe, seven[l], two[r]), 1) << l << "," << r;
            EXPECT_EQ(Cmp(CompareOp::kGt, two[l], seven[r]), 0) << l << "," << r;
            EXPECT_EQ(Cmp(CompareOp::kGe, seven[l], seven[r]), 1) << l << "," << r;
        }
    }
}

// The integer cases pin wrapping and truncation: INT32 2147483647 + 1 gives -2147483648, and -7 /
// 2 gives -3. The left kind matters: in UINT32 7 / INT32 -1 the divisor becomes 4294967295, so the
// quotient is 0. The smallest integer divided by -1 gives itself.
TEST(VmVariant, OperationCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto code = [](ZvErrCode c) { return "ERR " + std::to_string(c); };
    // A zero right operand is refused for division, -0.0 included, and for kBAnd, while a NaN
    // divisor passes; a decimal divided by zero reports COMMON_OVERFLOW instead. UINT64_MAX enters
    // a decimal sum as -1, so its bits are taken as signed. Joining "ab" (length 3) and "cde"
    // (length 4) gives length 6, because one terminator goes.
    struct Case {
        BinaryOp op;
        ZvVMVariant left, right;
        std::string expected;
    } cases[] = {
        {BinaryOp::kAdd, I32(2147483647), I32(1), "INT32 -2147483648"},
        {BinaryOp::kAdd, I32(-1), U32(1), "INT64 0"},
        {BinaryOp::kAdd, U32(1), I32(-1), "UINT32 0"},
        {BinaryOp::kSub, I32(-2147483647 - 1), I32(1), "INT32 2147483647"},
        {BinaryOp::kMul, I64(INT64_MAX), I64(2), "INT64 -2"},
        {BinaryOp::kDiv, U32(7), I32(-1), "UINT32 0"},
        {BinaryOp::kDiv, I64(-7), I32(2), "INT64 -3"},
        {BinaryOp::kDiv, I32(-7), I32(2), "INT32 -3"},
        {BinaryOp::kDiv, I32(-2147483647 - 1), I32(-1), "INT32 -2147483648"},
        {BinaryOp::kDiv, I64(INT64_MIN), I64(-1), "INT64 " + std::to_string(INT64_MIN)},
        {BinaryOp::kDiv, I32(1), I32(0), code(zverr::VM_VAR_ZERO)},
        {BinaryOp::kDiv, U64(1), U32(0), code(zverr::VM_VAR_ZERO)},
        {BinaryOp::kDiv, Dbl(1), I32(0), code(zverr::VM_VAR_ZERO)},
        {BinaryOp::kDiv, I32(1), Dbl(0.0), code(zverr::VM_VAR_ZERO)},
        {BinaryOp::kDiv, Dbl(1), Dbl(-0.0), code(zverr::VM_VAR_ZERO)},
        {BinaryOp::kDiv, Dbl(1), Dbl(nan), "DOUBLE nan"},
        {BinaryOp::kBAnd, I32(5), I32(0), code(zverr::VM_VAR_ZERO)},
        {BinaryOp::kBAnd, I32(6), U32(3), "INT64 2"},
        {BinaryOp::kBAnd, U32(6), U32(3), "UINT32 2"},
        {BinaryOp::kBAnd, Dbl(6), I32(3), code(zverr::VM_OPERATION_NOT_ALLOWED)},
        {BinaryOp::kBAnd, Bcd("6", 1, 0), I32(3), code(zverr::VM_OPERATION_NOT_ALLOWED)},
        {BinaryOp::kAdd, Dbl(1.5), I32(1), "DOUBLE 2.5"},
        {BinaryOp::kAdd, Dbl(1.5), Bcd("1", 1, 0), "BCD 2.5"},
        {BinaryOp::kMul, Bcd("1.25", 3, 2), Bcd("-4", 1, 0), "BCD -5"},
        {BinaryOp::kDiv, Bcd("1", 1, 0), Bcd("0", 1, 0), code(zverr::COMMON_OVERFLOW)},
        {BinaryOp::kAdd, U64(UINT64_MAX), Bcd("0", 1, 0), "BCD -1"},
        {BinaryOp::kAdd, Ref("ab"), Ref("cde"), "STR 6 abcde"},
        {BinaryOp::kSub, Ref("ab"), Ref("cde"), code(zverr::VM_OPERATION_NOT_ALLOWED)},
        {BinaryOp::kAdd, Ref("ab"), I32(1), code(zverr::VM_WRONG_VARIABLE_TYPE)},
        {BinaryOp::kAdd, I32(1), Ref("ab"), code(zverr::VM_WRONG_VARIABLE_TYPE)},
        {BinaryOp::kAdd, NoValue(), I32(1), code(zverr::VM_WRONG_VARIABLE_TYPE)},
        // A STR of length 0 is the empty text.
        {BinaryOp::kAdd, MakeWithLength(ZV_VM_STR, "", 0), Ref("x"), "STR 2 x"},
        {BinaryOp::kAdd, Ref("x"), MakeWithLength(ZV_VM_STR, "", 0), "STR 2 x"},
    };
    for (Case& c : cases) {
        // Shown before the operation, because Do frees the left text and c.left would then point
        // to released memory.
        const std::string left = Show(c.left), right = Show(c.right);
        EXPECT_EQ(Do(c.op, c.left, c.right), c.expected) << left << " op " << right;
        Free(c.right);
    }
}

TEST(VmVariant, ComparisonCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ZvVMVariant n = Dbl(nan);
    // NaN is unordered, so even against itself equality, kGe and kGt are false.
    EXPECT_EQ(Cmp(CompareOp::kEq, n, n), 0);
    EXPECT_EQ(Cmp(CompareOp::kGe, n, n), 0);
    EXPECT_EQ(Cmp(CompareOp::kGt, n, n), 0);
    // -1 is converted to UINT64, the common kind, and becomes 18446744073709551615; that is also
    // why it is greater than 5 in the next check.
    EXPECT_EQ(Cmp(CompareOp::kEq, I32(-1), U64(UINT64_MAX)), 1);
    EXPECT_EQ(Cmp(CompareOp::kGt, I32(-1), U64(5)), 1);
    EXPECT_EQ(Cmp(CompareOp::kGt, U32(1), I32(-1)), 0);  // UINT32 4294967295 on the right
    EXPECT_EQ(Cmp(CompareOp::kGt, I32(1), U32(4294967295u)), 0);
    EXPECT_EQ(Cmp(CompareOp::kEq, Bcd("1.50", 3, 2), Dbl(1.5)), 1);
    // Strings: a proper prefix is smaller; STRREF and STR alike.
    Owned abc(MakeWithLength(ZV_VM_STR, "abc", 4));
    EXPECT_EQ(Cmp(CompareOp::kGt, abc.v, Ref("ab")), 1);
    EXPECT_EQ(Cmp(CompareOp::kGe, Ref("ab"), abc.v), 0);
    EXPECT_EQ(Cmp(CompareOp::kEq, Ref("abc"), abc.v), 1);
    EXPECT_EQ(Cmp(CompareOp::kGt, Ref("b"), abc.v), 1);
    EXPECT_EQ(Cmp(CompareOp::kGt, Ref("\xE0"), Ref("a")), 1);  // bytes compare unsigned
    EXPECT_EQ(Cmp(CompareOp::kEq, MakeWithLength(ZV_VM_STR, "", 0), Ref("")), 1);
    EXPECT_EQ(Cmp(CompareOp::kEq, Ref("1"), I32(1)), -static_cast<int>(zverr::VM_WRONG_VARIABLE_TYPE));
}

TEST(VmVariant, TruthValues) {
    // NaN counts as true because it differs from zero; -0.0 equals zero and is false.
    EXPECT_TRUE(AsBool(Dbl(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_FALSE(AsBool(Dbl(-0.0)));
    // The low 32 bits of 2^40 are zero, so a test of just those bits would give false.
    EXPECT_TRUE(AsBool(U64(1ull << 40)));
    EXPECT_FALSE(AsBool(I32(0)));
    // These kinds have no truth value, whatever they hold: AsBool must throw, and reaching
    // ADD_FAILURE means it did not.
    for (ZvVMVariant v : {Bcd("1", 1, 0), Ref("x"), NoValue()}) {
        try {
            AsBool(v);
            ADD_FAILURE() << Show(v);
        } catch (const CExcErr& e) {
            EXPECT_EQ(e.Code(), zverr::VM_WRONG_VARIABLE_TYPE);
            EXPECT_STREQ(e.what(), "get as bool");
        }
    }
}

TEST(VmVariant, MakingCopyingAndFreeing) {
    const int64_t big = -5;
    EXPECT_EQ(Show(MakeFromRaw(ZV_VM_INT64, &big)), "INT64 -5");
    for (int32_t kind : {0, 6, 7, 8, -1, 11}) {
        try {
            MakeFromRaw(kind, &big);
            ADD_FAILURE() << kind;
        } catch (const CExcErr& e) {
            EXPECT_EQ(e.Code(), zverr::VM_WRONG_VARIABLE_TYPE);
            EXPECT_STREQ(e.what(), "construct variant from string");
        }
    }
    // Length 0 stores a null text and ignores the source's "x".
    Owned empty(MakeWithLength(ZV_VM_STR, "x", 0));
    EXPECT_EQ(empty.v.str.length, 0u);
    EXPECT_EQ(empty.v.str.text, nullptr);
    Owned pushed(MakeForPush(ZV_VM_STR, "abc"));
    EXPECT_EQ(Show(pushed.v), "STR 4 abc");
    Owned copy(NoValue());
    CopyInto(copy.v, pushed.v);
    // The copy has its own text, so both Owned objects can free theirs.
    EXPECT_NE(copy.v.str.text, pushed.v.str.text);
    // Assign replaces the STR with a STRREF; the source's kind is kept, not turned into an owned
    // STR.
    Assign(copy.v, Ref("z"));
    EXPECT_EQ(Show(copy.v), "STRREF 2 z");
    // A decimal is rescaled into its type; a type word that would not fit
    // the payload is refused before anything is copied.
    const ZvVMVariant d = Bcd("1.25", 3, 2);
    // d5.1 has one decimal place, so 1.25 is rounded up to 1.3, not cut to 1.2; MakeForPush takes
    // no type and keeps the value's own scale.
    EXPECT_EQ(BcdText(MakeWithLength(ZV_VM_BCD, &d.bcd, ZV_BCD_TYPE(5, 1))), "1.3");
    EXPECT_EQ(BcdText(MakeForPush(ZV_VM_BCD, &d.bcd)), "1.25");
    // The type word holds the scale in its low byte and the precision in the next: 0x4020 is
    // precision 64 with scale 32, 0x7F00 is precision 127, and 0x10000 has a bit above both bytes.
    for (uint64_t type : {0x4020ull, 0x7F00ull, 0x10000ull}) {
        try {
            MakeWithLength(ZV_VM_BCD, &d.bcd, type);
            ADD_FAILURE() << type;
        } catch (const CExcErr& e) {
            EXPECT_EQ(e.Code(), zverr::COMMON_WRONG_ARGUMENTS) << type;
        }
    }
    // Set up with a type but given no number; such a decimal is refused even though the requested
    // type equals its own.
    ZvBCDII nan;
    ZvBCDIIInit(&nan, ZV_BCD_TYPE(3, 1));
    try {
        MakeWithLength(ZV_VM_BCD, &nan, ZV_BCD_TYPE(3, 1));
        ADD_FAILURE();
    } catch (const CExcErr& e) {
        EXPECT_EQ(e.Code(), zverr::COMMON_WRONG_ARGUMENTS);
        EXPECT_STREQ(e.what(), "construct variant with len or type");
    }
}

// Every type letter read from an in-memory record as FIELD converts it.
TEST(VmVariant, RecordFieldConversion) {
    auto table = zvtest::Table("t", {"a0,a", "ax,a", "i1,i1", "u1,u1", "i2,i2", "u8,u8", "f,f",
                                     "c,c7", "d,d5.2", "t,t", "b,b3"});
    auto record = zvtest::Record(table.get());
    const char zero = 0, x = 'x';
    // The same byte goes into i1 and u1 and must come back as -1 and as 255.
    const uint8_t ff = 0xFF;
    const int16_t minus = -2;
    const uint64_t big = UINT64_MAX;
    const double half = 0.5;
    ZvBCDII price;
    ZvBCDIIInit(&price, ZV_BCD_TYPE(5, 2));
    ZvBCDIIGetFromStr(&price, "12.5");
    const ZvTIME when{2014, 5, 6, 10, 20, 30, 0, 45};
    ASSERT_EQ(ZvRecordSetField(record.get(), "a0", &zero, 1), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "ax", &x, 1), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "i1", &ff, 1), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "u1", &ff, 1), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "i2", &minus, 2), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "u8", &big, 8), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "f", &half, 8), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "c", "abc", 4), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "d", &price, 5), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "t", &when, sizeof when), 0u);
    ASSERT_EQ(ZvRecordSetField(record.get(), "b", "\1\2\3", 3), 0u);
    struct Case {
        // The lengths include the terminator: the zero character gives an empty text of length 1,
        // and the time's 23 characters give 24. The decimal shows 12.50 because it takes the
        // field's two places.
        const char* field;
        std::string expected;
    } cases[] = {
        {"a0", "STR 1 "},     {"ax", "STR 2 x"},         {"i1", "INT32 -1"},
        {"u1", "UINT32 255"}, {"i2", "INT32 -2"},        {"u8", "UINT64 18446744073709551615"},
        {"f", "DOUBLE 0.5"},  {"c", "STR 4 abc"},        {"d", "BCD 12.50"},
        {"t", "STR 24 2014/05/06 10:20:30.045"},
    };
    for (const Case& c : cases) {
        ZvVMVariant v = NoValue();
        try {
            ReadField(record.get(), c.field, {}, nullptr, v);
        } catch (const CExcErr& e) {
            ADD_FAILURE() << c.field << ": " << e.what() << " " << e.Code();
            continue;
        }
        EXPECT_EQ(Show(v), c.expected) << c.field;
        if (v.kind == ZV_VM_BCD) {
            EXPECT_EQ(ZvBCDIIGetType(&v.bcd), ZV_BCD_TYPE(5, 2));
        }
        Free(v);
    }
    try {
        ZvVMVariant b = NoValue();
        ReadField(record.get(), "b", {}, nullptr, b);
        ADD_FAILURE();
    } catch (const CExcErr& e) {
        EXPECT_EQ(e.Code(), zverr::COMMON_NOT_IMPLEMENTED);
    }
    // The conversion itself: a size that does not match its type is refused,
    // and a text is read only within the bytes given.
    ZvFieldInfo info{};
    ZvVMVariant v = NoValue();
    for (const char* type : {"w", "z"}) {
        std::strcpy(info.type, type);
        EXPECT_EQ(FieldToVariant(info, "\0\0\0\0\0\0\0", 8, v), zverr::COMMON_NOT_IMPLEMENTED);
    }
    std::strcpy(info.type, "i4");
    EXPECT_EQ(FieldToVariant(info, &big, 8, v), zverr::COMMON_WRONG_ARGUMENTS);
    std::strcpy(info.type, "c");
    // Three of the six bytes are offered and none is a zero, so the conversion must stop at the
    // size and add the terminator itself: length 4.
    ASSERT_EQ(FieldToVariant(info, "abcdef", 3, v), 0u);
    EXPECT_EQ(Show(v), "STR 4 abc");
    Free(v);
    std::strcpy(info.type, "d");
    info.size = 5;
    info.precision = 2;
    EXPECT_EQ(FieldToVariant(info, &price, 3, v), zverr::COMMON_WRONG_ARGUMENTS);
}

}  // namespace
