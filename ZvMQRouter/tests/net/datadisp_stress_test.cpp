// One data dispatcher under load: threads delivering chunks and threads
// sending at once, with the real completion port draining the out queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "datadisp_test_support.h"
#include "zvtest/deadline.h"

namespace {

using namespace ddtest;

// Eight threads deliver and eight send on one link, and the totals are checked exactly: 8 * 1000 *
// 4 = 32000 frames in, 8 * 2000 = 16000 out. A lost or doubled frame on either side shows as a
// wrong count.
TEST(DataDispStress, ConcurrentDeliveryAndSending) {
    constexpr int kThreads = 8, kChunks = 1000, kPerChunk = 4, kSends = 2000;
    Services services;
    iocp::CIocp port(&services);
    ASSERT_EQ(port.Create(nullptr, 2, 3), 0u);
    services.port_override = &port;
    CLinkNotifMan notif(&services);
    Crypto* crypto = new Crypto;
    CDataDisp* disp = new CDataDisp(&services, &notif, false);
    disp->Attach(crypto);
    disp->OnLoginSucceeded(false, false, true, "NODE1", nullptr, nullptr);

    // Dispatch is one thread at a time per link: plain state is enough here,
    // and the sanitizer checks that it is.
    std::vector<int> last(kThreads, -1);
    int out_of_order = 0, dispatched = 0;
    services.on_dispatch = [&](const LLMsgHeader& h, const void* body) {
        int seq = 0;
        std::memcpy(&seq, body, sizeof seq);
        // The frame type carries the delivering thread's number, so order is checked per thread;
        // frames of different threads may interleave freely. Since `last` starts at -1, the first
        // expected number is 0.
        const int t = static_cast<int>(h.type - 0x4000);
        if (seq != last[t] + 1) ++out_of_order;
        last[t] = seq;
        ++dispatched;
    };

    // Every thread starts at once, so deliveries and sends overlap.
    std::atomic<int> ready{0};
    auto start_together = [&] {
        ready.fetch_add(1);
        while (ready.load() < 2 * kThreads) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start_together();
            int seq = 0;
            for (int c = 0; c < kChunks; ++c) {
                std::vector<unsigned char> chunk;
                for (int i = 0; i < kPerChunk; ++i, ++seq) {
                    // Body lengths differ by thread, from 4 bytes for t = 0 to 53 for t = 7, so a
                    // mix-up of frame boundaries would spoil the sequence numbers.
                    std::string body(sizeof seq + t * 7, 'x');
                    std::memcpy(body.data(), &seq, sizeof seq);
                    const auto f = Frame(0x4000 + t, body);
                    chunk.insert(chunk.end(), f.begin(), f.end());
                }
                // The chunk dies at the end of this round, so whatever the dispatcher still needs
                // after the call must have been copied.
                disp->OnDataReceived(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr);
            }
        });
        threads.emplace_back([&, t] {
            start_together();
            for (int i = 0; i < kSends; ++i) {
                const ZvErrCode rc = i % 2 ? disp->PostLLMsg(0x4003, &i, sizeof i, 0)
                                           : disp->SendLLMsg(0x4003, &i, sizeof i, nullptr, 0);
                ASSERT_EQ(rc, 0u) << t;
            }
        });
    }
    for (auto& th : threads) th.join();

    // Joining ends the calls, but posted frames may still be waiting for the port's workers, so
    // the send count has to be awaited.
    zvtest::WaitUntil([&] { return crypto->sent_count >= size_t{kThreads} * kSends; });
    EXPECT_EQ(crypto->sent_count.load(), size_t{kThreads} * kSends);
    EXPECT_EQ(disp->MessagesSent(), int64_t{kThreads} * kSends);
    EXPECT_EQ(dispatched, kThreads * kChunks * kPerChunk);
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(disp->MessagesReceived(), int64_t{kThreads} * kChunks * kPerChunk);

    disp->OnClose(0, true, nullptr);
    IConnCrypto* back = nullptr;
    // Detach hands back a reference of its own, released apart from the one that `new Crypto`
    // gave. The instance counts are read last, after the port has stopped and the main thread's
    // tasks have run.
    disp->Detach(&back);
    back->Release();
    port.Stop();
    services.RunMainThread();
    disp->Release();
    crypto->Release();
    for (auto id : {module::Counted::CDataDisp, module::Counted::CSchDummyPingTask,
                    module::Counted::CBytesWLenPriorityI})
        EXPECT_EQ(module::InstanceCount(id).load(), 0) << module::InstanceCountName(id);
}

}  // namespace
