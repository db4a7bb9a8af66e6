/*
 * Gives a test a uniquely named folder under the system's temporary directory and removes it with
 * its contents on destruction.
 */
#include "zvtest/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace zvtest {

namespace {

std::string DefaultPrefix() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return "zvtest";
    std::string name = std::string("zvtest-") + info->test_suite_name() + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';  // parameterised names carry slashes
    return name;
}

}  // namespace

ScratchDir::ScratchDir(std::string_view prefix) {
    const std::string base = prefix.empty() ? DefaultPrefix() : std::string(prefix);
    std::string pattern = (std::filesystem::temp_directory_path() / (base + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    dir_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace zvtest
