// For tests over the test driver: the driver's state, reset before each
// test, and the log lines of the test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "driver/test_driver.h"
#include "zvtest/log_capture.h"

namespace zvdbtest {

// The folder of the test program, where the drivers are built.
inline std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string text(path, n > 0 ? static_cast<size_t>(n) : 0);
    return text.substr(0, text.rfind('/'));
}

// Whether a library of the program's folder is loaded at the moment.
inline bool IsLoaded(const std::string& file) {
    void* handle = dlopen((ProgramFolder() + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_library = dlopen((ProgramFolder() + "/libdrv64.so").c_str(), RTLD_NOW);
        ASSERT_NE(m_library, nullptr) << dlerror();
        auto get = reinterpret_cast<TestDriverGetFn>(dlsym(m_library, "TestDriverGet"));
        ASSERT_NE(get, nullptr);
        drv = get();
        drv->Reset();
        zvtest::CaptureLog();
    }
    void TearDown() override {
        Log();
        if (m_library) dlclose(m_library);
    }
    // The lines logged since the last call.
    std::string Log() {
        m_log += zvtest::GetCapturedLog();
        zvtest::CaptureLog();
        std::string text;
        text.swap(m_log);
        return text;
    }
    std::string Calls() const {
        std::string text;
        for (const std::string& call : drv->calls) text += call + ";";
        return text;
    }

    TestDriverControl* drv = nullptr;

  private:
    void* m_library = nullptr;
    std::string m_log;
};

}  // namespace zvdbtest
