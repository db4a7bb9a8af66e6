// What the workplace tests share: a scratch folder whose log/ takes the
// protocol, a box that records what it was asked to show, and the
// independent python3 reader and writer of the file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "plat/text.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace wptest {

class RecordingBox final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t type) override {
        shown.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    std::vector<std::string> shown;
    std::vector<uint32_t> types;
};

class WorkplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_.Path("log"));
        std::filesystem::create_directory(dir_.Path("ini"));
        SetProtocolFile(dir_.Path("log/Zezize.log"));
        SetProtocolBoxUi(&box_);
    }
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        SetProtocolFile("./log/Zezize.log");
        plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    }
    std::string Protocol() const {
        const std::string path = dir_.Path("log/Zezize.log");
        return std::filesystem::exists(path) ? zvtest::ReadFile(path) : std::string();
    }

    // The python3 reader's or writer's output; fails the test when it fails.
    std::string Python(const std::vector<std::string>& args) {
        std::vector<std::string> argv{ZV_PYTHON3, ZV_WORKPLACE_PY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(zvtest::RunProgram(argv, &out), 0) << out;
        return out;
    }
    std::string Xxd(const std::string& file) {
        std::string out;
        EXPECT_EQ(zvtest::RunProgram({ZV_XXD, file}, &out), 0);
        return out;
    }

    zvtest::ScratchDir dir_{"workplace"};
    RecordingBox box_;
};

// Bytes as hex, as the python reader prints texts.
inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace wptest
