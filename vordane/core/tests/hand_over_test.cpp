// One launcher per window name: the hand-over between a second launcher and
// the first, and what the first refuses.
#include "vordane/hand_over.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "plat/unix_socket.h"
#include "raw_client.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/other_user.h"
#include "zvtest/scratch_dir.h"

namespace {

constexpr int kWaitMs = zvtest::Scaled(20000);

class HandOver : public ::testing::Test {
  protected:
    // The first launcher of window name "Vordane", whose taker keeps the
    // blocks and acknowledges them unless told not to.
    void StartFirst() {
        InstanceGateResult gate = EnterInstanceGate(Dir(), "Vordane", {}, kWaitMs);
        ASSERT_EQ(gate.kind, InstanceGateResult::kFirst) << gate.error;
        m_server = std::make_unique<CHandOverServer>(
            std::move(gate.listener), [this](const LauncherCommandBlock& b, CHandOverAck ack) {
                std::lock_guard<std::mutex> guard(m_mutex);
                m_blocks.push_back(b);
                if (m_acknowledge) ack.Acknowledge();
            });
        std::error_code ec;
        ASSERT_TRUE(m_server->Start(ec)) << ec.message();
    }
    // The server's thread ends before what its taker writes into goes.
    void TearDown() override { m_server.reset(); }
    std::string Dir() const { return m_dir.dir().string(); }
    std::vector<LauncherCommandBlock> Blocks() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_blocks;
    }
    // A raw client's message; true when it was acknowledged.
    bool SendRaw(size_t size) {
        return vordanetest::SendRaw(HandOverSocketPath(Dir(), "Vordane"), size, kWaitMs);
    }
    LauncherCommandBlock Asking(const std::vector<std::string>& args) {
        LauncherCommandBlock b;
        std::vector<std::string> refusals;
        ParseCommandLine(args, b, refusals);
        return b;
    }

    zvtest::ScratchDir m_dir;
    std::unique_ptr<CHandOverServer> m_server;
    std::mutex m_mutex;
    std::vector<LauncherCommandBlock> m_blocks;
    std::atomic<bool> m_acknowledge{true};
};

TEST_F(HandOver, SecondLauncherHandsItsBlockOver) {
    StartFirst();
    const LauncherCommandBlock ask = Asking({"Vordane", "-o", "-a", "/x y"});
    InstanceGateResult second = EnterInstanceGate(Dir(), "Vordane", ask, kWaitMs);
    ASSERT_EQ(second.kind, InstanceGateResult::kHandedOver) << second.error;
    ASSERT_EQ(Blocks().size(), 1u);
    EXPECT_EQ(Blocks()[0], ask);

    // Another window name finds nobody and listens itself.
    InstanceGateResult other = EnterInstanceGate(Dir(), "Vordane_test", ask, kWaitMs);
    EXPECT_EQ(other.kind, InstanceGateResult::kFirst) << other.error;
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(HandOver, WrongSizesAreRefusedAndTheFirstServesOn) {
    StartFirst();
    EXPECT_FALSE(SendRaw(399));
    EXPECT_FALSE(SendRaw(401));
    EXPECT_FALSE(SendRaw(0));
    EXPECT_TRUE(Blocks().empty());
    EXPECT_TRUE(SendRaw(400));
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(HandOver, SilentClientsDoNotHoldTheOthersUp) {
    StartFirst();
    std::error_code ec;
    std::vector<plat::UniqueFd> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(plat::ConnectUnix(HandOverSocketPath(Dir(), "Vordane"), kWaitMs, ec));
    InstanceGateResult second = EnterInstanceGate(Dir(), "Vordane", Asking({"V", "-or"}), kWaitMs);
    EXPECT_EQ(second.kind, InstanceGateResult::kHandedOver) << second.error;
    // Each silent one is dropped once its time to send is up.
    for (plat::UniqueFd& fd : silent) {
        ASSERT_TRUE(fd);
        EXPECT_TRUE(plat::WaitReadable(fd.get(), kWaitMs, ec)) << ec.message();
    }
}

TEST_F(HandOver, UnacknowledgedBlockFailsTheSecond) {
    StartFirst();
    m_acknowledge = false;
    InstanceGateResult second = EnterInstanceGate(Dir(), "Vordane", Asking({"V", "-f"}), kWaitMs);
    EXPECT_EQ(second.kind, InstanceGateResult::kFailed);
    EXPECT_NE(second.error.find("without taking"), std::string::npos) << second.error;
}

TEST_F(HandOver, StaleSocketIsReplaced) {
    // A launcher that died leaves its socket file behind.
    const std::string dir = Dir();
    zvtest::ChildProcess died = zvtest::ChildProcess::Fork([dir] {
        InstanceGateResult gate = EnterInstanceGate(dir, "Vordane", {}, kWaitMs);
        std::_Exit(gate.kind == InstanceGateResult::kFirst ? 0 : 1);
        return 1;
    });
    ASSERT_EQ(died.Wait(kWaitMs), 0);
    struct stat st {};
    ASSERT_EQ(::stat(HandOverSocketPath(dir, "Vordane").c_str(), &st), 0);
    StartFirst();
    EXPECT_TRUE(SendRaw(400));
}

TEST_F(HandOver, ProcessOfAnotherUserIsRefused) {
    ZVTEST_NEED_ROOT();
    ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
    StartFirst();
    ASSERT_EQ(::chmod(HandOverSocketPath(Dir(), "Vordane").c_str(), 0666), 0);
    const std::string path = HandOverSocketPath(Dir(), "Vordane");
    const int code = zvtest::RunAsNobody([path] {
        std::error_code ec;
        plat::UniqueFd fd = plat::ConnectUnix(path, kWaitMs, ec);
        if (!fd) return 2;
        std::string error;
        // The client's own check refuses the first launcher (another user);
        // send the block raw to see what the first launcher does.
        if (HandOverBlock(fd.get(), {}, kWaitMs, error)) return 3;
        const LauncherCommandBytes bytes = WriteCommandBlock({});
        plat::UniqueFd again = plat::ConnectUnix(path, kWaitMs, ec);
        if (!again) return 4;
        // The first launcher may have closed the connection already.
        if (!plat::SendMessage(again.get(), bytes, {}, ec)) return 0;
        if (!plat::WaitReadable(again.get(), kWaitMs, ec)) return 5;
        std::byte ack[2];
        const plat::ReceivedMessage got = plat::ReceiveMessage(again.get(), ack, nullptr, 0, ec);
        return got.end || ec ? 0 : 6;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Blocks().empty());
    // The first serves on for its own user.
    EXPECT_TRUE(SendRaw(400));
}

}  // namespace
