// The layout file: the document (missing and broken files, the root
// whatever its name, sections made when missing), the frame's trees in
// Panes and back, the variables, the desks and column sets of the owners,
// and the writing of the file (atomic, owner-only, a failure reported and
// the old file kept, a killed writer never leaving a broken file).
#include <sys/stat.h>
#include <tinyxml2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/trade/grid_columns.h"
#include "core_test.h"
#include "docking/core/dock_trees.h"
#include "docking/core/layout_document.h"
#include "docking/core/layout_sections.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace Docking::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons below need.
// A file that can't be opened reads as an empty string, so it differs from any non-empty text it
// is compared with.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller loads it. An existing file is truncated first.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A document on a scratch file whose protocol lines are kept.
struct Doc {
    // The callback holds this, so a Doc has to stay at the address where it was built: make it in
    // place, and neither copy nor move it.
    explicit Doc(const std::string& path)
        : doc(path, [this](const std::string& line) { lines.push_back(line); }) {}
    // Declared before doc, so it is built first and destroyed last: the document can report a line
    // at any point of its own life.
    std::vector<std::string> lines;
    CLayoutDocument doc;
};

// Gathers the keys of hidden nodes too, unlike CollectVisibleKeys. That is why it can check a
// freshly loaded layout, where nothing is shown yet.
std::vector<std::string> Keys(const CHeadlessFrame& frame) {
    std::vector<std::string> keys;
    frame.DockTrees().CollectAllKeys(keys);
    return keys;
}

std::string Bytes(const CLayoutDocument& doc) {
    return doc.FileBytes();
}

TEST(LayoutDocument, MissingOrBrokenFilesGiveAnEmptyDocument) {
    zvtest::ScratchDir dir;
    const struct {
        const char* name;
        const char* bytes;  // null: no file
    } cases[] = {{"missing", nullptr},
                 {"empty", ""},
                 {"unclosed", "<Root><Panes version=\"256\">"},
                 {"junk", "\x01\x02 not xml"},
                 {"two roots", "<Root/><Root/>junk<"}};
    // Each case runs the whole path: a refused load, readers that meet no root, then a writer that
    // starts from nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        // A null leaves the path without a file, while the empty string makes a file of zero
        // length; the two are separate cases.
        if (c.bytes) WriteFile(path, c.bytes);
        Doc d(path);
        EXPECT_FALSE(d.doc.Load());
        // Nothing of a half-read text may stay behind: in the unclosed case the Root tag was
        // already read when the parse failed, and still there is no root.
        EXPECT_EQ(d.doc.Root(), nullptr);
        EXPECT_EQ(d.doc.FindSection("Panes"), nullptr);
        // Readers find nothing; the trees stay empty.
        CHeadlessFrame frame;
        frame.DockTrees().LoadVariables(d.doc);
        frame.DockTrees().LoadLayout(d.doc);
        EXPECT_FALSE(frame.DockTrees().IsLayoutSaved());
        EXPECT_THAT(Keys(frame), IsEmpty());
        // A writer makes Root and its section.
        ASSERT_NE(d.doc.GetSettingsNode("Grids"), nullptr);
        // Asking for one section made both Root and Grids. The exact text also pins the written
        // form: four spaces of indent and a newline at the end.
        EXPECT_EQ(Bytes(d.doc), "<Root>\n    <Grids/>\n</Root>\n");
        // Neither a missing nor a broken file produces a protocol line; only the false from Load
        // tells the caller.
        EXPECT_THAT(d.lines, IsEmpty());
    }
}

TEST(LayoutDocument, TheFirstElementIsTheRootWhateverItsNameAndADeclarationIsKept) {
    // The path is never opened here, since the test goes through LoadBytes and FileBytes alone.
    CLayoutDocument doc("unused");
    ASSERT_TRUE(
        doc.LoadBytes("<?xml version=\"1.0\"?>\n<!-- old -->\n<Layout><Variables>"
                      "<LayoutSaved value=\"1\"/></Variables></Layout>"));
    CHeadlessFrame frame;
    frame.DockTrees().LoadVariables(doc);
    EXPECT_TRUE(frame.DockTrees().IsLayoutSaved());
    tinyxml2::XMLElement* grids = doc.GetSettingsNode("Grids");
    EXPECT_EQ(doc.GetSettingsNode("Grids"), grids);  // the first of that name
    frame.DockTrees().SavePanes(doc);
    const std::string text = Bytes(doc);
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>", 0), 0u) << text;
    EXPECT_NE(text.find("<Layout>"), std::string::npos);
    // Variables was loaded, Grids was made on request after it, and Panes came with the save,
    // which gives the order checked by these two lines.
    EXPECT_EQ(std::string(doc.Root()->LastChildElement()->Name()), "Panes");
    EXPECT_EQ(std::string(doc.Root()->FirstChildElement()->NextSiblingElement()->Name()), "Grids");
}

// A frame with something in every kind of place: two docks (one with a
// split, linked to the other's corner), a floating tree.
void Populate(CHeadlessFrame& frame) {
    frame.SetCenterRect({200, 100, 800, 500});
    BuildBaseDock(frame, 0, "t");
    BuildBaseDock(frame, 2, "C(a b)");
    // The tree l begins as a floating window and moves into the left dock. That leaves f and g as
    // the one floating tree, which is the count the round trip expects.
    frame.BaseDock(2)->InsertAtInnerEdge(FloatTree(frame, "l", {0, 0, 50, 50}), {0, 0, 60, 0},
                                         false);
    FloatTree(frame, "R(f g)", {300, 200, 600, 400});
    // The first key has no desk number and the second has number 2. After a load the first must
    // read #0 while the second stays as it is.
    PaneOf(frame, "a")->AddTab("MyFormViewKey#RIZ6", "Quotes");
    PaneOf(frame, "a")->AddTab("MyFormViewKey#RIZ6#2", "Quotes 2");
}

TEST(LayoutFile, TreesGoToPanesAndComeBackAsTheyWere) {
    CHeadlessFrame frame;
    Populate(frame);
    // Checks the source trees before anything is written, so that a later failure points at saving
    // or loading and not at the way the frame was built.
    ASSERT_THAT(CheckTrees(frame), IsEmpty());
    CLayoutDocument doc("unused");
    // The flag has to be set before SaveVariables, which writes it to the document where the
    // second frame looks for it.
    frame.DockTrees().SetLayoutSaved(true);
    frame.DockTrees().SaveVariables(doc);
    frame.DockTrees().SavePanes(doc);
    const std::string first = Bytes(doc);

    CLayoutDocument again("unused");
    ASSERT_TRUE(again.LoadBytes(first));
    CHeadlessFrame loaded;
    loaded.DockTrees().LoadVariables(again);
    loaded.DockTrees().LoadLayout(again);
    EXPECT_TRUE(loaded.DockTrees().IsLayoutSaved());
    EXPECT_THAT(CheckTrees(loaded), IsEmpty());
    // The keys in tree order; the old instruments-window key has its desk.
    EXPECT_THAT(Keys(loaded), ElementsAre("t", "a", "MyFormViewKey#RIZ6#0", "MyFormViewKey#RIZ6#2",
                                          "b", "l", "f", "g"));
    EXPECT_EQ(loaded.FloatingTrees().size(), 1u);
    EXPECT_TRUE(loaded.FloatingTrees()[0]->IsFloating());
    // The left dock's new child is linked to the top dock's centre-side
    // slider, as it was.
    CVirtualPane* l = LeafOf(loaded, "l");
    // An assertion, not an expectation, because the next line goes through the pointer.
    ASSERT_NE(l->GetEdgeSlider(kSideTop), nullptr);
    EXPECT_EQ(l->GetEdgeSlider(kSideTop)->GetParentNode(), loaded.BaseDock(0));
    // Everything comes back hidden: nodes, panes and tabs (no views yet).
    EXPECT_FALSE(LeafOf(loaded, "a")->IsVisible());
    EXPECT_FALSE(PaneOf(loaded, "a")->IsVisible());
    for (const auto& tab : PaneOf(loaded, "a")->Tabs()) EXPECT_FALSE(tab.visible);
    std::vector<std::string> visible;
    loaded.DockTrees().CollectVisibleKeys(visible);
    EXPECT_THAT(visible, IsEmpty());

    // Written again, the same bytes but for the visible marks and the key.
    loaded.DockTrees().SaveVariables(again);
    loaded.DockTrees().SavePanes(again);
    // The comparison is between the second and the third writing, not with the first. By then all
    // is hidden and the keys have their desk numbers, so another load and save has nothing left to
    // change and must repeat every byte.
    CLayoutDocument third("unused");
    ASSERT_TRUE(third.LoadBytes(Bytes(again)));
    CHeadlessFrame reloaded;
    reloaded.DockTrees().LoadLayout(third);
    reloaded.DockTrees().SavePanes(third);
    EXPECT_EQ(Bytes(third), Bytes(again));
}

TEST(LayoutFile, ABadPanesVersionLeavesTheDocksEmptyWhileTheOtherSectionsLoad) {
    // The version is matched as decimal text and not just by value: 256x starts with the right
    // number and 0x100 equals 256 in hexadecimal, yet both are refused. The null stands for an
    // attribute that is not there.
    const char* const versions[] = {"255", "", "256x", "0x100", nullptr};
    for (const char* version : versions) {
        SCOPED_TRACE(version ? version : "missing");
        CHeadlessFrame source;
        Populate(source);
        CLayoutDocument doc("unused");
        source.DockTrees().SetLayoutSaved(true);
        source.DockTrees().SaveVariables(doc);
        // Desk id 7 differs from the index 0 that a desk without an Id would get, so reading 7
        // back proves that the attribute itself was read.
        VirtDeskList desks{0, true, {{"Main", 7, {"a"}}}};
        SaveVirtDesks(doc, desks, {}, {});
        source.DockTrees().SavePanes(doc);
        // The save has just made this element, so the call finds it and the test spoils only its
        // version, leaving a full set of trees beneath it.
        tinyxml2::XMLElement* panes = doc.GetSettingsNode("Panes");
        if (version)
            panes->SetAttribute("version", version);
        else
            panes->DeleteAttribute("version");

        CHeadlessFrame frame;
        frame.DockTrees().LoadVariables(doc);
        frame.DockTrees().LoadLayout(doc);
        EXPECT_THAT(Keys(frame), IsEmpty());
        EXPECT_TRUE(frame.FloatingTrees().empty());
        EXPECT_TRUE(frame.DockTrees().IsLayoutSaved());
        VirtDeskList read;
        std::vector<std::string> lines;
        LoadVirtDesks(doc, "Main tab", read, [&](const std::string& l) { lines.push_back(l); });
        ASSERT_EQ(read.desks.size(), 1u);
        EXPECT_EQ(read.desks[0].id, 7);
        // No line here means that SaveVirtDesks wrote each of the attributes whose absence
        // LoadVirtDesks reports.
        EXPECT_THAT(lines, IsEmpty());
    }
}

TEST(LayoutFile, BaseDocksWithoutAUsableNumAreSkipped) {
    const char* text =
        "<Root><Panes version=\"256\">"
        "<BaseDock num=\"-1\"><VirtualPane><Items/></VirtualPane></BaseDock>"
        "<BaseDock num=\"4\"><VirtualPane/></BaseDock>"
        "<BaseDock><VirtualPane/></BaseDock>"
        "<BaseDock num=\"2\"><VirtualPane is_base=\"0\" style=\"8\" floating=\"1\"><Items>"
        "<VirtualPane type=\"1\" pane_id=\"50\" is_base=\"1\"><Items><GenericPane type=\"2\">"
        "<Items><Item key=\"k\"/></Items></GenericPane></Items></VirtualPane>"
        "</Items></VirtualPane></BaseDock>"
        "<BaseDock num=\"2\"><VirtualPane><Items><VirtualPane type=\"1\"><Items>"
        "<GenericPane type=\"2\"><Items><Item key=\"second\"/></Items></GenericPane>"
        "</Items></VirtualPane></Items></VirtualPane></BaseDock>"
        "<Undocked><VirtualPane is_base=\"1\" floating=\"1\"><Items><GenericPane type=\"2\">"
        "<Items><Item key=\"u\"/></Items></GenericPane></Items></VirtualPane></Undocked>"
        "</Panes></Root>";
    CLayoutDocument doc("unused");
    ASSERT_TRUE(doc.LoadBytes(text));
    CHeadlessFrame frame;
    // The docks are numbered 0 to 3, so -1, 4 and a missing num name none of them. Two elements
    // claim dock 2: the first fills it and the later one is dropped, which is why the key "second"
    // is absent from the list below.
    frame.DockTrees().LoadLayout(doc);
    EXPECT_THAT(Keys(frame), ElementsAre("k", "u"));
    // The left dock stays a left dock whatever its element says; a floating
    // root and the nodes below a root are never base docks.
    CVirtualPane* left = frame.BaseDock(2);
    EXPECT_TRUE(left->IsBaseDock());
    EXPECT_EQ(left->GetStyle(), kSideLeft | kColumns);
    EXPECT_FALSE(left->IsFloating());
    EXPECT_FALSE(Child(left, 0)->IsBaseDock());
    EXPECT_FALSE(frame.FloatingTrees()[0]->IsBaseDock());
}

TEST(LayoutFile, SavingTwiceKeepsOnePanesElementAfterTheOthers) {
    CHeadlessFrame frame;
    Populate(frame);
    CLayoutDocument doc("unused");
    // This first save puts Panes ahead of the sections made next. The second save has to move it
    // behind them and may not leave the earlier element in place, or the list of names would begin
    // with Panes or hold it twice.
    frame.DockTrees().SavePanes(doc);
    doc.GetSettingsNode("Grids");
    frame.DockTrees().SaveVariables(doc);
    // The callback is handed the Grids element to fill. The two columns saved in it are counted
    // further down, which shows that the later SavePanes left the section alone.
    CDockTrees::SaveGridsNode(doc, [](tinyxml2::XMLElement* grids) {
        CColumnLayout columns(2);
        SaveGridColumns(grids, "UpdateViewKey", columns);
    });
    frame.DockTrees().SavePanes(doc);
    std::vector<std::string> names;
    for (auto* e = doc.Root()->FirstChildElement(); e; e = e->NextSiblingElement())
        names.push_back(e->Name());
    EXPECT_THAT(names, ElementsAre("Grids", "Variables", "Panes"));
    EXPECT_EQ(CountGridColumns(doc.FindSection("Grids"), "UpdateViewKey"), 2);
    // Old files' OpenPanes goes with the next save.
    doc.GetSettingsNode("OpenPanes");
    CDockTrees::RemoveOpenPanes(doc);
    EXPECT_EQ(doc.FindSection("OpenPanes"), nullptr);
}

TEST(LayoutFile, OldInstrumentWindowKeysGetTheFirstDesk) {
    const struct {
        const char* key;
        const char* want;
    } cases[] = {
        {"MyFormViewKey#RIZ6", "MyFormViewKey#RIZ6#0"},
        {"MyFormViewKey", "MyFormViewKey#0"},
        {"MyFormViewKey#RIZ6#3", "MyFormViewKey#RIZ6#3"},
        {"MyFormViewKey#RIZ6#", "MyFormViewKey#RIZ6#"},
        {"xMyFormViewKey#A", "xMyFormViewKey#A#0"},
        {"PosView", "PosView"},
        {"", ""},
    };
    // A key that contains MyFormViewKey, even after other letters, gets #0 unless it already has
    // two # signs. So MyFormViewKey#RIZ6 with one sign becomes MyFormViewKey#RIZ6#0, while
    // MyFormViewKey#RIZ6# counts as numbered although nothing follows its last sign.
    for (const auto& c : cases) EXPECT_EQ(AppendDeskNumber(c.key), c.want) << c.key;
}

TEST(LayoutFile, DesksReportMissingAttributesAndOldFilesGiveOneDesk) {
    std::vector<std::string> lines;
    auto report = [&](const std::string& l) { lines.push_back(l); };
    CLayoutDocument doc("unused");
    ASSERT_TRUE(
        doc.LoadBytes("<Root><VirtDesks><VirtDesk TabName=\"A\"><Pane key=\"x\"/><Pane/>"
                      "</VirtDesk><VirtDesk/></VirtDesks></Root>"));
    // The starting values 3 and true are there to be kept: the element lacks both attributes, and
    // a reader that reset them would show up below.
    VirtDeskList desks{3, true, {}};
    LoadVirtDesks(doc, "Main tab", desks, report);
    EXPECT_EQ(desks.selected, 3);  // kept
    EXPECT_TRUE(desks.aligned_to_top);
    ASSERT_EQ(desks.desks.size(), 2u);
    EXPECT_EQ(desks.desks[0].name, "A");
    // A desk without an Id takes its index, so the two desks get 0 and 1. The Pane without a key
    // adds nothing to the list and causes no report.
    EXPECT_EQ(desks.desks[0].id, 0);
    EXPECT_THAT(desks.desks[0].keys, ElementsAre("x"));
    EXPECT_EQ(desks.desks[1].name, "Main tab");
    EXPECT_EQ(desks.desks[1].id, 1);
    EXPECT_THAT(lines, ElementsAre("VirtDesks element SelectedTab property doesn't exist",
                                   "VirtDesks element AlignedToTop property doesn't exist",
                                   "VirtDesk element Id property doesn't exist",
                                   "VirtDesk element TabName property doesn't exist",
                                   "VirtDesk element Id property doesn't exist"));

    CLayoutDocument old("unused");
    ASSERT_TRUE(
        old.LoadBytes("<Root><OpenPanes><Pane key=\"MyFormViewKey#RIZ6\"/><Pane key=\"\"/>"
                      "<Pane key=\"PosView\"/></OpenPanes></Root>"));
    // The same list is loaded again and ends with one desk, so a load replaces the earlier desks
    // and does not add to them. The empty key is dropped and the old instrument key gets its desk
    // number.
    LoadVirtDesks(old, "Main tab", desks, report);
    ASSERT_EQ(desks.desks.size(), 1u);
    EXPECT_EQ(desks.desks[0].name, "Main tab");
    EXPECT_THAT(desks.desks[0].keys, ElementsAre("MyFormViewKey#RIZ6#0", "PosView"));

    // Saving drops the windows of instruments the terminal does not know.
    desks.desks[0].keys = {"MyFormViewKey#RIZ6#0", "MyFormViewKey#GONE#1", "PosView"};
    // The predicate is given the instrument code from the key: RIZ6 is known and GONE is not, so
    // that window is left out. PosView names no instrument and is kept.
    ASSERT_TRUE(SaveVirtDesks(
        old, desks, [](const std::string& code) { return code == "RIZ6"; }, report));
    VirtDeskList back;
    LoadVirtDesks(old, "Main tab", back, report);
    EXPECT_THAT(back.desks[0].keys, ElementsAre("MyFormViewKey#RIZ6#0", "PosView"));
    EXPECT_EQ(back.selected, desks.selected);
}

TEST(LayoutFile, AColumnSetOfAnotherCountIsIgnored) {
    CLayoutDocument doc("unused");
    tinyxml2::XMLElement* grids = doc.GetSettingsNode("Grids");
    CColumnLayout three(3);
    three.items[1].width = 77;
    SaveGridColumns(grids, "PosView", three);
    CColumnLayout two(2);
    EXPECT_FALSE(LoadColumnSet(grids, "PosView", two));
    // The refused load left the target untouched: -1 is the width it had from the start, and
    // neither 77 nor any other saved width got through.
    EXPECT_EQ(two.items[1].width, -1);
    CColumnLayout same(3);
    EXPECT_TRUE(LoadColumnSet(grids, "PosView", same));
    EXPECT_EQ(same.items[1].width, 77);
    EXPECT_FALSE(LoadColumnSet(grids, "Missing", same));
    // The keyed elements of Grids: found by key, made when missing.
    tinyxml2::XMLElement* a = GetKeyedElement(grids, "FutCommonColumns", "k1");
    // The same pointer for the same key shows that the second call found the element and made no
    // twin. FindKeyedElement below only looks, so an unknown key gives null.
    EXPECT_EQ(GetKeyedElement(grids, "FutCommonColumns", "k1"), a);
    EXPECT_NE(GetKeyedElement(grids, "FutCommonColumns", "k2"), a);
    EXPECT_EQ(FindKeyedElement(grids, "FutCommonColumns", "k3"), nullptr);
    // Equal pointers from two calls: the first may make the element, the second has to find it.
    EXPECT_EQ(GetInvComboBoxes(doc), GetInvComboBoxes(doc));
    EXPECT_STREQ(GetFutCommonFilters(doc)->Parent()->ToElement()->Name(), "Filters");
}

// --- Writing the file -------------------------------------------------------

TEST(LayoutWrite, TheFileIsReplacedWholeAndOwnerOnly) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("Zezize.ap");
    // The old file is made readable by others with the chmod that follows, so the 0600 found at
    // the end must come from the save and can't be left over from the file it replaced.
    WriteFile(path, "<Root><Old/></Root>");
    ::chmod(path.c_str(), 0644);
    Doc d(path);
    ASSERT_TRUE(d.doc.Load());
    d.doc.GetSettingsNode("WindowsState");
    ASSERT_TRUE(d.doc.Save());
    EXPECT_EQ(ReadFile(path), Bytes(d.doc));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(d.lines, IsEmpty());
}

TEST(LayoutWrite, AFailedWriteKeepsTheOldFileAndIsReportedOnce) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("Zezize.ap");
    const std::string old = "<Root><Variables><LayoutSaved value=\"1\"/></Variables></Root>\n";
    WriteFile(path, old);
    Doc d(path);
    ASSERT_TRUE(d.doc.Load());
    CHeadlessFrame frame;
    Populate(frame);
    // The trees make the new text differ from the old, so an unchanged file afterwards really
    // means that the failed save did not touch it.
    frame.DockTrees().SavePanes(d.doc);
    CLayoutDocument::FailWritesAfter(100);
    // The result is kept in a variable so that the limit is lifted before anything else runs. It
    // is set on the class and not on this document, and would otherwise still be in force for the
    // later save.
    const bool saved = d.doc.Save();
    CLayoutDocument::FailWritesAfter(-1);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(path), old);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
        files.push_back(e.path().filename().string());
    // The folder holds just the one name, so a failed save also clears away any file it made on
    // the way.
    EXPECT_THAT(files, ElementsAre("Zezize.ap"));
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_NE(d.lines[0].find("Zezize.ap"), std::string::npos);
    // A folder that is not there: reported, nothing made.
    Doc nowhere(dir.Path("missing/Zezize.ap"));
    EXPECT_FALSE(nowhere.doc.Save());
    EXPECT_EQ(nowhere.lines.size(), 1u);
}

TEST(LayoutWrite, AWriterKilledAtAnyMomentLeavesAFileThatParses) {
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("Zezize.ap");
    // A large layout, so that a kill often lands inside a write.
    CHeadlessFrame frame;
    // Each dock gets 20 splits of two leaves. The number keeps the p keys apart across docks: item
    // 5 of dock 3 is p305.
    for (int d = 0; d < 4; ++d) {
        std::string text;
        for (int i = 0; i < 20; ++i) text += "C(p" + std::to_string(d * 100 + i) + " q) ";
        BuildBaseDock(frame, d, text);
    }
    {
        // One whole save before the first round, so there is a complete file at the path even if a
        // writer is killed early. The block ends this Doc before any child is forked.
        Doc d(path);
        frame.DockTrees().SavePanes(d.doc);
        ASSERT_TRUE(d.doc.Save());
    }
    // The fixed seed repeats the same counts and delays on each run, though where a kill lands
    // still depends on scheduling.
    std::mt19937 rng(20);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // The child inherits both ends of the pipe and closes the reading one. It then saves
        // without end and sends one byte after each save, so a byte read by the parent stands for
        // a finished Save call.
        zvtest::ChildProcess writer = zvtest::ChildProcess::Fork([&] {
            ::close(pipe_fds[0]);
            Doc d(path);
            frame.DockTrees().SavePanes(d.doc);
            for (;;) {
                d.doc.Save();
                char c = 's';
                if (::write(pipe_fds[1], &c, 1) != 1) return 1;
            }
        });
        ::close(pipe_fds[1]);
        // After a random number of whole saves, at a random moment of the
        // next one.
        const int saves = 1 + static_cast<int>(rng() % 3);
        char c;
        // The parent closed its own writing end above, so if the child dies early the read returns
        // 0 and the assertion fails, where otherwise it would wait forever.
        for (int i = 0; i < saves; ++i) ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 2000);
        // Spins on purpose: the delay is 0 to 1999 microseconds, and a sleep could overshoot it by
        // more than the moment being aimed at.
        while (std::chrono::steady_clock::now() < until) {
        }
        // Signal 9 can't be caught, so the writer gets no chance to finish or tidy up. Waiting for
        // it next makes sure the process is gone before the file is read.
        writer.Kill(9);
        writer.Wait();
        ::close(pipe_fds[0]);
        Doc check(path);
        ASSERT_TRUE(check.doc.Load());
        CHeadlessFrame loaded;
        loaded.DockTrees().LoadLayout(check.doc);
        // The parent and each writer save the same trees, so the count must match whether the kill
        // left the earlier file or the newer one in place.
        EXPECT_EQ(Keys(loaded).size(), Keys(frame).size());
    }
}

}  // namespace
}  // namespace Docking::test
