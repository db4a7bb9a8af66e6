// zvtest::ScratchDir: a fresh folder of the test's own (mode 0700, made with
// mkdtemp under the system's temporary folder), removed with everything in it
// when the object goes. Path() names a file inside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zvtest {

class ScratchDir {
  public:
    // The folder's name starts with `prefix`; an empty prefix takes the
    // running test's suite and name.
    explicit ScratchDir(std::string_view prefix = {});
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& dir() const noexcept { return dir_; }
    std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

}  // namespace zvtest
