// What the language tests share: a scratch folder standing for the
// program's folder, packs copied into it from the test packs' folder, and
// the built-in test table as the process's resource module.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/language_modules.h"
#include "base/res_string.h"
#include "plat/text.h"
#include "zvlang_test_builtin.h"
#include "zvtest/scratch_dir.h"

namespace langtest {

// The file of a test pack target ("zvlang_test_en").
inline std::string PackFile(const std::string& target) {
    return std::string(ZV_TEST_PACK_DIR) + "/lib" + target + ".so";
}

class LangTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZvLangTestBuiltin);
        plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    }
    void TearDown() override {
        SetResourceModule(nullptr);
        plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    }

    // Copies a test pack into the folder as `name`; answers its path.
    std::string Install(const std::string& target, const std::string& name,
                        const zvtest::ScratchDir* dir = nullptr) {
        const std::string path = (dir ? *dir : folder_).Path(name);
        std::filesystem::copy_file(PackFile(target), path,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        return path;
    }

    // The names of the folder's files in the order the file system lists them.
    std::vector<std::string> ListingOrder() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_.dir()))
            names.push_back(e.path().filename().string());
        return names;
    }

    // The language list as "id:name" texts.
    static std::vector<std::string> Languages(const CLanguageModules& modules) {
        std::vector<std::string> out;
        int32_t id = 0;
        std::string name;
        for (int i = 0; modules.GetLanguage(i, id, name); ++i)
            out.push_back(std::to_string(id) + ":" + name);
        return out;
    }

    zvtest::ScratchDir folder_{"lang"};
};

}  // namespace langtest
