// What a test of shown and written entries sets up: the protocol file in
// the test's scratch folder, a recording box, the built-in Russian strings
// in UTF-8, and a language pack made current on request. Header only; the
// test links zezize_ru.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "plat/text.h"
#include "testing/protocol_box.h"
#include "zezize_ru.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace basetest {

class ProtocolSetup {
  public:
    explicit ProtocolSetup(const zvtest::ScratchDir& dir) : m_dir(dir) {
        std::filesystem::create_directory(m_dir.Path("log"));
        SetProtocolFile(m_dir.Path("log/Zezize.log"));
        SetProtocolBoxUi(&box);
        SetResourceModule(&ZezizeRussianTable);
        plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    }
    ~ProtocolSetup() {
        modules.reset();
        SetProtocolBoxUi(nullptr);
        SetResourceModule(nullptr);
        SetProtocolFile("./log/Zezize.log");
    }
    ProtocolSetup(const ProtocolSetup&) = delete;
    ProtocolSetup& operator=(const ProtocolSetup&) = delete;

    std::string Protocol() const {
        return std::filesystem::exists(g_strProtocolFile) ? zvtest::ReadFile(g_strProtocolFile)
                                                          : "";
    }
    // Makes the pack built at `pack` current (a copy in the scratch folder).
    void SelectPack(const std::string& pack) {
        const std::string path = m_dir.Path("libenglish.so");
        std::filesystem::copy_file(pack, path);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        modules = std::make_unique<CLanguageModules>(kZezizeLangIdentity, m_dir.dir());
        void* module = nullptr;
        ASSERT_TRUE(modules->SelectLanguage(1, &module));
    }

    FakeBox box;
    std::unique_ptr<CLanguageModules> modules;

  private:
    const zvtest::ScratchDir& m_dir;
};

}  // namespace basetest
