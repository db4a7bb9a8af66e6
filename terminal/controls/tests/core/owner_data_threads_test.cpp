// An owner-data list's store under load: one thread appends and replaces
// records for 3 s while another reads the count and a page of cells through
// the list owner every 250 ms, as the GUI thread's refresh does. Every cell
// read is whole and belongs to its row; the count never goes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "testing/list_demo_store.h"

namespace QorControls::testing {
namespace {

TEST(OwnerDataThreads, AStoreWrittenWhileTheListReadsIt) {
    DemoStore store;
    store.Append(200);
    const DemoOwner owner(store);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<bool> done{false};

    std::thread writer([&] {
        std::mt19937 random(7);
        while (!done.load()) {
            store.Append(1);
            const int count = store.Count();
            for (int i = 0; i < 50; ++i)
                store.Change(static_cast<int>(random() % static_cast<unsigned>(count)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    int rounds = 0;
    int last_count = 0;
    std::string failure;
    for (auto next = std::chrono::steady_clock::now(); next < end && failure.empty();
         next += std::chrono::milliseconds(250)) {
        std::this_thread::sleep_until(next);
        const int count = owner.ItemCount();
        if (count < last_count) failure = "the count went back";
        last_count = count;
        // The last page of 50 rows, every column.
        for (int row = std::max(count - 50, 0); row < count && failure.empty(); ++row) {
            if (owner.CellText(row, 0) != std::to_string(row))
                failure = "row " + std::to_string(row);
            for (int column = 1; column < DemoOwner::kColumns; ++column)
                if (owner.CellText(row, column).empty())
                    failure = "cell " + std::to_string(row) + "," + std::to_string(column);
        }
        // Far enough past the end that the writer cannot have reached it
        // meanwhile, however long this thread was held up.
        if (!owner.CellText(count + 1000000, 0).empty()) failure = "a row past the end has a text";
        ++rounds;
    }
    done = true;
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_GE(rounds, 4);
    EXPECT_GT(store.Count(), 200);
}

}  // namespace
}  // namespace QorControls::testing
