/*
 * Checks loading of shared libraries, lookup of symbols and the way from an address back to its
 * object. It uses the C library, which is already in the process, so no library has to be built
 * for the test.
 */
#include "plat/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plat/process.h"

namespace {

TEST(Library, FailuresCarryTheLoadersText) {
    plat::LibraryError error;
    const plat::Library missing = plat::Library::Open("/nonexistent/libnothing.so", 0, &error);
    EXPECT_FALSE(missing);
    // The loader's message names the file it could not open, which shows that its text was passed
    // on.
    EXPECT_NE(error.text.find("libnothing.so"), std::string::npos);
}

TEST(Library, LoadedObjectsAreFoundWithoutLoadingThemAgain) {
    // The C library is loaded into every program; a name never loaded is not.
    const std::vector<std::string> loaded = plat::LoadedObjectPaths();
    const auto libc = std::find_if(loaded.begin(), loaded.end(), [](const std::string& p) {
        return p.find("libc.so") != std::string::npos;
    });
    // Stops the test here if nothing matched, because libc is dereferenced next.
    ASSERT_NE(libc, loaded.end());
    // kNoLoad gives a handle only for an object already in memory, so success proves that the
    // listed path is the one the loader knows.
    plat::Library again = plat::Library::Open(*libc, plat::Library::kNoLoad);
    ASSERT_TRUE(again);
    plat::LibraryError error;
    EXPECT_NE(again.Symbol("strlen", &error), nullptr);
    EXPECT_EQ(again.Symbol("no_such_symbol_here", &error), nullptr);
    EXPECT_FALSE(error.text.empty());
    EXPECT_TRUE(again.Close(&error));

    EXPECT_FALSE(plat::Library::Open("libnotloaded_zv.so", plat::Library::kNoLoad));
}

TEST(Library, AnAddressBelongsToItsObject) {
    // Static, so that its address lies in the test program's own image; a plain local would be on
    // the stack, which belongs to no loaded object.
    static int here = 0;
    EXPECT_NE(plat::ObjectBaseOf(&here), nullptr);
    EXPECT_EQ(plat::ObjectBaseOf(nullptr), nullptr);
}

}  // namespace
