// The stores without a connection: a store made with no connection is
// created (its scheme built, one next revision per table) and handed rows
// made by the record library (testing/row_maker.h) as its message thread
// would hand them, with the process log captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ext/ref_ptr.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"

namespace storetest {

template <class Store>
ext::ref_ptr<Store> MakeStore() {
    ext::ref_ptr<Store> store(new Store(nullptr));
    store->Create();
    EXPECT_EQ(store->GetState(), ext::CZvDataStreamBase::kCreated);
    return store;
}

// Hands the row to the store as the row of its table.
template <class Store, class Table>
void Feed(const ext::ref_ptr<Store>& store, const exttest::RowMaker<Table>& row) {
    store->OnData(row.Record(), Table::kIndex);
}

// A test of one store: made, without a connection, once the log is captured.
template <class Store>
class StoreTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_store = MakeStore<Store>();
    }
    void TearDown() override {
        m_store.reset();
        ExtTest::TearDown();
    }

    ext::ref_ptr<Store> m_store;
};

// Keeps what the base's listeners were told.
class ListenerProbe {
  public:
    void OnLifeNum(uint32_t life_num) { events.push_back("life " + std::to_string(life_num)); }
    void OnClearDeleted(uint32_t table, int64_t revision) {
        events.push_back("clear " + std::to_string(table) + " " + std::to_string(revision));
    }
    template <class Store>
    void Listen(const ext::ref_ptr<Store>& store) {
        store->AddLifeNumListener(this, &ListenerProbe::OnLifeNum);
        store->AddClearDeletedListener(this, &ListenerProbe::OnClearDeleted);
    }
    std::vector<std::string> events;
};

}  // namespace storetest
