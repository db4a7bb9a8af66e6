// The stores against a plain model: many random order actions (adds,
// partial and full matches, deletes, OTC orders of and to the firm, three
// firms, two logins, four clients, blocks of 1 to 50 rows with orders added
// and matched to zero in one block and equal ids in one batch) go through
// the real row path, and after every block the four lists and the five
// indexes equal what the model, which keeps the active orders in a plain
// vector, says they should be.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "order_fixture.h"

namespace ownorderstest {
namespace {

using ownorders::order_counts;
using ownorders::order_indexes;

// The row stays as it was added, while amount follows the matches, so row.amount can be larger
// than what is left of the order.
struct ModelOrder {
    Row row;
    int32_t amount = 0;
};

// (id_ord, ext_id, amount) of each order, in list order.
using Listed = std::vector<std::tuple<int64_t, int32_t, int32_t>>;

// Each key joins the path through the store's nested maps, so the defaulted comparison covers
// whole indexes at once. Prices are compared as exact doubles, which works because the test's
// prices are multiples of 0.5.
struct FlatIndexes {
    std::map<std::tuple<std::string, int32_t>, order_counts> counts;
    std::map<std::tuple<std::string, int32_t, std::string>, order_counts> client_counts;
    std::map<std::tuple<std::string, int32_t, double>, int64_t> price;
    std::map<std::tuple<std::string, int32_t, double, std::string>, int64_t> price_client;
    std::map<std::tuple<std::string, int32_t, std::string, double>, int64_t> client_price;
    bool operator==(const FlatIndexes&) const = default;
};

// The store's nested maps as flat ones; an empty inner map or an entry of
// nothing fails the test, as the indexes hold none.
FlatIndexes Flatten(const order_indexes& x) {
    FlatIndexes f;
    for (const auto& [firm, isins] : x.Counts()) {
        EXPECT_FALSE(isins.empty());
        for (const auto& [isin, c] : isins) {
            EXPECT_FALSE(c.empty());
            f.counts[{firm, isin}] = c;
        }
    }
    for (const auto& [firm, isins] : x.ClientCounts()) {
        EXPECT_FALSE(isins.empty());
        for (const auto& [isin, clients] : isins) {
            EXPECT_FALSE(clients.empty());
            for (const auto& [client, c] : clients) f.client_counts[{firm, isin, client}] = c;
        }
    }
    for (const auto& [firm, isins] : x.PriceVolume()) {
        EXPECT_FALSE(isins.empty());
        for (const auto& [isin, prices] : isins) {
            EXPECT_FALSE(prices.empty());
            for (const auto& [price, v] : prices) {
                // Buys and sells at one price can cancel out, and such an entry must be gone
                // rather than kept at zero.
                EXPECT_NE(v, 0);
                f.price[{firm, isin, price}] = v;
            }
        }
    }
    for (const auto& [firm, isins] : x.PriceClientVolume()) {
        EXPECT_FALSE(isins.empty());
        for (const auto& [isin, prices] : isins) {
            EXPECT_FALSE(prices.empty());
            for (const auto& [price, clients] : prices) {
                EXPECT_FALSE(clients.empty());
                for (const auto& [client, v] : clients)
                    f.price_client[{firm, isin, price, client}] = v;
            }
        }
    }
    for (const auto& [firm, isins] : x.ClientPriceVolume()) {
        EXPECT_FALSE(isins.empty());
        for (const auto& [isin, clients] : isins) {
            EXPECT_FALSE(clients.empty());
            for (const auto& [client, prices] : clients) {
                // The volumes by client are not tested for zero here. A zero left in the store
                // would still fail the later comparison, because the model erases its own.
                EXPECT_FALSE(prices.empty());
                for (const auto& [price, v] : prices)
                    f.client_price[{firm, isin, client, price}] = v;
            }
        }
    }
    return f;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The active orders after each block, and the lists and indexes they make.
class Model {
  public:
    // An empty node stands for every login. The multileg flag makes the swap price the key of the
    // volume maps in place of the price.
    Model(std::string firm, std::string node, bool multileg)
        : m_firm(std::move(firm)), m_node(std::move(node)), m_multileg(multileg) {}

    // The amount comes from r.amount and r.rest is ignored, so a partly matched order has to be
    // handed over with its remainder as its amount.
    void Add(const Row& r) { m_pending.push_back({r, r.amount}); }
    // Within a block the last remainder given for an id wins, and 0 removes the order, so a delete
    // is recorded as a match to zero.
    void Rest(int64_t id, int32_t rest) { m_rests[id] = rest; }
    // Pending orders join the active ones before the remainders are applied. Thus an order added
    // and matched to zero in one block vanishes, and a remainder reaches all orders that share its
    // id, whatever their order in the block.
    void EndBlock() {
        for (ModelOrder& o : m_pending) {
            o.row.ext_id = ++m_arrivals;
            m_active.push_back(o);
        }
        m_pending.clear();
        std::vector<ModelOrder> kept;
        for (ModelOrder& o : m_active) {
            const auto r = m_rests.find(o.row.id);
            if (r != m_rests.end()) {
                if (r->second == 0) continue;
                o.amount = r->second;
            }
            kept.push_back(o);
        }
        m_active.swap(kept);
        // A remainder kept past its block, such as one for an unknown id, could hit an order added
        // later.
        m_rests.clear();
    }
    // The ext_id the next added order gets (its arrival).
    int32_t NextArrival() const { return m_arrivals + static_cast<int32_t>(m_pending.size()) + 1; }

    const std::vector<ModelOrder>& Active() const { return m_active; }
    const std::vector<ModelOrder>& Pending() const { return m_pending; }

    // Among equal ids the later order first.
    Listed List(bool otc, bool (Model::*keep)(const ModelOrder&) const) const {
        std::vector<const ModelOrder*> orders;
        for (const ModelOrder& o : m_active)
            if (((o.row.status & 0x4) != 0) == otc && (this->*keep)(o)) orders.push_back(&o);
        // Arrivals are unique, so no two orders compare equal and the unstable std::sort still
        // gives one definite result.
        std::sort(orders.begin(), orders.end(), [](const ModelOrder* a, const ModelOrder* b) {
            return a->row.id != b->row.id ? a->row.id < b->row.id : a->row.ext_id > b->row.ext_id;
        });
        Listed out;
        for (const ModelOrder* o : orders) out.emplace_back(o->row.id, o->row.ext_id, o->amount);
        return out;
    }
    bool Any(const ModelOrder&) const { return true; }
    bool Shown(const ModelOrder& o) const {
        return o.row.client.substr(0, 4) == m_firm && OfNode(o);
    }
    // The node plays no part here, unlike in Shown. Only the first four characters of broker_to
    // count, so "FZ01001" addresses firm "FZ01".
    bool FirmOtc(const ModelOrder& o) const {
        return o.row.client.substr(0, 4) == m_firm || o.row.broker_to.substr(0, 4) == m_firm;
    }

    // Everything is summed afresh from the active orders, so an error in the store's step-by-step
    // updates cannot be repeated here. Orders of all firms are counted, not just those of the
    // current one.
    FlatIndexes Indexes() const {
        FlatIndexes f;
        for (const ModelOrder& o : m_active) {
            if ((o.row.status & 0x4) != 0 || !OfNode(o) || (o.row.dir != 1 && o.row.dir != 2))
                continue;
            // "FZ00001" splits into firm "FZ00" and client "001".
            const std::string firm = o.row.client.substr(0, 4), client = o.row.client.substr(4);
            const int32_t isin = o.row.isin;
            const double price = m_multileg ? o.row.swap : o.row.price;
            const bool buy = o.row.dir == 1;
            for (order_counts* c :
                 {&f.counts[{firm, isin}], &f.client_counts[{firm, isin, client}]}) {
                (buy ? c->buy_orders : c->sell_orders) += 1;
                (buy ? c->buy_volume : c->sell_volume) += o.amount;
            }
            // A buy of 5 and a sell of 3 at one price net to 2.
            const int64_t net = buy ? o.amount : -int64_t{o.amount};
            f.price[{firm, isin, price}] += net;
            f.price_client[{firm, isin, price, client}] += net;
            f.client_price[{firm, isin, client, price}] += net;
        }
        // Zeros can be erased only after the last order, since a sum may pass through zero on its
        // way. The count maps need no such step, as each entry there has at least one order.
        std::erase_if(f.price, [](const auto& e) { return e.second == 0; });
        std::erase_if(f.price_client, [](const auto& e) { return e.second == 0; });
        std::erase_if(f.client_price, [](const auto& e) { return e.second == 0; });
        return f;
    }

  private:
    // Only the login is trimmed: "N1   " belongs to node "N1", but a node text with trailing
    // blanks would match nothing.
    bool OfNode(const ModelOrder& o) const {
        return m_node.empty() || TrimRight(o.row.login) == m_node;
    }

    std::string m_firm, m_node;
    bool m_multileg;
    std::vector<ModelOrder> m_active, m_pending;
    std::map<int64_t, int32_t> m_rests;
    int32_t m_arrivals = 0;
};

// The ext_id tells orders with equal ids apart. It is read through the record's own table type, so
// one template serves both stores.
template <class List>
Listed ListOf(const List& list) {
    Listed out;
    for (const auto& r : list)
        out.emplace_back(r->id_ord(),
                         ext::ReadField(r->row, std::decay_t<decltype(*r)>::table::ext_id),
                         r->amount());
    return out;
}

class OrderModelTest : public OrderStoreTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // Random actions in blocks; the store of `S` checked after each block.
    template <class S>
    void Run(const ext::ref_ptr<S>& store, bool multileg, int actions, uint32_t seed) {
        const std::string node = GetParam();
        store->SetNodeFilter(node);
        Model model("FZ00", node, multileg);
        if (!multileg) {
            // A snapshot first: orders, a partly matched one, then the switch.
            for (int i = 0; i < 30; ++i) {
                Row r = RandomRow(model);
                r.ext_id = model.NextArrival();
                // Every third row becomes a match with a remainder from 1 to its amount, never 0,
                // so each snapshot row leaves an active order.
                if (i % 3 == 0) r.action = 2, r.rest = 1 + static_cast<int32_t>(m_rng() % r.amount);
                SnapshotRow(r, i + 1);
                // The model takes the order as the switch should leave it: a row of amount 7 with
                // 3 remaining is added as a plain order of 3.
                if (r.action == 2) r.amount = r.rest, r.action = 1;
                model.Add(r);
            }
            InfoRow(1, 1000);
            Complete();
            // The next LogRow then carries revision 1001, the first one after the revision given
            // in the info row.
            m_revision = 1000;
            model.EndBlock();
            ASSERT_NO_FATAL_FAILURE(Check(store, model, 0));
        }
        m_rng.seed(seed);
        int done = 0, block = 0;
        // The last block is always finished, so up to 49 rows more than asked for may run.
        while (done < actions) {
            const int rows = 1 + static_cast<int>(m_rng() % 50);
            for (int i = 0; i < rows; ++i, ++done) {
                const Row r = Action(model);
                if (multileg)
                    RepoRow(r);
                else
                    LogRow(r);
            }
            store->OnDataEnd();
            model.EndBlock();
            // A fatal assertion inside Check leaves only Check, so this wrapper is needed to stop
            // the run at the first block that differs.
            ASSERT_NO_FATAL_FAILURE(Check(store, model, ++block));
        }
    }

    template <class S>
    void Check(const ext::ref_ptr<S>& store, const Model& model, int block) {
        auto reader = ext::CZvDSLockReader<S>(store);
        ASSERT_EQ(ListOf(reader->GetAllOrders()), model.List(false, &Model::Any)) << block;
        ASSERT_EQ(ListOf(reader->GetFilteredOrders()), model.List(false, &Model::Shown)) << block;
        ASSERT_EQ(ListOf(reader->GetAllOtcOrders()), model.List(true, &Model::Any)) << block;
        ASSERT_EQ(ListOf(reader->GetFirmOtcOrders()), model.List(true, &Model::FirmOtc)) << block;
        ASSERT_TRUE(Flatten(reader->GetIndexes()) == model.Indexes()) << block;
    }

    Row RandomRow(const Model& model) {
        static const char* const kFirms[] = {"FZ00", "FZ01", "FZ02"};
        static const char* const kLogins[] = {"N1", "N1   ", "N2"};
        static const char* const kBrokers[] = {"", "FZ00", "FZ01001", "FZ02"};
        static const double kPrices[] = {99.5, 100, 100.5, 101};
        Row r;
        r.id = ++m_ids;
        r.client = std::string(kFirms[m_rng() % 3]) + "00" + std::to_string(1 + m_rng() % 4);
        // About one order in fifty gets direction 3, which belongs in the lists but not in the
        // indexes.
        r.dir = m_rng() % 50 == 0 ? 3 : static_cast<int8_t>(1 + m_rng() % 2);
        r.isin = 1 + static_cast<int32_t>(m_rng() % 3);
        r.price = kPrices[m_rng() % 4];
        r.swap = kPrices[m_rng() % 4] - 99;
        // Swap prices run from 0.5 to 2 and rates from 7.5 to 9, so a volume filed under the wrong
        // one cannot go unnoticed.
        r.rate = r.swap + 7;
        r.amount = 1 + static_cast<int32_t>(m_rng() % 20);
        r.login = kLogins[m_rng() % 3];
        if (m_rng() % 6 == 0) {
            r.status = 0x4;
            r.broker_to = kBrokers[m_rng() % 4];
        }
        // The number holds only if this row is the next one added to the model.
        r.ext_id = model.NextArrival();
        return r;
    }

    // One action: an add (now and then with the id of an order of this
    // block), a match or a delete of a known order, or of an unknown id.
    Row Action(Model& model) {
        const auto& active = model.Active();
        const auto& pending = model.Pending();
        const size_t known = active.size() + pending.size();
        const uint32_t pick = m_rng() % 100;
        // Above 300 active orders the share of adds falls from 55 to 35 percent and matches take
        // up the difference, which slows the growth of the lists.
        const int add_share = active.size() > 300 ? 35 : 55;
        if (known == 0 || pick < static_cast<uint32_t>(add_share)) {
            Row r = RandomRow(model);
            if (!pending.empty() && m_rng() % 25 == 0)
                r.id = pending[m_rng() % pending.size()].row.id;
            model.Add(r);
            return r;
        }
        const size_t at = m_rng() % known;
        // One index runs over both lists, active orders first: with 3 active orders, 4 means
        // pending[1].
        const ModelOrder& o = at < active.size() ? active[at] : pending[at - active.size()];
        // Apart from id, action and rest the row keeps its defaults, so client, price and login
        // generally differ from those of the order it acts on.
        Row r;
        // A block has at most 50 rows, so no order added in it can reach an id 1000 ahead.
        r.id = pick >= 97 ? m_ids + 1000 : o.row.id;  // now and then an unknown id
        if (pick < 80) {
            r.action = 2;
            // The modulus is at least 1, since orders at zero are dropped. The amount ignores
            // earlier matches in the same block, so a later remainder may be the larger one.
            r.rest = m_rng() % 3 == 0 ? 0 : static_cast<int32_t>(m_rng() % o.amount);
        } else {
            r.action = 0;
            r.rest = 0;
        }
        model.Rest(r.id, r.rest);
        return r;
    }

    std::mt19937 m_rng{7};
    int64_t m_ids = 0;
};

TEST_P(OrderModelTest, OwnOrdersFollowTheModel) {
    MakeBook();
    Run(m_book, false, 100000, 11);
}

TEST_P(OrderModelTest, MultilegOrdersFollowTheModel) {
    // No instruments are passed, and the model accordingly expects the swap price as the key for
    // every order.
    MakeMultileg();
    Run(m_multileg, true, 30000, 12);
}

// The empty node counts every login, while "N1" leaves the orders of "N2" out of the shown list
// and the indexes.
INSTANTIATE_TEST_SUITE_P(Nodes, OrderModelTest, ::testing::Values("", "N1"));

}  // namespace
}  // namespace ownorderstest
