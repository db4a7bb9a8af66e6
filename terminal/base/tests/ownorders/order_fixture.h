// The own-orders stores without a connection, handed rows made by the
// record library under the stores' own schemes, as the "orders"
// connection's thread hands them: the snapshot (orders and info rows), its
// completion, then blocks of orders-log rows, each ended by OnDataEnd. The
// current firm is a code of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/shared_code.h"
#include "ext/schemes/fut_orders_log.h"
#include "ext/stream_locker.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"

namespace ownorderstest {

using Book = ext::schemes::fut_order_book::orders;
using Info = ext::schemes::fut_order_book::info;
using Repo = ext::schemes::fut_trade_repo_orders::multileg_orders_log;
using Store = CZvFutOrderBookDataStream;
using MultilegStore = CZvMultilegOrdersDataStream;

// One order action as a row.
struct Row {
    int64_t id = 1;
    int8_t action = 1;
    int32_t amount = 1;
    int32_t rest = -1;  // -1: amount
    std::string client = "FZ00001";
    int8_t dir = 1;
    int32_t isin = 1;
    double price = 100;
    int32_t status = 0;  // 0x4: OTC
    std::string login = "N1";
    std::string broker_to = "";
    int32_t ext_id = 0;
    double rate = 0, swap = 0;
    std::string comment = "";
    ZvTIME expiry{};  // year 0: not set
};

template <class Table>
void FillRow(exttest::RowMaker<Table>& maker, const Row& r, int64_t revision) {
    maker.Repl(revision, revision)
        .Set(Table::id_ord, r.id)
        .Set(Table::client_code, r.client)
        .Set(Table::status, r.status)
        .Set(Table::action, r.action)
        .Set(Table::isin_id, r.isin)
        .Set(Table::dir, r.dir)
        .Set(Table::price, r.price)
        .Set(Table::amount, r.amount)
        .Set(Table::amount_rest, r.rest < 0 ? r.amount : r.rest)
        .Set(Table::ext_id, r.ext_id)
        .Set(Table::login_from, r.login)
        .Set(Table::broker_to, r.broker_to)
        .Set(Table::comment, r.comment);
    if (r.expiry.year != 0) maker.Set(Table::date_exp, r.expiry);
    if constexpr (std::is_same_v<Table, Repo>)
        maker.Set(Table::rate_price, r.rate).Set(Table::swap_price, r.swap);
}

// A store of orders: the own-orders store, switched after a snapshot, or
// the multi-leg store, reading its table from the start.
class OrderStoreTest : public exttest::ExtTest {
  protected:
    void TearDown() override {
        m_book.reset();
        m_multileg.reset();
        ExtTest::TearDown();
    }

    // The own-orders store, created on its snapshot scheme.
    void MakeBook() {
        m_book.reset(new Store(nullptr, &m_firm));
        m_book->Create();
        ASSERT_EQ(m_book->GetState(), Store::kCreated);
    }
    void MakeMultileg(ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments = {}) {
        m_multileg.reset(new MultilegStore(nullptr, std::move(instruments), &m_firm));
        m_multileg->Create();
        ASSERT_EQ(m_multileg->GetState(), MultilegStore::kCreated);
    }
    void SnapshotRow(const Row& r, int64_t revision) {
        FillRow(m_snapshot_row, r, revision);
        m_book->OnData(m_snapshot_row.Record(), Book::kIndex);
    }
    void InfoRow(int64_t revision, int64_t log_rev) {
        m_info_row.Repl(revision, revision).Set(Info::infoID, 1).Set(Info::logRev, log_rev);
        m_book->OnData(m_info_row.Record(), Info::kIndex);
    }
    // The snapshot is complete: the store switches and is created again on
    // the orders log's scheme, as the connection's next pass does.
    void Complete() {
        m_book->OnCloseOnComplete();
        ASSERT_EQ(m_book->GetState(), Store::kNew);
        m_book->Create();
        ASSERT_EQ(m_book->GetState(), Store::kCreated);
    }
    // An empty snapshot up to `log_rev`, then the switch.
    void Switched(int64_t log_rev = 0) {
        MakeBook();
        InfoRow(1, log_rev);
        Complete();
        m_revision = log_rev;
    }
    // One orders-log row of the next revision.
    void LogRow(const Row& r) { LogRowAt(r, ++m_revision); }
    void LogRowAt(const Row& r, int64_t revision) {
        FillRow(m_log_row, r, revision);
        m_book->OnData(m_log_row.Record(), Book::kIndex);
    }
    void RepoRow(const Row& r) {
        FillRow(m_repo_row, r, ++m_revision);
        m_multileg->OnData(m_repo_row.Record(), Repo::kIndex);
    }
    void End() { m_book->OnDataEnd(); }
    void Block(const std::vector<Row>& rows) {
        for (const Row& r : rows) LogRow(r);
        End();
    }

    // (id_ord, amount) of each order of a list.
    template <class List>
    static std::vector<std::pair<int64_t, int32_t>> Orders(const List& list) {
        std::vector<std::pair<int64_t, int32_t>> out;
        for (const auto& r : list) out.emplace_back(r->id_ord(), r->amount());
        return out;
    }
    using Pairs = std::vector<std::pair<int64_t, int32_t>>;

    CSharedCode m_firm{"FZ00"};
    ext::ref_ptr<Store> m_book;
    ext::ref_ptr<MultilegStore> m_multileg;
    int64_t m_revision = 0;
    exttest::RowMaker<Book> m_snapshot_row{CreateFutOrderBookScheme};
    exttest::RowMaker<Info> m_info_row{CreateFutOrderBookScheme};
    exttest::RowMaker<Book> m_log_row{CreateFutOrdersLogScheme};
    exttest::RowMaker<Repo> m_repo_row{CreateFutTradeRepoOrdersScheme};
};

}  // namespace ownorderstest
