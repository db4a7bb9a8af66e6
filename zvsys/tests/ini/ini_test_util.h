// Helpers of the ini tests: a scratch folder and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"
#include "zvsys/ini.h"

namespace zvtest {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class IniTest : public testing::Test {
  protected:
    void SetUp() override {
        m_scratch = std::make_unique<ScratchDir>();
        m_dir = m_scratch->dir();
    }
    void TearDown() override {
        for (ZvIniHandle h : m_opened) ZvIniCustClose(h);
        m_scratch.reset();
    }

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        zvtest::WriteFile(path, bytes);
    }
    static std::string ReadFile(const std::string& path) { return zvtest::ReadFile(path); }

    // Writes the file and opens it as a further ini file.
    ZvIniHandle OpenWith(const std::string& name, const std::string& bytes) {
        const std::string path = PathOf(name);
        WriteFile(path, bytes);
        ZvIniHandle handle = 0;
        EXPECT_EQ(ZvIniCustOpen(&handle, path.c_str()), 0u);
        m_opened.push_back(handle);
        return handle;
    }

    static std::string GetStr(ZvIniHandle h, const char* section, const char* key,
                              const char* def = "") {
        char buffer[256];
        const uint32_t n = ZvIniCustGetStr(h, buffer, sizeof buffer, section, key, def);
        return std::string(buffer, n);
    }

    std::unique_ptr<ScratchDir> m_scratch;
    fs::path m_dir;
    std::vector<ZvIniHandle> m_opened;
};

}  // namespace zvtest
