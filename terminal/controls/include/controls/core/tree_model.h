// The in-house tree's model and arithmetic, Qt-free: the item tree with its
// checks, expansion and enabled/shown inheritance, the line list (every item
// in pre-order), the row metrics, the layout of the scroll bars, scrolling by
// lines, pages, thumb and wheel, the rows one paint draws, hit tests, the
// click rules, the arrow keys and the selection's scrolling. The widget
// (controls/qor_tree_ctrl.h) paints what this model lays out; the owner
// keeps the items it inserted and reads their checks. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/gdi_geometry.h"

namespace QorControls {

class CQorTreeItem {
  public:
    std::string text;
    uint8_t checked = 0;
    int64_t data = 0;
    uint8_t expanded = 0;
    uint8_t enabled = 1;  // a child takes its parent's value
    uint8_t shown = 1;    // every ancestor expanded (kept by Expand)

    CQorTreeItem* parent = nullptr;
    const std::vector<std::unique_ptr<CQorTreeItem>>& Children() const { return children_; }
    bool HasChildren() const { return !children_.empty(); }

    Rect drawn;       // set by the latest paint
    int width = 0;    // measured: the text's right end + 4
    size_t line = 0;  // index in the line list

  private:
    friend class CQorTreeModel;
    std::vector<std::unique_ptr<CQorTreeItem>> children_;
};

// One row of a paint: the item, its rectangle and its depth (0: top level).
struct TreeRow {
    CQorTreeItem* item;
    Rect rect;
    int depth;
};

// A one-pixel line of the tree's connecting lines, from (x1, y1) to (x2, y2)
// with the end point drawn.
struct TreeLine {
    int x1, y1, x2, y2;
};

struct TreeScrollBar {
    bool shown = false;
    int max = 0;   // the largest position
    int page = 0;  // rows (vertical) or pixels (horizontal) one page shows
    int pos = 0;
};

enum class TreeScroll { LineUp, LineDown, PageUp, PageDown, Thumb };

class CQorTreeModel {
  public:
    // Style flags, fixed: expand boxes, connecting lines, check boxes.
    static constexpr uint32_t kButtons = 0x1, kLines = 0x2, kCheckBoxes = 0x100;
    static constexpr uint32_t kStyle = 0x103;
    static constexpr int kMargin = 4, kSpacing = 2, kCheckBox = 12;

    // measure gives a text's width in pixels (the parent's font).
    using TextWidth = std::function<int(const std::string&)>;
    explicit CQorTreeModel(TextWidth measure = {});
    ~CQorTreeModel();
    CQorTreeModel(const CQorTreeModel&) = delete;
    CQorTreeModel& operator=(const CQorTreeModel&) = delete;

    void SetTextWidth(TextWidth measure) { measure_ = std::move(measure); }
    // Row height and indent from the font: its character height in pixels
    // converted to points at dpi (rounded), times 1.5, truncated.
    void SetMetricsFromFont(int char_height_px, int dpi);
    int RowHeight() const { return row_height_; }
    int Indent() const { return indent_; }
    // The widget exists: inserts while redraw is on measure at once.
    void SetCreated(bool created) { created_ = created; }

    // A new last child of parent (the top level for null); collapsed,
    // unchecked, enabled and shown as its parent.
    CQorTreeItem* InsertItem(const std::string& text, int64_t data, CQorTreeItem* parent);
    // Sets the item's check without propagating; true when it changed.
    bool SetCheck(CQorTreeItem* item, bool state);
    // Expands or collapses an item with children; true when it changed.
    bool Expand(CQorTreeItem* item, bool state);
    void SetRedraw(bool on) { redraw_ = on; }
    bool Redraw() const { return redraw_; }

    CQorTreeItem* Root() { return &root_; }
    CQorTreeItem* FirstItem() const;
    CQorTreeItem* NextItem(const CQorTreeItem* item);
    CQorTreeItem* PrevItem(const CQorTreeItem* item);
    int ItemCount();  // the root not counted
    // Rows of the shown items (a collapsed item's subtree not counted).
    int ShownRows() const;
    static bool IsInSubtree(const CQorTreeItem* item, const CQorTreeItem* top);
    // Shown, and every ancestor expanded and shown.
    static bool IsVisible(const CQorTreeItem* item);
    static int Depth(const CQorTreeItem* item);  // 0 for a top-level item

    bool LayoutStale() const { return layout_stale_; }
    void MarkLayoutStale() { layout_stale_ = true; }
    // Rebuilds what is stale and lays out the scroll bars for a client area
    // of width x height as it is now (the bars shown taken out); the bars'
    // breadths are vbar_w and hbar_h.
    void Layout(int width, int height, int vbar_w, int hbar_h);
    const TreeScrollBar& VBar() const { return vbar_; }
    const TreeScrollBar& HBar() const { return hbar_; }
    Rect DrawingArea() const { return area_; }
    int ContentWidth() const { return content_width_; }
    int ContentHeight() const { return content_height_; }

    // Scrolling; true when the position changed (the top item follows).
    bool ScrollV(TreeScroll code, int track = 0);
    bool ScrollH(TreeScroll code, int track = 0);
    bool Wheel(int delta);

    // The rows one paint draws in the drawing area (the frame's inside),
    // from the top item on; sets the items' rectangles and the last drawn
    // item. lines receives the connecting lines.
    std::vector<TreeRow> PaintRows(const Rect& area, std::vector<TreeLine>* lines = nullptr);
    CQorTreeItem* TopItem() const { return top_; }
    CQorTreeItem* LastDrawn() const { return last_drawn_; }
    CQorTreeItem* Selected() const { return selected_; }

    // The squares of a drawn row and its text rectangle.
    Rect ExpandSquare(const Rect& r) const;
    Rect CheckSquare(const Rect& r) const;
    Rect CheckBox(const Rect& r) const;  // 12 x 12 in the check square
    Rect TextRect(const Rect& r) const;

    // The item drawn by the latest paint under the point; null for none.
    CQorTreeItem* HitTest(Point p) const;

    enum ClickResult { kNothing, kExpanded, kChecked, kSelected };
    ClickResult OnItemClick(CQorTreeItem* item, Point p, bool dbl);
    // Up (false) or down (true): the previous or next visible item of the
    // line list becomes selected; true when the selection moved.
    bool Arrow(bool down);
    // Selects the item and scrolls it on screen; true when the top item
    // changed (a full redraw), false when only the two items need one.
    bool SelectItem(CQorTreeItem* item);

  private:
    void RebuildLines();
    void Measure(CQorTreeItem* item);
    void MeasureShown(CQorTreeItem* item, int depth);
    CQorTreeItem* RowAt(int row) const;
    int RowOf(const CQorTreeItem* item) const;
    bool SetVPos(int pos);
    void ScrollTo(CQorTreeItem* top);
    void SetTree(CQorTreeItem* item, uint8_t state);
    void DrawLevel(CQorTreeItem* parent, size_t from, int x, int& y, int depth,
                   std::vector<TreeRow>& rows, std::vector<TreeLine>* lines);

    TextWidth measure_;
    CQorTreeItem root_;
    std::vector<CQorTreeItem*> lines_;
    CQorTreeItem* top_ = nullptr;
    CQorTreeItem* last_drawn_ = nullptr;
    CQorTreeItem* selected_ = nullptr;
    int row_height_ = 12, indent_ = 12;
    int content_width_ = 0, content_height_ = 0;
    Rect area_;
    int client_w_ = 0, client_h_ = 0;
    TreeScrollBar vbar_, hbar_;
    bool layout_stale_ = true, lines_stale_ = true, redraw_ = true, created_ = false;
};

}  // namespace QorControls
