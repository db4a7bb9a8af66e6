// Record listeners added and removed on another thread while rows flow on
// the message thread: once a removal returns, that listener is never called
// again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ext/streams/trade_streams.h"
#include "testing/handler_fixture.h"

namespace exttest {
namespace {

constexpr char kDeals[] = "VALMO_DEALS_REPL";

struct Listener {
    void OnRow(const void*) {
        if (removed.load()) late.fetch_add(1);
        calls.fetch_add(1);
    }
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    static inline std::atomic<int> late{0};
};

TEST_F(HandlerTest, ARemovedListenerIsNeverCalledAgain) {
    ext::ref_ptr<CZvDealDataStream> s(new CZvDealDataStream(m_conn.get()));
    Listener steady;
    s->AddRecordListener(&steady, &Listener::OnRow);
    m_conn->AddDataStream(s);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(s));

    // Updates of the seeded deals, ten to a message, as long as the test runs.
    const zvexch::ReplTable& deals = ServerTable(kDeals, "deal");
    std::vector<zvexch::RowChange> batch;
    for (int64_t id = 1; id <= 10; ++id)
        batch.push_back(Upsert(0, 1 + (id - 1) % kSeededRows, Image(deals, id, 1)));
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop.load()) {
            m_server->Apply(kDeals, batch);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::vector<std::unique_ptr<Listener>> removed;
    for (int round = 0; round < 1000 && !HasFailure(); ++round) {
        auto listener = std::make_unique<Listener>();
        s->AddRecordListener(listener.get(), &Listener::OnRow);
        EXPECT_TRUE(WaitUntil([&] { return listener->calls.load() > 0; })) << "round " << round;
        s->RemoveRecordListener(listener.get());
        listener->removed = true;
        removed.push_back(std::move(listener));
    }
    const int steady_calls = steady.calls.load();
    EXPECT_TRUE(WaitUntil([&] { return steady.calls.load() > steady_calls; }));
    stop = true;
    feeder.join();
    s->RemoveAllListeners(&steady);
    s->RequestClose();
    Pass();
    EXPECT_EQ(s->GetState(), Stream::kRemoved);
    EXPECT_EQ(Listener::late.load(), 0);
    Retire(s);
}

}  // namespace
}  // namespace exttest
