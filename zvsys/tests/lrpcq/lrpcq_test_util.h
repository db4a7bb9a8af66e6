// Shared by the local-queue tests: a private runtime folder of the test's
// own (so servers never meet those of other tests or programs), unique
// server names, and a connected client/server pair inside one process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "zvsys/lrpcq.h"
#include "zvtest/deadline.h"
#include "zvtest/scratch_dir.h"

namespace lrpcq_test {

// The time-out of a call that should simply succeed (a connect, a listen, a
// read of what was written): long, and scaled for sanitizer builds.
inline constexpr uint32_t kWait = zvtest::kWaitScaled;

class RuntimeDirEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        scratch_ = std::make_unique<zvtest::ScratchDir>("lrpcq");
        dir_ = scratch_->dir().string();
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { scratch_.reset(); }
    const std::string& dir() const { return dir_; }

  private:
    std::unique_ptr<zvtest::ScratchDir> scratch_;
    std::string dir_;
};

inline RuntimeDirEnvironment* const g_runtime = static_cast<RuntimeDirEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new RuntimeDirEnvironment));

inline std::string UniqueServerName() {
    static std::atomic<int> counter{0};
    return "lrpcqserv_t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// The socket of a server, as its clients find it.
inline std::string SocketPathOf(const std::string& name) {
    return g_runtime->dir() + "/zvsys/" + name;
}

// A server with a connected channel on each side.
struct Pair {
    std::string name;
    CLrpcqServer* server = nullptr;
    CLrpcqChannel* client = nullptr;
    CLrpcqChannel* accepted = nullptr;

    explicit Pair(uint32_t buffer_size = 4096) : name(UniqueServerName()) {
        EXPECT_EQ(ZvLRPCQCreateServer(name.c_str(), &server), 0u);
        EXPECT_EQ(ZvLRPCQCreate(&client), 0u);
        EXPECT_EQ(ZvLRPCQSetBufferSize(client, buffer_size), 0u);
        ZvErrCode listened = 1;
        std::thread listener([&] { listened = ZvLRPCQListen(server, &accepted, kWait); });
        EXPECT_EQ(ZvLRPCQConnect(client, name.c_str(), kWait), 0u);
        listener.join();
        EXPECT_EQ(listened, 0u);
        EXPECT_NE(accepted, nullptr);
    }
    ~Pair() {
        if (client) ZvLRPCQFree(client);
        if (accepted) ZvLRPCQFree(accepted);
        if (server) ZvLRPCQFreeServer(server);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
};

}  // namespace lrpcq_test
