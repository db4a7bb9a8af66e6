// A pack swapped for a foreign library between its checks and its load: a
// thread exchanges the trusted pack with a library the checks refuse (group
// and others may write it) as fast as it can while the registry probes the
// pack's name again and again. The foreign library's constructor must never
// run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "lang_fixture.h"
#include "plat/file.h"

namespace {

using langtest::LangTest;

TEST_F(LangTest, PackSwappedWhileLoadingNeverRunsTheOtherFile) {
    const std::string pack = Install("zvlang_test_en", "english.so");
    const std::string foreign = folder_.Path("foreign.so");
    std::filesystem::copy_file(langtest::PackFile("zvlang_test_constructor"), foreign);
    std::filesystem::permissions(foreign, std::filesystem::perms(0777));
    const std::string mark = folder_.Path("constructor-ran");
    ASSERT_EQ(::setenv("ZV_LANG_TEST_MARK", mark.c_str(), 1), 0);

    // Probed by its own name, the foreign library is refused unrun.
    CLanguageModules modules(kZezizeLangIdentity, folder_.dir().string());
    LanguageEntry entry;
    entry.path = "foreign.so";
    EXPECT_FALSE(modules.ProbeModule(entry));
    EXPECT_FALSE(plat::Exists(mark));

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (::renameat2(AT_FDCWD, pack.c_str(), AT_FDCWD, foreign.c_str(), RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1, std::memory_order_relaxed);
        }
    });
    int listed = 0;
    for (int i = 0; i < 2000; ++i) {
        entry = LanguageEntry{};
        entry.path = "english.so";
        if (modules.ProbeModule(entry)) ++listed;
    }
    stop = true;
    swapper.join();
    ::unsetenv("ZV_LANG_TEST_MARK");

    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(listed, 0) << "the trusted pack is still probed while in place";
    std::string ran;
    std::error_code ec;
    plat::ReadWholeFile(mark, ran, nullptr, ec);
    EXPECT_EQ(ran.size(), 0u) << "the foreign library's constructor ran " << ran.size() << " times";
}

}  // namespace
