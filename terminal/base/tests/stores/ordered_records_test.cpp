// The ordered list of the day's stores: new instruments wait beside the list
// until it is read or merged; whatever mix of insertions, replacements and
// reads, a read sees every instrument in the order of one-by-one insertion
// with its latest record.
#include "base/stores/ordered_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "ext/ref_ptr.h"

namespace {

using stores::arrival_place;

struct Item {
    int value;
};
using List = stores::ordered_records<Item>;
using Ref = ext::ref_ptr<Item>;

// The values in the list's order, the order checked against the reference
// (a map by place keeps the order of one-by-one insertion).
void ExpectSame(const List& list, const std::map<arrival_place, int>& reference) {
    std::vector<int> got, want;
    for (const Ref& r : list.list()) got.push_back(r->value);
    for (const auto& [place, value] : reference) want.push_back(value);
    EXPECT_EQ(got, want);
}

TEST(OrderedRecordsTest, AnyMixOfInsertsReplacesAndReadsKeepsTheOrderOfSingleInsertion) {
    std::mt19937 random(7);
    // read_every: a read after every so many steps (0: only at the end); a
    // few sort orders, so equal ones are common.
    for (const int read_every : {0, 1, 3, 50}) {
        SCOPED_TRACE(read_every);
        List list;
        std::map<arrival_place, int> reference;
        struct Known {
            arrival_place place;
            size_t hint;
        };
        std::vector<Known> known;
        uint64_t arrival = 0;
        for (int step = 1; step <= 600; ++step) {
            if (known.empty() || random() % 3 == 0) {
                const arrival_place place{static_cast<int32_t>(random() % 5), ++arrival};
                size_t hint = 0;
                list.insert(place, Ref(new Item{step}), hint);
                known.push_back({place, hint});
                reference[place] = step;
            } else {
                Known& k = known[random() % known.size()];
                // Half the replacements come without a usable hint.
                if (random() % 2 == 0) k.hint = SIZE_MAX;
                list.replace(k.place, Ref(new Item{step}), k.hint);
                reference[k.place] = step;
                EXPECT_EQ(list.at(k.place, k.hint)->value, step);
            }
            if (read_every != 0 && step % read_every == 0) ExpectSame(list, reference);
        }
        EXPECT_EQ(list.size(), reference.size());
        ExpectSame(list, reference);
    }
}

TEST(OrderedRecordsTest, APlaceTheListDoesNotHoldIsRefused) {
    List list;
    list.insert({1, 1}, Ref(new Item{1}));
    size_t hint = SIZE_MAX;
    EXPECT_THROW(list.at({1, 2}, hint), std::out_of_range);
    list.merge();
    EXPECT_THROW(list.at({2, 1}, hint), std::out_of_range);
    EXPECT_EQ(list.at({1, 1}, hint)->value, 1);
}

}  // namespace
