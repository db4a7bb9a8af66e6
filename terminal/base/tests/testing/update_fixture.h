// What the update-transfer tests against pyftpdlib share: a scratch folder
// with the server's root ("server/") and the download folder ("log/New/"),
// files put on the server with a given modification time, and the server
// process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "plat/file.h"
#include "testing/ftp_server.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace basetest {

inline constexpr char kOwnVersion[] = "1.02.0003.4";
// 2021-03-04 05:06:07 UTC: what the server's files are stamped with.
inline constexpr int64_t kServerTimeNs = 1'614'834'367'000'000'000;

inline std::string PackageName(const std::string& version) {
    return "VALMO_Update_x64_" + version + ".msi";
}

// Bytes that differ from place to place, the same on every run.
inline std::string SomeBytes(size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Stops a transfer from a second thread while its data flows: Hold, called
// by the transfer's first block, waits (at most 30 s) until the second
// thread, started by the constructor, has called `abort`.
class AbortFromAnotherThread {
  public:
    explicit AbortFromAnotherThread(std::function<void()> abort)
        : m_thread([this, abort = std::move(abort)] {
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_held; }))
                  return;
              abort();
              m_aborted = true;
              m_changed.notify_all();
          }) {}
    ~AbortFromAnotherThread() {
        {
            std::lock_guard lock(m_mutex);
            m_held = true;  // lets the thread go when no transfer held it
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void Hold() {
        std::unique_lock lock(m_mutex);
        if (m_held) return;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_aborted; });
    }
    bool aborted() {
        std::lock_guard lock(m_mutex);
        return m_aborted;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_aborted = false;
    std::thread m_thread;
};

class UpdateServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = FtpServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
        std::filesystem::create_directories(m_root);
        std::filesystem::create_directories(m_download);
    }

    // A file on the server (its folders made), stamped kServerTimeNs.
    void Put(const std::string& path, const std::string& bytes = "package") {
        const std::string full = m_root + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        zvtest::WriteFile(full, bytes);
        std::error_code ec;
        ASSERT_TRUE(plat::SetFileTimes(full, kServerTimeNs, kServerTimeNs, false, ec))
            << ec.message();
    }

    void StartServer(FtpServerOptions options = {}) {
        options.nested = true;
        ASSERT_TRUE(m_server.Start(m_root, options));
    }

    std::string Downloaded(const std::string& name) const { return m_download + "/" + name; }

    zvtest::ScratchDir m_dir;
    const std::string m_root = m_dir.Path("server");
    const std::string m_download = m_dir.Path("log/New");
    FtpServer m_server;
};

}  // namespace basetest
