// The library loader: names to files, where libraries are looked for, and
// the last error's text.
#include "zvsys/dl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Copies the loader's last error into a string of its own, so a test can make further calls before
// it checks the text.
std::string LastError() {
    char buffer[1024];
    return ZvDLLGetLastError(buffer, sizeof buffer);
}

TEST(DynamicLibraries, NamesBecomeFileNames) {
    // Each is missing; the error names the file that was looked for.
    const std::pair<const char*, const char*> cases[] = {
        {"auth", "'libauth64.so: No such file or directory"},
        {"drv1", "'libdrv1x64.so: No such file or directory"},
        {"my.so", "'my.so: No such file or directory"},
        {"/no/such.dir/lib", "/no/such.dir/lib: cannot open shared object file"},
        {"/no/such/lib.so", "/no/such/lib.so: cannot open shared object file"},
    };
    // A bare name gains "lib" in front and "64.so" behind, with an "x" between when it ends in a
    // digit: "drv1" gives libdrv1x64.so. A name with an extension or a path is looked for as
    // written.
    for (const auto& [name, file] : cases) {
        EXPECT_EQ(ZvDLLoadLibrary(name, 0), nullptr) << name;
        const std::string error = LastError();
        // rfind from position 0 matches at the start or not at all, so this is a prefix check.
        EXPECT_EQ(error.rfind("2-'", 0), 0u) << error;
        EXPECT_NE(error.find(file), std::string::npos) << error;
    }
    EXPECT_EQ(ZvDLLoadLibrary("", 0), nullptr);
    EXPECT_EQ(ZvDLLoadLibrary(nullptr, 0), nullptr);
}

TEST(DynamicLibraries, LoadsFromTheProgramsFolder) {
    using Answer = int64_t (*)();
    const std::string own = fs::path(ZV_DL_PROBE).parent_path();
    // The same library is asked for by bare name, by file name and by full path.
    for (const char* name : {"ZvDLProbe", "libZvDLProbe64.so", ZV_DL_PROBE}) {
        ZvDLModule module = ZvDLLoadLibrary(name, 0xFFFFFFFF);
        ASSERT_NE(module, nullptr) << name << ": " << LastError();
        ZvDLProc entry = ZvDLLGetProcAddress(module, "ZvDLProbeAnswer");
        ASSERT_NE(entry, nullptr);
        // The cast must match the probe's signature, which takes nothing and returns int64_t.
        EXPECT_EQ(reinterpret_cast<Answer>(entry)(), 42);

        EXPECT_EQ(ZvDLLGetProcAddress(module, "NoSuchEntry"), nullptr);
        EXPECT_NE(LastError().find("NoSuchEntry"), std::string::npos) << LastError();
        EXPECT_EQ(ZvDLLFreeLibrary(module), 0u);
    }
    EXPECT_EQ(ZvDLLGetProcAddress(nullptr, "x"), nullptr);
    EXPECT_EQ(ZvDLLFreeLibrary(nullptr), zverr::COMMON_SYSCALL_FAILED);
}

TEST(DynamicLibraries, NeverFromTheWorkingFolder) {
    const zvtest::ScratchDir scratch;
    const fs::path& dir = scratch.dir();
    // The copy bears the file name the loader makes from "CwdOnly", so a search of the working
    // folder would find it.
    fs::copy_file(ZV_DL_PROBE, dir / "libCwdOnly64.so", fs::copy_options::overwrite_existing);
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before scratch goes.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    ZvDLModule module = ZvDLLoadLibrary("CwdOnly", 0);
    const std::string error = LastError();
    fs::current_path(before);
    EXPECT_EQ(module, nullptr);
    EXPECT_NE(error.find("libCwdOnly64.so: No such file"), std::string::npos) << error;
}

TEST(DynamicLibraries, LastErrorText) {
    EXPECT_EQ(ZvDLLoadLibrary("NotThere", 0), nullptr);
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    const char* empty = ZvDLLGetLastError(buffer, 0);
    EXPECT_STREQ(empty, "");
    EXPECT_NE(empty, buffer);
    EXPECT_EQ(buffer[0], 'z');
    // Eight bytes hold seven characters and the terminator, so "2-'libNotThere64.so..." is cut to
    // "2-'libN". The earlier call with size 0 did not use the error up.
    EXPECT_EQ(ZvDLLGetLastError(buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "2-'libN");
    EXPECT_STREQ(ZvDLLGetLastError(nullptr, 10), "");
}

}  // namespace
