// The library's load frame: its statistics entry and a second copy.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/driver_fixture.h"
#include "zvdb/zvdb.h"
#include "zvsys/mqstat.h"
#include "zvsys/msg.h"
#include "zvtest/stat_query.h"

namespace {

// Checks what loading the library leaves behind: its name and version lines in the statistics, and
// a warning on stderr when a second copy is loaded. Both tests start from the path of the library
// really in use, found through the address of one of its exports. The second test loads a copy of
// that file and shows that each copy keeps its own start count, so its start and cleanup calls
// depend on the order written.
std::string Ask(const char* query) {
    return zvtest::AskStatistics(query);
}

// dladdr finds the loaded file that holds the export, and realpath turns its name into the
// absolute path the statistics show.
std::string LibraryPath() {
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&ZvDBStartup), &info), 0);
    char path[PATH_MAX];
    EXPECT_NE(realpath(info.dli_fname, path), nullptr);
    return path;
}

TEST(DBFrame, LibraryAnnouncesItsFileAndVersion) {
    const std::string text = Ask("GET STATS BinaryModule");
    const std::string path = LibraryPath();
    const size_t name = text.find("; Name; 0; 10; " + path + "\n");
    ASSERT_NE(name, std::string::npos) << text;
    // The version line of the same module follows its name line.
    const std::string module = text.substr(0, text.find("; Name;", name));
    // Backs up to the start of the name line; on the first line rfind finds nothing and the sum
    // wraps to 0. The text from there to the match identifies the module, so another module's
    // version line cannot satisfy the check.
    const size_t start = text.rfind('\n', name) + 1;
    const std::string prefix = text.substr(start, name - start);
    EXPECT_NE(text.find(prefix + "; Version; 1; 10; 1.202.0\n"), std::string::npos) << text;
}

TEST(DBFrame, SecondCopyWarnsAndBothWork) {
    const std::string copy = (std::filesystem::temp_directory_path() /
                              ("libZvDB64-copy-" + std::to_string(getpid()) + ".so"))
                                 .string();
    // It has to be a real copy, since dlopen of the same file would return the library already
    // loaded.
    std::filesystem::copy_file(LibraryPath(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    testing::internal::CaptureStderr();
    // The warning is written during the load, so the capture has to surround this call.
    void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string err = testing::internal::GetCapturedStderr();
    std::filesystem::remove(copy);
    ASSERT_NE(second, nullptr) << dlerror();
    EXPECT_NE(err.find("Module has already been loaded"), std::string::npos) << err;
    EXPECT_NE(err.find("ZvDB"), std::string::npos) << err;
    auto startup = reinterpret_cast<ZvErrCode (*)()>(dlsym(second, "ZvDBStartup"));
    auto cleanup = reinterpret_cast<ZvErrCode (*)()>(dlsym(second, "ZvDBCleanup"));
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(startup, &ZvDBStartup);
    // Each copy counts its own starts.
    EXPECT_EQ(startup(), 0u);
    // Only the copy has been started, so the first library still answers that it is not
    // initialized.
    EXPECT_EQ(ZvDBCleanup(), zverr::COMMON_NOT_INITIALIZED);
    zvtest::CaptureLog();
    EXPECT_EQ(cleanup(), 0u);
    zvtest::GetCapturedLog();
    dlclose(second);
    EXPECT_EQ(ZvDBStartup(), 0u);
    zvtest::CaptureLog();
    EXPECT_EQ(ZvDBCleanup(), 0u);
    zvtest::GetCapturedLog();
}

}  // namespace
