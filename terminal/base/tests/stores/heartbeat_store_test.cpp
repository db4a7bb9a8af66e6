// The heartbeat store without a connection: every row to every listener,
// newest listener first, listeners removed by owner, its name and type.
#include "base/stores/heartbeat_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext/schemes/heartbeat.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using Store = CZvHeartbeatDataStream;
using Row = ext::schemes::heartbeat::heartbeat;
using exttest::RowMaker;

// Both listeners of the test append to one shared log through the pointer, so its order shows the
// order of the calls across listeners, and the name in front tells whose call each entry was.
struct Listener {
    std::string name;
    std::vector<std::string>* log;
    void OnServerTime(const void* row) {
        const ZvTIME time = ext::ReadField(row, Row::server_time);
        // An entry reads name, replID and the second of the server time: row 1 at 18:45:10 gives
        // "second 1 10" from the listener named second.
        log->push_back(name + " " + std::to_string(ext::ReadField(row, Row::replID)) + " " +
                       std::to_string(time.second));
    }
};

using HeartbeatStoreTest = StoreTest<Store>;

TEST_F(HeartbeatStoreTest, EveryRowGoesToEveryListenerNewestFirst) {
    EXPECT_EQ(std::string(m_store->GetName()), "VALMO_DEALS_REPL (heartbeat)");
    EXPECT_EQ(m_store->GetStreamType(), 0x102u);
    std::vector<std::string> log;
    Listener first{"first", &log}, second{"second", &log};
    m_store->AddListener(&first, &Listener::OnServerTime);
    m_store->AddListener(&second, &Listener::OnServerTime);
    // Inside the lambda the int parameter hides the listener of the same name. The id also serves
    // as the revision.
    const auto put = [this](int64_t id, int second) {
        RowMaker<Row> row(CreateHeartbeatScheme);
        row.Repl(id, id).Set(Row::server_time,
                             ZvTIME{2013, 6, 21, 18, 45, static_cast<uint8_t>(second), 0, 0});
        Feed(m_store, row);
    };
    put(1, 10);
    put(2, 11);
    m_store->RemoveListener(&second);
    put(3, 12);
    EXPECT_EQ(log, (std::vector<std::string>{"second 1 10", "first 1 10", "second 2 11",
                                             "first 2 11", "first 3 12"}));
    // The three rows carried revisions 1 to 3, so the next one expected is 4.
    EXPECT_EQ(m_store->GetNextRevisions(), (std::vector<int64_t>{4}));
}

}  // namespace
}  // namespace storetest
