// One link object receiving, sending, arming and cancelling its peer
// time-out and completing its login on different threads at once.
#include <thread>

#include "link_test_support.h"

using namespace linktest;
using NS_RouterAsNs::CConnCrypto;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProviderEnv);

TEST(ConnCryptoThreads, ReceiveSendTimeoutAndLoginRace) {
    NS_RouterAsNs::LinkSettings settings;
    settings.crc_frame_size = 64;
    const SessionKey key = MakeSessionKey();
    for (int round = 0; round < 5; ++round) {
        // What the peer sent, recorded beforehand.
        Link peer(true, settings);
        peer.MakeReady(key, true, true);
        Bytes payload;
        for (int i = 0; i < 200; ++i) {
            const Bytes m = Message(37 + i % 50, static_cast<uint8_t>(i));
            payload.insert(payload.end(), m.begin(), m.end());
            ASSERT_EQ(peer.SendCopy(m), 0u);
        }
        const Bytes wire = peer.conn.Wire();

        Link link(false, settings);
        ASSERT_EQ(link.crypto->EnterAuthenticated(key.blob.data(),
                                                  static_cast<uint32_t>(key.blob.size()), true,
                                                  true, "PEER"),
                  0u);
        ICall* login = link.disp.LastLogin();
        std::atomic<bool> go{false};
        std::atomic<size_t> sent_bytes{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {  // the connection's receive thread
            while (!go) std::this_thread::yield();
            for (size_t at = 0; at < wire.size(); at += 100) link.Receive(wire, at, 100);
        });
        threads.emplace_back([&] {  // the main thread completing the login
            while (!go) std::this_thread::yield();
            std::this_thread::yield();
            login->Call();
        });
        threads.emplace_back([&] {  // handshake steps arming and cancelling the time-out
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 100; ++i) {
                link.crypto->Lock();
                link.crypto->StartPeerTimeout(60000);
                IIocpTask* task = nullptr;
                {
                    std::lock_guard guard(link.scheduler.mutex);
                    if (!link.scheduler.jobs.empty()) task = link.scheduler.jobs.back()->GetTask();
                }
                link.crypto->CancelPeerTimeout();
                link.crypto->Unlock();
                if (task) {
                    task->Execute(nullptr);  // a late run of a cancelled job does nothing
                    task->Release();
                }
            }
        });
        for (int s = 0; s < 2; ++s) {
            threads.emplace_back([&, s] {  // the dispatcher's sending threads
                while (!go) std::this_thread::yield();
                for (int i = 0; i < 100; ++i) {
                    const Bytes m = Message(10 + i, static_cast<uint8_t>(s));
                    if (link.SendCopy(m) == 0) sent_bytes += m.size();
                }
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        login->Release();

        EXPECT_EQ(link.crypto->GetState(), CConnCrypto::stReady);
        EXPECT_EQ(link.disp.Received(), payload);
        EXPECT_TRUE(link.conn.Closes().empty());
        // What this object sent, in whatever order the senders got the
        // lock, is a valid stream for the peer.
        peer.Receive(link.conn.Wire());
        EXPECT_EQ(peer.disp.Received().size(), sent_bytes.load());
        EXPECT_TRUE(peer.conn.Closes().empty());
    }
    using module::Counted;
    for (Counted id : {Counted::NS_RouterAsNs_CConnCrypto, Counted::NS_RouterAsNs_CCallOnCompleteLogin,
                       Counted::NS_RouterAsNs_CPeerTimeoutTask, Counted::CBytesWLenI})
        EXPECT_EQ(module::InstanceCount(id).load(), 0) << module::InstanceCountName(id);
}

}  // namespace
