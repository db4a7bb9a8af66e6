// The desk manager's desks in the layout file: what a file gives the
// manager (desks, current desk, alignment, the protocol lines of missing
// attributes, older files) and a save read back.
#include "docking/core/desk_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/virt_desk.h"
#include "docking/core/layout_document.h"
#include "testing/desk_maker.h"

namespace Docking::test {
namespace {

using ::testing::ElementsAre;
using Keys = std::vector<std::string>;

// Binds the two strings the base constructor takes; the first, "Main tab", is the name the cases
// below expect for a nameless desk and for the default desk.
class Manager final : public CVirtDeskManager {
  public:
    Manager() : CVirtDeskManager("Main tab", "Desk") {}
};

using basetest::MakeDesk;

// A desk as "name/number: keys".
std::vector<std::string> Describe(CVirtDeskManager& desks) {
    // Desks and keys stay in the manager's order, so a comparison also checks order. Each key
    // brings its own leading space, so a desk without entries ends at the colon, as in "A/0:".
    std::vector<std::string> out;
    for (const CVirtDesk& d : desks.GetDesks()) {
        std::string line = d.name + "/" + std::to_string(d.number) + ":";
        for (const auto& e : d.entries) line += " " + e->key;
        out.push_back(line);
    }
    return out;
}

TEST(DeskLayout, FilesGiveTheManagerItsDesks) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<std::string> desks;
        // For a file without these attributes, the expected 0 and false are what the manager holds
        // after SetDesks alone.
        int32_t current;
        bool top;
        // The exact protocol lines in order; an empty list means the load must report nothing.
        Keys lines;
    };
    // Ids are handed out by counting the desks that lack one, not by position: in A, B (Id 7), C,
    // the last is at index 2 yet gets 1. In the older file only the instrument key gains a desk
    // suffix, "#RIZ6" becoming "#RIZ6#0", while "DealView" stays as it is.
    const Case cases[] = {
        {"empty document: the manager keeps what it had", "", {"Before/4: k"}, 0, false, {}},
        {"full desks",
         "<Root><VirtDesks SelectedTab=\"1\" AlignedToTop=\"1\">"
         "<VirtDesk TabName=\"One\" Id=\"3\"><Pane key=\"a\"/><Pane key=\"b\"/></VirtDesk>"
         "<VirtDesk TabName=\"Two\" Id=\"9\"><Pane key=\"c\"/></VirtDesk></VirtDesks></Root>",
         {"One/3: a b", "Two/9: c"},
         1,
         true,
         {}},
        {"desks without Id take 0 and 1, one line each",
         "<Root><VirtDesks SelectedTab=\"0\" AlignedToTop=\"0\">"
         "<VirtDesk TabName=\"A\"/><VirtDesk TabName=\"B\" Id=\"7\"/><VirtDesk TabName=\"C\"/>"
         "</VirtDesks></Root>",
         {"A/0:", "B/7:", "C/1:"},
         0,
         false,
         {"VirtDesk element Id property doesn't exist",
          "VirtDesk element Id property doesn't exist"}},
        {"missing desk-list attributes keep their values; a nameless desk gets the default name",
         "<Root><VirtDesks><VirtDesk Id=\"2\"><Pane key=\"x\"/></VirtDesk></VirtDesks></Root>",
         {"Main tab/2: x"},
         0,
         false,
         {"VirtDesks element SelectedTab property doesn't exist",
          "VirtDesks element AlignedToTop property doesn't exist",
          "VirtDesk element TabName property doesn't exist"}},
        {"an older file's open panes, instrument keys numbered for desk 0",
         "<Root><OpenPanes><Pane key=\"MyFormViewKey#RIZ6\"/><Pane key=\"DealView\"/>"
         "</OpenPanes></Root>",
         {"Main tab/0: MyFormViewKey#RIZ6#0 DealView"},
         0,
         false,
         {}},
        {"no desk listed gives one default desk",
         "<Root><VirtDesks SelectedTab=\"0\" AlignedToTop=\"1\"/></Root>",
         {"Main tab/0:"},
         0,
         true,
         {}},
        {"a current index beyond the desks becomes 0",
         "<Root><VirtDesks SelectedTab=\"5\" AlignedToTop=\"0\"><VirtDesk TabName=\"A\" Id=\"0\"/>"
         "</VirtDesks></Root>",
         {"A/0:"},
         0,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keys lines;
        // The document and LoadVirtDesks below report into the same list, so a line from either
        // one counts against the case.
        CLayoutDocument doc("unused", [&](const std::string& l) { lines.push_back(l); });
        // The case without text skips LoadBytes, so the loader meets a document that was never
        // filled.
        if (*c.file) {
            ASSERT_TRUE(doc.LoadBytes(c.file));
        }
        Manager desks;
        // A desk set beforehand tells "kept" from "replaced": only the first case may still show
        // Before/4.
        desks.SetDesks({MakeDesk("Before", 4, {"k"})});
        LoadVirtDesks(doc, desks, [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(Describe(desks), c.desks);
        EXPECT_EQ(desks.GetCurrentDeskIndex(), c.current);
        EXPECT_EQ(desks.IsAlignedToTop(), c.top);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(DeskLayout, ASaveReadsBackWithoutUnknownInstruments) {
    Manager desks;
    // Second mixes a key to be dropped with one to be kept, and Third has no entries, so the save
    // must filter keys without losing a desk.
    desks.SetDesks({MakeDesk("Main", 0, {"DealView", "MyFormViewKey#RIZ6#0"}),
                    MakeDesk("Second", 1, {"MyFormViewKey#GONE#1", "PosView"}),
                    MakeDesk("Third", 2, {})});
    // Index 2 and top alignment both differ from the 0 and 0 in the file loaded below, so reading
    // them back proves that the save wrote them.
    desks.SetCurrentDeskIndex(2);
    desks.SetAlignedToTop(true);

    Keys lines;
    const auto report = [&](const std::string& l) { lines.push_back(l); };
    CLayoutDocument doc("unused", report);
    // Older sections stay; the desk list is replaced as a whole.
    ASSERT_TRUE(
        doc.LoadBytes("<Root><VirtDesks SelectedTab=\"0\" AlignedToTop=\"0\">"
                      "<VirtDesk TabName=\"Old\" Id=\"5\"/></VirtDesks><Grids/></Root>"));
    // The predicate is given the instrument's code, the part between the # marks: "GONE" from
    // "MyFormViewKey#GONE#1" yields false and that key is left out.
    ASSERT_TRUE(SaveVirtDesks(
        doc, desks, [](const std::string& code) { return code != "GONE"; }, report));

    // A second document parses the saved bytes, so the check covers the written text and not just
    // the first document's tree in memory.
    CLayoutDocument again("unused", report);
    ASSERT_TRUE(again.LoadBytes(doc.FileBytes()));
    EXPECT_NE(again.FindSection("Grids"), nullptr);
    Manager back;
    LoadVirtDesks(again, back, report);
    EXPECT_THAT(Describe(back), ElementsAre("Main/0: DealView MyFormViewKey#RIZ6#0",
                                            "Second/1: PosView", "Third/2:"));
    EXPECT_EQ(back.GetCurrentDeskIndex(), 2);
    EXPECT_TRUE(back.IsAlignedToTop());
    // The list is shared by both documents, the save and the load, so dropping the unknown
    // instrument must be silent too.
    EXPECT_TRUE(lines.empty());

    // An empty document gets its root.
    CLayoutDocument fresh("unused", report);
    // No instrument check is passed, although the desks still hold instrument keys; the save must
    // succeed without one.
    ASSERT_TRUE(SaveVirtDesks(fresh, desks, {}, report));
    // Asserted first because a section found implies a root, which the next line dereferences.
    ASSERT_NE(fresh.FindSection("VirtDesks"), nullptr);
    EXPECT_STREQ(fresh.Root()->Name(), "Root");
}

}  // namespace
}  // namespace Docking::test
