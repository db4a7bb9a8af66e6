// Exports on one stream from eight threads while a ninth frees it: every
// call either works on a live stream or is refused, never touches a freed one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame/registry.h"
#include "stream/stream.h"
#include "support/test_storage.h"
#include "zvtest/log_capture.h"

namespace {

// Races a mix of exports against a free for 50 rounds, each with a new stream that is put online
// by hand and registered. A shared flag releases the threads together. Their return codes are
// ignored, since success and refusal are both valid; the checks come after the join.
TEST(ReplThreads, ExportsRaceAFree) {
    zvtest::CaptureLog();
    ASSERT_EQ(ZvReplStartup(), 0u);
    ZvMQConnHandle conn = nullptr;
    ASSERT_EQ(ZvMQCreateConnection(&conn), 0u);  // never connected: posts fail
    for (int round = 0; round < 50; ++round) {
        ZvReplDatastream h = nullptr;
        ASSERT_EQ(ZvReplCreateDatastream(&h), 0u);
        auto* storage = new zvrepltest::CTestStorage;
        storage->revisions = {1, 2};
        ASSERT_EQ(h->Attach(conn, "FUT", 1, nullptr, storage), 0u);
        // Drops the creator's reference only after Attach has succeeded; from then on the stream
        // keeps the storage alive.
        storage->Release();
        {
            nm_ZvReplClient::CStreamLock lock(*h);
            h->m_server_address = "node1.replsrv";
            h->SetState(ZvREPL_STATE_ONLINE);
        }
        nm_ZvReplClient::RegistryInsert(conn, h);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // t is captured by value because the loop changes it; the rest is by reference and
            // outlives the threads, which are joined below.
            threads.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < 100; ++i) {
                    uint32_t state = 0, size = 64;
                    char buf[64];
                    // Adding t staggers the threads, so at the same i they make different calls.
                    switch ((t + i) % 6) {
                        case 0:
                            ZvReplGetDatastreamState(h, &state);
                            break;
                        case 1:
                            ZvReplGetServerAddress(h, buf, &size);
                            break;
                        case 2:
                            ZvReplRequestDatastream(h, nullptr, 0);
                            break;
                        case 3:
                            ZvReplGetResumeData(h, buf, &size);
                            break;
                        case 4:
                            ZvReplSetExtraInfo(h, "x");
                            break;
                        case 5:
                            // Only thread 3 gets here with i at 50: (3 + 50) % 6 is 5.
                            if (i == 50) ZvReplCloseDatastream(h);
                            break;
                    }
                }
            });
        }
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            std::this_thread::yield();
            ZvReplFreeDatastream(h);
        });
        go = true;
        for (auto& t : threads) t.join();
        uint32_t state = 0;
        EXPECT_EQ(ZvReplGetDatastreamState(h, &state), zverr::COMMON_WRONG_ARGUMENTS);
    }
    // Whether the close or the free came first, no round may leave its entry behind.
    EXPECT_EQ(nm_ZvReplClient::RegistryCount(), 0u);
    ZvMQFreeConnection(conn);
    ZvReplCleanup();
    zvtest::GetCapturedLog();
}

}  // namespace
