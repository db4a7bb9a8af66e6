/*
 * Checks the block format in which a compiled program is saved and loaded again. Programs compiled
 * from source are saved and compared with expected hex, or loaded back and saved a second time,
 * and hand-written malformed blocks must each give the right error. A block starts with four
 * little-endian 32-bit fields: magic, code offset, define offset (zero for no defines) and total
 * size.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vm_test_util.h"

namespace {

using vmtest::Bytes;
using vmtest::CompileText;
using vmtest::Hex;

// Saves in two calls: with a null buffer SaveToBlock only reports the size needed, and the second
// call fills a buffer of that size.
std::vector<uint8_t> Save(const ZvVMProgram& program) {
    uint32_t size = 0;
    EXPECT_EQ(NS_ZvVM::SaveToBlock(&program, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    std::vector<uint8_t> block(size);
    EXPECT_EQ(NS_ZvVM::SaveToBlock(&program, block.data(), &size), 0u);
    return block;
}

// Takes a new program each time, because one that already holds a loaded block refuses another.
ZvErrCode Load(const std::vector<uint8_t>& block) {
    ZvVMProgram program;
    return NS_ZvVM::LoadFromBlock(&program, block.data(), block.size());
}

TEST(VmBlock, SavesHeaderCodeAndSizes) {
    auto program = CompileText("(= a 1)");
    ASSERT_TRUE(program);
    uint32_t size = 0;
    EXPECT_EQ(NS_ZvVM::SaveToBlock(program.get(), nullptr, &size),
              zverr::COMMON_REAL_SIZE_RETURNED);
    // 16 header bytes plus 17 of code: 7 to load a, 9 for the constant 1 and 1 for the comparison.
    EXPECT_EQ(size, 33u);
    std::vector<uint8_t> block(33);
    // One byte short: the call must fail and still write back the size needed.
    size = 32;
    EXPECT_EQ(NS_ZvVM::SaveToBlock(program.get(), block.data(), &size),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 33u);
    size = 33;
    ASSERT_EQ(NS_ZvVM::SaveToBlock(program.get(), block.data(), &size), 0u);
    EXPECT_EQ(Hex(block), vmtest::Strip("21424300 10000000 00000000 21000000"
                                        "00 02000000 6100 01 03000000 01000000 09"));
    EXPECT_EQ(NS_ZvVM::SaveToBlock(program.get(), block.data(), nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(VmBlock, SaveLoadSaveGivesTheSameBytes) {
    const char* texts[] = {"(= a 1)",        "(if c 1 2)",         "(and a b c)",
                           "(seq 1.5 10.25)", "(extern f x \"s\")", "(seq1)",
                           "(empty r)",      "(substr s 1 2)"};
    // (empty r) compiles to no code, so a header-only block makes the round trip too.
    for (const char* text : texts) {
        auto program = CompileText(text);
        ASSERT_TRUE(program) << text;
        const std::vector<uint8_t> first = Save(*program);
        ZvVMProgram loaded;
        ASSERT_EQ(NS_ZvVM::LoadFromBlock(&loaded, first.data(), first.size()), 0u) << text;
        EXPECT_EQ(Hex(Save(loaded)), Hex(first)) << text;
    }
}

TEST(VmBlock, RefusesMalformedBlocks) {
    const std::vector<uint8_t> good = Bytes("21424300 10000000 00000000 11000000 13");
    EXPECT_EQ(Load(good), 0u);
    // A header-only block loads without code.
    EXPECT_EQ(Load(Bytes("21424300 10000000 00000000 10000000")), 0u);
    // One good define record ("f","L","F","I","D","" and its zero).
    const std::vector<uint8_t> record = Bytes("6600 4C00 4600 4900 4400 00 00");
    // Fewer bytes than the header or the stated total need is COMMON_BUFFER_TOO_SMALL, as with a
    // total of 0x12 = 18 over 17 bytes. A wrong magic, or offsets and records that do not fit the
    // total, is VM_WRONG_BLOCK_FORMAT.
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        ZvErrCode code;
    } cases[] = {
        {"magic", Bytes("21424301 10000000 00000000 11000000 13"), zverr::VM_WRONG_BLOCK_FORMAT},
        {"short", Bytes("21424300 10000000 00000000"), zverr::COMMON_BUFFER_TOO_SMALL},
        {"total past size", Bytes("21424300 10000000 00000000 12000000 13"),
         zverr::COMMON_BUFFER_TOO_SMALL},
        {"code below 16", Bytes("21424300 0F000000 00000000 11000000 13"),
         zverr::VM_WRONG_BLOCK_FORMAT},
        {"code past total", Bytes("21424300 12000000 00000000 11000000 13 13"),
         zverr::VM_WRONG_BLOCK_FORMAT},
        {"total below header", Bytes("21424300 10000000 00000000 08000000 13"),
         zverr::VM_WRONG_BLOCK_FORMAT},
        {"define below code", Bytes("21424300 11000000 10000000 12000000 13 13"),
         zverr::VM_WRONG_BLOCK_FORMAT},
        {"define past total", Bytes("21424300 10000000 12000000 11000000 13"),
         zverr::VM_WRONG_BLOCK_FORMAT},
        {"cut define record", Bytes("21424300 10000000 10000000 13000000 660000"),
         zverr::VM_WRONG_BLOCK_FORMAT},
        {"record without its zero", Bytes("21424300 10000000 10000000 1B000000 6600 4C00 4600 "
                                          "4900 4400 00"),
         zverr::VM_WRONG_BLOCK_FORMAT},
    };
    for (const Case& c : cases) EXPECT_EQ(Load(c.block), c.code) << c.name;
    ZvVMProgram program;
    EXPECT_EQ(NS_ZvVM::LoadFromBlock(&program, nullptr, 16), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(NS_ZvVM::LoadFromBlock(&program, good.data(), 0), zverr::COMMON_WRONG_ARGUMENTS);
    // The two refused calls above must leave the program empty, or this load would fail like the
    // next one.
    ASSERT_EQ(NS_ZvVM::LoadFromBlock(&program, good.data(), good.size()), 0u);
    EXPECT_EQ(NS_ZvVM::LoadFromBlock(&program, good.data(), good.size()),
              zverr::VM_OPERATION_NOT_ALLOWED);
    // A well-formed record naming a library this process does not allow.
    std::vector<uint8_t> with_define = Bytes("21424300 10000000 11000000 00000000 13");
    with_define.insert(with_define.end(), record.begin(), record.end());
    // Byte 12 is the low byte of the total: 17 bytes plus the 12-byte record make 29, so one byte
    // is enough.
    with_define[12] = static_cast<uint8_t>(with_define.size());
    EXPECT_EQ(Load(with_define), zverr::VM_DLL_NOT_FOUND);
}

}  // namespace
