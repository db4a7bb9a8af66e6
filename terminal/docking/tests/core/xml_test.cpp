// The trees in the layout file: what is written comes back the same, nodes
// come back hidden, the ids keep the pane id counter above them, and
// malformed entries are skipped or dropped without harm.
#include <tinyxml2.h>

#include <regex>

#include "core_test.h"
#include "docking/core/layout_ids.h"

namespace Docking::test {
namespace {

// Saves frames of docked and floating trees to XML text, loads such text into fresh frames and
// compares the bytes, links, ids and visibility. Save and Load are the two ends of that path; the
// text between them is either written by a frame or set by hand to hold bad values. Reading a tree
// and resolving its links are separate steps: nodes are registered by id as they are read, and the
// links between them are looked up afterwards. The id counter and the id map are shared by all
// frames of the process, so tests measure ids from the counter's present value or use high numbers
// of their own.
std::string Save(CHeadlessFrame& frame) {
    tinyxml2::XMLDocument doc;
    SaveTrees(frame, doc.InsertEndChild(doc.NewElement("Root"))->ToElement());
    return PrintXml(doc);
}

// The frame's trees after loading `text` (whose first element holds them).
bool Load(CHeadlessFrame& frame, const std::string& text) {
    tinyxml2::XMLDocument doc;
    // Text that does not parse ends here, before the frame is touched.
    if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS) return false;
    return LoadTrees(frame, doc.FirstChildElement());
}

TEST(LayoutFile, WriteReadResolveWriteGivesTheSameBytes) {
    CHeadlessFrame frame;
    BuildBaseDock(frame, 0, "a:0.25 C(b c):0.75");
    BuildBaseDock(frame, 3, "d");
    CVirtualPane* floating = FloatTree(frame, "R(e f:0.6666)", {10, 20, 210, 220});
    // The window is moved after the tree was made at 10, 20, so the saved numbers tell which of
    // the two rectangles was written.
    frame.WindowOf(floating)->MoveWindow({15, 25, 215, 225});
    frame.BaseDock(0)->MoveTo({0, 0, 800, 120}, true);
    const std::string first = Save(frame);
    // The floating tree kept its window's last rectangle.
    EXPECT_NE(first.find(R"(<RectFloating left="15" right="215" top="25" bottom="225"/>)"),
              std::string::npos);
    EXPECT_NE(first.find(R"(percent="0.2500")"), std::string::npos);

    CHeadlessFrame second;
    ASSERT_TRUE(Load(second, first));
    EXPECT_TREES_VALID(second);
    const std::string again = Save(second);
    // Nodes come back hidden; nothing else changes.
    EXPECT_EQ(std::regex_replace(first, std::regex(R"(visible="1")"), R"(visible="0")"), again);

    // The text now has every node hidden, so a further round must match byte for byte with nothing
    // replaced.
    CHeadlessFrame third;
    ASSERT_TRUE(Load(third, again));
    EXPECT_EQ(Save(third), again);
    // The links came back: the tree works as before once its views open.
    for (const char* key : {"a", "b", "c"}) PaneOf(third, key)->OpenTab(key);
    // Panes must be open before this, since they loaded hidden. The size is the one the first
    // frame's dock got, so equal rectangles for "c" show that shares and slider links survived.
    third.BaseDock(0)->MoveTo({0, 0, 800, 120}, true);
    EXPECT_EQ(PaneOf(third, "c")->GetRect(), PaneOf(frame, "c")->GetRect());
    EXPECT_TREES_VALID(third);
}

TEST(LayoutFile, IdsReadKeepTheCounterAboveThem) {
    // Ids relative to the counter as the test finds it: a fresh process
    // reading ids up to 57 gives the next node 58.
    const int base = PaneIdCounter();
    auto id = [&](int n) { return std::to_string(base + n); };
    // The ids come in the order 1, 12, 3, 57, so a lower one follows a higher one, and the largest
    // is last.
    const std::string text = "<Root><VirtualPane pane_id=\"" + id(1) +
                             "\" is_base=\"1\" style=\"40\"><Items>"
                             "<DockSlider type=\"4\" pane_id=\"" +
                             id(12) +
                             "\"/>"
                             "<VirtualPane type=\"1\" pane_id=\"" +
                             id(3) +
                             "\"/>"
                             "<VirtualPane type=\"1\" pane_id=\"" +
                             id(57) + "\"/></Items></VirtualPane></Root>";
    CHeadlessFrame frame;  // its base docks take base + 1 .. base + 4
    ASSERT_TRUE(Load(frame, text));
    EXPECT_EQ(frame.BaseDock(0)->GetPaneId(), base + 1);
    EXPECT_EQ(frame.BaseDock(0)->Children()[1]->GetPaneId(), base + 3);  // below: no effect
    // Made after the load, this node takes the next free id, one above the largest read. The 3
    // that followed 12 did not pull the counter back.
    CVirtualPane next(&frame, nullptr, nullptr, 0, false);
    EXPECT_EQ(next.GetPaneId(), base + 58);
}

TEST(LayoutFile, NodesReadWithVisibleOneAreHidden) {
    CHeadlessFrame frame;
    // The file claims visibility at every level: the dock, its node, the pane, the tab and the
    // slider.
    ASSERT_TRUE(Load(frame, R"(<Root><VirtualPane visible="1" is_base="1" style="40"><Items>
        <VirtualPane type="1" visible="1"><Items>
          <GenericPane type="2" visible="1"><Items><Item key="k" caption="K" visible="1"/></Items>
          </GenericPane></Items></VirtualPane>
        <DockSlider type="4" visible="1"/></Items></VirtualPane></Root>)"));
    CVirtualPane* dock = frame.BaseDock(0);
    EXPECT_FALSE(dock->IsVisible());
    EXPECT_FALSE(Child(dock, 0)->IsVisible());
    EXPECT_FALSE(SliderAt(dock, 1)->IsVisible());
    EXPECT_FALSE(PaneOf(frame, "k")->IsVisible());
    EXPECT_FALSE(PaneOf(frame, "k")->Tabs()[0].visible);
    EXPECT_EQ(PaneOf(frame, "k")->Tabs()[0].caption, "K");
    // The item has no RectFloating, so the tab gets the default rectangle.
    EXPECT_EQ(PaneOf(frame, "k")->Tabs()[0].floating, (Rect{0, 0, 150, 150}));
}

TEST(LayoutFile, AnEdgeLinkToAMissingIdEmptiesItsNode) {
    CHeadlessFrame frame;
    // Edge number 1 is the bottom side, and no node in this text has the id 900777 that it names.
    ASSERT_TRUE(Load(frame, R"(<Root><VirtualPane is_base="1" style="36"><Items>
        <VirtualPane type="1" pane_id="900001"><Sliders><Slider num="1" value="900777"/></Sliders>
          <Items><GenericPane type="2"><Items><Item key="lost"/></Items></GenericPane></Items>
        </VirtualPane></Items></VirtualPane></Root>)"));
    CVirtualPane* node = Child(frame.BaseDock(0), 0);
    ASSERT_TRUE(node);  // the node stays in the tree
    // A node whose link cannot be resolved loses its children, so the pane "lost" can no longer be
    // found in the frame.
    EXPECT_EQ(node->GetChildCount(), 0);
    EXPECT_EQ(node->GetEdgeSlider(kSideBottom), nullptr);
    EXPECT_EQ(PaneOf(frame, "lost"), nullptr);
}

TEST(LayoutFile, MalformedEntriesAreSkippedAndUnknownNeighboursDropped) {
    CHeadlessFrame frame;
    // The Slider entries fail in turn by an edge that is no number, an edge out of range, a value
    // that is no number, and a missing value. The fifth is good and must still be taken after
    // them.
    ASSERT_TRUE(Load(frame, R"(<Root><VirtualPane is_base="1" style="40" percent="nan"><Items>
        <VirtualPane type="1" pane_id="910001" percent="2">
          <Sliders>
            <Slider num="x" value="910002"/><Slider num="7" value="910002"/>
            <Slider num="1" value="abc"/><Slider num="1"/><Slider num="1" value="910002"/>
          </Sliders>
          <Rect left="5" top="99999999" right="x" bottom="40"/>
          <Items><GenericPane type="2"><Items><Item key="a"/></Items></GenericPane></Items>
        </VirtualPane>
        <DockSlider type="4" pane_id="910002" style="40">
          <ItemsBefore><Item value="910001"/><Item value="910001"/><Item value="12abc"/>
            <Item/><Item value="999999"/><Item value="910002"/><Item value="0"/></ItemsBefore>
        </DockSlider>
        <VirtualPane pane_id="910003"/>
        <Thing type="3"/><Thing type="abc"/></Items></VirtualPane></Root>)"));
    CVirtualPane* dock = frame.BaseDock(0);
    ASSERT_EQ(dock->GetChildCount(), 2);  // the items without a known type are skipped
    CVirtualPane* node = Child(dock, 0);
    CDockSlider* slider = SliderAt(dock, 1);
    EXPECT_EQ(node->GetEdgeSlider(kSideBottom), slider);
    EXPECT_EQ(node->GetChildCount(), 1);  // no unknown link: not emptied
    // One entry per node; ids of nothing, of a slider and 0 dropped.
    EXPECT_THAT(slider->Before(), ::testing::ElementsAre(node));
    // The text has no list for this side, which reads as an empty one.
    EXPECT_TRUE(slider->After().empty());
    EXPECT_EQ(dock->GetPercent(), 1.0);  // not a finite share: not taken
    EXPECT_EQ(node->GetPercent(), 1.0);  // outside 0 .. 1: not taken
    // Sides are judged one by one: left 5 and bottom 40 are kept, while the huge top and the
    // unreadable right become 0.
    EXPECT_EQ(node->GetRect(), (Rect{5, 0, 0, 40}));
    EXPECT_TREES_VALID(frame);
}

TEST(LayoutFile, IdsOutsideOneToTwoPowerThirtyAreNeitherReservedNorRegistered) {
    // Zero, a negative, one more than two to the power thirty (1073741824), and a number too large
    // for a 32-bit int.
    for (const char* bad : {"0", "-5", "1073741825", "99999999999"}) {
        SCOPED_TRACE(bad);
        const int before = PaneIdCounter();
        CHeadlessFrame frame;
        // The same bad id stands both as the slider's own id and as the link to it, so the link
        // would resolve if the id were registered.
        ASSERT_TRUE(Load(frame, std::string(R"(<Root><VirtualPane is_base="1" style="40"><Items>
            <VirtualPane type="1"><Sliders><Slider num="1" value=")") +
                                    bad +
                                    R"("/></Sliders></VirtualPane>
            <DockSlider type="4" style="40" pane_id=")" +
                                    bad + R"("/></Items></VirtualPane></Root>)"));
        CDockWndBase* slider = frame.BaseDock(0)->Children().at(1);
        EXPECT_GT(slider->GetPaneId(), before);    // it kept a new id
        // The frame and the loaded nodes take a few ids themselves, hence a margin of 100 and not
        // an exact count.
        EXPECT_LT(PaneIdCounter(), before + 100);  // the counter did not jump
        EXPECT_EQ(Child(frame.BaseDock(0), 0)->GetEdgeSlider(kSideBottom), nullptr);
    }
}

TEST(LayoutFile, TreesDeeperThanSixtyFourLevelsAreRefused) {
    // One depth on each side of the limit: 64 is the last accepted, 65 the first refused.
    for (int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* e = doc.NewElement("VirtualPane");
        doc.InsertEndChild(e);
        // The outermost element is level 1 already, so the loop adds depth - 1 more, each inside
        // the one before.
        for (int level = 1; level < depth; ++level) {
            tinyxml2::XMLElement* child =
                e->InsertNewChildElement("Items")->InsertNewChildElement("VirtualPane");
            child->SetAttribute("type", 1);
            e = child;
        }
        CHeadlessFrame frame;
        CVirtualPane root(&frame, nullptr, nullptr, 0, false);
        EXPECT_EQ(ReadDockTree(root, doc.FirstChildElement()), depth == 64);
        // A refused tree leaves the root without children, not with the part read so far. An
        // accepted one gives it a single child, the head of the chain.
        EXPECT_EQ(root.GetChildCount(), depth == 64 ? 1 : 0);
        root.DestroyChildren();
        // ReadDockTree alone leaves its ids in the map, which ResolveLoadedTrees would empty. As
        // no resolving follows here, the map is emptied by hand before the next round.
        ClearPaneIds();
    }
}

TEST(LayoutIdMap, ForgetsDeletedNodesAndIsEmptiedAfterALoad) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<VirtualPane pane_id="920001"><Items>
        <VirtualPane type="1" pane_id="920002"/></Items></VirtualPane>)"),
              tinyxml2::XML_SUCCESS);
    CHeadlessFrame frame;
    CVirtualPane root(&frame, nullptr, nullptr, 0, false);
    ASSERT_TRUE(ReadDockTree(root, doc.FirstChildElement()));
    EXPECT_EQ(FindPaneById(920002), root.Children()[0]);
    root.DestroyChildren();
    EXPECT_EQ(FindPaneById(920002), nullptr);  // deleted: gone from the map
    // DestroyChildren deletes what is below the root, not the root, so its own entry remains.
    EXPECT_EQ(FindPaneById(920001), &root);
    ResolveLoadedTrees({&root});
    // The root is still alive here, so its id is gone because resolving emptied the map, not
    // because a node was deleted.
    EXPECT_EQ(FindPaneById(920001), nullptr);
}

TEST(LayoutFile, SharesAreWrittenWithFourDecimals) {
    CHeadlessFrame frame;
    OwnedTree tree(frame, "C(a:0.123456 b)");
    tinyxml2::XMLDocument doc;
    tree->WriteXml(doc.InsertEndChild(doc.NewElement("Root"))->ToElement());
    const std::string text = PrintXml(doc);
    // The share is rounded and not cut off: 0.123456 becomes 0.1235, where cutting would give
    // 0.1234.
    EXPECT_NE(text.find(R"(percent="0.1235")"), std::string::npos);
    EXPECT_NE(text.find(R"(<GenericPane pane_id=")"), std::string::npos);
}

}  // namespace
}  // namespace Docking::test
