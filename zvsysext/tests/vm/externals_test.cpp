/*
 * Checks how DEFINE binds functions of a shared library to a program while its text is compiled,
 * and how they are released again. The fixture writes a process ini naming the allowed libraries,
 * and the tests then compile texts, load blocks or run programs. They judge the outcome by error
 * codes, log text and the counters in one global state object. That object is cleared whenever an
 * ini is written, so counts add up from there. After a test body the fixture checks that the
 * library is unloaded, so a program must not outlive its test.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "zvtest/log_capture.h"
#include "test_ext.h"
#include "vm_test_util.h"
#include "zvsys/ini.h"

extern "C" {
// The state lives in the test binary, not in the library, so the counters can still be read after
// an unload. C linkage and default visibility keep the name plain and open to dynamic lookup.
__attribute__((visibility("default"))) ZvVMTestExtState ZvVMTestExtState_{};
}

namespace {

using vmtest::CompileText;

// Counts occurrences rather than lines; passing "\n" gives the number of lines.
int CountLines(const std::string& log, const std::string& what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

// RTLD_NOLOAD yields a handle only if the library is already in the process. That handle still
// takes a reference, so without the dlclose this check would itself keep the library loaded.
bool TestLibraryLoaded() {
    void* handle = dlopen(ZV_VM_TEST_EXT, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The argument is pasted in unescaped, so a quote in it would end the string early.
std::string Define(const char* name, const char* argument, const char* library = "ZvVMTestExt",
                   const char* function = "TestFunc") {
    return std::string("(define ") + name + " \"" + library + "\" \"" + function +
           "\" \"TestInit\" \"TestDeinit\" \"" + argument + "\")";
}

// A process ini that allows the test library (and, by default, blocks).
class VmExternals : public ::testing::Test {
  protected:
    // NoSuchLib is listed so that it gets past the allow list and fails at loading; both failures
    // share the code VM_DLL_NOT_FOUND.
    void SetUp() override { Allow("ZvVMTestExt, NoSuchLib", 1); }
    void TearDown() override {
        ZvIniClose();
        std::filesystem::remove(m_path);
        EXPECT_FALSE(TestLibraryLoaded());
    }
    void Allow(const char* libraries, int from_blocks) {
        // A test may call this again to change the rules; the ini that is open must be closed
        // first, and the serial gives the next one a fresh name.
        if (!m_path.empty()) ZvIniClose();
        m_path = (std::filesystem::temp_directory_path() /
                  ("zvvm-" + std::to_string(getpid()) + "-" + std::to_string(++m_serial) + ".ini"))
                     .string();
        // The stream is a temporary, so the file is flushed and closed before ZvIniOpen reads it.
        std::ofstream(m_path) << "[zvvm]\ndefine_libraries=" << libraries
                              << "\ndefine_from_blocks=" << from_blocks << "\n";
        ASSERT_EQ(ZvIniOpen(m_path.c_str()), 0u);
        std::memset(&ZvVMTestExtState_, 0, sizeof ZvVMTestExtState_);
    }
    ZvVMTestExtState& state = ZvVMTestExtState_;
    std::string m_path;
    int m_serial = 0;
};

TEST_F(VmExternals, BindsOnceAndUnbindsOnFree) {
    const std::string text = "(seq " + Define("f", "hello") + " (extern f 1))";
    auto program = CompileText(text.c_str());
    ASSERT_TRUE(program);
    // Nothing has been executed yet: init belongs to compiling.
    EXPECT_EQ(state.init_calls, 1);
    EXPECT_STREQ(state.last_argument, "hello");
    EXPECT_TRUE(TestLibraryLoaded());
    EXPECT_EQ(program->externals.count("f"), 1u);
    program.reset();
    EXPECT_EQ(state.deinit_calls, 1);
    EXPECT_FALSE(TestLibraryLoaded());
}

TEST_F(VmExternals, SecondDefineOfANameFailsAndReleasesBoth) {
    const std::string text = "(seq " + Define("f", "a") + " " + Define("f", "b") + ")";
    ZvErrCode code = 0;
    EXPECT_FALSE(CompileText(text.c_str(), &code));
    EXPECT_EQ(code, zverr::VM_DUPLICATED_EXT_FUNC);
    // One deinit for two defines: the first was bound and had to be undone.
    EXPECT_EQ(state.deinit_calls, 1);
    EXPECT_FALSE(TestLibraryLoaded());
}

TEST_F(VmExternals, MissingLibraryOrEntryFails) {
    zvtest::CaptureLog();
    ZvErrCode code = 0;
    EXPECT_FALSE(CompileText(Define("f", "", "NoSuchLib").c_str(), &code));
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_EQ(code, zverr::VM_DLL_NOT_FOUND);
    EXPECT_EQ(CountLines(log, "\n"), 1) << log;
    EXPECT_NE(log.find("Error compile operation DEFINE at"), std::string::npos) << log;

    EXPECT_FALSE(CompileText(Define("f", "", "ZvVMTestExt", "NoSuchEntry").c_str(), &code));
    EXPECT_EQ(code, zverr::VM_FUNCTION_NOT_FOUND);
    // Neither failure reached init, so the function is looked up before init runs.
    EXPECT_EQ(state.init_calls, 0);
}

TEST_F(VmExternals, FailingInitIsReportedAndReleased) {
    zvtest::CaptureLog();
    ZvErrCode code = 0;
    EXPECT_FALSE(CompileText(Define("f", "initfail=9").c_str(), &code));
    const std::string log = zvtest::GetCapturedLog();
    // The caller gets a general code, not the 9 from the argument.
    EXPECT_EQ(code, zverr::VM_FUNCTION_EXEC_ERROR);
    EXPECT_NE(log.find("Error while executing init dll function"), std::string::npos) << log;
    EXPECT_EQ(state.deinit_calls, 0);
}

TEST_F(VmExternals, OnlyListedPlainNamesAreAllowed) {
    // "Other" must not match the listed "Other-Lib". The other three are listed letter for letter
    // and are still refused, because they are not plain names.
    const char* libraries[] = {"Other", "./ZvVMTestExt", "ZvVMTestExt.so", "/tmp/x"};
    Allow("ZvVMTestExt Other-Lib ./ZvVMTestExt ZvVMTestExt.so /tmp/x", 1);
    for (const char* library : libraries) {
        zvtest::CaptureLog();
        ZvErrCode code = 0;
        EXPECT_FALSE(CompileText(Define("f", "", library).c_str(), &code)) << library;
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_EQ(code, zverr::VM_DLL_NOT_FOUND) << library;
        EXPECT_NE(log.find(std::string("Library '") + library + "' is not allowed for define"),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(state.init_calls, 0);
    // This clears the counters, so init_calls has to be checked before it.
    Allow("", 1);
    ZvErrCode code = 0;
    EXPECT_FALSE(CompileText(Define("f", "").c_str(), &code));
    EXPECT_EQ(code, zverr::VM_DLL_NOT_FOUND);
}

TEST_F(VmExternals, BlocksBindAgainOnlyWhenAllowed) {
    auto program = CompileText(("(seq " + Define("f", "x") + " (extern f))").c_str());
    ASSERT_TRUE(program);
    uint32_t size = 0;
    NS_ZvVM::SaveToBlock(program.get(), nullptr, &size);
    std::vector<uint8_t> block(size);
    ASSERT_EQ(NS_ZvVM::SaveToBlock(program.get(), block.data(), &size), 0u);
    program.reset();
    {
        ZvVMProgram loaded;
        ASSERT_EQ(NS_ZvVM::LoadFromBlock(&loaded, block.data(), block.size()), 0u);
        // One init from compiling and one from loading the block.
        EXPECT_EQ(state.init_calls, 2);
        EXPECT_EQ(loaded.externals.count("f"), 1u);
    }
    // The library stays listed, so the refusal comes from the block setting alone.
    Allow("ZvVMTestExt", 0);
    zvtest::CaptureLog();
    ZvVMProgram refused;
    EXPECT_EQ(NS_ZvVM::LoadFromBlock(&refused, block.data(), block.size()),
              zverr::VM_DLL_NOT_FOUND);
    EXPECT_NE(zvtest::GetCapturedLog().find("is not allowed for define"), std::string::npos);
}

TEST_F(VmExternals, DeinitFailuresGiveTheFirstCode) {
    const std::string text =
        "(seq " + Define("f", "deinit=5") + " " + Define("g", "deinit=7") + ")";
    auto program = CompileText(text.c_str());
    ASSERT_TRUE(program);
    zvtest::CaptureLog();
    // Both deinits run and are logged, but f's 5 is returned and g's 7 is not. The second call
    // finds nothing left to unbind, hence 0 and still two deinits.
    EXPECT_EQ(NS_ZvVM::UnbindExternals(program.get()), 5u);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_EQ(CountLines(log, "Error while executing deinit dll function"), 2) << log;
    EXPECT_EQ(NS_ZvVM::UnbindExternals(program.get()), 0u);
    EXPECT_EQ(state.deinit_calls, 2);
}

TEST_F(VmExternals, CompileErrorAfterADefineReleasesTheLibrary) {
    const std::string text = "(seq " + Define("f", "") + " (+ 1))";
    EXPECT_FALSE(CompileText(text.c_str()));
    EXPECT_EQ(state.init_calls, 1);
    EXPECT_EQ(state.deinit_calls, 1);
}

TEST_F(VmExternals, DefineStringsKeepTheirBackslashes) {
    auto program = CompileText(Define("f", "a\\\\b").c_str());
    ASSERT_TRUE(program);
    EXPECT_STREQ(state.last_argument, "a\\\\b");
    const std::string area(program->define_area.begin(), program->define_area.end());
    // Six zero-terminated strings and a closing zero, which is the literal's own terminator
    // counted by sizeof: 2 + 12 + 9 + 9 + 11 + 5 + 1 = 49 bytes.
    const char expected[] = "f\0ZvVMTestExt\0TestFunc\0TestInit\0TestDeinit\0a\\\\b\0";
    EXPECT_EQ(area, std::string(expected, sizeof expected));
}

}  // namespace

namespace {

// Binds f, runs the body after it and frees everything, so the next call binds afresh. The result
// is read only when the run succeeded; otherwise the returned text is empty. The shared state is
// not reset here.
std::string RunExtern(const std::string& body, ZvErrCode* code) {
    ZvVMProgram* program = nullptr;
    const std::string text = "(seq " + Define("f", "") + " " + body + ")";
    EXPECT_EQ(ZvVMCreateFromSource(&program, text.c_str()), 0u) << text;
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    ZvVMCreateEnvironment(&env);
    ZvVMVariant* result = nullptr;
    *code = ZvVMExecute(program, env, &result);
    std::string shown;
    if (*code == 0) {
        shown = result->kind == ZV_VM_INT64 ? "INT64 " + std::to_string(result->i64)
                                            : "kind " + std::to_string(result->kind);
        ZvVMVariantFree(result);
    }
    ZvVMFreeEnvironment(env);
    ZvVMFree(program);
    return shown;
}

TEST_F(VmExternals, FunctionsTakeTheirArgumentsAndLeaveAResult) {
    ZvErrCode code = 0;
    state.pops = 3;
    EXPECT_EQ(RunExtern("(extern f 1 2 3)", &code), "INT64 6");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(state.last_pop_code, 0u);
    // The values below the arguments are out of reach.
    state.pops = -1;
    // The 100 lies below the two arguments. The sum is 3 and not 103, so the pops ended at the
    // arguments.
    EXPECT_EQ(RunExtern("100 (extern f 1 2)", &code), "INT64 3");
    EXPECT_EQ(state.last_pop_code, zverr::VM_STACK_BOUNDS_EXCEEDED);
    state.pops = 2;
    EXPECT_EQ(RunExtern("(extern f 5)", &code), "INT64 5");
    EXPECT_EQ(state.last_pop_code, zverr::VM_STACK_BOUNDS_EXCEEDED);
    // A non-zero result fails the run with that code.
    state.pops = 0;
    state.func_result = 7;
    zvtest::CaptureLog();
    RunExtern("(extern f)", &code);
    EXPECT_EQ(code, 7u);
    EXPECT_NE(zvtest::GetCapturedLog().find("execute EXTERN: error while executing extern function"),
              std::string::npos);
    EXPECT_EQ(state.func_calls, 4);
}

}  // namespace
