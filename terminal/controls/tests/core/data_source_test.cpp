// The item source's searches over sorted and unsorted sources, their ranges,
// and bisection against a linear scan over random sorted sources; the typing
// rules on top of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "controls/core/combo_data_source.h"
#include "controls/core/combo_typing.h"
#include "test_source.h"

namespace QorControls::test {
namespace {

enum Op { kPrefix, kBackward, kExact };

struct SearchCase {
    Op op;
    int start;
    const char* text;
    int expected;
};

int Search(const CComboDataSource& s, Op op, int start, const char* text) {
    switch (op) {
        case kPrefix:
            return s.FindPrefix(start, text);
        case kBackward:
            return s.FindPrefixBackward(start, text);
        case kExact:
            return s.FindExact(start, text);
    }
    return -2;
}

void Check(const CComboDataSource& s, const std::vector<SearchCase>& cases) {
    for (const SearchCase& c : cases)
        EXPECT_EQ(Search(s, c.op, c.start, c.text), c.expected)
            << "op " << c.op << " start " << c.start << " text \"" << (c.text ? c.text : "null")
            << '"';
}

TEST(ComboDataSource, SearchesASortedSourceWithRunsOfEqualItems) {
    const VectorSource check({"AA", "ABC", "ABD", "B"});
    Check(check, {{kPrefix, 3, "A", 0}, {kBackward, 2, "AB", 1}, {kExact, 0, "AB", -1}});

    // "\xd0\x96" (a Cyrillic letter) sorts after 'Z' as an unsigned byte.
    const VectorSource s({"A", "B", "B", "B", "BC", "C", "C", "Z", "\xd0\x96"});
    Check(s, {
                 {kPrefix, 0, "B", 1},       // the first of the run
                 {kPrefix, 2, "B", 2},       // the first from the start
                 {kPrefix, 5, "B", 1},       // none from 5: the first before it
                 {kPrefix, -3, "B", 1},      // a start below 0 is 0
                 {kPrefix, 9, "C", 5},       // a start at the count is 0
                 {kPrefix, 100, "C", 5},     // and past it
                 {kPrefix, 0, "D", -1},      //
                 {kPrefix, 3, "", 3},        // the empty text begins every item
                 {kPrefix, 0, "\xd0", 8},    // a byte prefix of a character
                 {kBackward, 5, "B", 4},     // the last before the start
                 {kBackward, 2, "B", 1},     //
                 {kBackward, 1, "B", 1},     // none before 1: the first from it
                 {kBackward, 0, "C", 6},     // [0, 0) is the whole list
                 {kBackward, -1, "C", 6},    //
                 {kBackward, 9, "A", 0},     //
                 {kExact, 0, "B", 1},        //
                 {kExact, 2, "B", 2},        //
                 {kExact, 4, "B", -1},       // no round to the start
                 {kExact, 0, "BC", 4},       //
                 {kExact, -1, "C", 5},       //
                 {kExact, 9, "C", 5},        //
                 {kExact, 0, "\xd0\x96", 8}  //
             });
}

TEST(ComboDataSource, SearchesAnUnsortedSourceItemByItem) {
    const VectorSource s({"C", "B1", "A", "B2", "B1"}, false);
    Check(s, {
                 {kPrefix, 0, "B", 1},
                 {kPrefix, 2, "B", 3},
                 {kPrefix, 4, "B", 4},
                 {kPrefix, 5, "B", 1},    // at the count: from 0
                 {kPrefix, -1, "A", 2},   //
                 {kPrefix, 3, "C", 0},    // none from 3: the first before it
                 {kBackward, 4, "B", 3},  // towards 0
                 {kBackward, 1, "B", 1},  // none before 1: forward from it
                 {kBackward, 0, "C", 0},  //
                 {kBackward, 9, "A", 2},  //
                 {kExact, 2, "B1", 4},    //
                 {kExact, -2, "B1", 1},   //
                 {kExact, 0, "B", -1},    //
             });
}

TEST(ComboDataSource, EmptySourcesNullTextsAndTheBaseAnswers) {
    const VectorSource empty({});
    const VectorSource unsorted_empty({}, false);
    const VectorSource items({"A", "B"});
    for (const CComboDataSource* s : std::vector<const CComboDataSource*>{&empty, &unsorted_empty})
        for (int start : {-1, 0, 1, 5})
            for (Op op : {kPrefix, kBackward, kExact}) EXPECT_EQ(Search(*s, op, start, ""), -1);
    for (Op op : {kPrefix, kBackward, kExact}) EXPECT_EQ(Search(items, op, 0, nullptr), -1);

    CComboDataSource base;
    EXPECT_EQ(base.GetCount(), 0);
    EXPECT_EQ(base.GetText(0), "");
    EXPECT_EQ(base.GetIndexOf("A"), 0);
    EXPECT_EQ(base.DialogQuery(), 0);
    EXPECT_EQ(base.IsSorted(), 1);
    EXPECT_EQ(base.DialogCall1(1, "A"), -1);
    EXPECT_EQ(base.DialogCall2(1, "A"), -1);
    EXPECT_EQ(base.DialogCall3(1, "A"), -1);
    EXPECT_EQ(base.FindPrefix(0, "A"), -1);
}

TEST(ComboDataSource, RangesAreNormalisedForBisectionAndScans) {
    struct Case {
        int from, to, count;
        IndexRange bisect, scan;
    };
    const Case cases[] = {
        {2, 5, 10, {2, 5}, {2, 5}},    {-1, 5, 10, {0, 5}, {0, 5}},
        {2, -1, 10, {2, 10}, {2, 10}}, {2, 10, 10, {2, 10}, {2, 10}},
        {2, 12, 10, {2, 10}, {2, 10}}, {5, 5, 10, {5, 10}, {5, 5}},
        {7, 3, 10, {7, 10}, {7, 3}},   {10, 10, 10, {0, 10}, {0, 10}},
        {0, 0, 10, {0, 10}, {0, 0}},   {0, 0, 0, {0, 0}, {0, 0}},
        {3, 9, 10, {3, 9}, {3, 9}},    {12, 3, 10, {0, 10}, {0, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormaliseBisectRange(c.from, c.to, c.count), c.bisect)
            << c.from << " " << c.to << " " << c.count;
        EXPECT_EQ(NormaliseScanRange(c.from, c.to, c.count), c.scan)
            << c.from << " " << c.to << " " << c.count;
    }
}

// The searches as stated, item by item: the ranges normalised for a
// bisection, the first or last matching item of each.
struct LinearReference {
    const std::vector<std::string>& items;

    int Count() const { return static_cast<int>(items.size()); }
    std::pair<int, int> Range(int from, int to) const {
        const int n = Count();
        if (to < 0 || to >= n || to <= from) to = n;
        if (from < 0 || from >= n || from >= to) from = 0;
        return {from, to};
    }
    static bool Begins(const std::string& item, const std::string& text) {
        return item.size() >= text.size() && std::equal(text.begin(), text.end(), item.begin());
    }
    int First(std::pair<int, int> r, const std::function<bool(const std::string&)>& match) const {
        for (int i = r.first; i < r.second; ++i)
            if (match(items[static_cast<size_t>(i)])) return i;
        return -1;
    }
    int Last(std::pair<int, int> r, const std::function<bool(const std::string&)>& match) const {
        for (int i = r.second - 1; i >= r.first; --i)
            if (match(items[static_cast<size_t>(i)])) return i;
        return -1;
    }
    int Prefix(int start, const std::string& text) const {
        auto begins = [&](const std::string& item) { return Begins(item, text); };
        const int found = First(Range(start, Count()), begins);
        return found >= 0 ? found : First(Range(0, start), begins);
    }
    int Backward(int start, const std::string& text) const {
        auto begins = [&](const std::string& item) { return Begins(item, text); };
        const int found = Last(Range(0, start), begins);
        return found >= 0 ? found : First(Range(start, Count()), begins);
    }
    int Exact(int start, const std::string& text) const {
        return First(Range(start, Count()), [&](const std::string& item) { return item == text; });
    }
};

TEST(ComboDataSource, BisectionFindsWhatALinearScanFinds) {
    std::mt19937 random(20240611);
    // Few letters, so items repeat and share prefixes; 0xD0 sorts last.
    const std::string letters[] = {"A", "B", "C", "\xd0"};
    auto word = [&](int max_len) {
        std::string w;
        const int len = static_cast<int>(random() % static_cast<unsigned>(max_len + 1));
        for (int i = 0; i < len; ++i) w += letters[random() % 4];
        return w;
    };
    for (int round = 0; round < 10000; ++round) {
        const int count = static_cast<int>(random() % 201);
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i) items.push_back(word(4));
        std::sort(items.begin(), items.end());
        const VectorSource source(items);
        const LinearReference ref{items};
        for (int probe = 0; probe < 4; ++probe) {
            const std::string text = word(3);
            const int start = static_cast<int>(random() % static_cast<unsigned>(count + 11)) - 5;
            ASSERT_EQ(source.FindPrefix(start, text.c_str()), ref.Prefix(start, text))
                << "round " << round << " start " << start << " text " << text;
            ASSERT_EQ(source.FindPrefixBackward(start, text.c_str()), ref.Backward(start, text))
                << "round " << round << " start " << start << " text " << text;
            ASSERT_EQ(source.FindExact(start, text.c_str()), ref.Exact(start, text))
                << "round " << round << " start " << start << " text " << text;
        }
    }
}

TEST(ComboTyping, FindsByPrefixAndKeepsTheTypedText) {
    const VectorSource s({"A", "A.B", "AA", "ABC", "ABD", "B"});
    struct Step {
        const char* character;
        int current_before;
        std::string typed_after;
        TypingResult result;
    };
    // Each row types into the text the row before left.
    const Step steps[] = {
        {"A", -1, "A", {0, 0}}, {"B", 0, "AB", {3, 3}},  // the first item beginning "AB"
        {"X", 3, "AB", {4, 4}},  // a miss goes back to "AB" and takes the next
        {"\b", 4, "A", {3, 3}},  // the last item before 4 beginning "A"
        {"\b", 3, "", {3, -1}},  // nothing left: no search
        {"A", 3, "A", {3, 3}},   //
        {".", 3, "A.", {1, 1}},  // the period is typed; round to the start
        {"\b", 1, "A", {0, 0}},  //
        {"\b", 0, "", {0, -1}},  //
        {"Z", 0, "", {0, -1}},   // a one-character miss empties the text
    };
    std::string typed;
    for (const Step& step : steps) {
        const TypingResult r = TypeCharacter(s, typed, step.current_before, step.character);
        EXPECT_EQ(typed, step.typed_after) << '"' << step.character << '"';
        EXPECT_EQ(r, step.result) << '"' << step.character << '"';
    }
}

TEST(ComboTyping, BackspaceOnOneCharacterSearchesNothing) {
    const VectorSource s({"\xd0\x96", "\xd0\xaf"});  // two Cyrillic letters
    std::string typed = "\xd0\x96";                  // one character, two bytes
    EXPECT_EQ(TypeCharacter(s, typed, 0, "\b"), (TypingResult{0, -1}));
    EXPECT_EQ(typed, "");
    EXPECT_EQ(s.Searches(), 0);

    // A two-byte letter that begins no item is one character: emptied.
    const VectorSource latin({"A", "B"});
    typed.clear();
    EXPECT_EQ(TypeCharacter(latin, typed, 1, "\xd0\x96"), (TypingResult{1, -1}));
    EXPECT_EQ(typed, "");
}

TEST(ComboTyping, AnUnsortedSourceTakesTheNextMatchAndForgetsTheText) {
    const VectorSource s({"B1", "A", "B2"}, false);
    std::string typed;
    EXPECT_EQ(TypeCharacter(s, typed, 0, "B"), (TypingResult{2, 2}));
    EXPECT_EQ(typed, "");
    EXPECT_EQ(TypeCharacter(s, typed, 2, "B"), (TypingResult{0, 0}));
    EXPECT_EQ(TypeCharacter(s, typed, 0, "Q"), (TypingResult{0, -1}));
}

TEST(ComboTyping, RemovesWholeCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"ab", "a"}, {"a\xd0\x96", "a"},   {"\xe2\x82\xac", ""}, {"a\xf0\x9f\x98\x80", "a"},
        {"", ""},    {"\x80\x80", "\x80"},
    };
    for (auto [text, left] : cases) {
        RemoveLastCharacter(text);
        EXPECT_EQ(text, left);
    }
}

}  // namespace
}  // namespace QorControls::test
