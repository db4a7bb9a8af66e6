// The desk list and the desk commands over a recording tab strip.
#include "base/virt_desk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/res_string.h"
#include "desk_fixture.h"
#include "ext/errors.h"

namespace {

// The tab strip and name dialog: tabs as texts, the selected index, and the
// names the dialog answers (none left: cancelled).
class RecordingTabs final : public IVirtDeskTabs {
  public:
    // An index equal to the number of tabs appends. The index is not checked, so the manager must
    // pass one from 0 to the size.
    void InsertTab(int32_t index, const std::string& text) override {
        tabs.insert(tabs.begin() + index, text);
    }
    // Deleting leaves `selected` as it was; the manager has to call SelectTab again when the
    // positions shift.
    void DeleteTab(int32_t index) override { tabs.erase(tabs.begin() + index); }
    std::string GetTabText(int32_t index) override { return tabs.at(index); }
    void SetTabText(int32_t index, const std::string& text) override { tabs.at(index) = text; }
    void SelectTab(int32_t index) override { selected = index; }
    // The proposal is recorded before the answer is looked at, so a cancelled dialog counts as
    // asked too. An answer is used up once given, and a cancel leaves `name` untouched.
    bool AskDeskName(std::string& name) override {
        proposed.push_back(name);
        if (answers.empty()) return false;
        name = answers.front();
        answers.erase(answers.begin());
        return true;
    }

    std::vector<std::string> tabs;
    // Stays -1 until the first SelectTab, which tells "never selected" from tab 0.
    int32_t selected = -1;
    std::vector<std::string> proposed;
    std::vector<std::string> answers;
};

using desktest::Desk;
using desktest::RecordingManager;
using desktest::RussianTable;

class VirtDeskTest : public ::testing::Test {
  protected:
    // The manager with these desks and its strip made.
    void Make(const std::vector<CVirtDesk>& desks, int32_t current = 0) {
        manager_.SetDesks(desks);
        manager_.SetCurrentDeskIndex(current);
        manager_.SetTabs(&tabs_);
        manager_.FillTabs();
        // Cleared last, so a test sees only the changes its own commands cause.
        manager_.changes.clear();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const CVirtDesk& d : manager_.GetDesks()) names.push_back(d.name);
        return names;
    }

    // Members are built in the order declared: below `manager_`, the table would not yet be set
    // when the manager's constructor loads its strings.
    RussianTable table_;
    RecordingManager manager_;
    RecordingTabs tabs_;
};

TEST_F(VirtDeskTest, AnEmptyListGivesOneDefaultDesk) {
    Make({});
    ASSERT_EQ(manager_.GetDeskCount(), 1);
    EXPECT_EQ(manager_.GetDesk(0).name, "Главная вкладка");
    EXPECT_EQ(manager_.GetDesk(0).number, 0);
    EXPECT_TRUE(manager_.GetDesk(0).entries.empty());
    EXPECT_EQ(tabs_.tabs, std::vector<std::string>{"Главная вкладка"});
    EXPECT_EQ(tabs_.selected, 0);
}

TEST_F(VirtDeskTest, GetDeskThrowsOutsideTheList) {
    Make({Desk("a", 0), Desk("b", 1)});
    EXPECT_EQ(manager_.GetDesk(1).name, "b");
    EXPECT_THROW(manager_.GetDesk(2), ext::win32_exception);
    EXPECT_THROW(manager_.GetDesk(-1), ext::win32_exception);
    // EXPECT_THROW checks only the type, so the call is repeated here to read the code the
    // exception carries.
    try {
        manager_.GetDesk(2);
    } catch (const ext::win32_exception& e) {
        EXPECT_NE(e.code(), 0);
    }
}

// The new number is the largest in use plus one, not the count or the position: desks numbered 5
// and 0 give 6. The cancelled add uses up no number, so the next desk gets 7.
TEST_F(VirtDeskTest, AddingProposesANameNumbersAfterTheLargestAndStopsAt32) {
    Make({Desk("five", 5), Desk("zero", 0)}, 1);
    tabs_.answers = {"Третья"};
    manager_.AddDesk();
    EXPECT_EQ(tabs_.proposed.back(), "Новая вкладка 2");
    ASSERT_EQ(manager_.GetDeskCount(), 3);
    EXPECT_EQ(manager_.GetDesk(2).number, 6);
    EXPECT_EQ(manager_.GetCurrentDeskIndex(), 2);
    EXPECT_EQ(tabs_.tabs.back(), "Третья");
    EXPECT_EQ(tabs_.selected, 2);
    EXPECT_EQ(manager_.changes, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));

    // Cancelled: nothing changes. An empty name is a name.
    manager_.AddDesk();
    EXPECT_EQ(manager_.GetDeskCount(), 3);
    tabs_.answers = {""};
    manager_.AddDesk();
    EXPECT_EQ(manager_.GetDesk(3).name, "");
    EXPECT_EQ(manager_.GetDesk(3).number, 7);

    // The dialog uses up one answer per call, so each round queues its own. Without it AddDesk
    // would be cancelled, the count would stay put and the loop would not end.
    while (manager_.GetDeskCount() < 32) {
        tabs_.answers = {"d"};
        manager_.AddDesk();
    }
    // An answer is left waiting for the 33rd desk, so the refusal cannot be a cancel; the
    // unchanged count of proposals shows that the dialog was not even opened.
    const size_t asked = tabs_.proposed.size();
    tabs_.answers = {"33rd"};
    manager_.AddDesk();
    EXPECT_EQ(manager_.GetDeskCount(), 32);
    EXPECT_EQ(tabs_.proposed.size(), asked);
    EXPECT_EQ(tabs_.tabs.size(), 32u);
}

TEST_F(VirtDeskTest, RemovingShowsTheNeighbourFirstAndKeepsTheLastDesk) {
    Make({Desk("a", 0), Desk("b", 1), Desk("c", 2)}, 2);
    manager_.RemoveDesk(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(manager_.GetCurrentDeskIndex(), 1);
    EXPECT_EQ(manager_.changes, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}}));
    EXPECT_EQ(tabs_.tabs, (std::vector<std::string>{"a", "b"}));

    // The first desk: the one to its right shows and becomes the first.
    manager_.SetCurrentDesk(0);
    manager_.changes.clear();
    manager_.RemoveDesk(0);
    EXPECT_EQ(Names(), std::vector<std::string>{"b"});
    EXPECT_EQ(manager_.GetCurrentDeskIndex(), 0);
    // The indices are those before the removal: "b" is shown while still at 1, then slides to 0
    // when "a" goes. That slide is not reported as a second change.
    EXPECT_EQ(manager_.changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
    EXPECT_EQ(tabs_.tabs, std::vector<std::string>{"b"});
    EXPECT_EQ(tabs_.selected, 0);
    // The fixture gives each desk an entry "key:" plus its name, so this checks that the desk's
    // contents moved along and not just its name.
    EXPECT_EQ(manager_.GetCurrentDesk().entries.at(0)->key, "key:b");

    manager_.changes.clear();
    // The last desk stays, and no change is reported.
    manager_.RemoveDesk(0);
    EXPECT_EQ(manager_.GetDeskCount(), 1);
    EXPECT_TRUE(manager_.changes.empty());
}

TEST_F(VirtDeskTest, MovingKeepsTheDeskCurrentAndStopsAtTheEnds) {
    Make({Desk("a", 0), Desk("b", 1), Desk("c", 2)}, 1);
    manager_.MoveDeskLeft(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(tabs_.tabs, Names());
    EXPECT_EQ(manager_.GetCurrentDeskIndex(), 0);
    // The number travels with the desk: "b" keeps 1 although it now stands at index 0.
    EXPECT_EQ(manager_.GetCurrentDesk().number, 1);
    EXPECT_EQ(tabs_.selected, 0);

    manager_.changes.clear();
    manager_.MoveDeskLeft(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(manager_.changes.empty());

    // The list is now b, a, c, so this makes "a" current; moving it right gives b, c, a with "a"
    // still current, at the right end.
    manager_.SetCurrentDesk(1);
    manager_.MoveDeskRight(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(tabs_.tabs, Names());
    EXPECT_EQ(manager_.GetCurrentDesk().name, "a");
    manager_.changes.clear();
    manager_.MoveDeskRight(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(manager_.changes.empty());
}

TEST_F(VirtDeskTest, RenamingTakesTheTabsTextAndChangesBoth) {
    Make({Desk("a", 0), Desk("b", 1)});
    // One answer for two renames, so the second dialog is cancelled. Desk 1 is not the current
    // one: renaming needs no switch to it.
    tabs_.answers = {"Опционы"};
    manager_.EditDeskName(1);
    EXPECT_EQ(tabs_.proposed.back(), "b");
    EXPECT_EQ(manager_.GetDesk(1).name, "Опционы");
    EXPECT_EQ(tabs_.tabs[1], "Опционы");
    manager_.EditDeskName(1);  // cancelled
    EXPECT_EQ(manager_.GetDesk(1).name, "Опционы");
}

}  // namespace
