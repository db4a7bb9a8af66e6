/*
 * Keeps a tree of checkable items and works out its scrolling, row positions, connecting lines,
 * selection and clicks, with no window of its own. The items hang below a hidden root, while a
 * flat list holds them all in top-to-bottom order, collapsed ones included; inserting makes that
 * list stale and it is rebuilt on use. Layout decides the scroll bars and the top item, then
 * PaintRows starts from that item and stores each drawn row's rectangle. HitTest, OnItemClick and
 * SelectItem work from what the last PaintRows left behind, so they depend on painting having
 * taken place.
 */
#include "controls/core/tree_model.h"

#include <algorithm>
#include <cstdlib>

namespace QorControls {

CQorTreeModel::CQorTreeModel(TextWidth measure) : measure_(std::move(measure)) {
    // Top-level items take their shown flag from the root, so a collapsed root would hide the
    // whole tree.
    root_.expanded = 1;
}

CQorTreeModel::~CQorTreeModel() = default;

// Converts the pixel height to points, rounded to nearest, and uses one and a half times that as
// row height and indent. 16 pixels at 96 dpi are 12 points and give 18. The sign of the height is
// ignored.
void CQorTreeModel::SetMetricsFromFont(int char_height_px, int dpi) {
    if (dpi <= 0) return;
    const int h = std::abs(char_height_px);
    const int points = (h * 72 + dpi / 2) / dpi;
    row_height_ = indent_ = points * 3 / 2;
    layout_stale_ = true;
}

// A null parent means the top level. The tree owns the item through its parent's child list;
// growing that list moves only the owning pointers, so the returned pointer stays valid.
CQorTreeItem* CQorTreeModel::InsertItem(const std::string& text, int64_t data,
                                        CQorTreeItem* parent) {
    CQorTreeItem* p = parent ? parent : &root_;
    auto item = std::make_unique<CQorTreeItem>();
    item->text = text;
    item->data = data;
    item->parent = p;
    item->enabled = p == &root_ ? 1 : p->enabled;
    // Shown stays "every ancestor expanded", also under a collapsed parent.
    item->shown = (p->shown && p->expanded) ? 1 : 0;
    CQorTreeItem* raw = item.get();
    if (p->children_.size() == p->children_.capacity())
        p->children_.reserve(std::max<size_t>(1, p->children_.size() * 2));
    p->children_.push_back(std::move(item));
    // The line list is rebuilt on its next use, so a long population stays
    // linear; the item is measured at once while redraw is on.
    lines_stale_ = true;
    layout_stale_ = true;
    if (redraw_ && created_) Measure(raw);
    return raw;
}

// Changes this one item and leaves parents and children alone, unlike a click on the check square.
// Returns whether the state changed.
bool CQorTreeModel::SetCheck(CQorTreeItem* item, bool state) {
    if (!item || item->checked == (state ? 1 : 0)) return false;
    item->checked = state ? 1 : 0;
    return true;
}

namespace {
// Works from the top down, because each child's flag is derived from its parent's finished one.
// Expanded flags are not touched, so a branch that is collapsed and reopened shows its inner
// branches as they were.
void SetShownBelow(CQorTreeItem* item) {
    for (const auto& c : item->Children()) {
        c->shown = (item->shown && item->expanded) ? 1 : 0;
        SetShownBelow(c.get());
    }
}
}  // namespace

// Does nothing for a null item, a leaf or an unchanged state. The line list stays valid because it
// holds collapsed items too; only the layout goes stale.
bool CQorTreeModel::Expand(CQorTreeItem* item, bool state) {
    if (!item || !item->HasChildren() || item->expanded == (state ? 1 : 0)) return false;
    item->expanded = state ? 1 : 0;
    SetShownBelow(item);
    layout_stale_ = true;
    return true;
}

void CQorTreeModel::RebuildLines() {
    lines_.clear();
    std::vector<CQorTreeItem*> stack;
    // Children are pushed in reverse so that the first one is popped first. A with children A1 and
    // A2, followed by B, yields A, A1, A2, B, and each item's line is its index in that order.
    for (auto it = root_.children_.rbegin(); it != root_.children_.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        CQorTreeItem* item = stack.back();
        stack.pop_back();
        item->line = lines_.size();
        lines_.push_back(item);
        for (auto it = item->children_.rbegin(); it != item->children_.rend(); ++it)
            stack.push_back(it->get());
    }
    lines_stale_ = false;
}

CQorTreeItem* CQorTreeModel::FirstItem() const {
    return root_.children_.empty() ? nullptr : root_.children_.front().get();
}

// Steps through every item, including those under collapsed parents. Null is returned for the root
// and after the last item.
CQorTreeItem* CQorTreeModel::NextItem(const CQorTreeItem* item) {
    if (lines_stale_) RebuildLines();
    if (!item || item == &root_ || item->line + 1 >= lines_.size()) return nullptr;
    return lines_[item->line + 1];
}

CQorTreeItem* CQorTreeModel::PrevItem(const CQorTreeItem* item) {
    if (lines_stale_) RebuildLines();
    if (!item || item == &root_ || item->line == 0) return nullptr;
    return lines_[item->line - 1];
}

int CQorTreeModel::ItemCount() {
    if (lines_stale_) RebuildLines();
    return static_cast<int>(lines_.size());
}

namespace {
int RowsBelow(const CQorTreeItem* item) {
    int rows = 0;
    for (const auto& c : item->Children()) {
        if (!c->shown) continue;
        ++rows;
        if (c->expanded) rows += RowsBelow(c.get());
    }
    return rows;
}
}  // namespace

int CQorTreeModel::ShownRows() const {
    return RowsBelow(&root_);
}

bool CQorTreeModel::IsInSubtree(const CQorTreeItem* item, const CQorTreeItem* top) {
    for (; item; item = item->parent)
        if (item == top) return true;
    return false;
}

// The root has no parent and ends the climb, so its own flags are not consulted.
bool CQorTreeModel::IsVisible(const CQorTreeItem* item) {
    if (!item || !item->shown) return false;
    for (const CQorTreeItem* a = item->parent; a && a->parent; a = a->parent)
        if (!a->expanded || !a->shown) return false;
    return true;
}

// Top-level items have depth 0. The root would come out as -1 and is raised to 0.
int CQorTreeModel::Depth(const CQorTreeItem* item) {
    int depth = -1;
    for (; item && item->parent; item = item->parent) ++depth;
    return std::max(depth, 0);
}

void CQorTreeModel::Measure(CQorTreeItem* item) {
    // The row's geometry on (0, 0, 100, row height): the expand square, the
    // check square and the margin, then the text 2 pixels in.
    const int text = measure_ ? measure_(item->text) : 0;
    item->width = 2 * row_height_ + kMargin + 2 + text + 4;
}

// Widens content_width_ to the widest shown row including its indent, which Measure leaves out.
// The caller must reset the width first, since it can only grow here.
void CQorTreeModel::MeasureShown(CQorTreeItem* item, int depth) {
    for (const auto& c : item->children_) {
        if (!c->shown) continue;
        Measure(c.get());
        content_width_ = std::max(content_width_, c->width + depth * indent_);
        if (c->expanded) MeasureShown(c.get(), depth + 1);
    }
}

// Counts visible items from the start of the line list, which must be up to date because this
// method does not rebuild it. A row past the end gives null.
CQorTreeItem* CQorTreeModel::RowAt(int row) const {
    for (CQorTreeItem* item : lines_) {
        if (!IsVisible(item)) continue;
        if (row-- == 0) return item;
    }
    return nullptr;
}

// Gives the number of visible items before this one, so a hidden item gets the row that follows
// them. An item not in the list gives 0.
int CQorTreeModel::RowOf(const CQorTreeItem* item) const {
    int row = 0;
    for (const CQorTreeItem* it : lines_) {
        if (it == item) return row;
        if (IsVisible(it)) ++row;
    }
    return 0;
}

// Takes the client size as it is with the present bars, and the thickness of each bar. Scroll
// positions survive a new layout as far as the new ranges allow.
void CQorTreeModel::Layout(int width, int height, int vbar_w, int hbar_h) {
    if (lines_stale_) RebuildLines();
    content_width_ = 0;
    MeasureShown(&root_, 0);
    content_width_ += 2 * kMargin;
    layout_stale_ = false;

    // 1. The client area with the bars shown now given back.
    const int W = width + (vbar_.shown ? vbar_w : 0);
    const int H = height + (hbar_.shown ? hbar_h : 0);
    const int rows = ShownRows();
    content_height_ = rows * (row_height_ + kSpacing) + 2 * kMargin;
    bool need_v = false, need_h = false;
    if (content_height_ <= H) {
        // Each bar takes room from the other direction. With a 200 by 100 area, 16 pixel bars and
        // content of 250 by 90, the width forces the horizontal bar, and the 84 pixels of height
        // then left force the vertical one too.
        if (content_width_ > W) {  // 3.
            need_h = true;
            need_v = content_height_ > H - hbar_h;
        }
    } else {  // 4.
        need_v = true;
        need_h = content_width_ > W - vbar_w;
    }
    vbar_.shown = need_v;
    hbar_.shown = need_h;
    client_w_ = W - (need_v ? vbar_w : 0);
    client_h_ = H - (need_h ? hbar_h : 0);
    if (need_v) {  // 5.
        // The vertical bar counts rows while the horizontal one counts pixels. With 30 rows and a
        // page of 8 the largest position is 22, which puts rows 22 to 29 in view.
        const int page = std::max(0, (client_h_ - 2 * kMargin) / (row_height_ + kSpacing));
        vbar_.page = std::min(page, rows);
        vbar_.max = std::max(0, rows - vbar_.page);
        vbar_.pos = std::clamp(vbar_.pos, 0, vbar_.max);
        top_ = RowAt(vbar_.pos);
    } else {  // 2. (and 3. without the vertical bar)
        vbar_ = TreeScrollBar{};
        top_ = RowAt(0);
    }
    if (need_h) {  // 6.
        hbar_.page = client_w_;
        hbar_.max = std::max(0, content_width_ - client_w_);
        hbar_.pos = std::clamp(hbar_.pos, 0, hbar_.max);
    } else {
        hbar_ = TreeScrollBar{};
    }
    area_ = Rect{0, 0, client_w_, client_h_};  // 7.
}

// The position and the top item must change together, since painting starts from the item and not
// from the number. Returns false when clamping leaves the position unchanged.
bool CQorTreeModel::SetVPos(int pos) {
    pos = std::clamp(pos, 0, vbar_.max);
    if (pos == vbar_.pos) return false;
    vbar_.pos = pos;
    if (lines_stale_) RebuildLines();
    top_ = RowAt(pos);
    return true;
}

namespace {
// The result may lie outside the bar's range; both callers clamp it. Only a thumb move is
// absolute, the others are relative to the present position.
int Step(const TreeScrollBar& bar, TreeScroll code, int track, int line) {
    switch (code) {
        case TreeScroll::LineUp:
            return bar.pos - line;
        case TreeScroll::LineDown:
            return bar.pos + line;
        case TreeScroll::PageUp:
            return bar.pos - bar.page;
        case TreeScroll::PageDown:
            return bar.pos + bar.page;
        case TreeScroll::Thumb:
            return track;
    }
    return bar.pos;
}
}  // namespace

bool CQorTreeModel::ScrollV(TreeScroll code, int track) {
    return SetVPos(Step(vbar_, code, track, 1));
}

bool CQorTreeModel::ScrollH(TreeScroll code, int track) {
    const int pos = std::clamp(Step(hbar_, code, track, 1), 0, hbar_.max);
    if (pos == hbar_.pos) return false;
    hbar_.pos = pos;
    return true;
}

bool CQorTreeModel::Wheel(int delta) {
    if (!vbar_.shown) return false;
    // 120 is one wheel notch and moves one row. A positive delta scrolls up, so -240 moves two
    // rows down.
    return SetVPos(vbar_.pos - delta / 120);
}

Rect CQorTreeModel::ExpandSquare(const Rect& r) const {
    return Rect{r.left, r.top, r.left + row_height_, r.top + row_height_};
}

Rect CQorTreeModel::CheckSquare(const Rect& r) const {
    return ExpandSquare(r).Offset(row_height_, 0);
}

Rect CQorTreeModel::CheckBox(const Rect& r) const {
    const Rect sq = CheckSquare(r);
    const int left = sq.left + (row_height_ - kCheckBox) / 2;
    const int top = sq.top + (row_height_ - kCheckBox) / 2;
    return Rect{left, top, left + kCheckBox, top + kCheckBox};
}

// The text begins after the expand and check squares and the margin. Measure counts the same parts
// into the row width, so a change here has to be made there as well.
Rect CQorTreeModel::TextRect(const Rect& r) const {
    return Rect{r.left + 2 * row_height_ + kMargin, r.top, r.right, r.bottom};
}

// Draws the children of one parent from index "from" on, descending into expanded ones. The
// reference y is shared by the whole recursion, so a sibling continues below the last row of the
// previous one's subtree. Reaching the bottom of the area ends every level.
void CQorTreeModel::DrawLevel(CQorTreeItem* parent, size_t from, int x, int& y, int depth,
                              std::vector<TreeRow>& rows, std::vector<TreeLine>* lines) {
    const auto& children = parent->children_;
    int prev_end = -1;  // the previous sibling's row end (its middle at the top level)
    for (size_t i = from; i < children.size(); ++i) {
        if (y >= area_.bottom) return;
        CQorTreeItem* item = children[i].get();
        item->drawn = Rect{x, y, x + item->width, y + row_height_};
        const int cx = x + row_height_ / 2;
        const int mid = y + row_height_ / 2;
        const bool more = i + 1 < children.size();
        if (lines) {
            if (depth > 0) {
                int from_y = prev_end;
                // A first child whose parent was the row just drawn hangs its line from that row.
                // Otherwise what comes before is above the view, and the line starts at the top
                // edge.
                if (from_y < 0)
                    from_y = i == 0 && rows.size() && rows.back().item == parent
                                 ? parent->drawn.bottom
                                 : area_.top;
                lines->push_back({cx, from_y, cx, more ? item->drawn.bottom : mid});
                lines->push_back({cx, mid, x + row_height_ - 1, mid});
            } else if (i > 0) {
                lines->push_back({cx, prev_end < 0 ? area_.top : prev_end, cx, mid});
            }
        }
        rows.push_back({item, item->drawn, depth});
        last_drawn_ = item;
        y = item->drawn.bottom + kSpacing;
        if (item->HasChildren() && item->expanded) {
            DrawLevel(item, 0, x + indent_, y, depth + 1, rows, lines);
            if (y >= area_.bottom) return;
        }
        // This is the item's own row and not the end of its subtree, so the next sibling's line
        // runs down past all the rows in between.
        prev_end = depth > 0 ? item->drawn.bottom : mid;
    }
}

// Draws from the top item to the end of the area, and adds connecting lines if a list is given.
// The area passed in also replaces the stored one.
std::vector<TreeRow> CQorTreeModel::PaintRows(const Rect& area, std::vector<TreeLine>* lines) {
    std::vector<TreeRow> rows;
    if (lines_stale_) RebuildLines();
    area_ = area;
    last_drawn_ = nullptr;
    if (root_.children_.empty()) return rows;
    // Without a layout the first item leads. If the top item has since vanished under a collapsed
    // ancestor, the loop below climbs to the nearest visible one.
    if (!top_) top_ = FirstItem();
    while (top_->parent != &root_ && !IsVisible(top_)) top_ = top_->parent;
    int depth = Depth(top_);
    int x = area.left + kMargin + depth * indent_ - hbar_.pos;
    int y = area.top + kMargin;
    const auto index_in = [](const CQorTreeItem* item) {
        const auto& sib = item->parent->children_;
        for (size_t i = 0; i < sib.size(); ++i)
            if (sib[i].get() == item) return i;
        return sib.size();
    };
    DrawLevel(top_->parent, index_in(top_), x, y, depth, rows, lines);
    // The top item may lie deep in the tree, so each ancestor's later siblings follow one indent
    // further left. If the top is A2 below A, its level is drawn first and then B.
    for (CQorTreeItem* a = top_->parent; a && a != &root_ && y < area.bottom; a = a->parent) {
        x -= indent_;
        --depth;
        DrawLevel(a->parent, index_in(a) + 1, x, y, depth, rows, lines);
    }
    // Lines of the ancestors whose later siblings lie below the drawn rows.
    if (lines && last_drawn_) {
        for (CQorTreeItem* a = last_drawn_->parent; a && a != &root_; a = a->parent) {
            if (index_in(a) + 1 >= a->parent->children_.size()) continue;
            const int ax = area.left + kMargin + Depth(a) * indent_ - hbar_.pos + row_height_ / 2;
            lines->push_back({ax, area.top, ax, area.bottom - 1});
        }
    }
    return rows;
}

CQorTreeItem* CQorTreeModel::HitTest(Point p) const {
    // Only rows between the top and the last drawn item have a rectangle from the last paint;
    // others may hold an older one. A stale list would make the line numbers useless as bounds.
    if (!top_ || !last_drawn_ || lines_stale_) return nullptr;
    for (size_t i = top_->line; i < lines_.size() && i <= last_drawn_->line; ++i) {
        CQorTreeItem* item = lines_[i];
        if (IsVisible(item) && item->drawn.Contains(p)) return item;
    }
    return nullptr;
}

void CQorTreeModel::SetTree(CQorTreeItem* item, uint8_t state) {
    for (const auto& c : item->children_) {
        c->checked = state;
        SetTree(c.get(), state);
    }
}

// The point must be in the coordinates of the last paint. A double click on the text of a parent
// toggles it, yet the result is still kSelected.
CQorTreeModel::ClickResult CQorTreeModel::OnItemClick(CQorTreeItem* item, Point p, bool dbl) {
    if (!item) return kNothing;
    const Rect r = item->drawn;
    if (item->HasChildren() && ExpandSquare(r).Deflated(2).Contains(p)) {
        Expand(item, !item->expanded);
        return kExpanded;
    }
    if (CheckSquare(r).Contains(p)) {
        item->checked = item->checked ? 0 : 1;
        // Checking an item also checks all its ancestors, while unchecking leaves them alone. In
        // both cases the descendants take over the new state.
        if (item->checked)
            for (CQorTreeItem* a = item->parent; a; a = a->parent) a->checked = 1;
        SetTree(item, item->checked);
        return kChecked;
    }
    if (TextRect(r).Contains(p)) {
        if (dbl && item->HasChildren()) Expand(item, !item->expanded);
        SelectItem(item);
        return kSelected;
    }
    return kNothing;
}

// Moves the selection to the nearest visible item in the given direction, or to the first row when
// nothing is selected. Returns false at either end.
bool CQorTreeModel::Arrow(bool down) {
    if (lines_stale_) RebuildLines();
    if (lines_.empty()) return false;
    CQorTreeItem* next = nullptr;
    if (!selected_) {
        next = RowAt(0);
    } else if (down) {
        for (size_t i = selected_->line + 1; i < lines_.size() && !next; ++i)
            if (IsVisible(lines_[i])) next = lines_[i];
    } else {
        for (size_t i = selected_->line; i-- > 0 && !next;)
            if (IsVisible(lines_[i])) next = lines_[i];
    }
    if (!next) return false;
    SelectItem(next);
    return true;
}

void CQorTreeModel::ScrollTo(CQorTreeItem* top) {
    top_ = top;
    if (!vbar_.shown) return;
    // Near the end the position is held at the maximum, so the top item is read back from it. With
    // a maximum of 22, asking for row 27 puts row 22 on top.
    vbar_.pos = std::min(RowOf(top), vbar_.max);
    top_ = RowAt(vbar_.pos);
}

// Returns whether the view scrolled, not whether the selection changed. Before the first paint
// there is no view to adjust, so the item is merely recorded.
bool CQorTreeModel::SelectItem(CQorTreeItem* item) {
    if (lines_stale_) RebuildLines();
    if (!item || item == &root_) return false;
    if (!top_ || !last_drawn_) {
        selected_ = item;
        return false;
    }
    if (item->line < top_->line) {
        selected_ = item;
        ScrollTo(item);
        return true;
    }
    if (item->line > last_drawn_->line) {
        // Walks back page - 1 visible rows so that the item becomes the last one in view. With a
        // page of 8, selecting row 20 puts row 13 on top.
        const int page =
            vbar_.shown ? vbar_.page
                        : std::max(1, (area_.Height() - 2 * kMargin) / (row_height_ + kSpacing));
        CQorTreeItem* t = item;
        for (int k = 0; k < page - 1;) {
            if (t->line == 0) break;
            CQorTreeItem* p = lines_[t->line - 1];
            t = p;
            if (IsVisible(p)) ++k;
        }
        while (!IsVisible(t)) t = lines_[t->line + 1];
        ScrollTo(t);
        selected_ = item;
        return true;
    }
    selected_ = item;
    return false;
}

}  // namespace QorControls
