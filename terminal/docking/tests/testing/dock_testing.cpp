/*
 * Builds docking trees from a short text, saves and reloads them, and checks that the links inside
 * them agree. The text is first parsed into plain items, which are then turned recursively into
 * nodes, panes and sliders, each slider being linked to the nodes on its two sides. A static pane
 * maker, swapped for the lifetime of a scoped object, decides where leaves get their panes. The
 * checker first walks the trees to collect their nodes and only then compares links, because a
 * link may lead to a tree walked later. The fake pane frame at the end records requests for tests
 * to compare.
 */
#include "dock_testing.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

#include "docking/core/dock_slider.h"

namespace Docking::test {
namespace {

// --- Building ---------------------------------------------------------------

struct Item {
    std::string name;  // a leaf; empty for a split
    int style = 0;     // kColumns or kRows for a split
    std::vector<Item> children;
    // Negative means no share was written, and the builders then use an equal one. A written ":0"
    // is kept as 0.
    double percent = -1;
};

// A recursive descent parser with one position that moves only forward. Errors are thrown as
// std::invalid_argument.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads items up to `close` or the end of the text and leaves the closing character unread, so
    // the caller must check which of the two it was. For "a b)" it returns two items and stops on
    // the bracket.
    std::vector<Item> Items(char close) {
        std::vector<Item> items;
        for (;;) {
            Skip();
            if (pos_ == text_.size() || text_[pos_] == close) break;
            // One either consumes a character or throws, so the loop cannot stand still.
            items.push_back(One());
        }
        return items;
    }
    // Catches a split left open: in "C(a" the items end with the text, and the missing bracket
    // throws here.
    void Expect(char c) {
        Skip();
        if (pos_ >= text_.size() || text_[pos_] != c)
            throw std::invalid_argument("tree text: expected " + std::string(1, c));
        ++pos_;
    }
    bool AtEnd() {
        Skip();
        return pos_ == text_.size();
    }

  private:
    Item One() {
        Item item;
        const size_t start = pos_;
        // The cast matters: std::isalnum is undefined for a negative char.
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                       text_[pos_] == '_' || text_[pos_] == '#'))
            ++pos_;
        std::string word(text_.substr(start, pos_ - start));
        if (word.empty()) throw std::invalid_argument("tree text: item expected");
        // C and R mean a split only with the bracket directly behind them; alone they are ordinary
        // leaf names. Any other word before a bracket becomes a leaf, and the bracket then throws
        // as the next item.
        if (pos_ < text_.size() && text_[pos_] == '(' && (word == "C" || word == "R")) {
            ++pos_;
            item.style = word == "C" ? kColumns : kRows;
            item.children = Items(')');
            Expect(')');
        } else {
            item.name = word;
        }
        if (pos_ < text_.size() && text_[pos_] == ':') {
            ++pos_;
            size_t used = 0;
            // stod stops at the first character that is not part of the number and reports how
            // many it used. With "0.25 b" that is 4, so parsing goes on at the blank. A colon with
            // no number behind it throws.
            item.percent = std::stod(std::string(text_.substr(pos_)), &used);
            pos_ += used;
        }
        return item;
    }
    void Skip() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    // A view, not a copy: the text must outlive the parser.
    std::string_view text_;
    size_t pos_ = 0;
};

// The edge at which a node meets the slider before it: top when stacked in rows, left in columns.
// Trailing gives the opposite edge, towards the slider after it.
int Leading(int style) {
    return style & kRows ? kSideTop : kSideLeft;
}
int Trailing(int style) {
    return style & kRows ? kSideBottom : kSideRight;
}

// Returned by reference so that ScopedPaneMaker can replace it. It starts empty, which means
// headless panes.
PaneMaker& CurrentPaneMaker() {
    static PaneMaker maker;
    return maker;
}

// The slider takes its parent's style, so it lies across the stacking direction. It is not
// appended here, because its place among the children depends on the caller.
CDockSlider* NewSlider(CHeadlessFrame& frame, CVirtualPane* parent, IDockHost* host) {
    auto* slider = new CDockSlider(parent, &frame, parent->GetStyle());
    slider->SetParentWnd(host);
    slider->CreateSliderWindow(host);
    return slider;
}

// Returns the new node without appending it to `parent`; the caller does that, so that sliders and
// nodes go in in the right order. For a root, `parent` is null.
CVirtualPane* Make(CHeadlessFrame& frame, const Item& item, CVirtualPane* parent, IDockHost* host,
                   double percent) {
    if (!item.name.empty()) {
        // Tests whether a maker is set, not what it returns. The pane it gives is used at once, so
        // a maker must not return null.
        if (PaneMaker& maker = CurrentPaneMaker()) {
            CTabPaneNode* pane = maker(item.name);
            auto* leaf = new CVirtualPane(&frame, parent, host, pane, 0);
            pane->SetParentWnd(host);
            leaf->SetPercent(percent);
            return leaf;
        }
        auto* pane = new CHeadlessPane(&frame);
        pane->AddTab(item.name, "Caption " + item.name);
        auto* leaf = new CVirtualPane(&frame, parent, host, pane, 0);
        pane->SetParentWnd(host);
        // Only this path makes the pane's window; a pane from a maker is left with what the maker
        // gave it.
        pane->CreateWindow(host);
        leaf->SetPercent(percent);
        return leaf;
    }
    auto* node = new CVirtualPane(&frame, parent, host, item.style, false);
    node->SetPercent(percent);
    const int n = static_cast<int>(item.children.size());
    CVirtualPane* previous = nullptr;
    for (const Item& child : item.children) {
        // From the second child on, a slider goes in before the child, so the list becomes node,
        // slider, node with no slider at either end.
        if (previous) {
            CDockSlider* slider = NewSlider(frame, node, host);
            node->AppendChild(slider);
            // The 1 puts the node on the slider's Before side and the 0 further down on its After
            // side. Each link is set in both directions, as the checker demands.
            slider->AddNeighbour(previous, 1);
            previous->SetEdgeSlider(Trailing(item.style), slider);
        }
        // An equal share is 1/n of all children, also when others have a written share: "C(a:0.25
        // b)" gives a 0.25 and b 0.5. Nothing is scaled to add up to 1 here.
        CVirtualPane* sub =
            Make(frame, child, node, host, child.percent >= 0 ? child.percent : 1.0 / n);
        node->AppendChild(sub);
        if (previous) {
            // The slider was appended just before this child, so it is the last but one. With a,
            // slider, b the count is 3 and the index 1.
            auto* slider = static_cast<CDockSlider*>(node->Children()[node->GetChildCount() - 2]);
            slider->AddNeighbour(sub, 0);
            sub->SetEdgeSlider(Leading(item.style), slider);
        }
        previous = sub;
    }
    return node;
}

std::vector<Item> Parse(std::string_view text) {
    Parser parser(text);
    std::vector<Item> items = parser.Items('\0');
    if (!parser.AtEnd()) throw std::invalid_argument("tree text: trailing text");
    return items;
}

}  // namespace

// Keeps the maker that was in force, so scopes can be nested. They must end in reverse order, or
// an outer maker would come back too early.
ScopedPaneMaker::ScopedPaneMaker(PaneMaker maker) : previous_(std::move(CurrentPaneMaker())) {
    CurrentPaneMaker() = std::move(maker);
}

ScopedPaneMaker::~ScopedPaneMaker() {
    CurrentPaneMaker() = std::move(previous_);
}

CVirtualPane* BuildTree(CHeadlessFrame& frame, std::string_view text, IDockHost* host) {
    std::vector<Item> items = Parse(text);
    // Checked before anything is built, so a wrong text such as "a b" leaves no nodes behind.
    if (items.size() != 1) throw std::invalid_argument("tree text: one root expected");
    return Make(frame, items[0], nullptr, host, items[0].percent >= 0 ? items[0].percent : 1.0);
}

void BuildBaseDock(CHeadlessFrame& frame, int index, std::string_view text) {
    CVirtualPane* dock = frame.BaseDock(index);
    IDockHost* host = frame.GetHost();
    const std::vector<Item> items = Parse(text);
    const int n = static_cast<int>(items.size());
    const int style = dock->GetStyle();
    // From the frame edge inwards: each node, then its slider on the centre
    // side. The reversed docks list the same from the centre outwards.
    std::vector<std::pair<CVirtualPane*, CDockSlider*>> pairs;
    for (const Item& item : items) {
        CVirtualPane* node =
            Make(frame, item, dock, host, item.percent >= 0 ? item.percent : 1.0 / n);
        // Unlike a split inside a tree, a base dock has a slider after its last node too, the one
        // facing the centre.
        CDockSlider* slider = NewSlider(frame, dock, host);
        pairs.push_back({node, slider});
    }
    const bool reversed = dock->IsReversedDock();
    for (size_t i = 0; i < pairs.size(); ++i) {
        auto [node, slider] = pairs[i];
        // The centre side is the trailing edge of the left and top docks, the
        // leading edge of the reversed ones.
        if (!reversed) {
            slider->AddNeighbour(node, 1);
            node->SetEdgeSlider(Trailing(style), slider);
            if (i > 0) {
                // The slider of the node before also borders this one, so it gets its second
                // neighbour here. The last slider keeps only one, as the centre lies beyond it.
                pairs[i - 1].second->AddNeighbour(node, 0);
                node->SetEdgeSlider(Leading(style), pairs[i - 1].second);
            }
        } else {
            slider->AddNeighbour(node, 0);
            node->SetEdgeSlider(Leading(style), slider);
            if (i > 0) {
                // The sides are swapped: in a reversed dock a later item lies nearer the centre,
                // and so before the slider of the item ahead of it.
                pairs[i - 1].second->AddNeighbour(node, 1);
                node->SetEdgeSlider(Trailing(style), pairs[i - 1].second);
            }
        }
    }
    // For items a and b the children become a, Sa, b, Sb in a left or top dock and Sb, b, Sa, a in
    // a reversed one.
    if (!reversed) {
        for (auto [node, slider] : pairs) {
            dock->AppendChild(node);
            dock->AppendChild(slider);
        }
    } else {
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
            dock->AppendChild(it->second);
            dock->AppendChild(it->first);
        }
    }
}

CVirtualPane* FloatTree(CHeadlessFrame& frame, std::string_view text, const Rect& rect) {
    CVirtualPane* root = BuildTree(frame, text, nullptr);
    // The tree joins the frame's list before it is floated, so it is already listed there if the
    // throw below happens.
    frame.AddFloatingTree(root);
    if (!root->Float(rect)) throw std::runtime_error("FloatTree: the window was not made");
    return root;
}

void SaveTrees(CHeadlessFrame& frame, tinyxml2::XMLElement* parent) {
    // The order of Trees() is all that tells a base dock from a floating tree in the document;
    // LoadTrees counts on it.
    for (CVirtualPane* tree : frame.Trees()) tree->WriteXml(parent);
}

bool LoadTrees(CHeadlessFrame& frame, const tinyxml2::XMLElement* parent) {
    bool ok = true;
    int n = 0;
    // The count goes up in the loop header, so a refused or skipped element still takes its place.
    // With fewer than four elements the remaining base docks are not touched.
    for (const tinyxml2::XMLElement* e = parent->FirstChildElement("VirtualPane"); e;
         e = e->NextSiblingElement("VirtualPane"), ++n) {
        if (n < 4) {
            // &= always calls the right side, so one refused dock does not keep the others from
            // being read.
            ok &= ReadDockTree(*frame.BaseDock(n), e);
            continue;
        }
        auto* tree = new CVirtualPane(&frame, nullptr, frame.GetHost(), 0, false);
        if (!ReadDockTree(*tree, e)) {
            // Deleted before it reaches the floating list, so the frame never sees a half-read
            // tree.
            delete tree;
            ok = false;
            continue;
        }
        frame.AddFloatingTree(tree);
    }
    // Links can cross from one tree to another, so they are resolved only when all trees are in.
    // This also runs after a refusal.
    ResolveLoadedTrees(frame.Trees());
    return ok;
}

std::string PrintXml(const tinyxml2::XMLDocument& doc) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStr points into the printer's own buffer; the returned string copies it before the printer
    // goes.
    return printer.CStr();
}

CHeadlessPane* PaneOf(CHeadlessFrame& frame, const std::string& key) {
    for (CVirtualPane* tree : frame.Trees())
        if (CTabPaneNode* pane = tree->FindPane(key)) return dynamic_cast<CHeadlessPane*>(pane);
    return nullptr;
}

CVirtualPane* LeafOf(CHeadlessFrame& frame, const std::string& key) {
    CHeadlessPane* pane = PaneOf(frame, key);
    return pane ? dynamic_cast<CVirtualPane*>(pane->GetParentNode()) : nullptr;
}

// --- Checking ---------------------------------------------------------------

namespace {

// Use it in two steps: Tree for every root, then Finish once. Links compared earlier would report
// sliders of trees not yet walked.
class Checker {
  public:
    void Tree(const CVirtualPane* root, int base_index) {
        // A base dock may be null and is skipped. A base_index of -1 marks a floating tree, which
        // has no fixed side to compare with.
        if (!root) return;
        if (root->GetParentNode()) Fail(root, "a root has a parent node");
        if (base_index >= 0) {
            const int want = kSideTable[base_index].side | kSideTable[base_index].stacking;
            if (!root->IsBaseDock()) Fail(root, "base dock not marked as one");
            // Only the side and stacking bits are compared; other style bits may differ.
            if ((root->GetStyle() & (kSideMask | kColumns | kRows)) != want)
                Fail(root, "base dock style " + std::to_string(root->GetStyle()));
            docks_[base_index] = root;
        }
        roots_.push_back(root);
        Walk(root);
    }

    std::vector<std::string> Finish() {
        for (const CVirtualPane* node : layouts_) Links(node);
        for (const CDockSlider* slider : sliders_) Lists(slider);
        // Moves the list out, so a second call would not return the earlier findings again.
        return std::move(errors_);
    }

  private:
    void Fail(const CDockWndBase* node, const std::string& what) {
        errors_.push_back("node " + std::to_string(node->GetPaneId()) + ": " + what);
    }

    void Walk(const CVirtualPane* node) {
        // Stopping at a node already seen also ends the walk when the links form a cycle, which
        // would otherwise recurse without end.
        if (!seen_.insert(node).second) {
            Fail(node, "reached from two places");
            return;
        }
        layouts_.insert(node);
        const auto& children = node->Children();
        for (const CDockWndBase* child : children) {
            if (child->GetParentNode() != node) Fail(child, "parent node is not its container");
        }
        Shape(node);
        for (const CDockWndBase* child : children) {
            if (auto* sub = dynamic_cast<const CVirtualPane*>(child)) {
                if (sub->IsBaseDock()) Fail(sub, "a base dock below the root");
                // Walk enters layout nodes into seen_ itself. Adding them here as well would make
                // each one look like a duplicate.
                Walk(sub);
            } else if (!seen_.insert(child).second) {
                Fail(child, "reached from two places");
            } else if (auto* slider = dynamic_cast<const CDockSlider*>(child)) {
                sliders_.insert(slider);
                if ((slider->GetStyle() & kRows) != (node->GetStyle() & kRows))
                    Fail(slider, "slider across its parent's stacking");
            } else if (!dynamic_cast<const CTabPaneNode*>(child)) {
                Fail(child, "unknown kind of node");
            }
        }
    }

    // Leaves, alternation, base-dock sliders.
    void Shape(const CVirtualPane* node) {
        const auto& c = node->Children();
        const int n = static_cast<int>(c.size());
        auto is_layout = [&](int k) { return dynamic_cast<const CVirtualPane*>(c[k]) != nullptr; };
        auto is_slider = [&](int k) { return dynamic_cast<const CDockSlider*>(c[k]) != nullptr; };
        for (int k = 0; k < n; ++k)
            if (dynamic_cast<const CTabPaneNode*>(c[k]) && n != 1)
                Fail(node, "a tab pane beside other children");
        if (n == 1 && !is_layout(0) && !dynamic_cast<const CTabPaneNode*>(c[0]))
            Fail(node, "a lone child that is neither a pane nor a layout node");
        // With no child or one there is nothing to alternate. Base docks go on regardless, because
        // even their single node needs a slider.
        if (n <= 1 && !node->IsBaseDock()) return;
        std::string order;
        for (int k = 0; k < n; ++k) order += is_layout(k) ? 'L' : is_slider(k) ? 'S' : '?';
        std::string want;
        if (!node->IsBaseDock()) {
            for (int k = 0; k < n; ++k) want += k % 2 ? 'S' : 'L';
            // An even count would end on a slider. The emptied text matches no real order, so the
            // comparison below fails. Three children give "LSL".
            if (n % 2 == 0) want.clear();  // never a slider at either end
        } else {
            // A normal base dock starts with its node, as in "LSLS", and a reversed one with its
            // slider, as in "SLSL". An empty dock gives two empty texts and passes.
            for (int k = 0; k < n; ++k) want += (k % 2 == 0) != node->IsReversedDock() ? 'L' : 'S';
            if (n % 2) want.clear();  // every node with its centre-side slider
        }
        if (order != want) Fail(node, "children " + order + " do not alternate as they must");
        // Neighbouring node and slider name each other.
        const int lead = node->GetStyle() & kRows ? kSideTop : kSideLeft;
        const int trail = node->GetStyle() & kRows ? kSideBottom : kSideRight;
        // Looks at each adjacent pair from the node's side only; the slider's own lists are
        // compared in Links and Lists.
        for (int k = 0; k + 1 < n; ++k) {
            auto* l0 = dynamic_cast<const CVirtualPane*>(c[k]);
            auto* s1 = dynamic_cast<const CDockSlider*>(c[k + 1]);
            auto* s0 = dynamic_cast<const CDockSlider*>(c[k]);
            auto* l1 = dynamic_cast<const CVirtualPane*>(c[k + 1]);
            if (l0 && s1 && l0->GetEdgeSlider(trail) != s1)
                Fail(l0, "trailing edge link is not the slider after it");
            if (s0 && l1 && l1->GetEdgeSlider(lead) != s0)
                Fail(l1, "leading edge link is not the slider before it");
        }
    }

    // The edge with which a node touches the slider. A node before a horizontal slider lies above
    // it and meets it with its bottom edge.
    static int EdgeOf(const CDockSlider* s, bool before) {
        if (s->IsHorizontal()) return before ? kSideBottom : kSideTop;
        return before ? kSideRight : kSideLeft;
    }

    // Every edge link is a slider of the trees that lists the node on the
    // matching side; corner links go to the neighbouring base dock.
    void Links(const CVirtualPane* node) {
        const auto* parent = dynamic_cast<const CVirtualPane*>(node->GetParentNode());
        for (int side : {kSideTop, kSideBottom, kSideLeft, kSideRight}) {
            const CDockSlider* s = node->GetEdgeSlider(side);
            if (!s) continue;
            // Until the slider is known to be in the trees only its address is compared. A link to
            // a deleted slider is thus reported and not followed.
            if (!seen_.count(s)) {
                Fail(node, "edge link " + std::to_string(side) + " to a slider outside the trees");
                continue;
            }
            const bool horizontal_edge = side == kSideTop || side == kSideBottom;
            if (s->IsHorizontal() != horizontal_edge)
                Fail(node, "edge link " + std::to_string(side) + " to a slider across it");
            const bool before = side == kSideRight || side == kSideBottom;
            const auto& list = before ? s->Before() : s->After();
            if (std::find(list.begin(), list.end(), node) == list.end())
                Fail(node, "edge link " + std::to_string(side) + " not confirmed by the slider");
            // A node directly in a base dock may also border the slider of another dock, for
            // example a node of the left dock whose top edge meets the top dock's slider.
            if (parent && parent->IsBaseDock() && s->GetParentNode() != parent) {
                // A corner link: to the base dock on that side.
                const int index = SideIndex(side);
                if (index < 0 || s->GetParentNode() != docks_[index])
                    Fail(node,
                         "corner link " + std::to_string(side) + " not to the dock on that side");
            } else if (s->GetParentNode() != parent) {
                Fail(node, "edge link " + std::to_string(side) + " to another node's slider");
            }
        }
    }

    // The reverse of Links: whatever a slider lists must name that slider on the matching edge.
    // This finds entries left behind when a node was moved or removed.
    void Lists(const CDockSlider* s) {
        for (bool before : {true, false}) {
            for (const CVirtualPane* node : before ? s->Before() : s->After()) {
                // As in Links, membership is tested by address before the node is used.
                if (!layouts_.count(node)) {
                    Fail(s, "lists a node outside the trees");
                    continue;
                }
                if (node->GetEdgeSlider(EdgeOf(s, before)) != s)
                    Fail(s, "lists node " + std::to_string(node->GetPaneId()) +
                                " that does not name it");
            }
        }
    }

    std::set<const CDockWndBase*> seen_;
    std::set<const CVirtualPane*> layouts_;
    std::set<const CDockSlider*> sliders_;
    std::vector<const CVirtualPane*> roots_;
    // Indexed like kSideTable. An entry stays null when that dock was not given, and a corner link
    // to its side then counts as a violation.
    const CVirtualPane* docks_[4] = {};
    std::vector<std::string> errors_;
};

}  // namespace

std::vector<std::string> CheckTrees(const std::vector<CVirtualPane*>& base_docks,
                                    const std::vector<CVirtualPane*>& floating) {
    Checker checker;
    for (size_t i = 0; i < base_docks.size() && i < 4; ++i)
        checker.Tree(base_docks[i], static_cast<int>(i));
    for (const CVirtualPane* root : floating) {
        if (root->IsBaseDock()) {
            // Ends the whole check with this one message, since the rules for a base dock would
            // not fit a floating tree.
            std::vector<std::string> e{"a floating tree is a base dock"};
            return e;
        }
        checker.Tree(root, -1);
    }
    return checker.Finish();
}

std::vector<std::string> CheckTrees(const CHeadlessFrame& frame) {
    return CheckTrees({frame.BaseDock(0), frame.BaseDock(1), frame.BaseDock(2), frame.BaseDock(3)},
                      frame.FloatingTrees());
}

std::vector<std::string> CheckTree(const CVirtualPane* root) {
    // The cast only fits the parameter type; the checker reads through const pointers. Without
    // base docks no corner link can be valid here.
    return CheckTrees({}, {const_cast<CVirtualPane*>(root)});
}

// --- Fake pane frame ------------------------------------------------------------

bool CFakePaneFrame::OnCloseView(const std::string& key, IPaneView*) {
    // The request is recorded even when it is then refused, so a test can see that the pane asked.
    calls.push_back("close " + key);
    return std::find(refuse.begin(), refuse.end(), key) == refuse.end();
}

void CFakePaneFrame::SetActivePane(CTabPane*, bool active) {
    calls.push_back(active ? "active 1" : "active 0");
}

void CFakePaneFrame::OnViewActivated(const std::string& key) {
    calls.push_back("activated " + key);
}

void CFakePaneFrame::TrackPaneDrag(Point screen, const Rect& rect, CTabPane* pane,
                                   bool single_tab) {
    // The pane is kept as a plain pointer, good only while that pane lives.
    drags.push_back({screen, rect, pane, single_tab});
}

void CFakePaneFrame::AddAutoHidePane(int side, CTabPane*) {
    calls.push_back("autohide+ " + std::to_string(side));
}

void CFakePaneFrame::RemoveAutoHidePane(int side, CTabPane*) {
    calls.push_back("autohide- " + std::to_string(side));
}

void CFakePaneFrame::UndockTab(CTabPane*, const std::string& key) {
    calls.push_back("undock " + key);
}

void CFakePaneFrame::OnPaneDestroyed(CTabPane*) {
    calls.push_back("destroyed");
}

std::unique_ptr<IPaneWindow> CFakePaneFrame::NewPaneWindow(CTabPane&) {
    return std::make_unique<CHeadlessPaneWindow>();
}

}  // namespace Docking::test
