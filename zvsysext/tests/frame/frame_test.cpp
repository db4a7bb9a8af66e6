// The library's load frame, seen from a program linked against it: its
// modules in the process's module registry and its "BinaryModule" entry.
#include "zvsys/frame.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "zvsys/mqstat.h"
#include "zvsys/msg.h"
#include "zvsysext/zu.h"
#include "zvtest/log_capture.h"
#include "zvtest/stat_query.h"

namespace {

namespace fs = std::filesystem;

std::string Ask(const char* query) {
    return zvtest::AskStatistics(query);
}

// Asks the loader which file holds one of the library's functions, so the tests need no fixed
// path. realpath resolves symbolic links, because the result is compared with the path in the
// statistics and is also the source of the copy.
std::string LinkedLibrary() {
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&ZvSysCreateZuComposer), &info), 0);
    char path[PATH_MAX];
    EXPECT_NE(realpath(info.dli_fname, path), nullptr);
    return path;
}

// The bytes a library's Zu composer makes of "u4c" with 7 and "ab".
std::string ComposeWith(ZvErrCode (*create)(IZvSysComposer**)) {
    IZvSysComposer* composer = nullptr;
    // The fallback text matches no expected bytes, so a failed creation shows up in the caller's
    // comparison.
    if (create(&composer) != 0) return "no composer";
    ZvSysCompose(composer, "u4c", 7, "ab");
    void* data = nullptr;
    uint64_t size = 0;
    ZvSysComposeGetBuffer(composer, &data);
    ZvSysComposeGetSize(composer, &size);
    // Copies by size, since the data contains zero bytes, and before the composer is freed, since
    // the buffer is obtained from it.
    std::string bytes(static_cast<const char*>(data), size);
    ZvSysFreeComposer(composer);
    return bytes;
}

TEST(ExtFrame, ModulesAreRegisteredAtLoad) {
    for (const char* name : {"ZvACL", "ZvVM", "ZvLRPC"}) {
        // Registering a name again returns 0 and only warns on stderr. The warning is therefore
        // the proof that loading the library had already registered it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZvSysModuleRegister(name), 0) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(name) + ": Module has already been loaded\n");
    }
}

TEST(ExtFrame, AnnouncesItsFileAndVersion) {
    const std::string text = Ask("GET STATS BinaryModule");
    EXPECT_NE(text.find("; Name; 0; 10; " + LinkedLibrary() + "\n"), std::string::npos) << text;
    // The search for the version starts at this position, so the version of a module listed
    // earlier cannot satisfy it.
    const auto name = text.find(LinkedLibrary());
    ASSERT_NE(name, std::string::npos);
    // The version follows the name in the same module's listing.
    EXPECT_NE(text.find("; Version; 1; 10; 1.202.0\n", name), std::string::npos) << text;
}

TEST(ExtFrame, SecondCopyWarnsPerModuleWorksAndLeavesTheFirstInPlace) {
    const fs::path dir = fs::temp_directory_path() / ("zvsysext-copy-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path copy = dir / "libZvSysExt64.so";
    // A real copy is a different file, so the dynamic loader maps it as a second library; opening
    // the original path would only return the one already loaded.
    fs::copy_file(LinkedLibrary(), copy, fs::copy_options::overwrite_existing);

    testing::internal::CaptureStderr();
    void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The capture is ended before the assertion, so a failed load does not leave stderr
    // redirected.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(second, nullptr) << dlerror();
    EXPECT_EQ(err,
              "ZvACL: Module has already been loaded\n"
              "ZvVM: Module has already been loaded\n"
              "ZvLRPC: Module has already been loaded\n");

    // Both copies work.
    using Create = ZvErrCode (*)(IZvSysComposer**);
    auto create2 = reinterpret_cast<Create>(dlsym(second, "ZvSysCreateZuComposer"));
    ASSERT_NE(create2, nullptr);
    // Makes sure the symbol comes from the copy; otherwise the composer test below would run the
    // first library twice.
    ASSERT_NE(reinterpret_cast<void*>(create2), reinterpret_cast<void*>(&ZvSysCreateZuComposer));
    // 7 as four bytes, lowest first, then "ab" with its ending zero. The length is given because
    // the string would otherwise end at the first zero byte, and the literal is split because
    // "\x00ab" would be read as one hex escape.
    const std::string expected(
        "\x07\x00\x00\x00"
        "ab\x00",
        7);
    EXPECT_EQ(ComposeWith(&ZvSysCreateZuComposer), expected);
    EXPECT_EQ(ComposeWith(create2), expected);

    char copy_path[PATH_MAX];
    // The temporary directory may itself be reached through a link, so the copy's path is resolved
    // before it is searched for.
    ASSERT_NE(realpath(copy.c_str(), copy_path), nullptr);
    EXPECT_NE(Ask("GET STATS BinaryModule").find(copy_path), std::string::npos);

    // Closing the copy withdraws its entry and leaves the first copy's names.
    EXPECT_EQ(dlclose(second), 0);
    // Asked again after the close: the copy's path has to be gone and the first library's still
    // there.
    const std::string after = Ask("GET STATS BinaryModule");
    EXPECT_EQ(after.find(copy_path), std::string::npos) << after;
    EXPECT_NE(after.find(LinkedLibrary()), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZvSysModuleRegister("ZvVM"), 0);
    testing::internal::GetCapturedStderr();
    fs::remove_all(dir);
}

}  // namespace
