// The desk bookkeeping over a recording frame: which keys each desk lists
// and which windows open and close, in what order.
#include "base/desk_book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/virt_desk.h"
#include "testing/desk_maker.h"

namespace {

using Keys = std::vector<std::string>;

// The desk manager whose switch runs the bookkeeping, as the frame's does.
class Manager final : public CVirtDeskManager {
  public:
    Manager() : CVirtDeskManager("Main", "Desk") {}
    void OnDeskChanged(int32_t old_index, int32_t new_index) override {
        if (book) book->OnDeskChanged(old_index, new_index);
    }
    CDeskBook* book = nullptr;
};

// A frame that keeps the set of open windows and a log of what it was asked.
// Opening and closing end in the bookkeeping, as the real frame's do; a key
// in `refuse_close` stays open.
class RecordingFrame final : public IDeskFrame {
  public:
    void OpenView(const std::string& key) override {
        log.push_back("open " + key);
        open.insert(key);
        book->SetPaneOnCurrentDesk(key, true);
    }
    void CloseView(const std::string& key) override {
        log.push_back("close " + key);
        if (!open.count(key) || refuse_close.count(key)) return;
        open.erase(key);
        book->SetPaneOnCurrentDesk(key, false);
    }
    bool IsLayoutSaved() const override { return layout_saved; }
    void OnFirstStart() override {
        log.push_back(opening ? "first start (opening)" : "first start");
    }
    void SetOpeningDeskViews(bool flag) override { opening = flag; }
    void RecalcLayout(bool notify) override { log.push_back(notify ? "layout" : "layout quiet"); }
    // The user activates a window's tab.
    void Activate(const std::string& key) { book->OnViewActivated(key); }

    CDeskBook* book = nullptr;
    std::set<std::string> open;
    std::set<std::string> refuse_close;
    Keys log;
    bool layout_saved = true;
    bool opening = false;
};

using basetest::MakeDesk;

class DeskBookTest : public ::testing::Test {
  protected:
    DeskBookTest() : book_(manager_, frame_) {
        manager_.book = &book_;
        frame_.book = &book_;
    }
    // Desks with these keys, `current` current, its windows open.
    void Make(const std::vector<Keys>& desks, int32_t current = 0) {
        std::vector<CVirtDesk> list;
        for (size_t i = 0; i < desks.size(); ++i)
            list.push_back(MakeDesk("D" + std::to_string(i), static_cast<int32_t>(i), desks[i]));
        manager_.SetDesks(list);
        manager_.SetCurrentDeskIndex(current);
        frame_.open.clear();
        frame_.log.clear();
        for (const std::string& k : desks[static_cast<size_t>(current)]) frame_.open.insert(k);
    }
    Keys KeysOf(int32_t desk) {
        Keys keys;
        for (const auto& e : manager_.GetDesk(desk).entries) keys.push_back(e->key);
        return keys;
    }
    Keys OpenKeys() const { return Keys(frame_.open.begin(), frame_.open.end()); }

    Manager manager_;
    RecordingFrame frame_;
    CDeskBook book_;
};

TEST_F(DeskBookTest, OpeningAKeyListedElsewhereMovesItHere) {
    struct Case {
        const char* what;
        std::vector<Keys> desks;
        std::string key;
        std::vector<Keys> after;
    };
    const Case cases[] = {
        {"new key", {{"A"}, {"B"}}, "C", {{"A", "C"}, {"B"}}},
        {"listed on another desk", {{"A"}, {"B", "C", "D"}}, "C", {{"A", "C"}, {"B", "D"}}},
        {"listed here already: order kept", {{"A", "B"}, {}}, "A", {{"A", "B"}, {}}},
        {"on two other desks", {{}, {"X"}, {"X"}}, "X", {{"X"}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.desks);
        frame_.OpenView(c.key);
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(KeysOf(static_cast<int32_t>(i)), c.after[i]) << "desk " << i;
    }
}

TEST_F(DeskBookTest, ActivationOrderIsKeptAndReopensInThatOrder) {
    Make({{}});
    frame_.OpenView("A");
    frame_.OpenView("B");
    frame_.Activate("A");
    frame_.Activate("B");
    frame_.Activate("A");
    EXPECT_EQ(KeysOf(0), (Keys{"B", "A"}));
    frame_.Activate("unknown");  // a key not on the desk changes nothing
    EXPECT_EQ(KeysOf(0), (Keys{"B", "A"}));

    // A restart with the same list opens B first, then A, with the opening
    // flag set meanwhile and one quiet layout at the end.
    frame_.open.clear();
    frame_.log.clear();
    book_.OpenDeskViews();
    EXPECT_EQ(frame_.log, (Keys{"open B", "open A", "layout quiet"}));
    EXPECT_EQ(KeysOf(0), (Keys{"B", "A"}));
    EXPECT_FALSE(frame_.opening);
}

TEST_F(DeskBookTest, FirstStartWithoutSavedLayout) {
    Make({{"A"}});
    frame_.open.clear();
    frame_.layout_saved = false;
    book_.OpenDeskViews();
    EXPECT_EQ(frame_.log, (Keys{"first start (opening)", "layout quiet"}));
    EXPECT_FALSE(frame_.opening);
}

TEST_F(DeskBookTest, SwitchingAwayAndBackRestoresTheDeskUnchanged) {
    Make({{"A", "B", "C"}, {"X", "Y"}});
    manager_.SetCurrentDesk(1);
    EXPECT_EQ(frame_.log, (Keys{"close A", "close B", "close C", "open X", "open Y"}));
    EXPECT_EQ(OpenKeys(), (Keys{"X", "Y"}));
    EXPECT_EQ(KeysOf(0), (Keys{"A", "B", "C"}));
    EXPECT_EQ(KeysOf(1), (Keys{"X", "Y"}));

    frame_.log.clear();
    manager_.SetCurrentDesk(0);
    EXPECT_EQ(frame_.log, (Keys{"close X", "close Y", "open A", "open B", "open C"}));
    EXPECT_EQ(OpenKeys(), (Keys{"A", "B", "C"}));
    EXPECT_EQ(KeysOf(0), (Keys{"A", "B", "C"}));
    EXPECT_EQ(KeysOf(1), (Keys{"X", "Y"}));

    // The same desk selected again does nothing.
    frame_.log.clear();
    manager_.SetCurrentDesk(0);
    EXPECT_TRUE(frame_.log.empty());
}

TEST_F(DeskBookTest, MovingAnOpenWindowClosesItNowAndOpensItOnItsDesk) {
    Make({{"A", "B"}, {"X"}});
    book_.MovePaneToDesk("A", 1);
    EXPECT_EQ(frame_.log, (Keys{"close A"}));
    EXPECT_EQ(OpenKeys(), (Keys{"B"}));
    EXPECT_EQ(KeysOf(0), (Keys{"B"}));
    EXPECT_EQ(KeysOf(1), (Keys{"X", "A"}));

    frame_.log.clear();
    manager_.SetCurrentDesk(1);
    EXPECT_EQ(frame_.log, (Keys{"close B", "open X", "open A"}));
    EXPECT_EQ(OpenKeys(), (Keys{"A", "X"}));
}

TEST_F(DeskBookTest, MovesThatStayOnOneDesk) {
    // To the current desk: closed and opened again, last in the list.
    Make({{"A", "B"}, {}});
    book_.MovePaneToDesk("A", 0);
    EXPECT_EQ(frame_.log, (Keys{"close A", "open A"}));
    EXPECT_EQ(KeysOf(0), (Keys{"B", "A"}));

    // A desk that does not exist: nothing at all.
    frame_.log.clear();
    book_.MovePaneToDesk("B", 5);
    book_.MovePaneToDesk("B", -1);
    EXPECT_TRUE(frame_.log.empty());
    EXPECT_EQ(KeysOf(0), (Keys{"B", "A"}));

    // A window that refuses to close stays where it is and is not listed
    // on a second desk.
    frame_.refuse_close.insert("B");
    book_.MovePaneToDesk("B", 1);
    EXPECT_EQ(KeysOf(0), (Keys{"B", "A"}));
    EXPECT_TRUE(KeysOf(1).empty());

    // A key listed on another desk moves between the lists alone.
    Make({{"A"}, {"P"}, {}});
    frame_.log.clear();
    book_.MovePaneToDesk("P", 2);
    EXPECT_TRUE(frame_.log.empty());
    EXPECT_TRUE(KeysOf(1).empty());
    EXPECT_EQ(KeysOf(2), (Keys{"P"}));
}

TEST_F(DeskBookTest, RemovingAKeyClosesItHereAndErasesItElsewhere) {
    Make({{"A", "K"}, {"K", "Z"}});
    book_.RemovePaneFromDesks("K");
    EXPECT_EQ(frame_.log, (Keys{"close K"}));
    EXPECT_EQ(KeysOf(0), (Keys{"A"}));
    EXPECT_EQ(KeysOf(1), (Keys{"Z"}));

    // Closing a window takes only its key off the current desk.
    frame_.CloseView("A");
    EXPECT_TRUE(KeysOf(0).empty());
    EXPECT_EQ(KeysOf(1), (Keys{"Z"}));
}

TEST_F(DeskBookTest, RemovingTheCurrentDeskShowsItsNeighbour) {
    // The manager's own command: the desk to the left becomes current first.
    Make({{"A"}, {"B"}}, 1);
    manager_.RemoveDesk(1);
    EXPECT_EQ(frame_.log, (Keys{"close B", "open A"}));
    EXPECT_EQ(manager_.GetDeskCount(), 1);
    EXPECT_EQ(OpenKeys(), (Keys{"A"}));
}

}  // namespace
