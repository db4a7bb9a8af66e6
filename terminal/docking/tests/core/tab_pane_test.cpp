// The tab pane node on the fake pane frame (headless windows): the
// selection as tabs close and go, the frame's say on closing, pinning, the
// layout file, and the pane's and caption's arithmetic.
#include "docking/core/tab_pane.h"

#include <tinyxml2.h>

#include "core_test.h"
#include "docking/core/pane_metrics.h"

namespace Docking::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives a tab pane through a fake frame that logs each request as text and can refuse to close
// given keys, and checks the state left after each call. The fixture docks one pane with three
// tabs, each holding a plain pointer to a view, so a test can tell by address which view is where.
// Tests clear the frame's log before the steps they judge, because the expected lists must match
// it whole. Other tests use a pane outside any tree to check its XML form and its search for a
// visible tab. The last group calls the layout functions on plain rectangles and tab records, with
// no window at all.
struct View : IPaneView {
    explicit View(std::string t = {}) : text(std::move(t)) {}
    std::string GetWindowText() const override { return text; }
    std::string text;
};

// A pane in the left base dock holding tabs "a", "b", "c" with views.
class PaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook keeps the pointer to the pane that the dock builder asks for, so pane_ is the
        // node in the tree and not a copy beside it.
        ScopedPaneMaker maker(
            [this](const std::string&) { return pane_ = new CTabPane(&frame_, &frame_); });
        BuildBaseDock(frame_, 2, "p");
        for (int i = 0; i < 3; ++i)
            pane_->AddTab(std::string(1, char('a' + i)), "Caption " + std::string(1, char('a' + i)),
                          &views_[i], {0, 0, 150, 150});
        // Whatever building the dock and adding the tabs logged is dropped, so each test starts
        // with an empty log.
        frame_.calls.clear();
    }
    CHeadlessPaneWindow* Window() { return static_cast<CHeadlessPaneWindow*>(pane_->Window()); }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        pane_->CollectAllKeys(keys);
        return keys;
    }

    CFakePaneFrame frame_;
    CTabPane* pane_ = nullptr;
    View views_[3];
};

TEST_F(PaneTest, TheFirstViewMakesTheWindowAndOnlyTheSelectedViewShows) {
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(pane_->HasWindow());
    // Three views were added but the first alone shows: adding "b" and "c" did not move the
    // selection.
    EXPECT_THAT(Window()->ShownViews(), ElementsAre(&views_[0]));
    EXPECT_EQ(pane_->Tabs()[1].owner, pane_);
    EXPECT_EQ(pane_->Tabs()[1].owner_id, pane_->GetPaneId());
    EXPECT_TRUE(pane_->TabsDrawn());
}

TEST_F(PaneTest, ClosingTheSelectedTabSelectsTheNextVisibleOne) {
    // Middle of three: the right one; then the rightmost: the one on its left.
    ASSERT_TRUE(pane_->SelectTab("b"));
    // Selecting a tab also moves the focus to its view.
    EXPECT_EQ(Window()->Focus(), &views_[1]);
    frame_.calls.clear();
    // "b" is at index 1, so the search goes right and finds "c" at 2, although "a" is just as near
    // on the left.
    EXPECT_TRUE(pane_->CloseTab("b"));
    EXPECT_EQ(pane_->GetSelectedKey(), "c");
    // The order matters: the frame is asked about the close first, and hears of the new selection
    // once that close went through.
    EXPECT_THAT(frame_.calls, ElementsAre("close b", "activated c"));
    // Closing hides the record and drops its view but does not erase it, so "b" stays at index 1
    // and the other indexes hold.
    EXPECT_FALSE(pane_->Tabs()[1].visible);
    EXPECT_EQ(pane_->Tabs()[1].view, nullptr);
    EXPECT_TRUE(Window()->IsShown(&views_[2]));

    // Nothing lies to the right of "c", and "b" on its left is hidden, so the search passes over
    // it to "a".
    EXPECT_TRUE(pane_->CloseTab("c"));
    EXPECT_EQ(pane_->GetSelectedKey(), "a");
    EXPECT_TRUE(pane_->IsVisible());
    EXPECT_FALSE(pane_->TabsDrawn());  // one visible tab: no strip

    // The last visible tab: the pane is hidden in its tree, its tabs kept.
    EXPECT_TRUE(pane_->CloseTab("a"));
    EXPECT_FALSE(pane_->IsVisible());
    EXPECT_THAT(Keys(), ElementsAre("a", "b", "c"));
    EXPECT_FALSE(pane_->CloseTab("a"));  // hidden already
    EXPECT_FALSE(pane_->CloseTab("zz"));
}

TEST_F(PaneTest, AFrameThatRefusesKeepsTheTabAndItsView) {
    frame_.refuse = {"a"};
    EXPECT_FALSE(pane_->CloseSelectedTab());
    // The refused request is logged too, but no "activated" line follows, since the selection did
    // not move.
    EXPECT_THAT(frame_.calls, ElementsAre("close a"));
    EXPECT_TRUE(pane_->Tabs()[0].visible);
    EXPECT_EQ(pane_->Tabs()[0].view, &views_[0]);
    EXPECT_EQ(pane_->GetSelectedKey(), "a");
}

TEST_F(PaneTest, RemoveTabTakesEveryTabWithTheKeyAndKeepsTheSelection) {
    // AddTab accepts a key that is already there, so the keys are now a, b, c, a, d.
    pane_->AddTab("a", "again", nullptr, {});
    pane_->AddTab("d", "Caption d", nullptr, {});
    ASSERT_TRUE(pane_->SelectTab("c"));
    // "c" goes from index 2 to 1: of the two removed tabs, the one at index 0 shifts it and the
    // one at index 3 does not.
    EXPECT_TRUE(pane_->RemoveTab("a"));
    EXPECT_THAT(Keys(), ElementsAre("b", "c", "d"));
    EXPECT_EQ(pane_->GetSelectedKey(), "c");  // a tab before it went: index down by one
    EXPECT_TRUE(pane_->RemoveTab("c"));       // the selected one: the next visible
    EXPECT_EQ(pane_->GetSelectedKey(), "d");
    EXPECT_FALSE(pane_->RemoveTab("c"));
    pane_->RemoveAllTabs();
    EXPECT_EQ(pane_->TabCount(), 0);
    // With no tabs left the selected key is empty, the rectangle query returns false, and the
    // floating size falls back to 150 x 150.
    EXPECT_EQ(pane_->GetSelectedKey(), "");
    Rect r;
    EXPECT_FALSE(pane_->GetSelectedFloatingRect(r));
    EXPECT_EQ(pane_->GetFloatingSize(), (Size{150, 150}));
}

TEST_F(PaneTest, DraggingATabAlongTheStripMovesItAndKeepsItSelected) {
    ASSERT_TRUE(pane_->SelectTab("a"));
    // The argument is the index the tab ends at: "a" leaves 0, "b" and "c" move down by one, and
    // "a" lands at 2.
    pane_->MoveSelectedTab(2);
    EXPECT_THAT(Keys(), ElementsAre("b", "c", "a"));
    EXPECT_EQ(pane_->GetSelectedKey(), "a");
}

TEST_F(PaneTest, PinningHandsThePaneToTheAutoHideBarOfItsSide) {
    pane_->TogglePin();
    EXPECT_FALSE(pane_->IsPinned());
    // PinState gives the pin as a number, 0 when unpinned and 1 when pinned.
    EXPECT_EQ(pane_->PinState(), 0);
    EXPECT_FALSE(pane_->TabsDrawn());  // an unpinned pane never draws its tabs
    EXPECT_THAT(frame_.calls, ElementsAre("autohide+ 16"));
    EXPECT_FALSE(pane_->IsVisible());  // hidden in its tree, its views kept
    EXPECT_EQ(pane_->VisibleTabCount(), 3);
    EXPECT_EQ(pane_->Tabs()[0].view, &views_[0]);
    // A tab added to or closed in an unpinned pane is told to the slide-out.
    pane_->AddTab("d", "Caption d", nullptr, {});
    // "d" never had a view, and closing it still succeeds: what counts is that the tab is visible,
    // not that it holds a view.
    EXPECT_TRUE(pane_->CloseTab("d"));
    frame_.calls.clear();
    pane_->TogglePin();
    EXPECT_EQ(pane_->PinState(), 1);
    EXPECT_THAT(frame_.calls, ElementsAre("autohide- 16"));
    // The window's message list is not cleared on the way, so this covers the whole test:
    // unpinning and the tabs added while pinned sent nothing.
    EXPECT_THAT(Window()->Messages(),
                ElementsAre(kPaneTabAddedMessage, kPaneTabClosedMessage, kPanePinnedMessage));
}

TEST_F(PaneTest, HidingThePaneClosesEveryVisibleViewAndSplitUndocksTheOthers) {
    // The selected tab "a" stays and the frame is asked to undock the rest. This frame just logs
    // the request, so all three tabs are still in the pane below.
    pane_->SplitTabs();
    EXPECT_THAT(frame_.calls, ElementsAre("undock b", "undock c"));
    frame_.calls.clear();
    // "b" is hidden beforehand, which makes no call to the frame. Hiding the pane then passes over
    // it and asks to close "a" and "c" alone.
    pane_->ShowTab(1, false);
    pane_->SetVisible(false);
    EXPECT_THAT(frame_.calls, ElementsAre("close a", "close c"));
    EXPECT_EQ(pane_->VisibleTabCount(), 0);
    EXPECT_EQ(pane_->Tabs()[0].view, nullptr);
    EXPECT_EQ(pane_->Tabs()[2].view, nullptr);
}

TEST_F(PaneTest, FocusInThePaneDrawsItActiveAndStartsTheFocusTimer) {
    pane_->OnFocusChange(true);
    EXPECT_TRUE(pane_->IsActive());
    EXPECT_TRUE(Window()->FocusTimer());
    pane_->OnFocusChange(false);
    EXPECT_FALSE(pane_->IsActive());
    EXPECT_FALSE(Window()->FocusTimer());
    // Each change of focus reaches the frame once, with 1 for gained and 0 for lost.
    EXPECT_THAT(frame_.calls, ElementsAre("active 1", "active 0"));
}

TEST_F(PaneTest, RefreshCaptionsTakesTheViewsTitles) {
    // The other two views keep their empty titles, so tab 0 loses the "Caption a" it got in SetUp.
    views_[1].text = "Orders";
    pane_->RefreshCaptions();
    EXPECT_EQ(pane_->Tabs()[1].caption, "Orders");
    EXPECT_EQ(pane_->Tabs()[0].caption, "");  // a view's title is taken even when empty
}

TEST(PaneNextVisibleTab, AllSmallCases) {
    struct Case {
        std::vector<bool> visible;
        int from;
        int expected;
    };
    // Higher indexes win over lower ones: {false, true, false, true} from 2 gives 3, not 1. The
    // search turns left when the right has nothing, as in {true, true, false} from 2, which gives
    // 1. With no visible tab the answer is 0, and starts outside the list, such as 7 or -3, still
    // lead to a visible tab.
    const Case cases[] = {
        {{}, 0, 0},
        {{false}, 0, 0},
        {{true}, 0, 0},
        {{true, false, false}, 1, 0},
        {{false, true, false, true}, 2, 3},
        {{false, true, false}, 0, 1},
        {{true, false, true}, 1, 2},
        {{false, false, true}, 0, 2},
        {{true, true, false}, 2, 1},
        {{false, false}, 1, 0},
        {{true, false, false}, 7, 0},
        {{false, true}, -3, 1},
    };
    CFakePaneFrame frame;
    for (const Case& c : cases) {
        CTabPane pane(&frame, &frame);
        for (bool v : c.visible) {
            pane.AddTab("k", "", nullptr, {});
            // The flag is set on the record itself, because all the tabs share the key "k" and a
            // key could not tell them apart.
            pane.MutableTabs().back().visible = v;
        }
        EXPECT_EQ(pane.NextVisibleTab(c.from), c.expected)
            << ::testing::PrintToString(c.visible) << " from " << c.from;
    }
}

TEST(PaneFile, RoundTripKeepsEveryTabButLoadsThemHiddenWithoutViews) {
    CFakePaneFrame frame;
    View view;
    CTabPane pane(&frame, &frame);
    pane.SetPercent(0.25);
    // The caption has characters that XML must escape, so reading it back equal proves both the
    // writing and the reading.
    pane.AddTab("orders", "Orders & <deals>", &view, {10, 20, 310, 220});
    pane.AddTab("money", "Money", nullptr, {0, 0, 150, 150});
    pane.ShowTab(1, false);
    pane.SelectTab("orders");
    // With true the size goes to the tab's y extent: after loading slide_y is 240, while slide_x
    // is still -1, the value a tab has when no size is given.
    pane.SetSlideSize(240, true);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.InsertFirstChild(doc.NewElement("Root"))->ToElement();
    pane.WriteXml(root);
    const tinyxml2::XMLElement* e = root->FirstChildElement("GenericPane");
    EXPECT_STREQ(e->Attribute("percent"), "0.2500");
    EXPECT_STREQ(e->Attribute("type"), "2");

    CTabPane loaded(&frame, &frame);
    loaded.ReadXml(e);
    // ReadXml replaces the id that the constructor gave with the one in the file.
    EXPECT_EQ(loaded.GetPaneId(), pane.GetPaneId());
    EXPECT_FALSE(loaded.IsVisible());
    ASSERT_EQ(loaded.TabCount(), 2);
    const TabRecord& t = loaded.Tabs()[0];
    EXPECT_EQ(t.key, "orders");
    EXPECT_EQ(t.caption, "Orders & <deals>");
    EXPECT_FALSE(t.visible);  // written as 1
    EXPECT_EQ(t.view, nullptr);
    EXPECT_EQ(t.floating, (Rect{10, 20, 310, 220}));
    EXPECT_EQ(t.slide_x, -1);
    EXPECT_EQ(t.slide_y, 240);
    EXPECT_EQ(loaded.Tabs()[1].key, "money");
    // A window is made for the first view, and loaded tabs have none.
    EXPECT_FALSE(loaded.HasWindow());
}

TEST(PaneFile, MissingOrMalformedAttributesTakeTheDefaults) {
    tinyxml2::XMLDocument doc;
    // The text is well-formed XML, so parsing succeeds; what is malformed are the attribute
    // values, which ReadXml has to judge itself.
    ASSERT_EQ(doc.Parse("<GenericPane pane_id='x' pinned='no'><Items>"
                        "<Item/>"
                        "<Item key='k' caption='c' bitmap_id='7z' visible='1' size_slide_x='12'>"
                        "<RectFloating left='5' right='oops'/></Item>"
                        "<NotAnItem key='q'/>"
                        "</Items></GenericPane>"),
              tinyxml2::XML_SUCCESS);
    CFakePaneFrame frame;
    CTabPane pane(&frame, &frame);
    const int id = pane.GetPaneId();
    pane.ReadXml(doc.RootElement());
    // "x" is not a number, so the pane keeps the id from its constructor.
    EXPECT_EQ(pane.GetPaneId(), id);
    EXPECT_TRUE(pane.IsPinned());
    // An Item without attributes still makes a tab, while an element with another name is passed
    // over.
    ASSERT_EQ(pane.TabCount(), 2);
    const TabRecord& empty = pane.Tabs()[0];
    EXPECT_EQ(empty.key, "");
    EXPECT_EQ(empty.floating, (Rect{0, 0, 150, 150}));
    EXPECT_EQ(empty.slide_x, -1);
    const TabRecord& k = pane.Tabs()[1];
    // A number with trailing letters is refused whole: "7z" gives 0, not 7.
    EXPECT_EQ(k.bitmap_id, 0);
    EXPECT_FALSE(k.visible);
    EXPECT_EQ(k.slide_x, 12);
    EXPECT_EQ(k.slide_y, -1);
    // Each side is judged on its own: left takes 5, while the unreadable right and the absent top
    // and bottom take their defaults of 150, 0 and 150.
    EXPECT_EQ(k.floating, (Rect{5, 0, 150, 150}));
}

TEST(PaneFile, ReadsNoMoreThanItsBoundOfTabs) {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* pane_element = doc.NewElement("GenericPane");
    doc.InsertFirstChild(pane_element);
    tinyxml2::XMLElement* items = pane_element->InsertNewChildElement("Items");
    // Three items beyond the bound, each with its index as key, so the last key kept shows that
    // the surplus is dropped from the end.
    for (int i = 0; i < kMaxLoadedTabs + 3; ++i)
        items->InsertNewChildElement("Item")->SetAttribute("key", i);
    CFakePaneFrame frame;
    CTabPane pane(&frame, &frame);
    pane.ReadXml(pane_element);
    EXPECT_EQ(pane.TabCount(), kMaxLoadedTabs);
    EXPECT_EQ(pane.Tabs().back().key, std::to_string(kMaxLoadedTabs - 1));
}

// --- Arithmetic ---------------------------------------------------------------

TEST(PaneMetricsTest, ThreeFontHeights) {
    struct Case {
        int points;
        int strip;
        int caption;
        Rect view_with_tabs;
    };
    // Client 200 x 150; the caption made odd (18 -> 17 for 10 points).
    const Case cases[] = {
        {8, 17, 17, {1, 20, 199, 130}},
        {10, 21, 17, {1, 20, 199, 126}},
        {12, 25, 21, {1, 24, 199, 122}},
    };
    for (const Case& c : cases) {
        const PaneMetrics m = ComputePaneMetrics(c.points, kCaptionButtonSide);
        EXPECT_EQ(m.tab_strip_height, c.strip) << c.points;
        EXPECT_EQ(m.caption_height, c.caption) << c.points;
        const PaneRects r = LayoutPane({0, 0, 200, 150}, m, true, true);
        EXPECT_EQ(r.caption, (Rect{0, 0, 200, c.caption}));
        EXPECT_EQ(r.tab_strip, (Rect{0, 148 - c.strip, 200, 148}));
        EXPECT_EQ(r.view, c.view_with_tabs) << c.points;
        // At 10 points the strip runs from 127 to 148 and the frame from 19 to 126. The view sits
        // one pixel inside the frame at the left, top and right, but shares its bottom edge.
        EXPECT_EQ(r.frame, (Rect{0, c.caption + 2, 200, 148 - c.strip - 1}));
    }
    // One visible tab: the view reaches down to the frame; no caption: up.
    const PaneMetrics m = ComputePaneMetrics(10, kCaptionButtonSide);
    EXPECT_EQ(LayoutPane({0, 0, 200, 150}, m, true, false).view, (Rect{1, 20, 199, 149}));
    EXPECT_EQ(LayoutPane({0, 0, 200, 150}, m, false, false).view, (Rect{1, 2, 199, 149}));
    // Zero points give a height of 0; making the height odd must not push it below that.
    EXPECT_EQ(ComputePaneMetrics(0, 0).caption_height, 0);
}

// Fills in nothing but the captions, so widths stay unmeasured and tabs visible until a test
// changes them. The list is taken by value so its strings can be moved out.
std::vector<TabRecord> Tabs(std::vector<std::string> captions) {
    std::vector<TabRecord> tabs;
    for (std::string& c : captions) {
        tabs.emplace_back();
        tabs.back().caption = std::move(c);
    }
    return tabs;
}

// A fixed six pixels per character keeps the expected widths free of real fonts.
const auto kSixPerChar = [](const std::string& s) { return 6 * static_cast<int>(s.size()); };

TEST_F(PaneTest, AMergeMovesTabsWithTheirViewsAndSelectsTheFirstMoved) {
    // A floating tree of two panes with one view each, dropped on the
    // pane's centre.
    std::vector<CTabPane*> made;
    CVirtualPane* tree;
    {
        // The inner block ends the maker before the drop, so it serves just the two panes of the
        // floating tree.
        ScopedPaneMaker maker([&](const std::string&) {
            made.push_back(new CTabPane(&frame_, &frame_));
            return made.back();
        });
        tree = FloatTree(frame_, "C(x y)", {500, 500, 700, 600});
    }
    View x("X"), y("Y");
    made[0]->AddTab("x", "Caption x", &x, {0, 0, 150, 150});
    made[1]->AddTab("y", "Caption y", &y, {0, 0, 150, 150});
    Layout(pane_->GetParentNode())->DockAtTarget(tree, pane_, 256, {50, 50});
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a", "b", "c", "x", "y"}));
    // The pane had tabs 0 to 2, so the first one moved in lands at index 3.
    EXPECT_EQ(pane_->Selected(), 3);
    EXPECT_EQ(pane_->Tabs()[3].view, &x);
    // The record must name its new pane, as the one it came from leaves with the floating tree.
    EXPECT_EQ(pane_->Tabs()[4].owner, pane_);
    EXPECT_EQ(Window()->Focus(), &x);
    EXPECT_TRUE(frame_.FloatingTrees().empty());
    EXPECT_TREES_VALID(frame_);
}

TEST(PaneTabs, WidthsFitOrShrinkInProportion) {
    // 8 + 6n + 2: 46, 64, 28 = 138, just fitting 142 less a margin.
    std::vector<TabRecord> tabs = Tabs({"Orders", "Positions", "Log"});
    tabs.push_back({});
    tabs.back().visible = false;
    // No record has a bitmap yet, so the bitmap flag adds nothing and the bitmap measure may be
    // null.
    MeasureTabs(tabs, 142, kTabText | kTabBitmap, kSixPerChar, nullptr);
    EXPECT_EQ(tabs[0].width, 46);
    EXPECT_EQ(tabs[1].width, 64);
    EXPECT_EQ(tabs[2].width, 28);
    EXPECT_FALSE(tabs[0].compressed);
    // A hidden tab gets -1 and takes no share of the strip.
    EXPECT_EQ(tabs[3].width, -1);

    // The margin of 4 leaves 69, half of the 138 wanted, so each width is halved: 46 to 23, 64 to
    // 32, 28 to 14.
    MeasureTabs(tabs, 73, kTabText, kSixPerChar, nullptr);  // 69 available of 138
    EXPECT_EQ(tabs[0].width, 23);
    EXPECT_EQ(tabs[1].width, 32);
    EXPECT_EQ(tabs[2].width, 14);
    EXPECT_TRUE(tabs[0].compressed && tabs[1].compressed && tabs[2].compressed);
    EXPECT_FALSE(tabs[3].compressed);

    // Bitmaps: their width and one more margin before the text.
    tabs[0].bitmap_id = 5;
    MeasureTabs(tabs, 400, kTabText | kTabBitmap, kSixPerChar, [](int) { return 16; });
    EXPECT_EQ(tabs[0].width, 8 + 16 + 38 + 4);
    // Without the bitmap flag the tab's bitmap is ignored, and the width is back at 46.
    MeasureTabs(tabs, 400, kTabText, kSixPerChar, [](int) { return 16; });
    EXPECT_EQ(tabs[0].width, 46);

    // A strip narrower than a margin: no width, never a negative one.
    MeasureTabs(tabs, 2, kTabText, kSixPerChar, nullptr);
    EXPECT_EQ(tabs[0].width, 0);
}

TEST(PaneTabs, HitTestFollowsTheVisibleTabs) {
    std::vector<TabRecord> tabs = Tabs({"a", "b", "c"});
    tabs[0].width = 30;
    tabs[1].width = 40;
    tabs[1].visible = false;
    tabs[2].width = 500;  // never wider than the strip
    const Rect strip{0, 100, 200, 121};
    Rect r;
    // Tabs start 2 pixels inside the strip, so the first covers x from 2 up to but not including
    // 32.
    EXPECT_EQ(TabHitTest(tabs, strip, {2, 110}, &r), 0);
    EXPECT_EQ(r, (Rect{2, 100, 32, 121}));
    // The hidden tab takes no room despite its width of 40, so x = 32 already belongs to the
    // third. The result is the index in the full list, 2, not the place among visible tabs.
    EXPECT_EQ(TabHitTest(tabs, strip, {32, 110}, &r), 2);
    EXPECT_EQ(r, (Rect{32, 100, 232, 121}));
    EXPECT_EQ(TabHitTest(tabs, strip, {1, 110}, nullptr), -1);  // the inset
    EXPECT_EQ(TabHitTest(tabs, strip, {10, 99}, nullptr), -1);  // above the strip
    // A tab that was never measured cannot be hit, so MeasureTabs has to run before hits are
    // tested.
    EXPECT_EQ(TabHitTest(Tabs({"only"}), strip, {5, 110}, nullptr), -1);
}

TEST(CaptionLayoutTest, ButtonsSitAtTheRightEnd) {
    // 21 pixels high: 17 x 17 squares, the pin 21 pixels left of the close.
    const CaptionLayout both = LayoutCaption({0, 0, 100, 21}, true, true);
    // The side is 21 less 2 above and below, 17, and the square ends 2 pixels from the right: 81
    // to 98. The pin starts at 81 - 21 = 60, and the text stops 3 pixels before it.
    EXPECT_EQ(both.close, (Rect{81, 2, 98, 19}));
    EXPECT_EQ(both.pin, (Rect{60, 2, 77, 19}));
    EXPECT_EQ(both.text, (Rect{3, 0, 57, 21}));
    // No close button: the pin keeps its place.
    const CaptionLayout pin_only = LayoutCaption({0, 0, 100, 21}, false, true);
    EXPECT_TRUE(pin_only.close.Empty());
    EXPECT_EQ(pin_only.pin, both.pin);
    EXPECT_EQ(pin_only.text, both.text);
    // No pin: the text reaches the close square.
    EXPECT_EQ(LayoutCaption({0, 0, 100, 21}, true, false).text, (Rect{3, 0, 78, 21}));
    EXPECT_EQ(CaptionButtonSize(false, true), (Size{17, 17}));
    EXPECT_EQ(CaptionButtonSize(false, false), (Size{0, 0}));
    EXPECT_EQ(CloseGlyphPoints(17), 9);
    // Sides of 8 and 3 both give 0, so a tiny button never yields a negative size.
    EXPECT_EQ(CloseGlyphPoints(8), 0);
    EXPECT_EQ(CloseGlyphPoints(3), 0);
}

}  // namespace
}  // namespace Docking::test
